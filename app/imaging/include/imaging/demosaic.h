#pragma once

// The Bayer demosaic engines behind the eleven Bayer converters: the fast engine (modes 0 to 8:
// bilinear colour and the raw views, row kernels over a 3-row window) and the quality engine
// (modes 9 and 10: green by pattern recognition or gradient choice, then red and blue by colour
// differences, over a 5-row window). Both share the aperture (sharpening) stage, the fixed-point
// colour-matrix stage and the output stage with the colour-correction object's gamma tables.
//
// Input ZI_BAYER_S12: signed 16-bit samples with 12 significant bits, rows of (width + 7) & ~7
// samples. Output ZI_RGB32 (bytes blue, green, red, 0) or, for an output type of ZI_RGB48, words
// red, green, blue.

#include <cstddef>
#include <cstdint>

#include "imaging/converter.h"
#include "imaging/raw_unpack.h"

namespace imaging {

enum DemosaicMode : int {
    kDemosaicFastLinear = 0,
    kDemosaicGrayscale = 1,
    kDemosaicColor = 2,
    kDemosaicTiled = 3,
    kDemosaicGreen = 4,
    kDemosaicGreen1 = 5,
    kDemosaicGreen2 = 6,
    kDemosaicRed = 7,
    kDemosaicBlue = 8,
    kDemosaicPatternRecognition = 9,
    kDemosaicLarochePrescott = 10,
};

// Does nothing when a pointer is null, the frame is empty, the output geometry differs from the
// input's, or the mode is unknown. Modes above 8 go to DemosaicQuality.
void Demosaic(const BayerContext* context, const ImageInfo* input, const void* source,
              const ImageInfo* output, void* destination, int mode,
              SimdPath path = SimdPath::Vector);
void DemosaicQuality(const BayerContext* context, const ImageInfo* input, const void* source,
                     const ImageInfo* output, void* destination, int mode,
                     SimdPath path = SimdPath::Vector);

// Where the colours of the mosaic lie as the Bayer converters read a frame: the pattern flags of
// the Bayer context ("X Offset" and "Y Offset").
struct BayerLayout {
    bool greenFirst = true;    // the frame's first row begins with green
    bool blueRowFirst = false; // the first row is a blue-green row
};
enum BayerColour : int { kBayerRed = 0, kBayerGreen = 1, kBayerBlue = 2 };
// The colour the converters take the sample at column x of row y for.
BayerColour BayerColourAt(const BayerLayout& layout, uint32_t x, uint32_t y);

// The demosaic mode of each Bayer table entry, in list order.
inline constexpr int kBayerTableModes[11] = {9, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// The convert function of Bayer table entry `index` (0..10); null for any other index. Each does
// nothing unless the context is a Bayer context whose input info has type ZI_BAYER_S12.
ZiConvertFunction BayerConvertFunction(size_t index);

} // namespace imaging
