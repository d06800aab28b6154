/*
 * Undoes a lens's light fall-off on Bayer frames: each colour has one curve over columns and one
 * over rows, and a sample is multiplied by 1 + h + v + weight * h * v. The curves come from a
 * caller or from AutoSetCorrection, which measures them on a frame of the whole array. LensCorrect
 * finds where a frame lies on the array and applies them in software. The same curves can be given
 * out as Bezier points or as piecewise quadratic register values; curvesChanged_ tells the
 * register fit to run again.
 */
#include "imaging/lens_correct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

using imaging::SimdPath;

namespace {

// Lowest and highest corrected sample (the software gain's range).
constexpr float kSampleFloor = -175.0f;
constexpr float kSampleCeiling = 4095.0f;

// The measurement: a moving average over 2 x kPad + 1 positions of the sums of kBand lines of one
// parity around the middle of the array, so the frame must span a few times that.
constexpr int kPad = 32;
constexpr int kBand = 16;
constexpr uint32_t kSmallestMeasuredSize = 4 * kPad;

// A skip factor beyond any sensor's keeps the index arithmetic far from overflowing.
constexpr uint32_t kLargestSkip = 1u << 16;

int64_t ClampIndex(int64_t index, int64_t last) {
    return std::clamp<int64_t>(index, 0, last);
}

// One frame row: sample x (gain a x h + b, a and b by the column's parity).
inline int16_t CorrectSample(int16_t sample, float h, float a, float b) {
    // With weight 0, h = 0.2 and v = 0.3 the caller passes a = 1 and b = 1.3, so the gain is 1.5
    // and a sample of 1000 becomes 1500. The fraction is cut towards zero, as the vector
    // conversion does.
    float gain = a * h;
    gain = gain + b;
    float value = static_cast<float>(sample) * gain;
    value = value > kSampleFloor ? value : kSampleFloor; // a NaN lands on the floor
    value = value < kSampleCeiling ? value : kSampleCeiling;
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

// Works in place on width samples and leaves row padding alone. hor holds one curve value per
// column, already picked for that column's colour.
void CorrectRow(int16_t* row, const float* hor, size_t width, const float a[2], const float b[2],
                SimdPath path) {
    size_t x = 0;
    if (path == SimdPath::Vector && imaging::HasSSE2()) {
        // Lanes alternate the row's two Bayer sites, as the columns do; the operations and their
        // order are those of CorrectSample, so both paths give the same samples.
        const __m128 aLanes = _mm_setr_ps(a[0], a[1], a[0], a[1]);
        const __m128 bLanes = _mm_setr_ps(b[0], b[1], b[0], b[1]);
        const __m128 floor = _mm_set1_ps(kSampleFloor);
        const __m128 ceiling = _mm_set1_ps(kSampleCeiling);
        for (; x + 8 <= width; x += 8) {
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128 low =
                _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16));
            const __m128 high =
                _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16));
            const __m128 gainLow = _mm_add_ps(_mm_mul_ps(aLanes, _mm_loadu_ps(hor + x)), bLanes);
            const __m128 gainHigh =
                _mm_add_ps(_mm_mul_ps(aLanes, _mm_loadu_ps(hor + x + 4)), bLanes);
            // The maximum returns its second operand when the first is NaN, so floor must stand
            // second to match the scalar comparison.
            const __m128 valueLow =
                _mm_min_ps(_mm_max_ps(_mm_mul_ps(low, gainLow), floor), ceiling);
            const __m128 valueHigh =
                _mm_min_ps(_mm_max_ps(_mm_mul_ps(high, gainHigh), floor), ceiling);
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(row + x),
                _mm_packs_epi32(_mm_cvttps_epi32(valueLow), _mm_cvttps_epi32(valueHigh)));
        }
    }
    // The vector loop stops on a multiple of 8, so x & 1 still picks the right Bayer site for the
    // remaining columns.
    for (; x < width; ++x)
        row[x] = CorrectSample(row[x], hor[x], a[x & 1], b[x & 1]);
}

bool HasOnChipCorrection(int sensorType) {
    return sensorType == ZI_S108_SOC || sensorType == ZI_S104_SOC || sensorType == ZI_S105_SOC;
}

} // namespace

// Takes the array size from the full dimensions when they are set, else from the plain ones, and
// starts with zero curves, which give a gain of 1. A null camera, or one without a sensor, leaves
// the size and type at their defaults.
CLensCorrect::CLensCorrect(const _zi_camera_t* camera, imaging::LensSensor* sensor)
    : sensor_(sensor) {
    const zi_sensor_t* info = camera ? camera->sensor : nullptr;
    if (info) {
        sensorType_ = info->sensorType;
        width_ = info->fullWidth != 0 ? info->fullWidth : info->width;
        height_ = info->fullHeight != 0 ? info->fullHeight : info->height;
    }
    for (int ch = 0; ch < 3; ++ch) {
        horCurve_[ch].assign(width_, 0.0f);
        verCurve_[ch].assign(height_, 0.0f);
    }
    if (HasOnChipCorrection(sensorType_)) {
        // An 8-bit start value in 64ths reaches 255 / 64, about 3.98, and signed 8-bit
        // coefficients run from -128 to 127. The exponents allow scales from 64 to 512.
        startBits_ = 8;
        coefBits_ = 8;
        maxScaleExponent_ = 9;
        minScaleExponent_ = 6;
        maxStartValue_ = static_cast<float>((1 << startBits_) - 1) / 64.0f;
        maxCoefficient_ = (1 << (coefBits_ - 1)) - 1;
        minCoefficient_ = -(1 << (coefBits_ - 1));
    }
    // One start value plus a slope at each segment boundary: a width of 640 makes 5 blocks of 128,
    // so 6 slopes and 7 values. The 128 must agree with segmentLength_, from which the fit counts
    // its segments.
    pwqHorLength_ = static_cast<int>(((width_ + 127) >> 7) + 2);
    pwqVerLength_ = static_cast<int>(((height_ + 127) >> 7) + 2);
}

// hor must hold width_ values and ver height_ values, since the lengths aren't passed. A refused
// call changes nothing; an accepted one marks the register fit as out of date.
int CLensCorrect::SetCorrectionCurve(Channel_t ch, const float* hor, const float* ver,
                                     float weight) {
    if (!hor || !ver || ch < 0 || ch > 2)
        return 0;
    std::copy(hor, hor + width_, horCurve_[ch].begin());
    std::copy(ver, ver + height_, verCurve_[ch].begin());
    crossWeight_[ch] = weight;
    curvesChanged_ = true;
    return 1;
}

int CLensCorrect::GetCorrectionCurve(Channel_t ch, float* hor, float* ver, float* weight) const {
    if (!hor || !ver || !weight || ch < 0 || ch > 2)
        return 0;
    std::copy(horCurve_[ch].begin(), horCurve_[ch].end(), hor);
    std::copy(verCurve_[ch].begin(), verCurve_[ch].end(), ver);
    *weight = crossWeight_[ch];
    return 1;
}

// Shifts each curve so that its lowest point is 0: 0.05 to 0.25 becomes 0 to 0.20. Where a
// colour's two curves are both 0 its gain is 1 whatever its weight, so the three colours agree at
// their brightest points.
int CLensCorrect::NeutralizeColorShift() {
    if (width_ == 0 || height_ == 0)
        return 0;
    for (int ch = 0; ch < 3; ++ch) {
        for (std::vector<float>* curve : {&horCurve_[ch], &verCurve_[ch]}) {
            const float lowest = *std::min_element(curve->begin(), curve->end());
            for (float& value : *curve)
                value -= lowest;
        }
    }
    curvesChanged_ = true;
    return 1;
}

// Must run before a frame is corrected: the sites point into the curve vectors but copy the
// weight, so a changed weight reaches the pixels only through another call.
void CLensCorrect::LensCorrectSetup(unsigned long greenFirst, unsigned long blueRowFirst) {
    // The colour of each site of the 2 x 2 cell (row 0 column 0, row 0 column 1, row 1 column 0,
    // row 1 column 1) for the four Bayer arrangements.
    static constexpr Channel_t kSites[2][2][4] = {
        // greenFirst clear: blueRowFirst clear, set
        {{Red, Green, Green, Blue}, {Blue, Green, Green, Red}},
        // greenFirst set
        {{Green, Red, Blue, Green}, {Green, Blue, Red, Green}},
    };
    const Channel_t* colours = kSites[greenFirst ? 1 : 0][blueRowFirst ? 1 : 0];
    for (int site = 0; site < 4; ++site) {
        const Channel_t ch = colours[site];
        // The right-hand sites read their own column, the lower ones their own row.
        sites_[site].hor = horCurve_[ch].data() + (site & 1);
        sites_[site].ver = verCurve_[ch].data() + (site >> 1);
        sites_[site].weight = crossWeight_[ch];
    }
}

// Finds the array position of the frame's first sample and the step between samples. Without a
// sensor object the default placement stands; a failed read makes LensCorrect leave the frame
// untouched.
bool CLensCorrect::CurrentPlacement(Placement& placement) const {
    placement = {};
    if (!sensor_)
        return true;
    const std::optional<imaging::LensWindow> window = sensor_->readLensWindow();
    // The skip is the window over the frame the sensor puts out; a frame narrower or lower than
    // 2 gives no skip to correct with.
    if (!window || window->width < 2 || window->height < 2)
        return false;
    placement.columnOffset = window->columnOffset;
    placement.rowOffset = window->rowOffset;
    // The window over the frame, rounded up: a window register that holds the size less one and
    // one that holds the size itself both give the skip, and so do a few dark columns or rows.
    placement.columnSkip = static_cast<uint32_t>(std::clamp<uint64_t>(
        (uint64_t{window->columnSize} + window->width - 1) / window->width, 1, kLargestSkip));
    // For a frame 480 high, a size of 959 gives 1438 / 480 and 960 gives 1439 / 480, both 2. The
    // lower clamp turns a size of 0 into a skip of 1.
    placement.rowSkip = static_cast<uint32_t>(std::clamp<uint64_t>(
        (uint64_t{window->rowSize} + window->height - 1) / window->height, 1, kLargestSkip));
    return true;
}

bool CLensCorrect::LensCorrect(int16_t* frame, size_t sampleCount, unsigned long frameWidth,
                               unsigned long frameHeight, unsigned long greenFirst,
                               unsigned long blueRowFirst, SimdPath path) {
    Placement placement;
    if (!CurrentPlacement(placement))
        return false;
    return LensCorrectAt(frame, sampleCount, frameWidth, frameHeight, greenFirst, blueRowFirst,
                         placement, path);
}

bool CLensCorrect::LensCorrectAt(int16_t* frame, size_t sampleCount, unsigned long frameWidth,
                                 unsigned long frameHeight, unsigned long greenFirst,
                                 unsigned long blueRowFirst, const Placement& placement,
                                 SimdPath path) {
    if (!frame || frameWidth == 0 || frameHeight == 0 || width_ < 2 || height_ < 2)
        return false;
    const size_t stride = imaging::PaddedRowSamples(static_cast<unsigned>(frameWidth));
    // The width test stands first, so a row length that wrapped near the integer limit is never
    // divided by. Dividing instead of multiplying keeps the size check from overflowing.
    if (frameWidth > std::numeric_limits<unsigned>::max() - 8 || frameHeight > sampleCount / stride)
        return false;
    LensCorrectSetup(greenFirst, blueRowFirst);
    const uint32_t columnSkip = std::clamp<uint32_t>(placement.columnSkip, 1, kLargestSkip);
    const uint32_t rowSkip = std::clamp<uint32_t>(placement.rowSkip, 1, kLargestSkip);

    // The horizontal curve value of every column, for the even and the odd rows: curve positions
    // are whole (no interpolation), the window offset and skip read once.
    evenRowHor_.resize(stride);
    oddRowHor_.resize(stride);
    for (size_t c = 0; c < frameWidth; ++c) {
        const int64_t cell = static_cast<int64_t>(c & ~size_t{1});
        // Both columns of a cell start from its even column: with offset 10 and skip 2, column 5
        // has cell 4, giving 18, and its site pointer adds 1 to read position 19. Stopping at
        // width_ - 2 leaves room for that 1.
        const auto x = static_cast<size_t>(
            ClampIndex(placement.columnOffset + cell * columnSkip, int64_t{width_} - 2));
        evenRowHor_[c] = sites_[c & 1].hor[x];
        oddRowHor_[c] = sites_[2 + (c & 1)].hor[x];
    }
    for (size_t r = 0; r < frameHeight; ++r) {
        const int64_t pair = static_cast<int64_t>(r & ~size_t{1});
        const auto y = static_cast<size_t>(
            ClampIndex(placement.rowOffset + pair * rowSkip, int64_t{height_} - 2));
        const Site* rowSites = &sites_[2 * (r & 1)];
        float a[2], b[2];
        for (int s = 0; s < 2; ++s) {
            const float v = rowSites[s].ver[y];
            // a * h + b expands to 1 + h + v + weight * h * v, so weight 1 multiplies the two
            // gains, (1 + h)(1 + v), and weight 0 adds the increments.
            a[s] = v * rowSites[s].weight + 1.0f;
            b[s] = v + 1.0f;
        }
        CorrectRow(frame + r * stride, (r & 1) ? oddRowHor_.data() : evenRowHor_.data(), frameWidth,
                   a, b, path);
    }
    return false;
}

// ------------------------------------------------------------------------------- measurement

void CLensCorrect::GetPixelData(const int16_t* origin, ptrdiff_t along, ptrdiff_t across, int n,
                                int centre, int pad, int band, float* even, float* odd) {
    // Sums band lines of one parity into separate profiles for even and odd positions. along is
    // the step between samples of a line and across the step between lines, so swapping them
    // measures columns. Both buffers must reach pad entries beyond each end of 0 to n - 1.
    std::fill(even - pad, even + n + pad, 0.0f);
    std::fill(odd - pad, odd + n + pad, 0.0f);
    auto at = [along](const int16_t* line, int i) { return static_cast<float>(line[i * along]); };
    for (int line = centre - band; line < centre + band; line += 2) {
        const int16_t* s = origin + line * across;
        for (int x = 2; x < n - 2; x += 2)
            even[x] += at(s, x);
        // Beyond the ends the profile continues by point reflection about columns 2 and n - 4
        // (the outermost samples themselves are never used).
        for (int k = 0; k <= (pad + 2) / 2 - 1; ++k) {
            // The first pass writes index 0 as 2 * s[2] - s[4], which extends the slope between
            // those samples; with pad 32 the last pass, k = 16, writes index -32.
            even[-2 * k] += 2 * at(s, 2) - at(s, 4 + 2 * k);
            even[n - 2 + 2 * k] += 2 * at(s, n - 4) - at(s, n - 6 - 2 * k);
        }
        for (int x = 3; x < n - 2; x += 2)
            odd[x] += at(s, x);
        for (int k = 0; k <= (pad + 3) / 2 - 1; ++k) {
            odd[1 - 2 * k] += 2 * at(s, 3) - at(s, 5 + 2 * k);
            odd[n - 1 + 2 * k] += 2 * at(s, n - 3) - at(s, n - 5 - 2 * k);
        }
    }
    // Positions of the other parity get the mean of their two neighbours; the outermost one has a
    // neighbour on one side only and repeats it.
    for (int i = -pad + 1; i <= n + pad - 3; i += 2)
        even[i] = (even[i - 1] + even[i + 1]) * 0.5f;
    even[n + pad - 1] = even[n + pad - 2];
    for (int i = -pad + 2; i <= n + pad - 2; i += 2)
        odd[i] = (odd[i - 1] + odd[i + 1]) * 0.5f;
    odd[-pad] = odd[-pad + 1];
}

// Smooths the profile with a centred moving average, scales its peak to 1 and returns the peak
// from before the scaling, or 0 if none was positive. temp must hold n + 2 * pad values: later
// windows still need the entries that profile has already overwritten.
float CLensCorrect::FilterNormalize(float* profile, float* temp, int n, int pad, int band) {
    if (band == 0)
        return 0.0f;
    std::copy(profile - pad, profile + n + pad, temp);
    const int window = 2 * pad + 1;
    // Each entry is a sum over band lines, so 65 positions of 16 lines are divided by 1040 to give
    // a mean sample.
    const double divisor = static_cast<double>(window) * band;
    double sum = 0;
    for (int i = 0; i < window; ++i)
        sum += temp[i];
    float maximum = 0.0f;
    for (int i = 0; i < n; ++i) {
        // temp[i .. i + 2 pad] is the window centred on profile[i].
        if (i > 0)
            sum += static_cast<double>(temp[i + window - 1]) - temp[i - 1];
        profile[i] = static_cast<float>(sum / divisor);
        maximum = std::max(maximum, profile[i]);
    }
    if (maximum == 0.0f)
        return 0.0f;
    const float scale = 1.0f / maximum;
    for (int i = 0; i < n; ++i)
        profile[i] *= scale;
    return maximum;
}

// Turns brightness relative to the peak into the gain increment that restores it: 0.5 becomes 1,
// and the peak 1 becomes 0. From 0.1 downwards the result is held at 9, the value the formula
// gives at 0.1.
void CLensCorrect::InvertRemoveDC(float* profile, int n) {
    for (int i = 0; i < n; ++i)
        profile[i] = profile[i] > 0.1f ? 1.0f / profile[i] - 1.0f : 9.0f;
}

namespace {

// A curve that rises on its way from the edge to the centre (or falls beyond it) by more than a
// measurement's noise was not taken of a lens's smooth fall-off.
bool TooWavy(const float* curve, int n, int centre) {
    // For n = 640, d is 40, and each point compares the values 20 to either side. Leaving out d
    // points at each end keeps those indices inside the curve.
    const int d = n / 16;
    for (int i = d; i <= n - d - 1; ++i) {
        if (!(curve[i] > 0.15f))
            continue;
        const float rise = curve[i + d / 2] - curve[i - d / 2];
        if ((i < centre - d && rise > 0.08f) || (i > centre + d && rise < -0.08f))
            return true;
    }
    return false;
}

} // namespace

// Judges the three increment curves of one axis and, when they pass, limits their size. A failure
// in one clears all three and returns the reason, so good and bad curves aren't mixed.
int CLensCorrect::CheckCurves(float* red, float* green, float* blue, int n) {
    float* curves[3] = {red, green, blue};
    auto clearAll = [&] {
        for (float* curve : curves)
            std::fill(curve, curve + n, 0.0f);
    };
    float largest = 0.0f;
    for (float* curve : curves) {
        // The brightest point has the smallest increment; the last index reaching it counts, so a
        // flat stretch at the top centres on its right end, as a constant curve on n - 4.
        float lowest = std::numeric_limits<float>::infinity();
        int centre = 0;
        for (int i = 3; i <= n - 4; ++i) {
            largest = std::max(largest, curve[i]);
            if (curve[i] <= lowest) {
                lowest = curve[i];
                centre = i;
            }
        }
        // For n = 640 the brightest point must lie from 80 to 560.
        if (centre < n / 8 || centre > 7 * n / 8) {
            clearAll();
            return kBrightestNearEdge;
        }
        if (TooWavy(curve, n, centre)) {
            clearAll();
            return kTooWavy;
        }
    }
    if (largest > 2.0f) {
        // One factor serves the three colours, which keeps their proportions: a largest increment
        // of 4 halves each value.
        const float scale = 2.0f / largest;
        for (float* curve : curves)
            for (int i = 0; i < n; ++i)
                curve[i] *= scale;
    }
    return kDetected;
}

// Averages a central band of rows and one of columns into profiles for each Bayer site, merges the
// two greens, and inverts the profiles into curves. The stored curves change only after both axes
// pass, so a failure leaves the old correction in force.
int CLensCorrect::AutoSetCorrection(const int16_t* frame, size_t sampleCount,
                                    unsigned long frameWidth, unsigned long frameHeight,
                                    unsigned long greenFirst, unsigned long blueRowFirst) {
    const uint32_t W = width_, H = height_;
    // A windowed or skipped frame does not show the whole array: nothing to measure curves of.
    if (!frame || frameWidth < W || frameHeight < H || W < kSmallestMeasuredSize ||
        H < kSmallestMeasuredSize || frameWidth > std::numeric_limits<unsigned>::max() - 8)
        return kFrameTooSmall;
    const size_t stride = imaging::PaddedRowSamples(static_cast<unsigned>(frameWidth));
    if (frameHeight > sampleCount / stride)
        return kFrameTooSmall;
    // Centres the array in a larger frame on even offsets, since an odd one would swap the Bayer
    // colours: 6 spare rows give 3, rounded down to 2.
    const size_t top = ((frameHeight - H) >> 1) & ~size_t{1};
    const size_t left = ((frameWidth - W) >> 1) & ~size_t{1};
    const int16_t* window = frame + top * stride + left;
    const int w = static_cast<int>(W), h = static_cast<int>(H);
    const auto rowStride = static_cast<ptrdiff_t>(stride);

    std::vector<float> horizontal[4], vertical[4];
    float* P[4];
    float* Q[4];
    for (int i = 0; i < 4; ++i) {
        horizontal[i].assign(W + 2 * kPad, 0.0f);
        vertical[i].assign(H + 2 * kPad, 0.0f);
        P[i] = horizontal[i].data() + kPad;
        Q[i] = vertical[i].data() + kPad;
    }
    // The middle band on an even row and column, so the first line of each pair is the cell's
    // first row (column) whatever half the array's size is.
    const int middleRow = (h / 2) & ~1, middleColumn = (w / 2) & ~1;
    // P and Q are numbered by site as in sites_: 0 and 1 on the cell's upper row, 2 and 3 on its
    // lower. The second call starts one row down to reach the lower sites.
    GetPixelData(window, 1, rowStride, w, middleRow, kPad, kBand, P[0], P[1]);
    GetPixelData(window + stride, 1, rowStride, w, middleRow, kPad, kBand, P[2], P[3]);
    // The two green sites measure one curve.
    for (int i = -kPad; i < w + kPad; ++i) {
        // The kept green profile was interpolated at these positions while the other green site
        // measured them, so the two are averaged.
        if (greenFirst && (i & 1))
            P[0][i] = (P[0][i] + P[3][i]) * 0.5f;
        else if (!greenFirst && !(i & 1))
            P[1][i] = (P[1][i] + P[2][i]) * 0.5f;
    }
    float* keptHorizontal[3] = {P[0], P[1], greenFirst ? P[2] : P[3]};
    std::vector<float> temp(std::max(W, H) + 2 * kPad);
    for (float* profile : keptHorizontal) {
        FilterNormalize(profile, temp.data(), w, kPad, kBand);
        InvertRemoveDC(profile, w);
    }

    // The same measurement turned by a quarter: samples step by rowStride and lines lie one column
    // apart. Column 0 holds sites 0 and 2, hence Q[0] with Q[2].
    GetPixelData(window, rowStride, 1, h, middleColumn, kPad, kBand, Q[0], Q[2]);
    GetPixelData(window + 1, rowStride, 1, h, middleColumn, kPad, kBand, Q[1], Q[3]);
    for (int i = -kPad; i < h + kPad; ++i) {
        // Here the other green site's measured rows replace the interpolated ones instead of being
        // averaged with them.
        if (greenFirst && (i & 1))
            Q[0][i] = Q[3][i];
        else if (!greenFirst && !(i & 1))
            Q[2][i] = Q[1][i];
    }
    float* keptVertical[3] = {Q[0], Q[2], greenFirst ? Q[1] : Q[3]};
    for (float* profile : keptVertical) {
        FilterNormalize(profile, temp.data(), h, kPad, kBand);
        InvertRemoveDC(profile, h);
    }

    // Red, green, blue by the arrangement (the site of each colour in the cell).
    float *hr, *hg, *hb, *vr, *vg, *vb;
    // Follows the same arrangement table as LensCorrectSetup; changing one without the other would
    // give a colour another's curve. Green must name the profile merged above.
    if (greenFirst && blueRowFirst) {
        hr = P[2], hg = P[0], hb = P[1], vr = Q[2], vg = Q[0], vb = Q[1];
    } else if (greenFirst) {
        hr = P[1], hg = P[0], hb = P[2], vr = Q[1], vg = Q[0], vb = Q[2];
    } else if (blueRowFirst) {
        hr = P[3], hg = P[1], hb = P[0], vr = Q[3], vg = Q[2], vb = Q[0];
    } else {
        hr = P[0], hg = P[1], hb = P[3], vr = Q[0], vg = Q[2], vb = Q[3];
    }
    int code = CheckCurves(hr, hg, hb, w);
    if (code == kDetected)
        code = CheckCurves(vr, vg, vb, h);
    if (code != kDetected)
        return code;
    const float* hors[3] = {hr, hg, hb};
    const float* vers[3] = {vr, vg, vb};
    for (int ch = 0; ch < 3; ++ch) {
        std::copy(hors[ch], hors[ch] + W, horCurve_[ch].begin());
        std::copy(vers[ch], vers[ch] + H, verCurve_[ch].begin());
        // A weight of 0 drops the h * v term, so the measured increments simply add.
        crossWeight_[ch] = 0.0f;
    }
    curvesChanged_ = true;
    return kDetected;
}

// ------------------------------------------------------------------------------- Bezier

void CLensCorrect::DigitizeBezier(float* out, int n, const float* points) {
    // points holds four x, y pairs, and out[j] receives the curve's height at position floor(x0) +
    // j. The cubic is walked in 200 steps of t, and the whole positions passed in each step are
    // filled from a straight line between its ends.
    if (!out || !points || n <= 0)
        return;
    // Positions far outside any array keep the arithmetic in range.
    auto position = [](float x) {
        return static_cast<int64_t>(std::floor(std::clamp(std::isnan(x) ? 0.0f : x, -1e9f, 1e9f)));
    };
    const float x0 = points[0], y0 = points[1];
    const int64_t start = position(x0);
    const int64_t end = start + n - 1;
    std::vector<bool> written(static_cast<size_t>(n), false);
    out[0] = y0;
    written[0] = true;
    int64_t last = start;
    float prevX = x0, prevY = y0;
    for (int i = 1; i <= 200; ++i) {
        const float t = static_cast<float>(i) * 0.005f;
        const float u = 1.0f - t;
        const float c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
        const float x = c0 * points[0] + c1 * points[2] + c2 * points[4] + c3 * points[6];
        const float y = c0 * points[1] + c1 * points[3] + c2 * points[5] + c3 * points[7];
        // The clamp keeps writes inside out. A step from x = 2.5 to 4.2 has last = 2 and k = 4, so
        // it fills positions 3 and 4.
        const int64_t k = std::clamp(position(x), start, end);
        for (int64_t j = last + 1; j <= k; ++j) {
            const float value =
                x == prevX ? y
                           : prevY + (static_cast<float>(j) - prevX) * (y - prevY) / (x - prevX);
            out[j - start] = value;
            written[static_cast<size_t>(j - start)] = true;
        }
        last = k;
        prevX = x;
        prevY = y;
    }
    // Positions the segment never reached (its x turning back, or stopping short of the end)
    // take the nearest value it wrote, rather than whatever the buffer held.
    int lastWritten = -1;
    for (int j = 0; j < n; ++j) {
        if (written[static_cast<size_t>(j)]) {
            if (lastWritten >= 0 && j - lastWritten > 1) {
                for (int gap = lastWritten + 1; gap < j; ++gap)
                    out[gap] = gap - lastWritten <= j - gap ? out[lastWritten] : out[j];
            }
            lastWritten = j;
        }
    }
    // lastWritten is at least 0 here, because index 0 is written before the walk.
    for (int gap = lastWritten + 1; gap < n; ++gap)
        out[gap] = out[lastWritten];
}

// Divides a curve at its first lowest point, held between n / 8 and n - n / 8 so that neither part
// becomes too short: 80 to 560 for n = 640. Equal values at the start, middle and end count as
// flat and split in the middle.
int CLensCorrect::SplitCurve(const float* curve, int n) {
    if (curve[0] == curve[n / 2] && curve[0] == curve[n - 1])
        return n / 2;
    float lowest = 100.0f;
    int index = n;
    for (int i = 0; i < n; ++i) {
        if (curve[i] < lowest) {
            lowest = curve[i];
            index = i;
        }
    }
    return std::clamp(index, n / 8, n - n / 8);
}

// The mean squared difference, which both the Bezier and the register fit minimise.
float CLensCorrect::CompareCurves(const float* a, const float* b, int n) {
    if (n <= 0)
        return 0.0f;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return static_cast<float>(sum / n);
}

// Fits one cubic with its ends fixed on the first and last values. Outside the flat case the
// handle directions are fixed too, along the slope at the image edge and level at the centre, so
// only the two handle lengths are searched. An xOffset of 0 marks the left half.
int CLensCorrect::BezierFitHalfCurve(const float* curve, int n, float* points, int xOffset) {
    const float first = curve[0], last = curve[n - 1];
    const auto x0 = static_cast<float>(xOffset);
    const auto x3 = static_cast<float>(xOffset + n - 1);
    // Too short for slopes, or flat: the handles lie on the line at thirds.
    if (n < 5 || (first == curve[n / 2] && first == last)) {
        const float values[8] = {x0,
                                 first,
                                 static_cast<float>(xOffset + n / 3),
                                 first,
                                 static_cast<float>(xOffset + 2 * n / 3),
                                 last,
                                 x3,
                                 last};
        std::copy(values, values + 8, points);
        return 1;
    }
    float startX, startY, endX, endY;
    if (xOffset == 0) {
        // From the image edge, leaving at the edge's slope, to the flat centre.
        const float s = 3 * (curve[2] - curve[0]) + (curve[4] - curve[0]);
        // On a straight line of slope m, s is 3 * 2m + 4m = 10m, ten times the slope, so dividing
        // (10, s) by its length makes a unit direction.
        const float r = 1.0f / std::sqrt(s * s + 100.0f);
        startX = 10 * r, startY = s * r, endX = -1, endY = 0;
    } else {
        // Mirrored for the right half: the differences run backwards from the last value, and the
        // end handle points left.
        const float s = 3 * (curve[n - 3] - curve[n - 1]) + (curve[n - 5] - curve[n - 1]);
        const float r = 1.0f / std::sqrt(s * s + 100.0f);
        startX = 1, startY = 0, endX = -10 * r, endY = s * r;
    }
    float centre1 = static_cast<float>(n) * 0.5f, centre2 = centre1;
    // The first grid runs three steps either way, from about 0.37 to 1.63 times the middle length;
    // for n = 100 that is 18.3 to 81.7.
    float step1 = centre1 * 0.21111111f, step2 = step1;
    float best = static_cast<float>(n) * static_cast<float>(n);
    float bestL1 = centre1, bestL2 = centre2;
    std::vector<float> scratch(static_cast<size_t>(n));
    float candidate[8] = {x0, first, 0, 0, 0, 0, x3, last};
    // Each round tries 7 x 7 pairs of lengths around the best so far, then shrinks the steps to
    // 2/7, so three new steps span 6/7 of an old one.
    for (int round = 0; round < 4; ++round) {
        for (int i = -3; i <= 3; ++i) {
            for (int j = -3; j <= 3; ++j) {
                const float l1 = centre1 + static_cast<float>(i) * step1;
                const float l2 = centre2 + static_cast<float>(j) * step2;
                candidate[2] = x0 + l1 * startX;
                candidate[3] = first + l1 * startY;
                candidate[4] = x3 + l2 * endX;
                candidate[5] = last + l2 * endY;
                DigitizeBezier(scratch.data(), n, candidate);
                const float error = CompareCurves(curve, scratch.data(), n);
                if (error < best) {
                    best = error;
                    bestL1 = l1;
                    bestL2 = l2;
                }
            }
        }
        centre1 = bestL1;
        centre2 = bestL2;
        step1 *= 0.2857143f;
        step2 *= 0.2857143f;
    }
    const float values[8] = {x0,
                             first,
                             x0 + bestL1 * startX,
                             first + bestL1 * startY,
                             x3 + bestL2 * endX,
                             last + bestL2 * endY,
                             x3,
                             last};
    std::copy(values, values + 8, points);
    return 1;
}

// The two halves share the sample at the split: n = 640 with k = 300 gives 301 and 340 values.
// points receives 16 floats, eight for each half.
int CLensCorrect::BezierFitCurve(const float* curve, int n, float* points) {
    const int k = SplitCurve(curve, n);
    BezierFitHalfCurve(curve, k + 1, points, 0);
    BezierFitHalfCurve(curve + k, n - k, points + 8, k);
    return 1;
}

int CLensCorrect::GetCorrectionBezier(Channel_t ch, float* horPoints, float* verPoints) const {
    if (!horPoints || !verPoints || ch < 0 || ch > 2 || width_ < 2 || height_ < 2)
        return 0;
    BezierFitCurve(horCurve_[ch].data(), static_cast<int>(width_), horPoints);
    BezierFitCurve(verCurve_[ch].data(), static_cast<int>(height_), verPoints);
    return 1;
}

// ------------------------------------------------------------------------------- on-chip model

int CLensCorrect::GetPwQuadraticLength(int* horLength, int* verLength) const {
    if (!horLength || !verLength)
        return 0;
    *horLength = pwqHorLength_;
    *verLength = pwqVerLength_;
    return 1;
}

// Steps a parabola by repeated addition: start 10, a = 1 and d = 0.5 yield 10, 11.5, 13.5, each
// divided by valueScale_ for out. The slope is spread over segmentLength_ steps even when n is
// shorter. The undivided value after the last step is returned, to start the next segment.
float CLensCorrect::PwqFillSegment(float* out, int n, float start, float a, float b) const {
    const float d = (b - a) / static_cast<float>(segmentLength_);
    float slope = a;
    float value = start;
    for (int i = 0; i < n; ++i) {
        out[i] = value / valueScale_;
        slope += d;
        value += slope;
    }
    return value;
}

// Turns registers back into a curve. regs holds the start value and then a slope per segment
// boundary, so segments + 2 entries are read and neighbouring segments share a slope.
int CLensCorrect::DigitizePwQuadratic(float* out, int n, const int* regs, int scale) const {
    if (!out || !regs || n <= 0 || scale == 0 || startBits_ == 0)
        return 0;
    const int segments = (segmentLength_ + n - 1) / segmentLength_;
    auto start = static_cast<float>(regs[0]);
    for (int s = 0; s < segments; ++s) {
        const int length = s == segments - 1 ? n - s * segmentLength_ : segmentLength_;
        start = PwqFillSegment(out + s * segmentLength_, length, start,
                               static_cast<float>(regs[s + 1]) / static_cast<float>(scale),
                               static_cast<float>(regs[s + 2]) / static_cast<float>(scale));
    }
    return 1;
}

// Rounds both slopes to register codes and tries the codes around them, keeping the pair with the
// least error. start is the value the quantised earlier segments really reached, so this fit can
// make up for their error.
float CLensCorrect::PwqFitSegment(const float* segment, int s, int length, float start,
                                  float* slope0, float* slope1, float scaleInv) const {
    const float q = 1.0f / scaleInv;
    // With scaleInv 1/64 a slope of 0.5 has code 32, and the search covers 27 to 37 where the
    // range allows.
    const auto k0 = static_cast<int>(std::floor(q * *slope0 + 0.5f));
    const auto k1 = static_cast<int>(std::floor(q * *slope1 + 0.5f));
    auto clampCode = [this](int code) {
        return std::clamp(code, minCoefficient_, maxCoefficient_);
    };
    // The slope at the segment's start was settled by the segment before it.
    const int from0 = clampCode(s > 0 ? k0 : k0 - 5), to0 = clampCode(s > 0 ? k0 : k0 + 5);
    const int from1 = clampCode(k1 - 5), to1 = clampCode(k1 + 5);
    std::vector<float> scratch(static_cast<size_t>(length));
    bool any = false;
    float bestError = 0, bestEnd = start;
    int best0 = from0, best1 = from1;
    for (int i0 = from0; i0 <= to0; ++i0) {
        for (int i1 = from1; i1 <= to1; ++i1) {
            const float end =
                PwqFillSegment(scratch.data(), length, start, static_cast<float>(i0) * scaleInv,
                               static_cast<float>(i1) * scaleInv);
            const float error = CompareCurves(scratch.data(), segment, length);
            if (!any || error < bestError) {
                any = true;
                bestError = error;
                bestEnd = end;
                best0 = i0;
                best1 = i1;
            }
        }
    }
    *slope0 = static_cast<float>(best0) * scaleInv;
    *slope1 = static_cast<float>(best1) * scaleInv;
    return bestEnd;
}

// Fits a whole curve at one scale. out receives the start value in 64ths and then the slopes, each
// a multiple of scaleInv; 0 means that a slope is out of range, and PwqFitAllCurves then tries a
// smaller scale if it may.
int CLensCorrect::PwqFitCurve(const float* curve, int n, float* out, float scaleInv) const {
    // A larger scale is finer but narrower: code 127 means a slope of about 0.25 at 512 and 1.98
    // at 64.
    const float hi = static_cast<float>(maxCoefficient_) * scaleInv;
    const float lo = static_cast<float>(minCoefficient_) * scaleInv;
    // A start the register cannot hold moves (below 0) or scales (above the largest start) the
    // whole curve.
    std::vector<float> copy;
    const float* c = curve;
    if (curve[0] < 0.0f || curve[0] > maxStartValue_) {
        const float offset = curve[0] < 0.0f ? -curve[0] : 0.0f;
        const float factor = curve[0] > maxStartValue_ ? maxStartValue_ / curve[0] : 1.0f;
        copy.assign(curve, curve + n);
        for (float& value : copy)
            value = factor * value + offset;
        c = copy.data();
    }
    out[0] = std::floor(64.0f * c[0] + 0.5f);
    float running = out[0];
    const int segments = (segmentLength_ + n - 1) / segmentLength_;
    for (int s = 0; s < segments; ++s) {
        const int first = s * segmentLength_;
        const int length = s == segments - 1 ? n - first : segmentLength_;
        const int last = first + length - 1;
        const int mid = first + length / 2;
        // a * x + b is the slope of the parabola through the first, middle and last samples:
        // values 0, 4, 16 at x = 0, 2, 4 give a = 2 and b = 0, so 8 at x = 4. Segments too short
        // for three distinct points keep a at 0.
        float a = 0.0f, b = 0.0f;
        if (last > mid && mid > first) {
            a = 2.0f *
                ((c[last] - c[mid]) / static_cast<float>(last - mid) -
                 (c[mid] - c[first]) / static_cast<float>(mid - first)) /
                static_cast<float>(last - first);
        }
        if (last > first) {
            b = (c[last] - c[first]) / static_cast<float>(last - first) -
                static_cast<float>(last + first) * a * 0.5f;
        }
        if (s == 0)
            out[1] = (static_cast<float>(first) * a + b) * 64.0f;
        out[s + 2] = (static_cast<float>(last) * a + b) * 64.0f;
        // The parabola's own slopes decide whether this scale can hold the curve; the refinement
        // below only ever picks coefficients inside the range.
        if (out[s + 1] < lo || out[s + 1] > hi || out[s + 2] < lo || out[s + 2] > hi)
            return 0;
        // The fit replaces both slopes by quantised ones, and the end slope then serves as the
        // next segment's start slope, so the segments must be fitted in order.
        running = PwqFitSegment(c + first, s, length, running, &out[s + 1], &out[s + 2], scaleInv);
    }
    return 1;
}

// Fits the three colours at one common scale, trying the largest first. A requestedScale among the
// allowed powers of two is the sole scale tried; another value leaves the choice free. A return of
// 0 means that no scale held the curves.
int CLensCorrect::PwqFitAllCurves(int requestedScale) {
    int low = minScaleExponent_, high = maxScaleExponent_;
    bool requested = false;
    for (int k = minScaleExponent_; k <= maxScaleExponent_; ++k) {
        if (requestedScale == (1 << k)) {
            low = high = k;
            requested = true;
        }
    }
    // The fits are current unless the curves changed or another scale is asked for.
    if (!curvesChanged_ && (!requested || requestedScale == pwqScale_))
        return 1;
    // Applied to working copies, so the stored curves keep their values.
    const float attenuation = sensorType_ == ZI_S108_SOC ? 0.9f : 1.0f;
    std::vector<float> hor(width_), ver(height_);
    for (int ch = 0; ch < 3; ++ch) {
        pwqHor_[ch].assign(static_cast<size_t>(pwqHorLength_), 0.0f);
        pwqVer_[ch].assign(static_cast<size_t>(pwqVerLength_), 0.0f);
        for (uint32_t i = 0; i < width_; ++i)
            hor[i] = horCurve_[ch][i] * attenuation;
        for (uint32_t i = 0; i < height_; ++i)
            ver[i] = verCurve_[ch][i] * attenuation;
        int fitted = -1;
        for (int k = high; k >= low; --k) {
            const float scaleInv = 1.0f / static_cast<float>(1 << k);
            if (PwqFitCurve(hor.data(), static_cast<int>(width_), pwqHor_[ch].data(), scaleInv) &&
                PwqFitCurve(ver.data(), static_cast<int>(height_), pwqVer_[ch].data(), scaleInv)) {
                fitted = k;
                break;
            }
        }
        if (fitted < 0)
            return 0;
        // If red fits at 9 but green needs 8, high drops to 8 and ch = -1 makes the loop's
        // increment return to red. high only falls, so the restarts end. When red itself drops, it
        // is already fitted at the new scale.
        if (fitted < high) {
            // All three channels share one scale: start again from red at the smaller one.
            high = fitted;
            if (ch != 0)
                ch = -1;
        }
    }
    curvesChanged_ = false;
    pwqScale_ = 1 << high;
    return 1;
}

// scale goes in as the requested scale and comes out as the one used. hor and ver must have room
// for the lengths GetPwQuadraticLength reports.
int CLensCorrect::GetCorrectionPwQuadratic(Channel_t ch, int* hor, int* ver, int* scale) {
    if (!hor || !ver || !scale || ch < 0 || ch > 2 || startBits_ == 0 || width_ == 0 ||
        height_ == 0)
        return 0;
    if (!PwqFitAllCurves(*scale))
        return 0;
    auto toRegisters = [this](const std::vector<float>& fit, int* regs) {
        // The start value is already in register units and takes no scale, while a slope of 0.5 at
        // scale 64 becomes code 32.
        regs[0] = static_cast<int>(std::floor(fit[0]));
        for (size_t i = 1; i < fit.size(); ++i)
            regs[i] = static_cast<int>(std::floor(static_cast<float>(pwqScale_) * fit[i] + 0.5f));
    };
    toRegisters(pwqHor_[ch], hor);
    toRegisters(pwqVer_[ch], ver);
    *scale = pwqScale_;
    return 1;
}

// Passes ready register values to the sensor object together with the caller's list; nothing is
// fitted or stored here. hor and ver must hold the lengths from GetPwQuadraticLength.
int CLensCorrect::SetPwqRegisters(Channel_t ch, const int* hor, const int* ver, int scale,
                                  int second, zi_regList_t* list) {
    if (!hor || !ver || !list || scale == 0 || startBits_ == 0 || !sensor_ || ch < 0 || ch > 2)
        return 0;
    imaging::LensRegisters registers;
    registers.horizontal.assign(hor, hor + pwqHorLength_);
    registers.vertical.assign(ver, ver + pwqVerLength_);
    registers.scale = scale;
    registers.second = second;
    return sensor_->queueLensRegisters(ch, registers, list) ? 1 : 0;
}

int CLensCorrect::GetPwqRegisters(Channel_t ch, int* hor, int* ver, int* scale, int* second) {
    if (!hor || !ver || !scale || !second || startBits_ == 0 || !sensor_ || ch < 0 || ch > 2)
        return 0;
    imaging::LensRegisters registers;
    // A failed read, or registers of another length than this array's model, give nothing.
    if (!sensor_->readLensRegisters(ch, registers) ||
        registers.horizontal.size() != static_cast<size_t>(pwqHorLength_) ||
        registers.vertical.size() != static_cast<size_t>(pwqVerLength_))
        return 0;
    // The outputs are written only after the read and both length checks succeed, so a failure
    // leaves them unchanged and the copies stay within arrays sized by GetPwQuadraticLength.
    std::copy(registers.horizontal.begin(), registers.horizontal.end(), hor);
    std::copy(registers.vertical.begin(), registers.vertical.end(), ver);
    *scale = registers.scale;
    *second = registers.second;
    return 1;
}
