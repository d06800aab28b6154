// Aligned blocks, image buffers, copies, fills, grey/colour transfers and window correction.
#include "tvn_ImageProcessing.h"

#include "pixel_math.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The int just before every returned block holds its distance from the start of the heap
// block; the smallest distance is the size of that int.
constexpr std::size_t kOffsetFieldBytes = sizeof(int);

constexpr int kDefaultMBAlignment = 32;

// Read and written without a lock by design; atomic only so that a concurrent set is not a
// data race.
std::atomic<int> mbAlignment{kDefaultMBAlignment};

bool isUsableAlignment(int alignment) {
    return alignment == 0 || (alignment > 0 && (alignment & (alignment - 1)) == 0);
}

// Bytes after the usable area are marked inaccessible, so that a routine writing one byte past
// a buffer of this library is caught under AddressSanitizer as it is for plain heap memory.
// Freeing needs no unpoisoning: the sanitizer's allocator rewrites the whole chunk's state.
void poisonTail([[maybe_unused]] unsigned char* tail, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(tail, bytes);
#endif
}

} // namespace

extern "C" {

TVN_IMGPROC_API void* _tvn_AllocateMemory_(int size, int alignment) {
    if (size <= 0 || !isUsableAlignment(alignment))
        return nullptr;
    // Both ints are non-negative here, so the sum cannot overflow a size_t.
    const std::size_t total =
        static_cast<std::size_t>(size) + static_cast<std::size_t>(alignment) + kOffsetFieldBytes;
    auto* start = static_cast<unsigned char*>(std::malloc(total));
    if (start == nullptr)
        return nullptr;

    std::size_t distance = kOffsetFieldBytes;
    if (alignment != 0) {
        const auto startAddress = reinterpret_cast<std::uintptr_t>(start);
        const auto mask = ~static_cast<std::uintptr_t>(alignment - 1);
        const std::uintptr_t aligned =
            (startAddress + static_cast<std::uintptr_t>(alignment) + (kOffsetFieldBytes - 1)) &
            mask;
        distance = aligned - startAddress;
    }
    unsigned char* block = start + distance;
    const int storedDistance = static_cast<int>(distance);
    std::memcpy(block - kOffsetFieldBytes, &storedDistance, sizeof storedDistance);
    poisonTail(block + size, total - distance - static_cast<std::size_t>(size));
    return block;
}

TVN_IMGPROC_API void _tvn_FreeMemory_(void* block) {
    if (block == nullptr)
        return;
    auto* bytes = static_cast<unsigned char*>(block);
    int distance = 0;
    std::memcpy(&distance, bytes - kOffsetFieldBytes, sizeof distance);
    std::free(bytes - distance);
}

TVN_IMGPROC_API unsigned char* tvn_AllocateBuffer(int width, int height, int is4byte) {
    std::size_t bytes = 0;
    if (!tvn::imageByteCount(width, height, is4byte != 0, bytes) ||
        bytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    return static_cast<unsigned char*>(
        _tvn_AllocateMemory_(static_cast<int>(bytes), mbAlignment.load(std::memory_order_relaxed)));
}

TVN_IMGPROC_API void tvn_FreeBuffer(unsigned char* buffer) {
    _tvn_FreeMemory_(buffer);
}

TVN_IMGPROC_API int tvn_GetMBAlignment(void) {
    return mbAlignment.load(std::memory_order_relaxed);
}

// An alignment that is neither 0 nor a power of two cannot place a block; it is not taken and
// the alignment in force is returned, so the caller can see that the call did not take effect.
TVN_IMGPROC_API int tvn_SetMBAlignment(int alignment) {
    if (!isUsableAlignment(alignment))
        return mbAlignment.load(std::memory_order_relaxed);
    mbAlignment.store(alignment, std::memory_order_relaxed);
    return alignment;
}

TVN_IMGPROC_API int tvn_CopyBuffer(unsigned char* dst, const unsigned char* src, int width,
                                   int height, int is4byte) {
    std::size_t bytes = 0;
    if (dst == nullptr || src == nullptr || !tvn::imageByteCount(width, height, is4byte, bytes))
        return tvn::kRefused;
    // Overlap is outside the contract, but a move costs nothing and keeps such a call defined.
    std::memmove(dst, src, bytes);
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_FillValue(void* buffer, int width, int height, int value, int is4byte) {
    std::size_t bytes = 0;
    if (buffer == nullptr || !tvn::imageByteCount(width, height, is4byte, bytes))
        return tvn::kRefused;
    auto* out = static_cast<unsigned char*>(buffer);
    if (!is4byte) {
        std::memset(out, value & 0xFF, bytes);
        return tvn::kOk;
    }
    // The int is laid down least significant byte first, whatever the host's byte order.
    const auto word = static_cast<std::uint32_t>(value);
    const unsigned char pixel[4] = {
        static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    for (std::size_t i = 0; i < bytes; i += 4)
        std::memcpy(out + i, pixel, 4);
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_CopyColor2Gray(unsigned char* plane, const unsigned char* frame, int width,
                                       int height, int component) {
    if (plane == nullptr || frame == nullptr || width <= 0 || height <= 0 ||
        !tvn::isColourComponent(component))
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    const unsigned char* source = frame + component;
    for (std::size_t i = 0; i < pixels; ++i)
        plane[i] = source[4 * i];
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_CopyGray2Color(unsigned char* frame, const unsigned char* plane, int width,
                                       int height, int component) {
    if (frame == nullptr || plane == nullptr || width <= 0 || height <= 0 || component < 0 ||
        component > 3)
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    if (component == 3) {
        for (std::size_t i = 0; i < pixels; ++i) {
            unsigned char* pixel = frame + 4 * i;
            pixel[tvn::kBlue] = plane[i];
            pixel[tvn::kGreen] = plane[i];
            pixel[tvn::kRed] = plane[i];
            pixel[3] = 0;
        }
        return tvn::kOk;
    }
    unsigned char* target = frame + component;
    for (std::size_t i = 0; i < pixels; ++i)
        target[4 * i] = plane[i];
    return tvn::kOk;
}

// Only the swap and the two outer clamps: a window wholly right of or below the image stays
// reversed, which the statistics routines rely on to count nothing.
TVN_IMGPROC_API void tvn_CorrectWindowCoordinate(int* x0, int* y0, int* x1, int* y1, int width,
                                                 int height) {
    if (x0 == nullptr || y0 == nullptr || x1 == nullptr || y1 == nullptr)
        return;
    if (*x1 < *x0)
        std::swap(*x0, *x1);
    if (*x0 < 0)
        *x0 = 0;
    if (*x1 >= width)
        *x1 = width - 1;
    if (*y1 < *y0)
        std::swap(*y0, *y1);
    if (*y0 < 0)
        *y0 = 0;
    if (*y1 >= height)
        *y1 = height - 1;
}

} // extern "C"
