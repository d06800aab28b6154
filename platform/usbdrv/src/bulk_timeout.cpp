#include "usbdrv/bulk_timeout.h"

#include "usbdrv/board_device.h"
#include "usbdrv/board_driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace zi::usbdrv {

namespace {

// Frame times in nanoseconds by board number; written by the program's threads, read by the
// grab.
std::array<std::atomic<int64_t>, kMaxBoards>& frameTimes() {
    static std::array<std::atomic<int64_t>, kMaxBoards> times{};
    return times;
}

} // namespace

std::chrono::milliseconds bulkTimeoutForFrameTime(std::chrono::nanoseconds frameTime) {
    const std::chrono::milliseconds margin{kBulkTimeoutMs};
    if (frameTime <= std::chrono::nanoseconds::zero()) {
        return margin;
    }
    // Whole milliseconds, rounded up, so the frame time itself is always waited out.
    return std::chrono::ceil<std::chrono::milliseconds>(frameTime) + margin;
}

void setBoardFrameTime(std::string_view boardName, std::chrono::nanoseconds frameTime) {
    if (std::optional<int> number = parseBoardName(boardName)) {
        frameTimes()[static_cast<std::size_t>(*number)].store(
            std::max<int64_t>(frameTime.count(), 0));
    }
}

std::chrono::milliseconds boardBulkTimeout(std::string_view boardName) {
    return boardBulkTimeout(parseBoardName(boardName).value_or(-1));
}

std::chrono::milliseconds boardBulkTimeout(int boardNumber) {
    if (boardNumber < 0 || boardNumber >= kMaxBoards) {
        return bulkTimeoutForFrameTime(std::chrono::nanoseconds::zero());
    }
    return bulkTimeoutForFrameTime(
        std::chrono::nanoseconds(frameTimes()[static_cast<std::size_t>(boardNumber)].load()));
}

} // namespace zi::usbdrv
