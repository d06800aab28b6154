#include "event_descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace ravicam {
namespace {

// The lowest number a duplicate takes: never one of the standard streams.
constexpr int kLowestDuplicate = 3;

bool sameInodeAsAnEventfd(const struct stat& info) {
    const int own = eventfd(0, EFD_CLOEXEC);
    if (own < 0)
        return false;
    struct stat ownInfo {};
    const bool known = fstat(own, &ownInfo) == 0;
    close(own);
    return known && info.st_dev == ownInfo.st_dev && info.st_ino == ownInfo.st_ino;
}

bool pollsAsAnEventfd(int fd) {
    struct pollfd probe {};
    probe.fd = fd;
    probe.events = POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM | POLLPRI;
    if (poll(&probe, 1, 0) != 1)
        return false;
    // An eventfd reports POLLIN and POLLOUT alone, never their "normal data" twins.
    constexpr short kNeverFromAnEventfd =
        POLLRDNORM | POLLWRNORM | POLLPRI | POLLERR | POLLHUP | POLLNVAL;
    return (probe.revents & POLLOUT) != 0 && (probe.revents & kNeverFromAnEventfd) == 0;
}

} // namespace

bool IsEventDescriptor(int fd, const char* descriptorFolder) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return false;
    char path[256];
    std::snprintf(path, sizeof path, "%s/%d", descriptorFolder, fd);
    char target[64];
    const ssize_t length = readlink(path, target, sizeof target);
    if (length > 0 && static_cast<size_t>(length) < sizeof target)
        return std::string_view(target, static_cast<size_t>(length)) == "anon_inode:[eventfd]";
    struct stat folder {};
    if (stat(descriptorFolder, &folder) == 0)
        return false; // listed, but not as an eventfd
    return sameInodeAsAnEventfd(info) && pollsAsAnEventfd(fd);
}

int DuplicateEventDescriptor(int fd) {
    if (fd < 0)
        return -1;
    const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, kLowestDuplicate);
    if (duplicate < 0)
        return -1;
    // The duplicate is checked, not the number: it cannot change under the check.
    if (!IsEventDescriptor(duplicate)) {
        close(duplicate);
        return -1;
    }
    return duplicate;
}

} // namespace ravicam
