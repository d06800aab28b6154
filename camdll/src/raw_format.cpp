/*
 * Maps device image types to interface codes and computes frame sizes from either. The camera
 * functions read the published format and pass it to the plain ones. A type without a code yields
 * code 0, yet its size is the whole grab's.
 */
#include "raw_format.h"

#include "camera_record.h"

namespace ravicam {

int rawFormatCodeOf(int imageType) {
    switch (imageType) {
    case ZI_BAYER_8:
        return kRawBayer8;
    case ZI_BAYER_10:
        return kRawBayer10;
    case ZI_YCBCR:
        return kRawYCbCr422;
    default:
        return 0;
    }
}

int RawFormatCode(const CameraRecord& record) {
    return rawFormatCodeOf(record.format().imageType);
}

uint32_t CurrentFrameByteSize(const CameraRecord& record) {
    const SensorFormat format = record.format();
    return frameByteSize(format.imageType, format.width, format.height, format.bufferSize);
}

uint32_t frameByteSize(int imageType, int width, int height, uint32_t bufferSize) {
    // A width or height below 1 counts as no pixels, so the coded types then give 0 bytes.
    const uint32_t pixels =
        width > 0 && height > 0 ? static_cast<uint32_t>(width) * static_cast<uint32_t>(height) : 0;
    switch (imageType) {
    case ZI_BAYER_8:
        return pixels;
    case ZI_BAYER_10:
    case ZI_YCBCR:
        return 2 * pixels;
    default:
        return bufferSize;
    }
}

uint32_t RawFormatByteSize(int width, int height, int code) {
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // The limit keeps the doubled size within 32 bits: 2 * 0x7FFFFFFF is 0xFFFFFFFE.
    if (pixels < 0 || pixels > 0x7FFFFFFF)
        return 0;
    switch (code) {
    case kRawBayer8:
        return static_cast<uint32_t>(pixels);
    case kRawBayer10:
    case kRawYCbCr422:
        return static_cast<uint32_t>(2 * pixels);
    default:
        return 0;
    }
}

} // namespace ravicam
