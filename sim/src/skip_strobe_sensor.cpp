// Families 9 (ZI-S109) and 7 (ZI-S107) as they behave on their side of the bus.
//
// The window registers hold the size less one. READ_MODE_2's COLUMN_SKIP and ROW_SKIP read
// every second pixel pair, READ_MODE_1's 4x and 8x bits every fourth or eighth (8x before 4x
// before 2x): n pixels skipped by f read out as floor(n / f), and a row count (and on family 7
// a column count too) takes one more line for an odd n. READ_MODE_2.DARK_ROWS shows the 15
// dark rows above the picture. In snapshot mode (READ_MODE_1.SNAPSHOT_MODE) a frame leaves
// only when RESTART_REG.RESTART is written; the strobe lights it when STROBE_ENABLE is set, and
// STROBE_OVERRIDE holds the strobe on.
#include "raw_bayer_sensor.h"

namespace zi::sim {

namespace {

constexpr uint32_t kDarkRows = 15;

class SkipStrobeSensor final : public RawBayerSensor {
public:
    SkipStrobeSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                     const RegisterFile& powerOn, bool oddColumnsRoundUp)
        : RawBayerSensor(sensor, registers, powerOn, {"READ_MODE_1", "SNAPSHOT_MODE"}),
          oddColumnsRoundUp_(oddColumnsRoundUp) {}

private:
    uint32_t factor(const char* eight, const char* four, const char* two) const {
        if (set("READ_MODE_1", eight)) {
            return 8;
        }
        if (set("READ_MODE_1", four)) {
            return 4;
        }
        return set("READ_MODE_2", two) ? 2 : 0;
    }

    static int64_t skipped(uint16_t n, uint32_t factor, bool oddRoundsUp) {
        if (factor == 0) {
            return n;
        }
        return n / factor + (oddRoundsUp ? (n & 1) : 0);
    }

    RawReadOut readOut() const override {
        const uint16_t columns = static_cast<uint16_t>(value("COL_WINDOW_SIZE_REG") + 1);
        const uint16_t rows = static_cast<uint16_t>(value("ROW_WINDOW_SIZE_REG") + 1);
        RawReadOut r;
        r.sampleBits = describedBits();
        r.darkRows = set("READ_MODE_2", "DARK_ROWS") ? kDarkRows : 0;
        r.width = skipped(columns, factor("COLUMN_SKIP_8", "COLUMN_SKIP_4", "COLUMN_SKIP"),
                          oddColumnsRoundUp_);
        r.height = skipped(rows, factor("ROW_SKIP_8", "ROW_SKIP_4", "ROW_SKIP"), true) + r.darkRows;
        r.arrayLeft = columnStart();
        r.arrayTop = rowStart();
        r.arrayWidth = columns;
        r.arrayHeight = rows;
        return r;
    }

    bool oddColumnsRoundUp_;
};

} // namespace

std::unique_ptr<OutputModel> makeSkipStrobeSensor(const zi_sensor_t& sensor,
                                                  RegisterFile& registers,
                                                  const RegisterFile& powerOn) {
    if (!describesRegisters(
            sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "READ_MODE_1", "READ_MODE_2"})) {
        return nullptr;
    }
    return std::make_unique<SkipStrobeSensor>(sensor, registers, powerOn,
                                              sensor.sensorType == ZI_S107);
}

} // namespace zi::sim
