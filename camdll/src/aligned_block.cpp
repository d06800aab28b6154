/*
 * Hands out heap blocks at a chosen power-of-two alignment and frees them, storing just before
 * each returned address the distance back to malloc's pointer.
 */
#include "aligned_block.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace ravicam {

void* AllocAlignedBlock(size_t size, size_t alignment) {
    if (size == 0)
        return nullptr;
    if (alignment != 0 && (alignment & (alignment - 1)) != 0)
        return nullptr;
    const size_t extra = alignment == 0 ? 4 : alignment + 4;
    if (size > std::numeric_limits<size_t>::max() - extra)
        return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(size + extra));
    if (block == nullptr)
        return nullptr;
    uint8_t* user = block + 4;
    if (alignment != 0) {
        // Rounding down from here leaves at least 4 bytes for the distance: with alignment 128, a
        // block at 0x1010 gives 0x1080, distance 112.
        const uintptr_t start = reinterpret_cast<uintptr_t>(block) + alignment + 3;
        user = reinterpret_cast<uint8_t*>(start & ~(static_cast<uintptr_t>(alignment) - 1));
    }
    const int32_t distance = static_cast<int32_t>(user - block);
    std::memcpy(user - 4, &distance, sizeof distance);
    return user;
}

void FreeAlignedBlock(void* p) {
    if (p == nullptr)
        return;
    auto* user = static_cast<uint8_t*>(p);
    int32_t distance = 0;
    // Only a pointer from AllocAlignedBlock has this distance before it; free needs malloc's own
    // address.
    std::memcpy(&distance, user - 4, sizeof distance);
    std::free(user - distance);
}

} // namespace ravicam
