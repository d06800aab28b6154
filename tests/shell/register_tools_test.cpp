// The register tools and the info bar without widgets: the register list's rows and colour
// states, the editor's controls for a row, the register log's lines, the peek-and-poke fields,
// the info bar's texts and the sample under the cursor.
#include "shell/cursor_sample.h"
#include "shell/info_texts.h"
#include "shell/peek_poke.h"
#include "shell/register_log.h"
#include "shell/register_table.h"
#include "shell/text_helpers.h"

#include "fake_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

using namespace zi::shell;
using State = RegisterChangeState;

// The cases fix which check wins. A value equal to its default is Default whatever was shown
// before. Otherwise a change needs both a running timer and a last shown value that differs, so 7
// after 9 is ChangedAtRefresh while 7 after 7 falls through to NotDefault.
TEST(RegisterChangeState, FollowsDefaultLastShownAndTheRefreshTimer) {
    struct Case {
        uint16_t value;
        uint16_t defaultValue;
        std::optional<uint16_t> lastShown;
        bool timer;
        State expected;
    } cases[] = {
        // Back at the default right after a refresh changed it: black, timer or not.
        {5, 5, 9, true, State::Default},
        {5, 5, 9, false, State::Default},
        // Changed since the last refresh: red only while the timer runs.
        {7, 5, 9, true, State::ChangedAtRefresh},
        {7, 5, 9, false, State::NotDefault},
        {7, 5, 7, true, State::NotDefault},
        // Never shown before: nothing to have changed from.
        {7, 5, std::nullopt, true, State::NotDefault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeChangeState(c.value, c.defaultValue, c.lastShown, c.timer), c.expected)
            << c.value << " " << c.defaultValue << " " << c.timer;
    }
}

// Three registers in description order A (0x10, two fields), B (0x05), C (0x20).
class RegisterTableTest : public ::testing::Test {
protected:
    // The defaults are chosen against values_ below. A reads 0x0312 against 0x0012, so LOW (2 and
    // 2) is at its default while HIGH (3 and 0) is not. B matches its default of 3, and C reads 1
    // against 0.
    RegisterTableTest() : camera_("KOTA2", "ZI-S110") {
        camera_.addRegister("A_REG", 0x10, 0x0FFF, 1, 0x0012, {{"LOW", 0x000F}, {"HIGH", 0x0F00}});
        camera_.addRegister("B_REG", 0x05, 0x00FF, 0, 0x0003);
        camera_.addRegister("C_REG", 0x20, 0xFFFF, 1, 0x0000);
        camera_.finish();
        std::strcpy(camera_.regs[0].reg_desc, "Register A");
        std::strcpy(camera_.fields[0][1].desc, "High part");
        // Puts C alone on page 2, so that a list limited to that page has exactly one row.
        camera_.regs[2].reg_space = 2;
    }
    // The lambda looks at values_ and unreadable_ when it is called, not when it is made, so a
    // test changes what the next BuildRows reads by assigning to them in between. An empty
    // optional stands for a failed read.
    RegisterTable::Reader reader() {
        return [this](const zi_reg_t& reg) -> std::optional<uint16_t> {
            if (reg.reg_addr == unreadable_)
                return std::nullopt;
            // operator[] adds a 0 for an address that values_ does not hold, so a new register
            // without an entry reads as 0 instead of failing.
            return values_[reg.reg_addr];
        };
    }
    shelltest::FakeCamera camera_;
    std::map<uint8_t, uint16_t> values_{{0x10, 0x0312}, {0x05, 0x0003}, {0x20, 0x0001}};
    // -1 matches no register address, which makes every register readable until a test sets one.
    int unreadable_ = -1;
};

// BuildRows takes the reader, whether to keep to one page, that page, the number formats and
// whether the refresh timer runs. In the formats 1 selects decimal and 0 hexadecimal for
// addresses, and the same holds for values.
TEST_F(RegisterTableTest, RowsFollowTheDescriptionAndTheFormats) {
    RegisterTable table(&camera_.sensor, true);
    auto rows = table.BuildRows(reader(), false, 0, {.address = 1, .value = 0}, false);
    // Must stop the test on a mismatch: the loop below indexes expected by the row number and
    // would run past its five entries if there were more rows.
    ASSERT_EQ(rows.size(), 5u);
    struct Expected {
        uint16_t reg;
        // -1 marks the register's own row; 0 and up is the index of the bit field within that
        // register.
        int bitfield;
        const char* address;
        const char* value;
        State state;
        // The icon number is a sum. A register starts at 0 when read-only and 1 when read-write,
        // then adds 3 when expanded or 6 when collapsed, and nothing when it has no fields. The
        // read-write fields here have 9 + 1.
        int icon;
    } expected[] = {
        {0, -1, "16", "0x0312", State::NotDefault, 1 + 3}, // read-write, expanded
        {0, 0, "", "0x0002", State::Default, 9 + 1},
        {0, 1, "", "0x0003", State::NotDefault, 9 + 1},
        {1, -1, "5", "0x0003", State::Default, 0}, // read-only, no fields
        {2, -1, "32", "0x0001", State::NotDefault, 1},
    };
    // A field's row compares only its own bits, shifted down to bit 0. For HIGH, 0x0312 & 0x0F00
    // is 0x0300, shown as 3, and the default 0x0012 has 0 there, so it is NotDefault although LOW
    // in the same register is Default.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].reg, expected[i].reg) << i;
        EXPECT_EQ(rows[i].bitfield, expected[i].bitfield) << i;
        EXPECT_EQ(rows[i].addressText, expected[i].address) << i;
        EXPECT_EQ(rows[i].valueText, expected[i].value) << i;
        EXPECT_EQ(rows[i].state, expected[i].state) << i;
        EXPECT_EQ(rows[i].icon, expected[i].icon) << i;
    }
    EXPECT_EQ(rows[0].description, "Register A");
    EXPECT_EQ(rows[2].description, "High part");

    // Collapsed, hexadecimal addresses and decimal values; only page 2 of a paged sensor.
    table.SetAllExpanded(false);
    // Collapsing drops the two field rows of A, leaving one row per register. 786 is 0x0312 in
    // decimal.
    rows = table.BuildRows(reader(), false, 0, {.address = 0, .value = 1}, false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].addressText, "0x0010");
    EXPECT_EQ(rows[0].valueText, "786");
    EXPECT_EQ(rows[0].icon, 1 + 6);
    rows = table.BuildRows(reader(), true, 2, {}, false);
    ASSERT_EQ(rows.size(), 1u);
    // reg stays the index in the sensor's description, 2 for C, even though C is row 0 of the
    // filtered list. Code that goes from a row back to its register has to use reg and not the row
    // number.
    EXPECT_EQ(rows[0].reg, 2);

    // An expanded register toggles; one without fields does not.
    EXPECT_TRUE(table.ToggleExpanded(0));
    // A was collapsed by SetAllExpanded(false) above, so one toggle opens it again. The return
    // value tells whether anything toggled, which is false for B as it has no fields to open.
    EXPECT_EQ(table.expandState(0), ExpandState::Expanded);
    EXPECT_FALSE(table.ToggleExpanded(1));
}

// With false as the second constructor argument the registers start collapsed, hence three rows
// here where the table built with true gave five.
TEST_F(RegisterTableTest, ChangesAtRefreshAndUnreadValues) {
    RegisterTable table(&camera_.sensor, false);
    const RegisterListFormat format;
    // The rows are thrown away; the call is made for what the table remembers. Without it C would
    // have no last shown value, and its later change could not count as one.
    table.BuildRows(reader(), false, 0, format, true);
    values_[0x20] = 0x0002; // changed since the last refresh
    values_[0x05] = 0x0003;
    unreadable_ = 0x10;
    auto rows = table.BuildRows(reader(), false, 0, format, true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].valueText, "?");
    EXPECT_EQ(rows[1].state, State::Default);
    // C went from 1 to 2 between two refreshes with the timer running, and 2 is not its default of
    // 0, so both conditions for a change at refresh hold.
    EXPECT_EQ(rows[2].state, State::ChangedAtRefresh);
    // The next refresh without a change: dark red.
    rows = table.BuildRows(reader(), false, 0, format, true);
    // The refresh before this one stored 2 as the value shown last, so the same 2 no longer
    // differs from it. A change is therefore marked for a single refresh.
    EXPECT_EQ(rows[2].state, State::NotDefault);
    // The editor's read: black or dark red, never red.
    values_[0x20] = 0x0007;
    // RowsOfRegister is given the value, 9, and takes no reader. 9 differs from both the last
    // shown 2 and the default 0, yet the row is NotDefault.
    rows = table.RowsOfRegister(2, 0x0009, format);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, State::NotDefault);
}

// While the board is skipped for not answering, a register that cannot be read shows what was
// shown last, as it was (no change counted); one never shown shows "-". A read that fails
// otherwise shows "?".
TEST_F(RegisterTableTest, ASkippedBoardShowsTheValuesShownLast) {
    RegisterTable table(&camera_.sensor, true);
    const RegisterListFormat format{.address = 1, .value = 1};
    bool skipped = false;
    // The predicate holds skipped by reference, so setting the flag later changes the answer for
    // the BuildRows calls that follow.
    const auto boardSkipped = [&skipped] { return skipped; };
    unreadable_ = 0x05;
    // B fails in this first round and succeeds in the next. That shows a failed read does not keep
    // a later good value from being remembered: B's 3 is what the skipped round falls back on.
    table.BuildRows(reader(), false, 0, format, true, boardSkipped);
    unreadable_ = -1;
    values_[0x10] = 0x0A01;
    values_[0x20] = 0x0004;
    // Replaces the remembered values with 0x0A01 for A, 3 for B and 4 for C. The skipped round
    // must show these and not the first round's 0x0312 and 1.
    table.BuildRows(reader(), false, 0, format, true, boardSkipped);

    skipped = true;
    const auto rows =
        table.BuildRows([](const zi_reg_t&) -> std::optional<uint16_t> { return std::nullopt; },
                        false, 0, format, true, boardSkipped);
    ASSERT_EQ(rows.size(), 5u); // A with its two fields, B, C
    // 2561 is 0x0A01 in decimal. The field rows below are cut from that same remembered register
    // value, so a register and its fields stay consistent while the board is skipped.
    EXPECT_EQ(rows[0].valueText, "2561");
    EXPECT_EQ(rows[1].valueText, "1");  // LOW of 0x0A01
    EXPECT_EQ(rows[2].valueText, "10"); // HIGH
    EXPECT_EQ(rows[3].valueText, "3");
    EXPECT_EQ(rows[4].valueText, "4");
    EXPECT_EQ(rows[4].state, State::NotDefault); // not counted as changed at this refresh

    // A new table has nothing remembered, so the fallback has no value to show. Its collapsed
    // start gives one row per register.
    RegisterTable never(&camera_.sensor, false);
    const auto unread =
        never.BuildRows([](const zi_reg_t&) -> std::optional<uint16_t> { return std::nullopt; },
                        false, 0, format, true, boardSkipped);
    ASSERT_EQ(unread.size(), 3u);
    EXPECT_EQ(unread[0].valueText, "-");
    skipped = false;
    // The same table and the same failing reader as above; only the predicate has changed, which
    // is enough to turn the dash into a question mark.
    EXPECT_EQ(
        never
            .BuildRows([](const zi_reg_t&) -> std::optional<uint16_t> { return std::nullopt; },
                       false, 0, format, true, boardSkipped)[0]
            .valueText,
        "?");
}

// A description opened in place of another: the table no longer fits it.
TEST_F(RegisterTableTest, ATableFitsOnlyTheShapeItWasBuiltFor) {
    RegisterTable table(&camera_.sensor, true);
    EXPECT_TRUE(table.IsFor(&camera_.sensor));
    // Gives B a bit field while the sensor object stays the same. IsFor must then say no, so
    // comparing the sensor's address alone would not be enough.
    camera_.fields[1].push_back(zi_bitfield_t{});
    camera_.finish();
    EXPECT_FALSE(table.IsFor(&camera_.sensor));
    // On a description that does not fit, the table returns no rows instead of applying its
    // per-register state to registers and fields it was not built for. RowsOfRegister keeps the
    // same rule.
    EXPECT_TRUE(table.BuildRows(reader(), false, 0, {}, false).empty());
    EXPECT_TRUE(table.RowsOfRegister(1, 0, {}).empty());
    shelltest::FakeCamera other("KOTA2", "ZI-S110");
    other.finish();
    // The names are equal to those of camera_, but this sensor has no registers, so equal names do
    // not make a table fit.
    EXPECT_FALSE(table.IsFor(&other.sensor));
    EXPECT_FALSE(table.IsFor(nullptr));
}

// A register row is taken as it stands, while a field row is masked and shifted down by the
// position of its lowest mask bit. Field 0 of 0x1234 gives 0x0200 >> 8, which is 2. Field 1 starts
// at bit 0, so nothing is shifted and the gaps in its mask remain.
TEST(RegisterEditor, SliderBitsAndDefaultsOfARow) {
    zi_bitfield_t fields[2] = {};
    fields[0].bitmask = 0x0F00;
    fields[1].bitmask = 0x0505;
    std::strcpy(fields[0].detail, "field detail");
    zi_reg_t reg{};
    reg.default_val = 0x0A34;
    reg.bitfield = fields;
    reg.num_bitfields = 2;
    std::strcpy(reg.detail, "register detail");
    struct Case {
        uint16_t mask;
        int bitfield;
        uint16_t registerValue;
        uint16_t value;
        // These are bit positions in the whole register, so a field's mask stays unshifted here
        // although its value and slider range are shifted.
        uint16_t bitsEnabled;
        int sliderMaximum;
        // A sixteenth of the maximum, but at least 1: for a maximum of 15 the division gives 0,
        // and the tick is raised to 1.
        int sliderTick;
        // True when the mask, after a field's shift, is an unbroken run of ones from bit 0, so
        // that each slider position is a value the bits can take. Field 0 (0x0F00) qualifies once
        // shifted to 0x000F, while a whole register with mask 0x00F0 does not.
        bool sliderEnabled;
    } cases[] = {
        {.mask = 0x07FF,
         .bitfield = -1,
         .registerValue = 0x0123,
         .value = 0x0123,
         .bitsEnabled = 0x07FF,
         .sliderMaximum = 0x07FF,
         .sliderTick = 0x07FF / 16,
         .sliderEnabled = true},
        // Not contiguous, or not starting at bit 0: the slider cannot set it, the bits can.
        {.mask = 0x0F0F,
         .bitfield = -1,
         .registerValue = 0x0101,
         .value = 0x0101,
         .bitsEnabled = 0x0F0F,
         .sliderMaximum = 0x0F0F,
         .sliderTick = 0x0F0F / 16,
         .sliderEnabled = false},
        {.mask = 0x00F0,
         .bitfield = -1,
         .registerValue = 0x0010,
         .value = 0x0010,
         .bitsEnabled = 0x00F0,
         .sliderMaximum = 0x00F0,
         .sliderTick = 0x00F0 / 16,
         .sliderEnabled = false},
        {.mask = 0x0010,
         .bitfield = -1,
         .registerValue = 0,
         .value = 0,
         .bitsEnabled = 0x0010,
         .sliderMaximum = 16,
         .sliderTick = 1,
         .sliderEnabled = false},
        {.mask = 0x001F,
         .bitfield = -1,
         .registerValue = 17,
         .value = 17,
         .bitsEnabled = 0x001F,
         .sliderMaximum = 31,
         .sliderTick = 1,
         .sliderEnabled = true},
        {.mask = 0xFFFF,
         .bitfield = 0,
         .registerValue = 0x1234,
         .value = 2,
         .bitsEnabled = 0x0F00,
         .sliderMaximum = 15,
         .sliderTick = 1,
         .sliderEnabled = true},
        {.mask = 0xFFFF,
         .bitfield = 1,
         .registerValue = 0x0104,
         .value = 0x0104,
         .bitsEnabled = 0x0505,
         .sliderMaximum = 0x0505,
         .sliderTick = 0x0505 / 16,
         .sliderEnabled = false},
    };
    for (const Case& c : cases) {
        // One register serves all cases, so the mask has to be set before the row is described.
        // The two fields keep their own masks throughout.
        reg.bitmask = c.mask;
        const EditorRowView view = DescribeEditorRow(reg, c.bitfield, c.registerValue);
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " field " << c.bitfield);
        EXPECT_EQ(view.bitfieldRow, c.bitfield >= 0);
        EXPECT_EQ(view.registerValue, c.registerValue);
        EXPECT_EQ(view.bitsEnabled, c.bitsEnabled);
        EXPECT_EQ(view.sliderMaximum, c.sliderMaximum);
        EXPECT_EQ(view.sliderTick, c.sliderTick);
        EXPECT_EQ(view.sliderEnabled, c.sliderEnabled);
        EXPECT_EQ(view.value, c.value);
    }
    reg.bitmask = 0xFFFF;
    const EditorRowView field = DescribeEditorRow(reg, 0, 0x1234);
    // The field's mask stays in register position, while its maximum and default are shifted:
    // 0x0A34 & 0x0F00 is 0x0A00, shown as 0x0A. registerDefault keeps the whole register's value
    // beside it.
    EXPECT_EQ(field.fieldMask, 0x0F00);
    EXPECT_EQ(field.fieldMaximum, 15);
    EXPECT_EQ(field.fieldDefault, 0x0A);
    EXPECT_EQ(field.registerDefault, 0x0A34);
    EXPECT_EQ(field.detail, "field detail");
    EXPECT_EQ(DescribeEditorRow(reg, -1, 0).detail, "register detail");

    // The bit boxes: their sum, for a field shifted down to bit 0.
    EXPECT_EQ(ValueFromBitBoxes(0x0500, reg, 0), 5);
    EXPECT_EQ(ValueFromBitBoxes(0x0500, reg, -1), 0x0500);
}

TEST(RegisterLogLines, OneLinePerRegisterInDescriptionOrder) {
    shelltest::FakeCamera camera("KOTA2", "ZI-S110");
    camera.addRegister("A_REG", 0x10, 0xFFFF, 1, 0);
    camera.addRegister("B_REG", 0x05, 0xFFFF, 1, 0);
    camera.addRegister("C_REG", 0x20, 0xFFFF, 1, 0);
    camera.finish();
    camera.regs[2].reg_space = 2;
    RegisterLog log;
    // A log starts disabled, and Add then returns false and stores nothing.
    EXPECT_FALSE(log.Add(camera.sensor, *camera.reg("A_REG"), 1));
    EXPECT_EQ(log.size(), 0u);
    log.SetEnabled(true);
    // C is added first and three times, with A in between, so that the text can show three things
    // apart: the order of the lines, the value kept and the count.
    for (auto [name, value] : std::vector<std::pair<const char*, uint16_t>>{
             {"C_REG", 1}, {"A_REG", 0x1234}, {"C_REG", 3}, {"C_REG", 0xBEEF}})
        EXPECT_TRUE(log.Add(camera.sensor, *camera.reg(name), value));
    // A comes first because it is first in the description, and B has no line because it was not
    // added. Each line holds the last value, with the number of adds in brackets: C's 1 and 3 are
    // gone, but they count towards its (3).
    EXPECT_EQ(log.Text(false), "REG=0x10, 0x1234 \t//(1) A_REG\n"
                               "REG=0x20, 0xBEEF \t//(3) C_REG\n");
    // The argument puts the register's page in front of the address, 0 for A and 2 for C.
    EXPECT_EQ(log.Text(true), "REG=0, 0x10, 0x1234 \t//(1) A_REG\n"
                              "REG=2, 0x20, 0xBEEF \t//(3) C_REG\n");
    log.Reset();
    EXPECT_EQ(log.Text(false), "");
}

TEST(PeekPokeFields, ReadAsTheyWillBeUsed) {
    // Hexadecimal: the sensor's ship address for an empty field, the register address's low
    // byte, the value's 16 bits.
    PeekPokeFields fields =
        ReadPeekPokeFields(kNumberFormatHex, {"", "0x1FF", "0x12345"}, true, 0x5A);
    // Stops the test when the fields were refused, as the lines below read through the optional.
    ASSERT_TRUE(fields.access);
    EXPECT_EQ(fields.access->ship, 0x5A);
    EXPECT_EQ(fields.access->reg, 0xFF);
    EXPECT_EQ(fields.access->value, 0x2345);
    // shown is what the fields are to display afterwards: the values really used, cut to size and
    // padded to four digits, so the user sees 0x00FF where 0x1FF was typed.
    EXPECT_EQ(fields.shown.ship, "0x005A");
    EXPECT_EQ(fields.shown.reg, "0x00FF");
    EXPECT_EQ(fields.shown.value, "0x2345");

    // Get leaves the value field as it is, whatever it holds.
    fields = ReadPeekPokeFields(kNumberFormatDecimal, {"100", "5", "junk"}, false, 0x5A);
    // The fourth argument says whether the value is needed. With false it is not parsed, so text
    // that is no number does not refuse the access.
    ASSERT_TRUE(fields.access);
    EXPECT_EQ(fields.access->ship, 100);
    EXPECT_EQ(fields.shown.value, "junk");
    fields = ReadPeekPokeFields(kNumberFormatDecimal, {"0", "5", ""}, false, 0x5A);
    ASSERT_TRUE(fields.access);
    // A ship address of 0 is treated like an empty field: the sensor's own address takes its
    // place, 0x5A, which is 90 in decimal.
    EXPECT_EQ(fields.shown.ship, "90");

    struct Refused {
        PeekPokeTexts texts;
        const char* problemPart;
    } refused[] = {
        {{"100", "5", "1-2"}, "\"1-2\" is not a decimal"}, {{"1O0", "5", "1"}, "ship address"},
        {{"300", "5", "1"}, "not a bus address"},          {{"-1", "5", "1"}, "not a bus address"},
        {{"100", "", "1"}, "register address is empty"},   {{"100", "5", " "}, "value is empty"},
    };
    for (const Refused& r : refused) {
        fields = ReadPeekPokeFields(kNumberFormatDecimal, r.texts, true, 0x5A);
        EXPECT_FALSE(fields.access) << r.texts.value;
        EXPECT_NE(fields.problem.find(r.problemPart), std::string::npos) << fields.problem;
    }
}

// The first switch may change a value, as 511 is cut to 0xFF and comes back as 255. From then on
// switching back and forth keeps the numbers the same.
TEST(PeekPokeFields, HexDecTwiceGivesTheSameValues) {
    std::string problem;
    const PeekPokeTexts decimal = {"100", "511", "4660"};
    const auto hex = SwitchPeekPokeFormat(kNumberFormatDecimal, decimal, problem);
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->ship, "0x0064");
    EXPECT_EQ(hex->reg, "0x00FF"); // the register address as 8 bits
    EXPECT_EQ(hex->value, "0x1234");
    const auto back = SwitchPeekPokeFormat(kNumberFormatHex, *hex, problem);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ship, "100");
    EXPECT_EQ(back->reg, "255");
    EXPECT_EQ(back->value, "4660");
    // An empty field stays empty when the format changes; it is neither refused nor filled with a
    // number.
    EXPECT_EQ(SwitchPeekPokeFormat(kNumberFormatDecimal, {"", "3", ""}, problem)->value, "");
    EXPECT_FALSE(SwitchPeekPokeFormat(kNumberFormatDecimal, {"12a", "3", "4"}, problem));
    EXPECT_NE(problem.find("12a"), std::string::npos);
}

TEST(InfoTexts, BoardFirmwareAndSensorRows) {
    // When a word stands before the first space it is dropped, and the product version is added in
    // hexadecimal. A name without a space, or one that starts with a space, comes back as it is,
    // with no version.
    EXPECT_EQ(BoardNameText("Zephal Imaging KOTA2", 3), "Imaging KOTA2 (3)");
    EXPECT_EQ(BoardNameText("Zephal Imaging KOTA2", 0x1A), "Imaging KOTA2 (1A)");
    EXPECT_EQ(BoardNameText("KOTA2", 1), "KOTA2");
    EXPECT_EQ(BoardNameText(" KOTA2", 0), " KOTA2");
    // Both halves are printed in hexadecimal, the high word before the dot. Its top four bits are
    // left out, so 0x1007 gives 7 and 0xF000 gives 0; the 52 below is 0x34.
    EXPECT_EQ(FirmwareVersionText(0x00120034), "12.34");
    EXPECT_EQ(FirmwareVersionText((0x1007u << 16) | 52), "7.34");
    EXPECT_EQ(FirmwareVersionText(0xF0000001), "0.1");

    shelltest::FakeCamera camera("Zephal Imaging KOTA2", "ZI-S110");
    camera.finish();
    camera.cam.productVersion = 3;
    camera.cam.firmwareVersion = (0x1007u << 16) | 52;
    camera.sensor.width = 1280;
    camera.sensor.height = 1024;
    camera.sensor.imageType = ZI_BAYER_10;
    camera.sensor.sensorVersion = 2;
    std::strcpy(camera.sensor.partNumber, "ZI-S110-R1");
    std::map<int, std::string> rows;
    for (const auto& [row, text] : SensorInfoTexts(camera.cam, 48000000))
        rows[row] = text;
    // The rows about the build are not listed because they differ from build to build; only their
    // form is checked further down.
    const std::map<int, std::string> expected = {
        {kInfoRowSensor, "ZI-S110"},
        {kInfoRowPartNumber, "ZI-S110-R1"},
        {kInfoRowSensorVersion, "ES2"},
        {kInfoRowSensorType, "Bayer"},
        {kInfoRowBoard, "Imaging KOTA2 (3)"},
        {kInfoRowFirmware, "7.34"},
        {kInfoRowClock, "48.0MHz"},
        {kInfoRowWidth, "1280"},
        {kInfoRowHeight, "1024"},
        {kInfoRowFormat, "Bayer 10"},
    };
    for (const auto& [row, text] : expected)
        EXPECT_EQ(rows[row], text) << InfoRowLabelOf(row).label;
    // The version has four numbers, the date six digits (month, day, year).
    const std::string& version = rows[kInfoRowBuildVersion];
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
    // The cast is needed because std::isdigit is undefined for a negative char other than EOF.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version.front()))) << version;
    EXPECT_FALSE(rows[kInfoRowBuildType].empty());
    const std::string& date = rows[kInfoRowBuildDate];
    EXPECT_EQ(date.size(), 6u);
    EXPECT_TRUE(std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << date;
    EXPECT_STREQ(InfoRowLabelOf(kInfoRowCursorBlue).label, "Cursor val B");
}

TEST(InfoTexts, StatisticsRowsAndTheStatusLine) {
    StatisticsInputs inputs;
    inputs.frames = 120;
    inputs.droppedFrames = 3;
    inputs.fpsSensor = 29.97;
    inputs.fpsUsb = 7.5;
    inputs.fpsDisplay = 0.0;
    auto texts = StatisticsTexts(inputs);
    // Rates have one decimal and are padded to four characters, so 7.5 gets a leading space and
    // 29.97 rounds to 30.0. A display rate of 0 is still printed as a number. The last five
    // entries are dashes because no cursor sample is set.
    EXPECT_EQ(texts, (std::array<std::string, 10>{"120", "3", "30.0", " 7.5", " 0.0", "-", "-", "-",
                                                  "-", "-"}));
    // The line is put together from the finished texts, so the double space before 7.5 is the
    // padding of that text. The dropped frames are not part of it.
    EXPECT_EQ(StatisticsStatusLine(texts), " Frame 120  |  FPS (sensor) 30.0  |  FPS (usb):  7.5  "
                                           "|  FPS (display)  0.0  |  RGB at cursor (-, -, -)");
    inputs.cursor = CursorSample{.x = 3, .y = 4, .raw = 0x3FF, .red = 1, .green = 2, .blue = 3};
    texts = StatisticsTexts(inputs);
    EXPECT_EQ(texts[5], "3,4");
    EXPECT_EQ(texts[6], "0x03FF");
    EXPECT_EQ(texts[7] + texts[8] + texts[9], "123");
}

// A rate that cannot be a sensor's (row time of 1 clock, failed reads) or that a silent board no
// longer earns shows "-", never a stale or absurd figure.
TEST(InfoTexts, RatesThatCannotBeTrueShowADash) {
    // The sensor's rate is judged by its size: 1000.0 is still shown and 53571.4 is not. Silence
    // of the board leaves it alone and blanks the USB and display rates instead. NaN needs its own
    // case because any ordering comparison with it is false, so a test against an upper limit
    // alone would let it through.
    struct Case {
        double sensor;
        bool silent;
        const char* sensorText;
        const char* usbText;
    } cases[] = {
        {18.2, false, "18.2", "30.0"},
        {1000.0, false, "1000.0", "30.0"},
        {53571.4, false, "-", "30.0"},
        {81818.0, false, "-", "30.0"},
        {0.0, false, "-", "30.0"},
        {-5.0, false, "-", "30.0"},
        {std::numeric_limits<double>::infinity(), false, "-", "30.0"},
        {std::numeric_limits<double>::quiet_NaN(), false, "-", "30.0"},
        {18.2, true, "18.2", "-"},
    };
    for (const Case& c : cases) {
        StatisticsInputs inputs;
        inputs.fpsSensor = c.sensor;
        inputs.fpsUsb = 30.0;
        inputs.fpsDisplay = 30.0;
        inputs.boardSilent = c.silent;
        const auto texts = StatisticsTexts(inputs);
        EXPECT_EQ(texts[2], c.sensorText) << c.sensor;
        EXPECT_EQ(texts[3], c.usbText) << c.sensor;
        // The display rate is given the same input as the USB rate and follows the same rule, so
        // usbText serves for both.
        EXPECT_EQ(texts[4], c.usbText) << c.sensor;
    }
}

RawFrame rawFrame(uint32_t width, uint32_t height, uint32_t type, std::vector<uint8_t> bytes) {
    RawFrame frame;
    // Reserve has to come before the copy, which writes into the memory it provides. EXPECT is
    // used because a fatal assertion returns without a value and would not compile in a function
    // that returns a frame.
    EXPECT_TRUE(frame.Reserve(bytes.size()));
    std::memcpy(frame.bytes.get(), bytes.data(), bytes.size());
    frame.geometry = {width, height, type};
    return frame;
}

TEST(CursorSampleAt, RawSamplesOfEachKindAndThePicturesColour) {
    // 8-bit Bayer, 3 x 2: the byte of the pixel.
    const RawFrame bayer8 = rawFrame(3, 2, ZI_BAYER_8, {1, 2, 3, 4, 5, 6});
    // Row 1, column 1 of a frame 3 wide is byte 1 * 3 + 1 = 4, which holds 5. The two calls below
    // are one step past the right and the bottom edge and give no sample.
    EXPECT_EQ(RawSampleAt(bayer8, 1, 1, false), 5);
    EXPECT_FALSE(RawSampleAt(bayer8, 3, 0, false));
    EXPECT_FALSE(RawSampleAt(bayer8, 0, 2, false));
    // 10-bit Bayer: a little-endian word, or the board's order (8 high bits in the low byte,
    // the low 2 bits above them) when swizzled. 0x2B7 = 0xAD << 2 | 3.
    const RawFrame bayer10 = rawFrame(2, 1, ZI_BAYER_10, {0x34, 0x01, 0xAD, 0x03});
    EXPECT_EQ(RawSampleAt(bayer10, 0, 0, false), 0x134);
    EXPECT_EQ(RawSampleAt(bayer10, 1, 0, true), 0x2B7);
    // YCbCr 4:2:2 (Cb, Y0, Cr, Y1): the pixel's two bytes.
    const RawFrame ycbcr = rawFrame(2, 1, ZI_YCBCR, {0x80, 0x10, 0x7F, 0x20});
    // Pixel 1 has bytes 2 and 3, 0x7F and 0x20, read as a little-endian word: the luma ends up in
    // the high byte and the chroma in the low one.
    EXPECT_EQ(RawSampleAt(ycbcr, 1, 0, false), 0x207F);

    // The picture: 32-bit pixels blue, green, red, unused.
    std::vector<uint8_t> pixels = {9,  9,  9,  0, 10, 20, 30, 0, 9, 9, 9, 0,
                                   40, 50, 60, 0, 9,  9,  9,  0, 9, 9, 9, 0};
    const imaging::FrameBuffer picture{pixels.data(), pixels.size(), {3, 2, ZI_RGB32}};
    // The two sources are read separately: raw is byte 1 of the Bayer frame, which is 2, and the
    // colour is the picture's four bytes from offset 4, where 10, 20, 30 are blue, green and red.
    const auto sample = SampleAtCursor(bayer8, picture, 1, 0, false);
    ASSERT_TRUE(sample);
    EXPECT_EQ(*sample,
              (CursorSample{.x = 1, .y = 0, .raw = 2, .red = 30, .green = 20, .blue = 10}));
    EXPECT_FALSE(SampleAtCursor(bayer8, picture, -1, 0, false));
    // A picture of another size than the frame: the pixel at the same place in it.
    const imaging::FrameBuffer half{pixels.data() + 12, 4, {1, 1, ZI_RGB32}};
    // Position (2, 1) in the 3 x 2 frame scales to (0, 0) in the 1 x 1 picture, whose only pixel
    // starts at byte 12 of the vector: 40, 50, 60, so red is 60. Unscaled coordinates would lie
    // outside the picture.
    EXPECT_EQ(SampleAtCursor(bayer8, half, 2, 1, false)->red, 60);
}

} // namespace
