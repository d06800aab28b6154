#pragma once

// The built-in converter tables and the convert functions behind them. Every output is ZI_RGB32:
// bytes blue, green, red and a fourth byte written as 0.

#include <span>

#include "imaging/converter.h"
#include "imaging/raw_unpack.h"

namespace imaging {

std::span<const ConverterDescriptor> YCbCrConverterTable();     // input ZI_YCBCR, five entries
std::span<const ConverterDescriptor> PackedRgbConverterTable(); // one entry each for types 8..11
// The eleven Bayer converters (input ZI_BAYER_S12), in list order.
std::span<const ConverterDescriptor> BayerConverterTable();

// "YCbCr to RGB" with an explicit implementation; the table entry uses the vector one.
void ConvertYCbCrToRgb(const YCbCrContext& context, const ImageInfo& input, const void* source,
                       const ImageInfo& output, void* destination, SimdPath path);

void ConvertYCbCrToRgbEntry(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertYOnly(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertCbCrOnly(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertCbOnly(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertCrOnly(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertRgb565(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertRgb555(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertRgb444X(void*, const ImageInfo*, const void*, const ImageInfo*, void*);
void ConvertRgbX444(void*, const ImageInfo*, const void*, const ImageInfo*, void*);

} // namespace imaging
