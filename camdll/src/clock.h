// Time as the camera DLL sees it: a millisecond tick count, sleeps, and bounded waits on a
// condition variable. The module uses the steady clock; tests install a clock of their own so
// that the sleeps and time-outs of the camera protocol take no real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ravicam {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t tickMs() = 0; // wraps like a 32-bit tick count
    virtual void sleepMs(uint32_t ms) = 0;
    // Waits on `cv` (with `lock` held) until `ready` holds or `ms` passed; returns ready().
    virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         uint32_t ms, const std::function<bool()>& ready) = 0;
};

std::shared_ptr<Clock> makeSteadyClock();

} // namespace ravicam
