// zi-usb-emulate BOARDS -- COMMAND [ARG...]
//
// Runs COMMAND against simulated boards that sit behind emulated USB: the boards BOARDS names
// (as for ZIUSB_SIM) appear on an emulated bus, the program reaches them through libusb and the
// umockdev preload, and this process answers their USB traffic. ZIUSB_SIM is unset for the
// program, so it takes the real-board path. The exit status is the program's.
#include "sim/board_config.h"
#include "sim/sim_board.h"
#include "usb_emulation/usb_descriptors.h"
#include "usb_emulation/usb_test_bed.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t childPid = 0;

void forwardSignal(int signalNumber) {
    if (childPid > 0) {
        ::kill(childPid, signalNumber);
    }
}

int usage() {
    std::fprintf(stderr,
                 "usage: zi-usb-emulate BOARDS -- COMMAND [ARG...]\n"
                 "  BOARDS names the boards as ZIUSB_SIM does, for example\n"
                 "  '0=KOTA2:sensor_data/ZI-S110.sdat;1=Tundra:sensor_data/ZI-S108SOC.sdat'\n");
    return 2;
}

// The preload goes first; a program built with AddressSanitizer accepts it there only when
// told not to insist on being first itself.
void prepareEnvironment() {
    ::unsetenv("ZIUSB_SIM");
    std::string preload = zi::usbemu::kPreloadLibrary;
    if (const char* existing = std::getenv("LD_PRELOAD"); existing != nullptr && *existing) {
        preload += std::string(":") + existing;
    }
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    std::string asan = "verify_asan_link_order=0";
    if (const char* existing = std::getenv("ASAN_OPTIONS"); existing != nullptr && *existing) {
        asan = std::string(existing) + ":" + asan;
    }
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        return usage();
    }
    std::string error;
    const auto entries = zi::sim::parseBoardSpec(argv[1], error);
    if (!entries) {
        std::fprintf(stderr, "zi-usb-emulate: %s\n", error.c_str());
        return 2;
    }

    zi::usbemu::UsbTestBed bed;
    for (const zi::sim::BoardSpecEntry& entry : *entries) {
        std::shared_ptr<zi::sim::SimBoard> board = zi::sim::SimBoard::create(entry.config, error);
        if (!board) {
            std::fprintf(stderr, "zi-usb-emulate: board %d: %s\n", entry.boardNumber,
                         error.c_str());
            return 2;
        }
        // The board number orders the boards on the bus: port N + 1 of bus 1.
        const std::u16string serial =
            zi::usbemu::utf16("ZISIM" + std::to_string(entry.boardNumber));
        if (bed.plug(board, zi::usbemu::descriptorsForBoard(*board, serial),
                     static_cast<uint8_t>(entry.boardNumber + 1), error) == nullptr) {
            std::fprintf(stderr, "zi-usb-emulate: board %d: %s\n", entry.boardNumber,
                         error.c_str());
            return 2;
        }
    }

    prepareEnvironment();
    struct sigaction forward {};
    forward.sa_handler = forwardSignal;
    sigemptyset(&forward.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signalNumber, &forward, nullptr);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("zi-usb-emulate: fork");
        return 2;
    }
    if (pid == 0) {
        ::execvp(argv[3], argv + 3);
        std::fprintf(stderr, "zi-usb-emulate: cannot run %s: %s\n", argv[3], std::strerror(errno));
        ::_exit(127);
    }
    childPid = pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("zi-usb-emulate: waitpid");
            return 2;
        }
    }
    childPid = 0;
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
