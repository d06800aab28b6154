#include "sensor_timing.h"

#include "output_models.h"
#include "sim/board_config.h"
#include "zidlib.h"

#include <algorithm>
#include <cmath>

namespace zi::sim {

namespace {

// The blank of one direction: the sensor's single blanking register, or, on two-context
// sensors, the one of the context its CONTEXT_CONTROL selects for blanking.
int64_t blank(const RegisterFile& regs, const char* single, const char* contextA,
               const char* contextB, const char* selectField) {
    if (std::optional<uint16_t> value = regs.value(single)) {
        return *value;
    }
    const bool useB = regs.fieldOr("CONTEXT_CONTROL", selectField, 0) != 0;
    return regs.value(useB ? contextB : contextA).value_or(0);
}

constexpr int kFamilyS101 = 1;
constexpr int kFamilyS102 = 2;
constexpr int kFamilyS104 = 3;
constexpr int kFamilyS105 = 4;
constexpr int kFamilyS101Soc = 5;
constexpr int kFamilyS107 = 7;
constexpr int kFamilyS108Soc = 8;
constexpr int kFamilyS109 = 9;
constexpr int kFamilyS104Soc = 10;
constexpr int kFamilyS108 = 11;
constexpr int kFamilyS111 = 12;
constexpr int kFamilyS103 = 13;
constexpr int kFamilyS105Soc = 14;
constexpr int kFamilyS110 = 15;
constexpr int kFamilyS106 = 17;

// The CIF sensors' row: a fixed read phase of 1233 clocks and three clocks per blank column,
// counted in clock pairs.
constexpr int64_t kCifRowPhase = 1233;

// The row sequencer of one family, read from the sensor's registers. A row takes the blank, the
// columns the read-out takes and the family's own phases, times the divider of the pixel clock;
// a shutter delay that needs more than the row leaves stretches the row. Families without a
// sequencer of their own (family 6, whose rows follow its plain read-out, and any other) are
// not known here.
class RowSequencer {
public:
    RowSequencer(const TimedSensor& sensor, const SensorOutput& output, const RegisterFile& regs)
        : sensor_(sensor), output_(output), regs_(regs) {}

    bool known() const {
        if (sensor_.plainReadOut) {
            return false;
        }
        switch (sensor_.family) {
        case kFamilyS101:
        case kFamilyS101Soc:
        case kFamilyS102:
        case kFamilyS104:
        case kFamilyS104Soc:
        case kFamilyS103:
        case kFamilyS106:
        case kFamilyS105:
        case kFamilyS105Soc:
        case kFamilyS107:
        case kFamilyS109:
        case kFamilyS108Soc:
        case kFamilyS108:
        case kFamilyS110:
        case kFamilyS111:
            return true;
        default:
            return false;
        }
    }

    int64_t rowClocks(int64_t blank) const {
        const int64_t columns = columnsRead();
        const int64_t divider = pixelClockDivider();
        switch (sensor_.family) {
        case kFamilyS101:
        case kFamilyS101Soc:
            // Three clocks a blank column and a delay step, in clock pairs.
            return delayed((blank * 3 + kCifRowPhase) * 2, 276, 6);
        case kFamilyS102:
            return delayed((blank + columns + 107) * divider, 284, 4);
        case kFamilyS104:
        case kFamilyS104Soc:
        case kFamilyS103:
        case kFamilyS106:
            return delayed((blank + columns + 121) * divider, 444, 4);
        case kFamilyS105:
        case kFamilyS105Soc:
            return (blank + columns) * divider;
        case kFamilyS107:
            return delayed(std::max<int64_t>(blank, 19) + columns + 225, 548, 4);
        case kFamilyS109:
            return delayed(std::max<int64_t>(blank, 17) + columns + 306, 617, 4);
        case kFamilyS108Soc:
        case kFamilyS108:
        case kFamilyS110: {
            // The blank cannot be shorter than the sample phase needs (longer in the
            // low-power read mode), and 20 clocks more while the dark columns are read.
            const int64_t sampleDone = (value("SAMP_DONE_REG") + 1) / 2 * 2;
            const int64_t leastBlank =
                (lowPowerReadMode() ? sampleDone + 56 : sampleDone / 2 + 31) +
                20 * field("DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE");
            const int64_t row = (std::max(blank, leastBlank) + columns) * divider;
            // The system-on-chip one spends two clocks a column.
            return sensor_.family == kFamilyS108Soc ? row * 2 : row;
        }
        case kFamilyS111: {
            const int64_t rowBin = field("ROW_MODE", "ROW_BIN");
            const int64_t binPhase = columnBinPhase(field("COL_MODE", "COL_BIN"));
            // The read of a row and the shutter sequence (with its delay) run side by side;
            // the longer one sets the row.
            const int64_t read =
                binPhase + value("PDELAY_REG") + columns + std::max<int64_t>(blank, 21) + 2;
            const int64_t shutter =
                shutterDelay() + (value("SHUTTER_SEQ_LEN") + 1) * (rowBin + 1) * 4;
            const int64_t tail =
                (rowBin > 0 ? 16 : 0) + (value("RD_SEQ_LEN") + 1) * (rowBin + 1) * 2 + 5;
            return (std::max(read, shutter) + tail) * divider;
        }
        default:
            return 1;
        }
    }

    // The rows the sequencer walks through: the whole window (a skipped row takes its time too).
    int64_t windowRows() const {
        switch (sensor_.family) {
        case kFamilyS101:
            return field("OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT") > 0 ? 296 : 288;
        case kFamilyS101Soc:
            return 288;
        default:
            return windowSize("ROW_WINDOW_SIZE_REG", output_.height);
        }
    }

    // The two-context sensors of families 4 and 14 wait EXTRA_DELAY_REG pixel clocks after
    // every frame.
    int64_t frameExtraClocks() const {
        if (sensor_.family == kFamilyS105 || sensor_.family == kFamilyS105Soc) {
            return value("EXTRA_DELAY_REG") * pixelClockDivider();
        }
        return 0;
    }

private:
    int64_t value(const char* name) const { return regs_.value(name).value_or(0); }
    int64_t field(const char* reg, const char* name) const { return regs_.fieldOr(reg, name, 0); }

    bool lowPowerReadMode() const {
        const bool contextB = field("CONTEXT_CONTROL", "READ_MODE_CONTEXT") != 0;
        return field(contextB ? "READ_MODE_B" : "READ_MODE_A", "POWER_MODE") != 0;
    }

    // Master clocks per pixel clock.
    int64_t pixelClockDivider() const {
        int64_t divider = 1;
        switch (sensor_.family) {
        case kFamilyS105:
        case kFamilyS105Soc:
            divider = field("PIXCLK_SPEED_CTRL_REG", "PIXCLK_SPEED") * 2;
            break;
        case kFamilyS108Soc:
        case kFamilyS108:
        case kFamilyS110:
            divider = (lowPowerReadMode() ? 2 : 1) *
                      std::max<int64_t>(1, field("PIXCLK_SPEED_CTRL_REG", "PIXCLK_SPEED"));
            break;
        case kFamilyS111:
            divider = field("PIXEL_CLOCK_CONTROL", "DIVIDE") * 2;
            break;
        default:
            if (regs_.has("PIXCLK_SPEED_CTRL_REG")) {
                divider = value("PIXCLK_SPEED_CTRL_REG") + 2;
            }
            break;
        }
        // A divider of 0 runs the pixel clock at the master clock.
        return std::max<int64_t>(1, divider);
    }

    // The window's size in one direction: the registers of families 4, 11, 13 and 15 and of
    // the later family-8 revision hold the size, the others the size less one. Without the
    // register, the frame's size.
    int64_t windowSize(const char* reg, uint32_t frameSize) const {
        const std::optional<uint16_t> held = regs_.value(reg);
        if (!held) {
            return frameSize;
        }
        const bool holdsSize = sensor_.family == kFamilyS105 || sensor_.family == kFamilyS108 ||
                               sensor_.family == kFamilyS103 || sensor_.family == kFamilyS110 ||
                               (sensor_.family == kFamilyS108Soc && sensor_.newerHeader);
        return int64_t{*held} + (holdsSize ? 0 : 1);
    }

    // The read-out takes every skip-th column of the window, the skip being how many window
    // columns one column of the frame stands for (rounded), and reads whole column pairs.
    int64_t columnSkip() const {
        const int64_t window = windowSize("COL_WINDOW_SIZE_REG", output_.width);
        const int64_t width = std::max<int64_t>(1, output_.width);
        return std::max<int64_t>(1, (window + width / 2) / width);
    }
    int64_t columnsRead() const {
        const int64_t read = windowSize("COL_WINDOW_SIZE_REG", output_.width) / columnSkip();
        return (read + 1) / 2 * 2;
    }

    int64_t shutterDelay() const { return value("SHUTTER_DELAY_REG"); }

    // A row of `clocks` leaves room for a shutter delay of (clocks - `fixed`) / `perStep` steps
    // (none while the read-out skips, none beyond what the register holds, none on family 13);
    // each step of a longer delay stretches the row by `perStep` clocks.
    int64_t delayed(int64_t clocks, int64_t fixed, int64_t perStep) const {
        const int64_t delay = shutterDelay();
        if (delay == 0) {
            return clocks;
        }
        int64_t room = 0;
        if (columnSkip() == 1 && sensor_.family != kFamilyS103) {
            room = std::clamp<int64_t>((clocks - fixed) / perStep, 0,
                                       regs_.mask("SHUTTER_DELAY_REG").value_or(0));
        }
        return delay > room ? clocks + (delay - room) * perStep : clocks;
    }

    static int64_t columnBinPhase(int64_t columnBin) {
        switch (columnBin) {
        case 0:
            return 36;
        case 1:
            return 20;
        case 2:
            return 12;
        default:
            return 8;
        }
    }

    const TimedSensor& sensor_;
    const SensorOutput& output_;
    const RegisterFile& regs_;
};

} // namespace

double sensorClockHz(int family, uint16_t productId, bool newerHeader) {
    const bool firstKota = productId == kProductKota1 || productId == kProductKota1A;
    switch (family) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 13:
    case 15:
    case 17:
        return 27e6;
    case 6:
        return firstKota ? 13.5e6 : 27e6;
    case 7:
    case 9:
        return firstKota ? 12e6 : 48e6;
    case 8:
    case 12:
        return 48e6;
    case 10:
        return 12e6;
    case 11:
        return newerHeader ? 48e6 : 27e6;
    case 14:
        return 54e6;
    default:
        return kDefaultSensorClockHz;
    }
}

TimedSensor timedSensorOf(const zi_sensor_t& sensor) {
    TimedSensor timed;
    timed.family = sensor.sensorType;
    timed.newerHeader = sensor.sensorVersion != 0;
    timed.plainReadOut = isQuintarPart(sensor);
    return timed;
}

std::chrono::nanoseconds SensorTiming::frameTime(double clockHz) const {
    const double clocks = static_cast<double>(rowClocks) * static_cast<double>(frameRows) +
                          static_cast<double>(frameExtraClocks);
    const double seconds = clocks / clockHz;
    return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(seconds * 1e9)));
}

SensorTiming computeSensorTiming(const TimedSensor& sensor, const SensorOutput& output,
                                 unsigned clocksPerPixel, const RegisterFile& registers) {
    const int64_t horizontalBlank =
        blank(registers, "HORZ_BLANK_REG", "HORZ_BLANK_A", "HORZ_BLANK_B", "HBLANK_SELECT");
    const int64_t verticalBlank =
        blank(registers, "VERT_BLANK_REG", "VERT_BLANK_A", "VERT_BLANK_B", "VBLANK_SELECT");
    const uint64_t shutterRows = uint64_t{registers.value("INTEG_TIME_REG").value_or(0)} +
                                 65536ull * registers.value("SHUTTER_WIDTH_HI").value_or(0);
    SensorTiming timing;
    const RowSequencer sequencer(sensor, output, registers);
    int64_t rowClocks = 0;
    int64_t windowRows = 0;
    if (sequencer.known()) {
        rowClocks = sequencer.rowClocks(horizontalBlank);
        windowRows = sequencer.windowRows();
        timing.frameExtraClocks = static_cast<uint64_t>(sequencer.frameExtraClocks());
    } else {
        rowClocks = int64_t{output.width} * std::max(1u, clocksPerPixel) + horizontalBlank;
        windowRows = output.height;
    }
    timing.rowClocks = static_cast<uint64_t>(std::max<int64_t>(1, rowClocks));
    timing.frameRows = std::max<uint64_t>(
        static_cast<uint64_t>(std::max<int64_t>(0, windowRows + verticalBlank)), shutterRows + 1);
    return timing;
}

} // namespace zi::sim
