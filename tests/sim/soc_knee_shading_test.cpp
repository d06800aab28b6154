// The on-chip lens-shading correction of the two-context system-on-chip sensors, seen in the
// processed picture of a flat white field: the knee curves a host writes through the sensor's
// registers lift the dim corners, and nothing changes while they are off or all zero.
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zi::sim {
namespace {

struct Family {
    const char* file;
    double fullWidth, fullHeight; // the pixel array
    // Register suffixes of one curve in order, each holding two entries (low byte first) or one;
    // the first entry of a curve is its start value, the others its knees.
    std::vector<std::pair<const char*, int>> horizontal;
    std::vector<std::pair<const char*, int>> vertical;
};

const Family kFamilies[] = {
    {"ZI-S108SOC.sdat", 1280, 1024,
     {{"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5", 1}, {"6_7", 2}, {"8_9", 2}, {"10", 1}},
     {{"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5_6", 2}, {"7_8", 2}}},
    {"ZI-S108SOC-R1.sdat", 1280, 1024,
     {{"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5", 1}, {"6_7", 2}, {"8_9", 2}, {"10", 1}},
     {{"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5_6", 2}, {"7_8", 2}}},
    {"ZI-S105SOC.sdat", 640, 480,
     {{"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5", 1}},
     {{"0", 2}, {"1_2", 2}, {"3_4", 2}}},
};

constexpr const char* kColours[3] = {"RED", "GREEN", "BLUE"};

int entryCount(const std::vector<std::pair<const char*, int>>& layout) {
    int n = 0;
    for (const auto& [suffix, entries] : layout)
        n += entries;
    return n;
}

std::shared_ptr<SimBoard> flatBoard(const Family& family) {
    BoardConfig config;
    config.productId = kProductKota2;
    config.sdatPath = std::string(ZI_SOURCE_DIR "/sensor_data/") + family.file;
    config.scene.flat = true;
    std::string error;
    std::shared_ptr<SimBoard> board = SimBoard::create(config, error);
    EXPECT_TRUE(board) << error;
    if (board) {
        EXPECT_TRUE(board->setSensorRegister("FORMAT_OUTPUT_CONTROL2A", 0x0000)); // YCbCr
    }
    return board;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes; // Cb Y0 Cr Y1 per pixel pair
    // The mean of one kind of sample (0 Cb, 1 luma, 2 Cr) over a block.
    double mean(int kind, int x0, int y0, int side) const {
        double sum = 0;
        int count = 0;
        for (int y = y0; y < y0 + side; ++y) {
            for (int x = x0; x < x0 + side; ++x) {
                const size_t pixel = size_t(y) * width + x;
                const size_t at = kind == 1 ? 2 * pixel + 1 : 4 * (pixel / 2) + kind;
                sum += bytes[at];
                ++count;
            }
        }
        return sum / count;
    }
    // The four corner blocks' mean over the middle block's.
    double cornerRatio(int kind) const {
        const int side = 16;
        const double corners = (mean(kind, 0, 0, side) + mean(kind, width - side, 0, side) +
                                mean(kind, 0, height - side, side) +
                                mean(kind, width - side, height - side, side)) /
                               4;
        return corners / mean(kind, (width - side) / 2, (height - side) / 2, side);
    }
};

Picture nextPicture(SimBoard& board) {
    const StreamLayout layout = board.streamLayout();
    Picture picture;
    picture.width = int(layout.width);
    picture.height = int(layout.height);
    std::vector<uint8_t> frame(8u << 20);
    uint32_t got = 0;
    EXPECT_TRUE(board.bulkRead(frame.data(), uint32_t(frame.size()), got));
    EXPECT_GE(got, layout.pixelBytes);
    frame.resize(size_t(layout.pixelBytes));
    picture.bytes = std::move(frame);
    return picture;
}

// Writes one colour's curve, packing its entries (start value, then knees as signed bytes) into
// the registers of the description's layout.
void writeCurve(SimBoard& board, const char* orientation, const char* colour,
                const std::vector<std::pair<const char*, int>>& layout,
                const std::vector<int>& entries) {
    size_t next = 0;
    for (const auto& [suffix, count] : layout) {
        uint16_t value = 0;
        for (int i = 0; i < count; ++i)
            value = uint16_t(value | (uint16_t(uint8_t(entries.at(next++))) << (8 * i)));
        const std::string reg = std::string("LENS_ADJ_") + orientation + "_" + colour + "_" + suffix;
        ASSERT_TRUE(board.setSensorRegister(reg, value)) << reg;
    }
}

// The entries of a curve that lifts the lens's fall-off along one axis: the light there falls
// to 1 - 0.3 u, u the squared distance from the array's middle over the squared half diagonal,
// so the curve's gain is 1 / (1 - 0.3 u) - 1 in 256ths; its knees carry its slope (half-codes
// per knee spacing at the slope scale 512).
std::vector<int> liftingCurve(int entries, double halfSide, double halfDiagonal) {
    const int knees = entries - 1;
    const double spacing = 2 * halfSide / (knees - 1);
    const auto gain = [&](double place) {
        const double d = place * spacing - halfSide;
        return 256 * (1 / (1 - 0.3 * d * d / (halfDiagonal * halfDiagonal)) - 1);
    };
    std::vector<int> curve{int(std::lround(gain(0)))};
    for (int k = 0; k < knees; ++k) {
        const double slope = (gain(k + 0.01) - gain(k - 0.01)) / 0.02;
        curve.push_back(int(std::lround(slope * 2)));
    }
    return curve;
}

void writeLiftingCurves(SimBoard& board, const Family& family, bool redOnly = false) {
    const double halfWidth = family.fullWidth / 2, halfHeight = family.fullHeight / 2;
    const double halfDiagonal = std::hypot(halfWidth, halfHeight);
    const std::vector<int> across =
        liftingCurve(entryCount(family.horizontal), halfWidth, halfDiagonal);
    const std::vector<int> down = liftingCurve(entryCount(family.vertical), halfHeight, halfDiagonal);
    for (int c = 0; c < (redOnly ? 1 : 3); ++c) {
        writeCurve(board, "HORIZ", kColours[c], family.horizontal, across);
        writeCurve(board, "VERT", kColours[c], family.vertical, down);
    }
    // Slope scale 512 and a cross weight of 32/32: the two parts multiply.
    ASSERT_TRUE(board.setSensorRegister("LENS_ADJ_PARAM_0_5", (32 << 4) | 3));
}

void setLensCorrection(SimBoard& board, bool on) {
    const uint16_t mode = board.sensorRegister("MODE_CONTROL");
    ASSERT_TRUE(board.setSensorRegister("MODE_CONTROL",
                                        uint16_t(on ? mode | 0x0400 : mode & ~0x0400)));
}

TEST(SocKneeShading, CurvesThatLiftTheCornersFlattenTheFlatField) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.file);
        auto plain = flatBoard(family);
        auto corrected = flatBoard(family);
        ASSERT_TRUE(plain && corrected);
        ASSERT_EQ(plain->sensorRegister("MODE_CONTROL") & 0x0400, 0x0400); // on at power-up
        writeLiftingCurves(*corrected, family);
        const Picture before = nextPicture(*plain);
        const Picture after = nextPicture(*corrected);
        const double dim = before.cornerRatio(1);
        const double lifted = after.cornerRatio(1);
        EXPECT_LT(dim, 0.92);
        EXPECT_GT(lifted, dim + 0.06);
        EXPECT_NEAR(lifted, 1.0, 0.04);
        // The middle, where the curves are near zero, keeps its level.
        const int m = 16;
        EXPECT_NEAR(after.mean(1, (after.width - m) / 2, (after.height - m) / 2, m),
                    before.mean(1, (before.width - m) / 2, (before.height - m) / 2, m), 2.0);
        // All colours alike: the corners stay as grey as the middle.
        EXPECT_NEAR(after.cornerRatio(0), before.cornerRatio(0), 0.03);
        EXPECT_NEAR(after.cornerRatio(2), before.cornerRatio(2), 0.03);
    }
}

TEST(SocKneeShading, RedCurvesAloneRedden) {
    const Family& family = kFamilies[0];
    auto board = flatBoard(family);
    ASSERT_TRUE(board);
    writeLiftingCurves(*board, family, true);
    const Picture picture = nextPicture(*board);
    // Cr rises with red in the corners, Cb falls with it.
    EXPECT_GT(picture.cornerRatio(2), 1.03);
    EXPECT_LT(picture.cornerRatio(0), 0.99);
}

TEST(SocKneeShading, OffOrAllZeroTheCurvesLeaveThePicture) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.file);
        auto powerUp = flatBoard(family);
        auto off = flatBoard(family);
        auto zeroOn = flatBoard(family);
        ASSERT_TRUE(powerUp && off && zeroOn);
        writeLiftingCurves(*off, family);
        setLensCorrection(*off, false);
        setLensCorrection(*zeroOn, false);
        setLensCorrection(*zeroOn, true);
        const Picture reference = nextPicture(*powerUp);
        EXPECT_EQ(nextPicture(*off).bytes, reference.bytes);
        EXPECT_EQ(nextPicture(*zeroOn).bytes, reference.bytes);
    }
}

} // namespace
} // namespace zi::sim
