// Family 6 (ZI-S102SOC) on its side of the bus.
//
// The sensor reads its window (COL_WINDOW_SIZE_REG and ROW_WINDOW_SIZE_REG hold the size less
// one), or with READ_MODE_REG's skip bits every other pair of it. Raw output (FORMAT_CONTROL.
// BYPASS_IP) sends that as 8-bit Bayer in one clock, with 7 dark rows below when DARK_ROWS is
// set, magnified by 2 while DIGITAL_ZOOM is set. The colour pipe drops 4 columns and 4 rows on
// every side, of which MODE_CONTROL.OUTPUT_CONTROL keeps 2 columns and 1 row each side as a
// border, and DECIMATION_CONTROL scales the picture to a fixed fraction (rows to the nearest
// line, columns down); it sends YCbCr 4:2:2, or RGB565 with FORMAT_CONTROL.OUTPUT_MODE, in two
// clocks a pixel.
#include "single_context_sensor.h"
#include "soc_picture_stage.h"

#include <algorithm>

namespace zi::sim {

namespace {

struct Fraction {
    int64_t numerator;
    int64_t denominator;
    bool nearest; // rounded to the nearest line, not down
    int64_t of(int64_t pixels) const {
        return (pixels * numerator + (nearest ? denominator / 2 : 0)) / denominator;
    }
};

// DECIMATION_CONTROL 0 to 4; other settings keep the picture as it is.
constexpr Fraction kColumnFractions[5] = {
    {1, 1, false}, {1, 2, false}, {11, 20, false}, {11, 40, false}, {1, 4, false}};
constexpr Fraction kRowFractions[5] = {
    {1, 1, true}, {1, 2, true}, {3, 5, false}, {3, 10, false}, {1, 4, true}};

constexpr int64_t kPipeMargin = 4; // pixels the colour pipe drops on each side
constexpr int64_t kDarkRows = 7;

class S102SocSensor final : public SingleContextSensor {
public:
    S102SocSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : SingleContextSensor(sensor, registers, powerOn, "CONTROL_MODE_REG"),
          fullWidth_(
              std::max<uint32_t>(1, sensor.fullWidth != 0 ? sensor.fullWidth : sensor.width)),
          fullHeight_(
              std::max<uint32_t>(1, sensor.fullHeight != 0 ? sensor.fullHeight : sensor.height)) {}

    // The colour pipe's lens-shading correction (FORMAT_CONTROL.LENS_CORRECTION) around the lens
    // centre (CENTER_LENS_POS in units of two array pixels), and its noise reduction
    // (MODE_CONTROL.APERTURE_CORRECTION).
    void processFrame(const OutputFrame& frame, std::vector<uint16_t>& samples) override {
        if (field("FORMAT_CONTROL", "LENS_CORRECTION") != 0) {
            LensShadingGain gain;
            gain.centreX = 2.0 * field("CENTER_LENS_POS", "CENTER_LENS_POS_Xo");
            gain.centreY = 2.0 * field("CENTER_LENS_POS", "CENTER_LENS_POS_Yo");
            gain.halfWidth = fullWidth_ / 2.0;
            gain.halfHeight = fullHeight_ / 2.0;
            const auto factor = [](uint16_t code) { return code / 255.0 * kLensFactorReach; };
            const char* horizontal[3] = {"HORIZ_CORR_RED", "HORIZ_CORR_GREEN", "HORIZ_CORR_BLUE"};
            for (int c = 0; c < 3; ++c) {
                gain.left[c] = factor(field(horizontal[c], "KLEFT"));
                gain.right[c] = factor(field(horizontal[c], "KRIGHT"));
            }
            gain.vertical[0] = factor(field("VERT_CORR_R_G", "KRED"));
            gain.vertical[1] = factor(field("VERT_CORR_R_G", "KGREEN"));
            gain.vertical[2] = factor(value("VERT_CORR_BLUE"));
            correctLensShading(frame, samples, gain);
        }
        if (field("MODE_CONTROL", "APERTURE_CORRECTION") != 0) {
            reduceNoise(frame, samples);
        }
        stepGains(frame, samples);
    }

    // The auto exposure's digital gain (1 + code / 16) on top of the light the pixels gather.
    void adjustExposure(SceneExposure& exposure) const override {
        const double factor = 1.0 + digitalGain_ / 16.0;
        exposure.red *= factor;
        exposure.green1 *= factor;
        exposure.green2 *= factor;
        exposure.blue *= factor;
    }

private:
    static constexpr const char* kGainRegisters[4] = {"GREEN1_GAIN_REG", "BLUE_GAIN_REG",
                                                      "RED_GAIN_REG", "GREEN2_GAIN_REG"};
    // Gain codes: six bits of value, doubled by bit 6 (0x10 is unity).
    static int gainOf(int code) { return (code & 0x3F) * ((code & 0x40) != 0 ? 2 : 1); }
    static int codeOf(int gain) { return gain <= 0x3F ? gain : 0x40 | std::min(gain / 2, 0x3F); }

    // Where the exposure can go no further, the auto exposure goes on with the analogue gain,
    // within GAIN_LIM_AE, then with its digital gain, within DIGITAL_GAIN_LIMITS_AE; darker, it
    // takes the gains back first. Both stay within their limits whatever the host writes.
    void stepGains(const OutputFrame& frame, const std::vector<uint16_t>& samples) {
        const uint16_t rows = value("INTEG_TIME_REG");
        const bool exposureStuck = rows == lastRows_;
        lastRows_ = rows;
        if (field("MODE_CONTROL", "AUTO_EXPOSURE") == 0) {
            return;
        }
        const int lower = gainOf(field("GAIN_LIM_AE", "GAIN_LOWER_LIM_AE"));
        const int upper = std::max(lower, gainOf(field("GAIN_LIM_AE", "GAIN_UPPER_LIM_AE")));
        const int digitalLower = field("DIGITAL_GAIN_LIMITS_AE", "LOWER_LIMIT");
        const int digitalUpper =
            std::max(digitalLower, int{field("DIGITAL_GAIN_LIMITS_AE", "UPPER_LIMIT")});
        digitalGain_ = std::clamp(digitalGain_, digitalLower, digitalUpper);

        // The step, as a factor on every channel's analogue gain (the channels keep their ratios).
        double factor = 1.0;
        const int green = gainOf(value(kGainRegisters[0]));
        const std::optional<ColourMeans> means = colourMeans(frame, samples);
        const int target = field("AE_PRECISION_TARGET", "AE_TARGET_LUM");
        const int band = field("AE_PRECISION_TARGET", "AE_STABILITY_RANGE");
        if (means && means->luma + band < target && exposureStuck) {
            if (green < upper) {
                factor = 1.25;
            } else if (digitalGain_ < digitalUpper) {
                ++digitalGain_;
            }
        } else if (means && means->luma > target + band) {
            if (digitalGain_ > digitalLower) {
                --digitalGain_;
            } else if (green > lower) {
                factor = 0.8;
            }
        }
        for (const char* reg : kGainRegisters) {
            const int now = gainOf(value(reg));
            const int stepped = factor > 1   ? std::max(now + 1, static_cast<int>(now * factor))
                                : factor < 1 ? std::min(now - 1, static_cast<int>(now * factor))
                                             : now;
            const int next = std::clamp(stepped, lower, upper);
            if (next != now) {
                setRegister(reg, static_cast<uint16_t>(codeOf(next)));
            }
        }
    }

    uint16_t lastRows_ = 0;
    int digitalGain_ = 0;

    uint32_t fullWidth_;
    uint32_t fullHeight_;

    static int64_t readOut(int64_t windowRegister, bool skip) {
        const int64_t pixels = (windowRegister + 1) & 0xFFFF;
        return skip ? pixels / 2 / 2 * 2 : pixels;
    }

    Picture picture() const override {
        Picture p;
        OutputFrame& f = p.frame;
        const int64_t columns =
            readOut(value("COL_WINDOW_SIZE_REG"), field("READ_MODE_REG", "COLUMN_SKIP") != 0);
        const int64_t rows =
            readOut(value("ROW_WINDOW_SIZE_REG"), field("READ_MODE_REG", "ROW_SKIP") != 0);
        const double left = value("COL_WINDOW_START_REG");
        const double top = value("ROW_WINDOW_START_REG");
        const double windowColumns = int64_t{value("COL_WINDOW_SIZE_REG")} + 1;
        const double windowRows = int64_t{value("ROW_WINDOW_SIZE_REG")} + 1;
        if (field("FORMAT_CONTROL", "BYPASS_IP") != 0) {
            f.format = WireFormat::Bayer;
            f.sampleBits = 8;
            f.clocksPerPixel = 1;
            f.zoom = value("DIGITAL_ZOOM") != 0 ? 2 : 1;
            const bool dark = field("READ_MODE_REG", "DARK_ROWS") != 0;
            f.scene.darkRows = dark ? kDarkRows : 0;
            p.width = columns;
            p.height = rows + (dark ? kDarkRows : 0);
            showArray(f.scene, left, top, windowColumns, windowRows);
            return p;
        }
        f.format =
            field("FORMAT_CONTROL", "OUTPUT_MODE") != 0 ? WireFormat::Rgb565 : WireFormat::YCbCr;
        f.clocksPerPixel = 2;
        const bool border = field("MODE_CONTROL", "OUTPUT_CONTROL") != 0;
        const int64_t pictureColumns =
            std::max<int64_t>(0, columns - 2 * kPipeMargin + (border ? 4 : 0));
        const int64_t pictureRows = std::max<int64_t>(0, rows - 2 * kPipeMargin + (border ? 2 : 0));
        const uint16_t decimation = value("DECIMATION_CONTROL");
        p.width = decimation < 5 ? kColumnFractions[decimation].of(pictureColumns) : pictureColumns;
        p.height = decimation < 5 ? kRowFractions[decimation].of(pictureRows) : pictureRows;
        showArray(f.scene, left + kPipeMargin, top + kPipeMargin,
                  std::max(1.0, windowColumns - 2 * kPipeMargin),
                  std::max(1.0, windowRows - 2 * kPipeMargin));
        return p;
    }
};

} // namespace

std::unique_ptr<OutputModel> makeS102SocSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "RESET_REG",
                                     "FORMAT_CONTROL", "DECIMATION_CONTROL"})) {
        return nullptr;
    }
    return std::make_unique<S102SocSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
