// The Qt-free rules of the on-chip image-quality pages: the lens page's locks, the noise pairs,
// the effects groups and typed limits, the S103 tables, the flicker read and the defect files.
#include "pages/noise_reduction.h"
#include "pages/s103_auto_exposure.h"
#include "pages/soc_defects.h"
#include "pages/soc_effects.h"
#include "pages/soc_lens_correction.h"

#include "fake_sensor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace {

using namespace zi::pages;
using pagestest::FakeSensor;

// Keeps only the register writes of a trace and cuts the six characters of "write ", leaving
// entries such as "HORIZ_CORR_RED=0x0040". Track, video and address-space lines are dropped, so
// tests built on this check the order of writes among themselves only.
std::vector<std::string> writesOf(const std::vector<std::string>& trace) {
    std::vector<std::string> writes;
    for (const std::string& line : trace)
        if (line.rfind("write ", 0) == 0)
            writes.push_back(line.substr(6));
    return writes;
}

// Gives each lens test a fresh register file and an initialised core. The three horizontal
// registers hold left in the low byte and right in the high byte; vertical red and green share one
// register, while vertical blue has its own without bitfields.
class LensFixture : public testing::Test {
protected:
    LensFixture() : sensor(ZI_S102_SOC) {
        for (const char* reg : {"HORIZ_CORR_RED", "HORIZ_CORR_GREEN", "HORIZ_CORR_BLUE"})
            sensor.addRegister(reg, 0, {{"KLEFT", 0x00FF}, {"KRIGHT", 0xFF00}});
        sensor.addRegister("VERT_CORR_R_G", 0, {{"KRED", 0x00FF}, {"KGREEN", 0xFF00}});
        sensor.addRegister("VERT_CORR_BLUE", 0);
        // 0x78A0 puts the centre at X = 0xA0 (160) and Y = 0x78 (120).
        sensor.addRegister("CENTER_LENS_POS", 0x78A0,
                           {{"CENTER_LENS_POS_Xo", 0x00FF}, {"CENTER_LENS_POS_Yo", 0xFF00}});
        // Must follow the last addRegister, since adding a register can move the vector whose
        // address the sensor is given here.
        sensor.finish();
        context = sensor.context();
        // A fatal ASSERT can't be used in a constructor, so a failed Init is reported but the test
        // body still runs.
        EXPECT_TRUE(core.Init(&context));
    }
    // The order of these members matters: the context's callbacks hold the sensor's address, and
    // the core is initialised with the context's. Destruction runs in reverse, so the sensor goes
    // last.
    FakeSensor sensor;
    zi::shell::SensorControlContext context;
    SensorControlCore core;
};

// Each write changes one byte and keeps the other, so the expected values build up. With
// left-right locked, moving green right writes the left byte first (0x0040) and then the right one
// (0x4040). With both horizontal locks, the three left sides come before the three right sides.
TEST_F(LensFixture, LocksCarryTheSlidersTheyNameInOrder) {
    struct Case {
        const char* what;
        LensSlider moved;
        LensLocks locks;
        std::vector<std::string> writes; // value 0x40
    };
    const Case cases[] = {
        {.what = "no lock: red left alone",
         .moved = LensSlider::RedLeft,
         .locks = {},
         .writes = {"HORIZ_CORR_RED=0x0040"}},
        {.what = "left-right: green right takes green left",
         .moved = LensSlider::GreenRight,
         .locks = {.leftRight = true},
         .writes = {"HORIZ_CORR_GREEN=0x0040", "HORIZ_CORR_GREEN=0x4040"}},
        {.what = "RGB: the right side follows",
         .moved = LensSlider::BlueRight,
         .locks = {.horizontalRgb = true},
         .writes = {"HORIZ_CORR_RED=0x4000", "HORIZ_CORR_GREEN=0x4000", "HORIZ_CORR_BLUE=0x4000"}},
        {.what = "both horizontal locks: all six",
         .moved = LensSlider::BlueLeft,
         .locks = {.leftRight = true, .horizontalRgb = true},
         .writes = {"HORIZ_CORR_RED=0x0040", "HORIZ_CORR_GREEN=0x0040", "HORIZ_CORR_BLUE=0x0040",
                    "HORIZ_CORR_RED=0x4040", "HORIZ_CORR_GREEN=0x4040", "HORIZ_CORR_BLUE=0x4040"}},
        {.what = "the vertical lock leaves horizontal sliders alone",
         .moved = LensSlider::RedRight,
         .locks = {.verticalRgb = true},
         .writes = {"HORIZ_CORR_RED=0x4000"}},
        {.what = "horizontal locks leave vertical sliders alone",
         .moved = LensSlider::VerticalGreen,
         .locks = {.leftRight = true, .horizontalRgb = true},
         .writes = {"VERT_CORR_R_G=0x4000"}},
        {.what = "the vertical lock: red, green, then the blue register",
         .moved = LensSlider::VerticalBlue,
         .locks = {.verticalRgb = true},
         .writes = {"VERT_CORR_R_G=0x0040", "VERT_CORR_R_G=0x4040", "VERT_CORR_BLUE=0x0040"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from zeroed sliders, because a byte left by the previous case would
        // show up in the next one's writes: 0x4000 would become 0x4040.
        for (auto& [name, value] : sensor.values)
            if (name != "CENTER_LENS_POS")
                value = 0;
        sensor.trace.clear();
        WriteLensSliders(core, c.moved, 0x40, c.locks);
        EXPECT_EQ(writesOf(sensor.trace), c.writes);
    }
}

TEST_F(LensFixture, CentreSlidersKeepTheirRanges) {
    // The returned entry carries the value after limiting, so 10 comes back as the lowest X, 64,
    // and 250 as the highest Y, 240.
    EXPECT_EQ(WriteLensSliders(core, LensSlider::CentreX, 10, {})[0].value, 64);
    EXPECT_EQ(WriteLensSliders(core, LensSlider::CentreY, 250, {})[0].value, 240);
    // Both limited values end up in one register: Y 240 is 0xF0 in the high byte and X 64 is 0x40
    // in the low byte.
    EXPECT_EQ(sensor.values["CENTER_LENS_POS"], 0xF040);
    EXPECT_TRUE(SocLensPageFits(ZI_S102_SOC));
    EXPECT_FALSE(SocLensPageFits(ZI_S108_SOC));
}

TEST(NoisePairs, BothFieldsWrittenInTheTablesOrderAsSet) {
    FakeSensor sensor(ZI_S102_SOC);
    // The upper limit starts at 4 and the lower at 0, so the first write below shows that the
    // other field is kept: 0x0040 becomes 0x0049, and then the upper field's 3 makes it 0x0039.
    sensor.addRegister("DIGITAL_GAIN_LIMITS_AE", 0x0040,
                       {{"LOWER_LIMIT", 0x000F}, {"UPPER_LIMIT", 0x00F0}});
    sensor.finish();
    auto context = sensor.context();
    SensorControlCore core;
    ASSERT_TRUE(core.Init(&context));
    // Moving the upper slider rewrites the lower one with its position; lower above upper is
    // written as set.
    WriteNoisePair(core, kNoisePairs[1], 9, 3);
    EXPECT_EQ(writesOf(sensor.trace), (std::vector<std::string>{"DIGITAL_GAIN_LIMITS_AE=0x0049",
                                                                "DIGITAL_GAIN_LIMITS_AE=0x0039"}));
    // Typed text: 200 is limited to the slider's 127; no number writes nothing.
    const auto typed = LimitedDecimalEntry("200", 0, kNoisePairs[0].maximum);
    // Stops the test if there is no entry, since the next lines dereference it.
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->value, 127);
    EXPECT_TRUE(typed->limited);
    EXPECT_FALSE(LimitedDecimalEntry("abc", 0, 127));
    EXPECT_FALSE(LimitedDecimalEntry("", 0, 127));
}

// Typed numbers may be decimal or hexadecimal with 0x. A number out of range is moved to the
// nearest limit and flagged, while text that isn't wholly a number gives no entry at all.
TEST(Effects, TypedLimitsAndGroups) {
    struct Case {
        const char* typed;
        int maximum;
        std::optional<int> value;
        bool limited;
    };
    const Case cases[] = {
        {.typed = "0x7F", .maximum = 127, .value = 127, .limited = false},
        {.typed = "127", .maximum = 127, .value = 127, .limited = false},
        {.typed = "200", .maximum = 127, .value = 127, .limited = true},
        {.typed = "300", .maximum = 255, .value = 255, .limited = true},
        {.typed = "-5", .maximum = 255, .value = 0, .limited = true},
        // An emptied field is no number: nothing is written (not 0).
        {.typed = "", .maximum = 255, .value = std::nullopt, .limited = false},
        {.typed = "  ", .maximum = 255, .value = std::nullopt, .limited = false},
        {.typed = "12a", .maximum = 255, .value = std::nullopt, .limited = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto entry = LimitedNumberEntry(c.typed, c.maximum);
        // Comparing presence first makes both dereferences below valid: if there is an entry, the
        // case has a value too.
        ASSERT_EQ(entry.has_value(), c.value.has_value());
        if (entry) {
            EXPECT_EQ(entry->value, *c.value);
            EXPECT_EQ(entry->limited, c.limited);
        }
    }
    // Mode 0 checks "Off" and enables neither group nor "Hex".
    EXPECT_STREQ(kEffectsModes[EffectsRadioOf(0)].caption, "Off");
    const EffectsGroups off = EffectsGroupsFor(0);
    EXPECT_FALSE(off.sepia || off.solarize || off.hex);
    // Mode 2 opens the sepia group together with "Hex", modes 4 and 5 open the solarize group
    // without sepia, and mode 3 leaves "Hex" disabled.
    EXPECT_TRUE(EffectsGroupsFor(2).sepia && EffectsGroupsFor(2).hex);
    EXPECT_FALSE(EffectsGroupsFor(2).solarize);
    for (uint16_t mode : {4, 5})
        EXPECT_TRUE(EffectsGroupsFor(mode).solarize && !EffectsGroupsFor(mode).sepia);
    EXPECT_FALSE(EffectsGroupsFor(3).hex);
    // Mode 7 falls back to the "Off" radio, so the index into the table stays valid.
    EXPECT_STREQ(kEffectsModes[EffectsRadioOf(7)].caption, "Off");
}

// Reading the table needs another address-space mode, and the mode found before must come back
// whether or not the data reads succeed. The sensor starts in mode 1 so that a restore can be told
// from the fake's default of 0.
TEST(Flicker, ModeRestoredAfterAFailedRead) {
    FakeSensor sensor(ZI_S108_SOC);
    sensor.addRegister("FLICKER_INDEX", 0);
    sensor.addRegister("FLICKER_DATA", 0x1234, {{"DATA1", 0x00FF}, {"DATA2", 0xFF00}});
    sensor.finish();
    sensor.writeSyncMode = 1;
    auto context = sensor.context();
    SensorControlCore core;
    ASSERT_TRUE(core.Init(&context));
    sensor.failingReads.insert("FLICKER_DATA");
    const std::optional<FlickerTable> table = ReadFlickerTable(core);
    // Failed data reads still give a table, with every entry empty; the result as a whole is not
    // missing.
    ASSERT_TRUE(table);
    for (const auto& value : *table)
        EXPECT_FALSE(value); // shown as "-"
    EXPECT_EQ(sensor.writeSyncMode, 1);
    // Without this check the one above would also pass if the mode had never been changed; the
    // trace proves that mode 2 was set in between.
    EXPECT_NE(std::find(sensor.trace.begin(), sensor.trace.end(), "space 2"), sensor.trace.end());
    sensor.failingReads.clear();
    const std::optional<FlickerTable> read = ReadFlickerTable(core);
    ASSERT_TRUE(read);
    // Each index gives two entries, DATA1 from the low byte and then DATA2 from the high byte.
    // Index 29 therefore fills entries 58 and 59, and 0x1234 gives 0x34 for entry 0 and 0x12 for
    // entry 59.
    EXPECT_EQ((*read)[0], 0x34);
    EXPECT_EQ((*read)[59], 0x12);
    EXPECT_EQ(sensor.values["FLICKER_INDEX"], 29);
    EXPECT_EQ(sensor.writeSyncMode, 1);
}

TEST(S103, TablesTilesAndTypedValues) {
    // Every tile once, row by row, with 50 distinct edits.
    std::set<int> edits;
    std::set<std::string> names;
    for (size_t i = 0; i < S103Tiles().size(); ++i) {
        const S103Tile& tile = S103Tiles()[i];
        // Tiles are stored row by row, five to a row, so a tile's place in the list follows from
        // its row and column.
        EXPECT_EQ(tile.row * 5 + tile.column, static_cast<int>(i));
        edits.insert(tile.weightEditId);
        edits.insert(tile.gainEditId);
        names.insert(S103TileRegister(tile));
    }
    // The sets drop duplicates, so 50 ids from 25 tiles with two edits each mean that no id is
    // used twice.
    EXPECT_EQ(edits.size(), 50u);
    EXPECT_EQ(names.size(), 25u);
    // Index 7 is row 1, column 2 (1 * 5 + 2), and the register name gives the column as X and the
    // row as Y.
    EXPECT_EQ(S103TileRegister(S103Tiles()[7]), "TILE_X2_Y1");
    EXPECT_EQ(S103Tiles()[7].weightEditId, 3366);

    for (const auto& [typed, value] : {std::pair{"0", 1}, {"20", 15}, {"7", 7}})
        EXPECT_EQ(LimitedDecimalEntry(typed, kS103TileMinimum, kS103TileMaximum)->value, value);

    FakeSensor sensor(ZI_S103);
    sensor.addRegister("DESIRED_BIN", 0x40);
    sensor.addRegister("AGC_GAIN", 0x10);
    // Makes AGC_GAIN, the register added last, read-only for the "Default" check further down.
    sensor.regs.back().rw = 0;
    sensor.finish();
    // Changing a register after finish() works because the sensor points at this same storage;
    // only adding one could move it.
    sensor.regs[0].bitmask = 0x00FF;
    sensor.regs[0].default_val = 0x40;
    auto context = sensor.context();
    SensorControlCore core;
    ASSERT_TRUE(core.Init(&context));
    // The limit comes from the register's mask: 0x00FF allows at most 255, so 300 is lowered and
    // flagged.
    const auto limited = S103RegisterEntry(core, "DESIRED_BIN", "300");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->value, 255);
    EXPECT_TRUE(limited->limited);
    // Text that is no number and a register the sensor doesn't have both give no entry.
    EXPECT_FALSE(S103RegisterEntry(core, "DESIRED_BIN", "x"));
    EXPECT_FALSE(S103RegisterEntry(core, "NO_SUCH_REG", "1"));

    // "Default" leaves the read-only registers unwritten.
    sensor.values["DESIRED_BIN"] = 0x99;
    const S103RegisterEdit edits2[] = {{1, "DESIRED_BIN", false, ""}, {2, "AGC_GAIN", true, ""}};
    EXPECT_TRUE(WriteS103Defaults(core, edits2));
    // The trace has not been cleared since Init, so this also shows that the S103RegisterEntry
    // calls above wrote nothing. The value was set to 0x99 before, and 0x0040 is the register's
    // default_val.
    EXPECT_EQ(writesOf(sensor.trace), std::vector<std::string>{"DESIRED_BIN=0x0040"});
    EXPECT_TRUE(S103PagesFit(ZI_S103));
    EXPECT_FALSE(S103PagesFit(ZI_S102_SOC));
}

// ---------------------------------------------------------------- defect files

const DefectBounds kBounds{1280, 1024};

// Builds n records that stay within kBounds, with the third value cycling through 0..3. Up to 128
// records the positions don't wrap: the last one is x = 127 * 9 = 1143, y = 127 * 7 = 889.
std::vector<DefectRecord> entries(size_t n) {
    std::vector<DefectRecord> list;
    for (size_t i = 0; i < n; ++i)
        list.push_back({static_cast<uint16_t>(i * 9 % 1280), static_cast<uint16_t>(i * 7 % 1024),
                        static_cast<uint16_t>(i % 4)});
    return list;
}

// Gives each test a folder of its own under the system's temporary directory and removes it
// afterwards. The process id in the name keeps test processes running at the same time apart.
class DefectFiles : public testing::Test {
protected:
    void SetUp() override {
        folder =
            std::filesystem::temp_directory_path() / ("defect_files_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        // Binary mode keeps line ends exactly as given. The temporary stream closes at the end of
        // this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path folder;
};

TEST_F(DefectFiles, RoundTripsAndTheFormatWritten) {
    // Covers the empty list, a short one and the full capacity of 128.
    for (size_t n : {0u, 3u, 128u}) {
        SCOPED_TRACE(n);
        const std::string path = (folder / "defects_out.txt").string();
        // Success is an empty string; anything else is the error text.
        ASSERT_EQ(WriteDefectFile(path, entries(n)), "");
        const DefectFileRead read = ReadDefectFile(path, kBounds);
        EXPECT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(read.list, entries(n));
    }
    // An empty list still gets its header, so the file can be read back as zero defects.
    EXPECT_EQ(FormatDefectFile({}), "0 defects found\n");
    EXPECT_EQ(FormatDefectFile({{5, 6, 3}, {1279, 1023, 0}}),
              "2 defects found\n0:\t5\t6\t(3)\n1:\t1279\t1023\t(0)\n");
    // CR LF lines and blanks where the format has whitespace.
    const DefectFileRead crlf =
        ParseDefectFile("2 defects found\r\n0: 5 6 (3)\r\n1:\t7\t8\t( 1 )\r\n\r\n", kBounds);
    EXPECT_TRUE(crlf.ok()) << crlf.error;
    EXPECT_EQ(crlf.list, (std::vector<DefectRecord>{{5, 6, 3}, {7, 8, 1}}));
}

TEST_F(DefectFiles, BadFilesAreRefusedWithTheirLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"header beyond the list", "200 defects found\n", "line 1:"},
        {"fewer lines than the header", "3 defects found\n0:\t1\t1\t(0)\n1:\t2\t2\t(0)\n",
         "line 4:"},
        {"garbage line", "2 defects found\n0:\t1\t1\t(0)\nhello\n", "line 3:"},
        {"x below 0", "1 defects found\n0:\t-1\t5\t(0)\n", "line 2: x -1"},
        {"x at the full width", "1 defects found\n0:\t1280\t5\t(0)\n", "line 2: x 1280"},
        {"y at the full height", "1 defects found\n0:\t4\t1024\t(0)\n", "line 2: y 1024"},
        {"more lines than the header", "1 defects found\n0:\t1\t1\t(0)\n1:\t2\t2\t(0)\n",
         "line 3:"},
        {"no header", "", "line 1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DefectFileRead read = ReadDefectFile(write("defects.txt", c.text), kBounds);
        EXPECT_FALSE(read.ok());
        // A refused file gives no records, not even the good ones before the bad line.
        EXPECT_TRUE(read.list.empty());
        EXPECT_NE(read.error.find(c.line), std::string::npos) << read.error;
        EXPECT_NE(read.error.find("defects.txt"), std::string::npos) << read.error;
    }
    const DefectFileRead missing = ReadDefectFile((folder / "none.txt").string(), kBounds);
    EXPECT_NE(missing.error.find("none.txt"), std::string::npos);
    // The folder "no" is never created, so the file can't be opened for writing and the error has
    // to name it.
    EXPECT_NE(WriteDefectFile((folder / "no" / "out.txt").string(), {}).find("out.txt"),
              std::string::npos);
}

// Add returns an empty string on success and a message otherwise. Positions out of bounds are
// refused and take no room, so 128 good entries still fit after the two bad ones.
TEST(DefectList, AddIsBoundedByCapacityAndArray) {
    DefectWriteList list;
    EXPECT_NE(list.Add(1280, 0, kBounds), "");
    EXPECT_NE(list.Add(0, -1, kBounds), "");
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(list.Add(i, i, kBounds), "");
    // The position (200, 200) is within bounds, so only the full list can refuse it; the message
    // names the capacity and the count stays at 128.
    EXPECT_NE(list.Add(200, 200, kBounds).find("128"), std::string::npos);
    EXPECT_EQ(list.Count(), 128u);
}

} // namespace
