/*
 * Holds the lens curves as seven knees in graph units, one curve per channel and direction, and
 * does the geometry for drawing and editing them. Knees 0 to 3 form one cubic Bezier and 3 to 6
 * the other, meeting at knee 3. The selection of colours and direction decides which curve is
 * edited; StoreWorking then copies it to the other selected channels. Curves go to and from the
 * pipe as pairs of parameter id and value.
 */
#include "pages/lens_curve_model.h"

#include <algorithm>
#include <cmath>

namespace zi::pages {

namespace {

// Takes the bounds in either order, since std::clamp needs the lower one first and a neighbouring
// knee may lie above or below.
void clampInto(int& value, int a, int b) {
    value = std::clamp(value, std::min(a, b), std::max(a, b));
}

// A cubic Bezier point in graph units, truncated toward zero as the page draws it.
LensPoint bezierAt(const LensPoint& p0, const LensPoint& p1, const LensPoint& p2,
                   const LensPoint& p3, double t) {
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3.0 * u * u * t, b2 = 3.0 * u * t * t, b3 = t * t * t;
    const double x = b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x;
    const double y = b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y;
    return {static_cast<int>(x), static_cast<int>(y)};
}

} // namespace

// Knees 0, 3 and 6 are limited first because the others are limited against them. Knees 2 and 4
// take the height of knee 3, which keeps the curve level where the halves meet. With p[0].y at 30
// and p[3].y at 20, a p[1].y of 35 becomes 30.
void ClampLensKnees(LensCurve& p, bool sensorMode) {
    p[0].x = 0;
    clampInto(p[0].y, 0, sensorMode ? kLensGraphZero : kLensGraphMax);
    clampInto(p[3].x, 0, kLensGraphMax);
    clampInto(p[3].y, 0, kLensGraphMax);
    p[6].x = kLensGraphMax;
    clampInto(p[6].y, 0, kLensGraphMax);
    clampInto(p[1].x, 0, p[3].x);
    clampInto(p[1].y, p[0].y, p[3].y);
    clampInto(p[2].x, 0, p[3].x);
    p[2].y = p[3].y;
    clampInto(p[4].x, p[3].x, kLensGraphMax);
    p[4].y = p[3].y;
    clampInto(p[5].x, p[3].x, kLensGraphMax);
    clampInto(p[5].y, p[3].y, p[6].y);
}

int NearestLensKnee(const LensCurve& curve, LensPoint p) {
    // On a tie the earlier knee in this order wins, so the junction and the ends go before the
    // handles. Distances are cut to whole units: knee 3 at 5.9 beats knee 2 at 5.2.
    static constexpr int kOrder[kLensKneeCount] = {3, 0, 6, 1, 2, 4, 5};
    int best = kOrder[0];
    long long bestDistance = -1;
    for (int knee : kOrder) {
        const double dx = curve[static_cast<size_t>(knee)].x - p.x;
        const double dy = curve[static_cast<size_t>(knee)].y - p.y;
        const auto distance = static_cast<long long>(std::sqrt(dx * dx + dy * dy));
        if (bestDistance < 0 || distance < bestDistance) {
            best = knee;
            bestDistance = distance;
        }
    }
    return best;
}

// Both halves run toward knee 3, the second one starting at knee 6. Solid gives 62 chords; dashed
// keeps the odd ones, 16 per half, so the first and last of each half are drawn.
std::vector<LensChord> LensCurveChords(const LensCurve& p, bool dashed) {
    constexpr int kChords = 31;
    std::vector<LensChord> chords;
    chords.reserve(2 * kChords);
    for (int half = 0; half < 2; ++half) {
        const LensPoint& a = half == 0 ? p[0] : p[6];
        const LensPoint& b = half == 0 ? p[1] : p[5];
        const LensPoint& c = half == 0 ? p[2] : p[4];
        LensPoint previous = a;
        for (int i = 1; i <= kChords; ++i) {
            const LensPoint next = bezierAt(a, b, c, p[3], static_cast<double>(i) / kChords);
            if (!dashed || i % 2 != 0)
                chords.push_back({previous, next});
            // Moves on for a skipped chord too, which is what leaves the gap.
            previous = next;
        }
    }
    return chords;
}

// Leaves a margin of 10 pixels on each side: at a width of 220, graph x 0 lands on 10 and
// kLensGraphMax on 210. No result when the margins use up the area.
std::optional<LensPoint> LensGraphToPixel(LensPoint graph, int w, int h) {
    if (w - 20 <= 0 || h - 20 <= 0)
        return std::nullopt;
    return LensPoint{10 + (w - 20) * graph.x / kLensGraphMax,
                     10 + (h - 20) * graph.y / kLensGraphMax};
}

// Does not limit the result: a pixel beyond the far margin gives more than kLensGraphMax. Integer
// division cuts toward zero, so a round trip can be off by a unit.
std::optional<LensPoint> LensPixelToGraph(int px, int py, int w, int h) {
    if (w - 20 <= 0 || h - 20 <= 0)
        return std::nullopt;
    return LensPoint{(px - 10) * kLensGraphMax / (w - 20), (py - 10) * kLensGraphMax / (h - 20)};
}

// Pixel 0 maps to 0 and the last pixel, length - 1, to kLensGraphMax, rounded to the nearest unit.
std::optional<int> LensPositionToGraph(double position, int length) {
    if (length - 1 <= 0)
        return std::nullopt;
    return static_cast<int>(std::floor(position * kLensGraphMax / (length - 1) + 0.5));
}

// A larger correction gives a smaller y, at 125 units per 1.0: a value of 0.4 lies 50 units from
// kLensGraphZero.
int LensValueToGraph(double value) {
    return static_cast<int>(std::floor(kLensGraphZero - 125.0 * value + 0.5));
}

uint32_t LensCurveColour(bool red, bool green, bool blue) {
    static constexpr uint32_t kColours[8] = {0xC0C0C0, 0x0033EE, 0x44CC44, 0x00EEFF,
                                             0xFF6633, 0xCC33CC, 0xDDCC44, 0x000000};
    // The index adds 1 for red, 2 for green and 4 for blue, so red with green picks entry 3.
    return kColours[(red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0)];
}

LensCurveModel::LensCurveModel() {
    for (LensCurve& curve : curves_)
        curve = kLensFlatShape;
    spare_ = kLensFlatShape;
}

// The first selected colour in channel order supplies the curve; -1 means no colour is selected.
int LensCurveModel::WorkingIndex() const {
    for (int channel = 0; channel < 3; ++channel)
        if (selection_.colour[static_cast<size_t>(channel)])
            return LensCurveIndex(channel, selection_.vertical);
    return -1;
}

// With no colour selected, edits go to a spare curve that StoreWorking never copies to a channel.
LensCurve& LensCurveModel::Working() {
    const int k = WorkingIndex();
    return k < 0 ? spare_ : Curve(k);
}

const LensCurve& LensCurveModel::Working() const {
    const int k = WorkingIndex();
    return k < 0 ? spare_ : Curve(k);
}

// Changes just the working curve; the other selected channels follow with StoreWorking.
void LensCurveModel::SetWorking(const LensCurve& knees, bool sensorMode) {
    Working() = knees;
    ClampWorking(sensorMode);
}

// Returns the channels written, so that the caller can pass on just those: with red and blue
// selected, red's curve is copied to blue and the result is 0, 2.
std::vector<int> LensCurveModel::StoreWorking() {
    std::vector<int> channels;
    const LensCurve working = Working();
    for (int channel = 0; channel < 3; ++channel) {
        if (!selection_.colour[static_cast<size_t>(channel)])
            continue;
        Curve(LensCurveIndex(channel, selection_.vertical)) = working;
        channels.push_back(channel);
    }
    return channels;
}

// Gives 28 pairs, horizontal before vertical and each with seven x before seven y. ReadParams uses
// the same ids for the way back.
std::vector<std::pair<int, int>> LensCurveModel::ChannelParams(int channel) const {
    std::vector<std::pair<int, int>> params;
    for (bool vertical : {false, true}) {
        const int k = LensCurveIndex(channel, vertical);
        for (int i = 0; i < kLensKneeCount; ++i)
            params.emplace_back(LensKneeXParam(k, i), Curve(k)[static_cast<size_t>(i)].x);
        for (int i = 0; i < kLensKneeCount; ++i)
            params.emplace_back(LensKneeYParam(k, i), Curve(k)[static_cast<size_t>(i)].y);
    }
    return params;
}

// Takes the values as they come, without clamping them.
void LensCurveModel::ReadParams(const std::function<int(int id)>& get) {
    for (int k = 0; k < kLensCurveCount; ++k) {
        for (int i = 0; i < kLensKneeCount; ++i) {
            Curve(k)[static_cast<size_t>(i)] = {get(LensKneeXParam(k, i)),
                                                get(LensKneeYParam(k, i))};
        }
    }
}

// One selected colour in effect is enough, even if the others are not.
bool LensCurveModel::WorkingSolid() const {
    for (int channel = 0; channel < 3; ++channel)
        if (selection_.colour[static_cast<size_t>(channel)] &&
            inEffect[static_cast<size_t>(LensCurveIndex(channel, selection_.vertical))])
            return true;
    return false;
}

} // namespace zi::pages
