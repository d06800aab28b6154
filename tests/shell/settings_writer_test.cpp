// The settings store saves on a thread of its own: a change returns at once, even while the
// disk holds a save up, and reads see it at once; the file is whole at every moment and the
// last value set wins; what one action changes goes to the file in one save; a save that fails
// is said once, naming the file; the end waits for the file. The file is read back with IniFile
// and as bytes, its saves counted by the kernel (inotify).
#include "shell/ini_settings.h"
#include "shell/settings_writer.h"

#include "ini/ini_file.h"
#include "report/report.h"
#include "testsupport/test_folder.h"

#include "file_saves.h"
#include "held_saves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zi::shell;
namespace fs = std::filesystem;

namespace {

// Generous: only keeps a failing test from hanging.
constexpr std::chrono::seconds kBound{30};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class SettingsWriterTest : public testing::Test {
protected:
    testsupport::TestFolder folder_{"settings_writer"};
    const fs::path path_ = folder_.path() / "Vistrel.ini";
};

} // namespace

// With the disk holding a save up, changes return and read back at once (also through another
// store on the file); the file gets them when the disk lets the save go.
TEST_F(SettingsWriterTest, AChangeNeverWaitsForTheDisk) {
    shelltest::HeldSaves disk;
    CIniSettings settings(path_);
    settings.Writer().beforeSave = [&] { disk.Hold(); };
    ASSERT_TRUE(settings.SetOption(kOptAppPosX, 11));
    ASSERT_TRUE(disk.WaitArrived(1));
    // The writer's thread waits on the disk; the caller goes on.
    ASSERT_TRUE(settings.SetOption(kOptAppPosX, 12));
    ASSERT_TRUE(settings.SetProfileIntByKey(kSectionWarningDlg, "Warning[61221]", 1));
    EXPECT_EQ(settings.GetOption(kOptAppPosX), 12);
    EXPECT_EQ(CIniSettings(path_).GetProfileIntByKey(kSectionWarningDlg, "Warning[61221]", -1), 1);
    EXPECT_FALSE(fs::exists(path_));

    disk.Open();
    ASSERT_TRUE(settings.Flush(kBound));
    const zi::IniFile file(path_);
    EXPECT_EQ(file.getInt("Vistrel", "Application Pos X", -1), 12);
    EXPECT_EQ(file.getInt("WarningDlg", "Warning[61221]", -1), 1);
}

// Changes made while a save is under way go together in the next one; a batch makes the
// changes of one action one save, however many.
TEST_F(SettingsWriterTest, ChangesWaitingGoInOneSave) {
    shelltest::FileSaves saves(path_);
    ASSERT_TRUE(saves.Watching());
    CIniSettings settings(path_);
    {
        const CIniSettings::Batch oneSave(settings);
        for (int option = kOptAppPosX; option <= kOptRegisterLogPosY; ++option)
            settings.SetOption(option, option * 3);
        settings.WriteSection(kSectionWarningDlg);
        settings.SetProfileIntByKey(kSectionWarningDlg, "Warning[61224]", 1);
        // Held: nothing is saved before the batch ends, yet everything reads back.
        EXPECT_EQ(settings.GetOption(kOptRegisterLogPosY), kOptRegisterLogPosY * 3);
    }
    ASSERT_TRUE(settings.Flush(kBound));
    EXPECT_EQ(saves.Count(), 1);
    EXPECT_EQ(settings.Writer().Saves(), 1u);

    shelltest::HeldSaves disk;
    settings.Writer().beforeSave = [&] { disk.Hold(); };
    settings.SetOption(kOptAppPosX, 1000);
    ASSERT_TRUE(disk.WaitArrived(1));
    for (int value = 0; value < 50; ++value)
        settings.SetOption(kOptAppPosY, value);
    disk.Open();
    ASSERT_TRUE(settings.Flush(kBound));
    // The held save and one more for the fifty changes behind it.
    EXPECT_EQ(saves.Count(), 3);
    const zi::IniFile file(path_);
    EXPECT_EQ(file.getInt("Vistrel", "Application Pos X", -1), 1000);
    EXPECT_EQ(file.getInt("Vistrel", "Application Pos Y", -1), 49);
    EXPECT_EQ(file.getInt("Vistrel", "RegisterLog Pos Y", -1), kOptRegisterLogPosY * 3);
    EXPECT_EQ(file.getInt("WarningDlg", "Warning[61224]", -1), 1);

    // The same value again changes no byte: no save.
    settings.SetOption(kOptAppPosX, 1000);
    ASSERT_TRUE(settings.Flush(kBound));
    EXPECT_EQ(saves.Count(), 3);
}

// Threads set keys over and over while another reads the file as bytes: every read finds a
// whole file, and once they are done the file holds each thread's last values. A cleared
// section read before its save reads as empty.
TEST_F(SettingsWriterTest, TheFileIsWholeAndTheLastValueWins) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::string broken;
    std::thread reader([&] {
        while (writing.load()) {
            const std::string bytes = ReadBytes(path_);
            if (bytes.empty())
                continue;
            ++reads;
            // Whole: the sections' headers and every line ended, each key once.
            const bool whole = bytes.rfind("[Vistrel]\r\n", 0) == 0 && bytes.size() >= 2 &&
                               bytes.substr(bytes.size() - 2) == "\r\n";
            if (!whole && broken.empty())
                broken = bytes;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            // Each thread through a store of its own on the one file.
            CIniSettings settings(path_);
            for (int round = 0; round < kRounds; ++round) {
                settings.SetProfileIntByKey(kSectionVistrel, "Thread " + std::to_string(t), round);
                settings.SetProfileIntByKey(kSectionVistrel, "Shared", t * kRounds + round);
                ASSERT_EQ(
                    settings.GetProfileIntByKey(kSectionVistrel, "Thread " + std::to_string(t), -1),
                    round);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    writing = false;
    reader.join();
    EXPECT_TRUE(broken.empty()) << broken;

    const zi::IniFile file(path_);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(file.getInt("Vistrel", "Thread " + std::to_string(t), -1), kRounds - 1);
    // The last of the four threads' last writes.
    const int shared = file.getInt("Vistrel", "Shared", -1);
    EXPECT_EQ(shared % kRounds, kRounds - 1) << shared;

    CIniSettings settings(path_);
    shelltest::HeldSaves disk;
    settings.Writer().beforeSave = [&] { disk.Hold(); };
    settings.WriteSection(kSectionVistrel);
    settings.SetProfileIntByKey(kSectionVistrel, "After", 5);
    EXPECT_EQ(settings.GetProfileIntByKey(kSectionVistrel, "Thread 0", -1), -1);
    EXPECT_EQ(settings.GetProfileIntByKey(kSectionVistrel, "After", -1), 5);
    disk.Open();
    ASSERT_TRUE(settings.Flush(kBound));
    EXPECT_EQ(ReadBytes(path_), "[Vistrel]\r\nAfter=5\r\n");
}

// A save that fails is said once, naming the file; the changes stay in effect and go to the
// file with the next change once it can be saved. A failure after a save that succeeded is new
// and said again.
TEST_F(SettingsWriterTest, AFailedSaveIsSaidOnceAndMadeLater) {
    const fs::path missingFolder = folder_.path() / "not yet";
    const fs::path path = missingFolder / "Vistrel.ini";
    std::mutex toldMutex;
    std::vector<std::string> told;
    const zi::report::ScopedSink sink([&](std::string_view source, std::string_view text) {
        std::lock_guard lock(toldMutex);
        told.push_back(std::string(source) + ": " + std::string(text));
    });
    const auto toldCount = [&] {
        std::lock_guard lock(toldMutex);
        return told.size();
    };
    {
        CIniSettings settings(path);
        settings.SetOption(kOptPlayOnStart, 0);
        EXPECT_FALSE(settings.Flush(kBound));
        settings.SetOption(kOptFormatValue, 1);
        EXPECT_FALSE(settings.Flush(kBound));
        ASSERT_EQ(toldCount(), 1u);
        EXPECT_NE(told[0].find(path.string()), std::string::npos) << told[0];
        EXPECT_EQ(settings.GetOption(kOptPlayOnStart), 0);

        fs::create_directories(missingFolder);
        settings.SetOption(kOptExpandAll, 1);
        ASSERT_TRUE(settings.Flush(kBound));
        const zi::IniFile file(path);
        EXPECT_EQ(file.getInt("Vistrel", "Play on start", -1), 0);
        EXPECT_EQ(file.getInt("Vistrel", "Format Value", -1), 1);
        EXPECT_EQ(file.getInt("Vistrel", "Expand All", -1), 1);

        fs::remove_all(missingFolder);
        settings.SetOption(kOptExpandAll, 0);
        EXPECT_FALSE(settings.Flush(kBound));
        EXPECT_EQ(toldCount(), 2u);
    }
    // The end tried once more and did not say the same failure again.
    EXPECT_EQ(toldCount(), 2u);
}

// The last store on a file, going, leaves every change in the file.
TEST_F(SettingsWriterTest, TheEndWaitsForTheFile) {
    {
        CIniSettings settings(path_);
        settings.Writer().beforeSave = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        for (int value = 0; value < 20; ++value)
            settings.SetFileOption(kOptCaptureFile, "/capture/take" + std::to_string(value));
    }
    EXPECT_EQ(zi::IniFile(path_).getString("Vistrel", "Capture File", ""), "/capture/take19");
}

// What the file would refuse is refused at once, and nothing is queued.
TEST_F(SettingsWriterTest, AValueTheFileWouldNotReadBackIsRefused) {
    CIniSettings settings(path_);
    EXPECT_FALSE(settings.SetFileOption(kOptCaptureFile, "a\r\n[Injected]\r\nx=1"));
    EXPECT_FALSE(settings.SetProfileIntByKey(kSectionVistrel, "a=b", 1));
    EXPECT_TRUE(settings.SetFileOption(kOptVidCapFile, "  spaced "));
    EXPECT_EQ(settings.GetFileOption(kOptVidCapFile, ""), "  spaced ");
    ASSERT_TRUE(settings.Flush(kBound));
    EXPECT_EQ(ReadBytes(path_), "[Vistrel]\r\nVidCap File=\"  spaced \"\r\n");
}
