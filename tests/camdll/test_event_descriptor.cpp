// What is taken as a stream buffer's event: an eventfd, told from every other kind of
// descriptor with /proc and, where /proc is not mounted, without it.
#include "event_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace ravicam {
namespace {

// A folder that lists no descriptors, as where /proc is not mounted.
constexpr const char* kNoProc = "/nonexistent-proc/self/fd";

struct Kind {
    const char* name;
    std::function<int()> open;
    bool event;
};

int countedEventfd() {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    eventfd_write(fd, 5); // frames not yet read by the application
    return fd;
}

int signalDescriptor() {
    sigset_t mask;
    sigemptyset(&mask);
    return signalfd(-1, &mask, SFD_CLOEXEC);
}

int pipeEnd(int end) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    close(ends[1 - end]);
    return ends[end];
}

int tempFile() {
    const std::string path =
        ::testing::TempDir() + "ravicam_event_kinds_" + std::to_string(getpid());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    unlink(path.c_str());
    return fd;
}

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {"eventfd", [] { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }, true},
        {"blocking eventfd", [] { return eventfd(0, EFD_CLOEXEC); }, true},
        {"eventfd with a count", countedEventfd, true},
        {"semaphore eventfd", [] { return eventfd(0, EFD_SEMAPHORE | EFD_CLOEXEC); }, true},
        {"timerfd", [] { return timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC); }, false},
        {"signalfd", signalDescriptor, false},
        {"epoll", [] { return epoll_create1(EPOLL_CLOEXEC); }, false},
        {"memfd", [] { return memfd_create("ravicam-kind", MFD_CLOEXEC); }, false},
        {"regular file", tempFile, false},
        {"pipe, reading end", [] { return pipeEnd(0); }, false},
        {"pipe, writing end", [] { return pipeEnd(1); }, false},
        {"socket", [] { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }, false},
        {"/dev/null", [] { return open("/dev/null", O_RDWR | O_CLOEXEC); }, false},
    };
    return table;
}

TEST(EventDescriptor, OnlyAnEventfdIsTakenWithAndWithoutProc) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const int fd = kind.open();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(IsEventDescriptor(fd), kind.event);
        EXPECT_EQ(IsEventDescriptor(fd, kNoProc), kind.event);
        close(fd);
        // A closed number names nothing.
        EXPECT_FALSE(IsEventDescriptor(fd));
        EXPECT_FALSE(IsEventDescriptor(fd, kNoProc));
    }
    EXPECT_FALSE(IsEventDescriptor(-1, kNoProc));
}

// The check itself never signals the application's event.
TEST(EventDescriptor, TheCheckWithoutProcLeavesTheCountAlone) {
    const int fd = countedEventfd();
    ASSERT_TRUE(IsEventDescriptor(fd, kNoProc));
    eventfd_t count = 0;
    ASSERT_EQ(eventfd_read(fd, &count), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_TRUE(IsEventDescriptor(fd, kNoProc)); // and with nothing counted
    EXPECT_NE(eventfd_read(fd, &count), 0);
    close(fd);
}

// The duplicate is the application's eventfd under a number of Ravicam's own, closed on exec;
// anything else gets none.
TEST(EventDescriptor, ADuplicateSignalsTheApplicationsEventfd) {
    const int event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int duplicate = DuplicateEventDescriptor(event);
    ASSERT_GE(duplicate, 3);
    EXPECT_NE(duplicate, event);
    EXPECT_NE(fcntl(duplicate, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(eventfd_write(duplicate, 1), 0);
    eventfd_t count = 0;
    ASSERT_EQ(eventfd_read(event, &count), 0);
    EXPECT_EQ(count, 1u);
    close(duplicate);
    close(event);

    for (const Kind& kind : kinds()) {
        if (kind.event)
            continue;
        SCOPED_TRACE(kind.name);
        const int fd = kind.open();
        EXPECT_EQ(DuplicateEventDescriptor(fd), -1);
        close(fd);
    }
    EXPECT_EQ(DuplicateEventDescriptor(-1), -1);
}

} // namespace
} // namespace ravicam
