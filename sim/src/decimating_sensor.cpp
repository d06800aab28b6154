// Families 3 (ZI-S104) and 17 (ZI-S106) as they behave on their side of the bus.
//
// The window registers hold the size less one. ZOOM_DECIMATE's DECIMATE_8, _4 or _2 (in that
// order) decimate both directions; READ_MODE_REG's COLUMN_SKIP or ROW_SKIP skip that direction
// by 2 instead. n pixels reduced by f read out as 2 x floor(n / 2f). The digital zoom
// (DIGITAL_ZOOM_BY2 before BY4) enlarges that frame, rounded up to even, two or four times,
// each sample repeated. READ_MODE_REG.DARK_ROWS shows 4 dark rows.
#include "raw_bayer_sensor.h"

namespace zi::sim {

namespace {

constexpr uint32_t kDarkRows = 4;

class DecimatingSensor final : public RawBayerSensor {
public:
    DecimatingSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                     const RegisterFile& powerOn)
        : RawBayerSensor(sensor, registers, powerOn, {}) {}

private:
    int64_t readOutSize(uint16_t n, uint32_t factor, unsigned zoom) const {
        int64_t m = factor == 0 ? n : 2 * (n / (2 * factor));
        if (zoom > 1) {
            m = (m + 1) / 2 * 2 * zoom;
        }
        return m;
    }

    RawReadOut readOut() const override {
        const char* zd = "ZOOM_DECIMATE";
        const uint32_t decimation = set(zd, "DECIMATE_8")   ? 8
                                    : set(zd, "DECIMATE_4") ? 4
                                    : set(zd, "DECIMATE_2") ? 2
                                                            : 0;
        const uint16_t columns = static_cast<uint16_t>(value("COL_WINDOW_SIZE_REG") + 1);
        const uint16_t rows = static_cast<uint16_t>(value("ROW_WINDOW_SIZE_REG") + 1);
        RawReadOut r;
        r.sampleBits = describedBits();
        r.zoom = set(zd, "DIGITAL_ZOOM_BY2") ? 2 : set(zd, "DIGITAL_ZOOM_BY4") ? 4 : 1;
        r.darkRows = set("READ_MODE_REG", "DARK_ROWS") ? kDarkRows : 0;
        r.width =
            readOutSize(columns, set("READ_MODE_REG", "COLUMN_SKIP") ? 2 : decimation, r.zoom);
        r.height = readOutSize(rows, set("READ_MODE_REG", "ROW_SKIP") ? 2 : decimation, r.zoom) +
                   r.darkRows;
        r.arrayLeft = columnStart();
        r.arrayTop = rowStart();
        r.arrayWidth = columns;
        r.arrayHeight = rows;
        return r;
    }
};

} // namespace

std::unique_ptr<OutputModel> makeDecimatingSensor(const zi_sensor_t& sensor,
                                                  RegisterFile& registers,
                                                  const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "READ_MODE_REG",
                                     "ZOOM_DECIMATE"})) {
        return nullptr;
    }
    return std::make_unique<DecimatingSensor>(sensor, registers, powerOn);
}

} // namespace zi::sim
