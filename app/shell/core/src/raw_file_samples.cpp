/*
 * Copies a raw frame into a byte buffer of exactly pixelBytes times width times height, unpacking
 * 16-bit Bayer samples on the way where that works.
 */
#include "shell/raw_file_samples.h"

#include "imaging/raw_unpack.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zi::shell {

bool RawFileBytes(_zi_camera_t* camera, const RawFrame& raw, uint32_t pixelBytes,
                  std::vector<uint8_t>& out) {
    const imaging::FrameGeometry& g = raw.geometry;
    // A pixelBytes of 0 counts as 1. Starting the product with a size_t keeps it from being
    // computed in 32 bits where size_t is wider.
    const size_t bytes = size_t{std::max<uint32_t>(pixelBytes, 1)} * g.width * g.height;
    if (!raw.bytes || raw.capacity < bytes || bytes == 0) {
        out.clear();
        return false;
    }
    try {
        out.resize(bytes);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    unsigned bits = 0;
    const bool bayer = imaging::GetRawLayout(static_cast<int>(g.imageType), nullptr, &bits);
    if (bayer && pixelBytes == 2) {
        int32_t swizzle = 0;
        if (camera && camera->getMode && camera->getMode(camera, ZI_SWIZZLE_DEFAULT, &swizzle) != 0)
            swizzle = 0;
        static_assert(sizeof(int16_t) == 2);
        // Samples of at most 12 bits: the signed words hold them unchanged.
        if (imaging::UnpackRawFrame(raw.bytes.get(), raw.capacity,
                                    reinterpret_cast<int16_t*>(out.data()), out.size() / 2,
                                    g.width, g.height, static_cast<int>(g.imageType), 0.0f,
                                    swizzle != 0, false)) {
            return true;
        }
    }
    // Also reached when unpacking returned false. The copy covers the whole of out, so nothing of
    // a partial unpack stays in it.
    std::memcpy(out.data(), raw.bytes.get(), bytes);
    return true;
}

} // namespace zi::shell
