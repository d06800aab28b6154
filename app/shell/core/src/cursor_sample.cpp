/*
 * Finds the raw sample and the displayed colour under a cursor given in raw-frame coordinates. The
 * raw value is read first, either through the unpacker or directly from the bytes, and the
 * position is then scaled to the picture, which may differ in size. A position outside the frame,
 * a buffer too small or a picture that is not ZI_RGB32 gives no sample.
 */
#include "shell/cursor_sample.h"

#include "imaging/raw_unpack.h"

#include "zidlib.h"

namespace zi::shell {

std::optional<uint16_t> RawSampleAt(const RawFrame& raw, uint32_t x, uint32_t y, bool swizzled) {
    const imaging::FrameGeometry& g = raw.geometry;
    if (!raw.bytes || x >= g.width || y >= g.height)
        return std::nullopt;
    const size_t pixel = size_t{y} * g.width + x;
    const int type = static_cast<int>(g.imageType);
    unsigned bits = 0;
    if (imaging::GetRawLayout(type, nullptr, &bits)) {
        // One pixel through the unpacker, so a swizzled sample reads as the sensor's value.
        const size_t bytes = bits == 8 ? 1 : 2;
        // The end of this pixel must lie within the buffer, not just its start.
        if ((pixel + 1) * bytes > raw.capacity)
            return std::nullopt;
        int16_t sample = 0;
        if (!imaging::UnpackRawFrame(raw.bytes.get() + pixel * bytes, bytes, &sample, 1, 1, 1, type,
                                     0.0f, swizzled, false)) {
            return std::nullopt;
        }
        // The unpacker delivers signed 16 bits; the cast makes a sample above 32767 positive
        // again.
        return static_cast<uint16_t>(sample);
    }
    const size_t frameBytes = imaging::FrameBytes(g.imageType, g.width, g.height);
    const size_t pixels = size_t{g.width} * g.height;
    // The direct read needs a whole number of bytes per pixel, otherwise the pixel's offset could
    // not be computed.
    if (frameBytes == 0 || pixels == 0 || frameBytes % pixels != 0 || frameBytes > raw.capacity)
        return std::nullopt;
    const size_t bytes = frameBytes / pixels;
    const uint8_t* at = raw.bytes.get() + pixel * bytes;
    return bytes == 1 ? at[0] : static_cast<uint16_t>(at[0] | at[1] << 8);
}

std::optional<CursorSample> SampleAtCursor(const RawFrame& raw, const imaging::FrameBuffer& picture,
                                           int x, int y, bool swizzled) {
    if (x < 0 || y < 0)
        return std::nullopt;
    const auto rawValue =
        RawSampleAt(raw, static_cast<uint32_t>(x), static_cast<uint32_t>(y), swizzled);
    const imaging::FrameGeometry& rawGeometry = raw.geometry;
    const imaging::FrameGeometry& shown = picture.geometry;
    // A raw value also proves that the raw width and height are not zero, so the divisions below
    // are defined.
    if (!rawValue || shown.imageType != ZI_RGB32 || shown.width == 0 || shown.height == 0 ||
        !imaging::HoldsFrame(picture.data, picture.capacity, shown)) {
        return std::nullopt;
    }
    // Raw column 1001 of 1280 falls on column 500 of a picture 640 wide. As x is below the raw
    // width, the result stays below the shown width.
    const uint64_t px = uint64_t(x) * shown.width / rawGeometry.width;
    const uint64_t py = uint64_t(y) * shown.height / rawGeometry.height;
    const auto* pixel = static_cast<const uint8_t*>(picture.data) + (py * shown.width + px) * 4;
    CursorSample sample;
    sample.x = x;
    sample.y = y;
    sample.raw = *rawValue;
    sample.blue = pixel[0];
    sample.green = pixel[1];
    sample.red = pixel[2];
    return sample;
}

} // namespace zi::shell
