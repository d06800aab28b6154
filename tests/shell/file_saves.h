// Counts the saves of one file as the kernel saw them (inotify on its folder): a file replaced
// by a rename is one save, a file written in place and closed another. Independent of the code
// that writes it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace shelltest {

class FileSaves {
public:
    explicit FileSaves(const std::filesystem::path& file)
        : name_(file.filename().string()), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        const std::filesystem::path folder =
            file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileSaves() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileSaves(const FileSaves&) = delete;
    FileSaves& operator=(const FileSaves&) = delete;

    bool Watching() const { return fd_ >= 0; }

    // The saves since the watch began. The kernel queues an event when the rename or the close
    // happens, so a save that has returned is counted.
    int Count() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name)
                    ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_;
    int count_ = 0;
};

} // namespace shelltest
