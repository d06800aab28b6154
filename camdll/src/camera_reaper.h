// The threads that end what a call could not end on its own thread (the reaper).
//
// A call made on a camera's worker thread (a frame or movie callback) must not wait for another
// worker, nor for itself: a disconnect, a disconnect of all cameras or a search made there
// closes the records at once and hands the end of their workers to the reaper. A call on an
// application thread whose workers do not leave within its bound (an application callback that
// does not return) hands the rest of the end to the reaper as well and returns. Each task runs
// on a thread of its own that is no camera's worker, so a camera whose callback never returns
// holds up no other camera's end. The reaper may wait for a worker without a bound; it says so on
// stderr when a worker keeps it waiting past the bound of a call.
#pragma once

#include "clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ravicam {

// One task handed to the reaper; its owner may wait for it.
class ReapTicket {
public:
    // True once the task has finished; false after `ms`.
    bool wait(Clock& clock, uint32_t ms);
    bool done() const;

private:
    friend class Reaper;
    void finish();

    mutable std::mutex mutex_; // with finished_: guards done_
    std::condition_variable finished_;
    bool done_ = false;
};

class Reaper {
public:
    // Runs `task` on a new thread (detached; it belongs to no camera). Null when no thread could
    // be made: the task is then not run, and what it would have ended stays as it is.
    std::shared_ptr<ReapTicket> hand(std::function<void()> task);
    // Every task handed so far has finished; false after `ms`.
    bool waitIdle(Clock& clock, uint32_t ms);
    // The process is ending: tasks give up the waits they make without a bound at their next
    // look, leaving what they wait for as it is.
    void stop() { stopping_ = true; }
    bool stopping() const { return stopping_.load(); }

private:
    std::mutex mutex_; // with idle_: guards running_
    std::condition_variable idle_;
    int running_ = 0;
    std::atomic<bool> stopping_{false};
};

// Writes one line to stderr, "Ravicam: <text>": the library's report where its calls have no
// other channel (a bound that ran out, an end handed to the reaper).
void reportLine(const std::string& text);

} // namespace ravicam
