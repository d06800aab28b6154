#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/black_level.h"
#include "imaging/raw_unpack.h"

using namespace imaging;

namespace {

struct FakeCamera {
    zi_sensor_t sensor{};
    _zi_camera_t camera{};
    FakeCamera(int family, unsigned bits) {
        sensor.sensorType = family;
        sensor.pixelBits = bits;
        camera.sensor = &sensor;
    }
};

// A raw frame with noise everywhere except the two measured rows, which hold one constant per
// Bayer position: upper even, upper odd, lower even, lower odd.
std::vector<uint8_t> RawFrame(int type, unsigned bits, unsigned width, unsigned height,
                              unsigned row, const unsigned constants[4]) {
    std::mt19937 random(5);
    const unsigned bytes = bits == 8 ? 1 : 2;
    std::vector<uint8_t> raw(size_t{width} * height * bytes);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            unsigned v = random() & ((1u << bits) - 1);
            if (y == row || y == row + 1)
                v = constants[(y - row) * 2 + (x & 1)];
            if (bytes == 1)
                raw[y * width + x] = static_cast<uint8_t>(v);
            else
                std::memcpy(&raw[2 * (y * width + x)], &v, 2);
        }
    }
    (void)type;
    return raw;
}

} // namespace

TEST(BlackLevel, FamilyConstants) {
    struct Case {
        int family;
        uint16_t c[7];
    };
    const Case cases[] = {
        {ZI_S104, {4, 16, 7, 7, 0, 1, 0}},          {ZI_S104_SOC, {4, 16, 7, 7, 0, 1, 0}},
        {ZI_S106, {4, 16, 7, 7, 0, 1, 0}},          {ZI_S107, {8, 16, 7, 7, 8, 5, 4}},
        {ZI_S109, {8, 16, 7, 7, 8, 5, 4}},          {ZI_S108, {8, 16, 7, 7, 8, 5, 4}},
        {ZI_S110, {8, 16, 7, 7, 8, 5, 4}},          {ZI_S101, {0, 0, 0, 0, 0, 0, 0}},
        {ZI_UNKNOWN_SENSOR, {0, 0, 0, 0, 0, 0, 0}}, {ZI_S110_SOC, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        FakeCamera fake(c.family, 10);
        CBlackLevel level(&fake.camera);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(level.constant(i), c.c[i]) << c.family << " c" << i;
    }
    EXPECT_EQ(CBlackLevel(nullptr).measuredRow(), 0u);
}

// Distinct constants on the four Bayer positions, raw at 8, 10 and 12 bits, through unpacking:
// the averages come back on the sensor's scale in the documented order.
TEST(BlackLevel, FourPositionsAtEachBitDepth) {
    struct Case {
        int type;
        unsigned bits;
        unsigned constants[4];
    };
    const Case cases[] = {
        {ZI_BAYER_8, 8, {10, 20, 30, 40}},
        {ZI_BAYER_10, 10, {42, 99, 168, 200}},
        {ZI_BAYER_12, 12, {100, 257, 401, 999}},
    };
    for (const Case& c : cases) {
        // 300 and 256: the strip is clipped; 514 and 301: centring would start on an odd column.
        for (unsigned width : {640u, 1280u, 300u, 256u, 514u, 301u}) {
            const unsigned height = 9;
            FakeCamera fake(ZI_S110, c.bits); // rows 5 and 6
            const std::vector<uint8_t> raw =
                RawFrame(c.type, c.bits, width, height, 5, c.constants);
            // Exactly the frame's size, so a read past it would show under the sanitizer.
            std::vector<int16_t> samples(UnpackedSampleCount(width, height, true));
            ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), samples.data(), samples.size(),
                                       width, height, c.type, 0.0f, false, true));
            CBlackLevel level(&fake.camera);
            uint16_t done = 0;
            level.CalcBlackAvg(&fake.camera, samples.data(), samples.size(), width, height, &done);
            EXPECT_EQ(done, 1);
            uint16_t a[4];
            level.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
            // Order: lower even, upper odd, lower odd, upper even.
            EXPECT_EQ(a[0], c.constants[2]) << c.bits << " w " << width;
            EXPECT_EQ(a[1], c.constants[1]) << c.bits << " w " << width;
            EXPECT_EQ(a[2], c.constants[3]) << c.bits << " w " << width;
            EXPECT_EQ(a[3], c.constants[0]) << c.bits << " w " << width;
        }
    }
}

// Samples unpacked with a true-black offset taken away and stretched: the averages are still the
// sensor's own codes, also for codes below the offset (negative samples).
TEST(BlackLevel, TheOffsetTheUnpackingTookAwayIsGivenBack) {
    struct Case {
        int type;
        unsigned bits;
        float offset;
        unsigned constants[4];
    };
    const Case cases[] = {
        {ZI_BAYER_8, 8, 10.0f, {10, 20, 30, 40}},  // one channel at the offset itself
        {ZI_BAYER_8, 8, 42.0f, {10, 20, 30, 255}}, // three below it, one at the top code
        {ZI_BAYER_10, 10, 64.0f, {42, 99, 168, 1023}},
        {ZI_BAYER_12, 12, 168.0f, {100, 257, 401, 999}},
        {ZI_BAYER_8, 8, 0.0f, {10, 20, 30, 40}}, // no offset: the unpacked scale as before
    };
    for (const Case& c : cases) {
        const unsigned width = 640, height = 9;
        FakeCamera fake(ZI_S110, c.bits);
        const std::vector<uint8_t> raw = RawFrame(c.type, c.bits, width, height, 5, c.constants);
        std::vector<int16_t> samples(UnpackedSampleCount(width, height, true));
        ASSERT_TRUE(UnpackRawFrame(raw.data(), raw.size(), samples.data(), samples.size(), width,
                                   height, c.type, c.offset, false, true));
        CBlackLevel level(&fake.camera);
        uint16_t done = 0;
        level.CalcBlackAvg(&fake.camera, samples.data(), samples.size(), width, height,
                           UnpackOffset{c.bits, UsableBlackOffset(c.offset, c.bits)}, &done);
        EXPECT_EQ(done, 1);
        uint16_t a[4];
        level.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
        EXPECT_EQ(a[0], c.constants[2]) << c.bits << " offset " << c.offset;
        EXPECT_EQ(a[1], c.constants[1]) << c.bits << " offset " << c.offset;
        EXPECT_EQ(a[2], c.constants[3]) << c.bits << " offset " << c.offset;
        EXPECT_EQ(a[3], c.constants[0]) << c.bits << " offset " << c.offset;
    }
}

TEST(BlackLevel, FramesThatCannotBeMeasuredKeepThePreviousAverages) {
    FakeCamera fake(ZI_S110, 12);
    CBlackLevel level(&fake.camera);
    const unsigned constants[4] = {11, 12, 13, 14};
    std::vector<int16_t> good(PaddedRowSamples(512) * 8);
    for (unsigned x = 0; x < 512; ++x) {
        good[5 * 512 + x] = static_cast<int16_t>(constants[x & 1]);
        good[6 * 512 + x] = static_cast<int16_t>(constants[2 + (x & 1)]);
    }
    uint16_t done = 0;
    level.CalcBlackAvg(&fake.camera, good.data(), good.size(), 512, 8, &done);
    ASSERT_EQ(done, 1);

    struct Case {
        unsigned width, height;
        size_t count;
    };
    const Case cases[] = {
        {255, 8, PaddedRowSamples(255) * 8}, // narrower than 256
        {512, 6, 512 * 6},                   // the lower measured row (6) is missing
        {512, 8, 512 * 7 - 1},               // buffer smaller than its geometry
    };
    for (const Case& c : cases) {
        std::vector<int16_t> other(c.count, 2000);
        done = 0;
        level.CalcBlackAvg(&fake.camera, other.data(), other.size(), c.width, c.height, &done);
        EXPECT_EQ(done, 0) << c.width << "x" << c.height;
        uint16_t a[4];
        level.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
        EXPECT_EQ(a[0], 13);
        EXPECT_EQ(a[1], 12);
        EXPECT_EQ(a[2], 14);
        EXPECT_EQ(a[3], 11);
    }
}

TEST(BlackLevel, NegativeSamplesAverageToZeroAndOtherFamiliesUseRowsZeroAndOne) {
    FakeCamera fake(ZI_S101, 12);
    CBlackLevel level(&fake.camera);
    std::vector<int16_t> samples(512 * 2, -50);
    for (unsigned x = 0; x < 512; x += 2)
        samples[512 + x] = 321; // lower row, even positions
    uint16_t done = 0;
    level.CalcBlackAvg(&fake.camera, samples.data(), samples.size(), 512, 2, &done);
    ASSERT_EQ(done, 1);
    uint16_t a[4];
    level.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 321);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(a[3], 0);
}

TEST(BlackLevel, RawEightBitMeasurement) {
    FakeCamera fake(ZI_S104, 8); // rows 1 and 2
    CBlackLevel level(&fake.camera);
    const unsigned constants[4] = {3, 4, 5, 6};
    const std::vector<uint8_t> raw = RawFrame(ZI_BAYER_8, 8, 600, 4, 1, constants);
    ASSERT_TRUE(level.QuickCalcBlackAvg8(raw.data(), raw.size(), 600, 4));
    uint16_t a[4];
    level.GetBlackAvg(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a[1], 4);
    EXPECT_EQ(a[2], 6);
    EXPECT_EQ(a[3], 3);
}
