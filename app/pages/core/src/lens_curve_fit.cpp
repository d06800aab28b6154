/*
 * Turns text with pairs of position and illumination into correction curves for all three colour
 * channels. The text is split into tokens and read as points, which the caller must sort before
 * they are interpolated. FitLensCurve then computes the correction from centre to corner, mirrors
 * it across width and height, and smooths both through a Bezier fit. Bad pairs are either refused
 * with a message or end the reading.
 */
#include "pages/lens_curve_fit.h"

#include "imaging/lens_correct.h"
#include "shell/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace zi::pages {

namespace {

// The text is a view into the caller's string, which must outlive the token.
struct Token {
    std::string_view text;
    int line = 1;
};

std::vector<Token> tokensOf(std::string_view text) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
        } else {
            const size_t start = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
                   text[i] != '\n' && text[i] != '\v' && text[i] != '\f')
                ++i;
            tokens.push_back({text.substr(start, i - start), line});
        }
    }
    return tokens;
}

// The words a C scanner would take for a number that is none.
bool isNotANumberWord(std::string_view token) {
    if (!token.empty() && (token.front() == '+' || token.front() == '-'))
        token.remove_prefix(1);
    for (const char* word : {"nan", "inf", "infinity"})
        if (token.size() == std::strlen(word) && strncasecmp(token.data(), word, token.size()) == 0)
            return true;
    return false;
}

std::string lineText(int line) {
    return "Line " + std::to_string(line) + ": ";
}

} // namespace

// Pairs are formed by token order, not by line, and an odd last token is ignored. In "0 100 nan 80
// 0.5 x 1 60" the first pair is kept, the second refused, and the third stops the reading, so "1
// 60" is never seen.
LensCurveText ReadLensCurveText(std::string_view text) {
    LensCurveText result;
    const std::vector<Token> tokens = tokensOf(text);
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const Token& first = tokens[i];
        const Token& second = tokens[i + 1];
        if (isNotANumberWord(first.text) || isNotANumberWord(second.text)) {
            result.refused.push_back(
                lineText(first.line) + "\"" +
                std::string(isNotANumberWord(first.text) ? first.text : second.text) +
                "\" is not a number.");
            continue;
        }
        const std::optional<double> position = shell::ParseFractionStrict(first.text);
        const std::optional<double> illumination = shell::ParseFractionStrict(second.text);
        if (!position || !illumination)
            break; // as the scanner stops: the rest of the text is not read
        // The range is tested in negated form, so a NaN, which fails both comparisons, would be
        // refused as well.
        if (!(*position >= 0.0 && *position <= 1.0)) {
            result.refused.push_back(lineText(first.line) + "the position " +
                                     std::string(first.text) +
                                     " is not from 0.0 (center) to 1.0 (corner).");
            continue;
        }
        // Zero is excluded because LensRadialCorrection divides by the illumination.
        if (!(*illumination > 0.0 && *illumination <= 100.0)) {
            result.refused.push_back(lineText(second.line) + "the illumination " +
                                     std::string(second.text) + " is not above 0 and at most 100.");
            continue;
        }
        result.points.push_back({static_cast<float>(*position), static_cast<float>(*illumination)});
    }
    return result;
}

// Points at the same position keep their text order. That matters to LensIlluminationAt, which
// starts from the last of them when it goes on to the next position.
void SortLensCurvePoints(std::vector<LensCurvePoint>& points) {
    std::stable_sort(
        points.begin(), points.end(),
        [](const LensCurvePoint& a, const LensCurvePoint& b) { return a.position < b.position; });
}

// Interpolates linearly, with an implied point of 100 at the centre. For (0.5, 80) and (0.8, 50),
// t = 0.65 gives 80 - 30 * 0.15 / 0.3 = 65. Beyond the last point the line from the centre through
// that point is continued: t = 1 gives 100 - 50 / 0.8 = 37.5.
float LensIlluminationAt(const std::vector<LensCurvePoint>& sorted, float t) {
    static constexpr LensCurvePoint kAnchor{0.0f, 100.0f};
    if (sorted.empty())
        return kAnchor.illumination;
    const auto after = std::find_if(sorted.begin(), sorted.end(),
                                    [t](const LensCurvePoint& p) { return p.position > t; });
    LensCurvePoint predecessor = kAnchor;
    LensCurvePoint successor = sorted.back();
    if (after != sorted.end()) {
        successor = *after;
        if (after != sorted.begin())
            predecessor = *(after - 1);
    }
    const float span = successor.position - predecessor.position;
    // A single point at the centre ("0 100") gives the anchor and its successor one position.
    if (!(span > 0.0f))
        return successor.illumination;
    return predecessor.illumination +
           (successor.illumination - predecessor.illumination) * (t - predecessor.position) / span;
}

// Gives the extra gain per pixel of distance from the centre. For 1280 x 960 the diagonal is 1600
// and the radius 800; index 400 is t = 0.5, and an illumination of 80 there gives 100 / 80 - 1 =
// 0.25.
std::vector<float> LensRadialCorrection(const std::vector<LensCurvePoint>& sorted, int w, int h) {
    if (w <= 0 || h <= 0)
        return {};
    const auto diagonal =
        static_cast<int>(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h));
    const int radius = diagonal / 2;
    std::vector<float> radial(static_cast<size_t>(radius));
    for (int i = 0; i < radius; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(radius);
        const float v = LensIlluminationAt(sorted, t);
        // The continued line can reach exactly 0, as (0.25, 50) does at t = 0.5, so the division
        // needs this check.
        radial[static_cast<size_t>(i)] = v != 0.0f ? 100.0f / v - 1.0f : 0.0f;
    }
    return radial;
}

// Lays the radial curve outward from the middle to both sides. With n = 5 and radial values r0,
// r1, r2 the result is r1, r0, r0, r1, r2: the odd pixel goes to the far end. Past the end of the
// radial curve its last value repeats.
std::vector<float> MirrorLensCurve(const std::vector<float>& radial, int n) {
    if (n <= 0 || radial.empty())
        return std::vector<float>(static_cast<size_t>(std::max(n, 0)), 0.0f);
    std::vector<float> curve(static_cast<size_t>(n), 0.0f);
    const int half = n / 2;
    const auto radius = [&](int i) {
        return radial[static_cast<size_t>(std::min(i, static_cast<int>(radial.size()) - 1))];
    };
    for (int i = 0; i < half; ++i) {
        curve[static_cast<size_t>(half - 1 - i)] = radius(i);
        curve[static_cast<size_t>(half + i)] = radius(i);
    }
    if (n % 2 != 0)
        curve[static_cast<size_t>(n - 1)] = radius(half);
    return curve;
}

void DigitizeLensBezier(std::vector<float>& curve, const float* points) {
    const auto n = static_cast<int>(curve.size());
    if (n == 0)
        return;
    // Float 6 is the x of point 3, where the first cubic ends.
    const float junction = points[6];
    // A NaN or infinity can't be converted to int, so it falls back to 0. The pixel at the split
    // belongs to both pieces and the second call sets it last: with n = 100 and a junction at
    // 49.7, the first piece fills 0 to 49 and the second 49 to 99.
    const int split =
        std::isfinite(junction) ? std::clamp(static_cast<int>(std::floor(junction)), 0, n - 1) : 0;
    CLensCorrect::DigitizeBezier(curve.data(), split + 1, points);
    CLensCorrect::DigitizeBezier(curve.data() + split, n - split, points + 8);
}

// Expects sorted points. Red serves as the work channel for the fit; the smoothed result then goes
// to all three channels, which end up equal. When the image is smaller than 2 in a direction, the
// lens object isn't touched.
bool FitLensCurve(CLensCorrect& lens, const std::vector<LensCurvePoint>& sorted) {
    const auto w = static_cast<int>(lens.width());
    const auto h = static_cast<int>(lens.height());
    if (w < 2 || h < 2)
        return false;
    const std::vector<float> radial = LensRadialCorrection(sorted, w, h);
    std::vector<float> hor = MirrorLensCurve(radial, w);
    std::vector<float> ver = MirrorLensCurve(radial, h);
    if (!lens.SetCorrectionCurve(CLensCorrect::Red, hor.data(), ver.data(), 0.0f))
        return false;
    float points[2][16];
    if (!lens.GetCorrectionBezier(CLensCorrect::Red, points[0], points[1]))
        return false;
    DigitizeLensBezier(hor, points[0]);
    DigitizeLensBezier(ver, points[1]);
    for (CLensCorrect::Channel_t ch : {CLensCorrect::Red, CLensCorrect::Green, CLensCorrect::Blue})
        lens.SetCorrectionCurve(ch, hor.data(), ver.data(), 0.0f);
    return true;
}

} // namespace zi::pages
