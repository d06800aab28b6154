/*
 * Takes mosaic lines one row at a time to finished pixels: samples are clamped and padded by
 * mirroring, the missing colours interpolated, sharpening and a colour matrix applied, and the
 * result sent through a gamma table or a plain 12-bit scaling. Each dispatching row function asks
 * StagesFor for a vector table; without one the scalar loop does the whole row, and where a kernel
 * stops early it finishes the remaining pixels. Interpolation reads neighbours outside the row, so
 * lines need their padding first, and ColourDifferenceRow needs the green lines of all three rows
 * it reads. The scalar loops define the arithmetic, so a change to rounding or saturation here
 * must be repeated in the kernels.
 */
#include "imaging/demosaic_stages.h"

#include "demosaic_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging::demosaic {

namespace {

// Clips where a plain cast would wrap and flip the sign, as the saturating 16-bit adds of the
// vector code do.
int Sat16(int v) {
    return std::clamp(v, -32768, 32767);
}

// Writes two samples on either side of the row, so `line` must point at least two samples into its
// buffer. It has to run after the row is complete, both because it copies from it and because
// vector kernels may leave garbage in the right margin.
void FillMirror(int16_t* line, int width) {
    for (int x : {-2, -1, width, width + 1})
        line[x] = line[MirrorIndex(x, width)];
}

// --- Bilinear ------------------------------------------------------------------------------------

void BilinearScalar(const int16_t* a, const int16_t* c, const int16_t* b, int x0, int x1,
                    int greenParity, const RowPlanes& out) {
    for (int x = x0; x < x1; ++x) {
        const int horizontal = c[x - 1] + c[x + 1];
        const int vertical = a[x] + b[x];
        const int diagonal = a[x - 1] + a[x + 1] + b[x - 1] + b[x + 1];
        // On a green site the left and right neighbours hold the row's own colour and those above
        // and below the other one. On the remaining sites the centre is the row's colour and the
        // diagonals are the other.
        if ((x & 1) == greenParity) {
            out.rowColour[x] = static_cast<int16_t>(horizontal >> 1);
            // The diagonal neighbours of a green site are green too, so the sample is smoothed
            // with half the weight on itself: diagonals summing to 400 around a centre of 120 give
            // (100 + 120) >> 1 = 110.
            out.green[x] = static_cast<int16_t>(((diagonal >> 2) + c[x]) >> 1);
            out.otherColour[x] = static_cast<int16_t>(vertical >> 1);
        } else {
            out.rowColour[x] = c[x];
            out.green[x] = static_cast<int16_t>((horizontal + vertical) >> 2);
            out.otherColour[x] = static_cast<int16_t>(diagonal >> 2);
        }
    }
}

// --- Green estimates -----------------------------------------------------------------------------

int PatternGreen(const int16_t* const r[5], int x) {
    const int16_t* a2 = r[0];
    const int16_t* a1 = r[1];
    const int16_t* c = r[2];
    const int16_t* b1 = r[3];
    const int16_t* b2 = r[4];
    const int n = a1[x], w = c[x - 1], e = c[x + 1], s = b1[x];
    const int m = (n + w + e + s + 2) >> 2;
    // One bit for each green neighbour above the rounded mean: 1 north, 2 west, 4 east, 8 south.
    // All four cannot exceed their own mean, so 15 never occurs and the default case sees only 5
    // and 10.
    const int mask = (n > m ? 1 : 0) | (w > m ? 2 : 0) | (e > m ? 4 : 0) | (s > m ? 8 : 0);
    // lo and hi are the middle two of the four neighbours in sorted order, found without a sort:
    // n=10, w=40, e=20, s=30 gives lo=20 and hi=30. They are the min and max of the same pair, so
    // lo <= hi holds for the clamps below.
    const int lo = std::min(std::max(std::min(n, w), std::min(e, s)),
                            std::min(std::max(n, w), std::max(e, s)));
    const int hi = std::max(std::max(std::min(n, w), std::min(e, s)),
                            std::min(std::max(n, w), std::max(e, s)));
    switch (mask) {
    case 0:
        // With none above the rounded mean, all four lie within 2 of it, so any one of them
        // serves.
        return n;
    case 1:
    case 2:
    case 4:
    case 8:
    case 7:
    case 11:
    case 13:
    case 14:
        // One neighbour stands apart from the other three, and the median drops it: 10, 10, 10, 50
        // has mean 20 and yields 10.
        return (lo + hi) >> 1;
    case 6:
    case 9: {
        // Opposite neighbours agree, as on a stripe. The eight greens further out tell which pair
        // the pixel belongs to: with w=e=100, n=s=20 and m=60, surroundings of 40 give 2 * 60 - 40
        // = 80, towards the bright pair, and the clamp keeps the result between the middle values.
        const int v = (a2[x - 1] + a2[x + 1] + a1[x - 2] + a1[x + 2] + b1[x - 2] + b1[x + 2] +
                       b2[x - 1] + b2[x + 1] + 4) >>
                      3;
        return std::clamp(2 * m - v, lo, hi);
    }
    case 3:
    case 12: {
        // North and west are on one side of a diagonal edge, east and south on the other. The four
        // greens sampled lie along that edge, up right and down left, and their mean is mirrored
        // about the middle of lo and hi: 100, 100, 20, 20 with v=30 gives 90.
        const int v = (a2[x + 1] + a1[x + 2] + b1[x - 2] + b2[x - 1] + 2) >> 2;
        return std::clamp(lo + hi - v, lo, hi);
    }
    default: { // 5, 10
        // The same for an edge along the other diagonal, so the greens come from up left and down
        // right.
        const int v = (a2[x - 1] + a1[x - 2] + b1[x + 2] + b2[x + 1] + 2) >> 2;
        return std::clamp(lo + hi - v, lo, hi);
    }
    }
}

int GradientGreen(const int16_t* const r[5], int x) {
    const int16_t* c = r[2];
    // alpha and beta measure how far the centre departs from the mean of its same-coloured
    // neighbours two columns or two rows away. The direction with the smaller departure crosses no
    // strong edge, so green is averaged along it; a tie uses both.
    const int alpha = std::abs(((c[x - 2] + c[x + 2]) >> 1) - c[x]);
    const int beta = std::abs(((r[0][x] + r[4][x]) >> 1) - c[x]);
    const int h = (c[x - 1] + c[x + 1]) >> 1;
    const int v = (r[1][x] + r[3][x]) >> 1;
    if (alpha < beta)
        return h;
    if (alpha > beta)
        return v;
    return (h + v) >> 1;
}

// The vector stages for a path, or null for the scalar reference.
const VectorStages* StagesFor(SimdPath path) {
    // The AVX-512 colour stage has no table here; ColourOutputRow32 selects it separately on top
    // of the AVX2 path.
    switch (ResolvedPath(path)) {
    case SimdPath::AVX2:
        return &Avx2Stages();
    case SimdPath::SSE2:
        return &Sse2Stages();
    default:
        return nullptr;
    }
}

} // namespace

void LoadLine(const int16_t* src, int width, int16_t* dst, SimdPath path) {
    int x = 0;
    if (const VectorStages* stages = StagesFor(path))
        x = stages->loadLine(src, width, dst);
    // Continues from where the kernel stopped, or from 0 on the scalar path.
    for (; x < width; ++x)
        dst[x] = static_cast<int16_t>(std::clamp<int>(src[x], kSampleMin, kSampleMax));
    FillMirror(dst, width);
}

void BilinearRow(const int16_t* a, const int16_t* c, const int16_t* b, int width, int greenParity,
                 const RowPlanes& out, SimdPath path) {
    if (const VectorStages* stages = StagesFor(path)) {
        stages->bilinear(a, c, b, width, greenParity, out);
    } else {
        BilinearScalar(a, c, b, 0, width, greenParity, out);
    }
}

// Fills one full green line for rows[2]: measured samples are copied at green sites and estimated
// elsewhere. The edge columns are then redone and the padding written, since ColourDifferenceRow
// reads green one column outside the row.
void GreenLine(const int16_t* const rows[5], int width, int greenParity, bool patternRecognition,
               int16_t* green, SimdPath path) {
    const int16_t* c = rows[2];
    if (const VectorStages* stages = StagesFor(path)) {
        stages->greenEstimates(rows, width, greenParity, patternRecognition, green);
    } else {
        for (int x = 0; x < width; ++x) {
            if ((x & 1) == greenParity) {
                green[x] = c[x];
            } else {
                green[x] = static_cast<int16_t>(patternRecognition ? PatternGreen(rows, x)
                                                                   : GradientGreen(rows, x));
            }
        }
    }
    // Near the edges the estimates would reach past the mirrored columns: the four-neighbour mean.
    for (int x : {0, 1, width - 2, width - 1}) {
        // The bounds test covers rows narrower than four pixels, where the list holds repeated or
        // outside columns. Repeats are harmless because the mean reads only the input rows.
        if (x < 0 || x >= width || (x & 1) == greenParity)
            continue;
        green[x] = static_cast<int16_t>((rows[1][x] + c[x - 1] + c[x + 1] + rows[3][x]) >> 2);
    }
    // In an odd-width row whose last column is not green, the mean just written there is replaced
    // by the measured green to its left: with width 7 and greenParity 1, column 6 takes column 5.
    if ((width & 1) && width >= 2 && ((width - 1) & 1) != greenParity)
        green[width - 1] = green[width - 2];
    FillMirror(green, width);
}

// Interpolates colour minus green instead of the colour itself, then adds the local green back, so
// detail found in green carries over to the other planes. With g=100 and neighbouring differences
// of 10 and 20 the result is 115. The green lines must come from GreenLine for the same rows as a,
// c and b.
void ColourDifferenceRow(const int16_t* a, const int16_t* c, const int16_t* b, const int16_t* gA,
                         const int16_t* gC, const int16_t* gB, int width, int greenParity,
                         const RowPlanes& out, SimdPath path) {
    if (const VectorStages* stages = StagesFor(path)) {
        stages->colourDifference(a, c, b, gA, gC, gB, width, greenParity, out);
        return;
    }
    for (int x = 0; x < width; ++x) {
        const int g = gC[x];
        out.green[x] = static_cast<int16_t>(g);
        if ((x & 1) == greenParity) {
            out.rowColour[x] =
                static_cast<int16_t>(g + (((c[x - 1] - gC[x - 1]) + (c[x + 1] - gC[x + 1])) >> 1));
            out.otherColour[x] = static_cast<int16_t>(g + (((a[x] - gA[x]) + (b[x] - gB[x])) >> 1));
        } else {
            out.rowColour[x] = c[x];
            const int diagonal = (a[x - 1] - gA[x - 1]) + (a[x + 1] - gA[x + 1]) +
                                 (b[x - 1] - gB[x - 1]) + (b[x + 1] - gB[x + 1]);
            out.otherColour[x] = static_cast<int16_t>(g + (diagonal >> 2));
        }
    }
}

void ApertureRow(const int16_t* const rows[5], int width, int strength, int16_t* out,
                 SimdPath path) {
    const int16_t* m2 = rows[0];
    const int16_t* m1 = rows[1];
    const int16_t* c = rows[2];
    const int16_t* p1 = rows[3];
    const int16_t* p2 = rows[4];
    strength = std::clamp(strength, 0, kMaxApertureStrength);
    if (const VectorStages* stages = StagesFor(path)) {
        stages->aperture(rows, width, strength, out);
    } else {
        for (int x = 0; x < width; ++x) {
            // A high-pass filter whose weights sum to zero for each mosaic colour separately, on
            // green and other sites alike. An evenly coloured area therefore gives about zero, up
            // to the rounding of the shifts, and the mosaic pattern itself is not sharpened.
            const int hp = c[x] + ((c[x - 1] + c[x + 1] - c[x - 2] - c[x + 2]) >> 2) +
                           ((m1[x] + p1[x] - m2[x] - p2[x]) >> 2) -
                           ((m1[x - 2] + m1[x + 2] + m2[x - 1] + m2[x + 1]) >> 3) -
                           ((p1[x - 2] + p1[x + 2] + p2[x - 1] + p2[x + 1]) >> 3);
            int a = Sat16((hp * strength) >> 3);
            const int magnitude = std::abs(a);
            // Small responses, mostly noise, are shrunk in proportion to their size, while 128 and
            // above pass unchanged: 64 becomes 32 and 8 becomes 0. The curve meets the unchanged
            // part at 128 without a jump.
            if (magnitude < 128)
                a = (a * magnitude) >> 7;
            out[x] = static_cast<int16_t>(a);
        }
    }
    // The filter reaches two columns to each side, so the two outermost columns get no sharpening,
    // whatever either path wrote there. A row of four pixels or fewer is all zero.
    for (int x : {0, 1, width - 2, width - 1}) {
        if (x >= 0 && x < width)
            out[x] = 0;
    }
}

// All nine coefficients share one shift, because ColourMatrixRow shifts the sum of three products
// once. The loop lowers the shift until the largest coefficient fits 16 bits: 5.0 is too large at
// 13 (40960) but fits at 12 (20480).
FixedMatrix ToFixedMatrix(const CMatrixCC& m) {
    FixedMatrix fixed{};
    double largest = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // An infinity or NaN must not take part, or it could force the shift down and cost the
            // other coefficients their precision. Below, NaN becomes 0 and an infinity ends at the
            // 16-bit limit.
            if (std::isfinite(m[i][j]))
                largest = std::max(largest, std::fabs(double{m[i][j]}));
        }
    }
    fixed.shift = kCoefficientBits;
    while (fixed.shift > 0 && std::trunc(largest * (1 << fixed.shift)) > 32767.0)
        --fixed.shift;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double scaled = std::trunc(double{m[i][j]} * (1 << fixed.shift));
            fixed.k[i][j] = std::isnan(scaled)
                                ? 0
                                : static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
        }
    }
    return fixed;
}

void ColourMatrixRow(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                     const int16_t* aperture, int width, SimdPath path) {
    if (!matrix && !aperture)
        return;
    int x = 0;
    if (const VectorStages* stages = StagesFor(path))
        x = stages->colourMatrix(matrix, red, green, blue, aperture, width);
    for (; x < width; ++x) {
        const int A = aperture ? aperture[x] : 0;
        // All three inputs are read before any plane is written, since each output mixes them and
        // the work is in place.
        const int r = red[x], g = green[x], b = blue[x];
        if (!matrix) {
            red[x] = static_cast<int16_t>(Sat16(r + A));
            green[x] = static_cast<int16_t>(Sat16(g + A));
            blue[x] = static_cast<int16_t>(Sat16(b + A));
            continue;
        }
        int values[3];
        for (int i = 0; i < 3; ++i) {
            const int sum = matrix->k[i][0] * r + matrix->k[i][1] * g + matrix->k[i][2] * b;
            // The matrix result saturates before the aperture is added, and the order shows in the
            // result: 40000 with an aperture of -100 gives 32667, whereas a single saturation at
            // the end would give 32767.
            values[i] = Sat16(Sat16(sum >> matrix->shift) + A);
        }
        red[x] = static_cast<int16_t>(values[0]);
        green[x] = static_cast<int16_t>(values[1]);
        blue[x] = static_cast<int16_t>(values[2]);
    }
}

namespace {

// Needs a size of at least 1, which callers check, as the clamp is undefined for an upper bound
// below 0.
template <typename T> int TableIndex(const GammaTable<T>& gamma, int v) {
    return std::clamp(v + gamma.offset, 0, gamma.size - 1);
}

int Clamp12(int v) {
    return std::clamp(v, 0, 4095);
}

// The first index of entries[0, size) whose entry differs from `value` (forward), or the last
// one (backward); -1 when none does. Eight entries at a time: the runs of equal entries at either
// end of a gamma table are three and four times the curve's length, and a frame builds its
// compact table once.
int FirstDifferent(const uint8_t* entries, int size, uint8_t value) {
    // The value repeated in all eight bytes, so one comparison tests eight entries regardless of
    // byte order. A mismatch only ends the coarse scan; the byte loop then finds the exact index.
    const uint64_t word = value * 0x0101010101010101ull;
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, entries + i, 8);
        if (chunk != word)
            break;
    }
    for (; i < size; ++i) {
        if (entries[i] != value)
            return i;
    }
    return -1;
}

int LastDifferent(const uint8_t* entries, int size, uint8_t value) {
    const uint64_t word = value * 0x0101010101010101ull;
    int end = size;
    for (; end >= 8; end -= 8) {
        uint64_t chunk;
        std::memcpy(&chunk, entries + end - 8, 8);
        if (chunk != word)
            break;
    }
    for (int i = end - 1; i >= 0; --i) {
        if (entries[i] != value)
            return i;
    }
    return -1;
}

// The block form of entries[0, count) into the three tables, or false where a block rises by
// more than one from entry to entry, falls, or the entries need more than the tables hold.
bool BuildBlocks(const uint8_t* entries, int count, std::array<uint8_t, 256>& base,
                 std::array<uint8_t, 256>& riseLow, std::array<uint8_t, 256>& riseHigh) {
    constexpr int kBlock = 16;
    if (count > kBlock * static_cast<int>(base.size()))
        return false;
    base.fill(0);
    riseLow.fill(0);
    riseHigh.fill(0);
    for (int start = 0, block = 0; start < count; start += kBlock, ++block) {
        base[block] = entries[start];
        unsigned rises = 0;
        for (int j = 1; j < kBlock && start + j < count; ++j) {
            // Only steps inside a block are checked. A jump between blocks may have any size,
            // because each block stores its own first entry.
            const int step = entries[start + j] - entries[start + j - 1];
            if (step != 0 && step != 1)
                return false;
            // Bit j says that entry j is one above entry j - 1, so an entry is the base plus the
            // count of bits up to its position. Entries 7, 7, 8, 8, 9 set bits 2 and 4, and entry
            // 3 reads 7 + 1 = 8.
            rises |= static_cast<unsigned>(step) << j;
        }
        riseLow[block] = static_cast<uint8_t>(rises & 0xFF);
        riseHigh[block] = static_cast<uint8_t>(rises >> 8);
    }
    return true;
}

} // namespace

bool ColourOutputReadsBlocks() {
    static const bool reads = zi::simd::CpuHasAvx512ByteLookups();
    return reads;
}

void CompactGamma::Build(const GammaTable<uint8_t>& gamma) {
    // Cleared first, so that an early return leaves no earlier table marked as valid.
    usable = false;
    blocks = false;
    if (!gamma.entries || gamma.size <= 0)
        return;
    const int size = gamma.size;
    // Entries up to `first` equal entry 0 and entries from `final` on equal the last entry, so a
    // clamp to [first, final] reads what a clamp to the whole table reads.
    int first = 0, final = 0; // a constant table: every index reads entry 0
    const int firstChange = FirstDifferent(gamma.entries, size, gamma.entries[0]);
    if (firstChange >= 0) {
        // One entry of each end run is kept for the clamp to land on: 0, 0, 0, 5, 9, 9, 9 becomes
        // 0, 5, 9 with first=2 and final=4.
        first = firstChange - 1;
        final = LastDifferent(gamma.entries, size, gamma.entries[size - 1]) + 1;
    }
    const long shifted = long{gamma.offset} - first;
    // The kernels hold delta and last in 16-bit lanes. A table that does not fit stays unusable,
    // and ColourOutputRow32 then reads the full table in scalar code.
    if (final - first > 32767 || shifted < -32768 || shifted > 32767)
        return;
    delta = static_cast<int>(shifted);
    last = final - first;
    entries.assign(gamma.entries + first, gamma.entries + first + last + 1);
    usable = true;
    // Failure here rules out only the block lookup; the compact entries remain usable.
    blocks = BuildBlocks(entries.data(), last + 1, blockBase, blockRiseLow, blockRiseHigh);
}

void OutputRow32(const int16_t* red, const int16_t* green, const int16_t* blue, int width,
                 const GammaTable<uint8_t>& gamma, uint8_t* out) {
    const bool table = gamma.entries && gamma.size > 0;
    for (int x = 0; x < width; ++x) {
        uint8_t* pixel = out + x * 4;
        if (table) {
            pixel[0] = gamma.entries[TableIndex(gamma, blue[x])];
            pixel[1] = gamma.entries[TableIndex(gamma, green[x])];
            pixel[2] = gamma.entries[TableIndex(gamma, red[x])];
        } else {
            pixel[0] = static_cast<uint8_t>(Clamp12(blue[x]) >> 4);
            pixel[1] = static_cast<uint8_t>(Clamp12(green[x]) >> 4);
            pixel[2] = static_cast<uint8_t>(Clamp12(red[x]) >> 4);
        }
        pixel[3] = 0;
    }
}

// Has three routes with equal pixels: the AVX-512 block form for the whole row, a vector kernel
// with a scalar tail, or the separate matrix and output stages. The last two may change the
// planes, so a caller must not count on their contents afterwards. `compact` must have been built
// from the same `gamma`.
void ColourOutputRow32(const FixedMatrix* matrix, int16_t* red, int16_t* green, int16_t* blue,
                       const int16_t* aperture, int width, const GammaTable<uint8_t>& gamma,
                       const CompactGamma& compact, uint8_t* out, SimdPath path) {
    const bool table = gamma.entries && gamma.size > 0;
    const VectorStages* stages = StagesFor(path);
    // Comparing with the AVX2 table keeps a request for SSE2 or the scalar reference on that path
    // even where the processor has AVX-512.
    if (stages == &Avx2Stages() && table && compact.usable && compact.blocks &&
        ColourOutputReadsBlocks()) {
        const GammaLookup lookup{compact.entries.data(),
                                 compact.delta,
                                 compact.last,
                                 compact.blockBase.data(),
                                 compact.blockRiseLow.data(),
                                 compact.blockRiseHigh.data()};
        ColourOutputBlocks512(matrix, red, green, blue, aperture, width, lookup, out);
        return;
    }
    if (stages && (!table || compact.usable)) {
        const GammaLookup lookup{compact.entries.data(), compact.delta, compact.last};
        const int done = stages->colourOutput32(matrix, red, green, blue, aperture, width,
                                                table ? &lookup : nullptr, out);
        // Everything moves past the finished pixels, so the calls below apply the matrix only to
        // pixels that have not had it. A null aperture must stay null, since that means none.
        red += done;
        green += done;
        blue += done;
        if (aperture)
            aperture += done;
        out += 4 * done;
        width -= done;
    }
    ColourMatrixRow(matrix, red, green, blue, aperture, width, path);
    OutputRow32(red, green, blue, width, gamma, out);
}

void OutputRow48(const int16_t* red, const int16_t* green, const int16_t* blue, int width,
                 const GammaTable<uint16_t>& gamma, uint16_t* out) {
    const bool table = gamma.entries && gamma.size > 0;
    // Channels go out red first here, the reverse of the 32-bit rows.
    const int16_t* planes[3] = {red, green, blue};
    for (int x = 0; x < width; ++x) {
        for (int i = 0; i < 3; ++i) {
            const int v = planes[i][x];
            if (table) {
                out[x * 3 + i] = gamma.entries[TableIndex(gamma, v)];
            } else {
                const int c = Clamp12(v);
                // Repeating the top four bits at the bottom stretches 12 bits over the full 16-bit
                // range: 4095 becomes 65535, where a plain shift would stop at 65520.
                out[x * 3 + i] = static_cast<uint16_t>((c << 4) | (c >> 8));
            }
        }
    }
}

} // namespace imaging::demosaic
