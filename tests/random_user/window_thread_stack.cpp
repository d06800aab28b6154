#include "window_thread_stack.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

namespace randomuser {
namespace {

pthread_t windowThread;
std::atomic<bool> stackInstalled{false};
// Set by the signal handler once the stack is printed; the watchdog waits for it.
std::mutex printedMutex;
std::condition_variable printedChanged;
bool printed = false; // guarded by printedMutex

void writeText(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// A function that every sanitizer runtime loaded in the process exports, once per runtime: the
// address and the undefined-behaviour sanitizers each keep their own copy (and their own death
// callback) when both are linked.
std::vector<void*> sanitizerFunctions(const char* name) {
    struct Search {
        const char* name;
        std::set<void*> found;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto& search = *static_cast<Search*>(data);
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0')
                return 0;
            void* library = dlopen(info->dlpi_name, RTLD_NOLOAD | RTLD_LAZY);
            if (library == nullptr)
                return 0;
            void* function = dlsym(library, search.name);
            Dl_info where{};
            // dlsym also finds what the library's dependencies export: only its own copy counts.
            if (function != nullptr && dladdr(function, &where) != 0 &&
                where.dli_fname != nullptr && std::strcmp(where.dli_fname, info->dlpi_name) == 0)
                search.found.insert(function);
            dlclose(library);
            return 0;
        },
        &search);
    return {search.found.begin(), search.found.end()};
}

using PrintStack = void (*)();
PrintStack sanitizerStackPrinter = nullptr;

void printOwnStack() {
    if (sanitizerStackPrinter != nullptr) {
        sanitizerStackPrinter(); // symbolised from the debug information
        return;
    }
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

// Not strictly safe in a signal handler (the printer symbolises): it is a failure's last look at
// a thread that is stuck anyway.
void onStackRequest(int) {
    const int savedErrno = errno;
    writeText("---- the window thread's stack ----\n");
    printOwnStack();
    writeText("---- end of the window thread's stack ----\n");
    {
        const std::lock_guard lock(printedMutex);
        printed = true;
    }
    printedChanged.notify_all();
    errno = savedErrno;
}

std::function<std::string()>& deathReport() {
    static std::function<std::string()> report;
    return report;
}
std::atomic<bool> deathReported{false};

void reportDeath() {
    if (deathReported.exchange(true))
        return;
    if (deathReport()) {
        const std::string text = deathReport()();
        writeText(text.c_str());
    }
}

void onFatalSignal(int signal) {
    reportDeath();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void InstallWindowThreadStack() {
    windowThread = pthread_self();
    const std::vector<void*> printers = sanitizerFunctions("__sanitizer_print_stack_trace");
    if (!printers.empty())
        sanitizerStackPrinter = reinterpret_cast<PrintStack>(printers.front());
    // The first backtrace loads the unwinder; not inside the handler.
    void* frame[1];
    ::backtrace(frame, 1);
    struct sigaction action {};
    action.sa_handler = onStackRequest;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
    stackInstalled = true;
}

bool PrintWindowThreadStack(std::chrono::seconds wait) {
    if (!stackInstalled.load())
        return false;
    std::unique_lock lock(printedMutex);
    printed = false;
    if (pthread_kill(windowThread, SIGUSR2) != 0)
        return false;
    return printedChanged.wait_for(lock, wait, [] { return printed; });
}

void InstallDeathReport(std::function<std::string()> report) {
    deathReport() = std::move(report);
    using SetDeathCallback = void (*)(void (*)());
    const std::vector<void*> setters = sanitizerFunctions("__sanitizer_set_death_callback");
    for (void* setter : setters)
        reinterpret_cast<SetDeathCallback>(setter)(reportDeath);
    // Without a sanitizer (which reports faults itself, then calls the callback) the signals say
    // that the process dies; an abort also comes after a sanitizer's report.
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        if (!setters.empty() && signal != SIGABRT)
            continue;
        std::signal(signal, onFatalSignal);
    }
}

} // namespace randomuser
