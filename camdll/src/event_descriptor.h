// The stream buffers' events are eventfd descriptors. Each frame writes 8 bytes to its event, so a
// descriptor of anything else (a reused or mistaken number naming a file, a pipe or a socket)
// would have those bytes written into it: only an eventfd is accepted.
#pragma once

namespace ravicam {

// True when `fd` is open and names an eventfd (its /proc/self/fd link reads
// "anon_inode:[eventfd]").
bool IsEventDescriptor(int fd);

} // namespace ravicam
