/*
 * Finds the colour matrix that brings a camera's red / green and blue / green averages to their
 * targets, and prepares lookup tables from it. AutoWhiteBalance reduces the frame to raw zone
 * averages once; candidate matrices are then tried on those averages, first as blends of two
 * reference matrices, then with red and blue gains on top. The trials share base_, gains_, final_
 * and the zone states, so the order of the steps matters. UpdateFKkeys closes the search by adding
 * saturation and refilling the product table.
 */
#include "imaging/zip_ccorrect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace {

constexpr float kMinGain = 1.0f / 3.0f;
constexpr float kMaxGain = 3.0f;
constexpr float kGainWindowLow = 1.0f / 1.3f; // accumulated gains the iteration may refine
constexpr float kGainWindowHigh = 1.3f;
constexpr float kDeadBandLow = 0.95f; // measured/target ratios left alone
constexpr float kDeadBandHigh = 1.05f;
constexpr float kIterLow = 0.98f; // the iteration stops inside (0.98, 1.02]
constexpr float kIterHigh = 1.02f;
constexpr int kMaxIterRounds = 10;
constexpr float kMinStep = 0.5f; // largest change of a gain in one round
constexpr float kMaxStep = 2.0f;
constexpr double kUsableFractionMin = 0.05;

bool OutsideIterBand(float k) {
    return !(k > kIterLow && k <= kIterHigh);
}

} // namespace

CZipCCorrect::CZipCCorrect(const _zi_camera_t* camera, float saturation, int levels, double gamma,
                           int knee, bool diagonalSet)
    : levels_(std::clamp(levels, 2, kMaxLevels)), diagonalSet_(diagonalSet),
      saturation_(saturation), base_(imaging::IdentityMatrix()), final_(imaging::IdentityMatrix()),
      finalSat_(imaging::IdentityMatrix()) {
    gamma_ = std::isfinite(gamma) && gamma > 0.0 ? gamma : 1.0;
    knee_ = std::clamp(knee, 0, kMaxKnee);

    const zi_sensor_t* sensor = camera ? camera->sensor : nullptr;
    const int family = sensor ? sensor->sensorType : ZI_UNKNOWN_SENSOR;
    const int width = sensor ? static_cast<int>(std::min<uint32_t>(sensor->width, 1u << 20)) : 0;
    const int height = sensor ? static_cast<int>(std::min<uint32_t>(sensor->height, 1u << 20)) : 0;

    grid_.zoneWidth = kZoneSize;
    grid_.zoneHeight = kZoneSize;
    // A width of ten zone sizes gives 7 zones. Below four zone sizes nothing would be left, so one
    // zone takes the sensor's whole extent in that direction and the origin flag is cleared.
    grid_.zonesAcross = width / kZoneSize - 3;
    grid_.zonesDown = height / kZoneSize - 3;
    grid_.originX = grid_.originY = true;
    if (grid_.zonesAcross < 1) {
        grid_.zonesAcross = 1;
        grid_.originX = false;
        grid_.zoneWidth = width;
    }
    if (grid_.zonesDown < 1) {
        grid_.zonesDown = 1;
        grid_.originY = false;
        grid_.zoneHeight = height;
    }
    grid_.zoneCount = grid_.zonesAcross * grid_.zonesDown;
    grid_.quadWidth = grid_.zoneWidth / 2;
    grid_.quadHeight = grid_.zoneHeight / 2;
    zones_.assign(static_cast<size_t>(grid_.zoneCount), Zone{});

    // The targets are red / green and blue / green averages after correction, and they are not 1:
    // with the default pair, green 100 counts as balanced at red 110 and blue 90.
    switch (family) {
    case ZI_S108:
        targetRed_ = 1.05f;
        targetBlue_ = 0.95f;
        break;
    case ZI_S111:
        targetRed_ = 1.1f;
        targetBlue_ = 0.97f;
        break;
    default:
        targetRed_ = 1.1f;
        targetBlue_ = 0.9f;
        break;
    }

    referenceSet_ = imaging::ReferenceSetForFamily(family, diagonalSet_);
    references_ = imaging::ReferenceMatrixSet(referenceSet_);
    // Must come last: it allocates the tables, and filling them reads levels_, gamma_ and knee_. A
    // failed allocation does not end construction, and a later UpdateFKkeys call tries again.
    UpdateFKkeys();
}

const CMatrixCC* CZipCCorrect::GetCCM(tagCCM which) const {
    const int index = static_cast<int>(which);
    if (index < 0 || index > 3)
        return nullptr;
    return references_[static_cast<size_t>(index)];
}

void CZipCCorrect::GetCurrentCCMs(tagCCM* first, tagCCM* second, float* position, float* redGain,
                                  float* blueGain) const {
    if (first)
        *first = first_;
    if (second)
        *second = second_;
    if (position)
        *position = position_;
    if (redGain)
        *redGain = gains_[0];
    if (blueGain)
        *blueGain = gains_[2];
}

// Applies the gains to a copy of base_. The gains are running totals, so they must meet the
// ungained base each time or they would compound.
CMatrixCC CZipCCorrect::GainedBase() const {
    CMatrixCC m(base_);
    m.MultRGB(gains_[0], gains_[1], gains_[2]);
    m.NormalizeCC(false);
    return m;
}

bool CZipCCorrect::SetCurrentCCMs(tagCCM first, tagCCM second, float position, float redGain,
                                  float blueGain) {
    const CMatrixCC* from = GetCCM(first);
    const CMatrixCC* to = GetCCM(second);
    // Tested before anything is stored, so an unknown matrix leaves the state unchanged. A false
    // from UpdateFKkeys below comes after the new settings are in place.
    if (!from || !to)
        return false;
    first_ = first;
    second_ = second;
    position_ = position;
    gains_[0] = redGain;
    gains_[2] = blueGain;
    CalcNewBaseMatrix(*from, *to, position);
    final_ = GainedBase();
    return UpdateFKkeys();
}

bool CZipCCorrect::UpdateFinalCCM(const CMatrixCC& m) {
    final_ = m;
    return UpdateFKkeys();
}

bool CZipCCorrect::UpdateSat(float s) {
    saturation_ = s;
    return UpdateFKkeys();
}

// The products do not depend on gamma, so only the curves are rebuilt. If the tables are not
// allocated yet, AllocGammaTable uses the stored values when it fills them.
void CZipCCorrect::UpdateGamma(double gamma, int knee) {
    gamma_ = std::isfinite(gamma) && gamma > 0.0 ? gamma : 1.0;
    knee_ = std::clamp(knee, 0, kMaxKnee);
    ComputeGammaTables();
}

bool CZipCCorrect::UpdateFKkeys() {
    // Saturation goes into a copy: final_ stays free of it, so repeated UpdateSat calls do not
    // build on one another and zone measurements are not affected.
    finalSat_ = final_;
    finalSat_.InterpolateSat(saturation_);
    finalSat_.NormalizeCC(false);
    if (!AllocGammaTable())
        return false;

    const size_t levels = static_cast<size_t>(levels_);
    for (size_t k = 0; k < levels; ++k) {
        for (int e = 0; e < 9; ++e) {
            // Entry k * 9 + e is level k times matrix element e, cut toward zero: level 101 gives
            // 126 for 1.25 and -37 for -0.375. NaN and out-of-range values are dealt with before
            // the cast, which would be undefined for them.
            const double product = std::trunc(double(k) * finalSat_[e / 3][e % 3]);
            products_[k * 9 + static_cast<size_t>(e)] =
                std::isnan(product) ? 0
                                    : static_cast<int16_t>(std::clamp(product, -32768.0, 32767.0));
        }
    }
    return true;
}

bool CZipCCorrect::AllocGammaTable() {
    const size_t levels = static_cast<size_t>(levels_);
    const size_t entries = static_cast<size_t>(kLowerMargin + 1 + kUpperMargin) * levels;
    if (!gamma8_.empty() && !gamma16_.empty() && !products_.empty())
        return true;
    try {
        gamma8_.assign(entries, 0);
        gamma16_.assign(entries, 0);
        products_.assign(levels * 9, 0);
    } catch (const std::bad_alloc&) {
        gamma8_.clear();
        gamma16_.clear();
        products_.clear();
        return false;
    }
    ComputeGammaTables();
    return true;
}

// The curve maps 0..levels-1 through a power law. A knee replaces its steep start with a cubic
// that leaves 0 with a gentle slope and joins the power curve smoothly at 2k, so dark noise is
// not amplified. Every value is held within 0..1 and the table kept non-decreasing, so no sample
// turns darker as it gets brighter, whatever gamma and knee are given.
void CZipCCorrect::ComputeGammaTables() {
    if (gamma8_.empty() || gamma16_.empty())
        return;
    const int L = levels_;
    const double N = L - 1;
    const int k = static_cast<int>(std::trunc(double(L) * knee_ / 256.0));
    const double R = N - k;
    const double g = gamma_;

    // Flat bands of black below the curve and full scale above it let an index outside 0..levels-1
    // read a saturated value.
    std::fill(gamma8_.begin(), gamma8_.begin() + kLowerMargin * L, uint8_t{0});
    std::fill(gamma16_.begin(), gamma16_.begin() + kLowerMargin * L, uint16_t{0});
    std::fill(gamma8_.begin() + 4 * L, gamma8_.end(), uint8_t{255});
    std::fill(gamma16_.begin() + 4 * L, gamma16_.end(), uint16_t{65535});

    double A = 0, B = 0, s = 0;
    if (knee_ > 0 && k > 0) {
        // In x = i / N the cubic A x^3 + B x^2 + s x has to meet the power curve at X = 2k / N
        // with the same value y0 and slope d0; solving those two equations gives A and B. The
        // factor N / R converts the slope from the power curve's own axis, (i - k) / R. With L =
        // 256, k = 10 and gamma 0.5, u is 10 / 245, y0 is about 0.202, and level 20 stores 51 in
        // the 8-bit table.
        const double u = k / R;
        const double y0 = std::pow(u, g);
        const double d0 = g * std::pow(u, g - 1.0) * N / R;
        s = 5.0 / k;
        const double X = 2.0 * k / N;
        A = (d0 * X - 2 * y0 + s * X) / (X * X * X);
        B = (3 * y0 - d0 * X - 2 * s * X) / (X * X);
    }
    uint8_t last8 = 0;
    uint16_t last16 = 0;
    for (int i = 0; i < L; ++i) {
        double y;
        if (i < 2 * k) {
            const double x = i / N;
            y = x * (A * x * x + B * x + s);
        } else {
            const double x = (i - k) / R;
            y = std::pow(x, g);
        }
        if (!(y >= 0.0))
            y = 0.0; // also NaN
        y = std::min(y, 1.0);
        last8 = std::max(last8, static_cast<uint8_t>(std::trunc(255.0 * y)));
        last16 = std::max(last16, static_cast<uint16_t>(std::trunc(65535.0 * y)));
        gamma8_[static_cast<size_t>(kLowerMargin * L + i)] = last8;
        gamma16_[static_cast<size_t>(kLowerMargin * L + i)] = last16;
    }
}

void CZipCCorrect::MeasureZones(const unsigned char* frame, int width, int height) {
    // Blank zones first, so a quadrant outside this frame does not keep averages from an earlier
    // one. The grid comes from the sensor size, and the frame may be smaller.
    std::fill(zones_.begin(), zones_.end(), Zone{});
    if (!frame || width <= 0 || height <= 0)
        return;
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int zy = 0; zy < grid_.zonesDown; ++zy) {
        for (int zx = 0; zx < grid_.zonesAcross; ++zx) {
            Zone& zone = zones_[static_cast<size_t>(zy * grid_.zonesAcross + zx)];
            for (int q = 0; q < 4; ++q) {
                const int qx = q & 1, qy = q >> 1;
                const int left =
                    grid_.originXPixels() + zx * grid_.zoneWidth + qx * grid_.quadWidth;
                const int top =
                    grid_.originYPixels() + zy * grid_.zoneHeight + qy * grid_.quadHeight;
                // Only the part of the quadrant that lies inside the frame is measured.
                const int right = std::min(left + grid_.quadWidth, width);
                const int bottom = std::min(top + grid_.quadHeight, height);
                int64_t sums[3] = {0, 0, 0};
                int64_t count = 0;
                for (int y = std::max(top, 0); y < bottom; ++y) {
                    const unsigned char* row = frame + static_cast<size_t>(y) * stride;
                    for (int x = std::max(left, 0); x < right; ++x) {
                        const unsigned char* pixel = row + static_cast<size_t>(x) * 4;
                        // The + 1 shifts each average up by one, to 1..256, so a black quadrant
                        // does not yield zero.
                        sums[0] += pixel[2] + 1;
                        sums[1] += pixel[1] + 1;
                        sums[2] += pixel[0] + 1;
                        ++count;
                    }
                }
                Quadrant& quadrant = zone.quadrants[q];
                if (count > 0) {
                    quadrant.rawRed = static_cast<int32_t>(sums[0] / count);
                    quadrant.rawGreen = static_cast<int32_t>(sums[1] / count);
                    quadrant.rawBlue = static_cast<int32_t>(sums[2] / count);
                }
            }
        }
    }
}

// Hue angle in degrees. The arccosine covers only 0..180, and blue above green selects the other
// half circle: pure blue has cosine -0.5, thus 120, and becomes 240. Grey has no hue and returns
// 0.
float CZipCCorrect::Hue(double r, double g, double b) {
    const double root = (r - g) * (r - g) + (r - b) * (g - b);
    if (!(root > 0.0))
        return 0.0f;
    // Rounding can carry the cosine a hair past 1 for nearly pure hues.
    const double cosine = std::clamp(0.5 * ((r - g) + (r - b)) / std::sqrt(root), -1.0, 1.0);
    double h = std::acos(cosine) * 180.0 / std::numbers::pi;
    if (b > g)
        h = 360.0 - h;
    return static_cast<float>(h);
}

// Mean distance of the quadrants' hues from the zone's, taken the short way round: 350 against 10
// is 20, not 340. CalcZones must have set the hues first.
float CZipCCorrect::Disp(const Zone& zone) const {
    double sum = 0.0;
    for (const Quadrant& quadrant : zone.quadrants) {
        double d = std::fabs(double{quadrant.hue} - double{zone.hue});
        if (d > 180.0)
            d = 360.0 - d;
        sum += d;
    }
    return static_cast<float>(sum / 4.0);
}

// Works from the stored raw averages and overwrites only derived values, so candidate matrices can
// be tried one after another on a single frame. States and averages describe the last matrix
// tried.
void CZipCCorrect::CalcZones(const CMatrixCC& m) {
    for (Zone& zone : zones_) {
        int64_t sums[3] = {0, 0, 0};
        for (Quadrant& quadrant : zone.quadrants) {
            int r = quadrant.rawRed, g = quadrant.rawGreen, b = quadrant.rawBlue;
            m.ApplyCCMatrix(&r, &g, &b);
            quadrant.red = r;
            quadrant.green = g;
            quadrant.blue = b;
            sums[0] += r;
            sums[1] += g;
            sums[2] += b;
        }
        zone.red = static_cast<int32_t>(sums[0] / 4);
        zone.green = static_cast<int32_t>(sums[1] / 4);
        zone.blue = static_cast<int32_t>(sums[2] / 4);
        zone.state = ZoneUsable;
        // Integer weights summing to 1000: red 100, green 50 and blue 20 give 61530 / 1000 = 61.
        // Zones too close to either end are set aside before any hue is computed.
        const int64_t luma =
            (587 * int64_t{zone.green} + 299 * int64_t{zone.red} + 114 * int64_t{zone.blue}) / 1000;
        if (luma < kDarkLimit || luma > 255 - kDarkLimit) {
            zone.state = ZoneDarkOrBright;
            continue;
        }
        zone.hue = Hue(zone.red, zone.green, zone.blue);
        for (Quadrant& quadrant : zone.quadrants) {
            quadrant.hue = Hue(quadrant.red, quadrant.green, quadrant.blue);
        }
        if (Disp(zone) < kDispersionThreshold) {
            zone.state = ZoneUniform;
        } else if (zone.green == 0) {
            zone.state = ZoneNoGreen;
        }
    }
}

// Averages the zones that the last CalcZones left usable. With none, the outputs and the returned
// count are 0.
int CZipCCorrect::GetGoodAverRGB(int* red, int* green, int* blue) const {
    int64_t sums[3] = {0, 0, 0};
    int count = 0;
    for (const Zone& zone : zones_) {
        if (zone.state != ZoneUsable)
            continue;
        sums[0] += zone.red;
        sums[1] += zone.green;
        sums[2] += zone.blue;
        ++count;
    }
    int* out[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        if (out[i])
            *out[i] = count > 0 ? static_cast<int>(sums[i] / count) : 0;
    }
    return count;
}

CZipCCorrect::Ratios CZipCCorrect::Measure(const CMatrixCC& m) {
    CalcZones(m);
    int r = 0, g = 0, b = 0;
    Ratios ratios;
    ratios.usable = GetGoodAverRGB(&r, &g, &b);
    g = std::max(g, 1);
    ratios.rg = static_cast<float>(r) / static_cast<float>(g);
    ratios.bg = static_cast<float>(b) / static_cast<float>(g);
    return ratios;
}

bool CZipCCorrect::UsableFractionLow(int usable) const {
    return grid_.zoneCount <= 0 || double(usable) / grid_.zoneCount < kUsableFractionMin;
}

void CZipCCorrect::AutoWhiteBalance(const unsigned char* frame, int width, int height) {
    if (!frame || width <= 0 || height <= 0)
        return;
    MeasureZones(frame, width, height);
    // Measured through the matrix in force, so the ratios show the error that remains, not the raw
    // cast.
    const Ratios ratios = Measure(final_);
    // Nothing in the frame says what neutral is: keep the balance found so far rather than
    // falling back to a reference matrix chosen on no evidence.
    if (ratios.usable == 0)
        return;
    measuredRed_ = ratios.rg;
    measuredBlue_ = ratios.bg;
    // A target of 1.1 leaves ratios from about 1.045 to 1.155 alone, so small changes between
    // frames do not move the balance while enough zones are usable.
    const bool redInside =
        ratios.rg >= kDeadBandLow * targetRed_ && ratios.rg <= kDeadBandHigh * targetRed_;
    const bool blueInside =
        ratios.bg >= kDeadBandLow * targetBlue_ && ratios.bg <= kDeadBandHigh * targetBlue_;
    if (UsableFractionLow(ratios.usable) || !redInside || !blueInside)
        AdjustWB();
}

void CZipCCorrect::AdjustWB() {
    int r = 0, g = 0, b = 0;
    const int usable = GetGoodAverRGB(&r, &g, &b);
    const CMatrixCC* first = nullptr;
    const CMatrixCC* second = nullptr;
    if (UsableFractionLow(usable)) {
        if (SelectTwoBestCCmatrix(&first, &second))
            CalcGoodIMMatrix(*first, *second);
        gains_[0] = gains_[1] = gains_[2] = 1.0f;
        IterWBcoeff();
        return;
    }
    r = std::max(r, 1);
    g = std::max(g, 1);
    b = std::max(b, 1);
    measuredRed_ = static_cast<float>(r) / static_cast<float>(g);
    measuredBlue_ = static_cast<float>(b) / static_cast<float>(g);
    gains_[0] *= targetRed_ / measuredRed_;
    gains_[2] *= targetBlue_ / measuredBlue_;
    const auto inWindow = [](float gain) {
        return gain >= kGainWindowLow && gain <= kGainWindowHigh;
    };
    // Measured red 1.0 against a target of 1.1 turns a gain of 1.0 into 1.1, which is kept.
    // Measured 0.8 gives 1.375, beyond 1.3, so a new base is searched for and the gains restart at
    // 1.
    if (!inWindow(gains_[0]) || !inWindow(gains_[2])) {
        if (SelectTwoBestCCmatrix(&first, &second))
            CalcGoodIMMatrix(*first, *second);
        measuredRed_ = measuredBlue_ = 1.0f;
        gains_[0] = gains_[1] = gains_[2] = 1.0f;
    }
    IterWBcoeff();
}

// The pair is fixed, whatever the zones show; how far to go between the two is left to
// CalcGoodIMMatrix. first_ and second_ are updated as well, so GetCurrentCCMs reports the pair in
// use.
bool CZipCCorrect::SelectTwoBestCCmatrix(const CMatrixCC** first, const CMatrixCC** second) {
    first_ = tagCCM::Fluorescent;
    second_ = tagCCM::Fluorescent1;
    *first = GetCCM(first_);
    *second = GetCCM(second_);
    return *first && *second;
}

void CZipCCorrect::CalcNewBaseMatrix(const CMatrixCC& first, const CMatrixCC& second, float t) {
    base_ = first.Blend(second, t);
}

// Tries 20 blends, t = 0 to 0.95 in steps of 0.05, and keeps the one with the smallest squared
// distance from the targets. Gains play no part, so callers reset them to 1 afterwards. The zones
// are left as of the last trial, not the best one; IterWBcoeff measures again before using them.
void CZipCCorrect::CalcGoodIMMatrix(const CMatrixCC& first, const CMatrixCC& second) {
    const auto error = [this](const CMatrixCC& m) {
        CalcZones(m);
        int r = 0, g = 0, b = 0;
        GetGoodAverRGB(&r, &g, &b);
        // Without usable green the ratios stay 0, which scores as a large error: 1.21 + 0.81 =
        // 2.02 for targets 1.1 and 0.9.
        double rg = 0.0, bg = 0.0;
        if (g >= 1) {
            rg = double(r) / g;
            bg = double(b) / g;
        }
        return (rg - targetRed_) * (rg - targetRed_) + (bg - targetBlue_) * (bg - targetBlue_);
    };
    base_ = first;
    final_ = base_;
    double bestError = error(final_);
    float best = 0.0f;
    float t = 0.0f;
    for (int step = 0; step < 19; ++step) {
        t += 0.05f;
        CalcNewBaseMatrix(first, second, t);
        final_ = base_;
        const double e = error(final_);
        if (e < bestError) {
            bestError = e;
            best = t;
        }
    }
    CalcNewBaseMatrix(first, second, best);
    final_ = base_;
    // The blend found is the current position between the pair, as a manual setting would be.
    position_ = best;
}

// Refines the red and blue gains on top of a fixed base_, measuring each trial on the same frame's
// averages. The product table is rebuilt once, on the way out, not per trial.
void CZipCCorrect::IterWBcoeff() {
    const CMatrixCC savedFinal(final_);
    const float savedRed = measuredRed_, savedBlue = measuredBlue_;

    final_ = GainedBase();
    Ratios ratios = Measure(final_);
    measuredRed_ = ratios.rg;
    measuredBlue_ = ratios.bg;
    // Without a usable zone under the new matrix there is nothing to steer by: keep the old one.
    if (ratios.rg <= 0.0f || ratios.bg <= 0.0f) {
        final_ = savedFinal;
        measuredRed_ = savedRed;
        measuredBlue_ = savedBlue;
        UpdateFKkeys();
        return;
    }
    // A strong cast needs a correction beyond 2 (or below 0.5): take it in limited steps, round
    // after round, rather than giving up and leaving the cast in place for good.
    const auto step = [](float target, float measured) {
        return std::clamp(target / measured, kMinStep, kMaxStep);
    };
    // For a target of 1.1, a measured 0.4 asks for 2.75 and is held to 2.0; the rest follows in
    // later rounds.
    float kR = step(targetRed_, ratios.rg);
    float kB = step(targetBlue_, ratios.bg);
    for (int round = 0; (OutsideIterBand(kR) || OutsideIterBand(kB)) && round < kMaxIterRounds;
         ++round) {
        // The clamp holds the running total within 1/3..3. With a target out of reach the gain
        // stays at its limit and the round count ends the loop.
        gains_[0] = std::clamp(gains_[0] * kR, kMinGain, kMaxGain);
        gains_[2] = std::clamp(gains_[2] * kB, kMinGain, kMaxGain);
        final_ = GainedBase();
        ratios = Measure(final_);
        measuredRed_ = ratios.rg;
        measuredBlue_ = ratios.bg;
        if (ratios.rg == 0.0f || ratios.bg == 0.0f)
            break;
        kR = step(targetRed_, ratios.rg);
        kB = step(targetBlue_, ratios.bg);
    }
    UpdateFKkeys();
}

// Moves the sensor's red and blue gains according to how far the matching row sums of the matrix
// are from 1. A null gain is skipped, and the result tells whether either gain changed.
bool FollowFinalMatrixWithSensorGains(const CMatrixCC& final, float* relRedGain,
                                      float* relBlueGain) {
    bool changed = false;
    const auto follow = [&changed](double rowSum, float* gain) {
        if (!gain || !std::isfinite(rowSum))
            return;
        double d = (rowSum - 1.0) * *gain;
        if (d >= 0.0) {
            // Increases wait until the row sum exceeds 1.2, then take 30 percent: gain 2 with sum
            // 1.5 has d = 1.0 and goes to 2.3.
            if (!(d * 0.5 > *gain * 0.1))
                return;
            d *= 0.3;
        } else {
            // Decreases have no such threshold and aim 0.05 lower: gain 2 with sum 0.9 goes to
            // 1.7.
            d = (rowSum - 1.05) * *gain;
        }
        const double next = *gain + d;
        // A row sum of 0.05 or less would bring a positive gain to zero or below, so the old gain
        // is kept.
        if (!(next > 0.0) || !std::isfinite(next))
            return;
        *gain = static_cast<float>(next);
        changed = true;
    };
    follow(double{final[0][0]} + final[0][1] + final[0][2], relRedGain);
    follow(double{final[2][0]} + final[2][1] + final[2][2], relBlueGain);
    return changed;
}
