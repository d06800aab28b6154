/*
 * Checks the shell's helpers without a window or a board: conversions between numbers and text,
 * path splitting, the settings store, the questions a user can suppress, and the list that tells
 * windows of changed registers. The text tests run a table of inputs through a helper and compare
 * each result. The settings tests share a fixture that keeps the INI file in a test folder; saves
 * are deferred, so a test has to flush before it looks at the file itself. The watch list tests
 * take their registers from a fake camera and collect the posted messages in a recording sink.
 */
#include "shell/ini_settings.h"
#include "shell/register_watch_list.h"
#include "shell/text_helpers.h"
#include "shell/warnings.h"

#include "ini/ini_file.h"
#include "testsupport/test_folder.h"

#include "fake_camera.h"
#include "test_doubles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace zi::shell;
using zi::IniFile;
namespace fs = std::filesystem;

// Hex text has at least four digits and goes to eight once the value needs more than 16 bits:
// 74565 is 0x12345 and comes out as 0x00012345. Negative input to the unsigned forms gives zero.
// The float -1.25 lies exactly between two one-digit results and goes to the even one, -1.2.
TEST(TextHelpers, NumbersToText) {
    struct Case {
        std::string actual;
        const char* expected;
    } cases[] = {
        {HexToString(10), "0x000A"},
        {HexToString(4660), "0x1234"},
        {HexToString(74565), "0x00012345"},
        {HexToString(2748), "0x0ABC"},
        {HexToString(0), "0x0000"},
        {HexToString(-5), "0x0000"},
        {DecimalToString(0), "0"},
        {DecimalToString(-9), "0"},
        {DecimalToString(305), "305"},
        {IntToString(-3), "-3"},
        {FloatToString(2.5f, 6, 2), "  2.50"},
        {FloatToString(-1.25f, 0, 1), "-1.2"},
        {FormatString("%s=%04X", "reg", 0xAB), "reg=00AB"},
        // No fixed buffer: a result far beyond 1 KB comes back whole.
        {FormatString("%s", std::string(3000, 'x').c_str()).substr(2990), "xxxxxxxxxx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
    EXPECT_EQ(FormatString("%s", std::string(3000, 'x').c_str()).size(), 3000u);
}

// Characters that are no digits are skipped instead of ending the number, so "a7b3" gives 73. A
// minus counts only in front: "-12" is negative, while "1-2" is 12. Text without digits gives 0.
TEST(TextHelpers, LenientParsersKeepTheStoredFileRules) {
    struct Case {
        int actual;
        int expected;
    } cases[] = {
        {ParseInt("1-2"), 12},  {ParseInt("-12"), -12}, {ParseInt(""), 0},
        {ParseInt("a7b3"), 73}, {ParseHex("0x1F"), 31}, {ParseHex("1f"), 31},
        {ParseHex("0X1F"), 31}, {ParseHex("0xz2"), 2},  {ParseHex(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

// One text can be good for one parser and not for the other: "12abc" is no number but is hex
// 0x12ABC. Empty text is 0 as a number and refused as hex. Both stop at the range of int, and the
// lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
TEST(TextHelpers, StrictParsersRefuseGarbage) {
    struct Case {
        const char* text;
        std::optional<int> number; // ParseNumberText
        std::optional<int> hex;    // ParseHexStrict
    } cases[] = {
        {"12", 12, 0x12},
        {" -12 ", -12, std::nullopt},
        {"0x1F", 31, 31},
        {"0X1f", 31, 31},
        {"", 0, std::nullopt},
        {"1-2", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, 0x12ABC},
        {"12g", std::nullopt, std::nullopt},
        {"0x", std::nullopt, std::nullopt},
        {"0xG1", std::nullopt, std::nullopt},
        {"2147483647", 2147483647, std::nullopt},
        {"2147483648", std::nullopt, std::nullopt},
        {"-2147483648", -2147483647 - 1, std::nullopt},
        {"0x80000000", std::nullopt, std::nullopt},
        {"ff", std::nullopt, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseNumberText(c.text), c.number);
        EXPECT_EQ(ParseHexStrict(c.text), c.hex);
    }
}

// What a user types into a field with a fraction: "." is the separator in every locale, and
// nothing that strtod or a locale-aware reader would take half of or turn into a non-number.
TEST(TextHelpers, FractionReaderTakesOnlyWholeFiniteNumbers) {
    // Blanks and tabs around the number are allowed, inside it they are not. "1e999" is well
    // formed but overflows a double to infinity, so it is refused like "inf".
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1.5", 1.5},
        {" -0.25\t", -0.25},
        {"+10", 10.0},
        {"10", 10.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"2e-3", 0.002},
        {"1E2", 100.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5x", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x1A", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"nan", std::nullopt},
        {"-NaN", std::nullopt},
        {"inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The comparison is exact: "2e-3" has to give the same double as the literal 0.002.
        EXPECT_EQ(ParseFractionStrict(c.text), c.value);
    }
}

// A text over the limit keeps about three quarters from its start and the rest from its end: with
// 12 that is 9 and 3, with 40 it is 30 and 10. The count in parentheses is that of the original
// characters, before escaping. The explicit length 6 in the third row is needed, since the text
// has a zero byte in the middle.
TEST(TextHelpers, QuotedTextIsShortAndPrintable) {
    struct Case {
        std::string text;
        size_t maxChars;
        std::string quoted;
    } cases[] = {
        {"REG=0x20,1", 120, "REG=0x20,1"},
        {"", 120, ""},
        {std::string("a\tb\0c\xFF", 6), 120, "a\\x09b\\x00c\\xFF"},
        {std::string(300000, 'x'), 12, "xxxxxxxxx...xxx (300000 characters)"},
        {"value \"" + std::string(1000, '7') + "\" is not a number", 40,
         "value \"" + std::string(23, '7') + "...t a number (1024 characters)"},
        // An escape is not split at the limit.
        {"abcdefgh\x01ijkl", 12, "abcdefgh...jkl (13 characters)"},
        {"abcdefghijk\x01", 12, "abcdefghijk... (12 characters)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteForMessage(c.text, c.maxChars), c.quoted);
    // Without a limit argument 120 applies. Each 0x80 byte takes four characters as an escape, so
    // exactly 30 whole ones fill it.
    EXPECT_EQ(QuoteForMessage(std::string(5000, '\x80')).size(),
              120u + std::string("... (5000 characters)").size());
}

// Format 0 is hex and 1 is decimal. Any other format tried here gives empty text when formatting
// and is refused by the strict parser, while the lenient one returns 3 for format 3, whatever "12"
// says.
TEST(TextHelpers, RegisterValuesInTheUsersFormat) {
    struct Case {
        int format;
        int value;
        const char* text;
    } formats[] = {
        {0, 0, "0x0000"}, {0, 0x1A2, "0x01A2"}, {1, -1, "0"}, {1, 418, "418"}, {2, 5, ""}};
    for (const Case& c : formats)
        EXPECT_EQ(FormatRegisterValue(c.format, c.value), c.text);

    // The two parsers must agree on good text and part on bad: "0x1G" is 1 to the lenient one,
    // which drops the G, and nothing to the strict one.
    struct ParseCase {
        int format;
        const char* text;
        int lenient;
        std::optional<int> strict;
    } parses[] = {
        {0, "0x1F", 31, 31},          {0, "1F", 31, 31},
        {0, "0x1G", 1, std::nullopt}, {1, "418", 418, 418},
        {1, "1-2", 12, std::nullopt}, {3, "12", 3, std::nullopt},
    };
    for (const ParseCase& c : parses) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRegisterValue(c.format, c.text), c.lenient);
        EXPECT_EQ(TryParseRegisterValue(c.format, c.text), c.strict);
    }
}

// An empty mask does not count as contiguous, and a single bit does. 0x8001 fails because its two
// bits do not join around the ends.
TEST(TextHelpers, BitMasks) {
    struct MaskCase {
        uint16_t mask;
        bool contiguous;
    } masks[] = {{0x0F00, true},  {0x0010, true}, {0x0F0F, false},
                 {0x0000, false}, {0xFFFF, true}, {0x8001, false}};
    for (const MaskCase& c : masks)
        EXPECT_EQ(IsContiguousMask(c.mask), c.contiguous) << std::hex << c.mask;

    // Extracting shifts the masked bits down: 0x1234 under 0x0F00 is 0x0200, which gives 2.
    // Inserting shifts up and cuts what does not fit: 0x1F becomes 0x1F00 and then 0x0F00, without
    // an error. An empty mask gives 0 both ways.
    struct BitsCase {
        uint16_t mask;
        uint16_t value;
        bool insert;
        uint16_t expected;
    } bits[] = {{0x0F00, 0x1234, false, 2}, {0x0F00, 5, true, 0x0500}, {0x0F00, 0x1F, true, 0x0F00},
                {0x8000, 0x8000, false, 1}, {0x8000, 1, true, 0x8000}, {0x0000, 0x1234, false, 0},
                {0x0000, 0x1234, true, 0}};
    for (const BitsCase& c : bits) {
        // ExtractInsertBits() changes its argument in place, so it works on a copy and the case
        // stays intact for ApplyBitfield(), which returns the result.
        uint16_t value = c.value;
        ExtractInsertBits(c.mask, value, c.insert);
        EXPECT_EQ(value, c.expected) << std::hex << c.mask << " " << c.value;
        EXPECT_EQ(ApplyBitfield(c.mask, c.value, c.insert), c.expected);
    }
}

TEST(TextHelpers, BezierPointTruncatesTowardZero) {
    const CurvePoint p0{0, 0}, p1{10, 30}, p2{20, -30}, p3{31, 1};
    CurvePoint out;
    // At t = 0 and t = 1 the curve must hit its end points exactly, with no pull from the control
    // points.
    BezierPoint(out, p0, p1, p2, p3, 0.0);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    BezierPoint(out, p0, p1, p2, p3, 1.0);
    EXPECT_EQ(out.x, 31);
    EXPECT_EQ(out.y, 1);
    // t = 0.5: weights 1/8, 3/8, 3/8, 1/8: x = (0 + 30 + 60 + 31) / 8 = 15.125, y = (0 + 90 -
    // 90 + 1) / 8 = 0.125.
    BezierPoint(out, p0, p1, p2, p3, 0.5);
    EXPECT_EQ(out.x, 15);
    EXPECT_EQ(out.y, 0);
    // Only a negative result tells truncation from rounding down or to the nearest, which would
    // both give -12 here.
    BezierPoint(out, p0, {10, -31}, {20, 0}, {0, 0}, 0.5);
    EXPECT_EQ(out.y, -11); // 3 * -31 / 8 = -11.625, truncated toward zero
}

// The code is month, day and year with two digits each, from text in the form of __DATE__. That
// form pads a one-digit day with a blank, which must become a zero. An unknown month gives 00.
TEST(TextHelpers, BuildDateCode) {
    EXPECT_EQ(BuildDateCode("Dec 12 2026"), "121226");
    EXPECT_EQ(BuildDateCode("Jan  5 2009"), "010509");
    EXPECT_EQ(BuildDateCode("Foo  5 2009"), "000509");
    // The date of the real build changes, so only its length can be checked.
    EXPECT_EQ(GetBuildDateCode().size(), 6u);
}

// Both slashes separate folders. A path without a separator comes back whole as its own folder.
// Only the last dot of the file name starts the extension, so "c.d.e" has the extension "e" and
// its capture path keeps "c.d".
TEST(TextHelpers, Paths) {
    struct Case {
        const char* path;
        const char* folder;
        const char* fileName;
        const char* extension;
        const char* capture;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt", "txt", "C:\\a\\b"},
        {"capture/still.raw", "capture", "still.raw", "raw", "capture/still"},
        {"noext", "noext", "noext", "", "noext"},
        {"", "", "", "", ""},
        // A dot in a folder name does not start an extension.
        {"C:\\v1.2\\capture", "C:\\v1.2", "capture", "", "C:\\v1.2\\capture"},
        {"a.b/c.d.e", "a.b", "c.d.e", "e", "a.b/c.d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetPathFolder(c.path), c.folder);
        EXPECT_EQ(GetPathFileName(c.path), c.fileName);
        EXPECT_EQ(GetPathExtension(c.path), c.extension);
        EXPECT_EQ(MakeCapturePath(c.path), c.capture);
    }
    EXPECT_EQ(GetPathBaseName("C:\\capture\\still"), "still");
}

class SettingsTest : public testing::Test {
protected:
    void SetUp() override { settings_.SetPath(folder_.path() / "Vistrel.ini"); }
    // A save may still be pending when a test ends. It is written out while the folder still
    // exists.
    void TearDown() override { settings_.Flush(); }
    // The file as another reader finds it once the store's writer has saved.
    std::string fileText() {
        settings_.Flush();
        // Binary mode keeps the line ends as stored, since the expected text compares the "\r\n"
        // too.
        std::ifstream in(settings_.GetPath(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    testsupport::TestFolder folder_{"shell_settings"};
    CIniSettings settings_; // ends before the folder is removed
};

// The ids have gaps: 28, in the middle of the range, is as unknown as 99, and both read as 0. That
// is why the option count is lower than the highest id. File options such as 24 also read as 0
// when taken as numbers with nothing stored.
TEST_F(SettingsTest, FreshStartReadsTheTableDefaults) {
    struct Case {
        int id;
        const char* key;
        int defaultValue;
    } cases[] = {
        {0, "Application Pos X", 50},      {2, "Application Width", 700},
        {3, "Application Height", 500},    {5, "IntoDlg Show", 1},
        {12, "SensorCtrl Show", 1},        {19, "ColorPipe Enable", 0},
        {29, "Warning Bad Sequence", 1},   {34, "Play on start", 1},
        {39, "Format Address", 1},         {40, "Format Value", 0},
        {42, "Use SSE2 optimizations", 1}, {24, "VidCap File", 0},
        {43, "Noise CC Matrix File", 0},   {28, "Unknown Option", 0},
        {99, "Unknown Option", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CIniSettings::GetOptionName(c.id), c.key);
        EXPECT_EQ(settings_.GetOption(c.id), c.defaultValue);
    }
    EXPECT_EQ(CIniSettings::OptionCount(), 39);
    EXPECT_EQ(CIniSettings::GetSectionName(1), "WarningDlg");
    EXPECT_EQ(CIniSettings::GetSectionName(2), "Unknown Section");
    // Reading defaults must not create the file.
    EXPECT_FALSE(fs::exists(settings_.GetPath()));
}

TEST_F(SettingsTest, OptionsWriteTheirKeysAndReadBack) {
    // Any value but 0 is true as a bool, and the 7 is kept as it is: the file text below shows 7,
    // not 1.
    ASSERT_TRUE(settings_.SetOption(kOptPlayOnStart, 7));
    EXPECT_TRUE(settings_.GetOptionBool(kOptPlayOnStart));
    ASSERT_TRUE(settings_.SetOptionBool(kOptSaveLastSession, true));
    ASSERT_TRUE(settings_.SetFileOption(kOptCaptureFile, "C:\\temp\\capture"));
    ASSERT_TRUE(settings_.SetProfileIntByKey(kSectionVistrel, "ActivePage for ZI-S110", 3));
    ASSERT_TRUE(settings_.SetProfileIntByKey(kSectionWarningDlg, "Warning[61222]", 7));
    // Option 24 read as a number reads the text of "VidCap File".
    ASSERT_TRUE(settings_.SetFileOption(kOptVidCapFile, "12abc"));
    EXPECT_EQ(settings_.GetOption(kOptVidCapFile), 12);
    EXPECT_EQ(settings_.GetFileOption(kOptCaptureFile, "x"), "C:\\temp\\capture");
    EXPECT_EQ(settings_.GetFileOption(kOptNoiseCcMatrixFile, "dflt"), "dflt");
    // No length limit on a path.
    const std::string longPath = "/capture/" + std::string(2000, 'p');
    ASSERT_TRUE(settings_.SetFileOption(kOptNoiseMeasurementFile, longPath));
    EXPECT_EQ(settings_.GetFileOption(kOptNoiseMeasurementFile, ""), longPath);
    // The queued saves must be on disk before a second IniFile edits the same file, or the
    // deletion could find no key or be undone by a late save.
    ASSERT_TRUE(settings_.Flush());
    ASSERT_TRUE(IniFile(settings_.GetPath()).deleteKey("Vistrel", "Noise Measurement File"));
    // Keys stand in the order in which they were first written within their section. "VidCap File"
    // was set after the warning key, yet it joins the end of [Vistrel], ahead of [WarningDlg].
    EXPECT_EQ(fileText(), "[Vistrel]\r\nPlay on start=7\r\nSave Last Session=1\r\n"
                          "Capture File=C:\\temp\\capture\r\nActivePage for ZI-S110=3\r\n"
                          "VidCap File=12abc\r\n[WarningDlg]\r\nWarning[61222]=7\r\n");
    // Writing a section without content removes its keys, so the next read falls back to the given
    // default of -1.
    ASSERT_TRUE(settings_.WriteSection(kSectionWarningDlg));
    EXPECT_EQ(settings_.GetProfileIntByKey(kSectionWarningDlg, "Warning[61222]", -1), -1);
}

TEST_F(SettingsTest, SuppressedQuestionAnswersSilentlyUntilTheSectionIsCleared) {
    shelltest::ScriptedPrompt prompt;
    prompt.answers[kMsgWriteReadOnly] = kWarningNo;
    // Stands for the user clearing the "show again" box, which makes the answer stick. No is
    // stored as 7.
    prompt.clearShowAgain = true;
    EXPECT_FALSE(ShowWarning(settings_, prompt, kWarningSuppressible, kMsgWriteReadOnly));
    EXPECT_EQ(settings_.GetProfileIntByKey(kSectionWarningDlg, "Warning[61222]", -1), 7);

    // The script would now say Yes. The result stays false and the count stays at 1, which shows
    // that the stored No answered and the prompt was not called.
    prompt.answers[kMsgWriteReadOnly] = kWarningYes;
    EXPECT_FALSE(ShowWarning(settings_, prompt, kWarningSuppressible, kMsgWriteReadOnly));
    EXPECT_EQ(prompt.asked.size(), 1u);

    // Clearing the section forgets the stored answer, so the question is put again and this time
    // gets the scripted Yes.
    ASSERT_TRUE(settings_.WriteSection(kSectionWarningDlg));
    prompt.clearShowAgain = false;
    EXPECT_TRUE(ShowWarning(settings_, prompt, kWarningSuppressible, kMsgWriteReadOnly));
    EXPECT_EQ(prompt.asked.size(), 2u);
    // Ticked box: nothing stored.
    EXPECT_EQ(settings_.GetProfileIntByKey(kSectionWarningDlg, "Warning[61222]", -1), -1);
}

TEST_F(SettingsTest, AlwaysShownMessagesNeverTouchTheStore) {
    shelltest::ScriptedPrompt prompt;
    // Even with the box cleared, a message that is always shown must store nothing. The flush
    // below makes sure that a pending save would have shown up as a file.
    prompt.clearShowAgain = true;
    prompt.answers[kMsgLocateSensorData] = kWarningNo;
    EXPECT_FALSE(ShowWarning(settings_, prompt, kWarningAlwaysShown, kMsgLocateSensorData));
    ShowWarningNoResult(settings_, prompt, kWarningAlwaysShown, kMsgCameraNotFound);
    EXPECT_EQ(prompt.asked, (std::vector<unsigned>{kMsgLocateSensorData, kMsgCameraNotFound}));
    ASSERT_TRUE(settings_.Flush());
    EXPECT_FALSE(fs::exists(settings_.GetPath()));
    // A suppressed message (OK only) stores 1.
    ShowWarningNoResult(settings_, prompt, kWarningSuppressible, kMsgRegisterReadError);
    EXPECT_EQ(settings_.GetProfileIntByKey(kSectionWarningDlg, "Warning[61221]", -1), 1);
    EXPECT_EQ(MessageText(kMsgRegisterReadError), "Error trying to read a register");
    // An id without a text gives an empty string, not an error.
    EXPECT_TRUE(MessageText(1).empty());
}

// The list is declared after the sink because it is constructed with it, and so it also goes away
// first. The camera's registers are added before finish(), as FakeCamera requires.
class WatchListTest : public testing::Test {
protected:
    WatchListTest() : camera_("KOTA2", "ZI-S110") {
        camera_.addRegister("ROW_START", 0x01, 0x07FF, 1, 12);
        camera_.addRegister("GAIN", 0x35, 0x00FF, 1, 8);
        camera_.finish();
    }
    shelltest::FakeCamera camera_;
    shelltest::RecordingSink sink_;
    RegisterWatchList list_{sink_};
};

TEST_F(WatchListTest, PostsOnlyNewValuesToEveryWatcherOfTheRegister) {
    // The register name is found whatever its case: "row_start" and "ROW_START" watch the same
    // address. The arguments after the name are the value already known, the window to post to and
    // the number that comes back as wParam.
    ASSERT_TRUE(AddRegisterWatcher(&list_, 0, &camera_.cam, "row_start", 12, 100, 7));
    ASSERT_TRUE(AddRegisterWatcher(&list_, 0, &camera_.cam, "ROW_START", 12, 200, 9));
    ASSERT_TRUE(AddRegisterWatcher(&list_, 0, &camera_.cam, "GAIN", 8, 100, 1));
    // Two refusals: a register the camera does not have, and window 0.
    EXPECT_FALSE(AddRegisterWatcher(&list_, 0, &camera_.cam, "NO_SUCH", 0, 100, 2));
    EXPECT_FALSE(AddRegisterWatcher(&list_, 0, &camera_.cam, "GAIN", 0, 0, 2));

    // The watchers were added with 12 as the known value, so a report of 12 is no change.
    NotifyRegisterWatchers(&list_, 0, 0x01, 12); // same value: nothing
    EXPECT_TRUE(sink_.posts.empty());
    NotifyRegisterWatchers(&list_, 0, 0x01, 40);
    // The first report of 40 became the known value, so the repeat posts nothing.
    NotifyRegisterWatchers(&list_, 0, 0x01, 40);
    // 9 differs from the known 8, but the watcher of GAIN is in address space 0 and a report from
    // space 1 does not match it.
    NotifyRegisterWatchers(&list_, 1, 0x35, 9); // other address space
    ASSERT_EQ(sink_.posts.size(), 2u);
    EXPECT_EQ(sink_.posts[0].window, 100u);
    EXPECT_EQ(sink_.posts[0].message, WM_REGISTER_CHANGED);
    EXPECT_EQ(sink_.posts[0].wParam, 7u);
    EXPECT_EQ(sink_.posts[0].lParam, 40);
    EXPECT_EQ(sink_.posts[1].window, 200u);
    EXPECT_EQ(sink_.posts[1].wParam, 9u);
    NotifyRegisterWatchers(&list_, 0, 0x01, 41);
    // Both watchers of the register hear of 41, which adds two posts to the two before.
    EXPECT_EQ(sink_.posts.size(), 4u);
}

TEST_F(WatchListTest, WatchersOfGoneWindowsAreDropped) {
    ASSERT_TRUE(AddRegisterWatcher(&list_, 0, &camera_.cam, "ROW_START", 12, 100, 7));
    ASSERT_TRUE(AddRegisterWatcher(&list_, 0, &camera_.cam, "ROW_START", 12, 200, 9));
    ASSERT_TRUE(AddRegisterWatcher(&list_, 0, &camera_.cam, "GAIN", 8, 300, 1));
    sink_.goneWindows.push_back(100);
    // The attempt to post to window 100 finds it gone and drops its watcher, without disturbing
    // the post to window 200 that follows. Three watchers become two; the one of GAIN was not
    // touched by this report.
    NotifyRegisterWatchers(&list_, 0, 0x01, 13);
    ASSERT_EQ(list_.watchers().size(), 2u);
    EXPECT_EQ(list_.watchers()[0].window, 200u);
    // removeWindow() returns how many watchers it took out.
    EXPECT_EQ(list_.removeWindow(300), 1u);
    ASSERT_EQ(list_.watchers().size(), 1u);
    // Only the post to window 200 was recorded: none for the gone window, and none caused by the
    // removal.
    EXPECT_EQ(sink_.posts.size(), 1u);
}

} // namespace
