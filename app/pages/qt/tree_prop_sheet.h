// A property sheet whose pages are picked in a tree on its left: page titles are "::" paths,
// nodes that only group other pages show a short message instead of a page, and a caption
// above the page area shows the selected node's text and icon.
#pragma once

#include "pages/page_tree.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace zi::pages {

class CSC_SensorControl;

class CSCPropSheet : public QWidget {
    Q_OBJECT
public:
    CSCPropSheet(const QString& caption, QWidget* parent, int startPage = 0);
    ~CSCPropSheet() override;

    // Configuration: refused (false) once Create has run.
    bool EnableTreeMode(bool treeMode, bool pageCaption, bool treeImages);
    bool SetTreePaneWidth(int pixels);
    void SetBlankPageText(const QString& text) { blankText_ = text; }
    // The two default tree images: a node without a page, a page without an icon.
    bool SetTreeImageList(const QList<QIcon>& images);
    static bool AssignPageIcon(CSC_SensorControl* page, const QIcon& icon);

    // Pages are not owned: whoever adds them deletes them (which takes them off the sheet).
    void AddPage(CSC_SensorControl* page);
    void RemovePage(CSC_SensorControl* page);
    // Builds the tree and shows the start page.
    void Create();
    bool IsCreated() const { return created_; }

    // Activates the page; false when the current page refused to go or the index names none.
    bool SetActivePage(int index);
    int GetActiveIndex() const { return activeIndex_; }
    CSC_SensorControl* GetActivePage() const;
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CSC_SensorControl* GetPage(int index) const;
    // Ctrl+Tab (forward) and Ctrl+Shift+Tab: the next or previous node's page in tree order.
    bool MoveToNeighbour(bool forward);

    QTreeWidget* Tree() const { return tree_; }
    QString CaptionText() const;
    QString MessageText() const;
    bool MessageShown() const;
    QString Caption() const { return caption_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillTree();
    // The tree keeps its width; a label cut to fit it carries its whole text as a tooltip.
    void tipCutLabels();
    void addTreeItems(QTreeWidgetItem* parentItem, const PageTreeNode& node);
    QTreeWidgetItem* itemOfPage(int page) const;
    void selectItemQuietly(QTreeWidgetItem* item);
    bool selectNode(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void updateCaption();
    bool activate(int index);

    QString caption_;
    int startPage_;
    bool treeMode_ = true;
    bool pageCaption_ = false;
    bool treeImages_ = false;
    int treeWidth_ = 150;
    QString blankText_;
    QList<QIcon> defaultImages_;
    bool created_ = false;
    bool inSelection_ = false;
    int activeIndex_ = -1;

    std::vector<CSC_SensorControl*> pages_;
    PageTree model_;
    std::map<const PageTreeNode*, QTreeWidgetItem*> itemOfNode_;
    std::map<QTreeWidgetItem*, const PageTreeNode*> nodeOfItem_;

    QTreeWidget* tree_ = nullptr;
    QLabel* captionLabel_ = nullptr;
    QLabel* captionIcon_ = nullptr;
    QWidget* captionFrame_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace zi::pages
