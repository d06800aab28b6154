// A clock for tests: time moves only when someone sleeps on it or the test advances it, so the
// camera protocol's sleeps and time-outs take no real time.
#pragma once

#include "clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace ravicam::test {

class VirtualClock final : public Clock {
public:
    uint32_t tickMs() override { return static_cast<uint32_t>(now_.load()); }
    void sleepMs(uint32_t ms) override {
        {
            std::unique_lock lock(mutex_);
            ++sleeps_[ms];
            if (heldSleep_ == ms) {
                heldSleep_.reset();
                holding_ = true;
                gateChanged_.notify_all();
                gateChanged_.wait(lock, [this] { return !holding_; });
            }
        }
        advance(ms);
    }
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms,
                 const std::function<bool()>& ready) override {
        const uint64_t deadline = now_.load() + ms;
        while (!ready()) {
            if (now_.load() >= deadline) {
                ++expiredWaits_;
                return false;
            }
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
    // Waits that ran to their deadline so far (a bounded wait that gave up).
    uint64_t expiredWaits() const { return expiredWaits_.load(); }

    // A gate for tests that need a call held in one of its sleeps: the next sleep of exactly
    // `ms` stands still (and virtual time with it) until the test releases it.
    void holdNextSleep(uint32_t ms) {
        std::lock_guard lock(mutex_);
        heldSleep_ = ms;
    }
    bool waitForHeldSleep(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return gateChanged_.wait_until(lock, deadline, [this] { return holding_; });
    }
    // Lets the held sleep end, or disarms the gate when none arrived yet.
    void releaseHeldSleep() {
        {
            std::lock_guard lock(mutex_);
            heldSleep_.reset();
            holding_ = false;
        }
        gateChanged_.notify_all();
    }

private:
    std::atomic<uint64_t> now_{1};
    std::atomic<uint32_t> autoAdvanceMs_{0};
    std::atomic<uint64_t> expiredWaits_{0};
    std::mutex mutex_; // guards sleeps_, heldSleep_, holding_
    std::condition_variable gateChanged_;
    std::map<uint32_t, int> sleeps_;
    std::optional<uint32_t> heldSleep_;
    bool holding_ = false;
};

} // namespace ravicam::test
