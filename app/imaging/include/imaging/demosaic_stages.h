#pragma once

// The per-row stages of the Bayer demosaic engines, each with a scalar form (the reference) and
// vector forms (SSE2 for runs of 8 pixels, AVX2 for runs of 16 where the processor has it, and
// for the colour stage with a gamma table AVX-512 for runs of 64 where it has that) that give the
// same values bit for bit.
//
// Lines of samples are "padded lines": the row's samples, clamped to kSampleMin..kSampleMax, with
// kLineMargin entries before index 0 and at least kLineMargin after index width - 1, where
// indices -2, -1, width and width + 1 hold the row mirrored about its edge samples. Within that
// sample range every sum the stages form fits 16 bits, which is what lets the vector forms work in
// 16-bit lanes. Plane and aperture lines hold PaddedWidth(width) entries and, like sample lines,
// kLineMargin spare entries on either side: the vector forms run whole vectors past the row's
// end and leave values there that nothing reads.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "imaging/matrix.h"
#include "imaging/raw_unpack.h"

namespace imaging::demosaic {

// Working samples have 12 significant bits; one more bit of headroom below keeps the black
// level's negative values. Anything outside is clipped when a row is read.
inline constexpr int kSampleMin = -4096;
inline constexpr int kSampleMax = 4095;
inline constexpr int kLineMargin = 32; // covers the reach of the widest vector past a row
inline constexpr int kCoefficientBits = 12;
inline constexpr int kMaxApertureStrength = 127;

constexpr int PaddedWidth(int width) {
    return (width + 7) & ~7;
}

// Index i of a run of `count` entries reflected about the run's first and last entries (-1 reads
// 1, count reads count - 2) and held within the run: rows beyond a frame's edge, and columns
// beyond a row's.
constexpr int MirrorIndex(int i, int count) {
    if (count <= 1)
        return 0;
    if (i < 0)
        i = -i;
    if (i >= count)
        i = 2 * (count - 1) - i;
    return std::clamp(i, 0, count - 1);
}

// Copies width samples into a padded line (dst points at index 0) and fills the mirror entries.
void LoadLine(const int16_t* src, int width, int16_t* dst, SimdPath path);

// Which column parity holds green in this row: 0 for rows that begin with green, else 1. The
// "row colour" is the colour of the row's other samples; the "other colour" lies in the rows
// above and below.
struct RowPlanes {
    int16_t* rowColour;
    int16_t* green;
    int16_t* otherColour;
};

// Bilinear interpolation of one row from the padded lines above (a), current (c), below (b).
void BilinearRow(const int16_t* a, const int16_t* c, const int16_t* b, int width, int greenParity,
                 const RowPlanes& out, SimdPath path);

// Green line of a row for the quality engine: raw green where the row has green, the mode's
// estimate elsewhere (pattern recognition: patternRecognition true; gradient choice: false), the
// four-neighbour mean within two columns of either edge, and for an odd width a last non-green
// column that repeats the green before it. rows[0..4] are the padded lines r-2 .. r+2. The result
// is written as a padded line (mirror entries filled).
void GreenLine(const int16_t* const rows[5], int width, int greenParity, bool patternRecognition,
               int16_t* green, SimdPath path);

// Red and blue by colour differences against the green lines gA, gC, gB of the rows above,
// current and below; a, c, b are the raw padded lines of the same rows.
void ColourDifferenceRow(const int16_t* a, const int16_t* c, const int16_t* b, const int16_t* gA,
                         const int16_t* gC, const int16_t* gB, int width, int greenParity,
                         const RowPlanes& out, SimdPath path);

// Aperture (sharpening) line from the padded lines r-2 .. r+2; strength 0..kMaxApertureStrength.
// Columns 0, 1, width - 2 and width - 1 are 0.
void ApertureRow(const int16_t* const rows[5], int width, int strength, int16_t* out,
                 SimdPath path);

// Fixed-point colour matrix: coefficients trunc(m x 2^shift), normally with 12 fraction bits.
// A matrix with an element of 8 or more in size (strong saturation on a strong matrix) gets as
// many fraction bits fewer as it needs to fit 16 bits, so the coefficients keep their ratios
// instead of being clipped one by one (which can turn a white pixel black).
struct FixedMatrix {
    int16_t k[3][3];
    int shift = kCoefficientBits;
};
FixedMatrix ToFixedMatrix(const CMatrixCC& m);

// In place on the planes: with a matrix, X' = sat16((kX0 R + kX1 G + kX2 B) >> shift) + A; without
// one X' = X + A; every addition saturates at 16 bits. aperture may be null (A = 0).
void ColourMatrixRow(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                     const int16_t* aperture, int width, SimdPath path);

// A gamma table: 8 x levels entries indexed by value + offset, the index held within the table.
template <typename T> struct GammaTable {
    const T* entries = nullptr;
    int offset = 0;
    int size = 0;
};

// The 8-bit table as the vector output stage reads it: only the entries from the last of the
// equal entries at the table's start to the first of the equal entries at its end, so a sample
// maps to an index by a saturating 16-bit add and a clamp to 0..last. Found from the table
// itself, so any table is read exactly as the scalar stage reads it.
struct CompactGamma {
    // last + 1 entries of the table, one byte each: the table of the output's reach, small
    // enough to stay in the first-level cache beside the rows it turns into pixels (a word per
    // entry took four times the room).
    std::vector<uint8_t> entries;
    int delta = 0; // added to a sample value
    int last = 0;
    bool usable = false; // false: no table, or one too large for 16-bit indices

    // The same entries in blocks of 16, where at most 256 blocks hold them all and within each
    // block every entry is equal to the one before or one above it (true of the usual curves,
    // whose steepest part climbs less than a level per entry): per block its first entry and a
    // 16-bit mask whose bit j says that entry 16b + j is one above entry 16b + j - 1 (bit 0 is 0).
    // Entry i is then blockBase[i >> 4] + the number of mask bits 0 .. (i & 15) set, which the
    // widest vector form computes for 64 lanes at once with byte permutes instead of a load an
    // entry. Blocks past the last are 0.
    bool blocks = false;
    std::array<uint8_t, 256> blockBase{};
    std::array<uint8_t, 256> blockRiseLow{};  // mask bits 0-7
    std::array<uint8_t, 256> blockRiseHigh{}; // mask bits 8-15

    void Build(const GammaTable<uint8_t>& gamma);
};

// Whether the vector path reads tables with blocks (CompactGamma::blocks) by their block form
// here: processors with AVX-512 byte permutes; elsewhere it reads CompactGamma::entries.
bool ColourOutputReadsBlocks();

// 4 bytes per pixel: blue, green, red, 0. Without a table each value is clamped to 0..4095 and
// shifted right by 4. The scalar reference of the output stage.
void OutputRow32(const int16_t* red, const int16_t* green, const int16_t* blue, int width,
                 const GammaTable<uint8_t>& gamma, uint8_t* out);
// The colour stage of a 4-byte row in one go: ColourMatrixRow, then OutputRow32. The vector
// paths read the table through `compact` (built from `gamma`). The planes may be changed.
void ColourOutputRow32(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                       const int16_t* aperture, int width, const GammaTable<uint8_t>& gamma,
                       const CompactGamma& compact, uint8_t* out, SimdPath path);
// 6 bytes per pixel: words red, green, blue. Without a table (v << 4) | (v >> 8) of the value
// clamped to 0..4095.
void OutputRow48(const int16_t* red, const int16_t* green, const int16_t* blue, int width,
                 const GammaTable<uint16_t>& gamma, uint16_t* out);

} // namespace imaging::demosaic
