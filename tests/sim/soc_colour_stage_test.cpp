// The on-chip colour stage of the simulated system-on-chip sensors, end to end: registers written
// and frames grabbed through the device library, every frame decoded here as ITU-R 601 YCbCr
// 4:2:2 (Cb, Y0, Cr, Y1) and measured on the chart's patches. Expected values come from the
// chart and from the registers' own rules (knee levels, gains), never from the simulator's code.
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "testsupport/simulated_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kRedPatch = 14;
constexpr int kBluePatch = 12;
constexpr int kFirstGrey = 18;
constexpr int kMidGrey = 21; // display level 122

struct Ycc {
    double y = 0, cb = 0, cr = 0; // chroma as signed deviations from 128
};

class SocColourStage : public ::testing::Test {
protected:
    void Open(const std::string& sdat) {
        std::string error;
        sim_ = zi::testsupport::SimulatedCamera::Open(sdat, error);
        ASSERT_TRUE(sim_) << error;
        camera_ = sim_->camera();
        ASSERT_EQ(camera_->sensor->imageType, ZI_YCBCR);
    }
    void TearDown() override { sim_.reset(); }

    const zi_reg_t& reg(const char* name) const {
        const zi_reg_t* r = zi_FindRegister(camera_, name);
        EXPECT_NE(r, nullptr) << name;
        static const zi_reg_t none{};
        return r != nullptr ? *r : none;
    }
    uint16_t read(const char* name) const {
        const zi_reg_t& r = reg(name);
        uint16_t value = 0;
        EXPECT_EQ(camera_->readSensorRegisters(camera_, r.reg_space, r.reg_addr, 1, &value), 0)
            << name;
        return value;
    }
    void write(const char* name, uint16_t value) {
        const zi_reg_t& r = reg(name);
        EXPECT_EQ(camera_->writeSensorRegisters(camera_, r.reg_space, r.reg_addr, 1, &value), 0)
            << name;
    }
    // A bitfield by read-modify-write, as a register tool writes one.
    void writeField(const char* name, const char* field, uint16_t value) {
        const zi_bitfield_t* b = zi_FindBitfield(camera_, name, field);
        ASSERT_NE(b, nullptr) << name << "." << field;
        const uint16_t mask = b->bitmask;
        const int shift = __builtin_ctz(mask);
        write(name, static_cast<uint16_t>((read(name) & ~mask) | ((value << shift) & mask)));
    }
    uint16_t readField(const char* name, const char* field) {
        const zi_bitfield_t* b = zi_FindBitfield(camera_, name, field);
        EXPECT_NE(b, nullptr) << name << "." << field;
        const uint16_t mask = b != nullptr ? b->bitmask : 0;
        return mask != 0 ? static_cast<uint16_t>((read(name) & mask) >> __builtin_ctz(mask)) : 0;
    }

    // The frame after the next: a change written now shows in it whatever was already in flight.
    std::vector<uint8_t> Settled() {
        sim_->Grab();
        std::vector<uint8_t> frame = sim_->Grab();
        EXPECT_FALSE(frame.empty());
        return frame;
    }

    // The mean Y, Cb - 128 and Cr - 128 of the middle half of a chart patch.
    Ycc Patch(const std::vector<uint8_t>& frame, int patch) const {
        const uint32_t width = camera_->sensor->width, height = camera_->sensor->height;
        const zi::sim::ChartRect rect = zi::sim::colourChartPatchRect(patch);
        const auto x0 = static_cast<uint32_t>((rect.left * 0.75 + rect.right * 0.25) * width);
        const auto x1 = static_cast<uint32_t>((rect.left * 0.25 + rect.right * 0.75) * width);
        const auto y0 = static_cast<uint32_t>((rect.top * 0.75 + rect.bottom * 0.25) * height);
        const auto y1 = static_cast<uint32_t>((rect.top * 0.25 + rect.bottom * 0.75) * height);
        Ycc sum;
        double n = 0;
        for (uint32_t y = y0; y < y1 && frame.size() >= size_t{width} * height * 2; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                const size_t pixel = size_t{y} * width + x;
                const uint8_t* pair = &frame[(pixel / 2) * 4];
                sum.y += pair[1 + 2 * (pixel % 2)];
                sum.cb += pair[0] - 128.0;
                sum.cr += pair[2] - 128.0;
                ++n;
            }
        }
        EXPECT_GT(n, 0);
        return n > 0 ? Ycc{sum.y / n, sum.cb / n, sum.cr / n} : Ycc{};
    }
    double MeanLuma(const std::vector<uint8_t>& frame) const {
        double sum = 0;
        for (size_t i = 1; i < frame.size(); i += 2)
            sum += frame[i];
        return frame.empty() ? 0 : sum / (static_cast<double>(frame.size()) / 2);
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim_;
    _zi_camera_t* camera_ = nullptr;
};

// The knee levels a gamma gives, by the chip's knee inputs (896 is full scale).
constexpr double kKneeInputs[11] = {0, 16, 32, 64, 128, 256, 384, 512, 640, 768, 896};
std::vector<double> KneesFor(double gamma, double scale) {
    std::vector<double> knees = {0};
    for (int k = 1; k <= 10; ++k)
        knees.push_back(std::floor(scale * std::pow(kKneeInputs[k] / 896, gamma)));
    return knees;
}
// Piecewise linear through the knees, and back.
double Through(const std::vector<double>& knees, double x) {
    for (int k = 1; k <= 10; ++k)
        if (x <= kKneeInputs[k])
            return knees[k - 1] + (x - kKneeInputs[k - 1]) / (kKneeInputs[k] - kKneeInputs[k - 1]) *
                                      (knees[k] - knees[k - 1]);
    return knees[10];
}
double Input(const std::vector<double>& knees, double level) {
    for (int k = 1; k <= 10; ++k)
        if (level <= knees[k] && knees[k] > knees[k - 1])
            return kKneeInputs[k - 1] + (level - knees[k - 1]) / (knees[k] - knees[k - 1]) *
                                            (kKneeInputs[k] - kKneeInputs[k - 1]);
    return kKneeInputs[10];
}

TEST_F(SocColourStage, PowerOnLeavesExposureWhiteBalanceAndPictureAlone) {
    for (const char* sdat : {"ZI-S108SOC.sdat", "ZI-S108SOC-R1.sdat", "ZI-S105SOC.sdat",
                             "ZI-S104SOC.sdat", "ZI-S102SOC.sdat", "ZI-S101SOC.sdat"}) {
        SCOPED_TRACE(sdat);
        Open(sdat);
        const uint16_t shutter = read("INTEG_TIME_REG");
        std::vector<uint8_t> frame;
        for (int i = 0; i < 4; ++i)
            frame = sim_->Grab();
        // The chart's mean luma sits within the auto exposure's band around its target.
        const double target = readField("AE_PRECISION_TARGET", "AE_TARGET_LUM");
        const double band = readField("AE_PRECISION_TARGET", "AE_STABILITY_RANGE");
        EXPECT_NEAR(MeanLuma(frame), target, band);
        EXPECT_EQ(read("INTEG_TIME_REG"), shutter);
        EXPECT_EQ(read("AWB_RED_GAIN"), 128);
        EXPECT_EQ(read("AWB_BLUE_GAIN"), 128);
        for (int patch = kFirstGrey; patch < 24; ++patch) {
            const Ycc grey = Patch(frame, patch);
            EXPECT_NEAR(grey.cb, 0, 2) << patch;
            EXPECT_NEAR(grey.cr, 0, 2) << patch;
        }
        sim_.reset();
    }
}

TEST_F(SocColourStage, MonochromeAndSaturation) {
    Open("ZI-S108SOC.sdat");
    const double redChroma =
        std::hypot(Patch(Settled(), kRedPatch).cb, Patch(Settled(), kRedPatch).cr);
    EXPECT_GT(redChroma, 40);
    struct Case {
        const char* what;
        const char* reg;
        const char* field;
        uint16_t value;
    };
    for (const Case& c : {Case{"Monochrome", "FORMAT_CONTROL", "MONOCHROME", 1},
                          Case{"b/w", "AWB_SPEED_SATURATION", "AWB_SPEED_SAT", 6}}) {
        SCOPED_TRACE(c.what);
        writeField(c.reg, c.field, c.value);
        const std::vector<uint8_t> frame = Settled();
        for (int patch = 0; patch < 24; ++patch) {
            const Ycc p = Patch(frame, patch);
            EXPECT_LE(std::abs(p.cb), 2) << patch;
            EXPECT_LE(std::abs(p.cr), 2) << patch;
        }
        writeField(c.reg, c.field, 0);
    }
    // "150%".
    writeField("AWB_SPEED_SATURATION", "AWB_SPEED_SAT", 5);
    const Ycc red = Patch(Settled(), kRedPatch);
    EXPECT_GT(std::hypot(red.cb, red.cr), redChroma * 1.3);
}

// Gamma 1.00 against 0.45 in table A: the mid-grey patch moves as the two sets of knees say. The
// patch's light is read back through the 0.45 knees, then taken through the 1.00 ones.
// The chip's auto exposure, on throughout, judges the light ahead of the curve: the exposure
// stays where it was.
TEST_F(SocColourStage, GammaFollowsTheKneesOfTheLiveTable) {
    Open("ZI-S108SOC.sdat");
    ASSERT_EQ(readField("MODE_CONTROL", "AUTO_EXPOSURE"), 1);
    const uint16_t shutter = read("INTEG_TIME_REG");
    const uint16_t offset = readField("LUMA_OFFSET", "Y_OFFSET");
    const double before = Patch(Settled(), kMidGrey).y;
    auto writeKnees = [&](const char* table, const std::vector<double>& knees) {
        for (int pair = 1; pair <= 5; ++pair) {
            const std::string name = std::string(table) + "Y" + std::to_string(2 * pair - 1) +
                                     "_Y" + std::to_string(2 * pair);
            write(name.c_str(), static_cast<uint16_t>(knees[2 * pair - 1]) |
                                    static_cast<uint16_t>(knees[2 * pair]) << 8);
        }
    };
    const std::vector<double> knees045 = KneesFor(0.45, 224);
    const std::vector<double> knees100 = KneesFor(1.00, 224);
    writeKnees("GAMMA_A_", knees045);
    const double y045 = Patch(Settled(), kMidGrey).y;
    writeKnees("GAMMA_A_", knees100);
    const double y100 = Patch(Settled(), kMidGrey).y;
    const double light = Input(knees045, y045 - offset);
    EXPECT_NEAR(y100, offset + Through(knees100, light), 3);
    EXPECT_LT(y100, before - 30); // gamma 1.00 darkens the mid-greys
    for (int i = 0; i < 3; ++i)
        sim_->Grab();
    EXPECT_EQ(read("INTEG_TIME_REG"), shutter);
    EXPECT_NEAR(Patch(sim_->Grab(), kMidGrey).y, y100, 2);
    // The luma offset is a brightness the auto exposure leaves alone.
    writeField("LUMA_OFFSET", "Y_OFFSET", offset + 20);
    for (int i = 0; i < 3; ++i)
        sim_->Grab();
    EXPECT_NEAR(Patch(sim_->Grab(), kMidGrey).y, y100 + 20, 2);
    EXPECT_EQ(read("INTEG_TIME_REG"), shutter);
    writeField("LUMA_OFFSET", "Y_OFFSET", offset);
    // Table B is not live until GAMMA_TABLE_CONTEXT selects it: B still holds its power-on
    // knees, which stand for the factory curve.
    writeField("CONTEXT_CONTROL", "GAMMA_TABLE_CONTEXT", 1);
    EXPECT_NEAR(Patch(Settled(), kMidGrey).y, before, 2);
}

// The base matrix with its red and blue rows exchanged sends the red light to blue and the blue
// to red: the red patch's Cr falls below the blue patch's.
TEST_F(SocColourStage, MatrixRowsExchangeRedAndBlue) {
    Open("ZI-S108SOC.sdat");
    const std::vector<uint8_t> before = Settled();
    EXPECT_GT(Patch(before, kRedPatch).cr, Patch(before, kBluePatch).cr + 40);
    // Rows (0 0 1), (0 1 0), (1 0 0) at scale 3 (1.0 is 128), no delta.
    const int ones[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    write("BASE_MATRIX_SIGNS", 0);
    write("DELTA_COEFS_SIGNS", 0);
    write("BASE_MATRIX_SCALE_K1_K5", 0x3 | 0x3 << 3 | 0x3 << 6 | 0x3 << 9 | 0x3 << 12);
    write("BASE_MATRIX_SCALE_K6_K9", 0x3 | 0x3 << 3 | 0x3 << 6 | 0x3 << 9);
    for (int k = 1; k <= 9; ++k) {
        write(("BASE_MATRIX_COEF_K" + std::to_string(k)).c_str(), ones[k - 1] ? 128 : 0);
        write(("DELTA_MATRIX_COEF_D" + std::to_string(k)).c_str(), 0);
    }
    const std::vector<uint8_t> swapped = Settled();
    EXPECT_LT(Patch(swapped, kRedPatch).cr, Patch(swapped, kBluePatch).cr - 40);
    EXPECT_GT(Patch(swapped, kBluePatch).cr, 20);
    // The automatic white balance, on throughout, judges its gains ahead of the matrix: the
    // exchange leaves it where it was, and the greys grey.
    std::vector<uint8_t> later;
    for (int i = 0; i < 6; ++i)
        later = sim_->Grab();
    EXPECT_NEAR(read("AWB_RED_GAIN"), 128, 4);
    EXPECT_NEAR(read("AWB_BLUE_GAIN"), 128, 4);
    EXPECT_LE(std::abs(Patch(later, kMidGrey).cr), 3);
    EXPECT_LE(std::abs(Patch(later, kMidGrey).cb), 3);
    // "Color Correction" off (COLOR_PROCESSING 1) takes the matrix out again.
    writeField("MODE_CONTROL", "COLOR_PROCESSING", 1);
    const std::vector<uint8_t> bypassed = Settled();
    EXPECT_GT(Patch(bypassed, kRedPatch).cr, Patch(bypassed, kBluePatch).cr + 40);
}

TEST_F(SocColourStage, ManualWhiteBalanceGains) {
    Open("ZI-S108SOC.sdat");
    const double greyCr = Patch(Settled(), kMidGrey).cr;
    writeField("MODE_CONTROL", "MANUAL_WHITE_BALANCE", 1);
    writeField("R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_R", 192); // 1.5
    const Ycc tinted = Patch(Settled(), kMidGrey);
    EXPECT_GT(tinted.cr, greyCr + 8);
    EXPECT_LT(tinted.cb, -2); // red light, no more blue
    // The automatic white balance leaves its gains alone meanwhile.
    EXPECT_EQ(read("AWB_RED_GAIN"), 128);
}

// A red cast from the sensor's red gain: the automatic white balance lowers its red gain, within
// its limits, until the greys are neutral again, and moves the matrix toward the red-rich one.
TEST_F(SocColourStage, AutoWhiteBalanceTakesOutARedCast) {
    Open("ZI-S108SOC.sdat");
    ASSERT_EQ(readField("MODE_CONTROL", "AUTO_WHITE_BALANCE"), 1);
    write("RED_GAIN_REG", static_cast<uint16_t>(read("RED_GAIN_REG") * 3 / 2));
    const double cast = Patch(sim_->Grab(), kMidGrey).cr;
    std::vector<uint8_t> frame;
    for (int i = 0; i < 30; ++i)
        frame = sim_->Grab();
    const uint16_t red = read("AWB_RED_GAIN");
    EXPECT_LT(red, 128);
    EXPECT_GE(red, readField("AWB_RED_LIMIT", "AWB_RED_LOWER_LIMIT"));
    EXPECT_LT(read("AWB_POSITION"), 64);
    for (int patch = kFirstGrey; patch < 24; ++patch) {
        const Ycc grey = Patch(frame, patch);
        EXPECT_LE(std::abs(grey.cb), 8) << patch;
        EXPECT_LE(std::abs(grey.cr), 8) << patch;
    }
    EXPECT_GT(cast, Patch(frame, kMidGrey).cr + 4);
    // The measurements follow the frame: red over blue as the greys now show it.
    EXPECT_NEAR(read("LUMA_AWB_MEASUREMENT"), MeanLuma(frame), 3);
}

// A target 40 above the power-on one: the chip lengthens its integration time until the mean
// luma lies within the stability range of the new target ("5 FPS" gives it room).
TEST_F(SocColourStage, AutoExposureReachesItsTarget) {
    Open("ZI-S108SOC.sdat");
    const uint16_t target = readField("AE_PRECISION_TARGET", "AE_TARGET_LUM") + 40;
    const uint16_t band = readField("AE_PRECISION_TARGET", "AE_STABILITY_RANGE");
    const uint16_t shutter = read("INTEG_TIME_REG");
    writeField("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_HIGH_LIM", 24);
    writeField("AE_PRECISION_TARGET", "AE_TARGET_LUM", target);
    std::vector<uint8_t> frame;
    for (int i = 0; i < 12; ++i)
        frame = sim_->Grab();
    EXPECT_NEAR(MeanLuma(frame), target, band + 1);
    EXPECT_GT(read("INTEG_TIME_REG"), shutter);
    // A limit of 2/120 s holds the integration time to it, however dark the target finds the
    // picture: rows as the sensor's sequencer takes them, two clocks for each blank column and
    // for each column it reads (644 of its 1288-column window for a 640-pixel picture), at
    // 48 MHz.
    writeField("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_HIGH_LIM", 2);
    writeField("AE_PRECISION_TARGET", "AE_TARGET_LUM", 250);
    for (int i = 0; i < 4; ++i)
        sim_->Grab();
    ASSERT_EQ(read("COL_WINDOW_SIZE_REG"), 1288);
    ASSERT_EQ(camera_->sensor->width, 640u);
    const double rowSeconds = (644 + read("HORZ_BLANK_A")) * 2.0 / 48e6;
    const double limit = std::floor(2 / 120.0 / rowSeconds);
    EXPECT_LE(read("INTEG_TIME_REG"), limit);
    EXPECT_GE(read("INTEG_TIME_REG"), limit - 1);
}

// Family 5: a gamma table written to page 2 (as 1.00 gives it) takes over from the factory curve
// while GAMMA_CONTROL is 0; GAMMA_CONTROL 1 brings the factory curve back.
TEST_F(SocColourStage, CifSocGammaTable) {
    Open("ZI-S101SOC.sdat");
    writeField("MODE_CONTROL", "AUTO_EXPOSURE", 0);
    const uint16_t offset = readField("LUMA_OFFSET", "Y_OFFSET");
    const double factory = Patch(Settled(), kMidGrey).y;
    writeField("MODE_CONTROL", "GAMMA_CONTROL", 1);
    for (uint16_t i = 2; i <= 224; ++i)
        ASSERT_EQ(camera_->writeSensorRegisters(camera_, 2, static_cast<uint8_t>(i), 1, &i), 0);
    writeField("MODE_CONTROL", "GAMMA_CONTROL", 0);
    const double linear = Patch(Settled(), kMidGrey).y - offset;
    // The patch's light by the factory curve (sRGB into 219 levels), then on the 224 scale.
    const double coded = (factory - offset) / 219;
    const double light = coded <= 0.04045 ? coded / 12.92 : std::pow((coded + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(linear, 224 * light, 3);
    writeField("MODE_CONTROL", "GAMMA_CONTROL", 1);
    EXPECT_NEAR(Patch(Settled(), kMidGrey).y, factory, 2);
}

} // namespace
