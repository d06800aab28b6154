// The random user's file checks must tell a whole recording from a broken one, or its "every
// recording leaves a whole file" would pass on anything. The AVIs come from ffmpeg, which has
// nothing of the program in it; the broken ones are cut or have a header that lies.
#include "recording_files.h"

#include "../capture/read_back.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using randomuser::ProblemOfAvi;
using randomuser::ProblemOfRawSequence;

class RecordingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("random_user_files_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Three frames of ffmpeg's test picture, uncompressed.
    fs::path threeFrameAvi() {
        const fs::path file = folder_ / "three.avi";
        const auto made = capturetest::Shell(
            "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 3 -c:v rawvideo "
            "-pix_fmt bgr24 " +
            capturetest::Quote(file.string()));
        if (made.status != 0 || !fs::exists(file))
            return {};
        return file;
    }
    void writeBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    fs::path folder_;
};

TEST_F(RecordingFiles, AWholeAviPassesACutOneOrALyingHeaderDoesNot) {
    const fs::path avi = threeFrameAvi();
    if (avi.empty())
        GTEST_SKIP() << "ffmpeg cannot make a test video here";
    EXPECT_EQ(ProblemOfAvi(avi), "");

    std::vector<uint8_t> bytes = capturetest::ReadFile(avi);
    const fs::path cut = folder_ / "cut.avi";
    writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    EXPECT_NE(ProblemOfAvi(cut).find("RIFF size"), std::string::npos) << ProblemOfAvi(cut);

    // The main header counts five frames where three were written.
    bytes[48] = 5;
    const fs::path lying = folder_ / "lying.avi";
    writeBytes(lying, bytes);
    EXPECT_NE(ProblemOfAvi(lying).find("counts 5 frames"), std::string::npos)
        << ProblemOfAvi(lying);

    const fs::path empty = folder_ / "empty.avi";
    writeBytes(empty, {});
    EXPECT_NE(ProblemOfAvi(empty), "");
}

TEST_F(RecordingFiles, ARawSequenceMustHoldWhatItsDescriptionTells) {
    struct Case {
        const char* description; // the lines of the .txt
        size_t rawBytes;
        bool whole;
    };
    const Case cases[] = {
        {"Frame 3 of 3 frames\r\n\tsize of file   = 100\r\n", 300, true},
        {"Frame 3 of 3 frames\r\n\tsize of file   = 100\r\n", 250, false}, // cut
        {"\tsize of file   = 100\r\n", 100, true}, // one frame has no frame line
        {"\tsize of file   = 100\r\n", 200, false},
        {"Frame 2 of 2 frames\r\n", 200, false}, // no frame size told
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const fs::path raw = folder_ / "seq00000000.raw";
        writeBytes(raw, std::vector<uint8_t>(c.rawBytes, 7));
        std::ofstream(folder_ / "seq00000000.txt", std::ios::binary) << c.description;
        EXPECT_EQ(ProblemOfRawSequence(raw).empty(), c.whole) << ProblemOfRawSequence(raw);
    }
    fs::remove(folder_ / "seq00000000.txt");
    EXPECT_NE(ProblemOfRawSequence(folder_ / "seq00000000.raw").find("no description"),
              std::string::npos);
}

TEST_F(RecordingFiles, TheFilesARecordingLeftAreThoseNewOrChanged) {
    writeBytes(folder_ / "old.avi", {1, 2, 3});
    writeBytes(folder_ / "kept.raw", {1});
    const randomuser::FolderSnapshot before = randomuser::SnapshotRecordingFiles(folder_);
    writeBytes(folder_ / "kept.raw", {1, 2}); // overwritten (no increment)
    writeBytes(folder_ / "new.avi", {1});
    writeBytes(folder_ / "still.bmp", {1}); // not a recording
    const auto changed =
        randomuser::ChangedFiles(before, randomuser::SnapshotRecordingFiles(folder_));
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].filename(), "kept.raw");
    EXPECT_EQ(changed[1].filename(), "new.avi");
}

} // namespace
