// A clock for tests: time moves only when someone sleeps on it or the test advances it, so the
// camera protocol's sleeps and time-outs take no real time.
#pragma once

#include "clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace ravicam::test {

class VirtualClock final : public Clock {
public:
    uint32_t tickMs() override { return static_cast<uint32_t>(now_.load()); }
    void sleepMs(uint32_t ms) override {
        {
            std::lock_guard lock(mutex_);
            ++sleeps_[ms];
        }
        advance(ms);
    }
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms,
                 const std::function<bool()>& ready) override {
        const uint64_t deadline = now_.load() + ms;
        while (!ready()) {
            if (now_.load() >= deadline)
                return false;
            // Short real slices: the waiter sees both its condition and the virtual time move.
            cv.wait_for(lock, std::chrono::milliseconds(1));
            now_ += autoAdvanceMs_.load();
        }
        return true;
    }
    void advance(uint32_t ms) { now_ += ms; }
    // Lets waits move virtual time by `ms` per real millisecond, so that a time-out can expire
    // while nothing sleeps. Off by default: time-outs then expire only when someone sleeps.
    void setAutoAdvance(uint32_t ms) { autoAdvanceMs_ = ms; }
    // How often the code slept for exactly `ms`.
    int sleepsOf(uint32_t ms) {
        std::lock_guard lock(mutex_);
        return sleeps_[ms];
    }

private:
    std::atomic<uint64_t> now_{1};
    std::atomic<uint32_t> autoAdvanceMs_{0};
    std::mutex mutex_; // guards sleeps_
    std::map<uint32_t, int> sleeps_;
};

} // namespace ravicam::test
