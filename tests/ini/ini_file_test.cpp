/*
 * Edits a small settings file through zi::IniFile and compares what is on disk byte for byte, so
 * damage to lines an edit should not touch is caught as well as wrong values. The fixture's tests
 * each start from a fresh copy of kFixture. Expected files are made by applying the same edit to a
 * copy of that string, located by its text. Refused writes are checked against the untouched
 * fixture, and accepted ones are also read back through the object that made them. Integer parsing
 * is tested on its own, without a file.
 */
#include "ini/ini_file.h"
#include "testsupport/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR and LF as stored, which the line-ending checks rely on. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces any earlier content. The stream closes on return, so the bytes are in the file before
// an IniFile reads it.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A settings file as the program and a user's editor leave it: CRLF, comments, odd spacing,
// keys with brackets and spaces, a preset section with repeated keys.
const std::string kFixture = "; Vistrel settings\r\n"
                             "[Vistrel]\r\n"
                             "Application Pos X=120\r\n"
                             "  play on START =  0  \r\n"
                             "Capture File=C:\\temp\\capture\r\n"
                             "Quoted=\"  spaced value \"\r\n"
                             "Formula=a=b=c\r\n"
                             "Number Tail=12abc\r\n"
                             "Negative=-7\r\n"
                             "Empty=\r\n"
                             "\r\n"
                             "[WarningDlg]\r\n"
                             "Warning[61222]=7\r\n"
                             "\r\n"
                             "[Reset]\r\n"
                             "REG=RESET, 1\r\n"
                             "DELAY=10\r\n"
                             "REG=RESET, 0\r\n";

// GoogleTest builds a new object for each test, so edits made by one test do not reach the next.
class IniFileTest : public testing::Test {
protected:
    void SetUp() override { writeBytes(path_, kFixture); }
    testsupport::TestFolder folder_{"ini_file_test"};
    // Must stay declared after folder_: members are initialised in declaration order and this path
    // is built from the folder's.
    const fs::path path_ = folder_.path() / "Vistrel.ini";
};

TEST_F(IniFileTest, LooksUpIgnoringCaseAndKeepsValuesUnescaped) {
    const zi::IniFile ini(path_);
    struct Case {
        const char* section;
        const char* key;
        const char* expected; // nullptr: missing
    } cases[] = {
        {"vistrel", "APPLICATION POS X", "120"},
        {"Vistrel", "Play on start", "0"},
        {"Vistrel", "Capture File", "C:\\temp\\capture"}, // backslashes stay as written
        {"Vistrel", "Quoted", "  spaced value "},         // quotes dropped, inside kept
        {"Vistrel", "Formula", "a=b=c"},                  // the first "=" splits
        {"Vistrel", "Empty", ""},
        {"WARNINGDLG", "warning[61222]", "7"},
        {"Vistrel", "Missing", nullptr},
        {"NoSuchSection", "Application Pos X", nullptr},
        {"Vistrel", "; Vistrel settings", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The optional separates a missing key from one with nothing after the "=": "Empty" yields
        // an empty string, "Missing" yields no value. A comment line cannot be found as a key.
        const auto value = ini.readString(c.section, c.key);
        if (c.expected == nullptr) {
            EXPECT_FALSE(value.has_value());
        } else {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(*value, c.expected);
        }
    }
}

// The default stands in for a missing key and for an empty value, but not for text without leading
// digits: the path in "Capture File" gives 0, not 5. "12abc" stops at the first letter and gives
// 12.
TEST_F(IniFileTest, IntegersParseTheDecimalPrefixAndFallBackToTheDefault) {
    const zi::IniFile ini(path_);
    struct Case {
        const char* key;
        int defaultValue;
        int expected;
    } cases[] = {
        {"Application Pos X", 5, 120}, {"Number Tail", 5, 12}, {"Negative", 5, -7},
        {"Capture File", 5, 0},        {"Empty", -1, -1},      {"Missing", -1, -1},
        {"Missing", -123456, -123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.getInt("Vistrel", c.key, c.defaultValue), c.expected);
    }
}

TEST_F(IniFileTest, WritesReplaceInPlaceAppendAndKeepEveryOtherByte) {
    zi::IniFile ini(path_);
    // The lookup ignores case, and the replaced line keeps the key as spelled in the file, not as
    // passed here.
    ASSERT_TRUE(ini.writeString("vistrel", "application pos x", "77"));
    ASSERT_TRUE(ini.writeInt("WarningDlg", "Warning[5]", 1));
    ASSERT_TRUE(ini.writeString("Vistrel", "ActivePage for X", "3"));
    ASSERT_TRUE(ini.writeString("Last Session", "REG", "RESET, 2"));

    std::string expected = kFixture;
    expected.replace(expected.find("Application Pos X=120"), 21, "Application Pos X=77");
    // A new key goes after the section's last key line and before the blank line that separates it
    // from the next section. The 8 is the length of "Empty=" with its CRLF, and the 18 below is
    // that of the Warning[61222] line with its own.
    expected.replace(expected.find("Empty=\r\n") + 8, 0, "ActivePage for X=3\r\n");
    expected.replace(expected.find("Warning[61222]=7\r\n") + 18, 0, "Warning[5]=1\r\n");
    // A section that does not exist yet is added at the end of the file, without a blank line
    // before it.
    expected += "[Last Session]\r\nREG=RESET, 2\r\n";
    EXPECT_EQ(readBytes(path_), expected);

    EXPECT_EQ(ini.getInt("WarningDlg", "Warning[5]", -1), 1);
    EXPECT_EQ(ini.getString("Vistrel", "ActivePage for X", ""), "3");
}

TEST_F(IniFileTest, SectionReadsReturnRawLinesWithRepeatedKeys) {
    zi::IniFile ini(path_);
    // Writing the first REG of a preset changes that line only; the second REG stays.
    ASSERT_TRUE(ini.writeString("Reset", "reg", "RESET, 3"));
    // The lines come back whole and in file order, which is how a caller sees both REG entries; a
    // lookup by key could give only one value.
    EXPECT_EQ(ini.readSection("RESET"),
              (std::vector<std::string>{"REG=RESET, 3", "DELAY=10", "REG=RESET, 0"}));
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Vistrel", "WarningDlg", "Reset"}));
    EXPECT_TRUE(ini.hasSection("warningdlg"));
    EXPECT_TRUE(ini.readSection("Nothing").empty());
}

TEST_F(IniFileTest, DeletesAndClearsSectionsAndKeys) {
    zi::IniFile ini(path_);
    ASSERT_TRUE(ini.deleteSection("warningdlg"));
    EXPECT_EQ(ini.getInt("WarningDlg", "Warning[61222]", -1), -1);
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Vistrel", "Reset"}));

    // Replacing with no lines empties the section but keeps its header, whereas deleteSection
    // above also removes the header and the blank line after the section.
    ASSERT_TRUE(ini.replaceSection("Reset", {}));
    EXPECT_TRUE(ini.hasSection("Reset"));
    EXPECT_TRUE(ini.readSection("Reset").empty());

    ASSERT_TRUE(ini.deleteKey("Vistrel", "NEGATIVE"));
    EXPECT_FALSE(ini.readString("Vistrel", "Negative").has_value());
    EXPECT_EQ(ini.getInt("Vistrel", "Application Pos X", 0), 120);

    std::string expected = kFixture;
    expected.erase(expected.find("Negative=-7\r\n"), 13);
    expected.erase(expected.find("[WarningDlg]"),
                   std::string("[WarningDlg]\r\nWarning[61222]=7\r\n\r\n").size());
    // Without a length, erase cuts to the end of the string. That fits because Reset is the last
    // section, and only its header is left.
    expected.erase(expected.find("REG=RESET, 1"));
    EXPECT_EQ(readBytes(path_), expected);
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndLfFilesAreRewrittenWithCrlf) {
    const fs::path missing = folder_.path() / "absent.ini";
    zi::IniFile absent(missing);
    EXPECT_EQ(absent.getInt("Vistrel", "Play on start", 1), 1);
    EXPECT_TRUE(absent.sectionNames().empty());
    // Deleting from a file that does not exist succeeds, as there is nothing to remove, and must
    // not create the file. The first real write creates it.
    EXPECT_TRUE(absent.deleteSection("Vistrel"));
    EXPECT_FALSE(fs::exists(missing));
    ASSERT_TRUE(absent.writeString("Vistrel", "Play on start", "0"));
    EXPECT_EQ(readBytes(missing), "[Vistrel]\r\nPlay on start=0\r\n");

    const fs::path unix = folder_.path() / "unix.ini";
    writeBytes(unix, "[A]\nx = 1\ny=2");
    zi::IniFile lf(unix);
    EXPECT_EQ(lf.getInt("a", "X", 0), 1);
    EXPECT_EQ(lf.getInt("a", "y", 0), 2);
    ASSERT_TRUE(lf.writeString("A", "z", "3"));
    // The save turns every line ending into CRLF and ends the last line, which had no ending. The
    // blanks in "x = 1" stay, because that line was not the one written.
    EXPECT_EQ(readBytes(unix), "[A]\r\nx = 1\r\ny=2\r\nz=3\r\n");
    // No temporary file is left beside the saved one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 3);
}

TEST_F(IniFileTest, RefusesWritesThatWouldBreakTheFileStructure) {
    zi::IniFile ini(path_);
    // A line break in the value would put a section header of its own into the file. A key "a=b"
    // would be read back as key "a", since the first "=" splits the line.
    EXPECT_FALSE(ini.writeString("Vistrel", "Capture File", "a\r\n[Injected]\r\nx=1"));
    EXPECT_FALSE(ini.writeString("Vistrel", "a=b", "1"));
    EXPECT_FALSE(ini.writeString("Vistrel", " ", "1"));
    EXPECT_FALSE(ini.writeString("Vis]trel", "k", "1"));
    EXPECT_FALSE(ini.writeString("", "k", "1"));
    // Replacement lines are held to the same rule: none may be a header or contain a line break,
    // and one bad line refuses the whole call. The single comparison at the end covers all the
    // refusals above it.
    EXPECT_FALSE(ini.replaceSection("Reset", {"REG=A, 1", "[Other]"}));
    EXPECT_FALSE(ini.replaceSection("Reset", {"REG=A, 1\nREG=B, 2"}));
    EXPECT_EQ(readBytes(path_), kFixture);
}

// Hand-edited names and values: a write either reads back exactly under the names it was
// given, or is refused with the file unchanged. `stored` is the line the file must then hold.
TEST_F(IniFileTest, EveryWriteThatSucceedsReadsBack) {
    // The UTF-8 byte order mark. In front of a key it is kept as part of the name, but it does not
    // make a following "[" acceptable.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        std::string header = {}; // the section line the file holds afterwards ("" when refused)
        std::string stored = {}; // the key line the file holds afterwards ("" when refused)
    };
    // A key starting with "[" or ";" would be read as a header or a comment, so it is refused;
    // inside the name both are fine. Values get added quotes when they have outer blanks or
    // already stand in a matching pair: "q" is stored with a second pair, the reader takes one
    // off, and the original pair remains. An unpaired leading quote needs none.
    const Case cases[] = {
        {.section = "Vistrel", .key = "[x", .value = "v"},
        {.section = "Vistrel", .key = "  [x", .value = "v"},
        {.section = "Vistrel", .key = bom + "[x", .value = "v"},
        {.section = "Vistrel", .key = ";x", .value = "v"},
        {.section = "Vistrel", .key = "a=b", .value = "v"},
        {.section = "Vistrel", .key = " \t", .value = "v"},
        {.section = "Vis]trel", .key = "k", .value = "v"},
        {.section = "Vistrel", .key = "k", .value = "a\nb"},
        {.section = "Vistrel", .key = "k", .value = "a\rb"},
        {.section = "Vistrel",
         .key = "a[b]",
         .value = "v",
         .header = "[Vistrel]",
         .stored = "a[b]=v"},
        {.section = "Vistrel",
         .key = "a;b",
         .value = "v",
         .header = "[Vistrel]",
         .stored = "a;b=v"},
        {.section = "Vistrel",
         .key = bom + "x",
         .value = "v",
         .header = "[Vistrel]",
         .stored = bom + "x=v"},
        {.section = "[x", .key = "k", .value = "v", .header = "[[x]", .stored = "k=v"},
        {.section = ";S", .key = "k", .value = "v", .header = "[;S]", .stored = "k=v"},
        {.section = "a=b", .key = "k", .value = "v", .header = "[a=b]", .stored = "k=v"},
        // Names lose their blanks, as the reader's do.
        {.section = " New ", .key = "\tkey ", .value = "v", .header = "[New]", .stored = "key=v"},
        {.section = " Vistrel",
         .key = " Negative ",
         .value = "5",
         .header = "[Vistrel]",
         .stored = "Negative=5"},
        // Values keep theirs inside quotes the reader takes off.
        {.section = "Vistrel",
         .key = "k",
         .value = "  v ",
         .header = "[Vistrel]",
         .stored = "k=\"  v \""},
        {.section = "Vistrel",
         .key = "k",
         .value = "\t",
         .header = "[Vistrel]",
         .stored = "k=\"\t\""},
        {.section = "Vistrel",
         .key = "k",
         .value = "\"q\"",
         .header = "[Vistrel]",
         .stored = "k=\"\"q\"\""},
        {.section = "Vistrel",
         .key = "k",
         .value = "'q'",
         .header = "[Vistrel]",
         .stored = "k=\"'q'\""},
        {.section = "Vistrel",
         .key = "k",
         .value = "\"half",
         .header = "[Vistrel]",
         .stored = "k=\"half"},
        {.section = "Vistrel",
         .key = "k",
         .value = "a=b",
         .header = "[Vistrel]",
         .stored = "k=a=b"},
        {.section = "Vistrel",
         .key = "Empty",
         .value = "",
         .header = "[Vistrel]",
         .stored = "Empty="},
        {.section = "Vistrel",
         .key = "Quoted",
         .value = "plain",
         .header = "[Vistrel]",
         .stored = "Quoted=plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.section + "] " + c.key + "=" + c.value);
        // Restored for each row, so a row is not affected by what the previous one wrote.
        writeBytes(path_, kFixture);
        zi::IniFile ini(path_);
        const bool written = ini.writeString(c.section, c.key, c.value);
        const std::string after = readBytes(path_);
        if (c.stored.empty()) {
            EXPECT_FALSE(written);
            EXPECT_EQ(after, kFixture);
            continue;
        }
        ASSERT_TRUE(written);
        // An optional without a value is unequal to any string, so a key that cannot be found
        // fails here too.
        EXPECT_EQ(ini.readString(c.section, c.key), c.value);
        // The file holds the header once and the key line inside its section.
        const size_t header = after.find("\r\n" + c.header + "\r\n");
        ASSERT_NE(header, std::string::npos) << after;
        EXPECT_EQ(after.find("\r\n" + c.header + "\r\n", header + 1), std::string::npos) << after;
        // The line breaks on both sides make this match a whole line, and the search starts at the
        // header, so the same text in an earlier section does not count.
        const size_t stored = after.find("\r\n" + c.stored + "\r\n", header);
        ASSERT_NE(stored, std::string::npos) << after;
        // The next header after the section's own must also be the next one after the key line;
        // otherwise the key landed in a later section. Adding 2 steps past the line break in front
        // of the header so that it does not match itself. For the last section both searches give
        // npos.
        EXPECT_EQ(after.find("\r\n[", header + 2), after.find("\r\n[", stored)) << after;
        // A second save of the same write changes nothing.
        ASSERT_TRUE(ini.writeString(c.section, c.key, c.value));
        EXPECT_EQ(readBytes(path_), after);
    }
}

// A name is looked up as it stands in the file, whatever blanks the caller puts around it.
TEST_F(IniFileTest, NamesWithBlanksFindTheSectionAndKeyOnce) {
    zi::IniFile ini(path_);
    ASSERT_TRUE(ini.writeString(" S", "k ", "1"));
    // This must overwrite the value written just before, not add a second "k" line or a second [S]
    // header.
    ASSERT_TRUE(ini.writeString(" S", " k", "2"));
    EXPECT_EQ(ini.getInt("S", "k", -1), 2);
    EXPECT_EQ(ini.sectionNames(),
              (std::vector<std::string>{"Vistrel", "WarningDlg", "Reset", "S"}));
    EXPECT_TRUE(ini.hasSection("  s  "));
    EXPECT_EQ(ini.readSection(" Reset\t").size(), 3u);
    ASSERT_TRUE(ini.deleteKey("\tS", "K\t"));
    EXPECT_FALSE(ini.readString("S", "k").has_value());
    ASSERT_TRUE(ini.replaceSection(" S ", {"a=1"}));
    ASSERT_TRUE(ini.deleteSection("S "));
    // With section S deleted, the fixture's exact bytes must be back: a header or key stored under
    // a blank-padded spelling would still be there.
    EXPECT_EQ(readBytes(path_), kFixture);
}

// Several edits in one read and one save, in order: a later value of a key wins, a section
// cleared after a key was set there loses it, and keys set after the clear stay. An edit the
// file would refuse refuses the whole batch, the file unchanged. Edits that change no line write
// nothing: the file is not replaced (same inode, same bytes).
TEST_F(IniFileTest, EditsGoTogetherInOneSave) {
    using Edit = zi::IniFile::Edit;
    zi::IniFile ini(path_);
    // Application Pos X ends as 2. Warning[5] is set and then cleared together with the fixture's
    // Warning[61222], so Warning[6] alone stands under [WarningDlg]. The blank line before [Reset]
    // survives the clear.
    ASSERT_TRUE(ini.apply({
        {Edit::Kind::SetValue, "Vistrel", "Application Pos X", "1"},
        {Edit::Kind::SetValue, "vistrel", "APPLICATION POS X", "2"},
        {Edit::Kind::SetValue, "WarningDlg", "Warning[5]", "1"},
        {Edit::Kind::ClearSection, "WarningDlg", "", ""},
        {Edit::Kind::SetValue, "WarningDlg", "Warning[6]", "7"},
        {Edit::Kind::SetValue, "New", "k", "v"},
    }));
    std::string expected = kFixture;
    expected.replace(expected.find("Application Pos X=120"), 21, "Application Pos X=2");
    expected.replace(expected.find("Warning[61222]=7"), 16, "Warning[6]=7");
    expected += "[New]\r\nk=v\r\n";
    EXPECT_EQ(readBytes(path_), expected);

    // The first edit is valid by itself, yet it must not reach the file, because the second has
    // "=" in its key.
    EXPECT_FALSE(ini.apply({{Edit::Kind::SetValue, "Vistrel", "Application Pos X", "3"},
                            {Edit::Kind::SetValue, "Vistrel", "a=b", "1"}}));
    EXPECT_EQ(readBytes(path_), expected);

    // Equal bytes alone could not tell a skipped save from one that wrote the same content again,
    // so the inode is compared as well.
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    // Both values are already in the file. "K" differs from the stored "k" only in case, which
    // does not count as a change.
    ASSERT_TRUE(ini.apply({{Edit::Kind::SetValue, "Vistrel", "Application Pos X", "2"},
                           {Edit::Kind::SetValue, "New", "K", "v"}}));
    ASSERT_TRUE(ini.writeInt("WarningDlg", "Warning[6]", 7));
    // Deleting a key that is not there succeeds and leaves the file alone.
    ASSERT_TRUE(ini.deleteKey("Vistrel", "Not There"));
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readBytes(path_), expected);
}

// Leading blanks and one sign are accepted, and parsing stops at the first character that is not a
// decimal digit, so "0x1F" gives 0. Too large a number wraps at 32 bits instead of stopping at the
// limit: 4294967297 is 2^32 + 1 and gives 1.
TEST(IniFileParse, ProfileIntegers) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {"  -13x", -13}, {"+8", 8}, {"0x1F", 0}, {"x9", 0}, {"4294967297", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zi::IniFile::parseProfileInt(c.text), c.expected);
    }
}

} // namespace
