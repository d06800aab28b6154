// The raw-frame blocks this library handed out (tvn_AllocRAWBuffer) and their sizes. A block is
// sized for the format of its day; after a change of format or bit depth a frame may no longer
// fit it: a frame is never copied into a block that cannot hold it, nor read as a frame larger
// than the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace ravicam {

class RawBufferBlocks {
public:
    void add(const void* block, size_t bytes);
    void remove(const void* block);
    // Bytes from `p` to the end of the block that holds it; none when `p` lies in no block
    // handed out (the application's own memory, of which nothing is known).
    std::optional<size_t> roomAt(const void* p) const;
    // False only when `p` lies in a block handed out that holds fewer than `bytes` from `p`:
    // reading or writing that many bytes there would leave the block.
    bool fits(const void* p, size_t bytes) const;

private:
    mutable std::mutex mutex_;
    std::map<uintptr_t, size_t> blocks_; // start address -> bytes
};

// The one list of the process: blocks outlive the cameras they were sized for. Never destroyed.
RawBufferBlocks& rawBufferBlocks();

} // namespace ravicam
