#include "imaging/black_level.h"

#include <algorithm>
#include <cmath>

#include "imaging/raw_unpack.h"

namespace {

constexpr unsigned kMinWidth = 256;
constexpr unsigned kStripWidth = 512;

} // namespace

CBlackLevel::CBlackLevel(const _zi_camera_t* camera) {
    const int family = camera && camera->sensor ? camera->sensor->sensorType : ZI_UNKNOWN_SENSOR;
    static constexpr uint16_t kFamilies3_10_17[7] = {4, 16, 7, 7, 0, 1, 0};
    static constexpr uint16_t kFamilies7_9_11_15[7] = {8, 16, 7, 7, 8, 5, 4};
    const uint16_t* chosen = nullptr;
    switch (family) {
    case ZI_S104:
    case ZI_S104_SOC:
    case ZI_S106:
        chosen = kFamilies3_10_17;
        break;
    case ZI_S107:
    case ZI_S109:
    case ZI_S108:
    case ZI_S110:
        chosen = kFamilies7_9_11_15;
        break;
    default:
        break;
    }
    if (chosen)
        std::copy_n(chosen, 7, constants_);
}

template <typename Sample, typename Read, typename Average>
bool CBlackLevel::Measure(const Sample* data, size_t count, size_t stride, unsigned width,
                          unsigned height, Read read, Average average) {
    const size_t row = constants_[5];
    if (!data || width < kMinWidth || height < row + 2 || count < stride * (row + 2))
        return false;
    // The strip is centred and at most 512 samples wide; a narrower frame gets the widest even
    // strip that fits, so no sample outside the frame is read. It starts on an even column so that
    // "even" and "odd" name the same Bayer columns whatever the width.
    const unsigned strip = std::min(kStripWidth, width & ~1u);
    const size_t start = ((width - strip) / 2) & ~size_t{1};
    const Sample* upper = data + row * stride + start;
    const Sample* lower = upper + stride;
    int64_t sums[4] = {0, 0, 0, 0}; // upper even, upper odd, lower even, lower odd
    for (unsigned i = 0; i < strip; i += 2) {
        sums[0] += read(upper[i]);
        sums[1] += read(upper[i + 1]);
        sums[2] += read(lower[i]);
        sums[3] += read(lower[i + 1]);
    }
    const int64_t perSum = strip / 2;
    averages_[0] = average(sums[2], perSum);
    averages_[1] = average(sums[1], perSum);
    averages_[2] = average(sums[3], perSum);
    averages_[3] = average(sums[0], perSum);
    return true;
}

namespace {

// The mean of a sum, shifted to the sensor's scale. A negative mean (samples below an offset)
// reads 0 rather than wrapping.
auto ShiftedAverage(unsigned shift) {
    return [shift](int64_t sum, int64_t count) {
        const int64_t mean = std::clamp<int64_t>(sum / count, 0, 65535);
        return static_cast<uint16_t>(mean >> shift);
    };
}

} // namespace

bool CBlackLevel::QuickCalcBlackAvgS12(const int16_t* samples, size_t sampleCount, unsigned width,
                                       unsigned height, const _zi_camera_t* camera) {
    const unsigned bits = camera && camera->sensor ? camera->sensor->pixelBits : 12;
    // Back from the 12-bit working scale to the sensor's.
    const unsigned shift = bits == 8 ? 4 : bits == 10 ? 2 : 0;
    return Measure(samples, sampleCount, imaging::PaddedRowSamples(width), width, height,
                   [](int16_t v) { return int64_t{v}; }, ShiftedAverage(shift));
}

bool CBlackLevel::QuickCalcBlackAvg8(const uint8_t* bytes, size_t byteCount, unsigned width,
                                     unsigned height) {
    return Measure(bytes, byteCount, width, width, height, [](uint8_t v) { return int64_t{v}; },
                   ShiftedAverage(0));
}

bool CBlackLevel::QuickCalcBlackAvg10(const uint16_t* words, size_t wordCount, unsigned width,
                                      unsigned height) {
    return Measure(words, wordCount, width, width, height,
                   [](uint16_t v) { return int64_t{v & 0x3FF}; }, ShiftedAverage(0));
}

void CBlackLevel::CalcBlackAvg(const _zi_camera_t* camera, const int16_t* samples,
                               size_t sampleCount, unsigned width, unsigned height,
                               uint16_t* done) {
    if (QuickCalcBlackAvgS12(samples, sampleCount, width, height, camera) && done)
        *done = 1;
}

void CBlackLevel::CalcBlackAvg(const _zi_camera_t* camera, const int16_t* samples,
                               size_t sampleCount, unsigned width, unsigned height,
                               const imaging::UnpackOffset& unpacked, uint16_t* done) {
    if (!(unpacked.offset > 0.0f)) {
        CalcBlackAvg(camera, samples, sampleCount, width, height, done);
        return;
    }
    // Each sample is (code - offset) x scale truncated toward zero, so it lies up to one step
    // nearer zero than the true value: half a step back, and the mean undone the same way gives
    // the mean code (the scale is above 1, so a step is less than a code).
    const float scale = imaging::RescaleFactor(unpacked.bits, unpacked.offset);
    const double top = static_cast<double>((1u << std::min(unpacked.bits, 16u)) - 1u);
    const auto codes = [&unpacked, scale, top](int64_t sum, int64_t count) {
        double mean = static_cast<double>(sum) / static_cast<double>(count);
        mean += mean < 0.0 ? -0.5 : 0.5;
        const double code = mean / static_cast<double>(scale) + static_cast<double>(unpacked.offset);
        return static_cast<uint16_t>(std::clamp(std::round(code), 0.0, top));
    };
    if (Measure(samples, sampleCount, imaging::PaddedRowSamples(width), width, height,
                [](int16_t v) { return int64_t{v}; }, codes) &&
        done)
        *done = 1;
}

void CBlackLevel::CalcBlackAvgCodes(const int16_t* codes, size_t codeCount, unsigned width,
                                    unsigned height, uint16_t* done) {
    if (Measure(codes, codeCount, width, width, height, [](int16_t v) { return int64_t{v}; },
                ShiftedAverage(0)) &&
        done)
        *done = 1;
}

void CBlackLevel::GetBlackAvg(uint16_t* a0, uint16_t* a1, uint16_t* a2, uint16_t* a3) const {
    if (a0)
        *a0 = averages_[0];
    if (a1)
        *a1 = averages_[1];
    if (a2)
        *a2 = averages_[2];
    if (a3)
        *a3 = averages_[3];
}
