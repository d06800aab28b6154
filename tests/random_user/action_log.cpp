/*
 * Numbers actions as they begin and keeps two records under one mutex: the latest entries with
 * their text and start time, and the numbers of those that have not ended. Begin returns the
 * number that End needs to close the action. The readers turn these records into text for reports.
 */
#include "action_log.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace randomuser {

size_t ActionLog::Begin(const std::string& text) {
    const std::lock_guard lock(mutex_);
    const size_t number = next_++;
    recent_.push_back({number, text, std::chrono::steady_clock::now(), true});
    // May drop an action that is still running; its number stays in running_.
    while (recent_.size() > kept_)
        recent_.pop_front();
    running_.push_back(number);
    return number;
}

void ActionLog::End(size_t number) {
    const std::lock_guard lock(mutex_);
    // Removed by value, so actions may end in any order.
    running_.erase(std::remove(running_.begin(), running_.end(), number), running_.end());
    for (Entry& entry : recent_) {
        if (entry.number == number)
            entry.running = false;
    }
}

void ActionLog::InputDelivered(const std::string& text) {
    const std::lock_guard lock(mutex_);
    lastInput_ = text;
}

std::string ActionLog::Running() const {
    const std::lock_guard lock(mutex_);
    if (running_.empty()) {
        if (recent_.empty())
            return {};
        return "after #" + std::to_string(recent_.back().number) + " " + recent_.back().text;
    }
    for (const Entry& entry : recent_) {
        if (entry.number == running_.back())
            return "#" + std::to_string(entry.number) + " " + entry.text;
    }
    // The entry has already been pushed out of recent_, so only its number is left to tell.
    return "#" + std::to_string(running_.back());
}

// Takes no lock: the callers hold mutex_, which can't be locked twice by one thread.
std::string ActionLog::format() const {
    std::string text;
    for (const Entry& entry : recent_) {
        // Time since the log was made: 12045 ms prints as 12.045 s.
        const auto at =
            std::chrono::duration_cast<std::chrono::milliseconds>(entry.started - origin_).count();
        std::ostringstream line;
        line << "  #" << entry.number << " [" << at / 1000 << "." << std::setw(3)
             << std::setfill('0') << at % 1000 << " s] " << entry.text
             << (entry.running ? "   (running)" : "") << "\n";
        text += line.str();
    }
    if (!lastInput_.empty())
        text += "  the last input delivered: " + lastInput_ + "\n";
    return text;
}

std::string ActionLog::Recent() const {
    const std::lock_guard lock(mutex_);
    return format();
}

std::string ActionLog::RecentForCrash() const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return "  (the action log is being written by the thread that stopped)\n";
    return format();
}

} // namespace randomuser
