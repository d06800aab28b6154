#include "thread_activity.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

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

} // namespace

pid_t CurrentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

ThreadActivity ActivityFromProc(const std::string& statLine, const std::string& syscallLine) {
    // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last
    // one.
    const size_t nameEnd = statLine.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= statLine.size())
        return ThreadActivity::Unknown;
    const char state = statLine[nameEnd + 2];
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
    else if (activity == ThreadActivity::StoppedOutsideCall)
        stopped_ += since;
}

std::chrono::milliseconds AbsenceMeter::Worked(Clock::time_point now) const {
    const Clock::duration all = now > began_ ? now - began_ : Clock::duration{};
    const Clock::duration rest = all - waited_ - stopped_;
    return ms(rest > Clock::duration{} ? rest : Clock::duration{});
}

} // namespace randomuser
