// How long the window thread stays away from its event loop, and what it does meanwhile: a
// thread of its own posts a heartbeat event to the window thread's loop and, until it is
// delivered, looks at the window thread now and then (thread_activity.h). Time the window thread
// spends waiting inside a system call while away (a lock, a condition, a sleep, a disk or board
// request) is what a person sees as a window that does not answer because the program waits;
// time it spends working, waiting for a CPU or in page faults is the machine's speed, which says
// nothing of the program. A wait for the program's own threads is their work while they work,
// slowed by the machine as the window thread's own would be: a lock whose holder works (the
// holder found from the mutex, along a chain of holders), or a display command not yet taken or
// the workers' end at a stop while one of the program's threads works. Otherwise it is a wait
// like any other. So:
// - waiting over the wait limit in one absence is a stall: it is recorded with the action that
//   was running and the window thread's stack is printed while it is still stuck;
// - away over the runaway limit, whatever it did, is a fault too (a loop that never ends);
// - away over the hang limit ends the process (a hang would otherwise only end at CTest's
//   time-out, without a word).
// The same thread holds the deadline by which Exit must have ended the program.
#pragma once

#include "action_log.h"
#include "thread_activity.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace randomuser {

class LoopWatchdog {
public:
    struct Limits {
        std::chrono::milliseconds notable;  // an absence this long, or waiting this long, is told
        std::chrono::milliseconds waiting;  // longer waiting in one absence is a fault
        std::chrono::milliseconds runaway;  // a longer absence is a fault, whatever it did
        std::chrono::milliseconds hang;     // a longer one ends the process
        std::chrono::milliseconds interval; // between heartbeats
        std::chrono::milliseconds look;     // between looks at the window thread while away
    };
    // One absence from the event loop: how long, and how much of it the window thread waited in
    // system calls, was stopped in page faults, and worked (or waited for a CPU).
    struct Absence {
        std::chrono::milliseconds gap{0};
        std::chrono::milliseconds waited{0};
        std::chrono::milliseconds waitedOnWork{0};
        std::chrono::milliseconds stopped{0};
        std::chrono::milliseconds worked{0};
        std::string action; // running when the absence began ("" between actions)

        // "6018 ms (5890 working or waiting for a CPU, 0 waiting for the program's threads at
        // work, 0 waiting in system calls, 128 in page faults)".
        std::string Describe() const;
    };
    struct Stall {
        enum class Kind { Waiting, Runaway };
        Kind kind = Kind::Waiting;
        Absence absence;
        std::string recent; // the last actions then
        bool stackPrinted = false;
    };

    // Built and started on the window thread; `report` is the seed's report printed before the
    // process is ended for a hang. `waitsOnWorkers` (any thread may ask it) says whether a wait
    // of the window thread now is one for the program's own threads.
    LoopWatchdog(Limits limits, ActionLog& log, std::function<std::string()> report,
                 std::function<bool()> waitsOnWorkers);
    ~LoopWatchdog();
    LoopWatchdog(const LoopWatchdog&) = delete;
    LoopWatchdog& operator=(const LoopWatchdog&) = delete;

    // Ends the heartbeats (before the event loop's objects go).
    void Stop();
    // From now on the event loop must have returned within `bound` (File > Exit was chosen);
    // otherwise the process ends with the report. Disarmed by ExitReturned.
    void ExpectExitWithin(std::chrono::milliseconds bound);
    void ExitReturned();

    // The longest absence, and the most waiting in one absence.
    std::chrono::milliseconds LongestGap() const;
    std::chrono::milliseconds LongestWait() const;
    // All the waiting in system calls while away from the event loop so far, the absence going
    // on now included.
    std::chrono::milliseconds WaitedAway() const;
    // The absences over the notable limit (stalls among them).
    std::vector<Absence> NotableAbsences() const;
    std::vector<Stall> Stalls() const;
    // The stalls so far in a line each, for the report of a process that dies (the lock is
    // only tried).
    std::string StallsForCrash() const;

private:
    class Receiver;

    void run();
    void delivered(uint64_t beat);
    void hang(const std::string& what);
    // What the window thread does now, a wait for the program's working threads told apart.
    ThreadActivity windowActivity(pid_t watchdogThread) const;
    // Tells a stall as it happens and prints the window thread's stack; called without the lock.
    void tellStall(Stall& stall, const AbsenceMeter& meter, AbsenceMeter::Clock::time_point now);

    const Limits limits_;
    ActionLog& log_;
    std::function<std::string()> report_;
    std::function<bool()> waitsOnWorkers_;
    const pid_t windowThread_;
    std::unique_ptr<Receiver> receiver_; // lives on the window thread

    // Guards everything below.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    uint64_t deliveredBeat_ = 0;
    std::chrono::milliseconds longest_{0};
    std::chrono::milliseconds longestWait_{0};
    AbsenceMeter::Clock::duration waitedAway_{};
    std::vector<Absence> notable_;
    std::vector<Stall> stalls_;
    std::optional<std::chrono::steady_clock::time_point> exitDeadline_;

    std::thread thread_;
};

} // namespace randomuser
