#include "shell/worker_thread.h"

namespace zi::shell {

WorkerThread::~WorkerThread() {
    // The board layer's read time-outs end a grab that blocks, so this wait is finite.
    if (thread_.joinable())
        thread_.join();
}

void WorkerThread::JoinIfEnded() {
    bool ended = false;
    {
        std::lock_guard lock(lock_);
        ended = ended_;
    }
    if (ended && thread_.joinable())
        thread_.join();
}

bool WorkerThread::Start(std::function<void()> body) {
    JoinIfEnded();
    if (thread_.joinable())
        return false;
    {
        std::lock_guard lock(lock_);
        ended_ = false;
    }
    thread_ = std::thread([this, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // A worker reports by its own means; nothing may leave the thread.
        }
        std::lock_guard lock(lock_);
        ended_ = true;
        endedChanged_.notify_all();
    });
    return true;
}

bool WorkerThread::Join(std::chrono::milliseconds bound) {
    {
        std::unique_lock lock(lock_);
        if (!endedChanged_.wait_for(lock, bound, [this] { return ended_; }))
            return false;
    }
    if (thread_.joinable())
        thread_.join();
    return true;
}

bool WorkerThread::Alive() {
    JoinIfEnded();
    return thread_.joinable();
}

} // namespace zi::shell
