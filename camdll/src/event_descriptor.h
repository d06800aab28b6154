// The stream buffers' events are eventfd descriptors. Each frame writes 8 bytes to its event, so a
// descriptor of anything else (a reused or mistaken number naming a file, a pipe or a socket)
// would have those bytes written into it: only an eventfd is accepted.
#pragma once

namespace ravicam {

// Where a process's descriptors are listed, one symbolic link each.
inline constexpr const char* kOwnDescriptorFolder = "/proc/self/fd";

// True when `fd` is open and names an eventfd: its link in `descriptorFolder` reads
// "anon_inode:[eventfd]". Where that folder does not exist (/proc not mounted), an eventfd is
// told by its inode, which every eventfd shares with a fresh one of our own (timerfd, signalfd
// and epoll descriptors share it too), and by poll, which reports an eventfd writable with
// POLLOUT alone (those three never report it writable; files, memfds and descriptors without a
// poll of their own add POLLWRNORM). An eventfd whose counter is full is then refused.
bool IsEventDescriptor(int fd, const char* descriptorFolder = kOwnDescriptorFolder);

// A close-on-exec duplicate of `fd` when it is an eventfd, else -1. The duplicate is Ravicam's:
// the application may close its own number while a stream runs, and the number may then be
// given to a file, which the stream must never write to.
int DuplicateEventDescriptor(int fd);

} // namespace ravicam
