// The output size page's rules per family: the window read from its registers, the presets
// centred on the default window, and the preview skips read and written.
#include "pages/output_size_logic.h"

#include "zidlib.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zi::pages {
namespace {

// Families differ in what their size registers hold, so the same helper must add one for some and
// nothing for others. A wrong convention shows as a window one pixel off in both directions.
TEST(OutputSize, WindowRegistersAreReadByTheFamilysSizeConvention) {
    struct Case {
        int family;
        uint16_t columnSize, rowSize;
        uint32_t width, height;
    };
    // The first six rows hold the size less one, so 639 reads back as 640. The last four hold the
    // size itself, so 640 stays 640.
    const Case cases[] = {
        {ZI_S102, 639, 479, 640, 480},     {ZI_S104, 639, 479, 640, 480},
        {ZI_S107, 1279, 1023, 1280, 1024}, {ZI_S109, 1599, 1199, 1600, 1200},
        {ZI_S111, 2047, 1535, 2048, 1536}, {ZI_S106, 351, 287, 352, 288},
        {ZI_S105, 640, 480, 640, 480},     {ZI_S108, 1280, 1024, 1280, 1024},
        {ZI_S103, 352, 288, 352, 288},     {ZI_S110, 752, 480, 752, 480},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SizePageFits(c.family)) << c.family;
        // The starts 7 and 9 differ so that swapping column and row would fail. They come back
        // unchanged for each family, as the less-one rule touches sizes only.
        const WindowState w = WindowFromRegisters(c.family, c.columnSize, c.rowSize, 7, 9);
        EXPECT_EQ(w.width, c.width) << c.family;
        EXPECT_EQ(w.height, c.height) << c.family;
        EXPECT_EQ(w.columnStart, 7u);
        EXPECT_EQ(w.rowStart, 9u);
    }
    for (int family : {ZI_S101, ZI_S101_SOC, ZI_S108_SOC, ZI_S104_SOC})
        EXPECT_FALSE(SizePageFits(family)) << family;
    // In the table above these families have windows of at most 640 by 480; the ones in the next
    // loop have wider ones.
    for (int family : {ZI_S102, ZI_S104, ZI_S105, ZI_S103, ZI_S106})
        EXPECT_FALSE(VgaOffered(family)) << family;
    for (int family : {ZI_S107, ZI_S109, ZI_S108, ZI_S111, ZI_S110})
        EXPECT_TRUE(VgaOffered(family)) << family;
}

TEST(OutputSize, RadiosFollowTheWindowAndTheDefaultWins) {
    // A default window that is itself VGA, starting at (20, 12).
    const DefaultWindow defaults{.width = 640, .height = 480, .columnStart = 20, .rowStart = 12};
    // Index 2 gives the centre column, 20 + 640 / 2 = 340, and index 3 the centre row, 12 + 480 /
    // 2 = 252.
    EXPECT_EQ(defaults.GetDefaultWindow(2), 340u);
    EXPECT_EQ(defaults.GetDefaultWindow(3), 252u);
    // This window matches both the default and the VGA preset, and its start is both centred and
    // top left. The default size and the centre position take precedence.
    EXPECT_EQ(SizeRadioOf({640, 480, 20, 12}, defaults), kSizeDefault);
    EXPECT_EQ(PositionRadioOf({640, 480, 20, 12}, defaults), kPositionCentre);
    // Centred means sharing the default window's centre: 180 + 320 / 2 = 340 and 132 + 240 / 2 =
    // 252.
    EXPECT_EQ(SizeRadioOf({320, 240, 180, 132}, defaults), kSizeQvga);
    EXPECT_EQ(PositionRadioOf({320, 240, 180, 132}, defaults), kPositionCentre);
    // Top left means the default window's own start, not the array's corner at (0, 0). One column
    // further, at 21, is already custom.
    EXPECT_EQ(PositionRadioOf({320, 240, 20, 12}, defaults), kPositionTopLeft);
    EXPECT_EQ(PositionRadioOf({320, 240, 21, 12}, defaults), kPositionCustom);
    EXPECT_EQ(SizeRadioOf({88, 72, 0, 0}, defaults), kSizeQqcif);
    EXPECT_EQ(SizeRadioOf({100, 72, 0, 0}, defaults), kSizeCustom);
}

TEST(OutputSize, PresetsAreCentredOnTheDefaultCentreAndMustFitTheArray) {
    // The centre works out as column 20 + 1280 / 2 = 660 and row 12 + 1024 / 2 = 524. Half the
    // preset's size is then taken off to get each start.
    const DefaultWindow defaults{.width = 1280, .height = 1024, .columnStart = 20, .rowStart = 12};
    const ArraySize array{1300, 1036};
    const auto qvga = PlanCentredWindow(ZI_S107, 320, 240, defaults, array);
    ASSERT_TRUE(qvga);
    // The size must be settled before the entries are indexed. The plan's order is fixed too: both
    // starts, then both sizes.
    ASSERT_EQ(qvga->size(), 4u);
    EXPECT_STREQ((*qvga)[0].reg, "COL_WINDOW_START_REG");
    EXPECT_EQ((*qvga)[0].value, 660 - 160);
    EXPECT_STREQ((*qvga)[1].reg, "ROW_WINDOW_START_REG");
    EXPECT_EQ((*qvga)[1].value, 524 - 120);
    EXPECT_STREQ((*qvga)[2].reg, "COL_WINDOW_SIZE_REG");
    EXPECT_EQ((*qvga)[2].value, 319); // size less one
    EXPECT_EQ((*qvga)[3].value, 239);
    // The size itself on family 11.
    EXPECT_EQ((*PlanCentredWindow(ZI_S108, 320, 240, defaults, array))[2].value, 320);

    // A default window smaller than VGA: the start would lie before the array's corner.
    const DefaultWindow small{.width = 352, .height = 288, .columnStart = 4, .rowStart = 4};
    // The centre column is 4 + 352 / 2 = 180, so a width of 640 would start at 180 - 320 = -140
    // and no plan is returned. A width of 176 starts at 92 and ends at 268, inside 360.
    EXPECT_FALSE(PlanCentredWindow(ZI_S110, 640, 480, small, {360, 296}));
    EXPECT_TRUE(PlanCentredWindow(ZI_S110, 176, 144, small, {360, 296}));
}

TEST(OutputSize, SkipIndexIsReadPerFamily) {
    struct Case {
        const char* name;
        int family;
        std::map<std::string, uint16_t> fields;
        int index;
    };
    // The index runs 0 for none, 1 for 2x, 2 for 4x and 3 for 8x. Rows and columns must agree,
    // otherwise it is 0, as "7 rows only" and "12 mixed" show. Family 12 keeps the factor less one
    // in a single field, so 3 means by 4 and 7 means by 8.
    const std::vector<Case> cases = {
        {"7 none", ZI_S107, {}, 0},
        {"7 2x", ZI_S107, {{"READ_MODE_2.ROW_SKIP", 1}, {"READ_MODE_2.COLUMN_SKIP", 1}}, 1},
        {"7 rows only", ZI_S107, {{"READ_MODE_2.ROW_SKIP", 1}}, 0},
        {"9 8x wins",
         ZI_S109,
         {{"READ_MODE_2.ROW_SKIP", 1},
          {"READ_MODE_2.COLUMN_SKIP", 1},
          {"READ_MODE_1.ROW_SKIP_8", 1},
          {"READ_MODE_1.COLUMN_SKIP_8", 1}},
         3},
        {"11 context A", ZI_S108, {{"READ_MODE_A.ROW_SKIP", 1}, {"READ_MODE_A.COLUMN_SKIP", 1}}, 1},
        {"11 context B reads B",
         ZI_S108,
         {{"CONTEXT_CONTROL.READ_MODE_CONTEXT", 1},
          {"READ_MODE_A.ROW_SKIP", 1},
          {"READ_MODE_A.COLUMN_SKIP", 1}},
         0},
        {"15 4x", ZI_S110, {{"READ_MODE_B.ROW_SKIP_4X", 1}, {"READ_MODE_B.COLUMN_SKIP_4X", 1}}, 2},
        {"12 by 4", ZI_S111, {{"ROW_MODE.ROW_SKIP", 3}, {"COL_MODE.COL_SKIP", 3}}, 2},
        {"12 by 8", ZI_S111, {{"ROW_MODE.ROW_SKIP", 7}, {"COL_MODE.COL_SKIP", 7}}, 3},
        {"12 mixed", ZI_S111, {{"ROW_MODE.ROW_SKIP", 7}, {"COL_MODE.COL_SKIP", 3}}, 0},
        {"2 has none", ZI_S102, {{"READ_MODE_2.ROW_SKIP", 1}, {"READ_MODE_2.COLUMN_SKIP", 1}}, 0},
    };
    for (const Case& c : cases) {
        // A field the case doesn't list reads as zero rather than as a failed read, so each case
        // names only the bits that are set.
        const auto read = [&c](const char* reg, const char* field) -> std::optional<uint16_t> {
            const auto it = c.fields.find(std::string(reg) + "." + field);
            return it == c.fields.end() ? uint16_t{0} : it->second;
        };
        EXPECT_EQ(ReadSkipIndex(c.family, read), c.index) << c.name;
    }
}

// Flattens a plan to "register.field=value" strings, so that one comparison checks the registers,
// the values and the order of the writes.
std::vector<std::string> texts(const std::vector<BitfieldWriteStep>& writes) {
    std::vector<std::string> out;
    for (const BitfieldWriteStep& w : writes)
        out.push_back(std::string(w.reg) + "." + w.bitfield + "=" + std::to_string(w.value));
    return out;
}

TEST(OutputSize, SkipWritesPerFamily) {
    using V = std::vector<std::string>;
    // The bits of all three factors are cleared before the chosen one is set. A leftover 8x bit
    // pair would otherwise win when the index is read back, as in the "9 8x wins" case.
    EXPECT_EQ(
        texts(PlanSkipWrites(ZI_S107, 1, 2, false)),
        (V{"READ_MODE_2.ROW_SKIP=0", "READ_MODE_2.COLUMN_SKIP=0", "READ_MODE_1.ROW_SKIP_4=0",
           "READ_MODE_1.COLUMN_SKIP_4=0", "READ_MODE_1.ROW_SKIP_8=0", "READ_MODE_1.COLUMN_SKIP_8=0",
           "READ_MODE_1.ROW_SKIP_4=1", "READ_MODE_1.COLUMN_SKIP_4=1"}));
    // The last argument selects context B, which moves the writes to READ_MODE_B.
    EXPECT_EQ(
        texts(PlanSkipWrites(ZI_S108, 1, 1, true)),
        (V{"READ_MODE_B.ROW_SKIP=0", "READ_MODE_B.COLUMN_SKIP=0", "READ_MODE_B.ROW_SKIP_4X=0",
           "READ_MODE_B.COLUMN_SKIP_4X=0", "READ_MODE_B.ROW_SKIP=1", "READ_MODE_B.COLUMN_SKIP=1"}));
    // Index 0 leaves only the clearing writes. The 4x bits stay in READ_MODE_B here even though
    // the 2x bits go to context A.
    EXPECT_EQ(texts(PlanSkipWrites(ZI_S110, 1, 0, false)),
              (V{"READ_MODE_A.ROW_SKIP=0", "READ_MODE_A.COLUMN_SKIP=0", "READ_MODE_B.ROW_SKIP_4X=0",
                 "READ_MODE_B.COLUMN_SKIP_4X=0"}));
    // Family 12: column binning follows only from the second revision, but is always cleared.
    EXPECT_EQ(texts(PlanSkipWrites(ZI_S111, 1, 3, false)),
              (V{"ROW_MODE.ROW_SKIP=7", "ROW_MODE.ROW_BIN=3", "COL_MODE.COL_SKIP=7"}));
    // At index 3 the skip fields take 7 but the binning fields only 3, so binning can't be derived
    // from the skip value. At index 1 both are 1.
    EXPECT_EQ(texts(PlanSkipWrites(ZI_S111, 2, 3, false)),
              (V{"ROW_MODE.ROW_SKIP=7", "ROW_MODE.ROW_BIN=3", "COL_MODE.COL_SKIP=7",
                 "COL_MODE.COL_BIN=3"}));
    EXPECT_EQ(texts(PlanSkipWrites(ZI_S111, 2, 1, false)),
              (V{"ROW_MODE.ROW_SKIP=1", "ROW_MODE.ROW_BIN=1", "COL_MODE.COL_SKIP=1",
                 "COL_MODE.COL_BIN=1"}));
    EXPECT_EQ(texts(PlanSkipWrites(ZI_S111, 1, 0, false)),
              (V{"ROW_MODE.ROW_SKIP=0", "ROW_MODE.ROW_BIN=0", "COL_MODE.COL_SKIP=0",
                 "COL_MODE.COL_BIN=0"}));
    // A family without skipping gets an empty plan, so there is nothing to write whatever index is
    // asked for.
    EXPECT_TRUE(PlanSkipWrites(ZI_S102, 1, 1, false).empty());
    // The count includes "none": 4 covers indices 0 to 3, while 3 stops at 4x.
    EXPECT_EQ(SkipChoices(ZI_S107), 4);
    EXPECT_EQ(SkipChoices(ZI_S111), 4);
    EXPECT_EQ(SkipChoices(ZI_S108), 3);
    EXPECT_EQ(SkipChoices(ZI_S104), 0);
}

TEST(OutputSize, BitDepthItemsOfferTwelveOnlyForATwelveBitDescription) {
    EXPECT_EQ(BitDepthItems(10), 2);
    EXPECT_EQ(BitDepthItems(12), 3);
    // The second argument is the number of items on offer. A depth of 12 with only two items falls
    // back to item 0, as does a depth no item has, such as 9.
    EXPECT_EQ(BitDepthItemOf(12, 3), 2);
    EXPECT_EQ(BitDepthItemOf(12, 2), 0);
    EXPECT_EQ(BitDepthItemOf(10, 2), 1);
    EXPECT_EQ(BitDepthItemOf(9, 3), 0);
    // The reverse mapping: item 0 is 8 bits and item 2 is 12, so a depth that fell back to item 0
    // would come back as 8.
    EXPECT_EQ(BitDepthOfItem(2), 12);
    EXPECT_EQ(BitDepthOfItem(0), 8);
}

} // namespace
} // namespace zi::pages
