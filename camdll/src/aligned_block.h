// Aligned heap blocks for every frame and work buffer: the int just before the returned address
// holds the distance back to the start of the heap block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ravicam {

// Null for size 0 or when the heap refuses. alignment 0 means none; otherwise a power of two.
void* AllocAlignedBlock(size_t size, size_t alignment);
void FreeAlignedBlock(void* p);

struct AlignedBlockDeleter {
    void operator()(uint8_t* p) const { FreeAlignedBlock(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedBlockDeleter>;

inline AlignedBuffer allocateBuffer(size_t size, size_t alignment = 128) {
    return AlignedBuffer(static_cast<uint8_t*>(AllocAlignedBlock(size, alignment)));
}

} // namespace ravicam
