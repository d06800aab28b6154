#include "shell/frame_timer.h"

#include <chrono>

namespace zi::shell {

void CFrameTimer::Reset() {
    std::lock_guard lock(lock_);
    stamps_.fill(0);
    count_ = 0;
}

void CFrameTimer::Stamp() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    StampAt(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void CFrameTimer::StampAt(int64_t nanoseconds) {
    std::lock_guard lock(lock_);
    stamps_[count_ % kStamps] = nanoseconds;
    ++count_;
}

double CFrameTimer::Rate() const {
    std::lock_guard lock(lock_);
    int64_t elapsed = 0;
    double intervals = 0;
    if (count_ >= kStamps) {
        elapsed = stamps_[(count_ + kStamps - 1) % kStamps] - stamps_[count_ % kStamps];
        intervals = kStamps - 1;
    } else if (count_ >= 2) {
        elapsed = stamps_[count_ - 1] - stamps_[0];
        intervals = count_ - 1;
    }
    if (elapsed <= 0)
        return 0.0;
    return intervals / (static_cast<double>(elapsed) * 1e-9);
}

uint32_t CFrameTimer::GetStampCount() const {
    std::lock_guard lock(lock_);
    return count_;
}

} // namespace zi::shell
