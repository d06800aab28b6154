/*
 * Checks and formats values typed as options, and times how fast a sensor's registers can be read.
 * The parsers return nullopt for text that is no number or is out of range. The measurement cycles
 * through the sensor's register list, counting reads and failures, and the rate is worked out
 * later from that count and the elapsed time.
 */
#include "shell/options_values.h"

#include "shell/text_helpers.h"

#include "sensorctl/read_gate.h"

#include <cmath>

namespace zi::shell {
namespace {

constexpr double kHertzPerMegahertz = 1e6;
constexpr double kMaxMasterClockMHz = 100.0;

} // namespace

std::optional<int> ParseMasterClockMHz(std::string_view text) {
    const std::optional<double> megahertz = ParseFractionStrict(text);
    // Written as a negated comparison so that a NaN is refused too. The upper bound, itself
    // accepted, keeps the product at 100,000,000 or less, well inside an int.
    if (!megahertz || !(*megahertz > 0.0) || *megahertz > kMaxMasterClockMHz)
        return std::nullopt;
    // The cast drops fractions of a hertz, so 0.0000001 MHz becomes 0 and is refused by the next
    // test.
    const int hertz = static_cast<int>(*megahertz * kHertzPerMegahertz);
    if (hertz <= 0)
        return std::nullopt;
    return hertz;
}

// Three decimals keep whole kilohertz only: 13500400 shows as 13.500.
std::string FormatMasterClockMHz(int hertz) {
    return FormatString("%.3f", hertz / kHertzPerMegahertz);
}

std::optional<int> ParseFrameSize(std::string_view text) {
    const std::optional<int> pixels = ParseIntStrict(text);
    if (!pixels || *pixels <= 0)
        return std::nullopt;
    return pixels;
}

std::optional<int> ParseRefreshSeconds(std::string_view text) {
    const std::optional<int> seconds = ParseIntStrict(text);
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return seconds;
}

double RegisterReadSpeed::ReadsPerSecond() const {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // A clock too coarse to see the reads still gives a finite figure.
    return seconds > 0.0 ? reads / seconds : reads / 1e-9;
}

std::string RegisterReadSpeed::Text() const {
    return FormatString("%4.1f regs/sec", ReadsPerSecond());
}

std::optional<RegisterReadSpeed> MeasureRegisterReadSpeed(_zi_camera_t* camera) {
    if (camera == nullptr || camera->sensor == nullptr || camera->readRegister == nullptr)
        return std::nullopt;
    // An empty register list must be refused here, because the loop below would never add to its
    // count and never end.
    const zi_sensor_t& sensor = *camera->sensor;
    if (sensor.num_regs == 0 || sensor.regs == nullptr)
        return std::nullopt;
    RegisterReadSpeed speed;
    sensorctl::ReadGate* gate = sensorctl::CurrentReadGate();
    const auto start = std::chrono::steady_clock::now();
    // The total is tested only between passes over the list, so a full run reads each register
    // equally often and may exceed kMinRegisterReads.
    while (speed.reads < kMinRegisterReads) {
        for (uint16_t i = 0; i < sensor.num_regs; ++i) {
            const uint8_t address = sensor.regs[i].reg_addr;
            uint16_t value = 0;
            const uint16_t result = sensorctl::GatedRead(
                gate, sensorctl::BusRegisterName(sensor.shipAddr, address), false,
                [&] { return camera->readRegister(camera, sensor.shipAddr, address, &value); });
            if (result != 0 && gate != nullptr && gate->skipping()) {
                // A board that does not answer would keep the window waiting on every read.
                speed.boardSkipped = true;
                speed.elapsed = std::chrono::steady_clock::now() - start;
                return speed;
            }
            // A failed read also counts as a read, so the loop ends even when each one fails.
            if (result != 0)
                ++speed.failed;
            ++speed.reads;
        }
    }
    speed.elapsed = std::chrono::steady_clock::now() - start;
    return speed;
}

} // namespace zi::shell
