/*
 * Checks the functions that list, read and edit the sections of a preset ini file. Before each
 * test, SetUp writes a file of five sections into a scratch folder; the tests change it and read
 * it back through lines and PresetSectionNames, and TearDown deletes the folder. Checks and edits
 * answer with a PresetEdit code, so a refusal is tested by its code and by the unchanged file. A
 * rename onto another preset asks through a callback, which the tests use to accept, decline or
 * count the questions.
 */
#include "preset_fixture.h"

#include "shell/preset_file.h"

#include "ini/ini_file.h"

#include <string>
#include <vector>

namespace {

using namespace zi::shell;
using presettest::scratchFolder;
using presettest::writeFile;

class PresetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = scratchFolder("preset_file");
        file_ = (folder_ / "presets.ini").string();
        // Reset and Viewfinder ON are in the file but not in ListedPresetSections; Default
        // Registers cannot be saved onto, yet it is listed. With both kinds present, the full
        // count of five differs from the listed three.
        writeFile(file_, "[Reset]\r\nREG=0x0D,1\r\n[Default Registers]\r\nREG=0x2B,0x20\r\n"
                         "[Viewfinder ON]\r\nREG=0x20,3\r\n[Init]\r\nREG=0x2B,0x30\r\n"
                         "[Other]\r\nREG=0x2C,0x31\r\n");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::vector<std::string> lines(const char* section) const {
        return ReadPresetSection(file_, section);
    }

    std::filesystem::path folder_;
    std::string file_;
};

TEST_F(PresetFileTest, TheListLeavesOutTheSectionsCommandsRun) {
    EXPECT_EQ(ListedPresetSections(file_),
              (std::vector<std::string>{"Default Registers", "Init", "Other"}));
    EXPECT_EQ(PresetSectionNames(file_).size(), 5u);
    EXPECT_TRUE(ReservedPresetSectionExists(file_, kPresetViewfinderOn));
    EXPECT_FALSE(ReservedPresetSectionExists(file_, kPresetViewfinderOff));
}

// The checks of Save, New, Rename and Delete, and what each leaves in the file.
TEST_F(PresetFileTest, RefusedEditsLeaveTheFileAlone) {
    struct Case {
        const char* what;
        PresetEdit result;
        PresetEdit expected;
    };
    int confirmations = 0;
    auto decline = [&](const std::string&) {
        ++confirmations;
        return false;
    };
    // The initializer calls every function here, in order and on the same file, before the loop
    // compares anything. The file checks after the loop therefore cover all these calls together.
    // Names are matched without regard to case, and a name of blanks counts as empty.
    const std::vector<Case> cases = {
        {"save without selection", CheckPresetSaveTarget(""), PresetEdit::NoSelection},
        {"save onto Last Session", CheckPresetSaveTarget("Last Session"),
         PresetEdit::ReservedSource},
        {"save onto default registers", CheckPresetSaveTarget("default registers"),
         PresetEdit::ReservedSource},
        {"save onto Init", CheckPresetSaveTarget("Init"), PresetEdit::Done},
        {"new reserved", CheckNewPresetName(file_, "RESET"), PresetEdit::ReservedName},
        {"new existing", CheckNewPresetName(file_, "init"), PresetEdit::NameExists},
        {"new blank", CheckNewPresetName(file_, "  "), PresetEdit::EmptyName},
        {"new bracket", CheckNewPresetName(file_, "a]b"), PresetEdit::InvalidName},
        {"new fresh", CheckNewPresetName(file_, "Fresh"), PresetEdit::Done},
        {"rename nothing", RenamePreset(file_, "", "X", decline), PresetEdit::NoSelection},
        {"rename reserved", RenamePreset(file_, "Reset", "X", decline), PresetEdit::ReservedSource},
        {"rename onto reserved", RenamePreset(file_, "Init", "reset", decline),
         PresetEdit::ReservedName},
        {"rename onto last session", RenamePreset(file_, "Init", "Last Session", decline),
         PresetEdit::ReservedName},
        {"rename to empty", RenamePreset(file_, "Init", " ", decline), PresetEdit::EmptyName},
        {"rename onto existing, declined", RenamePreset(file_, "Init", "Other", decline),
         PresetEdit::NameExists},
        {"rename missing", RenamePreset(file_, "Gone", "X", decline), PresetEdit::Missing},
        {"delete reserved", DeletePreset(file_, "viewfinder on"), PresetEdit::ReservedSource},
        {"delete nothing", DeletePreset(file_, ""), PresetEdit::NoSelection},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    // Only the rename of Init onto Other gets as far as asking; the other refusals are decided
    // without a question.
    EXPECT_EQ(confirmations, 1);
    EXPECT_EQ(lines("Init"), (std::vector<std::string>{"REG=0x2B,0x30"}));
    EXPECT_EQ(lines("Other"), (std::vector<std::string>{"REG=0x2C,0x31"}));
    EXPECT_EQ(lines("Reset"), (std::vector<std::string>{"REG=0x0D,1"}));
    EXPECT_EQ(PresetSectionNames(file_).size(), 5u);
    EXPECT_FALSE(PresetEditMessage(PresetAction::New, PresetEdit::NameExists).empty());
}

TEST_F(PresetFileTest, RenameOntoAnExistingPresetReplacesItWhenConfirmed) {
    std::vector<std::string> asked;
    EXPECT_EQ(RenamePreset(file_, "Init", "Other",
                           [&](const std::string& name) {
                               asked.push_back(name);
                               return true;
                           }),
              PresetEdit::Done);
    // The question names the preset that would be overwritten, not the one being renamed.
    EXPECT_EQ(asked, (std::vector<std::string>{"Other"}));
    EXPECT_EQ(lines("Other"), (std::vector<std::string>{"REG=0x2B,0x30"}));
    EXPECT_FALSE(zi::IniFile(file_).hasSection("Init"));

    // Only the spelling changes.
    EXPECT_EQ(RenamePreset(file_, "Other", "OTHER", nullptr), PresetEdit::Done);
    // No callback was passed above, so a change of case must not be taken for a clash with an
    // existing preset.
    EXPECT_EQ(PresetSectionNames(file_).back(), "OTHER");
    EXPECT_EQ(lines("OTHER"), (std::vector<std::string>{"REG=0x2B,0x30"}));
}

// No size limit: a section far beyond 64 KB keeps every line through a rename and an append,
// and a file with many sections lists them all.
TEST_F(PresetFileTest, LargeSectionsAndManySectionsKeepEverything) {
    std::vector<std::string> big;
    // Each line has 45 characters plus the digits of i, so the section comes to about 146,000
    // characters, more than twice 64 KB.
    for (int i = 0; i < 3000; ++i)
        big.push_back("REG=0x2B," + std::to_string(i) + " // a comment that pads the line out");
    ASSERT_TRUE(ReplacePresetSection(file_, "Big", big));
    ASSERT_EQ(RenamePreset(file_, "Big", "Bigger", nullptr), PresetEdit::Done);
    ASSERT_TRUE(AppendPresetLine(file_, "Bigger", "DELAY", "10"));
    // ReadPresetSection returns trailing comments as part of the line, so the padding is compared
    // as well.
    std::vector<std::string> expected = big;
    expected.push_back("DELAY=10");
    EXPECT_EQ(lines("Bigger"), expected);

    // AppendPresetLine creates a section that is missing, so each call adds one preset.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(AppendPresetLine(
            file_, "A preset with a rather long name number " + std::to_string(i), "DELAY", "1"));
    EXPECT_EQ(ListedPresetSections(file_).size(), 4u + 200u); // with "Bigger"
}

TEST_F(PresetFileTest, WritesToAnUnwritableFileReportFailure) {
    // A regular file stands where the path needs a folder, so the write fails for every user,
    // including root, whom file permissions would not stop.
    const std::string blocked = (folder_ / "presets.ini" / "inside.ini").string();
    EXPECT_FALSE(ReplacePresetSection(blocked, "Init", {"REG=1,2"}));
    EXPECT_FALSE(AppendPresetLine(blocked, "Init", "REG", "1,2"));
    EXPECT_FALSE(ClearPresetSection(blocked, "Init"));
}

TEST_F(PresetFileTest, PresetPathsIgnoreCaseAndBackslashes) {
    writeFile(folder_ / "apps_data" / "ZI-S110.ini", "[Reset]\r\nREG=0x0D,1\r\n");
    // The separator before the file name and the case of the file name differ from what is on
    // disk; the folder part is exact.
    const std::string asked = (folder_ / "apps_data").string() + "\\zi-s110.INI";
    EXPECT_EQ(PresetFilePath(asked), folder_ / "apps_data" / "ZI-S110.ini");
    EXPECT_TRUE(PresetSectionExists(asked, "reset"));
}

} // namespace
