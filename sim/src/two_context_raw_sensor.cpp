// Families 15 (ZI-S110), 11 (ZI-S108) and 4 (ZI-S105): raw Bayer sensors with two read-mode
// contexts, as they behave on their side of the bus.
//
// CONTEXT_CONTROL.READ_MODE_CONTEXT chooses READ_MODE_A or READ_MODE_B; the window registers
// hold the size itself. A direction is skipped by 2 with the live context's skip bit, else by
// 4 with READ_MODE_B's 4x bit (in either context). Families 15 and 11 read a skipped window as
// whole pairs, 2 x floor(n / 2f); family 4 as floor(n / f), its columns rounded up to even.
// OVER_SIZED with SHOW_BORDER shows 4 more pixels on every side; on families 11 and 4 an
// over-sized window whose border is not shown reads more dark pixels instead. Dark columns
// (DARK_COLS_SHOW with DARK_COLS_ENABLE): 20 on families 15 and 11, 22 (26 over-sized) on
// family 4. Dark rows: DARK_ROWS_NUM + 1 (family 11: + 4 over-sized) with DARK_ROWS_SHOW and
// DARK_ROWS_ENABLE on families 15 and 11, DARK_ROWS_NUM + 5 (+ 8 over-sized) with
// DARK_ROWS_SHOW on family 4. READ_MODE_B's digital zoom magnifies the centre
// two or four times at the same frame size; READ_MODE_A.SNAPSHOT_MODE waits for RESTART_REG.
#include "raw_bayer_sensor.h"

namespace zi::sim {

namespace {

constexpr uint32_t kBorderPixels = 8;

struct Counts {
    bool evenColumns;     // family 4's rounding
    uint32_t darkColumns; // shown and read
    uint32_t darkColumnsOverSized;
    uint32_t darkRowsBase; // DARK_ROWS_NUM + this
    uint32_t darkRowsOverSized;
    bool darkRowsNeedRead; // DARK_ROWS_ENABLE as well as DARK_ROWS_SHOW
};

constexpr Counts kFamily15 = {false, 20, 20, 1, 0, true};
constexpr Counts kFamily11 = {false, 20, 20, 1, 4, true};
constexpr Counts kFamily4 = {true, 22, 26, 5, 8, false};

class TwoContextRawSensor final : public RawBayerSensor {
public:
    TwoContextRawSensor(const zi_sensor_t& sensor, RegisterFile& registers,
                        const RegisterFile& powerOn, const Counts& counts)
        : RawBayerSensor(sensor, registers, powerOn, {"READ_MODE_A", "SNAPSHOT_MODE"}),
          counts_(counts) {}

private:
    uint32_t factor(bool contextB, const char* skip, const char* fourX) const {
        if (set(contextB ? "READ_MODE_B" : "READ_MODE_A", skip)) {
            return 2;
        }
        return set("READ_MODE_B", fourX) ? 4 : 0;
    }

    int64_t skipped(uint16_t n, uint32_t factor, bool columns) const {
        if (!counts_.evenColumns) {
            return factor == 0 ? n : 2 * (n / (2 * factor));
        }
        int64_t size = factor == 0 ? n : n / factor;
        if (columns && (size & 1) != 0) {
            ++size;
        }
        return size;
    }

    RawReadOut readOut() const override {
        const char* dark = "DARK_ROWS_COLS_REG";
        const bool contextB = set("CONTEXT_CONTROL", "READ_MODE_CONTEXT");
        const bool overSized = set("READ_MODE_B", "OVER_SIZED");
        const bool border = overSized && set("READ_MODE_B", "SHOW_BORDER");
        const bool unshownBorder = overSized && !border;
        RawReadOut r;
        r.sampleBits = describedBits();
        if (set(dark, "DARK_COLS_SHOW") && set(dark, "DARK_COLS_ENABLE")) {
            r.darkColumns = unshownBorder ? counts_.darkColumnsOverSized : counts_.darkColumns;
        }
        if (set(dark, "DARK_ROWS_SHOW") &&
            (!counts_.darkRowsNeedRead || set(dark, "DARK_ROWS_ENABLE"))) {
            r.darkRows = field(dark, "DARK_ROWS_NUM") + counts_.darkRowsBase +
                         (unshownBorder ? counts_.darkRowsOverSized : 0);
        }
        const uint16_t columns = value("COL_WINDOW_SIZE_REG");
        const uint16_t rows = value("ROW_WINDOW_SIZE_REG");
        const uint32_t margin = border ? kBorderPixels : 0;
        r.width = skipped(columns, factor(contextB, "COLUMN_SKIP", "COLUMN_SKIP_4X"), true) +
                  margin + r.darkColumns;
        r.height =
            skipped(rows, factor(contextB, "ROW_SKIP", "ROW_SKIP_4X"), false) + margin + r.darkRows;
        r.zoom = set("READ_MODE_B", "DIGITAL_ZOOM_BY2")   ? 2
                 : set("READ_MODE_B", "DIGITAL_ZOOM_BY4") ? 4
                                                          : 1;
        r.zoomMagnifiesCentre = true;
        r.arrayLeft = columnStart() - margin / 2.0;
        r.arrayTop = rowStart() - margin / 2.0;
        r.arrayWidth = columns + margin;
        r.arrayHeight = rows + margin;
        return r;
    }

    const Counts& counts_;
};

} // namespace

std::unique_ptr<OutputModel> makeTwoContextRawSensor(const zi_sensor_t& sensor,
                                                     RegisterFile& registers,
                                                     const RegisterFile& powerOn) {
    if (!describesRegisters(sensor, {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG", "READ_MODE_A",
                                     "READ_MODE_B", "CONTEXT_CONTROL", "DARK_ROWS_COLS_REG"})) {
        return nullptr;
    }
    const Counts& counts = sensor.sensorType == ZI_S105   ? kFamily4
                           : sensor.sensorType == ZI_S110 ? kFamily15
                                                          : kFamily11;
    return std::make_unique<TwoContextRawSensor>(sensor, registers, powerOn, counts);
}

} // namespace zi::sim
