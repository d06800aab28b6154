/*
 * Shows one register or bitfield as check boxes, slider and text, and writes back what the user
 * sets. ShowRow is the way in: it reads the register, refreshes its rows in the parent's list and
 * fills the controls. Edits by box, slider or default button first put a number into the text
 * field and then call OnSet, so parsing, range check and write happen in one place. OnSet ends in
 * ShowRow, which makes the controls follow the register again. The selected row, the rows and the
 * number format belong to the parent dialog and are looked up afresh for each action.
 */
#include "register_edit_dlg.h"

#include "image_view.h"
#include "register_dlg.h"
#include "shell/image_doc.h"
#include "shell/text_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cstring>
#include <optional>

namespace zi::shell {
namespace {

// Masks are formatted this way whatever number format the list uses.
QString maskText(uint16_t mask) {
    return QString::fromStdString(HexToString(mask));
}

// The description may fill its array without a terminating zero, so the length is bounded by the
// array's size.
std::string registerName(const zi_reg_t& reg) {
    return std::string(reg.unique_desc, strnlen(reg.unique_desc, sizeof reg.unique_desc));
}

// Clears the flag when the write it guards has ended, on every path.
class FlagGuard {
public:
    // The destructor sets false rather than the earlier value, so two guards must not be nested on
    // one flag. The flag must outlive the guard.
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

CRegisterEditDlg::CRegisterEditDlg(CRegisterDlg& parent) : QWidget(&parent), parent_(parent) {
    setObjectName(QStringLiteral("RegisterEditor"));

    auto* bitGrid = new QGridLayout;
    bitGrid->setHorizontalSpacing(2);
    bitGrid->setVerticalSpacing(0);
    bitGrid->addWidget(new QLabel(QStringLiteral("15..8"), this), 0, 0);
    bitGrid->addWidget(new QLabel(QStringLiteral("7..0"), this), 1, 0);
    for (int bit = 15; bit >= 0; --bit) {
        auto* box = new QCheckBox(this);
        box->setToolTip(QStringLiteral("Bit %1").arg(bit));
        bits_[static_cast<size_t>(bit)] = box;
        // Column 0 holds the labels. Bit 15 lands in row 0, column 1, bit 8 in row 0, column 8,
        // and bit 0 in row 1, column 8, so the highest bit of each byte is on the left.
        bitGrid->addWidget(box, bit >= 8 ? 0 : 1, 1 + (7 - bit % 8));
        // The clicked signal comes from the user and not from setChecked, so ShowRow can set the
        // boxes without starting a write.
        connect(box, &QCheckBox::clicked, this, [this] { OnBitBoxClicked(); });
    }
    bitGrid->setColumnStretch(9, 1);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setTickPosition(QSlider::TicksBelow);

    value_ = new QLineEdit(this);
    set_ = new QPushButton(QStringLiteral("Set"), this);
    registerDefault_ = new QPushButton(QStringLiteral("Default"), this);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    refreshAll_ = new QPushButton(QStringLiteral("Refresh All"), this);
    for (QPushButton* button : {set_, registerDefault_, refresh_, refreshAll_})
        button->setAutoDefault(false);
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(new QLabel(QStringLiteral("Value"), this));
    valueRow->addWidget(value_, 1);
    valueRow->addWidget(set_);
    valueRow->addWidget(registerDefault_);
    auto* refreshRow = new QHBoxLayout;
    refreshRow->addStretch(1);
    refreshRow->addWidget(refresh_);
    refreshRow->addWidget(refreshAll_);

    registerMask_ = new QLabel(this);
    registerDefaultValue_ = new QLabel(this);
    auto* registerRow = new QHBoxLayout;
    registerRow->addWidget(new QLabel(QStringLiteral("Mask:"), this));
    registerRow->addWidget(registerMask_);
    registerRow->addSpacing(10);
    registerRow->addWidget(new QLabel(QStringLiteral("Default:"), this));
    registerRow->addWidget(registerDefaultValue_);
    registerRow->addStretch(1);

    // The bitfield's labels and button share this parent, so enabling or disabling it covers them
    // together.
    fieldBox_ = new QWidget(this);
    fieldMask_ = new QLabel(fieldBox_);
    fieldMaximum_ = new QLabel(fieldBox_);
    fieldDefault_ = new QLabel(fieldBox_);
    bitfieldDefault_ = new QPushButton(QStringLiteral("Default"), fieldBox_);
    bitfieldDefault_->setAutoDefault(false);
    auto* fieldRow = new QHBoxLayout(fieldBox_);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addWidget(new QLabel(QStringLiteral("Bitfield mask:"), fieldBox_));
    fieldRow->addWidget(fieldMask_);
    fieldRow->addWidget(new QLabel(QStringLiteral("Max:"), fieldBox_));
    fieldRow->addWidget(fieldMaximum_);
    fieldRow->addWidget(new QLabel(QStringLiteral("Default:"), fieldBox_));
    fieldRow->addWidget(fieldDefault_);
    fieldRow->addStretch(1);
    fieldRow->addWidget(bitfieldDefault_);

    detail_ = new QLabel(this);
    detail_->setWordWrap(true);
    // Room for two lines is kept even when the text is shorter, so the panel's height changes less
    // from row to row.
    detail_->setMinimumHeight(2 * detail_->fontMetrics().height());
    detail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Characters such as < in a description appear as they are instead of being read as markup.
    detail_->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);
    layout->addLayout(bitGrid);
    layout->addWidget(slider_);
    layout->addLayout(valueRow);
    layout->addLayout(registerRow);
    layout->addWidget(fieldBox_);
    layout->addWidget(detail_);
    layout->addLayout(refreshRow);

    // The user's actions only: the panel's own updates of the boxes and the slider write nothing.
    connect(slider_, &QSlider::actionTriggered, this,
            [this](int action) { OnSliderAction(action); });
    connect(set_, &QPushButton::clicked, this, [this] { OnSet(); });
    connect(value_, &QLineEdit::returnPressed, this, [this] { OnSet(); });
    connect(registerDefault_, &QPushButton::clicked, this, [this] { OnRegisterDefault(); });
    connect(bitfieldDefault_, &QPushButton::clicked, this, [this] { OnBitfieldDefault(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(refreshAll_, &QPushButton::clicked, this, [this] { OnRefreshAll(); });
    // Comes last because it touches nearly all of the controls made above.
    ShowNothing();
}

// Resolves the parent's selected row to a record in the open camera's description. The results may
// be used only when it returns true, though some may have been set before a false. The indices are
// checked against the present description, since the rows may have been listed for another one.
// bitfield is -1 on a register's own row.
bool CRegisterEditDlg::selected(const zi_reg_t*& reg, int& bitfield, int& row) const {
    CImageDoc* document = parent_.Document();
    _zi_camera_t* camera = document ? document->GetCamera() : nullptr;
    const std::vector<RegisterRow>& rows = parent_.Rows();
    row = parent_.SelectedRow();
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr ||
        row < 0 || static_cast<size_t>(row) >= rows.size())
        return false;
    const RegisterRow& listed = rows[static_cast<size_t>(row)];
    if (listed.reg >= camera->sensor->num_regs)
        return false;
    reg = &camera->sensor->regs[listed.reg];
    bitfield = listed.bitfield;
    return bitfield < 0 || (reg->bitfield != nullptr && bitfield < reg->num_bitfields);
}

// Leaves the two refresh buttons enabled, so the user can try again after a failed read. Disabling
// fieldBox_ takes the bitfield's default button with it.
void CRegisterEditDlg::ShowNothing() {
    shown_.reset();
    for (QCheckBox* box : bits_) {
        box->setChecked(false);
        box->setEnabled(false);
    }
    slider_->setEnabled(false);
    for (QWidget* control :
         std::initializer_list<QWidget*>{value_, set_, registerDefault_, fieldBox_})
        control->setEnabled(false);
    value_->clear();
    registerMask_->clear();
    registerDefaultValue_->clear();
    fieldMask_->clear();
    fieldMaximum_->clear();
    fieldDefault_->clear();
    detail_->clear();
}

// readMode 0 asks the sensor itself; other values accept a cached one. Even for a bitfield the
// whole register is read, because the boxes show all 16 bits. Rows that no longer fit the list or
// the description are ignored and the panel stays as it was.
void CRegisterEditDlg::ShowRow(int row, int readMode) {
    const std::vector<RegisterRow>& rows = parent_.Rows();
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return;
    const RegisterRow& picked = rows[static_cast<size_t>(row)];
    // Bitfield rows follow their register's row in order, so bitfield 2 at row 10 belongs to the
    // register at 10 - 2 - 1 = 7. The check below confirms that this row really is the same
    // register's.
    const int registerRow = picked.isRegister() ? row : row - picked.bitfield - 1;
    if (registerRow < 0 || !rows[static_cast<size_t>(registerRow)].isRegister() ||
        rows[static_cast<size_t>(registerRow)].reg != picked.reg)
        return;
    CImageDoc* document = parent_.Document();
    _zi_camera_t* camera = document ? document->GetCamera() : nullptr;
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr ||
        picked.reg >= camera->sensor->num_regs)
        return;
    const zi_reg_t& reg = camera->sensor->regs[picked.reg];
    const std::optional<uint16_t> value = document->ReadRegisterValue(&reg, readMode != 0);
    if (!value) {
        // The document said that the read failed; there is no value to edit.
        ShowNothing();
        return;
    }
    // This overwrites entries of rows_ in place and adds none, so the reference picked stays valid
    // for its use below.
    parent_.ShowRegisterValue(registerRow, picked.reg, *value);

    const EditorRowView view = DescribeEditorRow(reg, picked.bitfield, *value);
    shown_ = view;
    for (int bit = 0; bit < 16; ++bit) {
        QCheckBox* box = bits_[static_cast<size_t>(bit)];
        box->setChecked(((*value >> bit) & 1u) != 0);
        box->setEnabled(((view.bitsEnabled >> bit) & 1u) != 0);
    }
    // The range must come before the value: with an old maximum of 15, setting 200 first would be
    // cut to 15.
    slider_->setRange(0, view.sliderMaximum);
    slider_->setTickInterval(view.sliderTick);
    slider_->setPageStep(view.sliderTick);
    slider_->setValue(view.value);
    slider_->setEnabled(view.sliderEnabled);

    const int format = parent_.Format().value;
    auto number = [format](uint16_t v) {
        return QString::fromStdString(FormatRegisterValue(format, v));
    };
    registerMask_->setText(maskText(view.registerMask));
    registerDefaultValue_->setText(number(view.registerDefault));
    value_->setEnabled(true);
    set_->setEnabled(true);
    fieldBox_->setEnabled(view.bitfieldRow);
    // Just one of the two default buttons is usable at a time, matching the kind of row shown.
    registerDefault_->setEnabled(!view.bitfieldRow);
    if (view.bitfieldRow) {
        fieldMask_->setText(maskText(view.fieldMask));
        fieldMaximum_->setText(number(view.fieldMaximum));
        fieldDefault_->setText(number(view.fieldDefault));
    } else {
        fieldMask_->clear();
        fieldMaximum_->clear();
        fieldDefault_->clear();
    }
    detail_->setText(QString::fromStdString(view.detail));
    value_->setText(number(view.value));
    // Typing then replaces the old number at once.
    value_->selectAll();
}

// Changes the text alone; OnSet does the write. Both use the parent's value format, so the text
// parses back to the same number.
void CRegisterEditDlg::putValue(uint16_t value) {
    value_->setText(QString::fromStdString(FormatRegisterValue(parent_.Format().value, value)));
}

// The text field is the sole source of the value written. Text that does not parse stays in the
// field for correction, while a value too large for its bitfield is replaced by the register's
// present value in the final ShowRow.
void CRegisterEditDlg::OnSet() {
    const zi_reg_t* found = nullptr;
    int bitfield = -1;
    int row = 0;
    if (!selected(found, bitfield, row))
        return;
    // A true result from selected means a camera was found through the document, so the pointer is
    // not null here.
    CImageDoc& document = *parent_.Document();
    // The write road takes the description's own record.
    zi_reg_t* reg = const_cast<zi_reg_t*>(found);
    const int format = parent_.Format().value;
    const std::string text = value_->text().toStdString();
    const std::optional<int> parsed = TryParseRegisterValue(format, text);
    if (!parsed) {
        document.Notify(FormatString(
            "\"%s\" is not a %s number: nothing was written to %s.", QuoteForMessage(text).c_str(),
            format == kNumberFormatHex ? "hexadecimal" : "decimal", registerName(*reg).c_str()));
        return;
    }
    // A value is a 16-bit word: what lies above is dropped, as the register would drop it.
    const auto value = static_cast<uint16_t>(*parsed & 0xFFFF);
    {
        // Pauses the stream for the write and ends with this block, before the register is shown
        // again.
        const StreamHold hold = StreamHold::TakeIf(parent_.View(), HoldMode::Pause);
        if (bitfield >= 0) {
            const zi_bitfield_t& field = reg->bitfield[bitfield];
            // Passing the mask as the value too gives the field with all its bits set, its
            // maximum: mask 0x00F0 gives 15, so 16 is refused.
            const uint16_t maximum = ApplyBitfield(field.bitmask, field.bitmask, false);
            if (value > maximum) {
                document.Notify(FormatString(
                    "%s does not fit the bitfield %s of %s (0 to %s): nothing was written.",
                    FormatRegisterValue(format, value).c_str(),
                    std::string(field.id, strnlen(field.id, sizeof field.id)).c_str(),
                    registerName(*reg).c_str(), FormatRegisterValue(format, maximum).c_str()));
            } else {
                document.WriteBitfield(reg, &field, value);
            }
        } else {
            document.WriteRegister(reg, value);
        }
    }
    // Runs after a refused or failed write as well, so boxes and slider do not go on showing a
    // value that was not taken.
    ShowRow(row, 1);
}

// Does nothing on a bitfield row, where OnSet would take the register's whole default for the
// field's value.
void CRegisterEditDlg::OnRegisterDefault() {
    const zi_reg_t* reg = nullptr;
    int bitfield = -1;
    int row = 0;
    if (!selected(reg, bitfield, row) || bitfield >= 0)
        return;
    putValue(reg->default_val);
    OnSet();
}

void CRegisterEditDlg::OnBitfieldDefault() {
    const zi_reg_t* reg = nullptr;
    int bitfield = -1;
    int row = 0;
    if (!selected(reg, bitfield, row) || bitfield < 0)
        return;
    // The field's default is cut out of the register's: mask 0x00F0 and default 0x0130 give 3.
    putValue(ApplyBitfield(reg->bitfield[bitfield].bitmask, reg->default_val, false));
    OnSet();
}

void CRegisterEditDlg::OnBitBoxClicked() {
    const zi_reg_t* reg = nullptr;
    int bitfield = -1;
    int row = 0;
    if (!selected(reg, bitfield, row))
        return;
    // The boxes already have their new state when the click arrives. Boxes 0 and 4 checked give
    // 0x0011.
    uint16_t checked = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if (bits_[static_cast<size_t>(bit)]->isChecked())
            checked = static_cast<uint16_t>(checked | (1u << bit));
    }
    // The boxes cover the whole register, while OnSet expects the field's own value on a bitfield
    // row; the conversion takes the bitfield index for that.
    putValue(ValueFromBitBoxes(checked, *reg, bitfield));
    OnSet();
}

void CRegisterEditDlg::OnSliderAction(int action) {
    // An action that arrives while an earlier one is still being written is dropped, so writes do
    // not nest.
    if (sliderWriting_ || action == QAbstractSlider::SliderNoAction)
        return;
    FlagGuard writing(sliderWriting_);
    // Qt sends actionTriggered after moving the slider's position but before updating its value,
    // so value() would still give the old number here.
    putValue(static_cast<uint16_t>(slider_->sliderPosition()));
    OnSet();
}

void CRegisterEditDlg::OnRefresh() {
    ShowRow(parent_.SelectedRow(), 1);
}

void CRegisterEditDlg::OnRefreshAll() {
    CImageDoc* document = parent_.Document();
    if (document == nullptr)
        return;
    // Override cursors form a stack, so each one set needs its restore; an early return added
    // between the two would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The registers are read before Fill because Fill accepts cached values.
    document->ReadAllRegisters();
    parent_.Fill();
    QApplication::restoreOverrideCursor();
}

// Used by the list's right click, after which the arrow keys move the slider.
void CRegisterEditDlg::FocusSlider() {
    slider_->setFocus(Qt::OtherFocusReason);
}

} // namespace zi::shell
