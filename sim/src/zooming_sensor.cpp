// Family 2 (ZI-S102) as it behaves on its side of the bus.
//
// The window registers hold the size less one. The digital zoom (DIGITAL_ZOOM_BY2 before BY4)
// enlarges the window's frame two or four times, each sample repeated, and then the skip bits
// have no effect; otherwise READ_MODE_REG's COLUMN_SKIP or ROW_SKIP read every second pixel
// pair: n pixels give floor(n / 2) rounded down to even. READ_MODE_REG.DARK_ROWS shows 7 dark
// rows.
#include "raw_bayer_sensor.h"

namespace zi::sim {

namespace {

constexpr uint32_t kDarkRows = 7;

class ZoomingSensor final : public RawBayerSensor {
public:
    ZoomingSensor(const zi_sensor_t& sensor, RegisterFile& registers, const RegisterFile& powerOn)
        : RawBayerSensor(sensor, registers, powerOn, {}) {}

private:
    static int64_t readOutSize(uint16_t n, bool skip, unsigned zoom) {
        if (zoom > 1) {
            return int64_t{n} * zoom;
        }
        return skip ? ((n >> 1) & ~1) : n;
    }

    RawReadOut readOut() const override {
        const uint16_t columns = static_cast<uint16_t>(value("COL_WINDOW_SIZE_REG") + 1);
        const uint16_t rows = static_cast<uint16_t>(value("ROW_WINDOW_SIZE_REG") + 1);
        RawReadOut r;
        r.sampleBits = describedBits();
        r.zoom = set("DIGITAL_ZOOM", "DIGITAL_ZOOM_BY2")   ? 2
                 : set("DIGITAL_ZOOM", "DIGITAL_ZOOM_BY4") ? 4
                                                           : 1;
        r.darkRows = set("READ_MODE_REG", "DARK_ROWS") ? kDarkRows : 0;
        r.width = readOutSize(columns, set("READ_MODE_REG", "COLUMN_SKIP"), r.zoom);
        r.height = readOutSize(rows, set("READ_MODE_REG", "ROW_SKIP"), r.zoom) + r.darkRows;
        r.arrayLeft = columnStart();
        r.arrayTop = rowStart();
        r.arrayWidth = columns;
        r.arrayHeight = rows;
        return r;
    }
};

} // namespace

std::unique_ptr<OutputModel> makeZoomingSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                                               const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "READ_MODE_REG",
                                     "DIGITAL_ZOOM"})) {
        return nullptr;
    }
    return std::make_unique<ZoomingSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
