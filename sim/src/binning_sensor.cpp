// Family 13 (ZI-S103) as it behaves on its side of the bus.
//
// The window registers hold the size itself. READ_MODE_REG bins columns and rows by 2 (BIN2_)
// or 4 (BIN4_), and shows 18 dark columns (SHOW_DARK_COLS with READ_DARK_COLS, binned with the
// picture) and dark rows (SHOW_DARK_ROWS with READ_DARK_ROWS: 3, or 2 when binning rows by 4
// only). CONTROL_MODE_REG.SCAN_MODE other than 0 sends one interlaced field, half the rows;
// scan mode 3 does not bin rows. DATA_COMPRESSION 0 sends 8-bit samples, 1 companded 8-bit
// samples, 2 and 3 10-bit samples.
#include "raw_bayer_sensor.h"

namespace zi::sim {

namespace {

constexpr uint32_t kDarkColumns = 18;

class BinningSensor final : public RawBayerSensor {
public:
    BinningSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : RawBayerSensor(sensor, registers, powerOn, {}) {}

private:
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
