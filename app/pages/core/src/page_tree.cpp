/*
 * Builds a tree of pages from titles such as "A::B" and walks it from top to bottom. Fill cuts the
 * titles into levels with SplitTitle and creates nodes as needed; NodeOfPage, Next and Previous
 * then move through the same roots_. Nodes own their children, and parent is a plain back pointer,
 * so node pointers handed out earlier are dead after another Fill.
 */
#include "pages/page_tree.h"

#include <functional>

namespace zi::pages {

TitleSplit SplitTitle(std::string_view title) {
    TitleSplit split;
    size_t i = 0;
    while (i < title.size()) {
        const char c = title[i];
        // Two backslashes give one, and a backslash before :: keeps the :: as text: A\::B::C
        // splits into A::B and C. The rest is returned still escaped, since Fill splits it again.
        if (c == '\\' && i + 1 < title.size() && title[i + 1] == '\\') {
            split.first += '\\';
            i += 2;
        } else if (c == '\\' && title.substr(i + 1, 2) == "::") {
            split.first += "::";
            i += 3;
        } else if (title.substr(i, 2) == "::") {
            split.rest = std::string(title.substr(i + 2));
            split.hasRest = true;
            return split;
        } else {
            split.first += c;
            ++i;
        }
    }
    return split;
}

void PageTree::Fill(const std::vector<std::string>& titles) {
    roots_.clear();
    for (size_t page = 0; page < titles.size(); ++page) {
        std::vector<std::unique_ptr<PageTreeNode>>* level = &roots_;
        PageTreeNode* parent = nullptr;
        PageTreeNode* node = nullptr;
        std::string remaining = titles[page];
        while (true) {
            const TitleSplit split = SplitTitle(remaining);
            node = nullptr;
            for (const auto& child : *level)
                if (child->text == split.first) {
                    node = child.get();
                    break;
                }
            // A title may name a level before that level's own page is seen; the node is made here
            // and gets its page number if a later title ends at it.
            if (node == nullptr) {
                auto created = std::make_unique<PageTreeNode>();
                created->text = split.first;
                created->parent = parent;
                node = created.get();
                level->push_back(std::move(created));
            }
            if (!split.hasRest)
                break;
            parent = node;
            level = &node->children;
            remaining = split.rest;
        }
        // Two equal titles end at the same node, and the later page number replaces the earlier
        // one, which NodeOfPage then cannot find.
        node->page = static_cast<int>(page);
    }
}

const PageTreeNode* PageTree::NodeOfPage(int page) const {
    std::function<const PageTreeNode*(const std::vector<std::unique_ptr<PageTreeNode>>&)> search =
        [&](const std::vector<std::unique_ptr<PageTreeNode>>& nodes) -> const PageTreeNode* {
        for (const auto& node : nodes) {
            if (node->page == page)
                return node.get();
            if (const PageTreeNode* found = search(node->children))
                return found;
        }
        return nullptr;
    };
    return search(roots_);
}

const std::vector<std::unique_ptr<PageTreeNode>>&
PageTree::siblingsOf(const PageTreeNode* node) const {
    return node->parent ? node->parent->children : roots_;
}

const PageTreeNode* PageTree::Next(const PageTreeNode* node) const {
    if (roots_.empty())
        return nullptr;
    if (node == nullptr)
        return roots_.front().get();
    if (!node->children.empty())
        return node->children.front().get();
    // Climbs until a node on the way up has a following sibling; after the last node of the tree
    // the walk wraps to the first root.
    for (const PageTreeNode* at = node; at != nullptr; at = at->parent) {
        const auto& siblings = siblingsOf(at);
        for (size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i].get() == at)
                return siblings[i + 1].get();
    }
    return roots_.front().get();
}

const PageTreeNode* PageTree::Previous(const PageTreeNode* node) const {
    if (roots_.empty())
        return nullptr;
    const auto lastDescendant = [](const PageTreeNode* at) {
        while (!at->children.empty())
            at = at->children.back().get();
        return at;
    };
    // The first root has nothing before it, so the walk wraps to the last node of the last root's
    // subtree.
    if (node == nullptr || node == roots_.front().get())
        return lastDescendant(roots_.back().get());
    const auto& siblings = siblingsOf(node);
    for (size_t i = 1; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return lastDescendant(siblings[i - 1].get());
    // The node is the first of its siblings, so its parent comes just before it, the reverse of
    // Next.
    return node->parent;
}

std::string PageTree::PathOf(const PageTreeNode* node) {
    std::string path;
    for (const PageTreeNode* at = node; at != nullptr; at = at->parent)
        path = at->text + (path.empty() ? "" : "/" + path);
    return path;
}

std::string BlankPageMessage(std::string_view blankText, std::string_view nodeText) {
    std::string message(blankText);
    const size_t at = message.find("%s");
    // Plain replacement of the first %s, not a format call, so percent signs in nodeText stay as
    // they are.
    if (at != std::string::npos)
        message.replace(at, 2, nodeText);
    return message;
}

} // namespace zi::pages
