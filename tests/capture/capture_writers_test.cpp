// The capture writers byte by byte against the layouts the files are fixed to, and read back by
// ImageMagick, tiffinfo and djpeg.
#include "shell/capture_writers.h"

#include "read_back.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace zi::shell;
using namespace capturetest;

namespace {

// 2024-03-05 14:07:09 UTC, a Tuesday; the tests run in UTC.
constexpr std::time_t kWhen = 1709647629;

class CaptureWriters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// Rows of blue, green, red, bottom row first, with every pixel different.
std::vector<uint8_t> BgrPattern(int width, int height) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i * 7 + 3);
    return rows;
}

} // namespace

// Header fields, zero padding of every row to 4 bytes, and ImageMagick reading the same pixels,
// for widths that need 0 to 3 padding bytes and one of a real sensor.
TEST_F(CaptureWriters, BmpHeaderAndRowPadding) {
    ScratchFolder folder("bmp");
    for (const int width : {1, 2, 3, 4, 5, 642}) {
        const int height = width == 642 ? 2 : 3;
        SCOPED_TRACE("width " + std::to_string(width));
        const std::vector<uint8_t> rows = BgrPattern(width, height);
        const std::string name = folder.file("w" + std::to_string(width) + ".bmp");
        ASSERT_TRUE(WriteBmpFile(name, rows.data(), width, height, "").ok);

        const size_t padded = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
        const std::vector<uint8_t> file = ReadFile(name);
        ASSERT_EQ(file.size(), 54 + padded * height);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(U32At(file, 2), 54 + padded * height);
        EXPECT_EQ(U32At(file, 6), 0u);
        EXPECT_EQ(U32At(file, 10), 54u);
        EXPECT_EQ(U32At(file, 14), 40u);
        EXPECT_EQ(U32At(file, 18), static_cast<uint32_t>(width));
        EXPECT_EQ(U32At(file, 22), static_cast<uint32_t>(height));
        EXPECT_EQ(U16At(file, 26), 1);
        EXPECT_EQ(U16At(file, 28), 24);
        for (size_t at = 30; at < 54; ++at)
            EXPECT_EQ(file[at], 0) << "offset " << at;
        for (int y = 0; y < height; ++y) {
            const size_t row = 54 + padded * static_cast<size_t>(y);
            for (size_t x = 0; x < static_cast<size_t>(width) * 3; ++x)
                ASSERT_EQ(file[row + x], rows[static_cast<size_t>(y) * width * 3 + x]);
            for (size_t pad = static_cast<size_t>(width) * 3; pad < padded; ++pad)
                EXPECT_EQ(file[row + pad], 0);
        }

        // ImageMagick gives red, green, blue with the top row first.
        const std::vector<uint8_t> read = MagickPixels(name, "rgb", 8);
        ASSERT_EQ(read.size(), rows.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* bgr = &rows[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
                const uint8_t* rgb = &read[(static_cast<size_t>(y) * width + x) * 3];
                ASSERT_EQ(rgb[0], bgr[2]);
                ASSERT_EQ(rgb[1], bgr[1]);
                ASSERT_EQ(rgb[2], bgr[0]);
            }
        }
    }
}

// The description follows the pixels after "\n"; the size field still counts the pixels only,
// and readers still read the picture (ImageMagick reads it, with a warning that the file is
// longer than the size field says).
TEST_F(CaptureWriters, BmpWithAppendedDescription) {
    ScratchFolder folder("bmp_info");
    const std::vector<uint8_t> rows = BgrPattern(3, 2);
    const std::string name = folder.file("info.bmp");
    ASSERT_TRUE(WriteBmpFile(name, rows.data(), 3, 2, "line one\nline two\n").ok);
    const std::vector<uint8_t> file = ReadFile(name);
    const std::string tail = "\nline one\nline two\n";
    ASSERT_EQ(file.size(), 54 + 12 * 2 + tail.size());
    EXPECT_EQ(U32At(file, 2), 54u + 24u);
    EXPECT_EQ(std::string(file.end() - static_cast<long>(tail.size()), file.end()), tail);
    const CommandOutput read = Shell("convert " + Quote(name) + " -depth 8 rgb:-");
    EXPECT_EQ(read.out.size(), rows.size());
    EXPECT_EQ(static_cast<uint8_t>(read.out[0]), rows[3 * 3 + 2]); // top left red

    const WriteOutcome missing = WriteBmpFile(folder.file("no/such.bmp"), rows.data(), 3, 2, "");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.problem.rfind("Unable to create the capture bitmap file", 0), 0u);
}

// A raw file is the bytes and nothing else; each writer owns its file, so a still written while
// a sequence is being appended to neither ends nor cuts the sequence.
TEST_F(CaptureWriters, RawFilesBelongToTheirWriter) {
    ScratchFolder folder("raw");
    const std::vector<uint8_t> frame(1000, 0x5A);
    RawFileWriter sequence;
    const std::string sequenceName = folder.file("sequence.raw");
    ASSERT_TRUE(sequence.Write(sequenceName, frame.data(), frame.size(), false).ok);
    const std::vector<uint8_t> still(300, 0xC3);
    ASSERT_TRUE(WriteRawFile(folder.file("still.raw"), still.data(), still.size()).ok);
    ASSERT_TRUE(sequence.Write(sequenceName, frame.data(), frame.size(), false).ok);
    ASSERT_TRUE(sequence.Write(sequenceName, frame.data(), frame.size(), true).ok);
    EXPECT_FALSE(sequence.IsOpen());
    EXPECT_EQ(ReadFile(sequenceName).size(), 3 * frame.size());
    EXPECT_EQ(ReadFile(folder.file("still.raw")), still);

    // A full disk: the write fails, says so, and the file is let go.
    RawFileWriter full;
    const WriteOutcome failed = full.Write("/dev/full", frame.data(), frame.size(), false);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.problem.rfind("Unable to write to the file", 0), 0u);
    EXPECT_FALSE(full.IsOpen());
    EXPECT_EQ(WriteRawFile(folder.file("no/such.raw"), still.data(), 1)
                  .problem.rfind("Unable to create the raw data capture file", 0),
              0u);
}

TEST_F(CaptureWriters, TextFilesEndLinesWithCarriageReturnAndLineFeed) {
    ScratchFolder folder("text");
    ASSERT_TRUE(WriteTextFile(folder.file("d.txt"), "a\n\tb\n\n").ok);
    const std::vector<uint8_t> file = ReadFile(folder.file("d.txt"));
    EXPECT_EQ(std::string(file.begin(), file.end()), "a\r\n\tb\r\n\r\n");
    EXPECT_EQ(WriteTextFile(folder.file("no/d.txt"), "x")
                  .problem.rfind("Unable to create the capture description txt file", 0),
              0u);
}

namespace {

struct TiffEntryExpected {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

void ExpectDirectory(const std::vector<uint8_t>& file,
                     const std::vector<TiffEntryExpected>& entries) {
    ASSERT_GE(file.size(), 10 + 12 * entries.size() + 4);
    EXPECT_EQ(file[0], 'I');
    EXPECT_EQ(file[1], 'I');
    EXPECT_EQ(U16At(file, 2), 42);
    EXPECT_EQ(U32At(file, 4), 8u);
    ASSERT_EQ(U16At(file, 8), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 10 + 12 * i;
        SCOPED_TRACE("tag " + std::to_string(entries[i].tag));
        EXPECT_EQ(U16At(file, at), entries[i].tag);
        EXPECT_EQ(U16At(file, at + 2), entries[i].type);
        EXPECT_EQ(U32At(file, at + 4), entries[i].count);
        EXPECT_EQ(U32At(file, at + 8), entries[i].value);
    }
    EXPECT_EQ(U32At(file, 10 + 12 * entries.size()), 0u); // no next directory
}

void ExpectResolutionAndDate(const std::vector<uint8_t>& file, size_t rationals) {
    EXPECT_EQ(U32At(file, rationals), 72u);
    EXPECT_EQ(U32At(file, rationals + 4), 1u);
    EXPECT_EQ(U32At(file, rationals + 8), 72u);
    EXPECT_EQ(U32At(file, rationals + 12), 1u);
    const std::string date(file.begin() + static_cast<long>(rationals + 16),
                           file.begin() + static_cast<long>(rationals + 36));
    EXPECT_EQ(date, std::string("2024:03:05 14:07:09") + '\0');
    EXPECT_EQ(U32At(file, rationals + 36), 0u);
}

} // namespace

// The raw TIFF at 8, 10, 12 and 16 bits: the fixed directory and offsets, samples of one byte up
// to 8 bits and two bytes filling 16 bits above, as tiffinfo and ImageMagick read them.
TEST_F(CaptureWriters, RawTiffLayoutAndSamples) {
    ScratchFolder folder("raw_tiff");
    const int width = 5, height = 3;
    const std::string description = "captured 14:07:09\n";
    for (const int bits : {8, 10, 12, 16}) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        const size_t bytesPerSample = bits > 8 ? 2 : 1;
        std::vector<uint8_t> samples(static_cast<size_t>(width) * height * bytesPerSample);
        std::vector<uint16_t> values;
        for (int i = 0; i < width * height; ++i) {
            const uint16_t value = static_cast<uint16_t>((i * 37 + 1) % (1 << bits));
            values.push_back(value);
            samples[i * bytesPerSample] = static_cast<uint8_t>(value);
            if (bytesPerSample == 2)
                samples[i * 2 + 1] = static_cast<uint8_t>(value >> 8);
        }
        const std::string name = folder.file("raw" + std::to_string(bits) + ".tif");
        ASSERT_TRUE(WriteRawTiff(name, description, samples.data(), width, height, bits, kWhen).ok);

        const uint32_t image = static_cast<uint32_t>(samples.size());
        const std::vector<uint8_t> file = ReadFile(name);
        ExpectDirectory(file, {{254, 4, 1, 0},
                               {256, 4, 1, width},
                               {257, 4, 1, height},
                               {258, 3, 1, bytesPerSample == 1 ? 8u : 16u},
                               {259, 3, 1, 1},
                               {262, 3, 1, 1},
                               {270, 2, static_cast<uint32_t>(description.size() + 1), 224 + image},
                               {273, 4, 1, 224},
                               {278, 4, 1, 0xFFFFFFFF},
                               {279, 4, 1, image},
                               {282, 5, 1, 184},
                               {283, 5, 1, 192},
                               {296, 3, 1, 2},
                               {306, 2, 20, 200}});
        EXPECT_EQ(U16At(file, 182), 0);
        ExpectResolutionAndDate(file, 184);
        ASSERT_EQ(file.size(), 224 + image + description.size() + 2);
        EXPECT_EQ(std::string(file.begin() + 224 + image, file.end()),
                  description + std::string(2, '\0'));

        const std::string info = Shell("tiffinfo " + Quote(name)).out;
        EXPECT_NE(info.find("Image Width: 5 Image Length: 3"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: " + std::to_string(bytesPerSample * 8)),
                  std::string::npos);
        EXPECT_NE(info.find("min-is-black"), std::string::npos);
        EXPECT_NE(info.find("DateTime: 2024:03:05 14:07:09"), std::string::npos);

        // A 10-bit sample v reads as v x 64, a 12-bit one as v x 16; 8 and 16 bits unchanged.
        const unsigned shift = bytesPerSample == 2 ? 16u - static_cast<unsigned>(bits) : 0u;
        if (bytesPerSample == 1) {
            const std::vector<uint8_t> read = MagickPixels(name, "gray", 8);
            ASSERT_EQ(read.size(), values.size());
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(read[i], values[i]);
        } else {
            const std::vector<uint16_t> read = Words(MagickPixels(name, "gray", 16));
            ASSERT_EQ(read.size(), values.size());
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(read[i], static_cast<uint16_t>(values[i] << shift));
        }
    }
    EXPECT_FALSE(WriteRawTiff(folder.file("x.tif"), "", nullptr, 1, 1, 8, kWhen).ok);
    const std::vector<uint8_t> wide(8, 0);
    EXPECT_FALSE(WriteRawTiff(folder.file("x.tif"), "", wide.data(), 1, 1, 24, kWhen).ok);
}

// The 48-bit TIFF: its directory and offsets, and samples written as they are: a white patch
// reads 65535 and values above 1023 are not wrapped.
TEST_F(CaptureWriters, ColorTiff48LayoutAndFullRange) {
    ScratchFolder folder("tiff48");
    const int width = 3, height = 2;
    const std::vector<uint16_t> samples = {65535, 65535, 65535, 4000,  40000, 1024,
                                           0,     1,     1023,  12345, 30000, 60000,
                                           65535, 0,     32768, 2048,  4095,  16384};
    const std::string description = "RGB 48\n";
    const std::string name = folder.file("colour.tif");
    ASSERT_TRUE(WriteColorTiff48(name, description, samples.data(), width, height, kWhen).ok);
    const uint32_t image = 36;
    const std::vector<uint8_t> file = ReadFile(name);
    ExpectDirectory(file, {{254, 4, 1, 0},
                           {256, 4, 1, width},
                           {257, 4, 1, height},
                           {258, 3, 3, 194},
                           {259, 3, 1, 1},
                           {262, 3, 1, 2},
                           {270, 2, static_cast<uint32_t>(description.size() + 1), 240 + image},
                           {273, 4, 1, 240},
                           {277, 3, 1, 3},
                           {278, 4, 1, 0xFFFFFFFF},
                           {279, 4, 1, image},
                           {282, 5, 1, 200},
                           {283, 5, 1, 208},
                           {296, 3, 1, 2},
                           {306, 2, 20, 216}});
    for (size_t at : {194u, 196u, 198u})
        EXPECT_EQ(U16At(file, at), 16);
    ExpectResolutionAndDate(file, 200);
    ASSERT_EQ(file.size(), 240 + image + description.size() + 2);

    const std::string info = Shell("tiffinfo " + Quote(name)).out;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos);
    EXPECT_NE(info.find("Photometric Interpretation: RGB"), std::string::npos);
    EXPECT_EQ(Words(MagickPixels(name, "rgb", 16)), samples);
}

// A short description fits the directory entry itself, as TIFF requires of up to four bytes.
TEST_F(CaptureWriters, TiffShortDescriptionStaysInTheEntry) {
    ScratchFolder folder("tiff_short");
    const uint8_t sample = 9;
    const std::string name = folder.file("short.tif");
    ASSERT_TRUE(WriteRawTiff(name, "ab", &sample, 1, 1, 8, kWhen).ok);
    const std::vector<uint8_t> file = ReadFile(name);
    const size_t entry = 10 + 12 * 6; // ImageDescription
    EXPECT_EQ(U16At(file, entry), 270);
    EXPECT_EQ(U32At(file, entry + 4), 3u);
    EXPECT_EQ(U32At(file, entry + 8), uint32_t{'a'} | uint32_t{'b'} << 8);
    EXPECT_NE(Shell("tiffinfo " + Quote(name)).out.find("ImageDescription: ab"), std::string::npos);
}

// djpeg reads what the writer compressed (two flat halves within JPEG's error); a file that will
// not open, and a disk that fills, are failures returned to the caller, not an exit.
TEST_F(CaptureWriters, JpegReadsBackAndFailuresReturn) {
    ScratchFolder folder("jpeg");
    const int width = 16, height = 8;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = x < 8 ? 200 : 20;
            p[1] = x < 8 ? 40 : 180;
            p[2] = x < 8 ? 30 : 90;
        }
    }
    const std::string name = folder.file("still.jpg");
    ASSERT_TRUE(WriteJpegFile(name, 100, rgb.data(), width, height).ok);
    const Ppm decoded = ParsePpm(Shell("djpeg -pnm " + Quote(name)).out);
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    for (int y = 0; y < height; ++y) {
        for (int x : {2, 13}) {
            for (int c = 0; c < 3; ++c) {
                const size_t at = (static_cast<size_t>(y) * width + x) * 3 + c;
                EXPECT_NEAR(decoded.rgb[at], rgb[at], 4) << "x " << x << " y " << y;
            }
        }
    }
    // Quality outside 1..100 is taken as the nearest.
    EXPECT_TRUE(WriteJpegFile(folder.file("low.jpg"), -5, rgb.data(), width, height).ok);

    const WriteOutcome missing =
        WriteJpegFile(folder.file("no/such/still.jpg"), 90, rgb.data(), width, height);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.problem.rfind("can't open", 0), 0u);
    std::vector<uint8_t> large(size_t{256} * 256 * 3);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<uint8_t>(i * 131 % 251);
    const WriteOutcome full = WriteJpegFile("/dev/full", 100, large.data(), 256, 256);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.problem.rfind("Unable to write the JPEG file", 0), 0u);
}
