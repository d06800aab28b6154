// Family 12 (ZI-S111) on its side of the bus: raw 12-bit Bayer of its window, read out with
// every (skip + 1)th pair of columns and rows, dark columns and rows shown beside it, a snapshot
// mode and a strobe output (READ_MODE_1, as families 9 and 7).
#include "raw_bayer_sensor.h"

#include <algorithm>

namespace zi::sim {

namespace {

// The sensor reads whole pairs: a window of n pixels skipped by k keeps the pairs that start in
// every (k + 1)th pair position, a partial pair counting whole.
int64_t pairsReadOut(int64_t pixels, int64_t skip) {
    const int64_t pitch = 2 * (skip + 1);
    return 2 * ((pixels + pitch - 1) / pitch);
}

class S111Sensor final : public RawBayerSensor {
public:
    S111Sensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : RawBayerSensor(sensor, registers, powerOn, {"READ_MODE_1", "SNAPSHOT_MODE"}) {}

private:
    // Binning reads fewer of the array's dark columns.
    uint32_t darkColumns() const {
        if (!set("READ_MODE_1", "SHOW_DARK_COLS")) {
            return 0;
        }
        static constexpr uint32_t kByBinning[4] = {36, 20, 12, 12};
        return kByBinning[field("COL_MODE", "COL_BIN") & 3];
    }

    // The rows of the vertical blanking are read as dark rows, of which there are 16.
    uint32_t darkRows() const {
        if (!set("READ_MODE_2", "SHOW_DARK_ROWS")) {
            return 0;
        }
        return std::min<uint32_t>(value("VERT_BLANK_REG") + 1u, 16);
    }

    RawReadOut readOut() const override {
        const int64_t columns = int64_t{value("COL_WINDOW_SIZE_REG")} + 1;
        const int64_t rows = int64_t{value("ROW_WINDOW_SIZE_REG")} + 1;
        RawReadOut r;
        r.sampleBits = 12;
        r.darkColumns = darkColumns();
        r.darkRows = darkRows();
        r.width = pairsReadOut(columns, field("COL_MODE", "COL_SKIP")) + r.darkColumns;
        r.height = pairsReadOut(rows, field("ROW_MODE", "ROW_SKIP")) + r.darkRows;
        r.arrayLeft = columnStart();
        r.arrayTop = rowStart();
        r.arrayWidth = static_cast<double>(columns);
        r.arrayHeight = static_cast<double>(rows);
        return r;
    }
};

} // namespace

std::unique_ptr<OutputModel> makeS111Sensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                            const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "RESET_REG"})) {
        return nullptr;
    }
    return std::make_unique<S111Sensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
