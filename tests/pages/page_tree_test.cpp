/*
 * Checks the model behind the page tree, without widgets. Page titles are split at "::" into a
 * path, and Fill turns the list of titles into nodes that carry the page's index in that list, or
 * -1 for a node that only groups others. The tests then look up nodes by page, walk them in
 * keyboard order and form the text shown for a node without a page.
 */
#include "pages/page_tree.h"

#include <gtest/gtest.h>

namespace {

using namespace zi::pages;

TEST(TitlePaths, SplitHonoursEscapes) {
    struct Case {
        const char* title;
        const char* first;
        const char* rest;
        bool hasRest;
    };
    // Backslashes before "::" are read in pairs. Two give one literal backslash and the separator
    // still splits; with three, the pair gives a backslash and the last one escapes the separator.
    // Only the first part is unescaped, so that the rest can be split again.
    const Case cases[] = {
        {"Top", "Top", "", false},
        {"Capture::Still Image", "Capture", "Still Image", true},
        {"A::B::C", "A", "B::C", true},
        {R"(Zoom\::Pan)", "Zoom::Pan", "", false},            // escaped separator
        {R"(Dir\\::Leaf)", R"(Dir\)", "Leaf", true},          // an escaped backslash
        {R"(A\\\::B::C)", R"(A\::B)", "C", true},             // odd count: escaped
        {R"(A\::B\::C::D\::E)", "A::B::C", R"(D\::E)", true}, // rest stays raw
        {"::X", "", "X", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const TitleSplit split = SplitTitle(c.title);
        EXPECT_EQ(split.first, c.first);
        EXPECT_EQ(split.rest, c.rest);
        EXPECT_EQ(split.hasRest, c.hasRest);
    }
}

TEST(PageTreeModel, NodesPagesAndKeyboardOrder) {
    PageTree tree;
    tree.Fill({"Top", "Top::Sub", "Group::Item", R"(Zoom\::Pan)"});
    ASSERT_EQ(tree.Roots().size(), 3u);
    const PageTreeNode& top = *tree.Roots()[0];
    const PageTreeNode& group = *tree.Roots()[1];
    const PageTreeNode& zoom = *tree.Roots()[2];
    EXPECT_EQ(top.text, "Top");
    EXPECT_EQ(top.page, 0);
    ASSERT_EQ(top.children.size(), 1u);
    EXPECT_EQ(top.children[0]->text, "Sub");
    EXPECT_EQ(top.children[0]->page, 1);
    EXPECT_EQ(group.text, "Group");
    EXPECT_EQ(group.page, -1);
    ASSERT_EQ(group.children.size(), 1u);
    EXPECT_EQ(group.children[0]->page, 2);
    EXPECT_EQ(zoom.text, "Zoom::Pan");
    EXPECT_EQ(tree.NodeOfPage(2), group.children[0].get());
    EXPECT_EQ(tree.NodeOfPage(9), nullptr);

    // Ctrl+Tab walks the tree in display order and wraps from the last node to the first.
    std::vector<std::string> forward;
    const PageTreeNode* at = tree.Roots()[0].get();
    // There are five nodes, so the sixth step shows the wrap back to the start.
    for (int i = 0; i < 6; ++i) {
        forward.push_back(PageTree::PathOf(at));
        at = tree.Next(at);
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"Top", "Top/Sub", "Group", "Group/Item",
                                                 "Zoom::Pan", "Top"}));
    std::vector<std::string> backward;
    at = tree.Roots()[0].get();
    for (int i = 0; i < 6; ++i) {
        backward.push_back(PageTree::PathOf(at));
        at = tree.Previous(at);
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"Top", "Zoom::Pan", "Group/Item", "Group",
                                                  "Top/Sub", "Top"}));
}

TEST(PageTreeModel, ALaterPageWithTheSameTitleTakesOverTheNode) {
    PageTree tree;
    tree.Fill({"White Balance", "Exposure", "White Balance"});
    ASSERT_EQ(tree.Roots().size(), 2u);
    // The node keeps its first place but now holds index 2, so page 0 can no longer be found
    // through the tree.
    EXPECT_EQ(tree.Roots()[0]->page, 2);
    EXPECT_EQ(tree.NodeOfPage(0), nullptr);
}

TEST(PageTreeModel, EmptyTreeHasNoNeighbours) {
    PageTree tree;
    tree.Fill({});
    EXPECT_EQ(tree.Next(nullptr), nullptr);
    EXPECT_EQ(tree.Previous(nullptr), nullptr);
}

TEST(BlankPage, NodeTextIsInsertedNotInterpreted) {
    EXPECT_EQ(BlankPageMessage("Please select a child item of '%s'.", "Group"),
              "Please select a child item of 'Group'.");
    // The node's text contains format marks of its own; they must come out unchanged and not be
    // expanded in turn.
    EXPECT_EQ(BlankPageMessage("Please select a child item of '%s'.", "100%s %d"),
              "Please select a child item of '100%s %d'.");
    EXPECT_EQ(BlankPageMessage("No placeholder", "Group"), "No placeholder");
}

} // namespace
