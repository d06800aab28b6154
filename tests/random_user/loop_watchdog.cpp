/*
 * Measures how long the window thread stays away from its event loop. A thread of its own posts a
 * numbered heartbeat to that loop and, until the beat is delivered, looks repeatedly at what the
 * window thread is doing, so that the absence can be split into work, waits and page faults. Too
 * long an absence is printed and kept as a stall; past the hard limit or the exit deadline the
 * process is aborted. The two threads share their state under mutex_, which the watchdog releases
 * while it samples, prints or asks the log.
 */
#include "loop_watchdog.h"

#include "window_thread_stack.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace randomuser {
namespace {

using Clock = AbsenceMeter::Clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Registered at run time so that it can't clash with another custom event. Types in this range are
// the ones QObject::event hands to customEvent.
const QEvent::Type kHeartbeat = static_cast<QEvent::Type>(QEvent::registerEventType());

class HeartbeatEvent : public QEvent {
public:
    explicit HeartbeatEvent(uint64_t beat) : QEvent(kHeartbeat), beat_(beat) {}
    uint64_t beat() const { return beat_; }

private:
    uint64_t beat_;
};

milliseconds since(Clock::time_point from, Clock::time_point to) {
    return duration_cast<milliseconds>(to - from);
}

} // namespace

std::string LoopWatchdog::Absence::Describe() const {
    return std::to_string(gap.count()) + " ms (" + std::to_string(worked.count()) +
           " working or waiting for a CPU, " + std::to_string(waitedOnWork.count()) +
           " waiting for the program's threads at work, " + std::to_string(waited.count()) +
           " waiting in system calls, " + std::to_string(stopped.count()) + " in page faults)";
}

// A QObject belongs to the thread that creates it, and its posted events are dispatched by that
// thread's loop. That is why a delivered beat shows that the window thread's loop is turning.
class LoopWatchdog::Receiver : public QObject {
public:
    explicit Receiver(LoopWatchdog& watchdog) : watchdog_(watchdog) {}

protected:
    void customEvent(QEvent* event) override {
        if (event->type() == kHeartbeat)
            watchdog_.delivered(static_cast<HeartbeatEvent*>(event)->beat());
    }

private:
    LoopWatchdog& watchdog_;
};

// Must run on the window thread: the calling thread's id is stored as the one to watch, and the
// receiver is tied to the same thread.
LoopWatchdog::LoopWatchdog(Limits limits, ActionLog& log, std::function<std::string()> report,
                           std::function<bool()> waitsOnWorkers)
    : limits_(limits), log_(log), report_(std::move(report)),
      waitsOnWorkers_(std::move(waitsOnWorkers)), windowThread_(CurrentThreadId()),
      receiver_(std::make_unique<Receiver>(*this)) {
    InstallWindowThreadStack();
    // Started last, when the members run uses are set up and the stack printing is installed.
    thread_ = std::thread([this] { run(); });
}

LoopWatchdog::~LoopWatchdog() {
    Stop();
}

// May be called again, as the destructor does: the thread is joined only once. A call made while a
// stall is being printed waits for the printing to finish.
void LoopWatchdog::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The join comes before the receiver is destroyed, because run posts to it.
    if (thread_.joinable())
        thread_.join();
    // Heartbeats still queued find no receiver.
    receiver_.reset();
}

// run compares the deadline with the clock after a look and after the pause between beats, and
// aborts the process once it has passed, unless ExitReturned has cleared it. A second call
// replaces the first deadline.
void LoopWatchdog::ExpectExitWithin(milliseconds bound) {
    {
        const std::lock_guard lock(mutex_);
        exitDeadline_ = Clock::now() + bound;
    }
    changed_.notify_all();
}

void LoopWatchdog::ExitReturned() {
    const std::lock_guard lock(mutex_);
    exitDeadline_.reset();
}

// Updated when a beat arrives, so an absence still under way is not in it; the same holds for
// LongestWait.
milliseconds LoopWatchdog::LongestGap() const {
    const std::lock_guard lock(mutex_);
    return longest_;
}

milliseconds LoopWatchdog::LongestWait() const {
    const std::lock_guard lock(mutex_);
    return longestWait_;
}

// Unlike the longest gap, this total grows with each look and includes an absence still under way.
milliseconds LoopWatchdog::WaitedAway() const {
    const std::lock_guard lock(mutex_);
    return duration_cast<milliseconds>(waitedAway_);
}

std::vector<LoopWatchdog::Absence> LoopWatchdog::NotableAbsences() const {
    const std::lock_guard lock(mutex_);
    return notable_;
}

// A stall is listed once its absence has ended. Until then it has only been printed.
std::vector<LoopWatchdog::Stall> LoopWatchdog::Stalls() const {
    const std::lock_guard lock(mutex_);
    return stalls_;
}

std::string LoopWatchdog::StallsForCrash() const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    // An empty text means either no stalls or a lock held by another thread; a dying process must
    // not wait for it.
    if (!lock.owns_lock())
        return {};
    std::string text;
    for (const Stall& stall : stalls_) {
        text += "  the window thread was away from its event loop for " + stall.absence.Describe() +
                ", in " + stall.absence.action + "\n";
    }
    return text;
}

// Runs on the window thread. The lock is released before the notification so that the woken
// watchdog can take it at once.
void LoopWatchdog::delivered(uint64_t beat) {
    {
        const std::lock_guard lock(mutex_);
        deliveredBeat_ = std::max(deliveredBeat_, beat);
    }
    changed_.notify_all();
}

// Does not return. Call it without mutex_, as the report callback may ask this object's getters,
// which lock it. The message goes out before the stack, so it is there even if printing the stack
// fails.
void LoopWatchdog::hang(const std::string& what) {
    std::fprintf(stderr, "\nrandom user: %s\n%s", what.c_str(), report_().c_str());
    PrintWindowThreadStack(std::chrono::seconds(20));
    std::fflush(stderr);
    std::abort();
}

// Called without mutex_, since printing the stack can take many seconds and the window thread
// needs the mutex to deliver its beat. The figures are those up to now; run replaces them with the
// final ones when the beat arrives.
void LoopWatchdog::tellStall(Stall& stall, const AbsenceMeter& meter, Clock::time_point now) {
    stall.absence.action = log_.Running();
    stall.recent = log_.Recent();
    stall.absence.gap = since(meter.Began(), now);
    stall.absence.waited = meter.Waited();
    stall.absence.waitedOnWork = meter.WaitedOnWork();
    stall.absence.stopped = meter.Stopped();
    stall.absence.worked = meter.Worked(now);
    std::fprintf(stderr,
                 "\nrandom user: the window thread has been away from its event loop for %s, "
                 "in action %s\n",
                 stall.absence.Describe().c_str(),
                 stall.absence.action.empty() ? "(between actions)" : stall.absence.action.c_str());
    // These totals cover the thread's whole life, not just this absence, and are left out if they
    // can't be read.
    if (const std::optional<ThreadCpuTimes> times = CpuTimesOf(windowThread_)) {
        std::fprintf(
            stderr,
            "random user: the window thread has run %lld ms and waited %lld ms for a CPU "
            "since it started\n",
            static_cast<long long>(duration_cast<milliseconds>(times->running).count()),
            static_cast<long long>(duration_cast<milliseconds>(times->waitingForCpu).count()));
    }
    stall.stackPrinted = PrintWindowThreadStack(std::chrono::seconds(20));
}

// Refines a plain wait by asking what is waited for; other activities are returned as they are. If
// the window waits for a lock held by A, and A for one held by B, which is working, the result is
// WaitingOnWork. The watchdog's own thread is left out of the search for working threads, as it is
// running whenever it asks.
ThreadActivity LoopWatchdog::windowActivity(pid_t watchdogThread) const {
    const ThreadActivity activity = ActivityOf(windowThread_);
    if (activity != ThreadActivity::WaitingInCall)
        return activity;
    // A lock: what its holder does, along a short chain of holders that wait for locks in turn.
    constexpr int kLongestChain = 4;
    pid_t waiter = windowThread_;
    // The bound also ends the walk when threads hold each other's locks in a circle.
    for (int link = 0; link < kLongestChain; ++link) {
        const std::optional<pid_t> holder = LockHolderAwaited(waiter);
        if (!holder)
            break;
        const ThreadActivity held = ActivityOf(*holder);
        // A holder at work, or kept by page faults, is the machine's slowness passed on.
        if (held == ThreadActivity::Working || held == ThreadActivity::StoppedOutsideCall)
            return ThreadActivity::WaitingOnWork;
        // The holder's state tells nothing certain, so the window's wait keeps its plain reading.
        if (held != ThreadActivity::WaitingInCall)
            return activity;
        waiter = *holder;
    }
    if (waiter != windowThread_)
        return activity; // the chain ends in a wait of a holder's: that wait is the window's
    // A condition or a join: a wait for the program's workers (as the program says) while one of
    // them works is theirs.
    if (waitsOnWorkers_ && waitsOnWorkers_() &&
        AnyOtherThreadWorking({windowThread_, watchdogThread}))
        return ThreadActivity::WaitingOnWork;
    return activity;
}

// Holds mutex_ except where it is released explicitly or by a wait. Each round of the outer loop
// is one beat: post it, watch until it arrives, record the absence, pause.
void LoopWatchdog::run() {
    const pid_t watchdogThread = CurrentThreadId();
    std::unique_lock lock(mutex_);
    uint64_t beat = 0;
    while (!stopping_) {
        ++beat;
        // Taken before posting, so the gap includes the time the event spends in the queue. Qt
        // owns the event once it is posted and deletes it.
        const Clock::time_point posted = Clock::now();
        // The receiver lives until Stop has joined this thread.
        QCoreApplication::postEvent(receiver_.get(), new HeartbeatEvent(beat));
        AbsenceMeter meter(posted);
        std::optional<Stall> stall;
        // Until the beat arrives: a look at the window thread every little while, a stall once
        // it waited too long or stayed away too long, the end at the hard limit or at the exit's
        // deadline.
        while (!stopping_ && deliveredBeat_ < beat) {
            // Sleeps until the next look or the exit deadline, whichever is sooner: with a look
            // every 50 ms and a deadline 20 ms away, it wakes after 20.
            Clock::time_point wakeAt = Clock::now() + limits_.look;
            if (exitDeadline_ && *exitDeadline_ < wakeAt)
                wakeAt = *exitDeadline_;
            changed_.wait_until(lock, wakeAt, [&] { return stopping_ || deliveredBeat_ >= beat; });
            if (stopping_ || deliveredBeat_ >= beat)
                break;
            // Sampling with the lock held could block the window thread in delivered and so change
            // the very activity being measured.
            lock.unlock();
            const ThreadActivity activity = windowActivity(watchdogThread);
            const Clock::time_point now = Clock::now();
            lock.lock();
            // Only the growth since the last look is added, as the meter's figure is a running
            // total for this absence.
            const milliseconds waitedBefore = meter.Waited();
            meter.Look(activity, now);
            waitedAway_ += meter.Waited() - waitedBefore;
            if (exitDeadline_ && now >= *exitDeadline_) {
                lock.unlock();
                hang("File > Exit did not end the program in time");
            }
            const bool waitedTooLong = meter.Waited() >= limits_.waiting;
            const bool awayTooLong = now - posted >= limits_.runaway;
            // At most one stall for each absence. If both limits are passed at the same look, it
            // counts as Waiting.
            if (!stall && (waitedTooLong || awayTooLong)) {
                stall = Stall{};
                stall->kind = waitedTooLong ? Stall::Kind::Waiting : Stall::Kind::Runaway;
                lock.unlock();
                tellStall(*stall, meter, now);
                lock.lock();
                // The time spent printing the stack is the watchdog's, not the thread's.
                meter.Look(ThreadActivity::Unknown, Clock::now());
                // Goes back to the loop's condition first, since the beat may have arrived during
                // the printing and now is out of date.
                continue;
            }
            if (now - posted >= limits_.hang) {
                lock.unlock();
                hang("the window thread has not come back to its event loop for " +
                     std::to_string(since(posted, now).count()) + " ms");
            }
        }
        if (stopping_)
            break;
        const Clock::time_point back = Clock::now();
        Absence absence;
        absence.gap = since(posted, back);
        absence.waited = meter.Waited();
        absence.waitedOnWork = meter.WaitedOnWork();
        absence.stopped = meter.Stopped();
        absence.worked = meter.Worked(back);
        longest_ = std::max(longest_, absence.gap);
        longestWait_ = std::max(longestWait_, absence.waited);
        // The action was noted while the stall was going on; the figures are replaced by those of
        // the whole absence.
        if (stall) {
            absence.action = stall->absence.action;
            stall->absence = absence;
            stalls_.push_back(*stall);
        }
        if (absence.gap >= limits_.notable || absence.waited >= limits_.notable) {
            // Taken now, not when the absence began: for a short one that is close enough.
            if (!stall) {
                // The log has a mutex of its own, and this one is not held while waiting for it.
                lock.unlock();
                absence.action = log_.Running();
                lock.lock();
            }
            notable_.push_back(absence);
        }
        // The pause between beats; only Stop cuts it short.
        changed_.wait_for(lock, limits_.interval, [&] { return stopping_; });
        // The exit deadline also passes while no beat is late.
        if (exitDeadline_ && Clock::now() >= *exitDeadline_) {
            lock.unlock();
            hang("File > Exit did not end the program in time");
        }
    }
}

} // namespace randomuser
