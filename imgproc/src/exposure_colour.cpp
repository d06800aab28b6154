// One step of the exposure and gain loops, grey-world white balance, the 3 x 4 colour matrix
// in floating and fixed point, and the gamma table with its application.
#include "tvn_ImageProcessing.h"

#include "pixel_math.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMatrixRows = 3;
constexpr int kMatrixColumns = 4; // weights for bytes 0, 1, 2, then an offset
constexpr int kMatrixSize = kMatrixRows * kMatrixColumns;

// A step taken when the exposure is at 0 or the window is black, where the proportional rule
// has nothing to scale.
constexpr int kExposureNudge = 10;

// The double nearest 1/255, used as a factor: the table's entries depend on this exact product.
constexpr double kInverse255 = 0.00392156862745098;
constexpr double kOneThird = 0.3333333333333333;

using ByteTable = std::uint8_t[256];

void buildWhiteBalanceTable(double channelMean, double target, ByteTable& table) {
    if (!(channelMean > 0.0)) {
        std::memset(table, 0, sizeof table);
        return;
    }
    const double ratio = target / channelMean;
    table[0] = 0;
    for (int j = 1; j < 256; ++j)
        table[j] = tvn::truncToByte(j * ratio);
}

// Fixed-point matrix on every pixel; Acc is wide enough for every sum of the given matrix.
template <typename Acc>
void applyFixedPointMatrix(unsigned char* frame, std::size_t pixels, const int* matrix, int shift) {
    Acc m[kMatrixSize];
    for (int i = 0; i < kMatrixSize; ++i)
        m[i] = matrix[i];
    for (std::size_t p = 0; p < pixels; ++p) {
        unsigned char* pixel = frame + 4 * p;
        const Acc b0 = pixel[0];
        const Acc b1 = pixel[1];
        const Acc b2 = pixel[2];
        const Acc s0 = m[0] * b0 + m[1] * b1 + m[2] * b2;
        const Acc s1 = m[4] * b0 + m[5] * b1 + m[6] * b2;
        const Acc s2 = m[8] * b0 + m[9] * b1 + m[10] * b2;
        pixel[0] = tvn::clampToByte(static_cast<std::int64_t>((s0 >> shift) + m[3]));
        pixel[1] = tvn::clampToByte(static_cast<std::int64_t>((s1 >> shift) + m[7]));
        pixel[2] = tvn::clampToByte(static_cast<std::int64_t>((s2 >> shift) + m[11]));
    }
}

// With weights up to 2^20 the weighted sum of three bytes stays below 2^30, and with offsets up
// to 2^30 the shifted sum plus offset stays inside 32 bits: the fast 32-bit loop gives the same
// result as a wide one.
bool fitsThirtyTwoBitSums(const int* matrix) {
    constexpr std::int64_t kMaxWeight = std::int64_t{1} << 20;
    constexpr std::int64_t kMaxOffset = std::int64_t{1} << 30;
    for (int row = 0; row < kMatrixRows; ++row) {
        for (int column = 0; column < kMatrixColumns; ++column) {
            const std::int64_t value = matrix[row * kMatrixColumns + column];
            const std::int64_t limit = column == 3 ? kMaxOffset : kMaxWeight;
            if (value > limit || value < -limit)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" {

TVN_IMGPROC_API int tvn_AutoExposure_OneFrame(int* exposure, const unsigned char* image, int width,
                                              int height, int x0, int y0, int x1, int y1, int min,
                                              int max, int target, double k, int component,
                                              int is4byte) {
    if (exposure == nullptr || image == nullptr || target < 0 || !std::isfinite(k))
        return tvn::kRefused;
    double mean = 0.0;
    const int rc = tvn_ColorMean(&mean, image, width, height, x0, y0, x1, y1, component, is4byte);
    if (rc != tvn::kOk)
        return rc;

    const int truncatedMean = tvn::truncToInt(mean);
    if (truncatedMean == target)
        return tvn::kOk;

    const int old = *exposure;
    int next = 0;
    if (old != 0 && truncatedMean != 0) {
        // The evaluation order is part of the result: callers compare exposures exactly.
        next = tvn::truncToInt((target * k / mean + 1.0 - k) * old);
        if (next < min)
            next = min;
        else if (next > max)
            next = max;
    } else if (old != 0) {
        const std::int64_t raised = static_cast<std::int64_t>(old) + kExposureNudge;
        next = raised > max ? max : static_cast<int>(raised);
    } else if (truncatedMean < target) {
        next = max < kExposureNudge ? max : kExposureNudge;
    } else {
        next = min > -kExposureNudge ? min : -kExposureNudge;
    }
    *exposure = next;
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_AutoGain_OneFrame(int* gains, const unsigned char* image, int width,
                                          int height, int x0, int y0, int x1, int y1,
                                          const int* mins, const int* maxs, const int* targets,
                                          const double* steps, int is4byte) {
    if (gains == nullptr || image == nullptr || mins == nullptr || maxs == nullptr ||
        targets == nullptr || steps == nullptr)
        return tvn::kRefused;
    const int channels = is4byte ? 3 : 1;
    for (int i = 0; i < channels; ++i) {
        double mean = 0.0;
        const int rc = tvn_ColorMean(&mean, image, width, height, x0, y0, x1, y1, i, is4byte);
        if (rc != tvn::kOk)
            return rc;
        if (targets[i] == tvn::truncToInt(mean))
            continue;
        const std::int64_t next =
            static_cast<std::int64_t>(tvn::truncToInt((targets[i] - mean) * steps[i])) + gains[i];
        if (next < mins[i])
            gains[i] = mins[i];
        else if (next > maxs[i])
            gains[i] = maxs[i];
        else
            gains[i] = static_cast<int>(next);
    }
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_AutoWhiteBalance_OneFrame(unsigned char* frame, int width, int height,
                                                  int x0, int y0, int x1, int y1) {
    if (frame == nullptr)
        return tvn::kRefused;
    double means[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < 3; ++c) {
        const int rc = tvn_ColorMean(&means[c], frame, width, height, x0, y0, x1, y1, c, 1);
        if (rc != tvn::kOk)
            return rc;
    }
    // Green is the reference; without green the other two meet at their average.
    const double target = means[tvn::kGreen] > 0.0
                              ? means[tvn::kGreen]
                              : (means[tvn::kRed] + means[tvn::kBlue]) * kOneThird;
    ByteTable blueTable;
    ByteTable redTable;
    buildWhiteBalanceTable(means[tvn::kBlue], target, blueTable);
    buildWhiteBalanceTable(means[tvn::kRed], target, redTable);

    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t p = 0; p < pixels; ++p) {
        unsigned char* pixel = frame + 4 * p;
        pixel[tvn::kBlue] = blueTable[pixel[tvn::kBlue]];
        pixel[tvn::kRed] = redTable[pixel[tvn::kRed]];
    }
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_ColorCorrection(unsigned char* frame, int width, int height,
                                        const double* matrix) {
    if (frame == nullptr || width <= 0 || height <= 0 || matrix == nullptr)
        return tvn::kRefused;
    double m[kMatrixSize];
    std::memcpy(m, matrix, sizeof m);
    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t p = 0; p < pixels; ++p) {
        unsigned char* pixel = frame + 4 * p;
        const double b0 = pixel[0];
        const double b1 = pixel[1];
        const double b2 = pixel[2];
        // Offset first, then bytes 0, 1, 2: the order of the additions fixes the rounding.
        pixel[0] = tvn::truncToByte(m[3] + b0 * m[0] + b1 * m[1] + b2 * m[2]);
        pixel[1] = tvn::truncToByte(m[7] + b0 * m[4] + b1 * m[5] + b2 * m[6]);
        pixel[2] = tvn::truncToByte(m[11] + b0 * m[8] + b1 * m[9] + b2 * m[10]);
    }
    return tvn::kOk;
}

// The shift count is taken modulo 32, as a 32-bit shifter would; a count of 32 or more is
// therefore legal and meaningful rather than undefined.
TVN_IMGPROC_API int tvn_ColorCorrectionInt(unsigned char* frame, int width, int height,
                                           const int* matrix, int shift) {
    if (frame == nullptr || width <= 0 || height <= 0 || shift < 0 || matrix == nullptr)
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    const int count = shift & 31;
    if (fitsThirtyTwoBitSums(matrix))
        applyFixedPointMatrix<std::int32_t>(frame, pixels, matrix, count);
    else
        applyFixedPointMatrix<std::int64_t>(frame, pixels, matrix, count);
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_CalculateGammaTable(unsigned char* table, double gamma) {
    if (table == nullptr)
        return tvn::kRefused;
    if (!(gamma > 0.0)) {
        std::memset(table, 0, 256);
        return tvn::kRefused;
    }
    const double exponent = 1.0 / gamma;
    table[0] = 0;
    for (int i = 1; i < 255; ++i)
        table[i] = tvn::truncToByte(std::pow(i * kInverse255, exponent) * 255);
    table[255] = 255;
    return tvn::kOk;
}

TVN_IMGPROC_API int tvn_GammaCorrection(unsigned char* image, int width, int height,
                                        const unsigned char* table, int component, int is4byte) {
    if (image == nullptr || table == nullptr || width <= 0 || height <= 0 ||
        (is4byte && !tvn::isColourComponent(component)))
        return tvn::kRefused;
    ByteTable lookup;
    std::memcpy(lookup, table, sizeof lookup);
    const tvn::ByteLane lane = tvn::byteLane(is4byte != 0, component);
    const std::size_t pixels = tvn::pixelCount(width, height);
    unsigned char* values = image + lane.offset;
    for (std::size_t p = 0; p < pixels; ++p)
        values[p * lane.stride] = lookup[values[p * lane.stride]];
    return tvn::kOk;
}

} // extern "C"
