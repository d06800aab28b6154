// The random user's file checks must tell a whole recording from a broken one, or its "every
// recording leaves a whole file" would pass on anything. The AVIs come from ffmpeg, which has
// nothing of the program in it; the broken ones are cut or have a header that lies.
#include "recording_files.h"

#include "../capture/read_back.h"
#include "testsupport/test_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <optional>

namespace {

namespace fs = std::filesystem;
using randomuser::ProblemOfAvi;
using randomuser::ProblemOfRawSequence;

bool ffprobeInstalled() {
    return capturetest::Shell("command -v ffprobe").status == 0;
}

class RecordingFiles : public ::testing::Test {
protected:
    // Three frames of ffmpeg's test picture, uncompressed.
    fs::path threeFrameAvi() {
        const fs::path file = folder_.path() / "three.avi";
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

    testsupport::TestFolder folder_{"random_user_files"};
};

TEST_F(RecordingFiles, AWholeAviPassesACutOneOrALyingHeaderDoesNot) {
    const fs::path avi = threeFrameAvi();
    if (avi.empty())
        GTEST_SKIP() << "ffmpeg cannot make a test video here";
    EXPECT_EQ(ProblemOfAvi(avi), "");

    std::vector<uint8_t> bytes = capturetest::ReadFile(avi);
    const fs::path cut = folder_.path() / "cut.avi";
    writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    EXPECT_NE(ProblemOfAvi(cut).find("RIFF size of part 1"), std::string::npos)
        << ProblemOfAvi(cut);

    // The main header counts five frames where three were written.
    bytes[48] = 5;
    const fs::path lying = folder_.path() / "lying.avi";
    writeBytes(lying, bytes);
    EXPECT_NE(ProblemOfAvi(lying).find("counts 5 frames"), std::string::npos)
        << ProblemOfAvi(lying);

    const fs::path empty = folder_.path() / "empty.avi";
    writeBytes(empty, {});
    EXPECT_NE(ProblemOfAvi(empty), "");
}

namespace riff {

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t value : values)
        put32(out, value);
    return out;
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<uint8_t> code(const char* fourCc) {
    return std::vector<uint8_t>(fourCc, fourCc + 4);
}
// A chunk with its size and the pad byte of odd data.
std::vector<uint8_t> chunk(const char* fourCc, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = code(fourCc);
    put32(out, static_cast<uint32_t>(data.size()));
    out = out + data;
    if (data.size() % 2 != 0)
        out.push_back(0);
    return out;
}
// A LIST or RIFF: its kind, size, type and content.
std::vector<uint8_t> list(const char* kind, const char* type, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> out = code(kind);
    put32(out, static_cast<uint32_t>(content.size() + 4));
    return out + code(type) + content;
}

// An uncompressed AVI of 8 x 4 frames at 5 frames a second: `first` frames in RIFF "AVI ", then
// one RIFF "AVIX" part of `later` frames (none when 0), as an OpenDML file continues past its
// first part. The main header counts `mainFrames`; "dmlh" (when `totalFrames` is set) counts
// the frames of all parts. No index: ffprobe reads the frames one after the other.
std::vector<uint8_t> Avi(uint32_t first, uint32_t later, uint32_t mainFrames,
                         std::optional<uint32_t> totalFrames) {
    constexpr uint32_t kWidth = 8, kHeight = 4, kFrameBytes = kWidth * kHeight * 3;
    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> avih =
        words({200000, 0, 0, 0, mainFrames, 0, 1, kFrameBytes, kWidth, kHeight, 0, 0, 0, 0});
    const std::vector<uint8_t> strh =
        code("vids") + words({0, 0, 0, 0, 1, 5, 0, first + later, kFrameBytes, 0xFFFFFFFF, 0}) +
        words({0, kWidth | kHeight << 16});
    const std::vector<uint8_t> strf =
        words({40, kWidth, kHeight, 1 | 24 << 16, 0, kFrameBytes, 0, 0, 0, 0});
    std::vector<uint8_t> header =
        chunk("avih", avih) + list("LIST", "strl", chunk("strh", strh) + chunk("strf", strf));
    if (totalFrames)
        header = header + list("LIST", "odml",
                               chunk("dmlh", words({*totalFrames}) + std::vector<uint8_t>(244)));
    auto movi = [&](uint32_t frames) {
        std::vector<uint8_t> chunks;
        for (uint32_t i = 0; i < frames; ++i)
            chunks = chunks + chunk("00db", frame);
        return list("LIST", "movi", chunks);
    };
    std::vector<uint8_t> file = list("RIFF", "AVI ", list("LIST", "hdrl", header) + movi(first));
    if (later > 0)
        file = file + list("RIFF", "AVIX", movi(later));
    return file;
}

} // namespace riff

// An OpenDML file is whole when its RIFF parts follow each other to the file's end and "dmlh"
// counts the frames of all of them; the main header counts only the first part's.
TEST_F(RecordingFiles, AnAviOfSeveralRiffPartsIsWholeWhenItsPartsFillItAndDmlhCountsThem) {
    if (!ffprobeInstalled())
        GTEST_SKIP() << "no ffprobe here to decode the files";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* problem; // "" for a whole file, else a part of what is wrong
    };
    std::vector<uint8_t> cutInSecondPart = riff::Avi(3, 4, 3, 7);
    cutInSecondPart.erase(cutInSecondPart.end() - 50, cutInSecondPart.end());
    std::vector<uint8_t> junkAfter = riff::Avi(3, 4, 3, 7);
    junkAfter.insert(junkAfter.end(), 12, 0);
    std::vector<uint8_t> firstPartTooLong = riff::Avi(3, 0, 3, std::nullopt);
    firstPartTooLong[4] += 2;
    const Case cases[] = {
        {"one part", riff::Avi(3, 0, 3, std::nullopt), ""},
        {"one part with dmlh", riff::Avi(3, 0, 3, 3), ""},
        {"two parts", riff::Avi(3, 4, 3, 7), ""},
        {"two parts, the second cut", cutInSecondPart, "RIFF size of part 2"},
        {"two parts, then bytes of no part", junkAfter, "holds no RIFF"},
        {"the first part's size past the file's end", firstPartTooLong, "RIFF size of part 1"},
        {"two parts, no dmlh", riff::Avi(3, 4, 3, std::nullopt), "no \"dmlh\""},
        {"two parts, dmlh counts more than they hold", riff::Avi(3, 4, 3, 9), "counts 9 frames"},
        {"one part whose main header counts more", riff::Avi(3, 0, 5, std::nullopt),
         "counts 5 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder_.path() / "parts.avi";
        writeBytes(file, c.bytes);
        const std::string problem = ProblemOfAvi(file);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// The same with a file past 1 GiB that ffmpeg wrote (RIFF "AVI " and RIFF "AVIX"): about a
// gigabyte on the disk for a moment.
TEST_F(RecordingFiles, AnOpenDmlFileFfmpegWrotePastOneGibibyteIsWhole) {
    const fs::path file = folder_.path() / "large.avi";
    // 180 frames of 1920 x 1080 x 3 bytes: 1.12 GB.
    const auto made = capturetest::Shell(
        "ffmpeg -v error -f lavfi -i color=c=gray:size=1920x1080:rate=25 -frames:v 180 "
        "-c:v rawvideo -pix_fmt bgr24 " +
        capturetest::Quote(file.string()));
    std::error_code error;
    if (made.status != 0 || !fs::exists(file))
        GTEST_SKIP() << "ffmpeg cannot make the large test video here";
    ASSERT_GT(fs::file_size(file, error), uint64_t{1} << 30);
    EXPECT_EQ(ProblemOfAvi(file), "");
    // Cut inside its second part, it is broken.
    fs::resize_file(file, fs::file_size(file, error) - 1000, error);
    ASSERT_FALSE(error);
    EXPECT_NE(ProblemOfAvi(file).find("RIFF size of part 2"), std::string::npos)
        << ProblemOfAvi(file);
    fs::remove(file, error);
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
        const fs::path raw = folder_.path() / "seq00000000.raw";
        writeBytes(raw, std::vector<uint8_t>(c.rawBytes, 7));
        std::ofstream(folder_.path() / "seq00000000.txt", std::ios::binary) << c.description;
        EXPECT_EQ(ProblemOfRawSequence(raw).empty(), c.whole) << ProblemOfRawSequence(raw);
    }
    fs::remove(folder_.path() / "seq00000000.txt");
    EXPECT_NE(ProblemOfRawSequence(folder_.path() / "seq00000000.raw").find("no description"),
              std::string::npos);
}

TEST_F(RecordingFiles, TheFilesARecordingLeftAreThoseNewOrChanged) {
    writeBytes(folder_.path() / "old.avi", {1, 2, 3});
    writeBytes(folder_.path() / "kept.raw", {1});
    const randomuser::FolderSnapshot before = randomuser::SnapshotRecordingFiles(folder_.path());
    writeBytes(folder_.path() / "kept.raw", {1, 2}); // overwritten (no increment)
    writeBytes(folder_.path() / "new.avi", {1});
    writeBytes(folder_.path() / "new.txt", {1}); // a description, never a recording
    const auto changed =
        randomuser::ChangedFiles(before, randomuser::SnapshotRecordingFiles(folder_.path()));
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].filename(), "kept.raw");
    EXPECT_EQ(changed[1].filename(), "new.avi");
}

} // namespace
