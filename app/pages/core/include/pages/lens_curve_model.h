// The lens-shading curves as the "Lens Correction" page edits them: six curves (horizontal and
// vertical for red, green and blue) of seven knee points in graph units, each curve two cubic
// Bezier halves P0-P1-P2-P3 and P6-P5-P4-P3 that meet at P3. Graph units run 0 to 500 on both
// axes; y = 250 is no correction, y = 0 stands for +2 and y = 500 for -2.
//
// Here are the rules the page keeps without its widgets: which curve is being edited, how an
// edit is clamped, which knee a click takes, the chords drawn, the parameter ids of each point
// and the conversions between graph units, the graph control's pixels and the sensor's units.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zi::pages {

struct LensPoint {
    int x = 0;
    int y = 0;
    bool operator==(const LensPoint&) const = default;
};

inline constexpr int kLensCurveCount = 6; // red hor, red ver, green hor, green ver, blue ...
inline constexpr int kLensKneeCount = 7;
inline constexpr int kLensGraphMax = 500;
inline constexpr int kLensGraphZero = 250; // the y of no correction
using LensCurve = std::array<LensPoint, kLensKneeCount>;

// Curve k of channel c (0 red, 1 green, 2 blue) and orientation.
constexpr int LensCurveIndex(int channel, bool vertical) {
    return 2 * channel + (vertical ? 1 : 0);
}
// Colour-pipe parameters of knee i of curve k: "Lens Correction Red Hor P0 X" is 11.
constexpr int LensKneeXParam(int curve, int knee) {
    return 11 + 14 * curve + knee;
}
constexpr int LensKneeYParam(int curve, int knee) {
    return 18 + 14 * curve + knee;
}

// The two shapes of the context menu.
inline constexpr LensCurve kLensFlatShape = {
    {{0, 250}, {83, 250}, {167, 250}, {250, 250}, {333, 250}, {417, 250}, {500, 250}}};
inline constexpr LensCurve kLensDefaultShape = {
    {{0, 210}, {83, 240}, {167, 250}, {250, 250}, {333, 250}, {417, 240}, {500, 210}}};

// Clamps the knees in graph units, in the order the page applies its rules: P0 on the left edge
// (y 0..250 in sensor mode, else 0..500), P3 inside the graph, P6 on the right edge, P1 and P2
// left of P3, P4 and P5 right of it, P2 and P4 at P3's height, P1 and P5 between the heights of
// their ends.
void ClampLensKnees(LensCurve& curve, bool sensorMode);

// The knee nearest to p by the truncated Euclidean distance; P3, P0, P6, P1, P2, P4, P5 are
// tried in this order and a later one wins only when strictly nearer.
int NearestLensKnee(const LensCurve& curve, LensPoint p);

// One chord of the drawn curve, in graph units.
struct LensChord {
    LensPoint from;
    LensPoint to;
};
// The two Bezier halves as 31 chords each (t = i / 31, i = 1..31, from P0 and from P6 towards
// P3; points truncated to integers), first half first. Dashed leaves out every even-numbered
// chord.
std::vector<LensChord> LensCurveChords(const LensCurve& curve, bool dashed);

// A graph point at the pixel of a graph control of w x h pixels (a 10-pixel margin all round,
// truncating); nothing while the control is too small to hold the graph.
std::optional<LensPoint> LensGraphToPixel(LensPoint graph, int w, int h);
// A pixel of the control (relative to its top-left corner) in graph units; nothing while the
// control is too small.
std::optional<LensPoint> LensPixelToGraph(int px, int py, int w, int h);

// Sensor units: a position along a curve of `length` samples as graph x (x 500 / (length - 1),
// rounded half up), and a Bezier value as graph y (250 - 125 y, rounded half up). Nothing for a
// length below 2.
std::optional<int> LensPositionToGraph(double position, int length);
int LensValueToGraph(double value);

// The curve pen's colour (COLORREF, 0x00BBGGRR) for the checked colours.
uint32_t LensCurveColour(bool red, bool green, bool blue);

// Which curve is edited and which colours an edit goes to.
struct LensSelection {
    bool vertical = false;
    std::array<bool, 3> colour = {true, true, true};
    bool AnyColour() const { return colour[0] || colour[1] || colour[2]; }
};

class LensCurveModel {
public:
    LensCurveModel();

    LensCurve& Curve(int k) { return curves_[static_cast<size_t>(k)]; }
    const LensCurve& Curve(int k) const { return curves_[static_cast<size_t>(k)]; }
    const LensCurve& Spare() const { return spare_; }

    void Select(const LensSelection& selection) { selection_ = selection; }
    const LensSelection& Selection() const { return selection_; }
    // The curve the knees are edited on: that of the first checked colour in the order red,
    // green, blue for the chosen orientation; -1 is the spare curve (no colour checked).
    int WorkingIndex() const;
    LensCurve& Working();
    const LensCurve& Working() const;

    // The working knees taken from a shape, clamped.
    void SetWorking(const LensCurve& knees, bool sensorMode);
    void ClampWorking(bool sensorMode) { ClampLensKnees(Working(), sensorMode); }

    // Copies the working knees into each checked colour's curve of the orientation; gives the
    // channels that received them, in the order red, green, blue.
    std::vector<int> StoreWorking();

    // The 28 parameters (x then y of both curves) of a channel, as (id, value).
    std::vector<std::pair<int, int>> ChannelParams(int channel) const;
    // All 84 parameters read into the curves.
    void ReadParams(const std::function<int(int id)>& get);

    // Drawn solid: for the orientation, any checked colour's curve is in effect.
    std::array<bool, kLensCurveCount> inEffect{};
    bool WorkingSolid() const;

private:
    std::array<LensCurve, kLensCurveCount> curves_;
    LensCurve spare_;
    LensSelection selection_;
};

} // namespace zi::pages
