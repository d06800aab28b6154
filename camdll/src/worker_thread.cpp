#include "worker_thread.h"

#include <system_error>

namespace ravicam {

WorkerThread::~WorkerThread() {
    if (thread_.joinable() && !onThisThread())
        thread_.join();
}

bool WorkerThread::start(std::function<void()> body) {
    if (thread_.joinable())
        return true;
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

void WorkerThread::end(Clock& clock, uint32_t waitMs) {
    if (!thread_.joinable())
        return;
    {
        Finish& finish = *finish_;
        std::unique_lock lock(finish.mutex);
        clock.waitFor(finish.changed, lock, waitMs, [&finish] { return finish.finished; });
    }
    if (onThisThread()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

} // namespace ravicam
