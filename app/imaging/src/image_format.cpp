/*
 * Gives the byte size of a frame from its pixel type and dimensions and checks a buffer against
 * it; a type outside the list counts as size 0, which HoldsFrame refuses.
 */
#include "imaging/image_format.h"

#include "imaging/raw_unpack.h"
#include "zidlib.h"

namespace imaging {

size_t FrameBytes(uint32_t imageType, uint32_t width, uint32_t height) {
    // Widened first, so the product isn't formed in 32 bits.
    const size_t pixels = size_t{width} * height;
    switch (imageType) {
    case ZI_BAYER_8:
    case ZI_BAYER_8_ZOOM2:
    case ZI_BAYER_8_ZOOM4:
        return pixels;
    case ZI_BAYER_10:
    case ZI_BAYER_10_ZOOM2:
    case ZI_BAYER_10_ZOOM4:
    case ZI_BAYER_12:
    case ZI_YCBCR:
    case ZI_RGB565:
    case ZI_RGB555:
    case ZI_RGB444X:
    case ZI_RGBX444:
        return pixels * 2;
    case ZI_RGB24:
        return pixels * 3;
    case ZI_RGB32:
        return pixels * 4;
    case ZI_BAYER_S12:
        // Rows of this type carry padding, so the size comes from the padded row length.
        return size_t{PaddedRowSamples(width)} * height * 2;
    case ZI_RGB48:
        return pixels * 6;
    default:
        return 0;
    }
}

bool HoldsFrame(const void* data, size_t capacity, const FrameGeometry& geometry) {
    const size_t needed = FrameBytes(geometry.imageType, geometry.width, geometry.height);
    return data != nullptr && needed != 0 && capacity >= needed;
}

} // namespace imaging
