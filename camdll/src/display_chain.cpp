/*
 * Applies gamma and then either a colour matrix or a grey-world balance to a 4-byte-pixel frame in
 * place. The path asked for is resolved to a kernel table; without one, the image-processing
 * routines make a full pass per step. With one, the kernel takes the bulk of the frame, and the
 * same routines finish the last pixels and any step the kernel cannot take. Both routes must keep
 * the order gamma, then colour.
 */
#include "display_chain.h"

#include "camera_record.h"
#include "display_thread.h"
#include "tvn_ImageProcessing.h"

namespace ravicam {
namespace {

// A weight of 1536 is thus a factor of 1.5: 1536 * 100 / 1024 = 150.
constexpr int kMatrixShift = 10; // the chain's matrices are scaled by 1024

// Null means no vector kernels for the resolved path, which sends the caller to referenceChain.
const chain::ChainKernels* chainKernelsFor(SimdPath path) {
    switch (zi::simd::ResolveSimdPath(path)) {
    case SimdPath::AVX2:
        return &chain::Avx2ChainKernels();
    case SimdPath::SSE2:
        return &chain::Sse2ChainKernels();
    default:
        return nullptr;
    }
}

// The chain's gamma step through the image-processing routines: the luma through the table.
void referenceLumaGamma(uint8_t* frame, int width, int height, const uint8_t* table) {
    tvn_RGB2YCbCr_OneFrame(frame, width, height);
    tvn_GammaCorrection(frame, width, height, table, 0, 1);
    tvn_YCbCr2RGB_OneFrame(frame, width, height);
}

// The chain as the image-processing routines define it, one pass over the frame each.
void referenceChain(uint8_t* frame, int width, int height, const ColourSettings& settings) {
    if (settings.gammaOn) {
        uint8_t table[256];
        if (tvn_CalculateGammaTable(table, static_cast<double>(settings.gamma)) == 0)
            referenceLumaGamma(frame, width, height, table);
    }
    if (settings.colorOn) {
        if (settings.colorMode != 0)
            tvn_ColorCorrectionInt(frame, width, height, settings.colorMatrix.data(), kMatrixShift);
        else
            tvn_AutoWhiteBalance_OneFrame(frame, width, height, 0, 0, width - 1, height - 1);
    }
}

} // namespace

namespace chain {

// Each row of the source is three weights and then its offset, at indices 3, 7 and 11. A refusal
// can leave earlier rows already filled, so the contents count only after true.
bool IntMatrix::load(const int* matrix, int shiftCount) {
    constexpr int64_t kMaxOffset = int64_t{1} << 30;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int weight = matrix[i * 4 + j];
            if (weight < INT16_MIN || weight > INT16_MAX)
                return false;
            weights[i][j] = static_cast<int16_t>(weight);
        }
        const int64_t offset = matrix[i * 4 + 3];
        // Three products of a byte and a 16-bit weight stay within 3 * 255 * 32768 = 25067520, so
        // adding at most 2^30 remains below 2^31.
        if (offset < -kMaxOffset || offset > kMaxOffset)
            return false;
        offsets[i] = static_cast<int32_t>(offset);
    }
    shift = shiftCount & 31;
    return true;
}

} // namespace chain

void applyColourChain(uint8_t* frame, int width, int height, const ColourSettings& settings,
                      SimdPath path) {
    // Also keeps a negative size from becoming a huge count in the size_t product below.
    if (frame == nullptr || width < 1 || height < 1)
        return;
    const chain::ChainKernels* kernels = chainKernelsFor(path);
    if (kernels == nullptr) {
        referenceChain(frame, width, height, settings);
        return;
    }
    uint8_t table[256];
    // The table is filled only when gamma is on, and a failed calculation skips the step, so its
    // bytes are never read unset.
    const bool gamma = settings.gammaOn &&
                       tvn_CalculateGammaTable(table, static_cast<double>(settings.gamma)) == 0;
    const bool matrixStep = settings.colorOn && settings.colorMode != 0;
    chain::IntMatrix matrix{};
    const bool fusedMatrix = matrixStep && matrix.load(settings.colorMatrix.data(), kMatrixShift);

    if (gamma || fusedMatrix) {
        // Rows follow one another without a gap: the frame is one run of pixels, of which the
        // vectors leave fewer than one vector's worth.
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        const size_t done = kernels->gammaAndMatrix(frame, pixels, gamma ? table : nullptr,
                                                    fusedMatrix ? &matrix : nullptr);
        // The tail is handed on as an image one row high: with 8 of 15 pixels done, it starts at
        // byte 32 and is 7 wide.
        uint8_t* rest = frame + 4 * done;
        const int restPixels = static_cast<int>(pixels - done);
        if (restPixels > 0 && gamma)
            referenceLumaGamma(rest, restPixels, 1, table);
        if (restPixels > 0 && fusedMatrix)
            tvn_ColorCorrectionInt(rest, restPixels, 1, settings.colorMatrix.data(), kMatrixShift);
    }
    // A matrix that load refused runs here over the whole frame, after gamma has reached every
    // pixel.
    if (matrixStep && !fusedMatrix)
        tvn_ColorCorrectionInt(frame, width, height, settings.colorMatrix.data(), kMatrixShift);
    // The balance depends on the frame as a whole, so it cannot be split into a vector run and a
    // tail.
    if (settings.colorOn && settings.colorMode == 0)
        tvn_AutoWhiteBalance_OneFrame(frame, width, height, 0, 0, width - 1, height - 1);
}

void runColourChain(uint8_t* frame, int width, int height, const ColourSettings& settings) {
    applyColourChain(frame, width, height, settings, SimdPath::Vector);
}

} // namespace ravicam
