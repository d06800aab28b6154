// Board numbers of the real-board path, on their own: who keeps a number and who gets one.
#include "board_numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zi::usbdrv {
namespace {

BoardIdentity board(uint8_t port, std::string serial) {
    return {1, {port}, std::move(serial)};
}

std::string serialOf(const BoardNumbering& numbering, int number) {
    const BoardIdentity* identity = numbering.identity(number);
    return identity == nullptr ? "-" : identity->serial;
}

TEST(BoardNumbering, NewBoardsTakeFreeNumbersAndNobodyTakesAnAbsentBoardsNumber) {
    BoardNumbering numbering;
    numbering.update({board(1, "A"), board(2, "B")});
    EXPECT_EQ(serialOf(numbering, 0), "A");
    EXPECT_EQ(serialOf(numbering, 1), "B");
    EXPECT_EQ(serialOf(numbering, 2), "-");

    // A gone, C in its socket, D new: A keeps 0, C and D take 2 and 3.
    numbering.update({board(1, "C"), board(2, "B"), board(3, "D")});
    EXPECT_EQ(serialOf(numbering, 0), "A");
    EXPECT_EQ(serialOf(numbering, 1), "B");
    EXPECT_EQ(serialOf(numbering, 2), "C");
    EXPECT_EQ(serialOf(numbering, 3), "D");

    // The same board in another socket is another attachment.
    numbering.update({board(4, "A")});
    EXPECT_EQ(serialOf(numbering, 4), "A");
    EXPECT_EQ(numbering.identity(-1), nullptr);
    EXPECT_EQ(numbering.identity(kMaxBoards), nullptr);
}

TEST(BoardNumbering, WhenEveryNumberIsGivenANewBoardTakesTheLowestOfAnAbsentOne) {
    BoardNumbering numbering;
    std::vector<BoardIdentity> all;
    for (int i = 0; i < kMaxBoards; ++i) {
        all.push_back(board(static_cast<uint8_t>(i + 1), "S" + std::to_string(i)));
    }
    numbering.update(all);
    EXPECT_EQ(serialOf(numbering, kMaxBoards - 1), "S31");

    // Boards 0 and 1 are away, boards 2 to 31 present, and two new boards come.
    std::vector<BoardIdentity> now(all.begin() + 2, all.end());
    now.push_back(board(40, "N1"));
    now.push_back(board(41, "N2"));
    now.push_back(board(42, "N3")); // no number left for a third
    numbering.update(now);
    EXPECT_EQ(serialOf(numbering, 0), "N1");
    EXPECT_EQ(serialOf(numbering, 1), "N2");
    EXPECT_EQ(serialOf(numbering, 2), "S2");
}

TEST(BoardNumbering, DescribesWhereABoardIs) {
    EXPECT_EQ((BoardIdentity{2, {1, 4}, "X9"}).describe(), "bus 2, port 1.4, serial 'X9'");
    EXPECT_EQ((BoardIdentity{1, {3}, ""}).describe(), "bus 1, port 3");
}

} // namespace
} // namespace zi::usbdrv
