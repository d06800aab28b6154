#include "shell/termination_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zi::shell {
namespace {

// Read by the handler: a plain int that is set before the handler is installed.
volatile sig_atomic_t g_writeFd = -1;
std::atomic<bool> g_installed{false};
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};
struct sigaction g_previousHup {};
bool g_hupCaught = false;

extern "C" void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: a pipe already full of signals loses nothing that matters.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &number, 1);
    errno = savedErrno;
}

} // namespace

std::unique_ptr<TerminationSignals> TerminationSignals::Install() {
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true))
        return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_installed = false;
        return nullptr;
    }
    std::unique_ptr<TerminationSignals> catcher(new TerminationSignals());
    catcher->readFd_ = fds[0];
    catcher->writeFd_ = fds[1];
    g_writeFd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Once caught, the next one of the kind has its default action: it ends the program.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, &g_previousInt);
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    // A hang-up (the terminal closed) ends the program as SIGTERM does, unless whoever started
    // it asked for hang-ups to be ignored (nohup): that stays as it was.
    g_hupCaught = false;
    if (::sigaction(SIGHUP, nullptr, &g_previousHup) == 0 && g_previousHup.sa_handler != SIG_IGN) {
        ::sigaction(SIGHUP, &action, nullptr);
        g_hupCaught = true;
    }
    return catcher;
}

TerminationSignals::~TerminationSignals() {
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    if (g_hupCaught)
        ::sigaction(SIGHUP, &g_previousHup, nullptr);
    g_hupCaught = false;
    g_writeFd = -1;
    ::close(readFd_);
    ::close(writeFd_);
    g_installed = false;
}

int TerminationSignals::TakeSignal() {
    unsigned char number = 0;
    ssize_t got = 0;
    do {
        got = ::read(readFd_, &number, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? number : 0;
}

} // namespace zi::shell
