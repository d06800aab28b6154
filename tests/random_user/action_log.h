// The random user's actions, numbered as they start: which ones are running now (an action that
// opened a modal dialog runs on while the next ones act inside that dialog's loop) and the last
// ones, for the report of a failure. The window thread writes it; the watchdog and the crash
// report read it from other threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace randomuser {

class ActionLog {
public:
    explicit ActionLog(size_t kept) : kept_(kept) {}

    // An action starts; its number.
    size_t Begin(const std::string& text);
    void End(size_t number);
    // Queued input reached its widget.
    void InputDelivered(const std::string& text);

    // The innermost action running now; between actions, the last one ("after ..."): its queued
    // input may be what the program is busy with.
    std::string Running() const;
    // The last actions, one a line, oldest first, the running ones marked.
    std::string Recent() const;
    // As Recent, for a report made while the process dies: the lock is only tried, as the
    // thread that died may hold it.
    std::string RecentForCrash() const;

private:
    struct Entry {
        size_t number;
        std::string text;
        std::chrono::steady_clock::time_point started;
        bool running;
    };
    // Under mutex_.
    std::string format() const;

    const size_t kept_;
    // Guards everything below.
    mutable std::mutex mutex_;
    std::deque<Entry> recent_;
    std::vector<size_t> running_; // innermost last
    std::string lastInput_;
    size_t next_ = 1;
    std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

} // namespace randomuser
