// Vistrel under an X server of the test's own, recording, when that server dies: Qt's X client
// ends the program on the broken connection, and before it does the stream stops, the
// recording's files are finished (an AVI whose header counts the frames it decodes, a raw
// sequence with its description) and the settings are kept in Vistrel.ini.
#include "../capture/read_back.h"

#include "shell/video_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace capturetest;

const char* const kXvfb = "/usr/bin/Xvfb";

// Reads one byte or a line from `fd` within `bound`; empty when nothing came.
std::string ReadWithin(int fd, std::chrono::milliseconds bound, bool line) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        char byte = 0;
        if (::read(fd, &byte, 1) != 1)
            break;
        if (!line)
            return std::string(1, byte);
        if (byte == '\n')
            return got;
        got += byte;
    }
    return line ? std::string() : got;
}

// Waits for a process to end within `bound`; its status, or nothing (then it is killed).
std::optional<int> WaitEnd(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
}

class DisplayLoss : public ::testing::TestWithParam<uint32_t> {};

} // namespace

TEST_P(DisplayLoss, TheRecordingIsFinishedAndTheSettingsKept) {
    if (::access(kXvfb, X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    const uint32_t format = GetParam();
    ScratchFolder folder(format == zi::shell::kVideoFormatRawSequence ? "display_loss_raw"
                                                                      : "display_loss_avi");
    fs::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                 folder.path() / "sensor_data");

    int displayPipe[2];
    ASSERT_EQ(::pipe(displayPipe), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::close(displayPipe[0]);
        const std::string fd = std::to_string(displayPipe[1]);
        ::execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    const std::string number = ReadWithin(displayPipe[0], std::chrono::seconds(30), true);
    ::close(displayPipe[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";

    int readyPipe[2];
    ASSERT_EQ(::pipe(readyPipe), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(readyPipe[0]);
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        // What Qt leaves at exit is no concern here: the files are.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const std::string fd = std::to_string(readyPipe[1]);
        const std::string formatText = std::to_string(format);
        ::execl(ZI_DISPLAY_LOSS_CHILD, ZI_DISPLAY_LOSS_CHILD, folder.path().c_str(),
                formatText.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(readyPipe[1]);
    const std::string ready = ReadWithin(readyPipe[0], std::chrono::seconds(120), false);
    ::close(readyPipe[0]);
    // The display goes away as a server that dies does.
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    const std::optional<int> status = WaitEnd(program, std::chrono::seconds(60));
    ASSERT_EQ(ready, "R") << "the program did not record";
    ASSERT_TRUE(status.has_value()) << "the program did not end without its display";
    EXPECT_TRUE(WIFEXITED(*status)) << *status;

    if (format == zi::shell::kVideoFormatRawSequence) {
        const size_t frameBytes = 1280u * 1024u;
        const std::vector<uint8_t> raw = ReadFile(folder.file("lost.raw"));
        EXPECT_EQ(raw.size() % frameBytes, 0u);
        const size_t frames = raw.size() / frameBytes;
        EXPECT_GE(frames, 5u);
        const std::vector<uint8_t> text = ReadFile(folder.file("lost.txt"));
        const std::string description(text.begin(), text.end());
        EXPECT_NE(description.find("Frame " + std::to_string(frames) + " of " +
                                   std::to_string(frames) + " frames"),
                  std::string::npos)
            << description;
    } else {
        const std::string name = folder.file("lost.avi");
        const std::vector<uint8_t> file = ReadFile(name);
        ASSERT_GT(file.size(), 64u);
        EXPECT_EQ(U32At(file, 4) + 8u, file.size()); // RIFF size: the file whole
        const uint32_t header = U32At(file, 48);
        EXPECT_GE(header, 5u);
        EXPECT_NE(Probe(name).find("nb_read_frames=" + std::to_string(header)), std::string::npos)
            << Probe(name);
    }
    const std::vector<uint8_t> ini = ReadFile(folder.file("Vistrel.ini"));
    const std::string settings(ini.begin(), ini.end());
    EXPECT_NE(settings.find("VidCap File=" + folder.file(format == 1 ? "lost.raw" : "lost.avi")),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("Application Width="), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(AviAndRaw, DisplayLoss,
                         ::testing::Values(0u, zi::shell::kVideoFormatRawSequence));
