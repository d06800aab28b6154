/*
 * Runs one body on its own thread and lets an owner wait a bounded time for its end. A Finish
 * block, shared by owner and thread, carries the finished and abandoned flags under its mutex.
 * After start, waitFinished comes before release, since release may join.
 */
#include "worker_thread.h"

#include <system_error>

namespace ravicam {

WorkerThread::~WorkerThread() {
    if (!thread_.joinable())
        return;
    if (onThisThread())
        thread_.detach();
    else
        thread_.join();
}

bool WorkerThread::start(std::function<void()> body) {
    // A second start while a thread is held drops the new body and still answers true.
    if (thread_.joinable())
        return true;
    // Made before the thread, whose lambda keeps its own reference, so its last lines never touch
    // this object.
    finish_ = std::make_shared<Finish>();
    try {
        thread_ = std::thread([finish = finish_, body = std::move(body)] {
            body();
            {
                std::lock_guard lock(finish->mutex);
                finish->finished = true;
            }
            finish->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool WorkerThread::waitFinished(Clock& clock, uint32_t ms) {
    if (!thread_.joinable() || onThisThread())
        return true;
    Finish& finish = *finish_;
    std::unique_lock lock(finish.mutex);
    return clock.waitFor(finish.changed, lock, ms,
                         [&finish] { return finish.finished || finish.abandoned; });
}

void WorkerThread::release() {
    if (!thread_.joinable())
        return;
    bool abandoned = false;
    {
        std::lock_guard lock(finish_->mutex);
        abandoned = finish_->abandoned && !finish_->finished;
    }
    // A thread cannot join itself, and joining an abandoned one could block without end.
    if (onThisThread() || abandoned)
        thread_.detach();
    else
        thread_.join(); // the body has returned: only the thread's own last lines are left
}

void WorkerThread::abandon() {
    // A copy first: once abandoned is set, whoever waits may free this object at once.
    const std::shared_ptr<Finish> finish = finish_;
    if (!finish)
        return;
    {
        std::lock_guard lock(finish->mutex);
        finish->abandoned = true;
    }
    finish->changed.notify_all();
}

} // namespace ravicam
