#include "imaging/auto_exposure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#include "imaging/pipe_params.h"

using imaging::ExposureSensor;
using imaging::SimdPath;

namespace {

// 100 / 255 in single precision: the measured 0-255 luma on the 0-100 level scale.
constexpr float kLevelPerCode = 0.39215687f;
// The frame time is taken as at least one frame at 30 fps.
constexpr double kShortestFrameTime = 1.0 / 30.0;
// Added to the analogue gain before it becomes a code, so that the code's gain is not below it.
constexpr float kGainCodeRounding = 0.015625f;
// A software gain this close to 1 is dropped rather than applied.
constexpr float kSoftGainDeadBand = 1.125f;
// A step that changes nothing while the product it wants lies further than this from the one in
// force is stalled on the gain code's resolution.
constexpr double kStallTolerance = 0.005;
// A working sample on the level scale: the measurement converter shows a sample s (12-bit
// scale) as s >> 4 of 255.
constexpr double kLevelPerSample = kLevelPerCode / 16.0;
constexpr double kWhiteSample = 4095.0;
// Samples of the zone counted for what white cuts off under a software gain (see CountZone).
constexpr int64_t kCountedSamples = 131072;
// The luma weights of the zone's mean, by BayerColour.
constexpr std::array<double, 3> kLumaWeights = {0.299, 0.587, 0.114};

// The software gain that the picture carries now: the caller's, or 1 without one. The measurement
// frame is made before it is applied, so the level the picture shows is the measured one times
// this.
double SoftGainInForce(const float* softGain) {
    if (softGain == nullptr || !std::isfinite(*softGain) || !(*softGain > 0.0f))
        return 1.0;
    return *softGain;
}

struct ZoneSums {
    uint64_t blue = 0, green = 0, red = 0;
};

void SumRowScalar(const uint8_t* pixel, int count, ZoneSums& sums) {
    uint32_t blue = 0, green = 0, red = 0;
    for (int i = 0; i < count; ++i, pixel += 4) {
        blue += pixel[0];
        green += pixel[1];
        red += pixel[2];
    }
    sums.blue += blue;
    sums.green += green;
    sums.red += red;
}

// Four pixels per load, unaligned, over the zone's own pixels only. Blue with red, and green
// (with the fourth byte), go into 16-bit lanes, which hold the sums of up to 257 loads: every 128
// loads they are added into 32-bit sums. Few instructions to a load, so that the loop's speed
// depends less on where it falls in the code.
void SumRowVector(const uint8_t* pixel, int count, ZoneSums& sums) {
    constexpr int kLoadsPerFlush = 128;
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i lowWords = _mm_set1_epi32(0xFFFF);
    __m128i blue = _mm_setzero_si128(), green = _mm_setzero_si128(), red = _mm_setzero_si128();
    int i = 0;
    while (i + 4 <= count) {
        __m128i blueRed = _mm_setzero_si128(), greenX = _mm_setzero_si128();
        const int loads = std::min(kLoadsPerFlush, (count - i) / 4);
        for (int k = 0; k < loads; ++k, i += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 4 * i));
            blueRed = _mm_add_epi16(blueRed, _mm_and_si128(four, lowBytes));
            greenX = _mm_add_epi16(greenX, _mm_and_si128(_mm_srli_epi16(four, 8), lowBytes));
        }
        blue = _mm_add_epi32(blue, _mm_and_si128(blueRed, lowWords));
        red = _mm_add_epi32(red, _mm_srli_epi32(blueRed, 16));
        green = _mm_add_epi32(green, _mm_and_si128(greenX, lowWords));
    }
    auto total = [](__m128i lanes) {
        alignas(16) std::array<uint32_t, 4> out{};
        _mm_store_si128(reinterpret_cast<__m128i*>(out.data()), lanes);
        return uint64_t{out[0]} + out[1] + out[2] + out[3];
    };
    sums.blue += total(blue);
    sums.green += total(green);
    sums.red += total(red);
    SumRowScalar(pixel + 4 * i, count - i, sums);
}

// The sums of a row's samples on even and on odd columns, each at least 0 (a sample at or below
// black shows black under any gain): eight samples to a load, the two columns of each 32-bit
// lane apart. A lane sums at most 2 x 4095 per load, far below 2^32 for any row.
struct RowParitySums {
    uint64_t even = 0, odd = 0;
};
RowParitySums SumRowParities(const int16_t* row, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowWords = _mm_set1_epi32(0xFFFF);
    __m128i even = zero, odd = zero;
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i eight =
            _mm_max_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), zero);
        even = _mm_add_epi32(even, _mm_and_si128(eight, lowWords));
        odd = _mm_add_epi32(odd, _mm_srli_epi32(eight, 16));
    }
    alignas(16) std::array<uint32_t, 4> lanes{};
    RowParitySums sums;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), even);
    sums.even = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), odd);
    sums.odd = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    for (; x < count; ++x)
        ((x & 1) ? sums.odd : sums.even) += uint64_t(std::max<int>(row[x], 0));
    return sums;
}

// A double held as an int32 argument, saturated instead of overflowing.
int32_t SaturatedInt32(double value) {
    if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min())))
        return std::isnan(value) ? 0 : std::numeric_limits<int32_t>::min();
    if (value > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

} // namespace

CAExposure::CAExposure(ExposureSensor& sensor, int32_t masterClock)
    : sensor_(&sensor), masterClock_(static_cast<uint32_t>(masterClock)),
      clockUsable_(masterClock > 0) {
    ReadSensor();
}

void CAExposure::ReadSensor() {
    shutterWidth_ = sensor_->readShutterWidth();
    shutterDelay_ = sensor_->readShutterDelay();
    gainCode_ = sensor_->readGreen1Gain() & 0xFFFFu;
    exposure_ = computeActualExposure(shutterWidth_, shutterDelay_);
    gain_ = sensor_->codeToGain(static_cast<uint16_t>(gainCode_));
}

void CAExposure::InitialExposure() {
    ReadSensor();
    changed_ = true;
    initialised_ = true;
}

uint32_t CAExposure::RowTime() const {
    const uint32_t rowTime = sensor_->getRowTime(0, sensor_->sensorWidth());
    return rowTime == 0 ? 1 : rowTime;
}

double CAExposure::FrameTime(int height) const {
    if (!clockUsable_)
        return 0.0;
    const double rows = static_cast<double>(sensor_->readVblank()) + height + 1;
    return rows * RowTime() / masterClock_;
}

double CAExposure::computeActualExposure(uint32_t shutter, uint32_t delay) const {
    if (!clockUsable_)
        return 0.0;
    return sensor_->shutterToExposure(masterClock_, shutter, delay);
}

uint32_t CAExposure::constrainShutterw(int64_t shutter) const {
    // Compared as unsigned, as the register is: a negative width stands for a huge one.
    const uint64_t wanted = static_cast<uint64_t>(shutter);
    const uint64_t lowest = sensor_->shutterMin();
    const uint64_t highest = sensor_->shutterMax();
    // A sensor whose largest width lies below its smallest keeps the smallest.
    return static_cast<uint32_t>(std::max(lowest, std::min(wanted, highest)));
}

void CAExposure::Set_AE_Flicker(int frequency) {
    const int doubled = static_cast<int>(std::clamp<int64_t>(
        int64_t{frequency} * 2, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (doubled != flicker_) {
        flicker_ = doubled;
        changed_ = true;
    }
}

void CAExposure::Set_AE_ShutterLimit(float seconds) {
    if (!(std::fabs(seconds - shutterLimit_) <= 0.00001f))
        changed_ = true;
    shutterLimit_ = seconds;
}

void CAExposure::Set_AE_SoftGainLimit(float limit) {
    if (!(limit >= 1.0f))
        limit = 1.0f; // also a limit that is not a number
    if (std::fabs(limit - softGainLimit_) > 0.00001f)
        changed_ = true;
    softGainLimit_ = limit;
}

float CAExposure::MeasureZoneAE(const uint8_t* frame, int width, int height, SimdPath path) {
    zoneWidth_ = static_cast<int>(std::trunc((width - 8) * zoneFraction_));
    zoneHeight_ = static_cast<int>(std::trunc((height - 8) * zoneFraction_));
    // A frame under 10 pixels either way has no zone; its mean has no value.
    if (frame == nullptr || zoneWidth_ <= 0 || zoneHeight_ <= 0)
        return std::numeric_limits<float>::quiet_NaN();
    const int x0 = (width - zoneWidth_) >> 1;
    const int y0 = (height - zoneHeight_) >> 1;
    const size_t stride = size_t(width) * 4;
    ZoneSums sums;
    for (int y = y0; y < y0 + zoneHeight_; ++y) {
        const uint8_t* row = frame + size_t(y) * stride + size_t(x0) * 4;
        if (path == SimdPath::Vector && imaging::HasSSE2())
            SumRowVector(row, zoneWidth_, sums);
        else
            SumRowScalar(row, zoneWidth_, sums);
    }
    const double n = double(zoneWidth_) * zoneHeight_;
    return static_cast<float>(0.114 * (double(sums.blue) / n) + 0.587 * (double(sums.green) / n) +
                              0.299 * (double(sums.red) / n));
}

void CAExposure::AutoExposure(const uint8_t* frame, int width, int height, float rate,
                              zi_regList_t* list, float* softGain, bool force,
                              const imaging::ExposureSamples* samples) {
    if (!initialised_ || !clockUsable_)
        return;
    const uint32_t oldShutter = shutterWidth_;
    const uint32_t oldDelay = shutterDelay_;
    const uint32_t oldGainCode = gainCode_;
    const float zoneLuma = MeasureZoneAE(frame, width, height);
    // No zone, or a black one: nothing to steer by, so nothing is queued.
    if (!std::isfinite(zoneLuma))
        return;
    const float measured = zoneLuma * kLevelPerCode;
    if (measured == 0.0f)
        return;
    const double oldProduct = exposure_ * gain_;
    // With a software gain in force the step judges the picture as it is shown, with what the
    // gain clips; without one the measured level is the picture's.
    if (samples && SoftGainInForce(softGain) > 1.0)
        CountZone(*samples, width, height, measured);
    const int stepped = newExposure(measured, rate, height, softGain);
    if (stepped == 1 || force) {
        SelectLevelAE(oldShutter, static_cast<uint16_t>(oldDelay),
                      static_cast<uint16_t>(oldGainCode), list, force);
        const bool sensorKept =
            shutterWidth_ == oldShutter && shutterDelay_ == oldDelay && gainCode_ == oldGainCode;
        if (softGain && *softGain < kSoftGainDeadBand &&
            !KeepsSmallSoftGain(measured, oldProduct, *softGain, sensorKept))
            *softGain = 1.0f;
    }
    zoneCounted_ = false;
}

void CAExposure::CountZone(const imaging::ExposureSamples& samples, int width, int height,
                           float measured) {
    zoneCounted_ = false;
    if (samples.data == nullptr || zoneWidth_ <= 0 || zoneHeight_ <= 0 || width <= 0 ||
        height <= 0 || samples.stride < uint32_t(width) ||
        samples.count < size_t{samples.stride} * size_t(height - 1) + size_t(width))
        return;
    constexpr int kValues = ZoneCounts::kValues;
    // Held here: the counts could alias the members for all the compiler knows.
    const int zoneWidth = zoneWidth_, zoneHeight = zoneHeight_;
    const int x0 = (width - zoneWidth) >> 1;
    const int y0 = (height - zoneHeight) >> 1;
    const auto row = [&](int y) { return samples.data + size_t(y) * samples.stride + size_t(x0); };
    // A row holds two colours, one on each column parity.
    const auto colours = [&](int y) {
        return std::array<imaging::BayerColour, 2>{
            imaging::BayerColourAt(samples.layout, uint32_t(x0), uint32_t(y)),
            imaging::BayerColourAt(samples.layout, uint32_t(x0) + 1, uint32_t(y))};
    };

    // Each colour's mean over the whole zone: what the gain multiplies.
    std::array<uint64_t, 3> total{}, samplesOf{};
    for (int y = y0; y < y0 + zoneHeight; ++y) {
        const RowParitySums sums = SumRowParities(row(y), zoneWidth);
        const auto colour = colours(y);
        total[colour[0]] += sums.even;
        total[colour[1]] += sums.odd;
        samplesOf[colour[0]] += uint32_t(zoneWidth + 1) / 2;
        samplesOf[colour[1]] += uint32_t(zoneWidth) / 2;
    }
    for (int c = 0; c < 3; ++c) {
        if (samplesOf[c] == 0)
            return; // a zone narrower or lower than the mosaic: no colour of its own
        zoneCounts_.mean[c] = double(total[c]) / double(samplesOf[c]);
    }

    // What white cuts off, from the samples of a grid of row pairs (every row pair of a small
    // zone), each colour in two tables added up after: a flat patch sends the same value again
    // and again, and one table would make every count wait for the one before.
    constexpr size_t kTable = kValues;
    zoneCounts_.count.assign(6 * kTable, 0);
    const int64_t pairs = (zoneHeight + 1) / 2;
    int64_t pairStep = 1;
    while ((pairs + pairStep - 1) / pairStep * 2 * zoneWidth > kCountedSamples)
        ++pairStep;
    const auto value = [](int16_t sample) { return std::clamp<int>(sample, 0, kValues - 1); };
    for (int64_t pair = 0; pair < pairs; pair += pairStep) {
        for (int y = y0 + int(2 * pair); y < y0 + zoneHeight && y < y0 + int(2 * pair) + 2; ++y) {
            const int16_t* samplesOfRow = row(y);
            const auto colour = colours(y);
            uint32_t* first = zoneCounts_.count.data() + 2 * kTable * colour[0];
            uint32_t* second = zoneCounts_.count.data() + 2 * kTable * colour[1];
            int x = 0;
            for (; x + 3 < zoneWidth; x += 4) {
                ++first[value(samplesOfRow[x])];
                ++second[value(samplesOfRow[x + 1])];
                ++first[kTable + size_t(value(samplesOfRow[x + 2]))];
                ++second[kTable + size_t(value(samplesOfRow[x + 3]))];
            }
            for (; x < zoneWidth; ++x)
                ++((x & 1) ? second : first)[value(samplesOfRow[x])];
        }
    }
    zoneCounts_.below.assign(size_t{3} * (kValues + 1), 0);
    zoneCounts_.sumBelow.assign(size_t{3} * (kValues + 1), 0);
    for (int c = 0; c < 3; ++c) {
        const uint32_t* count = zoneCounts_.count.data() + 2 * kTable * size_t(c);
        uint32_t* below = zoneCounts_.below.data() + size_t{kValues + 1} * c;
        uint64_t* sumBelow = zoneCounts_.sumBelow.data() + size_t{kValues + 1} * c;
        for (int v = 0; v < kValues; ++v) {
            const uint32_t n = count[v] + count[kTable + size_t(v)];
            below[v + 1] = below[v] + n;
            sumBelow[v + 1] = sumBelow[v] + uint64_t{n} * uint32_t(v);
        }
        if (below[kValues] == 0)
            return;
    }
    zoneCounts_.level = measured;
    zoneCounted_ = true;
}

double CAExposure::ZoneLevelUnder(double factor) const {
    // The demosaic mixes a colour's samples linearly into the picture's channel, so the zone's
    // mean in a channel is the mean of that colour's samples, each clipped as the gain left it:
    // the gain lifts the colour's mean, less what white cuts off its brightest samples.
    // Counted from the measured level: the converter's rounding of the samples stays as it was.
    constexpr int kValues = ZoneCounts::kValues;
    // The samples from this value on reach white under the factor.
    const int white =
        factor > 0.0
            ? static_cast<int>(std::clamp(std::ceil(kWhiteSample / factor), 0.0, double{kValues}))
            : kValues;
    double rise = 0.0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t* below = zoneCounts_.below.data() + size_t{kValues + 1} * c;
        const uint64_t* sumBelow = zoneCounts_.sumBelow.data() + size_t{kValues + 1} * c;
        const double n = below[kValues];
        const double over = double(sumBelow[kValues] - sumBelow[white]);
        const double cut = (factor * over - kWhiteSample * (n - double(below[white]))) / n;
        rise += kLumaWeights[c] * ((factor - 1.0) * zoneCounts_.mean[c] - cut);
    }
    return zoneCounts_.level + rise * kLevelPerSample;
}

double CAExposure::LevelUnder(double factor, double measured) const {
    return zoneCounted_ ? ZoneLevelUnder(factor) : measured * factor;
}

double CAExposure::FactorForLevel(double level, double measured) const {
    const double linear = level / measured;
    if (!zoneCounted_)
        return linear;
    // The darkest sample above black: past the factor that takes it to white nothing changes.
    double darkest = 0.0;
    for (int v = 1; v < ZoneCounts::kValues && darkest == 0.0; ++v) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t* below = zoneCounts_.below.data() + size_t{ZoneCounts::kValues + 1} * c;
            if (below[v + 1] != below[v])
                darkest = v;
        }
    }
    if (darkest == 0.0)
        return linear;
    const double allWhite = kWhiteSample / darkest;
    if (ZoneLevelUnder(allWhite) <= level)
        return std::max(allWhite, linear);
    // The level rises with the factor (never faster than in proportion): halve the interval
    // until it is far finer than a gain code.
    double low = 0.0, high = allWhite;
    for (int i = 0; i < 60 && high - low > 1e-9 * high; ++i) {
        const double middle = 0.5 * (low + high);
        (ZoneLevelUnder(middle) < level ? low : high) = middle;
    }
    return high;
}

bool CAExposure::KeepsSmallSoftGain(float measured, double oldProduct, float softGain,
                                    bool sensorKept) const {
    // A software gain under the dead band is dropped as not worth applying. A picture under its
    // target whose exposure and analogue gain cannot come closer needs it, though (spent, or
    // held to whole flicker periods, the shutter limit or frozen gains): dropped, it would be
    // asked for again at every step, and the picture would stay short of the target for good.
    // Kept when the target needs a gain past the dead band (it then grows to it step by step),
    // or when the step left the sensor as it was and the picture would lie under the stability
    // band without it.
    const double obtained = exposure_ * gain_;
    if (!(softGain > 1.0f) || !(measured < level_) || !(obtained > 0.0) || !(oldProduct > 0.0))
        return false;
    const double needed = FactorForLevel(level_, measured) * oldProduct / obtained;
    if (needed >= kSoftGainDeadBand)
        return true;
    return sensorKept && LevelUnder(obtained / oldProduct, measured) <= level_ - StabilityBand();
}

double CAExposure::StabilityBand() const {
    return std::max(double{threshold_} * level_ * 0.01, 1.0);
}

int CAExposure::newExposure(float measuredBeforeSoftGain, float rate, int height, float* softGain) {
    // The level the picture shows and the product that gives it both carry the software gain
    // in force, so that a software gain accumulates from step to step toward what the target
    // needs instead of being worked out each time from one step's share of the distance. With
    // the zone counted, the level is the one the picture shows: the software gain clips the
    // values it lifts past white, so the picture is darker than the measured level times it.
    const double carried = SoftGainInForce(softGain);
    const auto measured = static_cast<float>(LevelUnder(carried, measuredBeforeSoftGain));
    judgedLevel_ = measured;
    const double target = level_;
    const double band = StabilityBand();
    if (!changed_) {
        if (std::fabs(measured - target) < band)
            return 0;
    }
    changed_ = false;
    if (RowTime() == 1)
        return 0; // a family without timing
    const double product = gain_ * exposure_ * carried;
    double wanted = 0.0;
    if (measured > 98.0f && target < 60.0) {
        // Nearly white: the level says little about how far over it is, so cut hard.
        wanted = std::min(0.3 * product, FrameTime(height));
    } else if (measured > 96.0f) {
        wanted = 0.4 * product;
    } else {
        const double m = std::max(double{measured}, 3.0);
        // k is the share of the distance left after one step: after rate x speed steps 2 % of
        // it is left. At most 80 % is closed per step; a rate of 0 gives that floor.
        const double steps = double{rate} * speed_;
        double k = steps > 0.0 ? std::pow(0.02, 1.0 / steps) : 0.2;
        if (!(k >= 0.2))
            k = 0.2;
        const double middle = std::clamp(target, 5.0, 95.0);
        double aimed = (1.0 - k) * middle + k * m;
        // The steps stop at the first level inside the band, and the picture shown differs from
        // the level judged by a little (its demosaic against the measurement frame's, the
        // rounding of exposure and gain): a step whose aim falls in the band's outer tenth
        // aims at its middle, or the picture would stop at the edge and may lie outside.
        const double inside = band - std::fabs(aimed - target);
        if (inside > 0.0 && inside < 0.1 * band)
            aimed = middle;
        // What the measured zone must be multiplied by to show the aimed level, and the product
        // that multiplies it so (the measurement frame is taken before the software gain).
        if (zoneCounted_ && m == double{measured})
            wanted = FactorForLevel(aimed, measuredBeforeSoftGain) * gain_ * exposure_;
        else
            wanted = aimed * product / m;
    }
    computeExposureGain(wanted, height, softGain);
    return 1;
}

void CAExposure::computeExposureGain(double product, int height, float* softGain) {
    const double frameTime = std::max(FrameTime(height), kShortestFrameTime);
    double longest = computeActualExposure(sensor_->shutterMax(), 0);
    if (shutterLimit_ > 0.0f && shutterLimit_ < longest)
        longest = shutterLimit_;
    maxExposure_ = longest;
    const double softLimit = softGainLimit_;
    double baseGain = freezeGains_ ? gain_ : double{sensor_->getMinGain()};
    if (!(baseGain > 0.0))
        baseGain = 1.0; // a record without a gain range: the product is all exposure
    const double needed = product / baseGain;
    const double exposureAlone = std::min(frameTime, softLimit * longest);
    const double gainAtFrameTime = softLimit * std::min(frameTime, longest);
    double x = longest;
    if (needed < exposureAlone)
        x = needed; // exposure alone, the gain stays at its base
    else if (needed < gainAtFrameTime)
        // Held at the frame time while the gain rises to its soft limit. Frozen gains cannot
        // rise: the exposure takes the rest, past the frame time, as in the next stage.
        x = freezeGains_ ? needed : frameTime;
    else if (needed < softLimit * longest)
        x = freezeGains_ ? needed : needed / softLimit; // longer than a frame: slower frames
    x = std::min(x, longest);
    const double flicker = flicker_;
    if (flicker > 0.0 && x > 1.0 / flicker)
        x = std::floor(x * flicker) / flicker; // whole periods of the mains flicker
    const uint32_t oldShutter = shutterWidth_, oldDelay = shutterDelay_, oldCode = gainCode_;
    findExposure(x);
    findGain(exposure_ > 0.0 ? product / exposure_ : baseGain, softGain);
    if (shutterWidth_ == oldShutter && shutterDelay_ == oldDelay && gainCode_ == oldCode)
        TakeNeighbouringGainCode(product, softGain);
}

void CAExposure::TakeNeighbouringGainCode(double product, float* softGain) {
    // A step that lands on the shutter and gain code it started from is repeated unchanged on
    // every later step when the gain codes are coarser than the step (above 2x a code is 1/16):
    // the level then stays outside the band for good. Such a step takes the neighbouring code
    // toward the wanted product instead; one code is far narrower than the band, so it cannot
    // jump across it.
    const double obtained = exposure_ * gain_;
    if (freezeGains_ || !(obtained > 0.0) || std::fabs(product / obtained - 1.0) <= kStallTolerance)
        return;
    const int32_t index =
        sensor_->codeToGainIndex(static_cast<uint16_t>(gainCode_)) + (product > obtained ? 1 : -1);
    const uint16_t code = sensor_->gainIndexToCode(index);
    const double gain = sensor_->codeToGain(code);
    // The same bounds the split keeps: no code below the one the smallest gain gives, none above
    // the largest gain.
    const double lowest = sensor_->codeToGain(
        sensor_->gainToCode(static_cast<float>(sensor_->getMinGain() + kGainCodeRounding)));
    if (code == gainCode_ || gain < lowest || gain > sensor_->getMaxGain())
        return;
    gainCode_ = code;
    gain_ = gain;
    if (softGain) {
        const double wanted = std::max(product / exposure_, double{sensor_->getMinGain()});
        *softGain = static_cast<float>(std::min(wanted / gain_, double{softGainLimit_}));
    }
}

void CAExposure::findExposure(double exposure) {
    if (!(exposure > 0.0))
        exposure = 0.0;
    const uint32_t rowTime = RowTime();
    const double clocks = std::trunc(static_cast<double>(masterClock_) * exposure);
    const double overhead = sensor_->getShutterOverhead();
    const double rowsWanted = std::ceil((clocks + overhead) / rowTime);
    const auto rows = constrainShutterw(static_cast<int64_t>(
        std::min(rowsWanted, double(std::numeric_limits<int64_t>::max() / 2))));
    const int32_t excess = SaturatedInt32(std::trunc(double(rows) * rowTime - overhead - clocks));
    shutterDelay_ = sensor_->getMaxShutterDelay(SaturatedInt32(rows), excess);
    shutterWidth_ = rows;
    exposure_ = computeActualExposure(rows, shutterDelay_);
}

void CAExposure::findGain(double wanted, float* softGain) {
    if (!std::isfinite(wanted))
        wanted = sensor_->getMaxGain();
    if (!freezeGains_) {
        wanted = std::max(wanted, double{sensor_->getMinGain()});
        const double analogue = std::min(wanted, double{sensor_->getMaxGain()});
        gainCode_ = sensor_->gainToCode(static_cast<float>(analogue + kGainCodeRounding));
        gain_ = sensor_->codeToGain(static_cast<uint16_t>(gainCode_));
        // The rounding must not carry the gain past the largest: the code below it then.
        const double highest = sensor_->getMaxGain();
        if (gain_ > highest) {
            gainCode_ = sensor_->gainToCode(static_cast<float>(highest));
            gain_ = sensor_->codeToGain(static_cast<uint16_t>(gainCode_));
        }
        if (gain_ > highest) {
            const int32_t below = sensor_->codeToGainIndex(static_cast<uint16_t>(gainCode_)) - 1;
            gainCode_ = sensor_->gainIndexToCode(below);
            gain_ = sensor_->codeToGain(static_cast<uint16_t>(gainCode_));
        }
    }
    if (softGain) {
        // The software gain makes up what the analogue gain cannot, up to its own limit: past
        // it the picture would show noise rather than the scene.
        const double soft = gain_ > 0.0 ? wanted / gain_ : 1.0;
        *softGain = static_cast<float>(std::min(soft, double{softGainLimit_}));
    }
}

void CAExposure::SelectLevelAE(uint32_t oldShutter, uint16_t oldDelay, uint16_t oldGainCode,
                               zi_regList_t* list, bool force) {
    if (gainCode_ != oldGainCode || force) {
        const int32_t index = sensor_->codeToGainIndex(static_cast<uint16_t>(gainCode_));
        sensor_->applyGainIndex(oldGainCode, index, list, force);
    }
    if (shutterWidth_ != oldShutter || shutterDelay_ != oldDelay)
        sensor_->queueExposure(shutterWidth_, shutterDelay_ & 0xFFFFu, list);
}

void CAExposure::Exposure(float exposure, zi_regList_t* list, float* softGain) {
    if (!clockUsable_)
        return;
    const double longest = computeActualExposure(sensor_->shutterMax(), 0);
    findExposure(std::min(double{exposure}, longest));
    sensor_->queueExposure(shutterWidth_, shutterDelay_ & 0xFFFFu, list);
    if (softGain)
        *softGain = exposure_ > 0.0 ? static_cast<float>(exposure / exposure_) : 1.0f;
}

namespace imaging {

bool IsAutoExposureSetting(int id) {
    switch (id) {
    case param::AutoExposureStability:
    case param::AutoExposureSpeed:
    case param::AutoExposureMinimumFps:
    case param::AutoExposureFlickerFilter:
    case param::AutoExposureSoftGainLimit:
    case param::AutoExposureFreezeGains:
        return true;
    default:
        return false;
    }
}

void ApplyAutoExposureSetting(CAExposure& exposure, int id, int value) {
    switch (id) {
    case param::AutoExposureStability:
        exposure.Set_AE_Threshold(static_cast<float>(value));
        break;
    case param::AutoExposureSpeed:
        exposure.Set_AE_Speed(static_cast<float>(value * 0.1));
        break;
    case param::AutoExposureMinimumFps:
        exposure.Set_AE_ShutterLimit(ShutterLimitFromMinimumFps(value));
        break;
    case param::AutoExposureFlickerFilter:
        exposure.Set_AE_Flicker(value);
        break;
    case param::AutoExposureSoftGainLimit:
        exposure.Set_AE_SoftGainLimit(static_cast<float>(value * 0.1));
        break;
    case param::AutoExposureFreezeGains:
        exposure.Set_AE_FreezeGains(value != 0);
        break;
    default:
        break;
    }
}

void ApplyAutoExposureSettings(CAExposure& exposure, const std::function<int(int)>& value) {
    for (int id : {param::AutoExposureStability, param::AutoExposureSpeed,
                   param::AutoExposureFlickerFilter, param::AutoExposureSoftGainLimit,
                   param::AutoExposureFreezeGains, param::AutoExposureMinimumFps}) {
        ApplyAutoExposureSetting(exposure, id, value(id));
    }
}

float ShutterLimitFromMinimumFps(int framesPerSecond) {
    return framesPerSecond < 1 ? 0.0f : static_cast<float>(1.0 / framesPerSecond);
}

} // namespace imaging
