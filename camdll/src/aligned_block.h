// Aligned heap blocks for every frame and work buffer, from the image-processing library's
// allocator (the int just before the returned address holds the distance back to the start of
// the heap block), so the module keeps one kind of block.
#pragma once

#include "tvn_ImageProcessing.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ravicam {

struct AlignedBlockDeleter {
    void operator()(uint8_t* p) const { _tvn_FreeMemory_(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedBlockDeleter>;

// Null for size 0, a size beyond the allocator's int, or when the heap refuses. alignment 0
// means none; otherwise a power of two.
inline AlignedBuffer allocateBuffer(size_t size, size_t alignment = 128) {
    if (size == 0 || size > static_cast<size_t>(INT_MAX) ||
        alignment > static_cast<size_t>(INT_MAX))
        return AlignedBuffer();
    return AlignedBuffer(static_cast<uint8_t*>(
        _tvn_AllocateMemory_(static_cast<int>(size), static_cast<int>(alignment))));
}

} // namespace ravicam
