/*
 * Derives a frame rate from a ring of nanosecond stamps. Once the ring is full, each stamp
 * overwrites the oldest, and the rate is worked out on request from the oldest and newest, under
 * the lock that stamping takes.
 */
#include "shell/frame_timer.h"

#include <array>
#include <chrono>

namespace zi::shell {
namespace {

// Frames per second over the ring as it stands; 0 when no time has passed.
double RingRate(const std::array<int64_t, CFrameTimer::kStamps>& stamps, uint32_t count) {
    constexpr uint32_t kStamps = CFrameTimer::kStamps;
    int64_t elapsed = 0;
    double intervals = 0;
    if (count >= kStamps) {
        // The next slot to be written holds the oldest stamp and the one before it the newest.
        // Were kStamps 8, a count of 10 would give slot 1 minus slot 2, spanning 7 intervals.
        elapsed = stamps[(count + kStamps - 1) % kStamps] - stamps[count % kStamps];
        intervals = kStamps - 1;
    } else if (count >= 2) {
        elapsed = stamps[count - 1] - stamps[0];
        intervals = count - 1;
    }
    if (elapsed <= 0)
        return 0.0;
    return intervals / (static_cast<double>(elapsed) * 1e-9);
}

} // namespace

void CFrameTimer::Reset() {
    std::lock_guard lock(lock_);
    stamps_.fill(0);
    count_ = 0;
}

void CFrameTimer::Stamp() {
    StampAt(std::chrono::steady_clock::now());
}

void CFrameTimer::StampAt(std::chrono::steady_clock::time_point at) {
    StampAt(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count());
}

void CFrameTimer::StampAt(int64_t nanoseconds) {
    std::lock_guard lock(lock_);
    stamps_[count_ % kStamps] = nanoseconds;
    ++count_;
}

double CFrameTimer::Rate() const {
    std::lock_guard lock(lock_);
    return RingRate(stamps_, count_);
}

uint32_t CFrameTimer::GetStampCount() const {
    std::lock_guard lock(lock_);
    return count_;
}

} // namespace zi::shell
