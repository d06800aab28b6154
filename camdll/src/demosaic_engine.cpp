/*
 * Runs whole-frame Bayer demosaicing by pairing row kernels for the processor's vector path with
 * the per-pixel reference code. Each public call checks its arguments, picks the kernels, and
 * enters a template for byte or word samples. The kernels take interior rows, while the reference
 * fills the outer frame and whatever the kernels leave. The order of passes matters, because red
 * and blue are partly derived from values already worked out for neighbouring pixels. Nothing is
 * kept between calls.
 */
#include "demosaic_engine.h"

#include "demosaic_reference.h"
#include "demosaic_rows.h"

#include <vector>

namespace ravicam {
namespace {

using namespace demosaic;

// Null means that no vector path applies, and the callers then run the reference passes alone.
const RowKernels* kernelsFor(SimdPath path) {
    switch (zi::simd::ResolveSimdPath(path)) {
    case SimdPath::AVX2:
        return &Avx2RowKernels();
    case SimdPath::SSE2:
        return &Sse2RowKernels();
    default:
        return nullptr;
    }
}

template <typename Sample> const RowKernelsFor<Sample>& kernelsOfSample(const RowKernels& all);
template <> const RowKernelsFor<uint8_t>& kernelsOfSample<uint8_t>(const RowKernels& all) {
    return all.bytes;
}
template <> const RowKernelsFor<uint16_t>& kernelsOfSample<uint16_t>(const RowKernels& all) {
    return all.words;
}

// The samples of one frame, row by row.
template <typename Sample> struct SampleRows {
    const Sample* samples;
    int width;
    // The row is widened before the multiplication, so the offset of a large frame is not computed
    // in int.
    const Sample* operator[](int r) const { return samples + static_cast<size_t>(r) * width; }
};

template <typename Sample>
void runEdgeSensing(const void* src, uint8_t* dst, int width, int height, int depth, int outBpp,
                    bool flip, bool blankFrame, const RowKernels* kernels) {
    const SampleRows<Sample> rows{static_cast<const Sample*>(src), width};
    ReferenceDemosaic<Sample> d(rows.samples, dst, width, height, depth, outBpp, flip);
    if (blankFrame)
        d.blankOuterFrame();
    if (kernels) {
        const RowKernelsFor<Sample>& k = kernelsOfSample<Sample>(*kernels);
        // The largest sample value and the shift down to 8 bits: depth 10 gives 1023 and 2, and
        // 1023 >> 2 is 255.
        const SampleFormat format{(1 << depth) - 1, depth - 8};
        const int pixelSize = outputPixelSize(outBpp, flip);
        for (int r = 1; r < height - 1; ++r) {
            const Sample* window[3] = {rows[r - 1], rows[r], rows[r + 1]};
            // When the kernel returns false, the reference computes the row's whole interior
            // instead, from column 1 to width - 2.
            if (k.edgeSensing(window, 1, width - 1, r & 1, format, {d.out(r, 0), pixelSize}))
                continue;
            for (int c = 1; c < width - 1; ++c)
                d.edgeSensingPixel(r, c);
        }
    } else {
        d.interiorEdgeSensing();
    }
    // The black frame is already final, and the interior passes never write the outermost rows or
    // columns.
    if (blankFrame)
        return;
    // Phase 0 writes the frame's greens, phase 1 its red and blue. Phase 1 reads output pixels one
    // step inside, so the interior must be finished first. Below 5 pixels in either direction both
    // phases return at once and the small-frame border does the work; otherwise that border does
    // nothing.
    d.framePasses(0);
    d.framePasses(1);
    d.smallFrameBorder();
}

// Quality 2 in one sweep down the frame: the output greens of three rows at a time (interior
// and frame alike, as the green pass and the first frame pass give them), then the red and blue
// of the middle row, written with its greens as whole pixels; the second frame pass last, as the
// reference runs it. False for frames too narrow for one vector on every row.
template <typename Sample>
bool gradientCorrectedByRows(const void* src, uint8_t* dst, int width, int height, int depth,
                             int outBpp, bool flip, const RowKernels& kernels) {
    // The green kernel covers columns 2 to width - 3, which is width - 4 pixels: with 8 lanes, a
    // width of 12 leaves exactly one vector. The frame greens need at least 5 rows. Nothing has
    // been written yet, so the caller can still run the reference.
    if (width < kernels.lanes + 4 || height < 5)
        return false;
    const SampleRows<Sample> rows{static_cast<const Sample*>(src), width};
    ReferenceDemosaic<Sample> d(rows.samples, dst, width, height, depth, outBpp, flip);
    const RowKernelsFor<Sample>& k = kernelsOfSample<Sample>(kernels);
    const SampleFormat format{(1 << depth) - 1, depth - 8};
    const int pixelSize = outputPixelSize(outBpp, flip);

    // Row r lives in slot r % 3, so any three neighbouring rows have separate slots. Computing row
    // 3 overwrites row 0, which is no longer needed once row 2 is written from rows 1, 2 and 3.
    std::vector<int16_t> ring(static_cast<size_t>(3) * width);
    const auto greensOf = [&](int r) { return ring.data() + static_cast<size_t>(r % 3) * width; };
    const auto computeGreens = [&](int r) {
        int16_t* g = greensOf(r);
        if (r == 0 || r == height - 1) {
            for (int c = 0; c < width; ++c)
                g[c] = static_cast<int16_t>(d.frameGreen(r, c));
            return;
        }
        g[0] = static_cast<int16_t>(d.frameGreen(r, 0));
        g[width - 1] = static_cast<int16_t>(d.frameGreen(r, width - 1));
        // Rows 1 and height - 2 have no second row on one side, so the five-row window would leave
        // the frame.
        if (r < 2 || r > height - 3) {
            for (int c = 1; c < width - 1; ++c)
                g[c] = static_cast<int16_t>(d.interiorGreen(r, c));
            return;
        }
        const Sample* window[5] = {rows[r - 2], rows[r - 1], rows[r], rows[r + 1], rows[r + 2]};
        k.gradientGreen(window, 2, width - 2, r & 1, format, g);
        // The ring one pixel inside the frame has the four-neighbour mean.
        g[1] = static_cast<int16_t>(d.interiorGreen(r, 1));
        g[width - 2] = static_cast<int16_t>(d.interiorGreen(r, width - 2));
    };

    // Each turn of the loop computes only the row below, so row 0 has to be in the ring
    // beforehand.
    computeGreens(0);
    for (int r = 0; r < height; ++r) {
        if (r + 1 < height)
            computeGreens(r + 1);
        const int16_t* g = greensOf(r);
        // The outermost rows get only their greens here; their red and blue wait for the last
        // frame pass.
        if (r == 0 || r == height - 1) {
            for (int c = 0; c < width; ++c)
                d.put(r, c, kGreen, g[c]);
            continue;
        }
        d.put(r, 0, kGreen, g[0]);
        d.put(r, width - 1, kGreen, g[width - 1]);
        const Sample* window[3] = {rows[r - 1], rows[r], rows[r + 1]};
        const int16_t* greens[3] = {greensOf(r - 1), g, greensOf(r + 1)};
        k.redBlue(window, greens, 1, width - 1, r & 1, format, {d.out(r, 0), pixelSize});
    }
    // Phase 0 is not run because its greens were already written from the ring. Phase 1 comes last
    // since it reads the red and blue of finished interior pixels.
    d.framePasses(1);
    return true;
}

template <typename Sample>
void runGradientCorrected(const void* src, uint8_t* dst, int width, int height, int depth,
                          int outBpp, bool flip, const RowKernels* kernels) {
    if (kernels &&
        gradientCorrectedByRows<Sample>(src, dst, width, height, depth, outBpp, flip, *kernels))
        return;
    ReferenceDemosaic<Sample> d(static_cast<const Sample*>(src), dst, width, height, depth, outBpp,
                                flip);
    // The red/blue pass reads greens back from the output, including those of the outermost
    // pixels, so both green steps must come before it.
    d.greenGradientCorrected();
    d.framePasses(0);
    // Before the red/blue pass, which reads the greens of the frame.
    d.smallFrameBorder();
    d.redBlueGradientCorrected();
    d.framePasses(1);
}

// The depth check also keeps the shift, depth - 8, from going negative. The output depth is not
// checked: any value but 24 gives 4-byte pixels when there is no flip.
bool validFrame(const void* src, const uint8_t* dst, int width, int height, int depth) {
    return src != nullptr && dst != nullptr && width >= 1 && height >= 1 &&
           (depth == 8 || depth == 10 || depth == 12);
}

} // namespace

bool BayerDemosaicEngine::DemosaicEdgeSensing(const void* src, uint8_t* dst, int width, int height,
                                              int depth, int outBpp, bool flip, bool blankFrame,
                                              SimdPath path) const {
    if (!validFrame(src, dst, width, height, depth))
        return false;
    const RowKernels* kernels = kernelsFor(path);
    // Only depth 8 reads bytes; 10 and 12 both read 16-bit words, so the source must hold two
    // bytes per sample.
    if (depth == 8)
        runEdgeSensing<uint8_t>(src, dst, width, height, depth, outBpp, flip, blankFrame, kernels);
    else
        runEdgeSensing<uint16_t>(src, dst, width, height, depth, outBpp, flip, blankFrame, kernels);
    return true;
}

bool BayerDemosaicEngine::DemosaicGradientCorrected(const void* src, uint8_t* dst, int width,
                                                    int height, int depth, int outBpp, bool flip,
                                                    SimdPath path) const {
    if (!validFrame(src, dst, width, height, depth))
        return false;
    const RowKernels* kernels = kernelsFor(path);
    if (depth == 8)
        runGradientCorrected<uint8_t>(src, dst, width, height, depth, outBpp, flip, kernels);
    else
        runGradientCorrected<uint16_t>(src, dst, width, height, depth, outBpp, flip, kernels);
    return true;
}

} // namespace ravicam
