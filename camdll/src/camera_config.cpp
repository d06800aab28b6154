/*
 * Turns preset codes into settings of the camera's sensor and back, for two exported calls that
 * set and get exposure and gain. A set looks up the preset's milliseconds or gain, converts it to
 * register codes under the rules of the sensor kind, writes them, then reads the registers back
 * until they give the same preset code. A get runs the reading half alone. Exposure depends on the
 * row time, so both directions first read the timing registers from the camera. The conversions
 * themselves are pure functions of registers and sensor kind, while the functions taking a record
 * do the register traffic. Failures travel as empty optionals or false and end as 0 at the
 * exports.
 */
#include "camera_config.h"

#include "Ravicam.h"
#include "camera_connect.h"
#include "camera_dll_app.h"
#include "camera_record.h"
#include "export_guard.h"
#include "pause_handshake.h"
#include "sensor_registers.h"

#include <algorithm>
#include <cmath>

namespace ravicam {
namespace {

// The ZS1M200 and ZS2M200 count their shutter in pixel clocks of 48 MHz.
constexpr double kClocksPerMs = 48000.0;
constexpr int64_t kMaxDelay = 2047;
// The largest width allowed, inclusive: 14 bits. The ZS3M200 limit below is exclusive, so the two
// are compared with <= and < respectively.
constexpr int64_t kMaxWidthKinds12 = 16383;
constexpr int64_t kWidthLimitKind3 = 0x100000; // 20 bits over two registers

constexpr uint8_t kColumnsRegister = 0x04;
constexpr uint8_t kHorizontalBlankRegister = 0x05;
constexpr uint8_t kPixelClockRegister = 0x0A;
constexpr uint8_t kRowModeRegister = 0x22;
constexpr uint8_t kColumnModeRegister = 0x23;

constexpr uint8_t kGlobalGainRegister = 0x35;
constexpr uint8_t kRedGainRegister = 0x2D;
constexpr uint8_t kGreen1GainRegister = 0x2B;
constexpr uint8_t kGreen2GainRegister = 0x2E;
constexpr uint8_t kBlueGainRegister = 0x2C;

// A set is read back this many times, this far apart, before it is given up.
constexpr int kReadBackTries = 25;
constexpr uint32_t kReadBackPauseMs = 200;

// Rounds towards minus infinity: the clock counts may be negative (a shutter of 0, a narrow
// window), where truncation would round the wrong way.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Division truncates towards zero, so a quotient with a remainder and operands of opposite
    // sign is one too high: -7 / 2 gives -3, corrected to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The ZS3M200's row time in pixel clocks and the quantities it takes.
struct Zs3m200Timing {
    int64_t baseRow = 0;
    int64_t rowOverhead = 0;
    int64_t columnBin = 1;
    double pixelClockMHz = 48.0;

    explicit Zs3m200Timing(const TimingRegisters& t) {
        // The low three bits hold the column skip less one and bits 4 and 5 the column binning
        // less one, so a mode of 0 means a factor of 1 for both.
        const int64_t columnSkip = (t.columnMode & 7) + 1;
        columnBin = ((t.columnMode >> 4) & 3) + 1;
        const int64_t visibleWidth = (int64_t{t.columns} + 1) / columnSkip;
        // Bits 4 and 5 select the overhead; 0x00 and 0x30 both take the default of 331.
        switch (t.rowMode & 0x30) {
        case 0x10:
            rowOverhead = 673;
            break;
        case 0x20:
            rowOverhead = 999;
            break;
        default:
            rowOverhead = 331;
            break;
        }
        int64_t columnOverhead = 38;
        switch (t.columnMode & 0x30) {
        case 0x10:
            columnOverhead = 22;
            break;
        case 0x20:
            columnOverhead = 14;
            break;
        default:
            break;
        }
        baseRow = int64_t{t.horizontalBlank} + columnOverhead + rowOverhead + visibleWidth;
        const int divider = t.pixelClock & 0x3F;
        // A divider of 0 leaves the full 48 MHz, which also keeps the division defined. Otherwise
        // the clock is halved and divided: 1 gives 24 MHz, 2 gives 12 MHz.
        pixelClockMHz = divider == 0 ? 48.0 : 48.0 / (divider * 2);
    }
    int64_t rowTime(int64_t delay) const {
        // A long delay stretches the row. With 2048 visible columns, blanking 142 and modes of 0,
        // baseRow is 142 + 38 + 331 + 2048 = 2559, but a delay of 2047 needs 2047 + 316 + 331 =
        // 2694, so the row takes 2694 clocks.
        return std::max(baseRow, delay + 316 * columnBin + rowOverhead);
    }
};

// The ZS1M200's row time; at least 4 x delay + 548 clocks, which the delay branch takes over.
int64_t zs1m200Row(const TimingRegisters& t) {
    return int64_t{t.columns} + t.horizontalBlank + 226;
}

// The ZS2M200's row time; its blanking counts from 17, and a row takes at least 617 clocks.
int64_t zs2m200Row(const TimingRegisters& t) {
    // The subtraction is done in int, so a blanking below 17 gives a negative term instead of
    // wrapping; the floor of 295 then yields the 617-clock minimum.
    const int64_t base =
        std::max<int64_t>((int64_t{t.columns} + 1) + (t.horizontalBlank - 17), 295);
    return base + 322;
}

std::optional<double> readGain(CameraRecord& record, uint8_t reg) {
    uint16_t code = 0;
    if (readSensorRegister(record, reg, code) != 0)
        return std::nullopt;
    return RegisterCodeToGain(code, record.sensorKind);
}

// Keeps the later table index in range: 1001 to 1040 for exposure, 1001 to 1020 for a gain. The
// item test relies on the TVN_CFG values running without gaps from exposure to blue gain.
bool validItemCode(int item, uint32_t code) {
    if (item < TVN_CFG_EXPOSURE || item > TVN_CFG_BLUE_GAIN)
        return false;
    const size_t presets =
        item == TVN_CFG_EXPOSURE ? ExposurePresetTable.size() : GainPresetTable.size();
    return code >= kFirstPresetCode && code < kFirstPresetCode + presets;
}

bool usable(const CameraHold& record) {
    return record && record->connected.load() && record->camera != nullptr &&
           record->camera->sensor != nullptr;
}

// The preset code the camera reads back for `item`, with the capture thread parked (or, from a
// frame callback, between two grabs where the callback holds it).
std::optional<uint32_t> readConfig(CameraRecord& record, int item) {
    // The pause lasts until the function returns, so registers that belong together, such as
    // shutter and timing or the two greens, are read under one pause.
    StreamPause pause(record, false);
    if (!pause.parked())
        return std::nullopt;
    switch (item) {
    case TVN_CFG_EXPOSURE: {
        const std::optional<float> exposure = ReadExposure(record);
        return exposure ? ExposureToPresetCode(*exposure) : std::nullopt;
    }
    case TVN_CFG_GREEN_GAIN: {
        const std::optional<double> green1 = readGain(record, kGreen1GainRegister);
        const std::optional<double> green2 = readGain(record, kGreen2GainRegister);
        if (!green1 || !green2)
            return std::nullopt;
        // The two green channels are reported as one mean. Gains of 2.0 and 2.5 read as 2.25, code
        // 1006; 2.0 and 2.25 average 2.125, exactly on a preset boundary, and give nothing.
        return GainToPresetCode((*green1 + *green2) * 0.5);
    }
    default: {
        const uint8_t reg = item == TVN_CFG_GLOBAL_GAIN ? kGlobalGainRegister
                            : item == TVN_CFG_RED_GAIN  ? kRedGainRegister
                                                        : kBlueGainRegister;
        const std::optional<double> gain = readGain(record, reg);
        return gain ? GainToPresetCode(*gain) : std::nullopt;
    }
    }
}

// Takes milliseconds for exposure and a plain gain factor otherwise. True means that the register
// writes succeeded, not that the camera reads back the same preset; the caller checks that
// separately.
bool writeConfig(CameraRecord& record, int item, double value) {
    StreamPause pause(record, false);
    if (!pause.parked())
        return false;
    if (item == TVN_CFG_EXPOSURE) {
        const std::optional<ShutterRegisters> shutter =
            ExposureToRegisters(record, static_cast<float>(value));
        return shutter && WriteShutterRegisters(record, *shutter);
    }
    const std::optional<uint16_t> code = GainToRegisterCode(value, record.sensorKind);
    if (!code)
        return false;
    switch (item) {
    case TVN_CFG_GLOBAL_GAIN:
        return writeSensorRegister(record, kGlobalGainRegister, *code) == 0;
    case TVN_CFG_RED_GAIN:
        return writeSensorRegister(record, kRedGainRegister, *code) == 0;
    case TVN_CFG_GREEN_GAIN:
        // The second green is written only after the first succeeded, so a failure there leaves
        // the first already changed.
        return writeSensorRegister(record, kGreen1GainRegister, *code) == 0 &&
               writeSensorRegister(record, kGreen2GainRegister, *code) == 0;
    default:
        return writeSensorRegister(record, kBlueGainRegister, *code) == 0;
    }
}

} // namespace

std::optional<ShutterRegisters> exposureToShutter(float exposureMs, const TimingRegisters& t,
                                                  int sensorKind) {
    // Zero is accepted; NaN, infinities and negative times are refused before they reach the
    // integer conversion.
    if (!std::isfinite(exposureMs) || exposureMs < 0)
        return std::nullopt;
    switch (sensorKind) {
    case kSensorZS1M200: {
        const int64_t row = zs1m200Row(t);
        const int64_t clocks = static_cast<int64_t>(static_cast<double>(exposureMs) * kClocksPerMs);
        // Prefers the shortest delay and lengthens it only when the width would pass 16383,
        // because a longer delay stretches the row and so lowers the count. With a row of 1599
        // clocks, 10 ms is 480000 clocks and fits at delay 0: 480180 / 1599 gives width 300. For
        // 2000 ms the search runs on to delay 1328, where the row is 5860 clocks and the width
        // exactly 16383.
        for (int64_t d = 0; d <= kMaxDelay; ++d) {
            const int64_t divisor = 4 * d + 548 <= row ? row : 4 * d + 548;
            const int64_t width = floorDiv(clocks + 4 * d + 180, divisor);
            if (width <= kMaxWidthKinds12)
                return ShutterRegisters{static_cast<uint16_t>(width), 0, static_cast<uint16_t>(d)};
        }
        return std::nullopt;
    }
    case kSensorZS2M200: {
        const int64_t row = zs2m200Row(t);
        const int64_t clocks = static_cast<int64_t>(static_cast<double>(exposureMs) * kClocksPerMs);
        for (int64_t d = 0; d <= kMaxDelay; ++d) {
            // The width counts one more than the whole rows exposed, hence the + 1 here and the
            // width - 1 in shutterToExposure. With a row of 1696 clocks, 10 ms gives 480180 / 1696
            // = 283, so width 284.
            const int64_t width = 4 * d + 617 <= row ? floorDiv(clocks + 4 * d + 180, row) + 1
                                                     : floorDiv(clocks - 439, 4 * d + 617) + 1;
            if (width <= kMaxWidthKinds12)
                return ShutterRegisters{static_cast<uint16_t>(std::max<int64_t>(width, 0)), 0,
                                        static_cast<uint16_t>(d)};
        }
        return std::nullopt;
    }
    case kSensorZS3M200: {
        const Zs3m200Timing timing(t);
        const int64_t clocks =
            static_cast<int64_t>(timing.pixelClockMHz * static_cast<double>(exposureMs) * 1000.0);
        // Runs from the longest delay down, the reverse of the other two kinds, so delay 2047
        // stands whenever its width fits in 20 bits. With the 2694-clock row at 48 MHz, 10 ms
        // gives (480000 + 2047 + 331 - 132) / 2694, which is width 179.
        for (int64_t d = kMaxDelay; d >= 0; --d) {
            const int64_t width =
                floorDiv(clocks + d + timing.rowOverhead - 132, timing.rowTime(d));
            if (width < kWidthLimitKind3) {
                const int64_t kept = std::max<int64_t>(width, 0);
                return ShutterRegisters{static_cast<uint16_t>(kept & 0xFFFF),
                                        static_cast<uint16_t>(kept >> 16),
                                        static_cast<uint16_t>(d)};
            }
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Solves the formulas of exposureToShutter for the time, with the same choice between row and
// delay branch; a change to one must be mirrored in the other. Since widths are rounded down to
// whole rows, the time that comes back can be a little shorter than the one asked for: width 300
// on a 1599-clock row gives 479520 clocks, 9.99 ms.
std::optional<float> shutterToExposure(const ShutterRegisters& s, const TimingRegisters& t,
                                       int sensorKind) {
    const int64_t d = s.delay;
    switch (sensorKind) {
    case kSensorZS1M200: {
        const int64_t row = zs1m200Row(t);
        const int64_t width = s.widthLow;
        const int64_t clocks = width * (4 * d + 548 <= row ? row : 4 * d + 548) - 4 * d - 180;
        return static_cast<float>(static_cast<double>(clocks) / kClocksPerMs);
    }
    case kSensorZS2M200: {
        const int64_t row = zs2m200Row(t);
        const int64_t width = s.widthLow;
        const int64_t clocks = 4 * d + 617 <= row ? (width - 1) * row - 4 * d - 180
                                                  : (width - 1) * (4 * d + 617) + 439;
        return static_cast<float>(static_cast<double>(clocks) / kClocksPerMs);
    }
    case kSensorZS3M200: {
        const Zs3m200Timing timing(t);
        const int64_t width = (int64_t{s.widthHigh} << 16) + s.widthLow;
        const int64_t clocks = width * timing.rowTime(d) - d - timing.rowOverhead + 132;
        // Clocks divided by MHz are microseconds, so the factor 0.001 makes milliseconds.
        return static_cast<float>(static_cast<double>(clocks) / timing.pixelClockMHz * 0.001);
    }
    default:
        return std::nullopt;
    }
}

// Tries the finest step first and rounds down to a step the register can hold, so 2.3 becomes 18
// eighths, a gain of 2.25. Gains between 4 and 4.25 or between 8 and 9 are pulled down beforehand,
// since part of each gap, such as 4.2 or 8.5, would otherwise match no code range and yield
// nothing.
std::optional<uint16_t> GainToRegisterCode(double gain, int sensorKind) {
    if (sensorKind < kSensorZS1M200 || sensorKind > kSensorZS3M200 || !std::isfinite(gain))
        return std::nullopt;
    const double maxGain = sensorKind == kSensorZS3M200 ? 128.0 : 15.0;
    if (gain < 1.0)
        gain = 1.0;
    else if (gain > 4.0 && gain < 4.25)
        gain = 4.0;
    else if (gain > 8.0 && gain < 9.0)
        gain = 8.0;
    else if (gain > maxGain)
        gain = maxGain;
    // Steps of 1/8 up to 4, of 1/4 up to 8, then whole steps.
    const int eighths = static_cast<int>(gain * 8);
    if (eighths >= 8 && eighths <= 32)
        return static_cast<uint16_t>(eighths);
    const int quarters = static_cast<int>(gain * 4);
    // Bit 0x40 marks quarter steps: 4.5 is 18 quarters, code 0x52. The test against 32 is needed
    // because the OR can hide a large value: a gain of 21 is 84, or 0x54, which already has the
    // bit and would pass as a quarter code.
    if (quarters <= 32 && (quarters | 0x40) >= 0x51 && (quarters | 0x40) <= 0x60)
        return static_cast<uint16_t>(quarters | 0x40);
    if (sensorKind != kSensorZS3M200) {
        // Whole steps from 9 to 15 become 0x61 to 0x67.
        const int code = static_cast<int>(gain - 8) | 0x60;
        if (code >= 0x61 && code <= 0x67)
            return static_cast<uint16_t>(code);
        return std::nullopt;
    }
    // Above 8, the ZS3M200 holds the gain less 8 in the high byte, with 0x60 below it: 9 gives
    // 0x160 and 128 gives 0x7860.
    const int code = (static_cast<int>((gain * 0.125 - 1) * 8) & 0xFF) << 8 | 0x60;
    if (code >= 0x160 && code <= 0x7860)
        return static_cast<uint16_t>(code);
    return std::nullopt;
}

std::optional<float> RegisterCodeToGain(uint16_t code, int sensorKind) {
    if (sensorKind < kSensorZS1M200 || sensorKind > kSensorZS3M200)
        return std::nullopt;
    // The high byte must be looked at first, as its low byte of 0x60 alone would read as 8. On the
    // other kinds bits 0x40 and 0x20 together mean whole steps, so 0x65 is 13.
    if (sensorKind == kSensorZS3M200) {
        const int high = (code >> 8) & 0x7F;
        if (high != 0)
            return static_cast<float>((high * 0.125 + 1) * 8);
    } else if ((code & 0x40) != 0 && (code & 0x20) != 0) {
        return static_cast<float>((code & 7) + 8);
    }
    if ((code & 0x40) != 0)
        return static_cast<float>((code & 0x3F) * 0.25);
    return static_cast<float>((code & 0x3F) * 0.125);
}

std::optional<uint32_t> nearestPresetCode(std::span<const double> table, double value) {
    const size_t n = table.size();
    // Two entries are the least from which a gap can be formed. The negated comparison also turns
    // NaN away.
    if (n < 2 || !(value >= 0) || !std::isfinite(value))
        return std::nullopt;
    for (size_t i = 0; i < n; ++i) {
        // The end entries have a neighbour on one side only and use that gap for both sides, so
        // exposure preset 1 covers 0.5 to 1.5 ms and 2000 covers 1500 to 2500 ms. Inner windows
        // may be lopsided: 10 reaches from 9.5 to 11. The table must be in ascending order.
        const double below = i == 0 ? (table[1] - table[0]) / 2 : (table[i] - table[i - 1]) / 2;
        const double above =
            i == n - 1 ? (table[n - 1] - table[n - 2]) / 2 : (table[i + 1] - table[i]) / 2;
        if (table[i] - below < value && value < table[i] + above)
            return static_cast<uint32_t>(kFirstPresetCode + i);
    }
    return std::nullopt;
}

std::optional<uint32_t> ExposureToPresetCode(double exposureMs) {
    return nearestPresetCode(ExposurePresetTable, exposureMs);
}

std::optional<uint32_t> GainToPresetCode(double gain) {
    return nearestPresetCode(GainPresetTable, gain);
}

std::optional<TimingRegisters> ReadTimingRegisters(CameraRecord& record) {
    TimingRegisters t;
    if (readSensorRegister(record, kColumnsRegister, t.columns) != 0 ||
        readSensorRegister(record, kHorizontalBlankRegister, t.horizontalBlank) != 0)
        return std::nullopt;
    // The other kinds' row formulas do not use these three registers, which stay 0 for them.
    if (record.sensorKind == kSensorZS3M200 &&
        (readSensorRegister(record, kColumnModeRegister, t.columnMode) != 0 ||
         readSensorRegister(record, kRowModeRegister, t.rowMode) != 0 ||
         readSensorRegister(record, kPixelClockRegister, t.pixelClock) != 0))
        return std::nullopt;
    return t;
}

std::optional<ShutterRegisters> ReadShutterRegisters(CameraRecord& record) {
    ShutterRegisters s;
    if (readSensorRegister(record, kShutterWidthRegister, s.widthLow) != 0 ||
        readSensorRegister(record, kShutterDelayRegister, s.delay) != 0)
        return std::nullopt;
    if (record.sensorKind == kSensorZS3M200 &&
        readSensorRegister(record, kShutterWidthHighRegister, s.widthHigh) != 0)
        return std::nullopt;
    return s;
}

// Nothing is rolled back: when a later write fails, the earlier registers keep their new values.
bool WriteShutterRegisters(CameraRecord& record, const ShutterRegisters& shutter,
                           uint32_t pauseMs) {
    if (writeSensorRegister(record, kShutterWidthRegister, shutter.widthLow) != 0)
        return false;
    if (pauseMs > 0)
        record.clock->sleepMs(pauseMs);
    if (writeSensorRegister(record, kShutterDelayRegister, shutter.delay) != 0)
        return false;
    if (record.sensorKind != kSensorZS3M200)
        return true;
    if (pauseMs > 0)
        record.clock->sleepMs(pauseMs);
    return writeSensorRegister(record, kShutterWidthHighRegister, shutter.widthHigh) == 0;
}

std::optional<float> ReadExposure(CameraRecord& record) {
    const std::optional<ShutterRegisters> shutter = ReadShutterRegisters(record);
    // The shutter width counts rows, so it means a time only together with the row time the camera
    // has now.
    const std::optional<TimingRegisters> timing = ReadTimingRegisters(record);
    if (!shutter || !timing)
        return std::nullopt;
    return shutterToExposure(*shutter, *timing, record.sensorKind);
}

// Reads the timing afresh, because the same exposure needs another width once window or blanking
// changes; the result holds only for the registers as read.
std::optional<ShutterRegisters> ExposureToRegisters(CameraRecord& record, float exposureMs) {
    const std::optional<TimingRegisters> timing = ReadTimingRegisters(record);
    if (!timing)
        return std::nullopt;
    return exposureToShutter(exposureMs, *timing, record.sensorKind);
}

} // namespace ravicam

using namespace ravicam;

// Returns 1 only once the camera reads back the requested code, so the call blocks for at least
// one 200 ms pause, and for 25 of them, 5 seconds plus the register reads, when the code never
// matches. A return of 0 may therefore come after the registers were already written.
RAVICAM_EXPORT int tvn_SetCameraConfig(char* key, int item, unsigned int code) {
    return guardedExport(0, [&] {
        if (!validItemCode(item, code))
            return 0;
        const CameraHold record = theApp().holdCamera(key);
        if (!usable(record))
            return 0;
        // Cannot wrap or pass the table's end, since validItemCode has accepted the code for this
        // item.
        const size_t index = code - kFirstPresetCode;
        const double value =
            item == TVN_CFG_EXPOSURE ? ExposurePresetTable[index] : GainPresetTable[index];
        if (!writeConfig(*record, item, static_cast<float>(value)))
            return 0;
        for (int attempt = 0; attempt < kReadBackTries; ++attempt) {
            // Sleeps before the first read as well, and outside any StreamPause taken here: the
            // write and each read-back take and release their own.
            record->clock->sleepMs(kReadBackPauseMs);
            // A disconnect waits for this call: it does not wait out the read-back.
            if (record->life.closing())
                return 0;
            const std::optional<uint32_t> read = readConfig(*record, item);
            // An empty result, whether from a failed read or from a value in no preset's window,
            // ends the call at once. Only a different preset code is tried again.
            if (!read)
                return 0;
            if (*read == code)
                return 1;
        }
        return 0;
    });
}

// Returns 1 with the preset code stored, or 0 with `*code` untouched, which includes a camera
// whose setting lies in no preset's window.
RAVICAM_EXPORT int tvn_GetCameraConfig(char* key, int item, unsigned int* code) {
    return guardedExport(0, [&] {
        if (code == nullptr || item < TVN_CFG_EXPOSURE || item > TVN_CFG_BLUE_GAIN)
            return 0;
        const CameraHold record = theApp().holdCamera(key);
        if (!usable(record))
            return 0;
        const std::optional<uint32_t> read = readConfig(*record, item);
        if (!read)
            return 0;
        *code = *read;
        return 1;
    });
}
