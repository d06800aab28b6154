#include "imaging/black_level.h"

#include <algorithm>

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

template <typename Sample, typename Read>
bool CBlackLevel::Measure(const Sample* data, size_t count, size_t stride, unsigned width,
                          unsigned height, unsigned shift, Read read) {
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
    auto average = [&](int64_t sum) {
        // Samples below the black offset are negative after unpacking; a negative average means
        // "no black above the offset", so it reads 0 rather than wrapping.
        const int64_t mean = std::clamp<int64_t>(sum / perSum, 0, 65535);
        return static_cast<uint16_t>(mean >> shift);
    };
    averages_[0] = average(sums[2]);
    averages_[1] = average(sums[1]);
    averages_[2] = average(sums[3]);
    averages_[3] = average(sums[0]);
    return true;
}

bool CBlackLevel::QuickCalcBlackAvgS12(const int16_t* samples, size_t sampleCount, unsigned width,
                                       unsigned height, const _zi_camera_t* camera) {
    const unsigned bits = camera && camera->sensor ? camera->sensor->pixelBits : 12;
    // Back from the 12-bit working scale to the sensor's.
    const unsigned shift = bits == 8 ? 4 : bits == 10 ? 2 : 0;
    return Measure(samples, sampleCount, imaging::PaddedRowSamples(width), width, height, shift,
                   [](int16_t v) { return int64_t{v}; });
}

bool CBlackLevel::QuickCalcBlackAvg8(const uint8_t* bytes, size_t byteCount, unsigned width,
                                     unsigned height) {
    return Measure(bytes, byteCount, width, width, height, 0, [](uint8_t v) { return int64_t{v}; });
}

bool CBlackLevel::QuickCalcBlackAvg10(const uint16_t* words, size_t wordCount, unsigned width,
                                      unsigned height) {
    return Measure(words, wordCount, width, width, height, 0,
                   [](uint16_t v) { return int64_t{v & 0x3FF}; });
}

void CBlackLevel::CalcBlackAvg(const _zi_camera_t* camera, const int16_t* samples,
                               size_t sampleCount, unsigned width, unsigned height,
                               uint16_t* done) {
    if (QuickCalcBlackAvgS12(samples, sampleCount, width, height, camera) && done)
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
