// The "Lens Correction::Curve Fit" page's arithmetic: the typed relative-illumination curve
// (pairs of radial position, 0 centre to 1 corner, and illumination in percent) read, sorted,
// resampled along the half diagonal, turned into a correction gain, mirrored into a horizontal
// and a vertical curve and replaced by its two-segment Bezier fit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CLensCorrect;

namespace zi::pages {

// The text the page starts with: a typical lens, eleven lines "position<TAB>illumination".
inline constexpr const char* kDefaultLensCurveText =
    "0\t100\r\n0.1\t99.16\r\n0.2\t96.03\r\n0.3\t91.34\r\n0.4\t85.85\r\n0.5\t80.54\r\n0.6\t75.68\r\n"
    "0.7\t70.61\r\n0.8\t63.94\r\n0.9\t55.18\r\n1\t46.35";

struct LensCurvePoint {
    float position = 0.0f;
    float illumination = 0.0f;
};

struct LensCurveText {
    std::vector<LensCurvePoint> points; // in the order typed
    // One text per refused line ("Line 3: ..."); a text with refusals makes no curve.
    std::vector<std::string> refused;
};

// Reads pairs of numbers separated by blanks and line ends, as " %f %f%n" scans them, with the
// decimal point whatever the locale; reading stops at the first place where two numbers cannot
// be read. Refused, naming the line: "nan" and "inf" in place of a number, and an illumination
// of 0 or below or above 100.
LensCurveText ReadLensCurveText(std::string_view text);

// Sorted by position, ascending; equal positions keep their typed order.
void SortLensCurvePoints(std::vector<LensCurvePoint>& points);

// The illumination at t between the bracketing points, linearly (the anchor at position 0 with
// 100 % stands in before the first point; past the last point the anchor and the last point
// bracket t). Two bracketing points at one position give the later one's value.
float LensIlluminationAt(const std::vector<LensCurvePoint>& sorted, float t);

// The correction along the half diagonal of a w x h array: radius i of R = floor(sqrt(w^2 +
// h^2)) / 2 at t = i / R, 100 / v - 1 (0 for v = 0).
std::vector<float> LensRadialCorrection(const std::vector<LensCurvePoint>& sorted, int w, int h);

// The radial curve mirrored about the middle into n elements (n / 2 - 1 - i and n / 2 + i take
// radius i); an odd n's last element takes the next radius.
std::vector<float> MirrorLensCurve(const std::vector<float>& radial, int n);

// Replaces the curve by its two Bezier halves from eight control points (x, y): elements
// 0 .. s from points 0-3 and s .. end from points 4-7, s the junction's x kept inside the curve.
void DigitizeLensBezier(std::vector<float>& curve, const float* points);

// The whole fit on the pipeline's lens object (caller holds the engine lock): sets the mirrored
// curves on channel 0, fits them and sets the fitted curves on all three channels. False, with
// nothing changed, when the lens object has no array or no fit.
bool FitLensCurve(CLensCorrect& lens, const std::vector<LensCurvePoint>& sorted);

} // namespace zi::pages
