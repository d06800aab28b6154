// A rate meter over the last ten stamps of a steady clock. The grab thread stamps it while the
// user-interface thread reads the rate, so every member sits behind one small lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace zi::shell {

class CFrameTimer {
public:
    static constexpr size_t kStamps = 10;

    CFrameTimer() = default;
    CFrameTimer(const CFrameTimer&) = delete;
    CFrameTimer& operator=(const CFrameTimer&) = delete;

    void Reset();
    // Now, on the steady clock.
    void Stamp();
    // A stamp at a given time in nanoseconds (the clock's own stamps come through here too).
    void StampAt(int64_t nanoseconds);
    // Frames per second over the ring: 9 intervals once ten stamps exist, else count - 1 over
    // the stamps so far; 0 when no time has passed.
    double Rate() const;
    uint32_t GetStampCount() const;

private:
    mutable std::mutex lock_; // guards stamps_ and count_
    std::array<int64_t, kStamps> stamps_{};
    uint32_t count_ = 0;
};

} // namespace zi::shell
