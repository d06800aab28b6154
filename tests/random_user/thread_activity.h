// What a thread of this process is doing, as the kernel tells it (/proc/self/task/TID): working
// (on a CPU, or ready and waiting for one), waiting inside a system call (a lock, a condition, a
// sleep, a disk or board request: what the program chose to wait for), or stopped outside any
// call (a page fault: memory the machine had to find or read back). A busy, loaded or
// memory-starved machine makes a thread work longer and stop for page faults; only a wait the
// program chose says that the program waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace randomuser {

enum class ThreadActivity {
    Working, // running, or ready to run
    WaitingInCall,
    StoppedOutsideCall,
    Unknown, // the thread is gone, or /proc does not say
    // Not the kernel's: waiting in a call for the program's own threads while one of them works
    // (the caller knows what its thread waits for), which is their work, not a wait.
    WaitingOnWork,
};

// The calling thread's id, for ActivityOf.
pid_t CurrentThreadId();

// The activity of a thread of this process now.
ThreadActivity ActivityOf(pid_t thread);

// Whether a thread of this process other than `except` is working now.
bool AnyOtherThreadWorking(const std::vector<pid_t>& except);

// The thread of this process that holds the lock `thread` waits for, when it waits to lock a
// mutex (the mutex names its holder); nothing for any other wait (a condition, a sleep, a read).
std::optional<pid_t> LockHolderAwaited(pid_t thread);
// The same from the thread's syscall line, with `readWord` reading a 32-bit word of the
// process's memory (nothing where it cannot), so that the reading can be tested.
std::optional<pid_t>
LockHolderFromCall(const std::string& syscallLine,
                   const std::function<std::optional<int32_t>(uintptr_t address)>& readWord);

// How long a thread has run on a CPU and waited for one since it started (the kernel's
// schedstat), for the reports.
struct ThreadCpuTimes {
    std::chrono::nanoseconds running{0};
    std::chrono::nanoseconds waitingForCpu{0};
};
std::optional<ThreadCpuTimes> CpuTimesOf(pid_t thread);

// The activity a line of /proc's stat and syscall files of a thread tell (each as the kernel
// writes it); separate so that the reading of the kernel's words can be tested.
ThreadActivity ActivityFromProc(const std::string& statLine, const std::string& syscallLine);

// One absence of a thread from where it should be, looked at now and then: how much of it the
// thread spent in each activity. Each look stands for the time since the one before.
class AbsenceMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit AbsenceMeter(Clock::time_point began) : began_(began), lastLook_(began) {}

    void Look(ThreadActivity activity, Clock::time_point at);

    std::chrono::milliseconds Waited() const { return ms(waited_); }
    std::chrono::milliseconds WaitedOnWork() const { return ms(waitedOnWork_); }
    std::chrono::milliseconds Stopped() const { return ms(stopped_); }
    // Everything else, unknown looks included.
    std::chrono::milliseconds Worked(Clock::time_point now) const;
    Clock::time_point Began() const { return began_; }

private:
    static std::chrono::milliseconds ms(Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d);
    }

    Clock::time_point began_;
    Clock::time_point lastLook_;
    Clock::duration waited_{};
    Clock::duration waitedOnWork_{};
    Clock::duration stopped_{};
};

} // namespace randomuser
