/*
 * Feeds sensor descriptions to the parser, mostly as text built in memory, and checks the return
 * code together with the record it fills. A typical test puts one varied line or section beside
 * known good ones, runs parse() and compares single fields. Code 0 comes with a sensor record,
 * while a refused text must leave parsed.sensor null, so tests check the code before they look
 * inside. The bare codes 3 and 5 in the early tables stand for the same outcomes that later tests
 * write as ZI_SDAT_REGISTER_ERROR and ZI_SDAT_KEY_ERROR. The last tests read files from disk,
 * including the shipped descriptions cut at each line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdat_parser.h"
#include "temp_dir.h"

namespace {

using zi::ParsedSensor;

const std::string kHeader = "[CHIP_DESCRIPTOR]\n"
                            "SENSORNAME = \"ZI-S104\"\n"
                            "WIDTH = 640\n"
                            "HEIGHT = 480\n"
                            "IMAGE_TYPE = BAYER\n"
                            "BITS_PER_CLOCK = 10\n"
                            "CLOCKS_PER_PIXEL = 1\n"
                            "SHIP_BASE_ADDRESS = 5D\n"
                            "[END]\n";

// One complete register line. Tests about other sections append it because a description without a
// REGISTERS section is refused.
const std::string kVersionReg =
    "CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x1801, \"Chip version\", \"Fixed\"}\n";

// The body must bring its own line ends; without a final newline, [END] would join the last
// register line and the section would stay open.
std::string registers(const std::string& body) {
    return "[REGISTERS]\n" + body + "[END]\n";
}

// Leaves out the optional problem report; tests that check the reported line call
// zi::parseSdatText directly.
int parse(const std::string& text, ParsedSensor& out) {
    return zi::parseSdatText(text, out);
}

// Builds texts that just fit or just exceed a 200-character field.
std::string repeat(char c, size_t count) {
    return std::string(count, c);
}

// ---- key lines -------------------------------------------------------------------------

// One field of the parse result, as text, so that a single table covers every kind of key.
std::string fieldText(const ParsedSensor& parsed, const std::string& field) {
    // Dereferences the sensor without a check, so a caller must first have seen a successful
    // parse.
    const zi_sensor_t& s = *parsed.sensor;
    if (field == "sensorName")
        return s.sensorName;
    if (field == "sensorType")
        return std::to_string(s.sensorType);
    // Joins both widths so that one table row proves that WIDTH sets the full width too.
    // FULL_WIDTH has its own field name below, for rows where only that value matters.
    if (field == "width")
        return std::to_string(s.width) + "/" + std::to_string(s.fullWidth);
    if (field == "height")
        return std::to_string(s.height) + "/" + std::to_string(s.fullHeight);
    if (field == "fullWidth")
        return std::to_string(s.fullWidth);
    if (field == "fullHeight")
        return std::to_string(s.fullHeight);
    if (field == "imageType")
        return std::to_string(s.imageType);
    if (field == "shipAddr")
        return std::to_string(s.shipAddr);
    if (field == "bits")
        return std::to_string(parsed.transport.bitsPerClock);
    if (field == "clocks")
        return std::to_string(parsed.transport.clocksPerPixel);
    if (field == "polarity")
        return std::to_string(parsed.transport.pixelClockPolarity);
    if (field == "extraDescReg")
        return parsed.transport.extraDescReg;
    if (field == "sensorVersion")
        return std::to_string(s.sensorVersion);
    if (field == "partNumber")
        return s.partNumber;
    // A misspelt field name in a table yields a text that matches no expected value, so the row
    // fails instead of passing unnoticed.
    return "<no such field " + field + ">";
}

// Rows with a nonzero code leave field and expected empty, because the test stops at the code for
// them.
struct KeyCase {
    const char* section;
    std::string line;
    int code;
    const char* field; // checked on success
    std::string expected;
};

TEST(SdatKeyLines, EachLineGivesItsCodeAndField) {
    // The longest text a 200-character field takes, as the ending null needs the last place. The
    // rows that add one more character expect code 5 instead of a shortened text.
    const std::string name199 = repeat('N', 199);
    // Numbers follow different rules by key. BITS_PER_CLOCK = 264 keeps its low byte, 264 - 256 =
    // 8. Ship addresses are hexadecimal with or without 0x, and 1BA also keeps its low byte, 0xBA
    // = 186. HEIGHT = 99999999 is refused instead of being cut down. Trailing text such as
    // "pixels" is ignored, and a key from another section, such as WIDTH under OPTIONAL, is an
    // error.
    const std::vector<KeyCase> cases = {
        {"CHIP_DESCRIPTOR", "WIDTH = 640", 0, "width", "640/640"},
        {"CHIP_DESCRIPTOR", "WIDTH =640", 0, "width", "640/640"},
        {"CHIP_DESCRIPTOR", "  width\t=\t320 pixels", 0, "width", "320/320"},
        {"CHIP_DESCRIPTOR", "RAW_WIDTH = 1288", 0, "width", "1288/1288"},
        {"CHIP_DESCRIPTOR", "RAW_HEIGHT = 1032", 0, "height", "1032/1032"},
        {"CHIP_DESCRIPTOR", "IMAGE_WIDTH = 99", 0, "width", "0/0"},
        {"CHIP_DESCRIPTOR", "IMAGE_HEIGHT = 99", 0, "height", "0/0"},
        // The key must stand apart from its "=": the pattern reads "WIDTH=" as the key.
        {"CHIP_DESCRIPTOR", "WIDTH= 640", 5, "", ""},
        {"CHIP_DESCRIPTOR", "WIDTH=640", 5, "", ""},
        {"CHIP_DESCRIPTOR", "WIDTH", 5, "", ""},
        {"CHIP_DESCRIPTOR", "WIDTH =", 5, "", ""},
        {"CHIP_DESCRIPTOR", "", 5, "", ""},
        {"CHIP_DESCRIPTOR", "COLOR = RED", 5, "", ""},
        {"CHIP_DESCRIPTOR", "WIDTH = wide", 5, "", ""},
        {"CHIP_DESCRIPTOR", "WIDTH = -640", 5, "", ""},
        {"CHIP_DESCRIPTOR", "HEIGHT = 99999999", 5, "", ""},
        {"CHIP_DESCRIPTOR", "SHIP_BASE_ADDRESS = 0x5D", 0, "shipAddr", "93"},
        {"CHIP_DESCRIPTOR", "I2C_BASE_ADDRESS = 1BA", 0, "shipAddr", "186"},
        {"CHIP_DESCRIPTOR", "BITS_PER_CLOCK = 264", 0, "bits", "8"},
        {"CHIP_DESCRIPTOR", "RAW_BITS_PER_CLOCK = 12", 0, "bits", "12"},
        {"CHIP_DESCRIPTOR", "CLOCKS_PER_PIXEL = 2", 0, "clocks", "2"},
        {"CHIP_DESCRIPTOR", "RAW_CLOCKS_PER_PIXEL = 2", 0, "clocks", "2"},
        {"CHIP_DESCRIPTOR", "PIXEL_CLOCK_POLARITY = 0", 0, "polarity", "0"},
        {"CHIP_DESCRIPTOR", "IMAGE_TYPE = ycbcr", 0, "imageType", "7"},
        {"CHIP_DESCRIPTOR", "RAW_IMAGE_TYPE = YCbCr", 0, "imageType", "7"},
        // An unknown word is the unknown image type, not a value outside the enumeration.
        {"CHIP_DESCRIPTOR", "IMAGE_TYPE = RGB", 0, "imageType", "0"},
        {"CHIP_DESCRIPTOR", "SENSORNAME = \"zi-s108soc\"", 0, "sensorType", "8"},
        {"CHIP_DESCRIPTOR", "SENSORNAME = \"ZI-S106\"", 0, "sensorType", "17"},
        {"CHIP_DESCRIPTOR", "SENSORNAME = \"ZI-S999\"", 0, "sensorType", "0"},
        // A quoted value is one word: the blank ends it.
        {"CHIP_DESCRIPTOR", "SENSORNAME = \"ZI S101\"", 0, "sensorName", "ZI"},
        {"CHIP_DESCRIPTOR", "SENSORNAME = ZI-S101", 5, "", ""},
        {"CHIP_DESCRIPTOR", "SENSORNAME = \"" + name199 + "\"", 0, "sensorName", name199},
        {"CHIP_DESCRIPTOR", "SENSORNAME = \"" + name199 + "N\"", 5, "", ""},
        // In the header this key names the part, exactly as SENSORNAME does.
        {"CHIP_DESCRIPTOR", "EXTRA_DESC_REG = \"ZI-S103\"", 0, "sensorType", "13"},
        {"OPTIONAL", "PART_NUMBER = \"ZI-S104-C2\"", 0, "partNumber", "ZI-S104-C2"},
        {"OPTIONAL", "PART_NUMBER = \"" + name199 + "X\"", 5, "", ""},
        {"OPTIONAL", "EXTRA_DESC_REG = REVISION_REG", 0, "extraDescReg", "REVISION_REG"},
        {"OPTIONAL", "EXTRA_DESC_REG = " + name199 + "X", 5, "", ""},
        {"OPTIONAL", "SENSOR_VERSION = 3", 0, "sensorVersion", "3"},
        {"OPTIONAL", "FULL_WIDTH = 2592", 0, "fullWidth", "2592"},
        {"OPTIONAL", "FULL_HEIGHT = 1944", 0, "fullHeight", "1944"},
        {"OPTIONAL", "WIDTH = 640", 5, "", ""},
        {"OPTIONAL", "SENSOR_VERSION=3", 5, "", ""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + ": " + c.line);
        ParsedSensor parsed;
        // The line stands in a section of its own, without kHeader, so fields it does not set keep
        // their defaults. That is why IMAGE_WIDTH = 99, which is accepted but stores nothing, can
        // be checked as 0/0. The register section lets a good line reach code 0.
        const std::string text =
            std::string("[") + c.section + "]\n" + c.line + "\n[END]\n" + registers(kVersionReg);
        ASSERT_EQ(parse(text, parsed), c.code);
        // A refusal must hand back no half-filled sensor, and fieldText could not run on a null
        // one.
        if (c.code != 0) {
            EXPECT_EQ(parsed.sensor, nullptr);
            continue;
        }
        ASSERT_NE(parsed.sensor, nullptr);
        EXPECT_EQ(fieldText(parsed, c.field), c.expected);
    }
}

TEST(SdatKeyLines, SectionsSetTheirDefaults) {
    ParsedSensor parsed;
    // An empty header section is accepted, so the values below are what the parser sets when no
    // key speaks: 8 bits, 1 clock and polarity 1.
    ASSERT_EQ(parse("[CHIP_DESCRIPTOR]\n[END]\n" + registers(kVersionReg), parsed), 0);
    EXPECT_EQ(parsed.sensor->sensorVersion, 0); // no OPTIONAL section
    EXPECT_EQ(parsed.sensor->zoomFactor, 1);
    EXPECT_EQ(parsed.transport.bitsPerClock, 8);
    EXPECT_EQ(parsed.transport.clocksPerPixel, 1);
    EXPECT_EQ(parsed.transport.pixelClockPolarity, 1);
    EXPECT_TRUE(parsed.transport.extraDescReg.empty());
    EXPECT_EQ(parsed.sensor->addr_space, nullptr);
    EXPECT_EQ(parsed.sensor->num_regs, 1);

    // Reuses the same result object, so the second parse must replace the first. The mere presence
    // of an empty OPTIONAL section raises the sensor version from 0 to 1.
    ASSERT_EQ(
        parse("[CHIP_DESCRIPTOR]\n[END]\n[OPTIONAL]\n[END]\n" + registers(kVersionReg), parsed), 0);
    EXPECT_EQ(parsed.sensor->sensorVersion, 1);
}

// The pixel format follows bits per clock x clocks per pixel; a Bayer sensor's type follows
// the pixel width.
TEST(SdatKeyLines, PixelFormatFollowsClocking) {
    struct Case {
        int bits, clocks;
        const char* imageType; // null: no IMAGE_TYPE line
        int expectedType;
        uint32_t pixelBits;
        int pixelBytes;
    };
    // Pixel bits are the product of the first two columns, and bytes are 1 for 8 bits and 2 above
    // that. Two clocks of 8 bits give 16 pixel bits, yet the Bayer type becomes ZI_BAYER_10. YCbCr
    // keeps its type at 12 and at 16 bits.
    const Case cases[] = {
        {8, 1, "BAYER", ZI_BAYER_8, 8, 1},
        {10, 1, "BAYER", ZI_BAYER_10, 10, 2},
        {12, 1, "BAYER", ZI_BAYER_12, 12, 2},
        {8, 2, "BAYER", ZI_BAYER_10, 16, 2},
        {8, 2, "YCBCR", ZI_YCBCR, 16, 2},
        {12, 1, "YCBCR", ZI_YCBCR, 12, 2},
        {8, 1, nullptr, ZI_UNKNOWN_IMAGE_TYPE, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits x " + std::to_string(c.clocks));
        std::string text = "[CHIP_DESCRIPTOR]\nBITS_PER_CLOCK = " + std::to_string(c.bits) +
                           "\nCLOCKS_PER_PIXEL = " + std::to_string(c.clocks) + "\n";
        // Without the line the type stays unknown, but pixel bits and bytes are still worked out
        // from the clocking.
        if (c.imageType != nullptr)
            text += std::string("IMAGE_TYPE = ") + c.imageType + "\n";
        text += "[END]\n" + registers(kVersionReg);
        ParsedSensor parsed;
        ASSERT_EQ(parse(text, parsed), 0);
        EXPECT_EQ(parsed.sensor->imageType, c.expectedType);
        EXPECT_EQ(parsed.sensor->pixelBits, c.pixelBits);
        EXPECT_EQ(parsed.sensor->pixelBytes, c.pixelBytes);
        // The transport part keeps the two factors as written, beside the product stored in the
        // sensor.
        EXPECT_EQ(parsed.transport.bitsPerClock, c.bits);
        EXPECT_EQ(parsed.transport.clocksPerPixel, c.clocks);
    }
}

// ---- register and bitfield lines -------------------------------------------------------

struct RegisterCase {
    std::string body; // lines of the REGISTERS section
    int code;
    // expectations for the first register when code is 0
    const char* name;
    // Here rw is 1 for a writable register and 0 for a read-only one.
    int addr, mask, defaultVal, rw;
    std::string desc, detail;
};

TEST(SdatRegisterLines, EachLineGivesItsCodeAndFields) {
    const std::string long200 = repeat('d', 200);
    // Address, mask and default are hexadecimal even without 0x, so a default of 10 is stored as
    // 0x10, or 16. The name is the first word, and "alias" after it is dropped. A label field ends
    // at its comma, so one with no closing quote keeps the text up to there. Only a leading RO, in
    // either case, makes a register read-only: ROW gives 0, while R/O gives 1.
    const std::vector<RegisterCase> cases = {
        {"ROW_START = {0x3A, SENSOR, 0x0FFF, RW, 0x0010, \"Row start\", \"First row read\"}\n", 0,
         "ROW_START", 0x3A, 0x0FFF, 0x0010, 1, "Row start", "First row read"},
        // The patterns need no blanks after the commas, and tolerate runs of them.
        {"ROW_START={3A,SENSOR,FFF,RO,10,\"abc\",\"de\"}\n", 0, "ROW_START", 0x3A, 0x0FFF, 0x10, 0,
         "abc", "de"},
        {"  ROW_START alias = {0x3A,   SENSOR,  0xFFF,   ro,  0x10, \"Row\", \"Detail\"}\n", 0,
         "ROW_START", 0x3A, 0xFFF, 0x10, 0, "Row", "Detail"},
        // Anything beginning with RO is read-only.
        {"R = {1, SENSOR, 1, ROW, 0, \"x\", \"y\"}\n", 0, "R", 1, 1, 0, 0, "x", "y"},
        {"R = {1, SENSOR, 1, R/O, 0, \"x\", \"y\"}\n", 0, "R", 1, 1, 0, 1, "x", "y"},
        // Labels: fewer than three characters store nothing; otherwise the quoted text.
        {"R = {1, SENSOR, 1, RW, 0, \"\", \"a\"}\n", 0, "R", 1, 1, 0, 1, "", "a"},
        {"R = {1, SENSOR, 1, RW, 0, \"a\", \"ab\"}\n", 0, "R", 1, 1, 0, 1, "a", "ab"},
        {"R = {1, SENSOR, 1, RW, 0, ab, unquoted}\n", 0, "R", 1, 1, 0, 1, "", ""},
        {"R = {1, SENSOR, 1, RW, 0, \"no closing quote, \"b\"}\n", 0, "R", 1, 1, 0, 1,
         "no closing quote", "b"},
        // Values wider than the fields keep their low bits.
        {"R = {0x1FF, SENSOR, 0x12345, RW, 0xABCDE, \"x\", \"y\"}\n", 0, "R", 0xFF, 0x2345, 0xBCDE,
         1, "x", "y"},
        // Fewer than eight fields.
        {"R = {1, SENSOR, 1, RW, 0, \"desc\"}\n", 3, "", 0, 0, 0, 0, "", ""},
        {"R {1, SENSOR, 1, RW, 0, \"desc\", \"detail\"}\n", 3, "", 0, 0, 0, 0, "", ""},
        {"R = {x1, SENSOR, 1, RW, 0, \"desc\", \"detail\"}\n", 3, "", 0, 0, 0, 0, "", ""},
        {"\n", 3, "", 0, 0, 0, 0, "", ""},
        {" = {1, SENSOR, 1, RW, 0, \"desc\", \"detail\"}\n", 3, "", 0, 0, 0, 0, "", ""},
        // Texts that do not fit a 200-character field are refused, not cut.
        {repeat('R', 200) + " = {1, SENSOR, 1, RW, 0, \"x\", \"y\"}\n", 3, "", 0, 0, 0, 0, "", ""},
        {"R = {1, SENSOR, 1, RW, 0, \"" + long200 + "\", \"y\"}\n", 3, "", 0, 0, 0, 0, "", ""},
        {"R = {1, SENSOR, 1, RW, 0, \"x\", \"" + long200 + "\"}\n", 3, "", 0, 0, 0, 0, "", ""},
        {"R = {1, SENSOR, 1, RW, 0, \"x\", \"y\"}\n {" + long200 + ", 1, RW, \"d\", \"e\"}\n", 3,
         "", 0, 0, 0, 0, "", ""},
        // A bitfield line that is not whole is read as the next register line.
        {"R = {1, SENSOR, 1, RW, 0, \"x\", \"y\"}\n {SYNC, 0x1, RW, \"Sync\"}\n", 3, "", 0, 0, 0, 0,
         "", ""},
    };
    for (const RegisterCase& c : cases) {
        SCOPED_TRACE(c.body);
        ParsedSensor parsed;
        // kHeader is known to parse, so a nonzero code here comes from the row's register section.
        ASSERT_EQ(parse(kHeader + registers(c.body), parsed), c.code);
        if (c.code != 0) {
            EXPECT_EQ(parsed.sensor, nullptr);
            continue;
        }
        // Exactly one register must come out, which also makes the access to regs[0] below valid.
        ASSERT_EQ(parsed.sensor->num_regs, 1);
        const zi_reg_t& reg = parsed.sensor->regs[0];
        EXPECT_STREQ(reg.unique_desc, c.name);
        EXPECT_EQ(reg.reg_addr, c.addr);
        EXPECT_EQ(int{reg.bitmask}, c.mask);
        EXPECT_EQ(int{reg.default_val}, c.defaultVal);
        EXPECT_EQ(reg.rw, c.rw);
        EXPECT_EQ(std::string(reg.reg_desc), c.desc);
        EXPECT_EQ(std::string(reg.detail), c.detail);
    }
}

TEST(SdatRegisterLines, BitfieldsFollowTheirRegister) {
    // A line that starts with a brace belongs to the register line above it, whatever blanks or
    // tab come first. SYNC_CHANGES and RESTART therefore go to RESET_REG, and ROW goes to
    // ROW_START although its name is the start of that register's name. RESTART also shows that
    // blanks after commas are optional and that a lower-case ro counts as read-only.
    const std::string body =
        "RESET_REG = {0x0D, SENSOR, 0xFFFF, RW, 0x0000, \"Reset\", \"Control\"}\n"
        "    { SYNC_CHANGES, 0x8000, RW, \"Sync changes\", \"\"}\n"
        "{RESTART,0x0002,ro,\"Restart\",\"Pulse\"}\n"
        "ROW_START = {0x01, SENSOR, 0x07FF, RW, 0x000C, \"Row start\", \"\"}\n"
        "\t{ROW, 0x07FF, RW, \"Row\", \"First row\"}\n";
    ParsedSensor parsed;
    ASSERT_EQ(parse(kHeader + registers(body), parsed), 0);
    const zi_sensor_t& s = *parsed.sensor;
    ASSERT_EQ(s.num_regs, 2);
    ASSERT_EQ(s.regs[0].num_bitfields, 2);
    EXPECT_STREQ(s.regs[0].bitfield[0].id, "SYNC_CHANGES");
    EXPECT_EQ(int{s.regs[0].bitfield[0].bitmask}, 0x8000);
    EXPECT_EQ(s.regs[0].bitfield[0].rw, 1);
    EXPECT_STREQ(s.regs[0].bitfield[0].desc, "Sync changes");
    EXPECT_STREQ(s.regs[0].bitfield[0].detail, "");
    EXPECT_STREQ(s.regs[0].bitfield[1].id, "RESTART");
    EXPECT_EQ(int{s.regs[0].bitfield[1].bitmask}, 0x0002);
    EXPECT_EQ(s.regs[0].bitfield[1].rw, 0);
    EXPECT_STREQ(s.regs[0].bitfield[1].detail, "Pulse");
    EXPECT_STREQ(s.regs[1].unique_desc, "ROW_START");
    ASSERT_EQ(s.regs[1].num_bitfields, 1);
    EXPECT_STREQ(s.regs[1].bitfield[0].detail, "First row");
}

TEST(SdatRegisterLines, BitfieldCountIsLimitedToFifteen) {
    // Tries the last accepted count and the first refused one. The sixteenth bitfield fails the
    // whole description instead of being dropped without notice.
    for (int count : {15, 16}) {
        std::string body = "R = {1, SENSOR, 0xFFFF, RW, 0, \"Reg\", \"Detail\"}\n";
        for (int i = 0; i < count; ++i)
            body += " {B" + std::to_string(i) + ", 0x1, RW, \"Bit\", \"Detail\"}\n";
        ParsedSensor parsed;
        const int result = parse(kHeader + registers(body), parsed);
        if (count == 15) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(parsed.sensor->regs[0].num_bitfields, 15);
            // Index 14 holds the fifteenth bitfield, which shows that the last one was stored and
            // not just counted.
            EXPECT_STREQ(parsed.sensor->regs[0].bitfield[14].id, "B14");
        } else {
            EXPECT_EQ(result, ZI_SDAT_REGISTER_ERROR);
        }
    }
}

TEST(SdatRegisterLines, NamesRepeatOnlyInOtherCase) {
    ParsedSensor parsed;
    // Names that differ in case are two registers to the parser. Lookup by name ignores case and
    // returns the first in file order, so here x would be reached by index alone.
    ASSERT_EQ(parse(kHeader + registers("X = {1, SENSOR, 1, RW, 0, \"a\", \"b\"}\n"
                                        "x = {2, SENSOR, 1, RW, 0, \"a\", \"b\"}\n"),
                    parsed),
              0);
    EXPECT_EQ(parsed.sensor->num_regs, 2);

    // The same spelling twice is refused with ZI_CAMERA_ERROR, a different code from the one for a
    // malformed line.
    EXPECT_EQ(parse(kHeader + registers("X = {1, SENSOR, 1, RW, 0, \"a\", \"b\"}\n"
                                        "X = {2, SENSOR, 1, RW, 0, \"a\", \"b\"}\n"),
                    parsed),
              ZI_CAMERA_ERROR);
    // Every register line is counted before any is taken: a short line further down wins
    // over a repeated name above it.
    EXPECT_EQ(parse(kHeader + registers("X = {1, SENSOR, 1, RW, 0, \"a\", \"b\"}\n"
                                        "X = {2, SENSOR, 1, RW, 0, \"a\", \"b\"}\n"
                                        "Y = {3, SENSOR}\n"),
                    parsed),
              ZI_SDAT_REGISTER_ERROR);
}

// ---- pages -----------------------------------------------------------------------------

TEST(SdatPages, ListedPagesGiveRegistersTheirPageValue) {
    // The lower-case page word core in the first register finds the listed page CORE, and "IFP
    // stuff" is keyed by its first word. The register named addr_space_sel gives the page list its
    // own address, 0xF0, again whatever its case.
    const std::string text =
        kHeader +
        "[ADDR_SPACE]\n"
        "CORE = {0, \"0: Core\"}\n"
        "IFP stuff = {1, \"Image processing\"}\n"
        "CAM = {2, \"\"}\n"
        "[END]\n" +
        registers("CHIP_VERSION_REG = {0x00, core, 0xFFFF, RO, 0x1519, \"V\", \"\"}\n"
                  "AE_GAIN = {0x20, IFP, 0xFFFF, RW, 0x0, \"Gain\", \"\"}\n"
                  "addr_space_sel = {0xF0, CAM, 0x7, RW, 0x0, \"Page\", \"\"}\n");
    ParsedSensor parsed;
    ASSERT_EQ(parse(text, parsed), 0);
    const zi_sensor_t& s = *parsed.sensor;
    ASSERT_NE(s.addr_space, nullptr);
    ASSERT_EQ(s.addr_space->num_vals, 3);
    // Taken from the third register line, not from the page section, which carries no address.
    EXPECT_EQ(s.addr_space->reg_addr, 0xF0);
    EXPECT_STREQ(s.addr_space->addr_space_val[0].key, "CORE");
    EXPECT_STREQ(s.addr_space->addr_space_val[0].name, "0: Core");
    EXPECT_STREQ(s.addr_space->addr_space_val[1].key, "IFP");
    EXPECT_EQ(s.addr_space->addr_space_val[1].val, 1);
    EXPECT_STREQ(s.addr_space->addr_space_val[2].name, "");
    EXPECT_EQ(s.regs[0].reg_space, 0);
    EXPECT_EQ(s.regs[1].reg_space, 1);
    EXPECT_EQ(s.regs[2].reg_space, 2);
}

// A keyword no page line lists adds a page; its value and label follow the keyword's start.
TEST(SdatPages, UnlistedKeywordsAddPages) {
    struct Case {
        const char* keyword;
        int val;
        const char* name;
    };
    // Matching looks at how the keyword begins and ignores case, so ip_page gets the same page as
    // IP, and COLPIPE2 gets the color pipe label. A word with no known start, such as MISC, falls
    // back to page 0 and uses itself as the label.
    const Case cases[] = {
        {"IP", 1, "1: Image Flow Processing"},
        {"ip_page", 1, "1: Image Flow Processing"},
        {"Core", 4, "4: Core Registers"},
        {"SENSOR", 0, "0: Sensor Core"},
        {"CAMCTRL", 2, "2: Camera Control"},
        {"COLPIPE2", 1, "1: Color Pipe"},
        {"analog", 7, "7: Analog"},
        {"MISC", 0, "0: MISC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // A listed page beside it keeps the list from being dropped as single-paged.
        const std::string text =
            kHeader + "[ADDR_SPACE]\nOTHER = {9, \"Other\"}\n[END]\n" +
            registers("A = {1, OTHER, 1, RW, 0, \"a\", \"b\"}\n" + std::string("B = {2, ") +
                      c.keyword + ", 1, RW, 0, \"a\", \"b\"}\n");
        ParsedSensor parsed;
        ASSERT_EQ(parse(text, parsed), 0);
        const zi_sensor_t& s = *parsed.sensor;
        ASSERT_NE(s.addr_space, nullptr);
        // OTHER takes index 0, as listed pages come first, and the added page follows at index 1.
        ASSERT_EQ(s.addr_space->num_vals, 2);
        // The stored key keeps the spelling of the register line, even where the match ignored its
        // case.
        EXPECT_STREQ(s.addr_space->addr_space_val[1].key, c.keyword);
        EXPECT_EQ(s.addr_space->addr_space_val[1].val, c.val);
        EXPECT_STREQ(s.addr_space->addr_space_val[1].name, c.name);
        EXPECT_EQ(s.regs[1].reg_space, c.val);
    }
}

TEST(SdatPages, OnePageMeansAnUnpagedSensor) {
    // With a single page there is nothing to switch, so the parser hands back no page list. The
    // two registers below spell the page in different case and still count as one page.
    ParsedSensor parsed;
    // Listed alone and used alone.
    ASSERT_EQ(parse(kHeader + "[ADDR_SPACE]\nSENSOR = {0, \"Sensor\"}\n[END]\n" +
                        registers("A = {1, SENSOR, 1, RW, 0, \"a\", \"b\"}\n"
                                  "B = {2, sensor, 1, RW, 0, \"a\", \"b\"}\n"),
                    parsed),
              0);
    EXPECT_EQ(parsed.sensor->addr_space, nullptr);
    // Added by the registers themselves: the page value stays with the register.
    ASSERT_EQ(parse(kHeader + registers("A = {1, CORE, 1, RW, 0, \"a\", \"b\"}\n"), parsed), 0);
    // The list is gone but the register keeps page value 4, so code that reads reg_space must not
    // assume that a null addr_space means page 0.
    EXPECT_EQ(parsed.sensor->addr_space, nullptr);
    EXPECT_EQ(parsed.sensor->regs[0].reg_space, 4);
    // Two pages stay.
    ASSERT_EQ(parse(kHeader + registers("A = {1, CORE, 1, RW, 0, \"a\", \"b\"}\n"
                                        "B = {1, IP, 1, RW, 0, \"a\", \"b\"}\n"),
                    parsed),
              0);
    ASSERT_NE(parsed.sensor->addr_space, nullptr);
    EXPECT_EQ(parsed.sensor->addr_space->num_vals, 2);
}

TEST(SdatPages, PageLinesAndTheirLimit) {
    struct Case {
        std::string lines;
        int code;
    };
    // Both texts grow in one loop, so they differ in the last line alone, P20. That makes the
    // twenty-first page the sole reason for the refusal.
    std::string twenty, twentyOne;
    for (int i = 0; i < 21; ++i) {
        const std::string line =
            "P" + std::to_string(i) + " = {" + std::to_string(i) + ", \"Page\"}\n";
        if (i < 20)
            twenty += line;
        twentyOne += line;
    }
    // A bad page line gives the key error, not the register error. Unlike key lines in the header,
    // a page line may have its equals sign right against the name. The value must be a number and
    // the label must be present, and a label of 200 characters is too long.
    const Case cases[] = {
        {"IP = {1, \"Image\"}\n", 0},
        {"IP={1,\"Image\"}\n", 0},
        {"IP = {1}\n", ZI_SDAT_KEY_ERROR},
        {"IP = {one, \"Image\"}\n", ZI_SDAT_KEY_ERROR},
        {"IP {1, \"Image\"}\n", ZI_SDAT_KEY_ERROR},
        {"\n", ZI_SDAT_KEY_ERROR},
        {"IP = {1, \"" + repeat('n', 200) + "\"}\n", ZI_SDAT_KEY_ERROR},
        {twenty, 0},
        {twentyOne, ZI_SDAT_KEY_ERROR},
    };
    // The register lies in page P0, which the twenty pages list.
    const std::string reg = registers("R = {1, P0, 1, RW, 0, \"a\", \"b\"}\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.substr(0, 40));
        ParsedSensor parsed;
        ASSERT_EQ(parse(kHeader + "[ADDR_SPACE]\n" + c.lines + "[END]\n" + reg, parsed), c.code);
    }
    ParsedSensor parsed;
    ASSERT_EQ(parse(kHeader + "[ADDR_SPACE]\n" + twenty + "[END]\n" + reg, parsed), 0);
    ASSERT_NE(parsed.sensor->addr_space, nullptr);
    EXPECT_EQ(parsed.sensor->addr_space->num_vals, 20);
    // Page values are read as decimal: P19 written as 19 must give 19, whereas register fields
    // would read the same digits as 0x19, or 25.
    EXPECT_EQ(parsed.sensor->addr_space->addr_space_val[19].val, 19);

    // Pages a register adds count against the same limit.
    std::string body;
    // There is no page section here, so each register brings a new keyword and PAGE20 is the
    // twenty-first. The refusal is now a register error, because a register line caused it.
    for (int i = 0; i < 21; ++i)
        body += "R" + std::to_string(i) + " = {1, PAGE" + std::to_string(i) +
                ", 1, RW, 0, \"a\", \"b\"}\n";
    EXPECT_EQ(parse(kHeader + registers(body), parsed), ZI_SDAT_REGISTER_ERROR);
}

// ---- sections and line ends ------------------------------------------------------------

TEST(SdatSections, OrderAndHeaders) {
    // Three complete sections that the table joins in different orders, so a refusal comes from
    // the arrangement and not from a bad line.
    const std::string chip = "[CHIP_DESCRIPTOR]\nWIDTH = 8\n[END]\n";
    const std::string optional = "[OPTIONAL]\nSENSOR_VERSION = 2\n[END]\n";
    const std::string regs = registers(kVersionReg);
    struct Case {
        const char* what;
        std::string text;
        int code;
    };
    // The header section may be missing, but if present it must come first and appear once.
    // REGISTERS must appear exactly once, while OPTIONAL may repeat. Free text is skipped before
    // and between sections, but after the last one only blank lines are accepted. Section names
    // and [END] ignore case.
    const Case cases[] = {
        {"usual order", chip + optional + regs, 0},
        // A description holds registers: without them it is a file cut between sections.
        {"no register section", chip + optional, ZI_SDAT_SECTION_ERROR},
        {"no header section at all", optional + regs, 0},
        {"header not first", optional + chip + regs, ZI_SDAT_SECTION_ERROR},
        {"header twice", chip + chip + regs, ZI_SDAT_SECTION_ERROR},
        {"registers twice", chip + regs + regs, ZI_SDAT_SECTION_ERROR},
        {"optional twice", chip + optional + optional + regs, 0},
        {"unknown section", chip + "[COMMENTS]\n[END]\n" + regs, ZI_SDAT_SECTION_ERROR},
        {"stray end", chip + "[END]\n" + regs, ZI_SDAT_SECTION_ERROR},
        {"text between sections", "Sensor notes\n" + chip + "more notes\n" + regs, 0},
        {"text after the last section", chip + regs + "trailing notes\n", ZI_SDAT_SECTION_ERROR},
        {"blank lines after the last section", chip + regs + "\n  \n", 0},
        {"end in other case", "[chip_descriptor]\nWIDTH = 8\n[end]\n" + regs, 0},
        // The end of the file ends no section: a file cut short is refused, never loaded with
        // part of its registers.
        {"last section without end", chip + "[REGISTERS]\n" + kVersionReg, ZI_SDAT_SECTION_ERROR},
        {"no end line anywhere", "[CHIP_DESCRIPTOR]\nWIDTH = 8\n[REGISTERS]\n",
         ZI_SDAT_SECTION_ERROR},
        {"empty file", "", ZI_SDAT_SECTION_ERROR},
        {"only text", "a description\n", ZI_SDAT_SECTION_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParsedSensor parsed;
        EXPECT_EQ(parse(c.text, parsed), c.code);
        // Checks both directions: success must deliver a sensor, and a refusal must not leave one
        // behind.
        EXPECT_EQ(parsed.sensor != nullptr, c.code == 0);
    }
}

// Puts a carriage return before each line feed. The input must have plain line feeds, or the
// returns would double.
std::string toCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

TEST(SdatSections, CrlfLinesReadAsLf) {
    // Some values here run to the end of the line: the unquoted REV and the last label, which has
    // no closing quote. A carriage return left on the line would become part of these texts, while
    // a closing quote or brace would hide it.
    const std::string text =
        kHeader + "[OPTIONAL]\nEXTRA_DESC_REG = REV\nPART_NUMBER = \"P-1\"\n[END]\n" +
        "[ADDR_SPACE]\nCORE = {0, \"Core\"}\nIP = {1, \"IFP\"}\n[END]\n" +
        registers(kVersionReg + "REV = {0x01, IP, 0xFF, RO, 0x2, \"Rev\", \"Detail\"}\n" +
                  " {MINOR, 0xF, RO, \"Minor\", \"Low bits\"}\n"
                  // a last field that runs to the line's end
                  + "AUX = {0x02, IP, 0xFF, RW, 0x0, \"Aux\", \"Unclosed\n");
    const TempDir dir;
    ParsedSensor lf, crlf;
    // Goes through parseSdatFile, so reading the file is covered as well as parsing its text.
    ASSERT_EQ(zi::parseSdatFile(dir.write("lf.sdat", text), lf), 0);
    ASSERT_EQ(zi::parseSdatFile(dir.write("crlf.sdat", toCrlf(text)), crlf), 0);

    EXPECT_EQ(crlf.transport.extraDescReg, "REV");
    EXPECT_STREQ(crlf.sensor->partNumber, "P-1");
    EXPECT_STREQ(crlf.sensor->sensorName, "ZI-S104");
    EXPECT_EQ(crlf.sensor->imageType, ZI_BAYER_10);
    EXPECT_EQ(crlf.sensor->shipAddr, 0x5D);
    ASSERT_EQ(crlf.sensor->num_regs, 3);
    // Compared in full, so a carriage return kept at the end would make this fail.
    EXPECT_STREQ(crlf.sensor->regs[2].detail, "Unclosed");
    EXPECT_STREQ(crlf.sensor->regs[1].detail, "Detail");
    ASSERT_EQ(crlf.sensor->regs[1].num_bitfields, 1);
    EXPECT_STREQ(crlf.sensor->regs[1].bitfield[0].detail, "Low bits");
    ASSERT_NE(crlf.sensor->addr_space, nullptr);
    EXPECT_STREQ(crlf.sensor->addr_space->addr_space_val[1].name, "IFP");
    // The whole record reads the same either way.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&lf.sensor->regs[i], &crlf.sensor->regs[i],
                              sizeof(zi_reg_t) - sizeof(void*)),
                  0);
    // Compares raw bytes, so the unused space after each text must match too, which needs records
    // that start out cleared. The register comparison above stops one pointer short of each
    // record, as two parses put their bitfields at different addresses.
    EXPECT_EQ(std::memcmp(lf.sensor->addr_space->addr_space_val,
                          crlf.sensor->addr_space->addr_space_val, 2 * sizeof(zi_addrSpaceVal_t)),
              0);
}

// A refused description says which line is at fault: for a section without its [END], the
// section's header.
TEST(SdatSections, RefusalsNameTheLine) {
    struct Case {
        const char* what;
        std::string text;
        int code;
        int line;
    };
    const Case cases[] = {
        {"registers cut short", kHeader + "[REGISTERS]\n" + kVersionReg, ZI_SDAT_SECTION_ERROR, 10},
        {"header cut short", "[CHIP_DESCRIPTOR]\nWIDTH = 8\n", ZI_SDAT_SECTION_ERROR, 1},
        {"a bad key line", "[CHIP_DESCRIPTOR]\nWIDTH = 8\nWIDTH= 8\n[END]\n", ZI_SDAT_KEY_ERROR, 3},
        {"a short register line", kHeader + registers(kVersionReg + "X = {0x01, SENSOR}\n"),
         ZI_SDAT_REGISTER_ERROR, 12},
        {"a register named twice", kHeader + registers(kVersionReg + kVersionReg), ZI_CAMERA_ERROR,
         12},
        {"an unknown section", kHeader + "[NOTES]\n[END]\n", ZI_SDAT_SECTION_ERROR, 10},
        {"text after the last section", kHeader + registers(kVersionReg) + "notes\n",
         ZI_SDAT_SECTION_ERROR, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParsedSensor parsed;
        // A new report for each row, so a line number or message left by the previous row cannot
        // satisfy the checks.
        zi::SdatProblem problem;
        EXPECT_EQ(zi::parseSdatText(c.text, parsed, &problem), c.code);
        EXPECT_EQ(problem.line, c.line);
        EXPECT_FALSE(problem.what.empty());
    }
    ParsedSensor parsed;
    zi::SdatProblem problem;
    ASSERT_EQ(zi::parseSdatText(kHeader + "[REGISTERS]\n" + kVersionReg, parsed, &problem),
              ZI_SDAT_SECTION_ERROR);
    // The message must name both the section left open and the line it lacks, as the line number
    // alone points at a header that looks correct.
    EXPECT_NE(problem.what.find("[REGISTERS]"), std::string::npos) << problem.what;
    EXPECT_NE(problem.what.find("[END]"), std::string::npos) << problem.what;
}

// Two parse results hold the same description, field for field (the arrays by content).
bool SameDescription(const zi_sensor_t& a, const zi_sensor_t& b, std::string& difference) {
    // Works on copies so that the pointers can be cleared before the byte comparison; they differ
    // between two parses even when the content is equal. The caller's records stay as they are.
    zi_sensor_t headerA = a, headerB = b;
    headerA.regs = headerB.regs = nullptr;
    headerA.addr_space = headerB.addr_space = nullptr;
    if (std::memcmp(&headerA, &headerB, sizeof headerA) != 0) {
        difference = "header";
        return false;
    }
    // The header bytes were equal, so both sensors have the same num_regs and this bound holds for
    // b as well.
    for (int i = 0; i < a.num_regs; ++i) {
        zi_reg_t regA = a.regs[i], regB = b.regs[i];
        regA.bitfield = regB.bitfield = nullptr;
        // The order of the tests matters. Once the register records match, num_bitfields is the
        // same on both sides and the array length holds for both. A count of 0 skips the array,
        // whose pointer may be null.
        if (std::memcmp(&regA, &regB, sizeof regA) != 0 ||
            (regA.num_bitfields != 0 &&
             std::memcmp(a.regs[i].bitfield, b.regs[i].bitfield,
                         regA.num_bitfields * sizeof(zi_bitfield_t)) != 0)) {
            difference = std::string("register ") + a.regs[i].unique_desc;
            return false;
        }
    }
    // Settles the case where only one side has pages, so the next check can follow both pointers
    // once a's is known not to be null.
    if ((a.addr_space == nullptr) != (b.addr_space == nullptr)) {
        difference = "pages";
        return false;
    }
    // The counts are compared before the arrays, so the length taken from a does not run past the
    // end of b's array.
    if (a.addr_space != nullptr &&
        (a.addr_space->reg_addr != b.addr_space->reg_addr ||
         a.addr_space->num_vals != b.addr_space->num_vals ||
         std::memcmp(a.addr_space->addr_space_val, b.addr_space->addr_space_val,
                     a.addr_space->num_vals * sizeof(zi_addrSpaceVal_t)) != 0)) {
        difference = "pages";
        return false;
    }
    return true;
}

// Every description the suite ships, cut at every line boundary: a cut before the last [END]
// is refused with a parse result and a line inside what is left; a cut after it (only blank
// lines lost) loads exactly as the whole file does.
TEST(SdatFiles, EveryCutOfAShippedDescriptionIsRefusedOrWhole) {
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"sensor_data", "tovane_sensor_data"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(ZI_SOURCE_DIR) + "/" + folder)) {
            if (entry.path().extension() == ".sdat")
                files.push_back(entry.path());
        }
    }
    // Keeps the test from passing with nothing checked when a folder is empty or the extension no
    // longer matches.
    ASSERT_GE(files.size(), 20u);
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // Binary mode leaves the line ends as they are on disk, so the parser gets the file's own
        // bytes and each cut falls where the file has a line break.
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ParsedSensor whole;
        ASSERT_EQ(parse(text, whole), 0);
        // The search is for the upper-case spelling, so a file that closes its last section in
        // another case would be split at the wrong place or stop at the assertion below.
        const size_t lastEnd = text.rfind("[END]");
        ASSERT_NE(lastEnd, std::string::npos);
        int refused = 0;
        int cutLines = 0;
        // Each cut is the offset just after a line feed, starting with 0 for an empty text. A
        // failed search would give npos + 1, which wraps to 0 and would start over; the break at
        // the end of the body prevents that.
        for (size_t cut = 0; cut <= text.size(); cut = text.find('\n', cut) + 1) {
            const std::string part = text.substr(0, cut);
            ParsedSensor parsed;
            zi::SdatProblem problem;
            const int code = zi::parseSdatText(part, parsed, &problem);
            // Cuts fall at line starts, so one beyond lastEnd keeps the whole closing line. With
            // that [END] at byte 100, the cut at 100 loses it and must be refused, while the next
            // cut at 106, after a plain line feed, must load.
            if (cut > lastEnd) {
                ASSERT_EQ(code, 0) << "cut at byte " << cut;
                std::string difference;
                EXPECT_TRUE(SameDescription(*whole.sensor, *parsed.sensor, difference))
                    << "cut at byte " << cut << ": " << difference;
            } else {
                // The code depends on where the cut falls, so a range of refusal codes is accepted
                // here instead of a single one.
                ASSERT_GE(code, ZI_CAMERA_ERROR) << "cut at byte " << cut;
                ASSERT_LE(code, ZI_SDAT_KEY_ERROR) << "cut at byte " << cut;
                EXPECT_EQ(parsed.sensor, nullptr);
                EXPECT_GE(problem.line, 1) << "cut at byte " << cut;
                EXPECT_LE(problem.line, cutLines + 1) << "cut at byte " << cut;
                ++refused;
            }
            ++cutLines;
            // Stops after the full text, or when what is left has no line feed. In the second case
            // the complete file is not parsed again here, as it was parsed before the loop.
            if (cut == text.size() || text.find('\n', cut) == std::string::npos)
                break;
        }
        // Shows that the loop really walked through the file and did not stop after the first few
        // cuts.
        EXPECT_GT(refused, 10);
    }
}

TEST(SdatFiles, UnreadablePathsGiveTheOpenError) {
    const TempDir dir;
    ParsedSensor parsed;
    EXPECT_EQ(zi::parseSdatFile(dir.path() + "/missing.sdat", parsed), ZI_SDAT_OPEN_ERROR);
    // A directory exists and on some systems can even be opened for reading, yet it must give the
    // same open error as a missing file.
    EXPECT_EQ(zi::parseSdatFile(dir.path(), parsed), ZI_SDAT_OPEN_ERROR);
    EXPECT_EQ(parsed.sensor, nullptr);
}

} // namespace
