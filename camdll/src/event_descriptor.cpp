#include "event_descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace ravicam {

bool IsEventDescriptor(int fd) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return false;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    char target[64];
    const ssize_t length = readlink(path, target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target)
        return false;
    return std::string_view(target, static_cast<size_t>(length)) == "anon_inode:[eventfd]";
}

} // namespace ravicam
