/*
 * Runs each handed task on a detached thread of its own and lets callers wait for one task through
 * its ticket, or for all through a shared count. Both are changed under a mutex, then signalled. A
 * ticket finishes before the count drops, so a done ticket does not yet mean an idle reaper.
 */
#include "camera_reaper.h"

#include "report/report.h"

#include <string>
#include <system_error>
#include <thread>

namespace ravicam {

bool ReapTicket::wait(Clock& clock, uint32_t ms) {
    std::unique_lock lock(mutex_);
    return clock.waitFor(finished_, lock, ms, [this] { return done_; });
}

bool ReapTicket::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void ReapTicket::finish() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_all();
}

std::shared_ptr<ReapTicket> Reaper::hand(std::function<void()> task) {
    auto ticket = std::make_shared<ReapTicket>();
    {
        std::lock_guard lock(mutex_);
        // Counted before the thread exists, so a waitIdle right after this call cannot find zero
        // while the task has yet to start.
        ++running_;
    }
    try {
        // The reaper lives as long as the module object, which is never destroyed, so the
        // thread may touch it to the end.
        std::thread([this, ticket, task = std::move(task)] {
            task();
            ticket->finish();
            {
                std::lock_guard lock(mutex_);
                --running_;
            }
            idle_.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(mutex_);
            // No thread will take this task's count back, and waitIdle would never see zero again.
            --running_;
        }
        idle_.notify_all();
        reportLine("no thread could be made to end a camera; it stays as it is");
        return nullptr;
    }
    return ticket;
}

bool Reaper::waitIdle(Clock& clock, uint32_t ms) {
    std::unique_lock lock(mutex_);
    return clock.waitFor(idle_, lock, ms, [this] { return running_ == 0; });
}

void reportLine(const std::string& text) {
    zi::report::say("Ravicam", text);
}

} // namespace ravicam
