#pragma once

// Raw sensor frames into the pipeline's working samples (ZI_BAYER_S12: signed 16-bit samples on
// a 12-bit scale, rows padded to a multiple of 8 samples), and the software gain on them.

#include <cstddef>
#include <cstdint>

#include "simd/simd_path.h"

namespace imaging {

// Which implementation runs. Every path gives the same samples bit for bit; the scalar one is
// the reference the tests hold the vector ones to.
using SimdPath = zi::simd::SimdPath;

// x86-64 always has SSE2, so this only reports what the vector paths rely on.
void DetectSSE2();
bool HasSSE2();
// The path that runs for a request on this processor (Vector: AVX2 where present, else SSE2).
SimdPath ResolvedPath(SimdPath requested);

// (zoom factor, bits per sample) of a raw Bayer type; false, outputs unchanged, for any other.
bool GetRawLayout(int imageType, unsigned* zoom, unsigned* bits);

// Row length in samples of the working frames.
constexpr unsigned PaddedRowSamples(unsigned width) {
    return (width + 7u) & ~7u;
}

// Bytes a raw frame of this type and size occupies; 0 for a type GetRawLayout refuses.
size_t RawFrameBytes(int imageType, unsigned width, unsigned height);

// Samples UnpackRawFrame writes (rows padded with signed output, else width samples long).
size_t UnpackedSampleCount(unsigned width, unsigned height, bool signedOutput);

// The black offset, in raw counts, the unpacker will really use: a value that is not a number or
// below 0 counts as 0, and at most 2^bits - 2 so the rescale factor stays finite and positive.
float UsableBlackOffset(float offset, unsigned bits);

// The factor that stretches (code - offset) of a raw type of these bits to the 12-bit scale.
float RescaleFactor(unsigned bits, float offset);

// How a working frame was unpacked: the raw bits per sample and the usable offset taken away.
struct UnpackOffset {
    unsigned bits = 12;
    float offset = 0.0f;
};

// Turns a raw frame into samples. With signedOutput the samples are rescaled to 0..4095 with the
// offset removed (values below the offset turn negative, saturated to the 16-bit range) and the
// rows are padded (padding zeroed); without it they keep their raw value. Every value is
// truncated toward zero. False, nothing written, for a refused type, a null pointer, or a source
// or destination smaller than the geometry needs.
bool UnpackRawFrame(const void* raw, size_t rawBytes, int16_t* out, size_t outSamples,
                    unsigned width, unsigned height, int imageType, float offset, bool swizzled,
                    bool signedOutput, SimdPath path = SimdPath::Vector);

// Lowest and highest sample the software gain produces.
inline constexpr int kGainFloor = -175;
inline constexpr int kGainCeiling = 4095;

// Multiplies the first width samples of each padded row in place, truncating toward zero and
// clamping to [kGainFloor, kGainCeiling]. Does nothing for a gain below 1.01, a gain that is not
// finite, no rows, or a buffer smaller than the geometry. Always returns false: the result stays
// in the caller's buffer, so the display thread never swaps after it.
bool ApplyGainRows(int16_t* samples, size_t sampleCount, unsigned width, unsigned height,
                   float gain, SimdPath path = SimdPath::Vector);

// Zero-filled blocks aligned to 16 bytes; null when the heap refuses. AlignedFree ignores null.
void* AlignedAlloc(size_t size);
void AlignedFree(void* block);

} // namespace imaging
