// The outlines of the sensor's white-balance zones ("AWB Zones Enabled"): a 4 x 4 block centred
// on the picture, bit i the zone in column i % 4 and row i / 4, outlined one pixel wide in
// white and clipped to the picture (app/imaging/README.md). Expected pixels come from that
// description, computed here pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/color_pipe.h"
#include "imaging/sensor_zones.h"

using namespace imaging;

namespace {

constexpr uint8_t kGrey = 0x40;

// Floor of a / 2 for either sign.
int64_t floorHalf(int64_t a) {
    return a >= 0 ? a / 2 : -((-a + 1) / 2);
}

// Whether the description puts a white pixel at (x, y).
bool onFlaggedOutline(int64_t x, int64_t y, uint32_t width, uint32_t height, uint16_t flags,
                      int64_t w, int64_t h) {
    if (w == 0 || h == 0)
        return false;
    const int64_t left = floorHalf(int64_t{width} - 4 * w);
    const int64_t top = floorHalf(int64_t{height} - 4 * h);
    for (int bit = 0; bit < 16; ++bit) {
        if ((flags >> bit & 1) == 0)
            continue;
        const int64_t x0 = left + (bit % 4) * w, y0 = top + (bit / 4) * h;
        const int64_t x1 = x0 + w - 1, y1 = y0 + h - 1;
        const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
        if (inside && (x == x0 || x == x1 || y == y0 || y == y1))
            return true;
    }
    return false;
}

// The frame padded on both ends, so a write outside the picture shows in the padding.
struct Picture {
    uint32_t width, height;
    std::vector<uint8_t> bytes;
    static constexpr size_t kPad = 64;
    Picture(uint32_t w, uint32_t h) : width(w), height(h), bytes(kPad * 2 + size_t{w} * h * 4) {
        for (uint8_t& b : bytes)
            b = kGrey;
    }
    uint8_t* data() { return bytes.data() + kPad; }
    size_t size() const { return size_t{width} * height * 4; }
    bool white(uint32_t x, uint32_t y) const {
        const uint8_t* p = bytes.data() + kPad + (size_t{y} * width + x) * 4;
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    bool paddingUntouched() const {
        for (size_t i = 0; i < kPad; ++i)
            if (bytes[i] != kGrey || bytes[bytes.size() - 1 - i] != kGrey)
                return false;
        return true;
    }
};

void ExpectOutlines(const Picture& picture, const SensorZones& zones) {
    int mismatches = 0;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const bool expected = onFlaggedOutline(x, y, picture.width, picture.height, zones.flags,
                                                   zones.zoneWidth, zones.zoneHeight);
            if (picture.white(x, y) != expected && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " expected "
                              << (expected ? "white" : "untouched");
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(picture.paddingUntouched());
}

} // namespace

TEST(SensorZones, FlaggedZonesOutlinedWhereDocumented) {
    struct Case {
        uint32_t width, height;
        SensorZones zones;
    };
    const Case cases[] = {
        {640, 480, {0x0001, 16, 16}}, // top left of the block: (288, 208)-(303, 223)
        {640, 480, {0x8000, 16, 16}}, // bottom right: (336, 256)-(351, 271)
        {640, 480, {0x8001, 16, 16}},
        {640, 480, {0xFFFF, 128, 128}}, // the block overhangs the picture top and bottom
        {640, 480, {0x0001, 0, 0}},     // no zone size: nothing
        {640, 480, {0x0000, 16, 16}},   // nothing flagged
        {21, 11, {0xFFFF, 16, 8}},      // a picture smaller than one row of zones
        {641, 481, {0x0201, 1, 1}},     // zones of one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " flags " << std::hex << c.zones.flags
                     << std::dec << " size " << c.zones.zoneWidth);
        Picture picture(c.width, c.height);
        DrawSensorZoneOutlines(picture.data(), picture.size(), c.width, c.height, c.zones);
        ExpectOutlines(picture, c.zones);
    }

    // The documented corners, by name.
    Picture picture(640, 480);
    DrawSensorZoneOutlines(picture.data(), picture.size(), 640, 480, {0x8001, 16, 16});
    EXPECT_TRUE(picture.white(288, 208));
    EXPECT_TRUE(picture.white(303, 223));
    EXPECT_FALSE(picture.white(304, 208));
    EXPECT_FALSE(picture.white(295, 215)); // inside: only the outline
    EXPECT_TRUE(picture.white(336, 256));
    EXPECT_TRUE(picture.white(351, 271));
    EXPECT_FALSE(picture.white(320, 240)); // zones 5, 6, 9, 10 are not flagged

    // A buffer too small for the picture it claims: nothing is written.
    Picture small(64, 64);
    DrawSensorZoneOutlines(small.data(), small.size() / 2, 64, 64, {0xFFFF, 16, 16});
    ExpectOutlines(small, {0, 16, 16});
}

// The pipe asks for the sensor's zones only while "AWB Zones Enabled" is on, and draws what it
// is given; a failed read draws nothing.
TEST(SensorZones, OverlayReadsOnlyWhileSwitchedOn) {
    CColorPipe pipe;
    Picture picture(640, 480);
    FrameBuffer rgb{picture.data(), picture.size(), {640, 480, ZI_RGB32}};
    int reads = 0;
    std::optional<SensorZones> answer = SensorZones{0x0001, 16, 16};
    const CColorPipe::SensorZonesReader reader = [&] {
        ++reads;
        return answer;
    };
    pipe.DrawOverlays(rgb, reader);
    EXPECT_EQ(reads, 0);
    ExpectOutlines(picture, {0, 16, 16});

    pipe.SetParam(param::AwbZonesEnabled, 1);
    answer.reset();
    pipe.DrawOverlays(rgb, reader);
    EXPECT_EQ(reads, 1);
    ExpectOutlines(picture, {0, 16, 16});

    answer = SensorZones{0x0001, 16, 16};
    pipe.DrawOverlays(rgb, reader);
    EXPECT_EQ(reads, 2);
    ExpectOutlines(picture, *answer);
    pipe.DrawOverlays(rgb); // no reader: nothing read, nothing new drawn
    EXPECT_EQ(reads, 2);
}
