// Exposure and timing operations of the control record. All arithmetic is signed and 64 bits
// wide: a register set near its limits must give a small or zero time, never a wrapped one.
#include <sensorctl/register_access.h>
#include <sensorctl/sensor_control.h>
#include <sensorctl/sensor_readers.h>

#include "control_ops.h"
#include "family_module.h"
#include "window_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sensorctl {
namespace {

using window::cached;

// Brings a signed result back into the unsigned interface: negative values become 0 and values too
// large stop at the 32-bit maximum instead of wrapping.
uint32_t toU32(int64_t value) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

// Dereferences the record unchecked, so each operation tests rec for null before calling it.
const TimingTraits& timingOf(const _zi_sensorControl_t* rec) {
    return FindFamilyTraits(rec->sensor).timing;
}

// Column skip of the read-out for an output width: the column size over the output width,
// rounded, at least 1.
int64_t columnSkip(int64_t columns, int64_t outputWidth) {
    // Half the width is added so that the division rounds to nearest: 1280 columns at width 640
    // give (320 + 1280) / 640 = 2. A width of 0 counts as 1 to keep the division valid.
    const int64_t width = std::max<int64_t>(outputWidth, 1);
    return std::max<int64_t>(1, (width / 2 + columns) / width);
}

// Columns read per row at a skip, rounded down to even.
int64_t columnsRead(int64_t columns, int64_t skip) {
    // A column size of 1279 gives 1280 + 1 = 1281, so 1280, at skip 1, and 640 + 1 = 641, so 640,
    // at skip 2.
    return ((columns + 1) / skip + 1) & ~int64_t{1};
}

// Follows the same context choice as the PowerAndSpeed divider, so that both see the read mode in
// use.
bool powerModeSet(_zi_camera_t* cam) {
    const bool contextB = cached<int64_t>(cam, "CONTEXT_CONTROL", "READ_MODE_CONTEXT") != 0;
    return cached<int64_t>(cam, contextB ? "READ_MODE_B" : "READ_MODE_A", "POWER_MODE") != 0;
}

// Sample-done time rounded down to even (families 8, 11, 15).
int64_t sampleDone(_zi_camera_t* cam) {
    // An odd register value moves to the next even one: 5 gives 6, while 6 stays 6.
    return (cached<int64_t>(cam, "SAMP_DONE_REG") + 1) & ~int64_t{1};
}

// Family 12 read and shutter sequencer terms.
struct Family12Sequence {
    int64_t rowBin;
    int64_t colBin;
    int64_t readSeqLen;
    int64_t shutterSeqLen;
    int64_t pixelDelay;
    int64_t readRowEnable;
    int64_t shutterRowEnable;

    // Takes a snapshot of the seven terms; an object made before a register changes keeps the old
    // values, so each calculation builds its own.
    explicit Family12Sequence(_zi_camera_t* cam)
        : rowBin(cached<int64_t>(cam, "ROW_MODE", "ROW_BIN")),
          colBin(cached<int64_t>(cam, "COL_MODE", "COL_BIN")),
          readSeqLen(cached<int64_t>(cam, "RD_SEQ_LEN")),
          shutterSeqLen(cached<int64_t>(cam, "SHUTTER_SEQ_LEN")),
          pixelDelay(cached<int64_t>(cam, "PDELAY_REG")),
          readRowEnable(cached<int64_t>(cam, "RD_ROW_EN_TIMING")),
          shutterRowEnable(cached<int64_t>(cam, "SHUTTER_ROW_EN_TIMING")) {}

    // The part above 4 halves with each binning step: 32, 16, 8, then 4 for a setting of 3 or
    // more.
    int64_t binTerm() const {
        switch (colBin) {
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
    // Clocks of a row beyond its variable part.
    int64_t rowTail() const {
        // Without row binning a read sequence length of 99 gives 100 * 2 + 5 = 205 clocks; with a
        // row binning of 1 it gives 16 + 100 * 2 * 2 + 5 = 421.
        return (rowBin > 0 ? 16 : 0) + (readSeqLen + 1) * (rowBin + 1) * 2 + 5;
    }
    // The shutter sequence a shutter delay adds to.
    int64_t shutterSequence() const { return (shutterSeqLen + 1) * (rowBin + 1) * 4; }
};

// Turns a row's clocks into the shutter delay that fits in them, by the formula of the family's
// timing model. The result may be negative or beyond the register; clocksToShutterDelay limits it.
// Record and camera must have been checked by the caller.
int64_t rawClocksToShutterDelay(const _zi_sensorControl_t* rec, int64_t clocks) {
    _zi_camera_t* cam = rec->camera;
    const TimingTraits& timing = timingOf(rec);
    const int64_t div = SensorGetPixclkDivider(cam);
    switch (timing.model) {
    case TimingModel::FixedRow:
        return (clocks - timing.delayOffset) / 6;
    case TimingModel::RawWindow:
    case TimingModel::RawBlankMin:
        // With an offset of 200, 1000 clocks give (1000 - 200) / 4 = 200 delay steps.
        return (clocks - timing.delayOffset) / 4;
    case TimingModel::Divided:
        return (clocks / div - timing.delayOffset) / 2;
    case TimingModel::SampleDone: {
        // Reset done 10, dark columns on and sample done 100 give 30 + 20 + 100 + 55 = 205 clocks,
        // or 418 in power mode.
        int64_t offset = cached<int64_t>(cam, "RST_DONE_REG") * 3 +
                         cached<int64_t>(cam, "DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE") * 20 +
                         sampleDone(cam) + 55;
        if (powerModeSet(cam))
            offset = offset * 2 + 8;
        return (clocks - offset) / div;
    }
    case TimingModel::Sequenced: {
        // The delay that stretches the shutter sequence of a row to the given clocks.
        const Family12Sequence seq(cam);
        // Solves the sequenced row formula of getRowTime for the delay, in the case where the
        // shutter part is the longer one.
        return clocks / div - seq.rowTail() - seq.shutterSequence();
    }
    case TimingModel::None:
        break;
    }
    return 0;
}

uint32_t clocksToShutterDelay(const _zi_sensorControl_t* rec, uint32_t clocks, int32_t skip) {
    if (rec == nullptr || rec->camera == nullptr)
        return 0;
    const zi_reg_t* delayReg = FindSensorRegister(rec->camera, "SHUTTER_DELAY_REG");
    // A limit of 0 makes the result 0 for families without a shutter delay and for sensors that
    // lack the register; otherwise the register's mask is the largest delay.
    const int64_t limit =
        (timingOf(rec).noShutterDelay || delayReg == nullptr) ? 0 : delayReg->bitmask;
    // With columns skipped no delay is taken to fit in the row, so getRowTime then counts the
    // whole delay as extra time in the models that add it.
    if (skip != 1)
        return 0;
    const int64_t value = std::max<int64_t>(0, rawClocksToShutterDelay(rec, clocks));
    return toU32(std::min(limit, value));
}

uint32_t getShutterOverhead(const _zi_sensorControl_t* rec) {
    if (rec == nullptr)
        return 0;
    const TimingTraits& timing = timingOf(rec);
    if (timing.model == TimingModel::Sequenced) {
        // The row-enable timing registers hold where the enable pulse starts (high byte) and
        // ends (low byte) within their sequence. Integration ends when the read sequence
        // enables the row and starts when the shutter sequence does, so the read sequence's
        // clocks after its enable and the shutter sequence's clocks before its enable do not
        // count, per binned row and in clock pairs.
        const Family12Sequence seq(rec->camera);
        // Read length 99 enabled at 40 and shutter enable at 10, without row binning, give (100 -
        // 40 + 10) * 2 = 140 clocks.
        const int64_t overhead =
            ((seq.readSeqLen + 1) - (seq.readRowEnable >> 8) + (seq.shutterRowEnable >> 8)) *
            (seq.rowBin + 1) * 2;
        return toU32(overhead);
    }
    return static_cast<uint32_t>(timing.shutterOverhead);
}

// Gives the length of one row in clocks for a given delay and output width; the other settings
// come from the current registers. The result is at least 1, also on missing input, because
// rescaleExposure divides by it.
uint32_t getRowTime(const _zi_sensorControl_t* rec, uint32_t shutterDelay, uint32_t outputWidth) {
    if (rec == nullptr || rec->camera == nullptr)
        return 1;
    _zi_camera_t* cam = rec->camera;
    const TimingTraits& timing = timingOf(rec);
    if (timing.model == TimingModel::None)
        return 1;

    const int64_t columns = SensorGetColSize(cam);
    const int64_t hb = SensorGetHblank(cam);
    const int64_t div = SensorGetPixclkDivider(cam);
    const int64_t skip = columnSkip(columns, outputWidth);
    const int64_t cols = columnsRead(columns, skip);
    const int64_t base = hb + cols;
    const int64_t d = shutterDelay;
    // Clocks a shutter delay beyond what the row already covers adds.
    auto beyond = [&](int64_t rowTime, int64_t clocksPerDelay) {
        // The delay that the plain row already covers is worked out first, and just the excess
        // lengthens the row. A row of 1400 clocks covering 300 steps becomes 1400 + 20 * 4 = 1480
        // at a delay of 320.
        const int64_t m = clocksToShutterDelay(rec, toU32(rowTime), static_cast<int32_t>(skip));
        return d > m ? rowTime + (d - m) * clocksPerDelay : rowTime;
    };

    int64_t t = 1;
    switch (timing.model) {
    case TimingModel::FixedRow: {
        // The column count plays no part in this model. A blanking of 100 and an extra of 50 give
        // (300 + 50) * 2 = 700 clocks, and each delay step beyond the covered ones adds 6,
        // matching the 6 in rawClocksToShutterDelay.
        t = (hb * 3 + timing.rowExtra) * 2;
        const int64_t m = clocksToShutterDelay(rec, toU32(t), static_cast<int32_t>(skip));
        if (d > m)
            t = (hb * 3 + timing.rowExtra + (d - m) * 3) * 2;
        break;
    }
    case TimingModel::RawWindow:
        t = beyond((base + timing.rowExtra) * div, 4);
        break;
    case TimingModel::Divided:
        // The requested delay does not change the row time in this model.
        t = base * div;
        break;
    case TimingModel::RawBlankMin:
        // Blanking set below the family's minimum does not shorten the row further; the minimum is
        // used instead.
        t = beyond(std::max<int64_t>(hb, timing.minBlank) + cols + timing.rowExtra, 4);
        break;
    case TimingModel::SampleDone: {
        const int64_t sd = sampleDone(cam);
        const int64_t darkCols = cached<int64_t>(cam, "DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE");
        // The sequence needs a least blanking of its own: for a sample done of 100 it is 156
        // clocks in power mode and 81 otherwise, plus 20 with dark columns on.
        const int64_t minBlank = (powerModeSet(cam) ? sd + 56 : sd / 2 + 31) + darkCols * 20;
        t = (std::max(hb, minBlank) + cols) * div;
        if (timing.doubleRow)
            t *= 2;
        break;
    }
    case TimingModel::Sequenced: {
        const Family12Sequence seq(cam);
        const int64_t blank = std::max<int64_t>(hb, 21);
        // Read-out and shutter sequence overlap, so the longer one sets the row. If the read part
        // takes 1418 clocks and the shutter sequence 400, delays up to 1018 cost nothing, and a
        // delay of 1100 makes the active part 1500.
        const int64_t active =
            std::max(seq.binTerm() + seq.pixelDelay + cols + blank + 2, d + seq.shutterSequence());
        t = (active + seq.rowTail()) * div;
        break;
    }
    case TimingModel::None:
        t = 1;
        break;
    }
    return std::max<uint32_t>(toU32(t), 1);
}

float getFrameTime(const _zi_sensorControl_t* rec, uint32_t pixelClock) {
    if (rec == nullptr || rec->camera == nullptr || rec->sensor == nullptr)
        return 0.0f;
    _zi_camera_t* cam = rec->camera;
    const int64_t rows = SensorGetRowSize(cam);
    const int64_t vb = SensorGetVblank(cam);
    const int64_t sw = SensorGetShutterWidth(cam);
    const uint32_t d = SensorGetShutterDelay(cam);
    const int64_t rt = getRowTime(rec, d, rec->sensor->width);
    // A shutter longer than the frame stretches it: 1023 rows with 25 of blanking give 1049 row
    // times, but a shutter width of 2000 gives 2001.
    double frame = static_cast<double>(std::max(sw + 1, rows + vb + 1)) * static_cast<double>(rt);
    // The extra delay is added once per frame, not per row, and is scaled by the divider into the
    // clocks that the row time uses.
    if (timingOf(rec).extraDelayRegister)
        frame += static_cast<double>(cached<int64_t>(cam, "EXTRA_DELAY_REG")) *
                 static_cast<double>(SensorGetPixclkDivider(cam));
    // A pixel clock of 0 counts as 1, which keeps the division finite.
    return static_cast<float>(frame / std::max<uint32_t>(pixelClock, 1));
}

// Multiplies the shutter rows by the row time, then takes off the overhead and the delay, both of
// which shorten the exposure. Missing input and families without a timing model get 1/30 second.
float shutterToExposure(const _zi_sensorControl_t* rec, uint32_t pixelClock, uint32_t rows,
                        uint32_t delay) {
    constexpr float kDefaultExposure = 1.0f / 30.0f;
    if (rec == nullptr || rec->camera == nullptr || rec->sensor == nullptr)
        return kDefaultExposure;
    int64_t delayClocks = 0;
    switch (timingOf(rec).model) {
    case TimingModel::FixedRow:
        delayClocks = int64_t{delay} * 6;
        break;
    case TimingModel::RawWindow:
    case TimingModel::RawBlankMin:
        delayClocks = int64_t{delay} * 4;
        break;
    case TimingModel::Divided:
    case TimingModel::SampleDone:
    case TimingModel::Sequenced:
        delayClocks = int64_t{delay} * SensorGetPixclkDivider(rec->camera);
        break;
    case TimingModel::None:
        return kDefaultExposure;
    }
    // The row time of the current read-out: the sensor's output width.
    const int64_t rt = getRowTime(rec, delay, rec->sensor->width);
    // 500 rows of 1400 clocks, less an overhead of 200 and 10 delay steps of 4 clocks, leave
    // 699760 clocks, about 14.6 ms at 48 MHz. A delay longer than the rows gives 0, not a negative
    // time.
    const int64_t clocks =
        std::max<int64_t>(0, int64_t{rows} * rt - getShutterOverhead(rec) - delayClocks);
    return static_cast<float>(static_cast<double>(clocks) / std::max<uint32_t>(pixelClock, 1));
}

uint32_t getMaxShutterDelay(const _zi_sensorControl_t* rec, int32_t shutterRows,
                            int32_t extraClocks) {
    if (rec == nullptr || rec->camera == nullptr || rec->sensor == nullptr)
        return 0;
    _zi_camera_t* cam = rec->camera;
    const TimingTraits& timing = timingOf(rec);
    const int64_t skip = columnSkip(SensorGetColSize(cam), rec->sensor->width);
    // The row time is taken at delay 0, so that m is the largest delay that fits without making
    // the row longer.
    const uint32_t rowTime = getRowTime(rec, 0, rec->sensor->width);
    const int64_t m = skip == 1 ? clocksToShutterDelay(rec, rowTime, 1) : 0;
    int64_t floor = 0;
    if (timing.longShutterFloor && rec->sensor->sensorVersion == 0 && shutterRows >= 256)
        floor = skip == 1 ? 240 : (skip == 2 ? 80 : 0);
    // The floor for long shutters must not exceed m, or the delay chosen would itself lengthen the
    // row.
    floor = std::min(floor, m);
    int64_t scaled = extraClocks;
    switch (timing.model) {
    case TimingModel::FixedRow:
        scaled = extraClocks / 6;
        break;
    case TimingModel::RawWindow:
    case TimingModel::RawBlankMin:
        scaled = extraClocks >> 2;
        break;
    case TimingModel::Divided:
    case TimingModel::SampleDone:
        scaled = extraClocks / static_cast<int64_t>(SensorGetPixclkDivider(cam));
        break;
    case TimingModel::Sequenced: // the sequencer's extra clocks are taken as they are
    case TimingModel::None:
        break;
    }
    // With m at 300 and a floor of 240, 1400 extra clocks in a raw model scale to 350 and are cut
    // to 300, while 200 scale to 50 and are raised to 240.
    return toU32(std::max(floor, std::min(scaled, m)));
}

// Queues the shutter's low word, then its high word and the delay where the record names those
// registers. A failed addition does not stop the later ones, but makes the result false.
bool queueExposure(const _zi_sensorControl_t* rec, uint32_t shutter, uint32_t delay,
                   zi_regList_t* list) {
    if (rec == nullptr || list == nullptr || rec->shutterReg[0] == '\0')
        return false;
    // A shutter of 70000 is split into low word 4464 and high word 1. Without a high-word register
    // the upper bits are dropped, so the caller has to keep the shutter within shutterMax.
    bool all = RegListAdd(list, rec->shutterReg, "", static_cast<uint16_t>(shutter & 0xFFFF), 0) ==
               RegListAddStatus::Added;
    if (rec->shutterHiReg[0] != '\0')
        all = RegListAdd(list, rec->shutterHiReg, "", static_cast<uint16_t>(shutter >> 16), 0) ==
                  RegListAddStatus::Added &&
              all;
    if (rec->shutterDelayReg[0] != '\0')
        all = RegListAdd(list, rec->shutterDelayReg, "", static_cast<uint16_t>(delay), 0) ==
                  RegListAddStatus::Added &&
              all;
    return all;
}

// Keeps the exposure about the same when the read-out changes to full width, by scaling the
// shutter rows with the ratio of the row times; the delay is passed on as it is.
bool rescaleExposure(const _zi_sensorControl_t* rec, uint32_t shutter, uint32_t delay,
                     zi_regList_t* list) {
    if (rec == nullptr || rec->sensor == nullptr || list == nullptr)
        return false;
    // Rows of the current (reduced) read-out against rows of the full read-out that follows.
    const double current = getRowTime(rec, delay, rec->sensor->width);
    const double full = getRowTime(rec, delay, rec->sensor->fullWidth);
    // 600 rows of 1400 clocks become 300 rows when a full row takes 2800.
    double scaled = std::round(static_cast<double>(shutter) * current / full);
    scaled = std::max<double>(scaled, rec->shutterMin);
    // A maximum of 0 means that the record knows no shutter limit; applying it would force the
    // shutter to 0.
    if (rec->shutterMax != 0)
        scaled = std::min<double>(scaled, rec->shutterMax);
    return queueExposure(rec, static_cast<uint32_t>(scaled), delay, list);
}

} // namespace

// The functions above are local to this file, so callers elsewhere reach them through these
// pointers. InitSensorControl calls this after clearing the record, since clearing it later would
// remove them again.
void installTimingOps(_zi_sensorControl_t* rec) {
    rec->queueExposure = queueExposure;
    rec->getRowTime = getRowTime;
    rec->getFrameTime = getFrameTime;
    rec->getShutterOverhead = getShutterOverhead;
    rec->clocksToShutterDelay = clocksToShutterDelay;
    rec->shutterToExposure = shutterToExposure;
    rec->getMaxShutterDelay = getMaxShutterDelay;
    rec->rescaleExposure = rescaleExposure;
}

} // namespace sensorctl
