// A rate meter over the last ten stamps of a steady clock. The grab thread stamps it while the
// user-interface thread reads the rate, so every member sits behind one small lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zi::shell {

// Where the times of frames come from: the steady clock's now, unless a test puts in a clock of
// its own (a simulated board's frame times, which no load on the machine stretches).
using FrameClock = std::function<std::chrono::steady_clock::time_point()>;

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
    // A stamp at a time of the steady clock (or of a FrameClock).
    void StampAt(std::chrono::steady_clock::time_point at);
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
