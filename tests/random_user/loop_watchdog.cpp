#include "loop_watchdog.h"

#include "window_thread_stack.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>

namespace randomuser {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

const QEvent::Type kHeartbeat = static_cast<QEvent::Type>(QEvent::registerEventType());

class HeartbeatEvent : public QEvent {
public:
    explicit HeartbeatEvent(uint64_t beat) : QEvent(kHeartbeat), beat_(beat) {}
    uint64_t beat() const { return beat_; }

private:
    uint64_t beat_;
};

} // namespace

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

LoopWatchdog::LoopWatchdog(Limits limits, ActionLog& log, std::function<std::string()> report)
    : limits_(limits), log_(log), report_(std::move(report)),
      receiver_(std::make_unique<Receiver>(*this)) {
    InstallWindowThreadStack();
    thread_ = std::thread([this] { run(); });
}

LoopWatchdog::~LoopWatchdog() {
    Stop();
}

void LoopWatchdog::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Heartbeats still queued find no receiver.
    receiver_.reset();
}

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

milliseconds LoopWatchdog::LongestGap() const {
    const std::lock_guard lock(mutex_);
    return longest_;
}

std::vector<std::pair<milliseconds, std::string>> LoopWatchdog::NotableGaps() const {
    const std::lock_guard lock(mutex_);
    return notable_;
}

std::vector<LoopWatchdog::Stall> LoopWatchdog::Stalls() const {
    const std::lock_guard lock(mutex_);
    return stalls_;
}

std::string LoopWatchdog::StallsForCrash() const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return {};
    std::string text;
    for (const Stall& stall : stalls_) {
        text += "  the window thread was away from its event loop for " +
                std::to_string(stall.gap.count()) + " ms, in " + stall.action + "\n";
    }
    return text;
}

void LoopWatchdog::delivered(uint64_t beat) {
    {
        const std::lock_guard lock(mutex_);
        deliveredBeat_ = std::max(deliveredBeat_, beat);
    }
    changed_.notify_all();
}

void LoopWatchdog::hang(const std::string& what) {
    std::fprintf(stderr, "\nrandom user: %s\n%s", what.c_str(), report_().c_str());
    PrintWindowThreadStack(std::chrono::seconds(20));
    std::fflush(stderr);
    std::abort();
}

void LoopWatchdog::run() {
    std::unique_lock lock(mutex_);
    uint64_t beat = 0;
    while (!stopping_) {
        ++beat;
        const Clock::time_point posted = Clock::now();
        // The receiver lives until Stop has joined this thread.
        QCoreApplication::postEvent(receiver_.get(), new HeartbeatEvent(beat));
        std::optional<Stall> stall;
        // Until the beat arrives: a stall once it is late, the end at the hard limit or at the
        // exit's deadline.
        while (!stopping_ && deliveredBeat_ < beat) {
            Clock::time_point wakeAt = posted + (stall ? limits_.hang : limits_.stall);
            if (exitDeadline_ && *exitDeadline_ < wakeAt)
                wakeAt = *exitDeadline_;
            changed_.wait_until(lock, wakeAt, [&] { return stopping_ || deliveredBeat_ >= beat; });
            if (stopping_ || deliveredBeat_ >= beat)
                break;
            const Clock::time_point now = Clock::now();
            if (exitDeadline_ && now >= *exitDeadline_) {
                lock.unlock();
                hang("File > Exit did not end the program in time");
            }
            if (!stall && now - posted >= limits_.stall) {
                stall = Stall{};
                lock.unlock();
                stall->action = log_.Running();
                stall->recent = log_.Recent();
                std::fprintf(
                    stderr,
                    "\nrandom user: the window thread has been away from its event loop "
                    "for %lld ms, in action %s\n",
                    static_cast<long long>(duration_cast<milliseconds>(now - posted).count()),
                    stall->action.empty() ? "(between actions)" : stall->action.c_str());
                stall->stackPrinted = PrintWindowThreadStack(std::chrono::seconds(20));
                lock.lock();
                continue;
            }
            if (stall && now - posted >= limits_.hang) {
                lock.unlock();
                hang("the window thread has not come back to its event loop for " +
                     std::to_string(duration_cast<milliseconds>(now - posted).count()) + " ms");
            }
        }
        if (stopping_)
            break;
        const auto gap = duration_cast<milliseconds>(Clock::now() - posted);
        longest_ = std::max(longest_, gap);
        if (gap >= limits_.notable) {
            // Taken now, not when the gap began: for a short one that is close enough.
            std::string action = stall ? stall->action : std::string();
            if (!stall) {
                lock.unlock();
                action = log_.Running();
                lock.lock();
            }
            notable_.emplace_back(gap, action);
        }
        if (stall) {
            stall->gap = gap;
            stalls_.push_back(*stall);
        }
        changed_.wait_for(lock, limits_.interval, [&] { return stopping_; });
        // The exit deadline also passes while no beat is late.
        if (exitDeadline_ && Clock::now() >= *exitDeadline_) {
            lock.unlock();
            hang("File > Exit did not end the program in time");
        }
    }
}

} // namespace randomuser
