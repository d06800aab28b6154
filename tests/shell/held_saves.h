// The settings writer's saves held up, as a busy disk holds them, until the test lets them go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace shelltest {

// Set its Hold() as the writer's hook before a save; the saves that arrive wait until Open().
class HeldSaves {
public:
    void Hold() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait_for(lock, kBound, [this] { return open_; });
    }
    // False when fewer than `count` saves arrived within the bound.
    bool WaitArrived(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return arrived_ >= count; });
    }
    int Arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    // The threads the saves came on, one entry a save.
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    // Generous: only keeps a failing test from hanging.
    static constexpr std::chrono::seconds kBound{30};

    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    std::vector<std::thread::id> threads_;
    bool open_ = false;
};

} // namespace shelltest
