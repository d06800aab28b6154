// How long a bulk read of a real board may wait for data.
//
// A sensor delivers a frame only after it has exposed and read it out; with a long exposure a
// frame takes longer than any fixed bound. The program that knows the sensor's frame time (the
// sensor control layer computes it from the sensor's registers and pixel clock) tells the
// driver layer, and each bulk read of that board then waits for one frame time plus a margin.
#pragma once

#include <chrono>
#include <string_view>

namespace zi::usbdrv {

// One frame time plus kBulkTimeoutMs: a read that starts just after a frame left waits through
// the whole next one. An unknown frame time (0 or below) gives kBulkTimeoutMs.
std::chrono::milliseconds bulkTimeoutForFrameTime(std::chrono::nanoseconds frameTime);

// Records the frame time of the sensor on the named board ("ZIusb-N"); 0 forgets it. Other
// names are ignored.
void setBoardFrameTime(std::string_view boardName, std::chrono::nanoseconds frameTime);
// The bulk time-out for the named board now.
std::chrono::milliseconds boardBulkTimeout(std::string_view boardName);
// The same by board number; a number outside 0..31 gives kBulkTimeoutMs.
std::chrono::milliseconds boardBulkTimeout(int boardNumber);

} // namespace zi::usbdrv
