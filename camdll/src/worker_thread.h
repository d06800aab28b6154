// The thread of a camera's capture or display worker. Its owner first asks the worker to leave
// in the worker's own way (a quit message, a flag), then waits a bounded time for the body to
// return (waitFinished) and only then lets the thread go (release), so no owner ever waits
// without a bound. A worker's own thread counts as finished for itself: the process may end
// inside one of its callbacks, and then never comes back to it.
#pragma once

#include "clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ravicam {

// How long ending a worker waits for it to leave.
inline constexpr uint32_t kThreadEndWaitMs = 10000;

class WorkerThread {
public:
    WorkerThread() = default;
    // Releases the thread; one that has not finished is joined (never reached: an owner frees
    // its worker only once it has finished, see CameraRecord).
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when the thread cannot be created.
    bool start(std::function<void()> body);
    bool running() const { return thread_.joinable(); }
    bool onThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    // True once the body has returned (or the thread was abandoned), at once on the thread
    // itself; false after `ms` without that.
    bool waitFinished(Clock& clock, uint32_t ms);
    // Joins a thread whose body has returned; on the thread itself, or an abandoned one, lets it
    // go.
    void release();
    // Called on the thread itself when the process ends there (exit() inside a callback): it
    // never comes back, so whoever waits for it stops waiting and lets it go.
    void abandon();

private:
    // Shared with the thread, which may run its last lines past this object. Guards finished and
    // abandoned.
    struct Finish {
        std::mutex mutex; // with changed: guards finished
        std::condition_variable changed;
        bool finished = false;
        bool abandoned = false;
    };

    std::thread thread_;
    std::shared_ptr<Finish> finish_;
};

} // namespace ravicam
