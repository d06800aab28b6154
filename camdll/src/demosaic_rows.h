// The vector row kernels of the Bayer demosaic engine, one table per instruction set (SSE2 and
// AVX2, from one template source in demosaic_rows.inl). Each computes for a run of pixels what
// ReferenceDemosaic computes pixel by pixel (demosaic_reference.h).
//
// A kernel covers a run of columns in whole vectors, the last one placed to end exactly at the
// run's end (overlapping the one before; the values are the same either way), so it needs the
// run to be at least one vector long; kernels return false, having written nothing, for a
// shorter run. Samples are read one column before and after the run (two for the green of
// quality 2). Rows of the mosaic start G R on even rows and B G on odd rows.
#pragma once

#include <cstdint>

namespace ravicam::demosaic {

// One frame's sample format: 8-bit samples, or 16-bit words with the value in the low bits
// (mask), and the shift that brings values to 8 bits.
struct SampleFormat {
    int max;   // 2^depth - 1
    int shift; // depth - 8
};

// Output pixels of 3 or 4 bytes; 4-byte pixels keep their fourth byte.
struct PixelRow {
    uint8_t* pixels; // the pixel of column 0
    int pixelSize;
};

template <typename Sample> struct RowKernelsFor {
    // Quality 0 and 1 over columns [first, end) of row r (rows[0..2]: r - 1, r, r + 1).
    bool (*edgeSensing)(const Sample* const rows[3], int first, int end, int rowParity,
                        SampleFormat format, PixelRow out);
    // Quality 2 green (8-bit values in 16-bit entries) over columns [first, end) of a row with
    // two rows of samples above and below it (rows[0..4]: r - 2 .. r + 2), where every red or
    // blue site takes the gradient-corrected value.
    bool (*gradientGreen)(const Sample* const rows[5], int first, int end, int rowParity,
                          SampleFormat format, int16_t* green);
    // Quality 2 red and blue over columns [first, end) of row r from the samples and the output
    // greens of rows r - 1, r, r + 1; writes whole pixels (blue, green, red).
    bool (*redBlue)(const Sample* const rows[3], const int16_t* const greens[3], int first, int end,
                    int rowParity, SampleFormat format, PixelRow out);
};

struct RowKernels {
    RowKernelsFor<uint8_t> bytes;
    RowKernelsFor<uint16_t> words;
    int lanes;
};

const RowKernels& Sse2RowKernels();
const RowKernels& Avx2RowKernels();

} // namespace ravicam::demosaic
