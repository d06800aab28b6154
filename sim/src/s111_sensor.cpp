// Family 12 (ZI-S111) on its side of the bus: raw 12-bit Bayer of its window, read out with
// every (skip + 1)th pair of columns and rows, dark columns and rows shown beside it, a snapshot
// mode and a strobe output.
#include "single_context_sensor.h"

#include <algorithm>

namespace zi::sim {

namespace {

// The sensor reads whole pairs: a window of n pixels skipped by k keeps the pairs that start in
// every (k + 1)th pair position, a partial pair counting whole.
int64_t readOut(int64_t windowRegister, int64_t skip) {
    const int64_t pairs = windowRegister + 1;
    const int64_t pitch = 2 * (skip + 1);
    return 2 * ((pairs + pitch - 1) / pitch);
}

class S111Sensor final : public SingleContextSensor {
public:
    S111Sensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : SingleContextSensor(sensor, registers, powerOn, {"CONTROL_MODE_REG", true}) {}

private:
    // Binning reads fewer of the array's dark columns.
    uint32_t darkColumns() const {
        if (field("READ_MODE_1", "SHOW_DARK_COLS") == 0) {
            return 0;
        }
        static constexpr uint32_t kByBinning[4] = {36, 20, 12, 12};
        return kByBinning[field("COL_MODE", "COL_BIN") & 3];
    }

    // The rows of the vertical blanking are read as dark rows, of which there are 16.
    uint32_t darkRows() const {
        if (field("READ_MODE_2", "SHOW_DARK_ROWS") == 0) {
            return 0;
        }
        return std::min<uint32_t>(value("VERT_BLANK_REG") + 1u, 16);
    }

    Picture picture() const override {
        Picture p;
        OutputFrame& f = p.frame;
        f.format = WireFormat::Bayer;
        f.sampleBits = 12;
        f.clocksPerPixel = 1;
        const int64_t columns = int64_t{value("COL_WINDOW_SIZE_REG")} + 1;
        const int64_t rows = int64_t{value("ROW_WINDOW_SIZE_REG")} + 1;
        f.scene.darkColumns = darkColumns();
        f.scene.darkRows = darkRows();
        p.width = readOut(columns - 1, field("COL_MODE", "COL_SKIP")) + f.scene.darkColumns;
        p.height = readOut(rows - 1, field("ROW_MODE", "ROW_SKIP")) + f.scene.darkRows;
        showArray(f.scene, value("COL_WINDOW_START_REG"), value("ROW_WINDOW_START_REG"),
                  static_cast<double>(columns), static_cast<double>(rows));
        return p;
    }

    // STROBE_OVERRIDE holds the strobe on; STROBE_ENABLE fires it for each snapshot frame.
    bool lit(bool triggered) override {
        return field("READ_MODE_1", "STROBE_OVERRIDE") != 0 ||
               (triggered && field("READ_MODE_1", "STROBE_ENABLE") != 0);
    }
};

} // namespace

std::unique_ptr<OutputModel> makeS111Sensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                            const RegisterFile& powerOn) {
    // A cut-down description in a test streams the size and format it describes.
    for (const char* name : {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "RESET_REG"}) {
        if (!locate(sensor, name).present) {
            return nullptr;
        }
    }
    return std::make_unique<S111Sensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
