/*
 * Keeps the tree list and the vector rows_ in step, row number for row number, and refills both
 * from the open camera's sensor description and register values. A user action changes one piece
 * of state (selected row, page, expansion or number format), then either has the editor show a row
 * or calls Fill, which rebuilds the rows, restores the selection and updates the editor. Single
 * values come back through ShowRegisterValue after a read and ShowWrittenValue after a write, and
 * these overwrite just the rows of one register. Code that changes the list must change rows_ too,
 * because the editor looks rows up by number.
 */
#include "register_dlg.h"

#include "image_view.h"
#include "register_edit_dlg.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/text_helpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cstring>

namespace zi::shell {
namespace {

// Widths in pixels. Those of the address and value columns are lower bounds, which readFormats
// raises where the header text needs more room.
constexpr int kAddressWidth = 78;
constexpr int kDescriptionWidth = 200;
constexpr int kValueWidth = 70;

// The list tells the dialog when the user moves the focus with the keyboard; a change made by
// the program (a refill) reports nothing.
class RegisterListWidget : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // May be left empty; keyPressEvent checks it before calling.
    std::function<void(int row)> keyboardMove;

    // Wide enough for the three columns, so the bar opens without cutting a value off; the
    // user may still make it narrower.
    QSize sizeHint() const override {
        // With the columns at 78, 200 and 70 this gives 348 pixels plus the frame on both sides,
        // the scroll bar and 2 to spare. The scroll bar is counted even while it is hidden.
        int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width() + 2;
        for (int column = 0; column < columnCount(); ++column)
            width += columnWidth(column);
        return {width, QTreeWidget::sizeHint().height()};
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class moves the focus, so the row is compared before and after it has handled
        // the key. Keys that leave the row as it was report nothing. With no current row before,
        // the index is invalid and its row is -1, so a first move to row 0 is reported.
        const QModelIndex before = currentIndex();
        QTreeWidget::keyPressEvent(event);
        const QModelIndex after = currentIndex();
        if (after.isValid() && after.row() != before.row() && keyboardMove)
            keyboardMove(after.row());
    }
};

// Pages change by a click on a tab only, never by a wheel turned over them on the way.
class PageTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // An ignored wheel event goes on to the parent widget.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// Draws the value column in the colours of the item's change state, for normal and selected
// rows, from the item's roles.
class ChangeStateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The normal colour arrives through the item's foreground role, which the base class handles.
    // That role does not cover the text of a selected row, so the highlighted text colour is
    // replaced here from the item's own role.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != kColumnValue)
            return;
        const QVariant selected = index.data(kRoleSelectedColour);
        if (selected.isValid())
            option->palette.setColor(QPalette::HighlightedText, selected.value<QColor>());
    }
};

// The row icons: a register's access kind (read-only grey, read-write blue, not supported red)
// with a box showing whether its bitfields are expanded (-) or collapsed (+); a bitfield's a
// small dot of its access kind's colour, set in from the register's.
QIcon drawRowIcon(int index) {
    // An index from kBitfieldIconBase on is a bitfield's dot, and its distance from the base is
    // the kind, capped at 2. Below the base the index is the sum of an expand state, a multiple of
    // 3, and a kind from 0 to 2: 4 splits into kind 1, blue, and expand value 3. A change to
    // either enumeration must keep this arithmetic.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const std::array<QColor, 3> kinds = {QColor(128, 128, 128), QColor(30, 90, 200),
                                         QColor(200, 30, 30)};
    if (index >= kBitfieldIconBase) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kinds[static_cast<size_t>(std::min(index - kBitfieldIconBase, 2))]);
        painter.drawEllipse(QRect(8, 6, 5, 5));
        return QIcon(pixmap);
    }
    const int kind = index % 3;
    const auto expand = static_cast<ExpandState>(index - kind);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kinds[static_cast<size_t>(kind)]);
    painter.drawRect(QRect(9, 4, 6, 8));
    if (expand != ExpandState::NoBitfields) {
        painter.setPen(QColor(60, 60, 60));
        painter.setBrush(Qt::white);
        painter.drawRect(QRect(0, 3, 8, 8));
        // The horizontal stroke is common to both signs; the vertical one below turns the minus
        // into a plus.
        painter.drawLine(2, 7, 6, 7);
        if (expand == ExpandState::Collapsed)
            painter.drawLine(4, 5, 4, 9);
    }
    return QIcon(pixmap);
}

// The icons are drawn once, on the first call, and shared by the rows. They cannot be built at
// program start, since a QPixmap needs the running application object. An index outside the range
// takes the nearest icon rather than reading past the vector.
const QIcon& rowIcon(int index) {
    static const std::vector<QIcon> icons = [] {
        std::vector<QIcon> all;
        for (int i = 0; i < kRowIconCount; ++i)
            all.push_back(drawRowIcon(i));
        return all;
    }();
    return icons[static_cast<size_t>(std::clamp(index, 0, kRowIconCount - 1))];
}

} // namespace

QColor ChangeStateColour(RegisterChangeState state, bool selectedRow) {
    switch (state) {
    case RegisterChangeState::ChangedAtRefresh:
        return QColor(255, 0, 0);
    case RegisterChangeState::NotDefault:
        return selectedRow ? QColor(255, 128, 128) : QColor(160, 0, 0);
    // An unknown state is drawn like a default value.
    case RegisterChangeState::Default:
    default:
        return selectedRow ? QColor(255, 255, 255) : QColor(0, 0, 0);
    }
}

// The order matters towards the end: the widgets must exist before readFormats and
// initialiseForSensor use them, and expandAll_ must be loaded before the table is built with it.
// The list stays empty until Fill is called.
CRegisterDlg::CRegisterDlg(const Services& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("RegisterDialog"));

    tabs_ = new PageTabBar(this);
    // A click on a tab leaves the keyboard focus where it was, so the arrow keys go on moving
    // through the list.
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    expandAllButton_ = new QToolButton(this);
    expandAllButton_->setText(QStringLiteral("Expand All"));
    expandAllButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expandAllButton_->setAutoRaise(true);

    auto* list = new RegisterListWidget(this);
    list_ = list;
    list_->setColumnCount(3);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setItemDelegate(new ChangeStateDelegate(list_));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = list_->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // The description width is set just once, so a width chosen by the user survives a refill.
    // readFormats sets the other two again each time.
    list_->setColumnWidth(kColumnDescription, kDescriptionWidth);

    // The editor stores this reference while the dialog is still being constructed, so its
    // constructor must not call back into the dialog.
    editor_ = new CRegisterEditDlg(*this);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(expandAllButton_);
    top->addWidget(tabs_);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addSpacing(4);
    layout->addWidget(editor_);

    // Only what the user does: programmatic changes of the list and the tabs report nothing.
    list->keyboardMove = [this](int row) { OnRowFocused(row); };
    connect(list_, &QTreeWidget::clicked, this,
            [this](const QModelIndex& index) { OnRowClicked(index.row()); });
    connect(list_, &QTreeWidget::doubleClicked, this,
            [this](const QModelIndex& index) { OnRowDoubleClicked(index.row()); });
    // A right click in the list opens no menu; it moves the focus to the editor's slider.
    connect(list_, &QWidget::customContextMenuRequested, this, [this] { editor_->FocusSlider(); });
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int section) { OnHeaderClicked(section); });
    connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) { OnTabChosen(index); });
    connect(expandAllButton_, &QToolButton::clicked, this, [this] { OnExpandAll(); });
    // The timer does not call Fill itself. It asks the owner through the callback, and a tick does
    // nothing where none was given.
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        if (services_.refreshDialogs)
            services_.refreshDialogs();
    });

    if (services_.settings != nullptr)
        expandAll_ = services_.settings->GetOptionBool(kOptExpandAll);
    expandAllButton_->setArrowType(expandAll_ ? Qt::DownArrow : Qt::RightArrow);
    readFormats();
    initialiseForSensor();
}

CRegisterDlg::~CRegisterDlg() = default;

// Loads both formats and brings the header texts and column widths into line with them. Without
// settings format_ keeps its values. A format other than hexadecimal is labelled "dec".
void CRegisterDlg::readFormats() {
    if (services_.settings != nullptr) {
        format_.address = services_.settings->GetOption(kOptFormatAddress);
        format_.value = services_.settings->GetOption(kOptFormatValue);
    }
    auto headerText = [](const char* what, int format) {
        return QStringLiteral("%1 (%2)").arg(QLatin1String(what), format == kNumberFormatHex
                                                                      ? QStringLiteral("hex")
                                                                      : QStringLiteral("dec"));
    };
    list_->setHeaderLabels(QStringList{headerText("Address", format_.address),
                                       QStringLiteral("Description"),
                                       headerText("Value", format_.value)});
    list_->headerItem()->setTextAlignment(kColumnValue, Qt::AlignRight | Qt::AlignVCenter);
    // The columns' widths, or their header's where the font needs more.
    QHeaderView* header = list_->header();
    // The header's size hint depends on its text, so the widths come after the labels. An address
    // header that needs 95 pixels gets 95 instead of 78.
    const int widths[] = {kAddressWidth, kDescriptionWidth, kValueWidth};
    for (int column : {kColumnAddress, kColumnValue})
        list_->setColumnWidth(column, std::max(widths[column], header->sectionSizeHint(column)));
    // The list's size hint is the sum of its column widths, so the layout has to ask for it again.
    list_->updateGeometry();
}

// Starts afresh for the sensor of the open camera, or for none, when the table gets a null sensor.
// Replacing the table also ends single expansions made in the old one; the new one starts from
// expandAll_. The list is left empty for Fill.
void CRegisterDlg::initialiseForSensor() {
    _zi_camera_t* camera = services_.document ? services_.document->GetCamera() : nullptr;
    const zi_sensor_t* sensor = camera ? camera->sensor : nullptr;
    table_ = std::make_unique<RegisterTable>(sensor, expandAll_);
    while (tabs_->count() > 0)
        tabs_->removeTab(0);
    hasPages_ = sensor != nullptr && sensor->addr_space != nullptr;
    // Stays in force when the description has no address-space values to make tabs of.
    page_ = 4;
    if (hasPages_ && sensor->addr_space->addr_space_val != nullptr &&
        sensor->addr_space->num_vals > 0) {
        const zi_addrSpace_t& pages = *sensor->addr_space;
        for (uint16_t i = 0; i < pages.num_vals; ++i) {
            const zi_addrSpaceVal_t& value = pages.addr_space_val[i];
            // The name is a fixed array that may be full without a terminating zero, so its length
            // is bounded by the array's size.
            const int tab = tabs_->addTab(QString::fromLatin1(
                value.name, static_cast<qsizetype>(strnlen(value.name, sizeof value.name))));
            // page_ holds this address-space value, not the tab's position; the two need not
            // agree.
            tabs_->setTabData(tab, static_cast<int>(value.val));
        }
        // The second page is the one shown first, as the sensor's makers arranged them.
        const int first = std::min(1, tabs_->count() - 1);
        // With three pages tab 1 is chosen, with a single one min(1, 0) gives tab 0. There is at
        // least one tab here, since num_vals is above 0.
        tabs_->setCurrentIndex(first);
        page_ = tabs_->tabData(first).toInt();
    }
    tabs_->setVisible(hasPages_);
    emptyList();
}

// Clears the items and rows_ together, since neither may outlive the other, and puts the selection
// back on the first row.
void CRegisterDlg::emptyList() {
    list_->clear();
    rows_.clear();
    selectedRow_ = 0;
}

void CRegisterDlg::setItem(QTreeWidgetItem* item, const RegisterRow& row) {
    item->setText(kColumnAddress, QString::fromStdString(row.addressText));
    item->setText(kColumnDescription, QString::fromStdString(row.description));
    item->setText(kColumnValue, QString::fromStdString(row.valueText));
    item->setTextAlignment(kColumnValue, Qt::AlignRight | Qt::AlignVCenter);
    item->setIcon(kColumnAddress, rowIcon(row.icon));
    // The indices kept in the item's roles identify its register and bitfield independently of the
    // row's position.
    item->setData(kColumnAddress, kRoleRegisterIndex, static_cast<int>(row.reg));
    item->setData(kColumnAddress, kRoleBitfieldIndex, row.bitfield);
    item->setData(kColumnAddress, kRoleIconIndex, row.icon);
    item->setData(kColumnValue, kRoleChangeState, static_cast<int>(row.state));
    // Both colours are stored at once, so selecting a row needs no change to the item; the
    // delegate picks the second.
    item->setData(kColumnValue, Qt::ForegroundRole, ChangeStateColour(row.state, false));
    item->setData(kColumnValue, kRoleSelectedColour, ChangeStateColour(row.state, true));
}

// Writes rows over the list from firstRow on, reusing items and appending where the list ends.
// firstRow must be no greater than the current length, or new items would land at other positions
// than meant. With removeRest the list is cut after the last row written: 7 rows put at 0 over 10
// leave 7. Without it, the rows behind stay untouched.
void CRegisterDlg::applyRows(const std::vector<RegisterRow>& rows, int firstRow, bool removeRest) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const int at = firstRow + static_cast<int>(i);
        QTreeWidgetItem* item = list_->topLevelItem(at);
        if (item == nullptr) {
            item = new QTreeWidgetItem;
            list_->addTopLevelItem(item);
        }
        setItem(item, rows[i]);
        if (static_cast<size_t>(at) < rows_.size())
            rows_[static_cast<size_t>(at)] = rows[i];
        else
            rows_.push_back(rows[i]);
    }
    if (removeRest) {
        const int end = firstRow + static_cast<int>(rows.size());
        // takeTopLevelItem hands the item's ownership to the caller, hence the delete. Taking from
        // the end leaves the remaining positions unchanged.
        while (list_->topLevelItemCount() > end)
            delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
        rows_.resize(static_cast<size_t>(end));
    }
}

// Without a camera or sensor it returns at once and the list keeps what it shows. Otherwise
// existing items are overwritten in place, so the selected row number is kept where the new list
// is long enough.
void CRegisterDlg::Fill() {
    CImageDoc* document = services_.document;
    _zi_camera_t* camera = document ? document->GetCamera() : nullptr;
    if (camera == nullptr || camera->sensor == nullptr)
        return;
    // Another description may have been opened in place of the one the table was built for.
    if (!table_ || !table_->IsFor(camera->sensor))
        initialiseForSensor();
    readFormats();
    std::vector<RegisterRow> rows;
    {
        // The hold pauses the stream for the register reads alone. The block ends it before the
        // widgets are updated.
        const StreamHold hold = StreamHold::TakeIf(services_.view, HoldMode::Pause);
        // The true passed to ReadRegisterValue accepts a cached value, unlike a click on a row.
        rows = table_->BuildRows(
            [document](const zi_reg_t& reg) { return document->ReadRegisterValue(&reg, true); },
            hasPages_, page_, format_, refreshTimer_.isActive(),
            [document] { return document->BoardSkipped(); });
    }
    applyRows(rows, 0, true);
    if (rows_.empty()) {
        editor_->ShowNothing();
        return;
    }
    // If the list shrank from 13 rows to 8, selected row 12 becomes 7. The empty list was dealt
    // with above, so the upper bound is at least 0.
    selectedRow_ = std::clamp(selectedRow_, 0, static_cast<int>(rows_.size()) - 1);
    QTreeWidgetItem* selected = list_->topLevelItem(selectedRow_);
    // Selecting from code does not call keyboardMove, so the editor is told explicitly below.
    list_->setCurrentItem(selected);
    list_->scrollToItem(selected);
    editor_->ShowRow(selectedRow_, 1);
}

void CRegisterDlg::ShowRegisterValue(int row, uint16_t reg, uint16_t value) {
    showRegisterRows(row, reg, value, true);
}

// Redraws one register's rows in place, starting at its own row, and neither adds nor removes any.
// A row number out of range, or a missing table, is ignored.
void CRegisterDlg::showRegisterRows(int row, uint16_t reg, uint16_t value, bool read) {
    if (!table_ || row < 0 || static_cast<size_t>(row) >= rows_.size())
        return;
    const std::vector<RegisterRow> rows = table_->RowsOfRegister(reg, value, format_, read);
    // Only rows still in the list: a refill may have shortened it.
    std::vector<RegisterRow> fitting;
    // From row 5 of an 8-row list at most three rows are taken. The loop also stops at the first
    // row listed for another register or bitfield, so values cannot spill onto a neighbour's rows.
    for (size_t i = 0; i < rows.size() && static_cast<size_t>(row) + i < rows_.size(); ++i) {
        const RegisterRow& listed = rows_[static_cast<size_t>(row) + i];
        if (listed.reg != rows[i].reg || listed.bitfield != rows[i].bitfield)
            break;
        fitting.push_back(rows[i]);
    }
    applyRows(fitting, row, false);
}

// Finds the register by its address within the sensor's array, so reg must refer to the
// description's own record; a copy is not recognised. A register that is not listed, for instance
// one on another page, changes nothing.
void CRegisterDlg::ShowWrittenValue(const zi_reg_t& reg, uint16_t value) {
    const _zi_camera_t* camera =
        services_.document != nullptr ? services_.document->GetCamera() : nullptr;
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr)
        return;
    const zi_reg_t* first = camera->sensor->regs;
    if (&reg < first || &reg >= first + camera->sensor->num_regs)
        return; // not a register of this description
    // The range check above makes this difference a valid index below num_regs.
    const auto index = static_cast<uint16_t>(&reg - first);
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].isRegister() && rows_[row].reg == index) {
            showRegisterRows(static_cast<int>(row), index, value, false);
            return;
        }
    }
}

void CRegisterDlg::SetAutoRefresh(bool on, int seconds) {
    if (!on) {
        refreshTimer_.stop();
        return;
    }
    // Starting a running timer restarts its period. The seconds are clamped first and then turned
    // into milliseconds: 0 gives 1000 and 500 gives 120000.
    refreshTimer_.start(std::clamp(seconds, kMinRefreshSeconds, kMaxRefreshSeconds) * 1000);
}

// Reached from the keyboard. Moving through rows accepts cached values and takes no stream hold,
// unlike a click.
void CRegisterDlg::OnRowFocused(int row) {
    if (services_.document == nullptr || services_.document->GetCamera() == nullptr || row < 0 ||
        static_cast<size_t>(row) >= rows_.size())
        return;
    selectedRow_ = row;
    editor_->ShowRow(row, 1);
}

void CRegisterDlg::OnRowClicked(int row) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
        return;
    selectedRow_ = row;
    // Held until the function returns, so it covers the read that ShowRow makes.
    const StreamHold hold = StreamHold::TakeIf(services_.view, HoldMode::Pause);
    // A click asks the sensor itself, not the register cache.
    editor_->ShowRow(row, 0);
}

void CRegisterDlg::OnRowDoubleClicked(int row) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
        return;
    // A reference into rows_, which Fill rewrites, so it must not be used after that call.
    const RegisterRow& listed = rows_[static_cast<size_t>(row)];
    // Bitfield rows do not react, and when the table reports that nothing was toggled no refill is
    // made.
    if (!listed.isRegister() || !table_ || !table_->ToggleExpanded(listed.reg))
        return;
    Fill();
}

// Switches the stored format, which readFormats then loads into format_. A stored value other than
// hexadecimal becomes hexadecimal. The description column has no format, and without settings
// there is nowhere to keep one.
void CRegisterDlg::OnHeaderClicked(int section) {
    if (services_.settings == nullptr || section == kColumnDescription)
        return;
    const int option = section == kColumnAddress ? kOptFormatAddress : kOptFormatValue;
    const int now = services_.settings->GetOption(option);
    services_.settings->SetOption(option, now == kNumberFormatHex ? kNumberFormatDecimal
                                                                  : kNumberFormatHex);
    // Fill returns before its own readFormats when no camera is open; this call makes the headers
    // change in that case too.
    readFormats();
    Fill();
    // Sent last, so that receivers find the new format and the refilled rows.
    emit NumberFormatsChanged();
}

void CRegisterDlg::OnTabChosen(int index) {
    // A click beside the tabs can deliver -1.
    if (index < 0 || index >= tabs_->count())
        return;
    tabs_->setCurrentIndex(index);
    page_ = tabs_->tabData(index).toInt();
    // Row numbers mean other registers on another page, so the selection goes back to the first
    // row before the refill.
    emptyList();
    Fill();
}

void CRegisterDlg::OnExpandAll() {
    expandAll_ = !expandAll_;
    if (services_.settings != nullptr)
        services_.settings->SetOptionBool(kOptExpandAll, expandAll_);
    expandAllButton_->setArrowType(expandAll_ ? Qt::DownArrow : Qt::RightArrow);
    // The existing table must be told as well: expandAll_ alone takes effect just when a table is
    // built.
    if (table_)
        table_->SetAllExpanded(expandAll_);
    // Expanding or collapsing shifts the rows, so the old selected number is given up.
    emptyList();
    Fill();
}

} // namespace zi::shell
