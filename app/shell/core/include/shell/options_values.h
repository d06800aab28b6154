// What the options dialog reads from its fields and measures, without widgets: the board's
// master clock, the sensor's output size, the register dialog's refresh period, and the speed
// of register reads.
#pragma once

#include "zidlib.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zi::shell {

// The master clock field: megahertz with a fraction ("13.5"), 0 < value <= 100. Hertz, or
// nullopt for text that is not such a number.
std::optional<int> ParseMasterClockMHz(std::string_view text);
// What the field shows for a clock in hertz: "%.3f" of the megahertz.
std::string FormatMasterClockMHz(int hertz);

// One of the size fields: a whole number of pixels above 0 (the camera's size update takes 0 as
// "keep the size"). nullopt otherwise.
std::optional<int> ParseFrameSize(std::string_view text);

// The refresh period of the register dialog in seconds: a whole number above 0.
std::optional<int> ParseRefreshSeconds(std::string_view text);

// The register-read test: whole passes over the sensor's registers, each read once through the
// camera's readRegister, until at least kMinReads reads were made.
inline constexpr int kMinRegisterReads = 100;
struct RegisterReadSpeed {
    int reads = 0;
    int failed = 0; // reads the board refused (counted in `reads`)
    // The board did not answer (the thread's gate skips it, and has told of it): the test
    // stopped at the first read that found so, and gives no rate.
    bool boardSkipped = false;
    std::chrono::steady_clock::duration elapsed{};
    double ReadsPerSecond() const;
    // "%4.1f regs/sec"
    std::string Text() const;
};
// nullopt without a camera, a sensor or registers (nothing is read then). The reads go through
// the calling thread's gate (sensorctl::CurrentReadGate).
std::optional<RegisterReadSpeed> MeasureRegisterReadSpeed(_zi_camera_t* camera);

} // namespace zi::shell
