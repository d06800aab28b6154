// Family 10 (ZI-S104SOC) on its side of the bus.
//
// Processed output: the colour pipe's scaler takes its zoom window (panned within the sensor
// window) to its output size, in YCbCr 4:2:2 or, with FORMAT_CONTROL.OUTPUT_MODE, in the RGB
// packing of FORMAT_OUTPUT_CONTROL.RGB_FORMAT; two clocks a pixel. Each scaler register whose
// FREEZE bit is set holds the scaler at the value it had when FREEZE was last clear.
// Raw output bypasses the pipe: FORMAT_CONTROL.BYPASS_TEST sends 8-bit Bayer in one clock,
// otherwise BYPASS_IP sends 10-bit Bayer in two (the high eight bits, then the low two); the
// window is read out skipped by 2 (READ_MODE_REG) or decimated by 2, 4 or 8 (ZOOM_DECIMATE),
// with 4 dark rows when shown, and magnified by the digital zoom.
// The pipe's statistics (LUM_SUM_MEASUREMENT and the red, luma and blue AWB measurements) are
// the colour stage's (soc_colour_stage.h): the means of each processed frame. FLASH_REG: ARM_FLASH
// fires the flash once, in the exposure of the frame after the one in progress, and clears itself;
// FIRE_CONTINUOUSLY or INVERT_PIN keep it lit.
#include "single_context_sensor.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zi::sim {

namespace {

struct ScalerField {
    const char* reg;
    const char* field;
};

// Horizontal pan, zoom, size, then vertical.
constexpr std::array<ScalerField, 6> kScaler = {{{"HORIZ_PAN_DECIMATION", "HORIZ_PAN"},
                                                 {"HORIZ_ZOOM_DECIMATION", "HORIZ_ZOOM"},
                                                 {"HORIZ_SIZE_DECIMATION", "HORIZ_SIZE"},
                                                 {"VERT_PAN_DECIMATION", "VERT_PAN"},
                                                 {"VERT_ZOOM_DECIMATION", "VERT_ZOOM"},
                                                 {"VERT_SIZE_DECIMATION", "VERT_SIZE"}}};
enum ScalerIndex { kHorizPan, kHorizZoom, kHorizSize, kVertPan, kVertZoom, kVertSize };

constexpr int64_t kDarkRows = 4;

class S104SocSensor final : public SingleContextSensor {
public:
    S104SocSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : SingleContextSensor(sensor, registers, powerOn, "CONTROL_MODE_REG"),
          flash_(locate(sensor, "FLASH_REG")) {
        for (size_t i = 0; i < kScaler.size(); ++i) {
            scalerRegisters_[i] = locate(sensor, kScaler[i].reg);
        }
        takeScaler();
    }

private:
    // What each scaler register puts in force: its own value while FREEZE is clear, the value
    // it held when FREEZE was set otherwise.
    uint16_t scaler(ScalerIndex i) const {
        if (field(kScaler[i].reg, "FREEZE") == 0) {
            return field(kScaler[i].reg, kScaler[i].field);
        }
        return inForce_[i];
    }

    void takeScaler() {
        for (size_t i = 0; i < kScaler.size(); ++i) {
            if (field(kScaler[i].reg, "FREEZE") == 0) {
                inForce_[i] = field(kScaler[i].reg, kScaler[i].field);
            }
        }
    }

    void written(uint16_t page, uint8_t address) override {
        for (const Located& r : scalerRegisters_) {
            if (r.at(page, address)) {
                takeScaler();
            }
        }
        if (flash_.at(page, address) && field(flash_.name, "ARM_FLASH") != 0 && armed_ == 0) {
            armed_ = 2; // the frame in progress, then the one the flash exposes
        }
    }

    void registersReset() override {
        takeScaler();
        armed_ = 0;
    }

    bool lit() override {
        if (armed_ > 0 && --armed_ == 0) {
            const uint16_t now = value(flash_.name);
            setRegister(flash_.name, static_cast<uint16_t>(now & ~flash_.mask("ARM_FLASH")));
            return true;
        }
        return flashForcedOn();
    }

    bool flashForcedOn() const override {
        return field("FLASH_REG", "FIRE_CONTINUOUSLY") != 0 ||
               field("FLASH_REG", "INVERT_PIN") != 0;
    }

    // 2 x floor(n / 2f) for a skip or decimation by f.
    static int64_t readOut(int64_t pixels, uint32_t factor) {
        return factor == 0 ? pixels : 2 * (pixels / (2 * int64_t{factor}));
    }

    uint32_t decimation() const {
        if (field("ZOOM_DECIMATE", "DECIMATE_8") != 0) {
            return 8;
        }
        if (field("ZOOM_DECIMATE", "DECIMATE_4") != 0) {
            return 4;
        }
        return field("ZOOM_DECIMATE", "DECIMATE_2") != 0 ? 2 : 0;
    }

    Picture picture() const override {
        Picture p;
        OutputFrame& f = p.frame;
        const int64_t columns = int64_t{value("COL_WINDOW_SIZE_REG")} + 1;
        const int64_t rows = int64_t{value("ROW_WINDOW_SIZE_REG")} + 1;
        const double colStart = value("COL_WINDOW_START_REG");
        const double rowStart = value("ROW_WINDOW_START_REG");
        const bool eightBit = field("FORMAT_CONTROL", "BYPASS_TEST") != 0;
        if (eightBit || field("FORMAT_CONTROL", "BYPASS_IP") != 0) {
            f.format = eightBit ? WireFormat::Bayer : WireFormat::BayerTwoClock;
            f.sampleBits = eightBit ? 8 : 10;
            f.clocksPerPixel = eightBit ? 1 : 2;
            const uint32_t decimate = decimation();
            const bool darkRows = field("READ_MODE_REG", "DARK_ROWS") != 0;
            p.width = readOut(columns, field("READ_MODE_REG", "COLUMN_SKIP") != 0 ? 2 : decimate);
            p.height = readOut(rows, field("READ_MODE_REG", "ROW_SKIP") != 0 ? 2 : decimate) +
                       (darkRows ? kDarkRows : 0);
            f.zoom = field("ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2") != 0   ? 2
                     : field("ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4") != 0 ? 4
                                                                       : 1;
            f.scene.darkRows = darkRows ? kDarkRows : 0;
            showArray(f.scene, colStart, rowStart, static_cast<double>(columns),
                      static_cast<double>(rows));
            return p;
        }
        if (field("FORMAT_CONTROL", "OUTPUT_MODE") == 0) {
            f.format = WireFormat::YCbCr;
        } else {
            static constexpr WireFormat kRgb[4] = {WireFormat::Rgb565, WireFormat::Rgb555,
                                                   WireFormat::Rgb444x, WireFormat::Rgbx444};
            f.format = kRgb[field("FORMAT_OUTPUT_CONTROL", "RGB_FORMAT") & 3];
        }
        f.clocksPerPixel = 2;
        p.width = scaler(kHorizSize);
        p.height = scaler(kVertSize);
        const double zoomColumns = scaler(kHorizZoom);
        const double zoomRows = scaler(kVertZoom);
        showArray(f.scene, colStart + scaler(kHorizPan), rowStart + scaler(kVertPan),
                  zoomColumns > 0 ? zoomColumns : static_cast<double>(columns),
                  zoomRows > 0 ? zoomRows : static_cast<double>(rows));
        return p;
    }

    Located flash_;
    std::array<Located, 6> scalerRegisters_;
    std::array<uint16_t, 6> inForce_{};
    int armed_ = 0; // frames until an armed flash fires
};

} // namespace

std::unique_ptr<OutputModel> makeS104SocSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn) {
    if (!describesRegisters(sensor,
                            {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "RESET_REG",
                             "FORMAT_CONTROL", "HORIZ_SIZE_DECIMATION", "VERT_SIZE_DECIMATION"})) {
        return nullptr;
    }
    return std::make_unique<S104SocSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
