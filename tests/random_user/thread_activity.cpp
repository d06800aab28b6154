#include "thread_activity.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace randomuser {
namespace {

std::string firstLineOf(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string taskFile(pid_t thread, const char* name) {
    return "/proc/self/task/" + std::to_string(thread) + "/" + name;
}

// The state letter of a stat line, "pid (name) S ...": the name may hold spaces and
// parentheses, the state follows the last one. 0 when there is none.
char stateOf(const std::string& statLine) {
    const size_t nameEnd = statLine.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= statLine.size())
        return 0;
    return statLine[nameEnd + 2];
}

} // namespace

pid_t CurrentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

ThreadActivity ActivityFromProc(const std::string& statLine, const std::string& syscallLine) {
    const char state = stateOf(statLine);
    if (state == 'R')
        return ThreadActivity::Working;
    if (state != 'S' && state != 'D')
        return ThreadActivity::Unknown; // stopped by a debugger, a zombie, gone
    // "running" for a thread that is not asleep; "-1 sp pc" for one asleep outside a system
    // call (a page fault); otherwise the number of the call it sleeps in, then its arguments.
    if (syscallLine.rfind("running", 0) == 0)
        return ThreadActivity::Working;
    // A kernel that does not tell the call: an interruptible sleep is a wait the program chose
    // (a page fault never sleeps so), an uninterruptible one may be either and is not counted.
    if (syscallLine.empty())
        return state == 'S' ? ThreadActivity::WaitingInCall : ThreadActivity::StoppedOutsideCall;
    char* end = nullptr;
    const long number = std::strtol(syscallLine.c_str(), &end, 10);
    if (end == syscallLine.c_str())
        return ThreadActivity::Unknown;
    return number < 0 ? ThreadActivity::StoppedOutsideCall : ThreadActivity::WaitingInCall;
}

ThreadActivity ActivityOf(pid_t thread) {
    // The call first: a thread that woke between the two reads is told by its state.
    const std::string call = firstLineOf(taskFile(thread, "syscall"));
    const std::string stat = firstLineOf(taskFile(thread, "stat"));
    return ActivityFromProc(stat, call);
}

bool AnyOtherThreadWorking(const std::vector<pid_t>& except) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        const pid_t thread = static_cast<pid_t>(std::atoi(it->path().filename().c_str()));
        if (thread <= 0 || std::find(except.begin(), except.end(), thread) != except.end())
            continue;
        if (stateOf(firstLineOf(taskFile(thread, "stat"))) == 'R')
            return true;
    }
    return false;
}

std::optional<pid_t>
LockHolderFromCall(const std::string& syscallLine,
                   const std::function<std::optional<int32_t>(uintptr_t address)>& readWord) {
    // "202 0xADDRESS 0xOP 0xVALUE ...": a futex call, its word and operation.
    std::istringstream call(syscallLine);
    long number = -1;
    std::string address, operation;
    if (!(call >> number >> address >> operation) || number != SYS_futex)
        return std::nullopt;
    const uintptr_t word = std::strtoull(address.c_str(), nullptr, 16);
    const unsigned long op = std::strtoul(operation.c_str(), nullptr, 16);
    // A mutex's waiter waits with a plain FUTEX_WAIT (private or not) on the lock word; a
    // condition waits with FUTEX_WAIT_BITSET, a sleep or a read in other calls altogether.
    constexpr unsigned long kFutexWait = 0, kPrivate = 128, kClockRealtime = 256;
    if ((op & ~(kPrivate | kClockRealtime)) != kFutexWait || word == 0)
        return std::nullopt;
    // glibc's mutex: the lock word, a count, then the holder's thread id.
    const std::optional<int32_t> locked = readWord(word);
    const std::optional<int32_t> holder = readWord(word + 8);
    if (!locked || *locked == 0 || !holder || *holder <= 0)
        return std::nullopt;
    return static_cast<pid_t>(*holder);
}

std::optional<pid_t> LockHolderAwaited(pid_t thread) {
    // Read through /proc: a word that is not what it seems can do no harm there.
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0)
        return std::nullopt;
    const auto readWord = [memory](uintptr_t address) -> std::optional<int32_t> {
        int32_t value = 0;
        if (::pread(memory, &value, sizeof value, static_cast<off_t>(address)) != sizeof value)
            return std::nullopt;
        return value;
    };
    std::optional<pid_t> holder =
        LockHolderFromCall(firstLineOf(taskFile(thread, "syscall")), readWord);
    ::close(memory);
    // A holder is a thread of this process, and not the waiter itself.
    std::error_code error;
    if (holder && (*holder == thread ||
                   !std::filesystem::exists("/proc/self/task/" + std::to_string(*holder), error)))
        holder.reset();
    return holder;
}

std::optional<ThreadCpuTimes> CpuTimesOf(pid_t thread) {
    std::istringstream line(firstLineOf(taskFile(thread, "schedstat")));
    long long running = 0, waiting = 0;
    if (!(line >> running >> waiting))
        return std::nullopt;
    return ThreadCpuTimes{std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

void AbsenceMeter::Look(ThreadActivity activity, Clock::time_point at) {
    if (at <= lastLook_)
        return;
    const Clock::duration since = at - lastLook_;
    lastLook_ = at;
    if (activity == ThreadActivity::WaitingInCall)
        waited_ += since;
    else if (activity == ThreadActivity::WaitingOnWork)
        waitedOnWork_ += since;
    else if (activity == ThreadActivity::StoppedOutsideCall)
        stopped_ += since;
}

std::chrono::milliseconds AbsenceMeter::Worked(Clock::time_point now) const {
    const Clock::duration all = now > began_ ? now - began_ : Clock::duration{};
    const Clock::duration rest = all - waited_ - waitedOnWork_ - stopped_;
    return ms(rest > Clock::duration{} ? rest : Clock::duration{});
}

} // namespace randomuser
