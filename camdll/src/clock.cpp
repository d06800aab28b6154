/*
 * Implements the clock interface on the standard monotonic clock and hands it out as a shared
 * pointer.
 */
#include "clock.h"

#include <chrono>
#include <thread>

namespace ravicam {
namespace {

class SteadyClock final : public Clock {
public:
    uint32_t tickMs() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Narrowing keeps the low 32 bits, so the count wraps after about 49.7 days; elapsed time
        // comes out right only as an unsigned difference.
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void sleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t ms,
                 const std::function<bool()>& ready) override {
        return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }
};

} // namespace

std::shared_ptr<Clock> makeSteadyClock() { return std::make_shared<SteadyClock>(); }

} // namespace ravicam
