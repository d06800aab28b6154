// Raw format codes of the tvn_ interface and the conversions of a raw frame to colour.
#pragma once

#include <cstdint>

namespace ravicam {

class CameraRecord;

inline constexpr int kRawBayer8 = 81;
inline constexpr int kRawBayer10 = 82;
inline constexpr int kRawYCbCr422 = 83;

// The code of a device image type; 0 for types without one.
int rawFormatCodeOf(int imageType);
// The code of the camera's current image type (its published format).
int RawFormatCode(const CameraRecord& record);
// Bytes of a width x height frame of `imageType`; `bufferSize` (the whole grab) for types
// without a code.
uint32_t frameByteSize(int imageType, int width, int height, uint32_t bufferSize);
// Bytes of a frame in the camera's present (published) format; 0 without a sensor.
uint32_t CurrentFrameByteSize(const CameraRecord& record);
// Bytes of a frame of a raw format code; 0 for other codes or sizes.
uint32_t RawFormatByteSize(int width, int height, int code);

} // namespace ravicam
