// Raw and BMP files and raw-to-image conversions of frames the application holds, read back
// with a small BMP reader of the test's own.
#include "Ravicam.h"
#include "camera_dll_app.h"
#include "capture_files.h"
#include "fake_camera.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace ravicam {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty vector, so a comparison with the
// expected bytes fails instead of crashing the test.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// BMP numbers are stored low byte first, so 36 00 00 00 reads as 54. The top byte is widened to
// unsigned before its shift, because a byte of 0x80 or more shifted by 24 does not fit an int.
// There is no bounds check: the caller makes sure that four bytes exist at `at`.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// What a BMP file holds, as a picture viewer reads it: rows top first.
struct Bmp {
    int width = 0, height = 0, bpp = 0;
    // Stays empty when readBmp turns the file down, so a comparison with real pixels fails.
    std::vector<uint8_t> rows; // width * 3 bytes a row, top row first
};

// The checks are EXPECT because a function that returns a value cannot use ASSERT. They do not
// stop the function, so the conditions that protect the reads below are repeated as plain ifs.
Bmp readBmp(const fs::path& path) {
    const std::vector<uint8_t> b = readFile(path);
    Bmp bmp;
    EXPECT_GE(b.size(), 54u);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return bmp;
    EXPECT_EQ(le32(b, 2), b.size()); // the file's size
    EXPECT_EQ(le32(b, 14), 40u);     // the header that follows
    const uint32_t offset = le32(b, 10);
    bmp.width = static_cast<int32_t>(le32(b, 18));
    const int32_t height = static_cast<int32_t>(le32(b, 22));
    bmp.bpp = b[28] | b[29] << 8;
    EXPECT_EQ(le32(b, 30), 0u); // no compression
    EXPECT_GT(height, 0);       // bottom-up
    bmp.height = height;
    // Each stored row is padded to a multiple of four bytes. A 24-bit row of 5 pixels has 120
    // bits; (120 + 31) / 32 * 4 gives 16 bytes, of which 15 are pixels.
    const size_t stride = (static_cast<size_t>(bmp.width) * bmp.bpp + 31) / 32 * 4;
    EXPECT_EQ(b.size(), offset + stride * bmp.height);
    if (bmp.bpp != 24 || b.size() < offset + stride * bmp.height)
        return bmp;
    for (int y = 0; y < bmp.height; ++y) {
        // The last stored row is the top of the picture: with 8 rows, y = 0 reads stored row 7.
        // Only width * 3 bytes are copied, which leaves the padding out.
        const uint8_t* row = b.data() + offset + stride * (bmp.height - 1 - y);
        bmp.rows.insert(bmp.rows.end(), row, row + bmp.width * 3);
    }
    return bmp;
}

// A test folder as the current directory, removed afterwards.
class InTemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder_ = fs::path(::testing::TempDir()) / ("ravicam_files_" + std::to_string(getpid()));
        // An earlier run that ended before TearDown may have left files under the same process id,
        // and they would show up in filesHere().
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The tests pass bare names such as "frame" to the exports, so the files land in this
        // folder only while it is the current directory.
        fs::current_path(folder_);
        theApp().setColourSource(nullptr); // no colour steps
    }
    void TearDown() override {
        // The process steps out of the folder before deleting it, so later tests do not start in a
        // directory that is gone.
        fs::current_path(previous_);
        fs::remove_all(folder_);
        // A failed ASSERT can leave a test while its colour source is still set. Clearing it here
        // keeps it from changing the conversions of later tests.
        theApp().setColourSource(nullptr);
    }
    std::vector<std::string> filesHere() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
        // Subfolders are listed too.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<uint8_t> bayer(int width, int height, int bytesPerSample) {
        std::vector<uint8_t> raw(static_cast<size_t>(width) * height * bytesPerSample);
        // The fixed seed gives the same pixels on each run, so a failure can be repeated.
        std::mt19937 random(7);
        for (size_t i = 0; i < raw.size(); i += bytesPerSample) {
            raw[i] = static_cast<uint8_t>(random());
            // Two-byte samples are low byte first; keeping two bits of the high byte limits them
            // to 0 to 1023.
            if (bytesPerSample == 2)
                raw[i + 1] = static_cast<uint8_t>(random() & 3); // 10 significant bits
        }
        return raw;
    }

    fs::path previous_, folder_;
};

using RawFiles = InTemporaryFolder;

TEST_F(RawFiles, AreTheBytesOfTheFrameUnderTheNameTheExportMakes) {
    const std::vector<uint8_t> raw = bayer(8, 6, 2);
    const struct {
        const char* given;
        const char* written; // null: refused
    } names[] = {
        {"frame", "frame.raw"},
        {"frame.RAW", "frame.RAW"},
        {"  spaced.raw \t", "spaced.raw"},
        {"shot.bmp", "shot.bmp.raw"},
        {"ab", "ab.raw"},
        {".x", nullptr},
        {".raw", nullptr},
        {"", nullptr},
        {"  ", nullptr},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.given);
        EXPECT_EQ(tvn_RawImageToRawFileA(const_cast<uint8_t*>(raw.data()), n.given, 8, 6,
                                         TVN_RAW_BAYER10),
                  n.written != nullptr ? 1 : 0);
        if (n.written != nullptr) {
            EXPECT_EQ(readFile(n.written), raw);
        }
    }
    // The whole folder is compared, so a file left by a refused name would fail here as well.
    // Capitals sort before small letters, which puts "frame.RAW" ahead of "frame.raw"; the two
    // stay separate only on a case-sensitive file system.
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"ab.raw", "frame.RAW", "frame.raw",
                                                     "shot.bmp.raw", "spaced.raw"}));
    // Byte counts by format; no file for a format without one.
    uint8_t* data = const_cast<uint8_t*>(raw.data());
    ASSERT_EQ(tvn_RawImageToRawFileA(data, "eight", 8, 6, TVN_RAW_BAYER8), 1);
    // One byte a sample makes 8 * 6 = 48 bytes, the first half of the 96-byte buffer. The YCbCr
    // frame below takes two bytes a pixel and uses all 96.
    EXPECT_EQ(readFile("eight.raw"), std::vector<uint8_t>(raw.begin(), raw.begin() + 48));
    ASSERT_EQ(tvn_RawImageToRawFileA(data, "ycbcr", 8, 6, TVN_RAW_YCBCR422), 1);
    EXPECT_EQ(readFile("ycbcr.raw").size(), 96u);
    EXPECT_EQ(tvn_RawImageToRawFileA(data, "other", 8, 6, 84), 0);
    EXPECT_EQ(tvn_RawImageToRawFileA(data, "narrow", 0, 6, TVN_RAW_BAYER8), 0);
    EXPECT_EQ(tvn_RawImageToRawFileA(nullptr, "none", 8, 6, TVN_RAW_BAYER8), 0);
    EXPECT_EQ(tvn_RawImageToRawFileA(data, nullptr, 8, 6, TVN_RAW_BAYER8), 0);
    EXPECT_FALSE(fs::exists("other.raw") || fs::exists("narrow.raw"));

    // Wide names are stored as UTF-8; text that is no Unicode is refused.
    ASSERT_EQ(tvn_RawImageToRawFileW(data, L"Bild_\u00e4", 8, 6, TVN_RAW_BAYER8), 1);
    EXPECT_TRUE(fs::exists(fs::u8path("Bild_\xc3\xa4.raw")));
    // 0xD800 is the first half of a surrogate pair and means nothing without a second half; 'y' is
    // not one.
    const wchar_t broken[] = {L'x', static_cast<wchar_t>(0xD800), L'y', 0};
    EXPECT_EQ(tvn_RawImageToRawFileW(data, broken, 8, 6, TVN_RAW_BAYER8), 0);
}

// A file that cannot be written leaves nothing behind: no temporary file, no partial one.
TEST_F(RawFiles, AFolderThatCannotTakeTheFileLeavesNoFile) {
    const std::vector<uint8_t> raw = bayer(8, 6, 1);
    uint8_t* data = const_cast<uint8_t*>(raw.data());
    EXPECT_EQ(tvn_RawImageToRawFileA(data, "missing/frame", 8, 6, TVN_RAW_BAYER8), 0);
    fs::create_directory("taken.raw"); // folders where the files should go
    fs::create_directory("taken.bmp");
    EXPECT_EQ(tvn_RawImageToRawFileA(data, "taken", 8, 6, TVN_RAW_BAYER8), 0);
    EXPECT_EQ(tvn_RawImageToBmpRGB24FileA(data, "taken", 8, 6, TVN_RAW_BAYER8), 0);
    // Listing the folder also catches a temporary file under a name the test does not know.
    EXPECT_EQ(filesHere(), (std::vector<std::string>{"taken.bmp", "taken.raw"}));
    EXPECT_TRUE(fs::is_empty("taken.raw") && fs::is_empty("taken.bmp"));
}

using BmpFiles = InTemporaryFolder;

// The file holds what the conversion export makes of the frame, bottom-up; a 642-pixel-wide
// frame is stored 640 wide.
TEST_F(BmpFiles, HoldTheConvertedFrameBottomUpAtAWidthOfAMultipleOfFour) {
    const struct {
        int width, height, code, bytesPerSample;
    } frames[] = {{16, 8, TVN_RAW_BAYER8, 1}, {642, 6, TVN_RAW_BAYER10, 2}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.width);
        const std::vector<uint8_t> raw = bayer(f.width, f.height, f.bytesPerSample);
        uint8_t* data = const_cast<uint8_t*>(raw.data());
        std::vector<uint8_t> picture(static_cast<size_t>(f.width) * f.height * 3);
        // The expected pixels come from the conversion export itself, so this test covers how the
        // file stores them, not whether the colours are right.
        ASSERT_EQ(tvn_RawImageToBmpImage(data, picture.data(), f.width, f.height, 24, f.code), 1);
        ASSERT_EQ(tvn_RawImageToBmpRGB24FileA(data, "picture", f.width, f.height, f.code), 1);
        const Bmp bmp = readBmp("picture.bmp");
        // Integer division rounds down to a multiple of four: 642 / 4 * 4 = 640, while 16 stays
        // 16.
        const int stored = f.width / 4 * 4;
        ASSERT_EQ(bmp.width, stored);
        ASSERT_EQ(bmp.height, f.height);
        ASSERT_EQ(bmp.bpp, 24);
        for (int y = 0; y < f.height; ++y) {
            // The two buffers have different row lengths. At width 642, row 1 starts at byte 1926
            // of the picture but at byte 1920 of the rows read back, and the last two pixels of
            // each picture row are not compared.
            const auto row = picture.begin() + static_cast<ptrdiff_t>(y) * f.width * 3;
            ASSERT_TRUE(std::equal(row, row + stored * 3, bmp.rows.begin() + y * stored * 3)) << y;
        }
    }
}

// A YCbCr frame has no direct 24-bit conversion: without colour steps there is no file; with a
// colour step of the connected camera it goes through the 4-byte path.
TEST_F(BmpFiles, AYCbCrFrameNeedsAColourStep) {
    std::vector<uint8_t> raw(16 * 4 * 2);
    // Four bytes describe two neighbouring pixels, which share Cb and Cr and have a brightness
    // each.
    for (size_t i = 0; i < raw.size(); i += 4) {
        raw[i] = 100;     // Cb
        raw[i + 1] = 120; // Y0
        raw[i + 2] = 150; // Cr
        raw[i + 3] = 60;  // Y1
    }
    EXPECT_EQ(tvn_RawImageToBmpRGB24FileA(raw.data(), "ycbcr", 16, 4, TVN_RAW_YCBCR422), 0);
    EXPECT_TRUE(filesHere().empty());

    test::FakeCamera camera(16, 4, ZI_YCBCR);
    auto record = std::make_shared<CameraRecord>("k", &camera.camera, 1, theApp().clock());
    {
        // The colour settings are changed under their lock, and the block releases it before the
        // exports run.
        std::lock_guard lock(record->settingsLock);
        record->colour.gammaOn = true;
        record->colour.gamma = 0.5f;
    }
    theApp().setColourSource(record);
    std::vector<uint8_t> picture(16 * 4 * 3);
    ASSERT_EQ(tvn_RawImageToBmpImage(raw.data(), picture.data(), 16, 4, 24, TVN_RAW_YCBCR422), 1);
    ASSERT_EQ(tvn_RawImageToBmpRGB24FileA(raw.data(), "ycbcr", 16, 4, TVN_RAW_YCBCR422), 1);
    EXPECT_EQ(readBmp("ycbcr.bmp").rows, picture);
    // Not the picture without gamma.
    std::vector<uint8_t> plain(16 * 4 * 4);
    theApp().setColourSource(nullptr);
    // Without a colour step the 32-bit conversion still works for YCbCr, so it supplies the
    // picture to compare with. Byte 0 belongs to the first pixel in both buffers; later pixels lie
    // at 4 * p here and 3 * p in `picture`.
    ASSERT_EQ(tvn_RawImageToBmpImage(raw.data(), plain.data(), 16, 4, 32, TVN_RAW_YCBCR422), 1);
    EXPECT_NE(plain[0], picture[0]);
}

TEST(BmpImage, PacksToTheRequestedDepth) {
    theApp().setColourSource(nullptr);
    std::vector<uint8_t> raw(8 * 4);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> full(8 * 4 * 4), packed(8 * 4 * 2);
    ASSERT_EQ(tvn_RawImageToBmpImage(raw.data(), full.data(), 8, 4, 32, TVN_RAW_BAYER8), 1);
    ASSERT_EQ(tvn_RawImageToBmpImage(raw.data(), packed.data(), 8, 4, 16, TVN_RAW_BAYER8), 1);
    for (size_t p = 0; p < 32; ++p) {
        // The 32-bit result serves as the reference, with bytes in the order blue, green, red,
        // unused. Blue 255, green 128 and red 64 become 31, 32 and 8, packed as 0x441F and stored
        // low byte first.
        const uint16_t rgb565 = static_cast<uint16_t>(
            (full[4 * p + 2] >> 3) << 11 | (full[4 * p + 1] >> 2) << 5 | full[4 * p] >> 3);
        ASSERT_EQ(packed[2 * p] | packed[2 * p + 1] << 8, rgb565) << p;
    }
    EXPECT_EQ(tvn_RawImageToBmpImage(raw.data(), packed.data(), 8, 4, 8, TVN_RAW_BAYER8), 0);
    EXPECT_EQ(tvn_RawImageToBmpImage(raw.data(), nullptr, 8, 4, 16, TVN_RAW_BAYER8), 0);
    EXPECT_EQ(tvn_RawImageToBmpImage(raw.data(), packed.data(), 8, 4, 16, 84), 0);
}

// Work buffers grow for a larger frame; a growth the heap cannot give keeps the old buffers.
TEST(WorkBuffers, GrowForALargerFrameAndStayWhenTheyCannot) {
    CCameraDllApp& app = theApp();
    {
        std::lock_guard lock(app.workLock);
        // 46341 * 46341 is 2147488281, which passes the largest 32-bit int by 4634 before any
        // bytes per pixel are counted.
        EXPECT_FALSE(app.growWorkBuffers(46341, 46341)); // more than the allocator's int
        // The buffers belong to the application and outlive a test, so this holds only while no
        // earlier test in the process has made them grow.
        EXPECT_EQ(app.workBufferSize, kInitialWorkBufferSize);
        EXPECT_TRUE(app.workBuffer1 && app.workBuffer2);
    }
    std::vector<uint8_t> raw(2048 * 1600), out(2048 * 1600 * 4);
    ASSERT_EQ(tvn_RawImageToBmpImage(raw.data(), out.data(), 2048, 1600, 32, TVN_RAW_BAYER8), 1);
    std::lock_guard lock(app.workLock);
    EXPECT_EQ(app.workBufferSize, 2048u * 1600 * 4);
    EXPECT_TRUE(app.workBuffer1 && app.workBuffer2);
}

TEST(BitmapBlock, HoldsTheHeaderAndTableOfEachDepth) {
    const std::optional<BitmapInfo> grey = MakeBitmapInfo(4, 2, 8, false);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->headerAndTable, 11264u);
    // The table starts after the 40-byte header with four bytes an entry, so this is the first
    // byte of entry 200: grey level 200 maps to itself.
    EXPECT_EQ(grey->block[40 + 4 * 200], 200);
    EXPECT_EQ(le32(grey->block, 32), 256u);
    const std::optional<BitmapInfo> rgb565 = MakeBitmapInfo(4, 2, 16, true);
    ASSERT_TRUE(rgb565);
    // The 40-byte header is followed by three 4-byte colour masks instead of a table; the first,
    // checked below, selects the five red bits.
    EXPECT_EQ(rgb565->headerAndTable, 52u);
    EXPECT_EQ(le32(rgb565->block, 8), static_cast<uint32_t>(-2)); // top-down
    EXPECT_EQ(le32(rgb565->block, 16), 3u);
    EXPECT_EQ(le32(rgb565->block, 40), 0xF800u);
    // Two rows of 4 pixels at two bytes each; 8 bytes a row need no padding.
    EXPECT_EQ(le32(rgb565->block, 20), 16u); // image bytes
    EXPECT_EQ(MakeBitmapInfo(4, 2, 24, false)->headerAndTable, 40u);
    EXPECT_FALSE(MakeBitmapInfo(4, 2, 12, false));
}

// 32-bit pixels are stored as 24, a top-first frame is turned bottom-up, and a frame narrower
// than 4 pixels has nothing to store.
TEST_F(BmpFiles, WriteBmpFileReducesThirtyTwoBitsAndFlips) {
    const uint8_t pixels[] = {1,  2,  3,  0, 4,  5,  6,  0, 7,  8,  9,  0, 10, 11, 12, 0, // top row
                              13, 14, 15, 0, 16, 17, 18, 0, 19, 20, 21, 0, 22, 23, 24, 0};
    ASSERT_TRUE(WriteBmpFile(pixels, "flip.bmp", 4, 2, 32, true));
    const Bmp bmp = readBmp("flip.bmp");
    // readBmp gives the top row first again, so the input order comes back with each fourth byte
    // dropped.
    EXPECT_EQ(bmp.rows, (std::vector<uint8_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}));
    // A width of 3 rounds down to 0 stored pixels.
    EXPECT_FALSE(WriteBmpFile(pixels, "narrow.bmp", 3, 2, 32, true));
    EXPECT_FALSE(WriteBmpFile(pixels, "depth.bmp", 4, 2, 12, true));
    EXPECT_EQ(filesHere(), std::vector<std::string>{"flip.bmp"});
}

} // namespace
} // namespace ravicam
