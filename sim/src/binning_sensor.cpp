// Family 13 (ZI-S103) as it behaves on its side of the bus.
//
// The window registers hold the size itself. READ_MODE_REG bins columns and rows by 2 (BIN2_)
// or 4 (BIN4_), and shows 18 dark columns (SHOW_DARK_COLS with READ_DARK_COLS, binned with the
// picture) and dark rows (SHOW_DARK_ROWS with READ_DARK_ROWS: 3, or 2 when binning rows by 4
// only). CONTROL_MODE_REG.SCAN_MODE other than 0 sends one interlaced field, half the rows;
// scan mode 3 does not bin rows. DATA_COMPRESSION 0 sends 8-bit samples, 1 companded 8-bit
// samples, 2 and 3 10-bit samples.
//
// The on-chip auto exposure and gain (AUTO_BLOCK_CONTROL.AEC_ENABLE, AGCH_ENABLE): every
// EXP_SKIP_FRM frames the sensor takes the mean of the 5 x 5 tiles between the grid edges
// X0_SLASH5..X5_SLASH5 and Y0_SLASH5..Y5_SLASH5 (array pixels), each weighted by its tile
// register's USE_TEST_DATA, shows it in CURRENT_BIN (8-bit codes) and moves the exposure
// (AEC_EXPOSURE rows, up to MAX_EXPOSURE) and then the gain (AGC_GAIN, 16 = 1x) toward
// DESIRED_BIN, a step closing 1 / (1 + EXP_LPF) of the way. While enabled they replace the shutter
// (INTEG_TIME_REG) and multiply the colour gains. RESET_REG.AUTO_BLOCK_RESET puts the three
// results back to their power-up values and clears itself.
#include "raw_bayer_sensor.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zi::sim {

namespace {

constexpr uint32_t kDarkColumns = 18;

class BinningSensor final : public RawBayerSensor {
public:
    BinningSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : RawBayerSensor(sensor, registers, powerOn, {}) {}

    void registerWritten(uint8_t address, uint16_t written) override {
        RawBayerSensor::registerWritten(address, written);
        if (set("RESET_REG", "AUTO_BLOCK_RESET")) {
            for (const char* reg : {"AEC_EXPOSURE", "AGC_GAIN", "CURRENT_BIN"}) {
                setRegister(reg, powerOnValue(reg));
            }
            setRegister("RESET_REG", static_cast<uint16_t>(value("RESET_REG") & ~kAutoBlockReset));
            framesSinceStep_ = 0;
        }
    }

    void adjustExposure(SceneExposure& exposure) const override {
        double factor = 1.0;
        const double shutter = value("INTEG_TIME_REG");
        if (set("AUTO_BLOCK_CONTROL", "AEC_ENABLE") && shutter > 0) {
            factor *= value("AEC_EXPOSURE") / shutter;
        }
        if (set("AUTO_BLOCK_CONTROL", "AGCH_ENABLE")) {
            factor *= value("AGC_GAIN") / kUnityGain;
        }
        exposure.red *= factor;
        exposure.green1 *= factor;
        exposure.green2 *= factor;
        exposure.blue *= factor;
    }

    void frameRendered(const OutputFrame& frame, const std::vector<uint16_t>& samples) override {
        const bool exposureOn = set("AUTO_BLOCK_CONTROL", "AEC_ENABLE");
        const bool gainOn = set("AUTO_BLOCK_CONTROL", "AGCH_ENABLE");
        if (!exposureOn && !gainOn) {
            return;
        }
        if (++framesSinceStep_ < std::max<uint16_t>(1, value("EXP_SKIP_FRM"))) {
            return;
        }
        framesSinceStep_ = 0;
        const std::optional<double> mean = tileMean(frame, samples);
        if (!mean) {
            return;
        }
        setRegister("CURRENT_BIN", static_cast<uint16_t>(std::clamp(std::lround(*mean), 0l, 255l)));
        const double desired = value("DESIRED_BIN");
        if (std::abs(*mean - desired) <= kDeadBand) {
            return;
        }
        // In the log of the light: a step closes 1 / (1 + LPF) of the way.
        const double wanted = std::clamp(desired / std::max(*mean, 1.0), 1.0 / 8, 8.0);
        double step = std::pow(wanted, 1.0 / (1.0 + value("EXP_LPF")));
        double shutter = value("AEC_EXPOSURE");
        double gain = value("AGC_GAIN");
        const double maxShutter = std::max<uint16_t>(1, value("MAX_EXPOSURE"));
        if (step > 1) {
            // Brighter: the exposure first, then the gain.
            if (exposureOn) {
                const double next = std::min(std::max(shutter * step, shutter + 1), maxShutter);
                step *= shutter / next;
                shutter = next;
            }
            if (gainOn && step > 1) {
                gain = std::min(std::ceil(gain * step), kMaxGain);
            }
        } else {
            // Darker: the gain first, then the exposure.
            if (gainOn) {
                const double next = std::max(std::floor(gain * step), kUnityGain);
                step *= gain / next;
                gain = next;
            }
            if (exposureOn && step < 1) {
                shutter = std::max(std::min(shutter * step, shutter - 1), 1.0);
            }
        }
        setRegister("AEC_EXPOSURE", static_cast<uint16_t>(std::lround(shutter)));
        setRegister("AGC_GAIN", static_cast<uint16_t>(std::lround(gain)));
    }

private:
    static constexpr uint16_t kAutoBlockReset = 0x0002;
    static constexpr double kUnityGain = 16;
    static constexpr double kMaxGain = 255;
    static constexpr double kDeadBand = 2;

    // The weighted mean of the grid's tiles in 8-bit codes; nothing for a weightless grid.
    std::optional<double> tileMean(const OutputFrame& frame,
                                   const std::vector<uint16_t>& samples) const {
        const SceneGeometry& g = frame.scene;
        if (g.ycbcr || g.width <= g.darkColumns || g.height <= g.darkRows ||
            samples.size() < size_t{g.width} * g.height) {
            return std::nullopt;
        }
        const double imageWidth = g.width - g.darkColumns;
        const double imageHeight = g.height - g.darkRows;
        const auto column = [&](double ax) {
            return std::clamp((ax - g.arrayLeft) * imageWidth / g.arrayWidth, 0.0, imageWidth);
        };
        const auto row = [&](double ay) {
            return std::clamp((ay - g.arrayTop) * imageHeight / g.arrayHeight, 0.0, imageHeight);
        };
        const int shift = std::max(0, static_cast<int>(g.sampleBits) - 8);
        double weighted = 0, weights = 0;
        for (int ty = 0; ty < 5; ++ty) {
            for (int tx = 0; tx < 5; ++tx) {
                const std::string tile = "TILE_X" + std::to_string(tx) + "_Y" + std::to_string(ty);
                const double weight = field(tile.c_str(), "USE_TEST_DATA");
                const auto x0 = static_cast<uint32_t>(column(edge('X', tx)));
                const auto x1 = static_cast<uint32_t>(column(edge('X', tx + 1)));
                const auto y0 = static_cast<uint32_t>(row(edge('Y', ty)));
                const auto y1 = static_cast<uint32_t>(row(edge('Y', ty + 1)));
                if (weight <= 0 || x1 <= x0 || y1 <= y0) {
                    continue;
                }
                // Every other pixel pair of every other row pair: all four colours, a quarter
                // of the work.
                double sum = 0;
                size_t count = 0;
                for (uint32_t y = y0; y < y1; y += (y % 4 == 0 ? 1 : 3)) {
                    const uint16_t* line = samples.data() + size_t{y + g.darkRows} * g.width;
                    for (uint32_t x = x0; x < x1; x += (x % 4 == 0 ? 1 : 3)) {
                        sum += line[x + g.darkColumns] >> shift;
                        ++count;
                    }
                }
                if (count > 0) {
                    weighted += weight * sum / static_cast<double>(count);
                    weights += weight;
                }
            }
        }
        if (weights <= 0) {
            return std::nullopt;
        }
        return weighted / weights;
    }

    double edge(char axis, int index) const {
        const std::string reg = std::string(1, axis) + std::to_string(index) + "_SLASH5";
        return value(reg.c_str());
    }

    uint16_t framesSinceStep_ = 0;

    RawReadOut readOut() const override {
        const char* mode = "READ_MODE_REG";
        const uint32_t columnBin = set(mode, "BIN2_COL") ? 2 : set(mode, "BIN4_COL") ? 4 : 1;
        const bool bin2Rows = set(mode, "BIN2_ROW");
        const bool bin4Rows = set(mode, "BIN4_ROW");
        const uint32_t rowBin = bin2Rows ? 2 : bin4Rows ? 4 : 1;
        const uint16_t scanMode = field("CONTROL_MODE_REG", "SCAN_MODE");
        const uint16_t columns = value("COL_WINDOW_SIZE_REG");
        const uint16_t rows = value("ROW_WINDOW_SIZE_REG");
        RawReadOut r;
        r.sampleBits = value("DATA_COMPRESSION") >= 2 ? 10 : 8;
        const uint32_t darkColumns =
            set(mode, "SHOW_DARK_COLS") && set(mode, "READ_DARK_COLS") ? kDarkColumns : 0;
        if (set(mode, "SHOW_DARK_ROWS") && set(mode, "READ_DARK_ROWS")) {
            r.darkRows = bin4Rows && !bin2Rows ? 2 : 3;
        }
        r.width = (columns + darkColumns) / columnBin;
        r.darkColumns = darkColumns / columnBin;
        uint32_t picture = scanMode == 3 ? rows : rows / rowBin;
        if (scanMode != 0) {
            picture >>= 1;
        }
        r.height = picture + r.darkRows;
        r.arrayLeft = columnStart();
        r.arrayTop = rowStart();
        r.arrayWidth = columns;
        r.arrayHeight = rows;
        return r;
    }
};

} // namespace

std::unique_ptr<OutputModel> makeBinningSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "READ_MODE_REG",
                                     "CONTROL_MODE_REG", "DATA_COMPRESSION"})) {
        return nullptr;
    }
    return std::make_unique<BinningSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
