#include "raw_buffer_blocks.h"

namespace ravicam {

void RawBufferBlocks::add(const void* block, size_t bytes) {
    if (block == nullptr)
        return;
    std::lock_guard lock(mutex_);
    blocks_[reinterpret_cast<uintptr_t>(block)] = bytes;
}

void RawBufferBlocks::remove(const void* block) {
    std::lock_guard lock(mutex_);
    blocks_.erase(reinterpret_cast<uintptr_t>(block));
}

std::optional<size_t> RawBufferBlocks::roomAt(const void* p) const {
    const auto address = reinterpret_cast<uintptr_t>(p);
    std::lock_guard lock(mutex_);
    auto after = blocks_.upper_bound(address);
    if (after == blocks_.begin())
        return std::nullopt;
    const auto& [start, bytes] = *std::prev(after);
    if (address - start >= bytes)
        return std::nullopt;
    return bytes - (address - start);
}

bool RawBufferBlocks::fits(const void* p, size_t bytes) const {
    const std::optional<size_t> room = roomAt(p);
    return !room || *room >= bytes;
}

RawBufferBlocks& rawBufferBlocks() {
    // Never destroyed: the capture threads check the stream's blocks against it for every frame,
    // up to the moment they leave at the process's end, whenever that list was first built.
    static RawBufferBlocks* const blocks = new RawBufferBlocks;
    return *blocks;
}

} // namespace ravicam
