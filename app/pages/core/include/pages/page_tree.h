// The tree of the property sheet, built from page titles that are "::"-separated paths, and
// the keyboard order through it. Plain data: the sheet mirrors it into its tree widget.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zi::pages {

// One level of a title: the text up to the first "::" that is not escaped by an odd number of
// backslashes, with "\::" read as "::" and "\\" as "\"; the rest follows that "::".
struct TitleSplit {
    std::string first;
    std::string rest;
    bool hasRest = false;
};
TitleSplit SplitTitle(std::string_view title);

struct PageTreeNode {
    std::string text;
    int page = -1; // index of the page shown at this node; -1 for a node without a page
    PageTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<PageTreeNode>> children;
};

class PageTree {
public:
    // Rebuilds the tree from the titles in page order. A later page with the same full title
    // takes over the node of the earlier one.
    void Fill(const std::vector<std::string>& titles);

    const std::vector<std::unique_ptr<PageTreeNode>>& Roots() const { return roots_; }
    // The node showing the page, searched depth first; null when none does.
    const PageTreeNode* NodeOfPage(int page) const;
    // Ctrl+Tab: the first child, else the next sibling, else the next sibling of the nearest
    // ancestor that has one, else the first root node.
    const PageTreeNode* Next(const PageTreeNode* node) const;
    // Ctrl+Shift+Tab: the previous sibling's last descendant, else the parent; from the first
    // root node the last node of the whole tree.
    const PageTreeNode* Previous(const PageTreeNode* node) const;
    // The texts from the root down to the node, joined with "/" (for tests and messages).
    static std::string PathOf(const PageTreeNode* node);

private:
    const std::vector<std::unique_ptr<PageTreeNode>>& siblingsOf(const PageTreeNode* node) const;
    std::vector<std::unique_ptr<PageTreeNode>> roots_;
};

// The text for a node without a page: the blank-page text with the node's text in place of
// the first "%s". The node text is inserted as it is, never read as a format.
std::string BlankPageMessage(std::string_view blankText, std::string_view nodeText);

} // namespace zi::pages
