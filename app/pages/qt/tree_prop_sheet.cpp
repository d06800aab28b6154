/*
 * Shows a set of pages one at a time, chosen from a tree built out of their titles, or without the
 * tree when tree mode is off. Pages are added first; Create then fixes the layout options, fills
 * the tree and activates the start page. A switch, by tree click, by Ctrl+Tab or from code, ends
 * in activate, where the old page may refuse to leave. pages_ and activeIndex_ say which page is
 * active, while two maps tie tree items to model nodes and are rebuilt with the tree. inSelection_
 * separates the sheet's own changes of the tree selection from the user's.
 */
#include "tree_prop_sheet.h"

#include "sensor_control_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace zi::pages {

namespace {
// Used only in the tree's object name, which becomes pageTree32494.
constexpr int kTreeId = 32494;
} // namespace

CSCPropSheet::CSCPropSheet(const QString& caption, QWidget* parent, int startPage)
    : QWidget(parent), caption_(caption), startPage_(startPage) {
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("pageTree%1").arg(kTreeId));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(true);

    captionFrame_ = new QWidget(this);
    captionFrame_->setObjectName(QStringLiteral("pageCaption"));
    captionFrame_->setAutoFillBackground(true);
    QPalette palette = captionFrame_->palette();
    QLinearGradient gradient(0, 0, 1, 0);
    // In object mode the coordinates run from 0 to 1 across the widget, so the gradient follows
    // the caption's width when it is resized.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, palette.color(QPalette::Highlight));
    // The plain window colour has to be read before the next line replaces that role with the
    // gradient.
    gradient.setColorAt(1, palette.color(QPalette::Window));
    palette.setBrush(QPalette::Window, gradient);
    palette.setColor(QPalette::WindowText, palette.color(QPalette::HighlightedText));
    captionFrame_->setPalette(palette);
    auto* captionLayout = new QHBoxLayout(captionFrame_);
    captionLayout->setContentsMargins(3, 2, 3, 2);
    captionIcon_ = new QLabel(captionFrame_);
    captionLabel_ = new QLabel(captionFrame_);
    QFont bold = captionLabel_->font();
    bold.setBold(true);
    captionLabel_->setFont(bold);
    captionLayout->addWidget(captionIcon_);
    captionLayout->addWidget(captionLabel_, 1);
    captionFrame_->hide();

    stack_ = new QStackedWidget(this);
    message_ = new QLabel(stack_);
    message_->setObjectName(QStringLiteral("blankPageMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // The message takes the first place in the stack, so a page's stack index is not its index in
    // pages_. The code therefore compares and selects stack entries by widget pointer.
    stack_->addWidget(message_);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(captionFrame_);
    right->addWidget(stack_, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    layout->addLayout(right, 1);

    connect(tree_, &QTreeWidget::currentItemChanged, this, &CSCPropSheet::onCurrentItemChanged);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this] { tipCutLabels(); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this] { tipCutLabels(); });
    // Filtering on the application lets the sheet see keys that go to child widgets of its pages,
    // and the resizing of the tree's viewport.
    qApp->installEventFilter(this);
}

CSCPropSheet::~CSCPropSheet() {
    qApp->removeEventFilter(this);
    // Pages belong to their owner: take them off the stack so deleting the sheet leaves them.
    for (CSC_SensorControl* page : pages_)
        if (page) {
            // Drops the destroyed handler, which captures this sheet, before the page goes on
            // living without it.
            disconnect(page, nullptr, this, nullptr);
            page->setParent(nullptr);
        }
}

// Works only before Create. The caption and image choices are taken over only when tree mode is
// switched on; otherwise their earlier values remain.
bool CSCPropSheet::EnableTreeMode(bool treeMode, bool pageCaption, bool treeImages) {
    if (created_)
        return false;
    treeMode_ = treeMode;
    if (treeMode) {
        pageCaption_ = pageCaption;
        treeImages_ = treeImages;
    }
    return true;
}

bool CSCPropSheet::SetTreePaneWidth(int pixels) {
    if (created_)
        return false;
    treeWidth_ = pixels;
    return true;
}

// The first image is for nodes without a page, the second for pages that have no icon of their
// own. Further images are ignored, and fewer than two are refused.
bool CSCPropSheet::SetTreeImageList(const QList<QIcon>& images) {
    if (images.size() < 2)
        return false;
    defaultImages_ = images.mid(0, 2);
    if (created_)
        fillTree();
    return true;
}

bool CSCPropSheet::AssignPageIcon(CSC_SensorControl* page, const QIcon& icon) {
    if (page == nullptr || icon.isNull())
        return false;
    page->SetIcon(icon);
    return true;
}

// Null and a page already present are ignored, so an index in pages_ identifies one page. The
// stack becomes the page's Qt parent, although the owner still decides its lifetime.
void CSCPropSheet::AddPage(CSC_SensorControl* page) {
    if (page == nullptr || std::find(pages_.begin(), pages_.end(), page) != pages_.end())
        return;
    pages_.push_back(page);
    stack_->addWidget(page);
    // A page deleted by its owner leaves the sheet.
    connect(page, &QObject::destroyed, this, [this, page] {
        // The page is already being destroyed here, so its pointer is only compared, never used to
        // call it.
        const auto it = std::find(pages_.begin(), pages_.end(), page);
        if (it == pages_.end())
            return;
        const int index = static_cast<int>(it - pages_.begin());
        pages_.erase(it);
        if (activeIndex_ == index)
            activeIndex_ = -1;
        else if (activeIndex_ > index)
            --activeIndex_;
        if (created_)
            fillTree();
    });
    if (created_) {
        fillTree();
        // Refilling dropped the selection; this puts it back on the active page without activating
        // that page again.
        selectItemQuietly(itemOfPage(activeIndex_));
    }
}

void CSCPropSheet::RemovePage(CSC_SensorControl* page) {
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end())
        return;
    // Without this, deleting the page later would still run the destroyed handler for a page the
    // sheet has given up.
    disconnect(page, nullptr, this, nullptr);
    stack_->removeWidget(page);
    const int index = static_cast<int>(it - pages_.begin());
    pages_.erase(it);
    // Keeps activeIndex_ on the same page after the list closes up: with page 2 active, removing
    // page 0 makes it 1. Removing the active page itself leaves none active.
    if (activeIndex_ == index)
        activeIndex_ = -1;
    else if (activeIndex_ > index)
        --activeIndex_;
    if (created_)
        fillTree();
}

void CSCPropSheet::Create() {
    if (created_)
        return;
    // Set before the first activation, because SetActivePage selects the tree item and updates the
    // caption only once the sheet is created.
    created_ = true;
    tree_->setVisible(treeMode_);
    tree_->setFixedWidth(treeWidth_);
    captionFrame_->setVisible(treeMode_ && pageCaption_);
    fillTree();
    // A start page outside the list falls back to the first page; with no pages nothing is
    // activated.
    if (!pages_.empty())
        SetActivePage(startPage_ >= 0 && startPage_ < GetPageCount() ? startPage_ : 0);
}

CSC_SensorControl* CSCPropSheet::GetActivePage() const {
    return GetPage(activeIndex_);
}

CSC_SensorControl* CSCPropSheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return pages_[static_cast<size_t>(index)];
}

// Switches the stack without touching the tree selection, which is left to the callers. False
// means a bad index or a page that refused to leave.
bool CSCPropSheet::activate(int index) {
    CSC_SensorControl* next = GetPage(index);
    if (next == nullptr)
        return false;
    CSC_SensorControl* current = GetActivePage();
    // A page is asked to leave only while it is on screen. When the blank message covers it,
    // selectNode has already asked, and activating the same page again asks nothing.
    if (current != nullptr && current != next && stack_->currentWidget() == current &&
        !current->OnKillActive())
        return false;
    // The window must exist before OnSetActive, since a page may fill its controls there. The
    // result of OnSetActive does not undo the switch.
    next->EnsureWindow();
    activeIndex_ = index;
    stack_->setCurrentWidget(next);
    next->OnSetActive();
    return true;
}

bool CSCPropSheet::SetActivePage(int index) {
    if (!activate(index))
        return false;
    if (created_ && treeMode_) {
        selectItemQuietly(itemOfPage(index));
        updateCaption();
    }
    return true;
}

void CSCPropSheet::fillTree() {
    const bool wasInSelection = inSelection_;
    // Clearing and refilling changes the current item; the flag stops onCurrentItemChanged from
    // switching pages meanwhile. The previous value is restored at the end, so a call made during
    // a selection does not end that state early.
    inSelection_ = true;
    tree_->clear();
    // Both maps hold pointers to items just deleted and to nodes that Fill is about to replace, so
    // they are emptied together with the tree.
    itemOfNode_.clear();
    nodeOfItem_.clear();
    std::vector<std::string> titles;
    for (CSC_SensorControl* page : pages_)
        titles.push_back(page->Title().toStdString());
    model_.Fill(titles);
    for (const auto& root : model_.Roots())
        addTreeItems(nullptr, *root);
    tree_->expandAll();
    inSelection_ = wasInSelection;
    tipCutLabels();
}

// Gives a tooltip with the full text to labels that do not fit, and removes it from those that do.
// It runs again after a refill, a resize, or an expand or collapse, as these change the room or
// the visible items.
void CSCPropSheet::tipCutLabels() {
    QStyleOptionViewItem option;
    option.initFrom(tree_);
    option.features |= QStyleOptionViewItem::HasDisplay;
    if (treeImages_)
        option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = tree_->iconSize().isValid()
                                ? tree_->iconSize()
                                : QSize(tree_->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                        tree_->style()->pixelMetric(QStyle::PM_SmallIconSize));
    const int room = tree_->viewport()->width();
    for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) {
        QTreeWidgetItem* item = *it;
        const QModelIndex index = tree_->indexFromItem(item);
        const QRect shown = tree_->visualRect(index);
        // What the label needs beside its indentation, against what it has up to the edge.
        const int needed = tree_->itemDelegate()->sizeHint(option, index).width();
        // With 150 pixels of room, a label starting at 40 and needing 120 would end at 160 and is
        // cut. An item hidden in a collapsed branch has no valid rectangle and gets no tip.
        const bool cut = shown.isValid() && shown.left() + needed > room;
        item->setToolTip(0, cut ? item->text(0) : QString());
    }
}

void CSCPropSheet::addTreeItems(QTreeWidgetItem* parentItem, const PageTreeNode& node) {
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree_);
    item->setText(0, QString::fromStdString(node.text));
    // The page index travels with the item, and selectNode reads it back. It is negative for a
    // node that only groups others.
    item->setData(0, Qt::UserRole, node.page);
    if (treeImages_) {
        QIcon icon;
        if (node.page < 0)
            icon = defaultImages_.value(0);
        else if (CSC_SensorControl* page = GetPage(node.page); page && !page->Icon().isNull())
            icon = page->Icon();
        else
            icon = defaultImages_.value(1);
        item->setIcon(0, icon);
    }
    itemOfNode_[&node] = item;
    nodeOfItem_[item] = &node;
    for (const auto& child : node.children)
        addTreeItems(item, *child);
}

// Null when the page has no node, for example with index -1; selectItemQuietly accepts that and
// does nothing.
QTreeWidgetItem* CSCPropSheet::itemOfPage(int page) const {
    const PageTreeNode* node = model_.NodeOfPage(page);
    const auto it = itemOfNode_.find(node);
    return it == itemOfNode_.end() ? nullptr : it->second;
}

void CSCPropSheet::selectItemQuietly(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    const bool wasInSelection = inSelection_;
    inSelection_ = true;
    tree_->setCurrentItem(item);
    inSelection_ = wasInSelection;
}

// Carries out the selection of a tree item and returns false if the current page refuses to go, so
// that the caller can restore the old item.
bool CSCPropSheet::selectNode(QTreeWidgetItem* item) {
    if (item == nullptr)
        return false;
    const int page = item->data(0, Qt::UserRole).toInt();
    if (page >= 0 && page < GetPageCount())
        return activate(page);
    // A node without a page: the current page goes (unless it refuses) and the message shows.
    CSC_SensorControl* current = GetActivePage();
    if (current != nullptr && stack_->currentWidget() == current && !current->OnKillActive())
        return false;
    // activeIndex_ stays on the page that left. GetActivePage still returns it, although the
    // message is what is shown.
    stack_->setCurrentWidget(message_);
    return true;
}

void CSCPropSheet::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (inSelection_)
        return;
    // Held through the whole switch, so that putting the old item back below does not start
    // another one.
    inSelection_ = true;
    if (!selectNode(current) && previous != nullptr)
        tree_->setCurrentItem(previous); // refused: the old selection stays
    tree_->setFocus();
    inSelection_ = false;
    updateCaption();
}

void CSCPropSheet::updateCaption() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr)
        return;
    const QString text = item->text(0);
    // Judged by what the stack shows, not by activeIndex_, which still names a page while the
    // message is up.
    const bool hasPage = stack_->currentWidget() != message_;
    if (!hasPage)
        message_->setText(
            QString::fromStdString(BlankPageMessage(blankText_.toStdString(), text.toStdString())));
    if (pageCaption_) {
        captionLabel_->setText(text);
        const QIcon icon = item->icon(0);
        captionIcon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
        captionIcon_->setVisible(!icon.isNull());
    }
}

bool CSCPropSheet::MoveToNeighbour(bool forward) {
    if (pages_.empty())
        return false;
    if (!treeMode_) {
        const int count = GetPageCount();
        // Adding count - 1 is a step back without a negative remainder: with 4 pages and page 0
        // active, (0 + 3) % 4 gives 3. With no active page the step starts from 0.
        const int next =
            ((activeIndex_ < 0 ? 0 : activeIndex_) + (forward ? 1 : count - 1)) % count;
        return SetActivePage(next);
    }
    const auto it = nodeOfItem_.find(tree_->currentItem());
    const PageTreeNode* node = it == nodeOfItem_.end() ? nullptr : it->second;
    const PageTreeNode* target = forward ? model_.Next(node) : model_.Previous(node);
    const auto target_item = itemOfNode_.find(target);
    if (target_item == itemOfNode_.end())
        return false;
    // Deliberately not the quiet selection: the signal runs onCurrentItemChanged, which switches
    // the page. If the page refuses, the old item is current again on return and the comparison
    // below yields false.
    tree_->setCurrentItem(target_item->second);
    return tree_->currentItem() == target_item->second;
}

bool CSCPropSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == tree_->viewport())
        tipCutLabels();
    // The filter sees the whole application's events, so only keys sent to this sheet or a widget
    // inside it count.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            // Shift+Tab may arrive as Key_Backtab or as Key_Tab with the Shift modifier, so both
            // mean backwards.
            const bool backwards =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            MoveToNeighbour(!backwards);
            // The key is consumed even when no move took place, so the focused control does not
            // also act on it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString CSCPropSheet::CaptionText() const {
    return captionLabel_->text();
}

QString CSCPropSheet::MessageText() const {
    return message_->text();
}

bool CSCPropSheet::MessageShown() const {
    return stack_->currentWidget() == message_;
}

} // namespace zi::pages
