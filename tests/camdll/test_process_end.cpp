// A program of Ravicam ends while its cameras work: tests/camdll/process_end/ravicam_process_end.c
// (plain C, libRavicam.so alone) streams with each kind of start on three simulated Quintar
// boards, records movies and takes quick and full snapshots on threads of its own, and then ends
// by returning from main, by exit() from main, by exit() from an application thread, by exit()
// inside a frame callback (also right after that callback disconnected its own camera) and by
// exit() inside a movie callback. Each ending runs in a process of its own, which must end on its
// own within a bound, with status 0 (its own checks of the recordings' end calls and of the quiet
// after Ravicam's teardown passed) and without a report of a sanitizer. Run under
// AddressSanitizer and again under ThreadSanitizer.
//
// RAVICAM_PROCESS_END_ROUNDS runs each ending that many times (once by default).
#include "small_quintar.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Longer than Ravicam's bounded teardown (calls in flight, then 10 s for the workers) and than
// the connects and the first frames of three cameras on a loaded machine under a sanitizer.
constexpr auto kProcessBound = std::chrono::seconds(150);

struct Board {
    const char* part;
    const char* product; // of its ZIUSB_SIM entry
    int width;
    int height;
};

const Board kBoards[] = {
    {"ZS1M200", "KOTA2", 160, 120},
    {"ZS2M200", "KOTA2@12/200", 128, 96},
    {"ZS3M200", "KOTA2@12/200", 128, 96},
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

struct Outcome {
    bool ended = false; // within the bound
    int status = 0;     // of waitpid
    double seconds = 0;
    std::string out;
    std::string err;
};

// Runs the program with `ending`, its output into files of the folder, and waits for it within
// the bound (then kills it).
Outcome runProgram(const fs::path& folder, const std::string& ending, int round) {
    const fs::path outPath = folder / ("out_" + ending + std::to_string(round));
    const fs::path errPath = folder / ("err_" + ending + std::to_string(round));
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execl(RAVICAM_PROCESS_END_PROGRAM, RAVICAM_PROCESS_END_PROGRAM, ending.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    if (child < 0)
        return outcome;
    for (;;) {
        const pid_t done = waitpid(child, &outcome.status, WNOHANG);
        if (done == child) {
            outcome.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() - began > kProcessBound) {
            kill(child, SIGKILL);
            waitpid(child, &outcome.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const int out = open(outPath.c_str(), O_RDONLY);
    const int err = open(errPath.c_str(), O_RDONLY);
    outcome.out = out >= 0 ? readAll(out) : "";
    outcome.err = err >= 0 ? readAll(err) : "";
    close(out);
    close(err);
    return outcome;
}

class ProcessEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) /
                  ("ravicam_process_end_" + std::to_string(getpid()) + "_" + GetParam());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "tovane_sensor_data");
        std::string boards;
        int number = 0;
        for (const Board& board : kBoards) {
            const fs::path description =
                folder_ / "tovane_sensor_data" / (std::string(board.part) + ".sdat");
            // A ZS3M200 streams two rows more than it shows; its window holds them all.
            const bool zs3 = std::string(board.part) == "ZS3M200";
            const int fullHeight = board.height + (zs3 ? 2 : 0);
            ravicam::test::writeSmallQuintar(board.part, board.width, board.height, fullHeight,
                                             fullHeight, description);
            boards += std::to_string(number++) + "=" + board.product + ":" +
                      description.string() + ";";
        }
        // For the program: it inherits them.
        ::setenv("WINDIR", folder_.c_str(), 1);
        ::setenv("ZIUSB_SIM", boards.c_str(), 1);
        ::setenv("ZIUSB_SIM_FPS", "60", 1);
    }
    void TearDown() override {
        ::unsetenv("WINDIR");
        ::unsetenv("ZIUSB_SIM");
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

bool sanitizerReport(const std::string& text) {
    return text.find("Sanitizer") != std::string::npos ||
           text.find("runtime error") != std::string::npos;
}

TEST_P(ProcessEnd, EndsCleanlyWhileEveryKindOfStreamAndSnapshotRuns) {
    const char* rounds = std::getenv("RAVICAM_PROCESS_END_ROUNDS");
    const int count = rounds != nullptr && *rounds != '\0' ? std::atoi(rounds) : 1;
    int failedRounds = 0;
    for (int round = 0; round < count; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const Outcome outcome = runProgram(folder_, GetParam(), round);
        std::printf("%s, round %d: %.1f s, %s", GetParam(), round + 1, outcome.seconds,
                    outcome.out.empty() ? "no output\n" : outcome.out.c_str());
        const bool exitedWith0 = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
        const bool checked = outcome.out.find("process-end ok") != std::string::npos;
        const bool reported = sanitizerReport(outcome.err);
        if (outcome.ended && exitedWith0 && checked && !reported)
            continue;
        ++failedRounds;
        ADD_FAILURE() << (outcome.ended ? "" : "the program did not end within " +
                                                   std::to_string(kProcessBound.count()) +
                                                   " s; ")
                      << (reported ? "a sanitizer reported; " : "")
                      << (WIFSIGNALED(outcome.status)
                              ? "ended by signal " + std::to_string(WTERMSIG(outcome.status))
                              : "exit status " + std::to_string(WEXITSTATUS(outcome.status)))
                      << (checked ? "" : "; its check after Ravicam's teardown did not pass")
                      << "\n"
                      << outcome.err.substr(0, 6000);
    }
    std::printf("%s: %d of %d rounds failed\n", GetParam(), failedRounds, count);
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessEnd,
                         ::testing::Values("return", "exit", "thread-exit", "callback-exit",
                                           "disconnect-exit", "movie-exit"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
