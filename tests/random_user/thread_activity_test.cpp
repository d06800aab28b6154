// The random user's watchdog counts against the program only the time the window thread waits
// inside a system call; work, a wait for a CPU and page faults are the machine's. These tests
// hold it to the kernel's words and to threads that wait or work for as long as the test says.
#include "thread_activity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

using randomuser::ActivityFromProc;
using randomuser::ThreadActivity;
using namespace std::chrono_literals;

TEST(ThreadActivity, TheKernelsWordsTellWorkFromAWaitInACallFromAPageFault) {
    struct Case {
        const char* stat;
        const char* syscall;
        ThreadActivity expected;
    };
    const Case cases[] = {
        {"4711 (vistrel) R 1 2 3", "running", ThreadActivity::Working},
        // Woken between the two reads: the state wins.
        {"4711 (vistrel) R 1 2 3", "202 0x7f 0x80 0x0 0x0 0x0 0x0 0x7ffd 0x7f12",
         ThreadActivity::Working},
        {"4711 (vistrel) S 1 2 3", "running", ThreadActivity::Working},
        // A futex (a lock or a condition), a sleep, a read of a device.
        {"4711 (vistrel) S 1 2 3", "202 0x7f 0x80 0x0 0x0 0x0 0x0 0x7ffd 0x7f12",
         ThreadActivity::WaitingInCall},
        {"4711 (vistrel) S 1 2 3", "230 0x0 0x0 0x7ffd 0x7ffd 0x0 0x0 0x7ffd 0x7f12",
         ThreadActivity::WaitingInCall},
        {"4711 (vistrel) D 1 2 3", "0 0x3 0x7f 0x1000 0x0 0x0 0x0 0x7ffd 0x7f12",
         ThreadActivity::WaitingInCall},
        // Asleep outside any call: a page fault that reads memory back.
        {"4711 (vistrel) D 1 2 3", "-1 0x7ffd5099c4a8 0x7f04305d7503",
         ThreadActivity::StoppedOutsideCall},
        // A name with spaces and parentheses of its own.
        {"4711 (a (b) c) S 1 2 3", "202 0x7f", ThreadActivity::WaitingInCall},
        {"4711 (vistrel) T 1 2 3", "202 0x7f", ThreadActivity::Unknown}, // stopped by a debugger
        {"4711 (vistrel) Z 1 2 3", "", ThreadActivity::Unknown},
        {"", "", ThreadActivity::Unknown}, // gone
        // A kernel that does not tell the call: by the kind of sleep alone.
        {"4711 (vistrel) S 1 2 3", "", ThreadActivity::WaitingInCall},
        {"4711 (vistrel) D 1 2 3", "", ThreadActivity::StoppedOutsideCall},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActivityFromProc(c.stat, c.syscall), c.expected) << c.stat << " / " << c.syscall;
}

// A thread of this process that the test holds: waiting on a condition, reading a pipe the test
// writes to at the end (as a board request waits for the board), or working (a loop on a flag,
// which never waits).
class HeldThread {
public:
    enum class Doing { WaitOnCondition, ReadPipe, Work };

    explicit HeldThread(Doing doing) {
        if (::pipe(pipe_) != 0)
            pipe_[0] = pipe_[1] = -1;
        thread_ = std::thread([this, doing] {
            id_ = randomuser::CurrentThreadId();
            started_ = true;
            switch (doing) {
            case Doing::WaitOnCondition: {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return release_.load(); });
                break;
            }
            case Doing::ReadPipe: {
                char byte = 0;
                [[maybe_unused]] const ssize_t read = ::read(pipe_[0], &byte, 1);
                break;
            }
            case Doing::Work:
                while (!release_.load()) {
                }
                break;
            }
        });
    }
    ~HeldThread() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &byte, 1);
        thread_.join();
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    pid_t Id() const {
        while (!started_.load())
            std::this_thread::yield();
        return id_;
    }

private:
    int pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable released_;
    std::atomic<bool> release_{false};
    std::atomic<bool> started_{false};
    pid_t id_ = 0;
    std::thread thread_;
};

// The activity the thread shows first that is not `passing`: a thread on its way to its wait
// still works for a moment. Bounded only so that a failure cannot hang.
ThreadActivity SettledActivity(pid_t thread, ThreadActivity passing) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    ThreadActivity seen = randomuser::ActivityOf(thread);
    while (seen == passing && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
        seen = randomuser::ActivityOf(thread);
    }
    return seen;
}

TEST(ThreadActivity, AThreadOnAConditionOrAReadWaitsInACall) {
    for (const HeldThread::Doing doing :
         {HeldThread::Doing::WaitOnCondition, HeldThread::Doing::ReadPipe}) {
        HeldThread held(doing);
        EXPECT_EQ(SettledActivity(held.Id(), ThreadActivity::Working),
                  ThreadActivity::WaitingInCall);
        // And stays so: it waits until released.
        for (int look = 0; look < 20; ++look)
            EXPECT_EQ(randomuser::ActivityOf(held.Id()), ThreadActivity::WaitingInCall);
    }
}

TEST(ThreadActivity, AWorkingThreadIsNeverTakenToWait) {
    HeldThread held(HeldThread::Doing::Work);
    const pid_t id = held.Id();
    // Preempted by a busy machine it is still ready to run, which is working.
    for (int look = 0; look < 200; ++look)
        EXPECT_EQ(randomuser::ActivityOf(id), ThreadActivity::Working);
    // The kernel's account of its time, which the reports quote, reads.
    EXPECT_TRUE(randomuser::CpuTimesOf(id).has_value());
}

// A wait for the program's own threads counts as their work only while one of them works.
TEST(ThreadActivity, AnotherThreadWorksOnlyWhileOneIsOnACpu) {
    const pid_t self = randomuser::CurrentThreadId();
    {
        HeldThread waiting(HeldThread::Doing::WaitOnCondition);
        ASSERT_EQ(SettledActivity(waiting.Id(), ThreadActivity::Working),
                  ThreadActivity::WaitingInCall);
        EXPECT_FALSE(randomuser::AnyOtherThreadWorking({self}));
        HeldThread working(HeldThread::Doing::Work);
        const pid_t worker = working.Id();
        for (int look = 0; look < 20; ++look)
            EXPECT_TRUE(randomuser::AnyOtherThreadWorking({self}));
        EXPECT_FALSE(randomuser::AnyOtherThreadWorking({self, worker}));
    }
}

// A waiter for a mutex names the lock word in its futex call; glibc's mutex keeps its holder's
// thread id two words after it. A condition's wait (FUTEX_WAIT_BITSET) or any other call names no
// holder.
TEST(LockHolder, AMutexWaitNamesTheHolderOtherWaitsNone) {
    const std::map<uintptr_t, int32_t> memory = {
        {0x1000, 2}, {0x1008, 4712}, // a contended mutex held by 4712
        {0x2000, 0}, {0x2008, 4712}, // unlocked meanwhile
        {0x3000, 2}, {0x3008, 0},    // locked, no holder written yet
    };
    const auto readWord = [&memory](uintptr_t address) -> std::optional<int32_t> {
        const auto it = memory.find(address);
        return it == memory.end() ? std::nullopt : std::optional<int32_t>(it->second);
    };
    struct Case {
        const char* syscall;
        std::optional<pid_t> holder;
    };
    const Case cases[] = {
        {"202 0x1000 0x80 0x2 0x0 0x0 0x0 0x7ffd 0x7f12", 4712}, // private FUTEX_WAIT
        {"202 0x1000 0x0 0x2 0x0 0x0 0x0 0x7ffd 0x7f12", 4712},  // shared
        {"202 0x1000 0x89 0x0 0x7ffd 0x0 0xffffffff 0x7ffd 0x7f12", std::nullopt}, // condition
        {"202 0x2000 0x80 0x2 0x0 0x0 0x0 0x7ffd 0x7f12", std::nullopt},
        {"202 0x3000 0x80 0x2 0x0 0x0 0x0 0x7ffd 0x7f12", std::nullopt},
        {"202 0x4000 0x80 0x2 0x0 0x0 0x0 0x7ffd 0x7f12", std::nullopt},   // unreadable
        {"230 0x0 0x0 0x7ffd 0x7ffd 0x0 0x0 0x7ffd 0x7f12", std::nullopt}, // a sleep
        {"running", std::nullopt},
        {"-1 0x7ffd 0x7f12", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(randomuser::LockHolderFromCall(c.syscall, readWord), c.holder) << c.syscall;
}

// A thread held up by a mutex that another thread holds while it works: the holder is found
// from the waiter.
TEST(LockHolder, TheHolderOfAContendedMutexIsFound) {
    std::mutex lock;
    std::atomic<bool> release{false};
    std::atomic<pid_t> holderId{0};
    std::thread holder([&] {
        const std::lock_guard held(lock);
        holderId = randomuser::CurrentThreadId();
        while (!release.load()) {
        }
    });
    while (holderId.load() == 0)
        std::this_thread::yield();
    std::atomic<pid_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = randomuser::CurrentThreadId();
        const std::lock_guard waited(lock);
    });
    while (waiterId.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(SettledActivity(waiterId.load(), ThreadActivity::Working),
              ThreadActivity::WaitingInCall);
    EXPECT_EQ(randomuser::LockHolderAwaited(waiterId.load()), holderId.load());
    // The holder works; it waits for no lock.
    EXPECT_EQ(randomuser::LockHolderAwaited(holderId.load()), std::nullopt);
    release = true;
    holder.join();
    waiter.join();
}

TEST(AbsenceMeter, EachLookStandsForTheTimeSinceTheOneBefore) {
    using Clock = randomuser::AbsenceMeter::Clock;
    const Clock::time_point start = Clock::time_point{} + 1h;
    randomuser::AbsenceMeter meter(start);
    meter.Look(ThreadActivity::Working, start + 10ms);
    meter.Look(ThreadActivity::WaitingInCall, start + 1010ms);
    meter.Look(ThreadActivity::StoppedOutsideCall, start + 1510ms);
    meter.Look(ThreadActivity::WaitingInCall, start + 1520ms);
    meter.Look(ThreadActivity::Unknown, start + 1600ms);
    meter.Look(ThreadActivity::WaitingOnWork, start + 1900ms);
    meter.Look(ThreadActivity::WaitingInCall, start + 1900ms); // no time since the last look
    meter.Look(ThreadActivity::WaitingInCall, start + 1500ms); // a look out of order counts not
    EXPECT_EQ(meter.Waited(), 1010ms);
    EXPECT_EQ(meter.WaitedOnWork(), 300ms);
    EXPECT_EQ(meter.Stopped(), 500ms);
    EXPECT_EQ(meter.Worked(start + 2000ms), 190ms);
}

} // namespace
