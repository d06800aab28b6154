// The thread of a camera's capture or display worker. Its owner first asks the worker to leave
// in the worker's own way (a quit message, a flag), then end() waits a bounded time for the body
// to return and joins it. Asked on the worker's own thread (a callback that ends its own camera),
// end() lets the thread go instead, since no thread can join itself.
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
    ~WorkerThread(); // joins a thread its owner never ended
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when the thread cannot be created.
    bool start(std::function<void()> body);
    bool running() const { return thread_.joinable(); }
    bool onThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    void end(Clock& clock, uint32_t waitMs);

private:
    // Shared with the thread, which a detaching end() leaves running past this object.
    struct Finish {
        std::mutex mutex; // with changed: guards finished
        std::condition_variable changed;
        bool finished = false;
    };

    std::thread thread_;
    std::shared_ptr<Finish> finish_;
};

} // namespace ravicam
