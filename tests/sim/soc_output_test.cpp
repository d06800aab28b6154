// The output model of the two-context system-on-chip sensors at the driver boundary: the pixel
// formats on the bus, byte for byte, checked against the readers' formulas rather than against
// the model's own code. Two boards with the same seed render the same frame number alike, so
// one format is compared with another.
#include "sim/output_model.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zi::sim {
namespace {

std::shared_ptr<SimBoard> makeBoard(const char* file, uint16_t product = kProductKota2) {
    BoardConfig config;
    config.productId = product;
    config.sdatPath = std::string(ZI_SOURCE_DIR "/sensor_data/") + file;
    std::string error;
    std::shared_ptr<SimBoard> board = SimBoard::create(config, error);
    EXPECT_TRUE(board) << error;
    return board;
}

// The pixel bytes of the next frame.
std::vector<uint8_t> readPixels(SimBoard& board) {
    const uint64_t bytes = board.streamLayout().pixelBytes;
    std::vector<uint8_t> frame(8u << 20);
    uint32_t got = 0;
    EXPECT_TRUE(board.bulkRead(frame.data(), static_cast<uint32_t>(frame.size()), got));
    EXPECT_GE(got, bytes);
    frame.resize(std::min<uint64_t>(got, bytes));
    return frame;
}

bool setBusBytes(SimBoard& board, unsigned bytesPerClock) {
    uint32_t transferred = 0;
    return board.vendorRequest(
        {usbdrv::Direction::HostToDevice, 0xF7, static_cast<uint16_t>(bytesPerClock * 2048), 0},
        nullptr, 0, transferred);
}

// Raw output from a 400 x 200 window of the newer header.
std::shared_ptr<SimBoard> rawBoard(uint16_t format, uint16_t product = kProductKota2) {
    auto board = makeBoard("ZI-S108SOC.sdat", product);
    board->setSensorRegister("COL_WINDOW_SIZE_REG", 400);
    board->setSensorRegister("ROW_WINDOW_SIZE_REG", 200);
    board->setSensorRegister("FORMAT_OUTPUT_CONTROL2A", format);
    return board;
}

TEST(SocOutput, RawInTwoClocksCarriesTheSamplesOfTheTenBitBus) {
    auto tenBit = rawBoard(0x0200);                      // BYPASS_10 on a board that swizzles
    auto tenBitPlain = rawBoard(0x0200, kProductBench1); // the same, little-endian words
    auto twoClocks = rawBoard(0x0100);                   // BYPASS_IP: 8 high bits, then 2 low bits
    ASSERT_TRUE(setBusBytes(*tenBit, 2));
    ASSERT_TRUE(setBusBytes(*tenBitPlain, 2));
    ASSERT_TRUE(tenBit->swizzleDefault());
    ASSERT_FALSE(tenBitPlain->swizzleDefault());
    EXPECT_EQ(twoClocks->streamLayout().format, WireFormat::BayerTwoClock);
    EXPECT_EQ(twoClocks->streamLayout().bytesPerPixel, 2u);

    const std::vector<uint8_t> a = readPixels(*tenBit);
    const std::vector<uint8_t> b = readPixels(*tenBitPlain);
    const std::vector<uint8_t> c = readPixels(*twoClocks);
    const size_t pixels = 400 * 200;
    ASSERT_EQ(a.size(), 2 * pixels);
    ASSERT_EQ(b.size(), 2 * pixels);
    ASSERT_EQ(c.size(), 2 * pixels);
    unsigned largest = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned swizzled = a[2 * i] * 4u + (a[2 * i + 1] & 3u);
        const unsigned plain = b[2 * i] | b[2 * i + 1] << 8;
        const unsigned inTwo = c[2 * i] * 4u + c[2 * i + 1];
        ASSERT_LE(c[2 * i + 1], 3) << i;
        ASSERT_EQ(swizzled, plain) << i;
        ASSERT_EQ(inTwo, plain) << i;
        largest = std::max(largest, plain);
    }
    EXPECT_GT(largest, 255u); // ten bits used
}

// Family 12's 12-bit samples: the board's packed order (the eight high bits, then the low four
// with their two pairs exchanged), plain little-endian words, and the eight high bits on an 8-bit
// bus carry the same picture.
TEST(SocOutput, TwelveBitSamplesInEveryBusOrder) {
    auto window = [](std::shared_ptr<SimBoard> board) {
        board->setSensorRegister("COL_WINDOW_SIZE_REG", 199);
        board->setSensorRegister("ROW_WINDOW_SIZE_REG", 99);
        // Twice the power-up shutter, so that the picture reaches past ten bits.
        board->setSensorRegister("INTEG_TIME_REG", 2 * 0x0619);
        return board;
    };
    auto packed = window(makeBoard("ZI-S111.sdat"));
    auto plain = window(makeBoard("ZI-S111.sdat", kProductBench1));
    auto narrow = window(makeBoard("ZI-S111.sdat", kProductBench1));
    ASSERT_TRUE(packed->swizzleDefault());
    ASSERT_FALSE(plain->swizzleDefault());
    ASSERT_TRUE(setBusBytes(*narrow, 1));
    EXPECT_EQ(packed->streamLayout().sampleBits, 12u);

    const std::vector<uint8_t> a = readPixels(*packed);
    const std::vector<uint8_t> b = readPixels(*plain);
    const std::vector<uint8_t> c = readPixels(*narrow);
    const size_t pixels = 200 * 100;
    ASSERT_EQ(a.size(), 2 * pixels);
    ASSERT_EQ(b.size(), 2 * pixels);
    ASSERT_EQ(c.size(), pixels);
    unsigned largest = 0;
    size_t lowBitsUsed = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned low = a[2 * i + 1];
        const unsigned fromPacked = a[2 * i] * 16u + (low & 3u) * 4u + ((low >> 2) & 3u);
        const unsigned fromPlain = b[2 * i] | b[2 * i + 1] << 8;
        ASSERT_LE(low, 15u) << i;
        ASSERT_EQ(fromPacked, fromPlain) << i;
        ASSERT_EQ(c[i], fromPlain >> 4) << i;
        largest = std::max(largest, fromPlain);
        lowBitsUsed += (fromPlain & 3u) != 0;
    }
    // Twelve bits used: the range beyond ten, and the two lowest bits.
    EXPECT_GT(largest, 1023u);
    EXPECT_GT(lowBitsUsed, pixels / 2);
}

// The packed RGB formats against the YCbCr frame of the same scene, decoded with the RGB
// converters' bit layouts and the YCbCr converter's equations.
// A 320 x 240 resizer output of family 14.
std::shared_ptr<SimBoard> processedBoard(uint16_t format) {
    auto board = makeBoard("ZI-S105SOC.sdat");
    board->setSensorRegister("HORIZ_SIZE_RESIZE_A", 320);
    board->setSensorRegister("VERT_SIZE_RESIZE_A", 240);
    board->setSensorRegister("FORMAT_OUTPUT_CONTROL2A", format);
    return board;
}

TEST(SocOutput, PackedRgbIsTheYCbCrPictureInTheConvertersLayout) {
    auto ycbcr = processedBoard(0x0000);
    const std::vector<uint8_t> yc = readPixels(*ycbcr);
    const size_t pixels = 320 * 240;
    ASSERT_EQ(yc.size(), 2 * pixels);

    struct Packing {
        uint16_t format;
        int tolerance;
        void (*decode)(uint8_t b0, uint8_t b1, int rgb[3]);
    };
    const Packing packings[] = {
        {0x0001, 12,
         [](uint8_t b0, uint8_t b1, int rgb[3]) {
             rgb[0] = b0 & 0xF8;
             rgb[1] = ((b0 & 7) << 3 | b1 >> 5) << 2;
             rgb[2] = (b1 & 0x1F) << 3;
         }},
        {0x0005, 12,
         [](uint8_t b0, uint8_t b1, int rgb[3]) {
             rgb[0] = ((b0 >> 2) & 0x1F) << 3;
             rgb[1] = ((b0 & 3) << 3 | b1 >> 5) << 3;
             rgb[2] = (b1 & 0x1F) << 3;
         }},
        {0x0009, 20,
         [](uint8_t b0, uint8_t b1, int rgb[3]) {
             rgb[0] = (b0 >> 4) * 17;
             rgb[1] = (b0 & 0x0F) * 17;
             rgb[2] = (b1 >> 4) * 17;
         }},
        {0x000D, 20,
         [](uint8_t b0, uint8_t b1, int rgb[3]) {
             rgb[0] = (b0 & 0x0F) * 17;
             rgb[1] = (b1 >> 4) * 17;
             rgb[2] = (b1 & 0x0F) * 17;
         }},
    };
    for (const Packing& p : packings) {
        SCOPED_TRACE(p.format);
        auto board = processedBoard(p.format);
        const std::vector<uint8_t> packed = readPixels(*board);
        ASSERT_EQ(packed.size(), 2 * pixels);
        for (size_t i = 0; i < pixels; ++i) {
            const size_t pair = i & ~size_t{1};
            const double y = 1.164 * (yc[2 * i + 1] - 16);
            const double cb = yc[2 * pair] - 128.0;
            const double cr = yc[2 * pair + 2] - 128.0;
            const double want[3] = {y + 1.596 * cr, y - 0.391 * cb - 0.813 * cr, y + 2.018 * cb};
            int got[3];
            p.decode(packed[2 * i], packed[2 * i + 1], got);
            for (int k = 0; k < 3; ++k) {
                const double expected = std::clamp(want[k], 0.0, 255.0);
                ASSERT_NEAR(got[k], expected, p.tolerance) << "pixel " << i << " channel " << k;
            }
        }
    }
}

// Digital zoom repeats each sample of the magnified picture `zoom` times along the row and each
// row `zoom` times, so that columns x and x + zoom (x a multiple of 2 x zoom) hold a Bayer pair.
TEST(SocOutput, DigitalZoomRepeatsTheMagnifiedPicture) {
    for (uint16_t zoomBit : {0x0020, 0x0040}) {
        const unsigned zoom = zoomBit == 0x0020 ? 2 : 4;
        SCOPED_TRACE(zoom);
        auto board = rawBoard(0x0200, kProductBench1);
        ASSERT_TRUE(setBusBytes(*board, 2));
        board->setSensorRegister("READ_MODE_B", zoomBit);
        const StreamLayout layout = board->streamLayout();
        ASSERT_EQ(layout.zoom, zoom);
        ASSERT_EQ(layout.width, 400u);
        ASSERT_EQ(layout.height, 200u);
        const std::vector<uint8_t> frame = readPixels(*board);
        ASSERT_EQ(frame.size(), 2u * 400 * 200);
        auto at = [&](unsigned x, unsigned y) {
            const size_t i = 2 * (static_cast<size_t>(y) * 400 + x);
            return frame[i] | frame[i + 1] << 8;
        };
        bool pairsDiffer = false;
        for (unsigned y = 0; y < 200; ++y) {
            for (unsigned x = 0; x < 400; ++x) {
                ASSERT_EQ(at(x, y), at(x - x % zoom, y - y % zoom)) << x << " " << y;
            }
        }
        for (unsigned x = 0; x + zoom < 400; x += 2 * zoom)
            pairsDiffer = pairsDiffer || at(x, 0) != at(x + zoom, 0);
        EXPECT_TRUE(pairsDiffer);
    }
}

// The colour pipe's white-balance statistics: ZONE_FLAG_1 sets bit i while the mean luma of
// zone i (column i % 4, row i / 4) of the 4 x 4 block centred on the processed picture lies
// within 20..235, here computed from the bytes on the wire; zones are 2^(ZONE_SIZE + 3 - SHIFT)
// pixels. The raw output skips the colour pipe and flags nothing.
TEST(SocOutput, ZoneFlagsFollowThePicture) {
    struct Case {
        const char* name;
        uint16_t zoneSize; // AWB_INTERNAL_STATE_REG.ZONE_SIZE
        uint16_t xShift;   // ZOOM_XSIZE.SHIFT
        int zoneWidth, zoneHeight;
    };
    const Case cases[] = {
        {"power-on zones", 4, 3, 16, 16},
        {"large zones overhanging the picture", 7, 3, 128, 128},
        {"wide zones", 6, 2, 128, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = makeBoard("ZI-S108SOC.sdat");
        board->setSensorRegister("HORIZ_SIZE_RESIZE_A", 320);
        board->setSensorRegister("VERT_SIZE_RESIZE_A", 240);
        board->setSensorRegister("FORMAT_OUTPUT_CONTROL2A", 0x0000); // YCbCr
        board->setSensorRegister("AWB_INTERNAL_STATE_REG", c.zoneSize);
        board->setSensorRegister("ZOOM_XSIZE", c.xShift);
        const StreamLayout layout = board->streamLayout();
        const std::vector<uint8_t> yc = readPixels(*board);
        const int64_t width = layout.width, height = layout.height;
        ASSERT_EQ(yc.size(), size_t(2 * width * height));
        const uint16_t flags = board->sensorRegister("ZONE_FLAG_1");

        auto floorHalf = [](int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
        const int64_t left = floorHalf(width - 4 * c.zoneWidth);
        const int64_t top = floorHalf(height - 4 * c.zoneHeight);
        uint16_t expected = 0;
        for (int zone = 0; zone < 16; ++zone) {
            double sum = 0;
            int64_t count = 0;
            for (int64_t y = top + zone / 4 * c.zoneHeight; y < top + (zone / 4 + 1) * c.zoneHeight;
                 ++y) {
                for (int64_t x = left + zone % 4 * c.zoneWidth;
                     x < left + (zone % 4 + 1) * c.zoneWidth; ++x) {
                    if (x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    sum += yc[size_t(2 * (y * width + x) + 1)]; // Cb Y0 Cr Y1: luma is odd
                    ++count;
                }
            }
            if (count > 0 && sum / count >= 20 && sum / count <= 235)
                expected = static_cast<uint16_t>(expected | 1u << zone);
        }
        EXPECT_EQ(flags, expected);
        EXPECT_NE(flags, 0); // the chart lies in the middle of the picture
        if (c.zoneHeight == 128) {
            // Rows 0 and 3 of the block lie wholly above and below a picture of 233 rows.
            EXPECT_EQ(flags & 0xF00F, 0);
        }
    }

    auto raw = rawBoard(0x0200);
    ASSERT_TRUE(raw->setSensorRegister("ZONE_FLAG_1", 0x1234));
    readPixels(*raw);
    EXPECT_EQ(raw->sensorRegister("ZONE_FLAG_1"), 0);
}

} // namespace
} // namespace zi::sim
