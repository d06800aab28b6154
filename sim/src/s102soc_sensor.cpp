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
    }

private:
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
