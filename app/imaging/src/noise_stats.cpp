/*
 * Measures image noise over a run of frames, separating what changes from frame to frame from the
 * pattern that stays fixed. Setup describes where each channel's samples lie in the region and
 * clears the sums, AddFrame adds one frame to the per-pixel, row and column sums, and Compute
 * turns the sums into figures and ends the run. The figures stay readable until the next Setup,
 * which must also come before more frames can be added.
 */
#include "imaging/noise_stats.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Rounding can push a variance that should be zero slightly below it, and the square root would
// then be NaN.
double RootOfPositive(double value) {
    return value > 0.0 ? std::sqrt(value) : 0.0;
}

} // namespace

// The channel order here must match the order of the layouts in Setup. The single-channel modes
// ignore the channel number.
const char* CNoiseStats::ChannelName(int channel, int mode) {
    static constexpr const char* kBayerNames[4] = {"BayerR", "BayerGr", "BayerGb", "BayerB"};
    static constexpr const char* kYCbCrNames[3] = {"Y", "Cb", "Cr"};
    static constexpr const char* kRgbNames[3] = {"Red", "Green", "Blue"};
    switch (mode) {
    case kMono:
        return "Mono";
    case kBayerTiled:
        return "Bayer";
    case kBayer:
        return channel >= 0 && channel < 4 ? kBayerNames[channel] : "---";
    case kYCbCr:
        return channel >= 0 && channel < 3 ? kYCbCrNames[channel] : "---";
    case kRgb:
        return channel >= 0 && channel < 3 ? kRgbNames[channel] : "---";
    default:
        return "---";
    }
}

// Empty sums also mark the run as closed: AddFrame and Compute refuse while the first plane's
// pixelSum is empty. The figures and plane sizes are kept.
void CNoiseStats::Free() {
    // The sums go, their memory stays for the next run: a run over a whole frame of a few
    // megapixels would otherwise fault in tens of megabytes afresh at every start, a pause the
    // live picture shows.
    for (Plane& plane : planes_) {
        for (auto* doubles : {&plane.rowSum, &plane.rowSumSq, &plane.colSum, &plane.colSumSq})
            doubles->clear();
        plane.pixelSum.clear();
        plane.pixelSumSq.clear();
        plane.columnTotals.clear();
    }
}

// Returns 1 when ready and 0 when the arguments are refused or memory runs out. The old run is
// dropped before any check, so a failed call loses it too, and leaves channelCount_ at 0 so that
// AddFrame refuses.
int CNoiseStats::Setup(int mode, int width, int height, int strideBytes) {
    Free();
    mode_ = mode;
    regionWidth_ = width;
    regionHeight_ = height;
    // A stride of zero or less becomes 0, which the row check further down rejects.
    strideBytes_ = strideBytes > 0 ? static_cast<size_t>(strideBytes) : 0;
    sampleBytes_ = 2;
    framesAdded_ = 0;
    framesComputed_ = 0;
    channelCount_ = 0;
    figures_ = {};
    if (mode < kMono || mode > kRgb || width <= 0 || height <= 0)
        return 0;

    // Says how to step through one channel's samples: column steps and offsets are in bytes, row
    // steps and offsets in whole rows.
    struct Layout {
        int width, height;
        size_t columnStepBytes;
        size_t rowStep;
        size_t columnOffsetBytes, rowOffset;
    };
    std::array<Layout, 4> layouts{};
    const auto w = static_cast<size_t>(width);
    switch (mode) {
    case kMono:
        channelCount_ = 1;
        layouts[0] = {width, height, 2, 1, 0, 0};
        break;
    case kBayer:
        // An odd size would leave incomplete 2x2 tiles at the edge.
        if (width % 2 != 0 || height % 2 != 0)
            return 0;
        channelCount_ = 4;
        // Green-red on the first row, blue-green on the second, whatever the X and Y offsets.
        layouts[0] = {width / 2, height / 2, 4, 2, 2, 0};
        layouts[1] = {width / 2, height / 2, 4, 2, 0, 0};
        layouts[2] = {width / 2, height / 2, 4, 2, 2, 1};
        layouts[3] = {width / 2, height / 2, 4, 2, 0, 1};
        break;
    case kBayerTiled:
        if (width % 2 != 0 || height % 2 != 0)
            return 0;
        channelCount_ = 1;
        // Only the top left sample of each 2x2 tile is measured in this mode.
        layouts[0] = {width / 2, height / 2, 4, 2, 0, 0};
        break;
    case kYCbCr:
        if (width % 2 != 0)
            return 0;
        channelCount_ = 3;
        sampleBytes_ = 1;
        // Pixel pairs are stored Cb, Y0, Cr, Y1.
        layouts[0] = {width, height, 2, 1, 1, 0};
        // Each pixel pair shares one Cb and one Cr, so these planes are half as wide and step 4
        // bytes.
        layouts[1] = {width / 2, height, 4, 1, 0, 0};
        layouts[2] = {width / 2, height, 4, 1, 2, 0};
        break;
    case kRgb:
        channelCount_ = 3;
        sampleBytes_ = 1;
        // Pixels are stored blue, green, red and a fourth byte.
        layouts[0] = {width, height, 4, 1, 2, 0};
        layouts[1] = {width, height, 4, 1, 1, 0};
        layouts[2] = {width, height, 4, 1, 0, 0};
        break;
    default:
        return 0;
    }
    // Every row of the region must fit its stride.
    const size_t pixelBytes = mode == kYCbCr ? 2 : mode == kRgb ? 4 : 2;
    // For example, 640 RGB pixels need a stride of at least 2560 bytes.
    if (strideBytes_ < w * pixelBytes) {
        channelCount_ = 0;
        return 0;
    }
    try {
        for (int ch = 0; ch < channelCount_; ++ch) {
            const Layout& layout = layouts[static_cast<size_t>(ch)];
            Plane& plane = planes_[static_cast<size_t>(ch)];
            plane.width = layout.width;
            plane.height = layout.height;
            plane.columnStepBytes = layout.columnStepBytes;
            plane.rowStep = layout.rowStep;
            // With a stride of 1280, the third Bayer channel starts at 1 * 1280 + 2 = 1282.
            plane.firstByte = layout.rowOffset * strideBytes_ + layout.columnOffsetBytes;
            const size_t pixels = static_cast<size_t>(layout.width) * layout.height;
            plane.pixelSum.assign(pixels, 0);
            plane.pixelSumSq.assign(pixels, 0);
            plane.rowSum.assign(static_cast<size_t>(layout.height), 0.0);
            plane.rowSumSq.assign(static_cast<size_t>(layout.height), 0.0);
            plane.colSum.assign(static_cast<size_t>(layout.width), 0.0);
            plane.colSumSq.assign(static_cast<size_t>(layout.width), 0.0);
            plane.columnTotals.assign(static_cast<size_t>(layout.width), 0);
        }
    } catch (const std::bad_alloc&) {
        // Some planes may already be filled, so all are emptied again.
        Free();
        channelCount_ = 0;
        return 0;
    }
    return 1;
}

int CNoiseStats::planeWidth(int channel) const {
    return channel >= 0 && channel < channelCount_ ? planes_[static_cast<size_t>(channel)].width
                                                   : 0;
}

int CNoiseStats::planeHeight(int channel) const {
    return channel >= 0 && channel < channelCount_ ? planes_[static_cast<size_t>(channel)].height
                                                   : 0;
}

// Checked against the array size, not the channel count: channels not in use, or not yet computed,
// read as the zeros Setup stored.
CNoiseStats::Figures CNoiseStats::figures(int channel) const {
    return channel >= 0 && channel < 4 ? figures_[static_cast<size_t>(channel)] : Figures{};
}

// Adds one frame to one plane. Column totals are gathered while walking along the rows, so memory
// is read in order and the plane is passed over once.
template <typename Sample> void CNoiseStats::Accumulate(Plane& plane, const uint8_t* region) {
    const size_t width = static_cast<size_t>(plane.width);
    const size_t step = plane.columnStepBytes;
    int64_t* columnTotals = plane.columnTotals.data();
    // These totals belong to a single frame, because the square of each frame's total is needed
    // below; left over values would mix frames.
    std::memset(columnTotals, 0, width * sizeof(int64_t));
    for (size_t y = 0; y < static_cast<size_t>(plane.height); ++y) {
        const uint8_t* rowBytes = region + plane.firstByte + y * plane.rowStep * strideBytes_;
        int32_t* sum = plane.pixelSum.data() + y * width;
        uint64_t* sumSq = plane.pixelSumSq.data() + y * width;
        int64_t total = 0;
        for (size_t x = 0; x < width; ++x) {
            Sample sample;
            // Copied bytewise because the caller's region need not be aligned for Sample.
            std::memcpy(&sample, rowBytes + x * step, sizeof sample);
            const int32_t v = sample;
            // The frame limit in AddFrame keeps this 32-bit sum in range: 65536 frames of 32767
            // still fit. Check this before raising kMaxFrames.
            sum[x] += v;
            sumSq[x] += static_cast<uint64_t>(int64_t{v} * v);
            total += v;
            columnTotals[x] += v;
        }
        plane.rowSum[y] += static_cast<double>(total);
        // Totals of 10 and 14 in two frames leave a sum of 24 and a sum of squares of 296, from
        // which Compute gets the row's variation over time.
        plane.rowSumSq[y] += static_cast<double>(total) * static_cast<double>(total);
    }
    for (size_t x = 0; x < width; ++x) {
        const auto total = static_cast<double>(columnTotals[x]);
        plane.colSum[x] += total;
        plane.colSumSq[x] += total * total;
    }
}

// Returns 1 if the frame was added. It refuses a null region, a missing Setup, a run already
// computed, a full run and a region that is too short.
int CNoiseStats::AddFrame(const void* regionStart, size_t available) {
    if (!regionStart || channelCount_ == 0 || planes_[0].pixelSum.empty() || framesComputed_ != 0 ||
        framesAdded_ >= kMaxFrames)
        return 0;
    // The last byte any plane reads must lie inside what the caller holds.
    for (int ch = 0; ch < channelCount_; ++ch) {
        const Plane& plane = planes_[static_cast<size_t>(ch)];
        // For RGB 4 wide and 2 high with a stride of 16, red ends at 2 + 16 + 12 + 1 = 31 bytes.
        // All planes are checked before any is changed, so a refused frame leaves no partial sums.
        const size_t last = plane.firstByte +
                            static_cast<size_t>(plane.height - 1) * plane.rowStep * strideBytes_ +
                            static_cast<size_t>(plane.width - 1) * plane.columnStepBytes +
                            static_cast<size_t>(sampleBytes_);
        if (last > available)
            return 0;
    }
    const auto* region = static_cast<const uint8_t*>(regionStart);
    for (int ch = 0; ch < channelCount_; ++ch) {
        if (sampleBytes_ == 2)
            Accumulate<int16_t>(planes_[static_cast<size_t>(ch)], region);
        else
            Accumulate<uint8_t>(planes_[static_cast<size_t>(ch)], region);
    }
    ++framesAdded_;
    return 1;
}

// Can succeed once per Setup, since it empties the sums at the end; a second call returns 0 and
// leaves the figures alone.
int CNoiseStats::Compute() {
    if (framesAdded_ == 0 || channelCount_ == 0 || planes_[0].pixelSum.empty())
        return 0;
    // A value other than 0 makes AddFrame refuse until Setup resets it.
    framesComputed_ = framesAdded_;
    const auto frames = static_cast<int64_t>(framesAdded_);
    const auto F = static_cast<double>(frames);
    for (int ch = 0; ch < channelCount_; ++ch) {
        const Plane& plane = planes_[static_cast<size_t>(ch)];
        const auto w = static_cast<int64_t>(plane.width), h = static_cast<int64_t>(plane.height);
        const auto pixels = static_cast<size_t>(w * h);
        // Row and column means (and the means of their squared totals), with 64-bit divisors.
        std::vector<double> R(static_cast<size_t>(h)), Rq(static_cast<size_t>(h));
        std::vector<double> K(static_cast<size_t>(w)), Kq(static_cast<size_t>(w));
        for (size_t y = 0; y < R.size(); ++y) {
            // Row totals 10 and 14 over two frames with w = 2 give R = 24 / 4 = 6 and Rq = 296 / 8
            // = 37. Rq - R * R = 1 is the variance of the row means 5 and 7.
            R[y] = plane.rowSum[y] / (F * static_cast<double>(w));
            Rq[y] = plane.rowSumSq[y] / (static_cast<double>(w) * static_cast<double>(w) * F);
        }
        for (size_t x = 0; x < K.size(); ++x) {
            K[x] = plane.colSum[x] / (F * static_cast<double>(h));
            Kq[x] = plane.colSumSq[x] / (static_cast<double>(h) * static_cast<double>(h) * F);
        }
        // Rows are equally wide, so the mean of the row means is the mean of the whole plane.
        double signal = 0;
        for (double r : R)
            signal += r;
        signal /= static_cast<double>(h);

        // Per pixel: the exact temporal variance F x sum(v^2) - (sum v)^2 over F^2, and the
        // spread of the means around the signal.
        double variances = 0, deviations = 0, meanSpread = 0;
        const double F2 = F * F;
        // F x sum(v^2) and (sum v)^2 are both at most F^2 x 2^30 <= 2^62: exact in 64 bits.
        for (size_t i = 0; i < pixels; ++i) {
            const int64_t sum = plane.pixelSum[i];
            // Values 3 and 5 in two frames give 34 * 2 - 8 * 8 = 4, and 4 / F2 = 1. Subtracting as
            // integers avoids the loss of digits that two large, nearly equal doubles would bring.
            const int64_t scaled = static_cast<int64_t>(plane.pixelSumSq[i]) * frames - sum * sum;
            const double variance = static_cast<double>(scaled) / F2;
            variances += variance;
            deviations += RootOfPositive(variance);
            const double mean = static_cast<double>(plane.pixelSum[i]) / F;
            meanSpread += (mean - signal) * (mean - signal);
        }
        double columnSpread = 0, columnDyn = 0;
        for (size_t x = 0; x < K.size(); ++x) {
            columnSpread += (K[x] - signal) * (K[x] - signal);
            // Mean of squares minus square of the mean: how much this column's mean varies between
            // frames.
            columnDyn += Kq[x] - K[x] * K[x];
        }
        double rowSpread = 0, rowDyn = 0;
        for (size_t y = 0; y < R.size(); ++y) {
            rowSpread += (R[y] - signal) * (R[y] - signal);
            rowDyn += Rq[y] - R[y] * R[y];
        }
        const auto n = static_cast<double>(pixels);
        Figures& f = figures_[static_cast<size_t>(ch)];
        f.signal = signal;
        // rmsDyn averages the variances and then takes the root, while avgDyn averages the roots.
        // Pixel variances of 0 and 4 give about 1.41 and 1, so a few noisy pixels raise rmsDyn
        // more.
        f.rmsDyn = RootOfPositive(variances / n);
        f.avgDyn = deviations / n;
        // The fixed-pattern figures use means over all frames: the spread of pixels, columns and
        // rows around the signal.
        f.fpn = RootOfPositive(meanSpread / n);
        f.colFpn = RootOfPositive(columnSpread / static_cast<double>(w));
        f.rowFpn = RootOfPositive(rowSpread / static_cast<double>(h));
        f.colDyn = RootOfPositive(columnDyn / static_cast<double>(w));
        f.rowDyn = RootOfPositive(rowDyn / static_cast<double>(h));
    }
    Free();
    return 1;
}
