// The watch page's rows: the limit, removing, the texts and one report per failing row.
#include "pages/watch_list_model.h"

#include "zidlib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zi::pages {
namespace {

zi_reg_t makeRegister(uint8_t space, uint8_t address, const char* description) {
    zi_reg_t reg{};
    reg.reg_space = space;
    reg.reg_addr = address;
    std::strncpy(reg.reg_desc, description, sizeof(reg.reg_desc) - 1);
    return reg;
}

TEST(WatchList, HoldsAHundredRowsAndRemovesTheSelectedOrTheFirst) {
    zi_reg_t reg = makeRegister(0, 0x3A, "Gain");
    WatchListModel model;
    for (size_t i = 0; i < WatchListModel::kMaxRows; ++i)
        ASSERT_TRUE(model.Add("row " + std::to_string(i), &reg));
    EXPECT_FALSE(model.Add("one more", &reg));
    EXPECT_EQ(model.Rows().size(), 100u);
    EXPECT_TRUE(model.Remove(std::nullopt));
    EXPECT_EQ(model.Rows().front().text, "row 1");
    EXPECT_TRUE(model.Remove(size_t{5}));
    EXPECT_EQ(model.Rows()[5].text, "row 7");
    EXPECT_TRUE(model.Remove(size_t{500})); // a stale selection: the first row
    EXPECT_EQ(model.Rows().front().text, "row 2");
    EXPECT_TRUE(model.Add("again", &reg));
    EXPECT_EQ(model.Rows().back().value, "--");

    WatchListModel empty;
    EXPECT_FALSE(empty.Remove(std::nullopt));
}

TEST(WatchList, TextsAndOneReportPerFailingRow) {
    zi_reg_t gain = makeRegister(2, 0x3A, "Gain");
    zi_reg_t status = makeRegister(1, 0x05, "Status");
    EXPECT_EQ(WatchRegisterText(gain, false), "58) Gain");
    EXPECT_EQ(WatchRegisterText(gain, true), "2-58) Gain");
    EXPECT_EQ(WatchValueText(0x3A), "0x003A");
    EXPECT_EQ(WatchValueText(0xBEEF), "0xBEEF");

    WatchListModel model;
    model.Add("58) Gain", &gain);
    model.Add("5) Status", &status);
    bool statusFails = true;
    const auto read = [&](const zi_reg_t& reg) -> std::optional<uint16_t> {
        if (&reg == &status && statusFails)
            return std::nullopt;
        return uint16_t{0x3A};
    };
    EXPECT_EQ(model.Poll(read), std::vector<std::string>{"5) Status"});
    EXPECT_EQ(model.Rows()[0].value, "0x003A");
    EXPECT_EQ(model.Rows()[1].value, "error");
    EXPECT_TRUE(model.Poll(read).empty()); // told once
    statusFails = false;
    EXPECT_TRUE(model.Poll(read).empty());
    EXPECT_EQ(model.Rows()[1].value, "0x003A");
    statusFails = true;
    EXPECT_EQ(model.Poll(read).size(), 1u); // a new failure after reading well
}

// A read that fails while the board is skipped (it did not answer, and was told of once) is no
// failure of the row's: the row keeps what it showed, and nothing is reported.
TEST(WatchList, ARowKeepsItsValueWhileTheBoardIsSkipped) {
    zi_reg_t gain = makeRegister(2, 0x3A, "Gain");
    WatchListModel model;
    model.Add("58) Gain", &gain);
    std::optional<uint16_t> value = 0x12;
    bool skipped = false;
    const auto read = [&](const zi_reg_t&) { return value; };
    const auto boardSkipped = [&] { return skipped; };
    EXPECT_TRUE(model.Poll(read, boardSkipped).empty());
    value.reset();
    skipped = true;
    EXPECT_TRUE(model.Poll(read, boardSkipped).empty());
    EXPECT_EQ(model.Rows()[0].value, "0x0012");
    skipped = false;
    EXPECT_EQ(model.Poll(read, boardSkipped), std::vector<std::string>{"58) Gain"});
    EXPECT_EQ(model.Rows()[0].value, "error");
}

} // namespace
} // namespace zi::pages
