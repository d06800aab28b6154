// How long the window thread stays away from its event loop: a thread of its own posts a
// heartbeat event to the window thread's loop and measures how long it takes to be delivered.
// A gap over the limit is a stall: it is recorded with the action that was running, the window
// thread's stack is printed while it is still stuck, and a gap over the hard limit ends the
// process (a hang would otherwise only end at CTest's time-out, without a word). The same thread
// holds the deadline by which Exit must have ended the program.
#pragma once

#include "action_log.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace randomuser {

class LoopWatchdog {
public:
    struct Limits {
        std::chrono::milliseconds notable;  // a longer gap is told (not a fault)
        std::chrono::milliseconds stall;    // a longer gap is a fault
        std::chrono::milliseconds hang;     // a longer one ends the process
        std::chrono::milliseconds interval; // between heartbeats
    };
    struct Stall {
        std::chrono::milliseconds gap{0};
        std::string action; // running when the gap began ("" between actions)
        std::string recent; // the last actions then
        bool stackPrinted = false;
    };

    // Built and started on the window thread; `report` is the seed's report printed before the
    // process is ended for a hang.
    LoopWatchdog(Limits limits, ActionLog& log, std::function<std::string()> report);
    ~LoopWatchdog();
    LoopWatchdog(const LoopWatchdog&) = delete;
    LoopWatchdog& operator=(const LoopWatchdog&) = delete;

    // Ends the heartbeats (before the event loop's objects go).
    void Stop();
    // From now on the event loop must have returned within `bound` (File > Exit was chosen);
    // otherwise the process ends with the report. Disarmed by ExitReturned.
    void ExpectExitWithin(std::chrono::milliseconds bound);
    void ExitReturned();

    std::chrono::milliseconds LongestGap() const;
    // The gaps over the notable limit (stalls among them), with the action each began in.
    std::vector<std::pair<std::chrono::milliseconds, std::string>> NotableGaps() const;
    std::vector<Stall> Stalls() const;
    // The stalls so far in a line each, for the report of a process that dies (the lock is
    // only tried).
    std::string StallsForCrash() const;

private:
    class Receiver;

    void run();
    void delivered(uint64_t beat);
    void hang(const std::string& what);

    const Limits limits_;
    ActionLog& log_;
    std::function<std::string()> report_;
    std::unique_ptr<Receiver> receiver_; // lives on the window thread

    // Guards everything below.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    uint64_t deliveredBeat_ = 0;
    std::chrono::milliseconds longest_{0};
    std::vector<std::pair<std::chrono::milliseconds, std::string>> notable_;
    std::vector<Stall> stalls_;
    std::optional<std::chrono::steady_clock::time_point> exitDeadline_;

    std::thread thread_;
};

} // namespace randomuser
