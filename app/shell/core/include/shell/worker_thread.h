// A worker thread that says when it has ended, so the user-interface thread can wait for it
// with a bound. A thread that does not end in time is kept (never detached, never freed under
// it) and joined once it has ended, at the latest when the object goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zi::shell {

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts body on a new thread; false while an earlier thread is still alive.
    bool Start(std::function<void()> body);
    // Waits up to `bound` for the thread to end and joins it. True when no thread is left.
    bool Join(std::chrono::milliseconds bound);
    // A thread exists that has not ended yet.
    bool Alive();

private:
    void JoinIfEnded();

    std::thread thread_;
    std::mutex lock_; // guards ended_
    std::condition_variable endedChanged_;
    bool ended_ = true;
};

} // namespace zi::shell
