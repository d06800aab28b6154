/*
 * Converts colour and exposure settings between what a user picks, such as slider positions, list
 * items and matrix values, and the numbers the sensor registers hold. Most conversions come in
 * pairs, one towards the register and one back, and the way back reports no match or picks a
 * fallback when a register holds something else. The sensor family selects between differing
 * encodings. The functions keep no state and touch no hardware, so a caller reads or writes the
 * registers itself.
 */
#include "pages/soc_colour_math.h"

#include "shell/text_helpers.h"

#include "zidlib.h"

#include <algorithm>
#include <cmath>

namespace zi::pages {

namespace {
constexpr int kKneeInputs[kGammaKneeCount] = {16, 32, 64, 128, 256, 384, 512, 640, 768, 896};
// Must equal the last knee input, so that the curve reaches its full scale exactly at the last
// knee.
constexpr int kKneeInputEnd = 896;

constexpr const char* kSaturationTexts[] = {"b/w", "25%", "37.5%", "50%", "75%", "100%", "150%"};
constexpr const char* kFrameRateTexts[kFrameRateItemCount] = {"5 FPS", "7.5 FPS", "10 FPS",
                                                              "15 FPS", "30 FPS"};
// Each limit is 120 divided by the frame rate, for example 120 / 7.5 = 16. The low table differs
// only in its last item, which is 0 instead of 4.
constexpr int kHighLimits[kFrameRateItemCount] = {24, 16, 12, 8, 4};
constexpr int kLowLimits[kFrameRateItemCount] = {24, 16, 12, 8, 0};
} // namespace

// Each knee input is mapped to 0 to 1, raised to gamma and scaled to the output range. With gamma
// 0.5, no offset and limited range, input 256 gives 224 * sqrt(256 / 896) = 119.7, stored as 119.
GammaKnees ComputeGammaKnees(double gamma, bool fullRange, int sensorFamily) {
    const double offset = sensorFamily == ZI_S102_SOC ? 16.0 : 0.0;
    const double scale = fullRange ? 254.0 : 224.0;
    GammaKnees knees{};
    for (int k = 0; k < kGammaKneeCount; ++k) {
        // With the offset of 16 the first knee lands exactly on 0, while the last one stays at 1.
        const double x = (kKneeInputs[k] - offset) / (kKneeInputEnd - offset);
        const double y = scale * std::pow(std::max(x, 0.0), gamma);
        knees[k] = std::min(static_cast<int>(y), 255);
    }
    return knees;
}

double GammaOfSlider(int slider) {
    return slider * 0.05;
}

std::string GammaText(int slider) {
    return shell::FloatToString(static_cast<float>(GammaOfSlider(slider)), 4, 2);
}

// Finds the slider by computing the knees of each position and comparing them whole. Since
// ComputeGammaKnees truncates, only the same calculation can match; knees set in another way give
// no result. The lowest position wins if two produce equal knees.
std::optional<int> RecogniseGamma(const GammaKnees& knees, bool fullRange, int sensorFamily) {
    for (int g20 = kGammaSliderMin; g20 <= kGammaSliderMax; ++g20)
        if (ComputeGammaKnees(GammaOfSlider(g20), fullRange, sensorFamily) == knees)
            return g20;
    return std::nullopt;
}

std::vector<uint16_t> FullGammaTable(double gamma) {
    std::vector<uint16_t> table;
    for (int i = kFullGammaFirst; i <= kFullGammaLast; ++i) {
        const double y = 224.0 * std::pow(i / 224.0, gamma);
        // Rounds to the nearest integer, unlike the knees, which truncate: index 112 with gamma
        // 0.5 gives 158.39 and so 158.
        const int rounded = static_cast<int>(std::floor(y + 0.5));
        // Results below 2 are raised to 2 and those above 224 lowered to 224, so indexes past 224
        // stay flat for a positive gamma.
        table.push_back(static_cast<uint16_t>(std::clamp(rounded, 2, 224)));
    }
    return table;
}

bool HasGammaKnees(int sensorFamily) {
    return sensorFamily == ZI_S102_SOC || sensorFamily == ZI_S104_SOC ||
           sensorFamily == ZI_S108_SOC || sensorFamily == ZI_S105_SOC;
}

bool HasTwoGammaTables(int sensorFamily) {
    return sensorFamily == ZI_S108_SOC || sensorFamily == ZI_S105_SOC;
}

bool HasCustomGamma(int sensorFamily) {
    return HasGammaKnees(sensorFamily) || sensorFamily == ZI_S101_SOC;
}

OutputRange OutputRangeOf(bool fullRange) {
    return fullRange ? OutputRange{0, 1, 255} : OutputRange{16, 16, 240};
}

// The outer optional tells whether the three registers match a known range at all, the bool inside
// which one. Testing the result like a plain bool would therefore take a recognised limited range
// for full range.
std::optional<bool> RecogniseOutputRange(int yOffset, int lowerLimit, int upperLimit) {
    for (bool full : {false, true}) {
        const OutputRange range = OutputRangeOf(full);
        if (range.yOffset == yOffset && range.lowerLimit == lowerLimit &&
            range.upperLimit == upperLimit)
            return full;
    }
    return std::nullopt;
}

int SaturationSliderMax(int sensorFamily) {
    return sensorFamily == ZI_S101_SOC ? 5 : 6;
}

int SaturationValueOf(int position, int sensorFamily) {
    position = std::clamp(position, 0, SaturationSliderMax(sensorFamily));
    if (sensorFamily == ZI_S101_SOC)
        return 5 - position;
    // Register values do not follow the slider order: position 0 (b/w) is 6, position 5 (100%) is
    // 0 and position 6 (150%) is 5. kPositions in SaturationPositionOf is the inverse, so the two
    // must be changed together.
    constexpr int kValues[] = {6, 4, 3, 2, 1, 0, 5};
    return kValues[position];
}

int SaturationPositionOf(int value, int sensorFamily) {
    if (sensorFamily == ZI_S101_SOC)
        return std::clamp(5 - value, 0, 5);
    constexpr int kPositions[] = {5, 4, 3, 2, 1, 6};
    // Value 6 and anything unknown fall to position 0, which is b/w.
    return value >= 0 && value <= 5 ? kPositions[value] : 0;
}

const char* SaturationText(int position) {
    return position >= 0 && position <= 6 ? kSaturationTexts[position] : "";
}

const char* FrameRateItemText(int item) {
    return item >= 0 && item < kFrameRateItemCount ? kFrameRateTexts[item] : "";
}

int FrameRateHighLimitOf(int item) {
    return kHighLimits[std::clamp(item, 0, kFrameRateItemCount - 1)];
}

int FrameRateLowLimitOf(int item) {
    return kLowLimits[std::clamp(item, 0, kFrameRateItemCount - 1)];
}

std::optional<int> FrameRateItemOfHighLimit(int value) {
    for (int item = 0; item < kFrameRateItemCount; ++item)
        if (kHighLimits[item] == value)
            return item;
    return std::nullopt;
}

std::optional<int> FrameRateItemOfLowLimit(int value) {
    // The low table holds 0 for the last item, so without this test a 4 would find no item.
    if (value == 4) // the chip treats 4 as 30 frames/s as well
        return kFrameRateItemCount - 1;
    for (int item = 0; item < kFrameRateItemCount; ++item)
        if (kLowLimits[item] == value)
            return item;
    return std::nullopt;
}

MatrixValues DecodeMatrixCoefficient(const MatrixRegisterForm& form) {
    // The scale is a power of two on top of 16, from 16 at scale 0 to 2048 at scale 7. At scale 3
    // the divisor is 128, so a coefficient of 192 means 1.5.
    const double divisor = static_cast<double>(16 << std::clamp(form.scale, 0, 7));
    MatrixValues values;
    values.base = (form.baseSign != 0 ? -1.0 : 1.0) * form.baseCoef / divisor;
    values.delta = (form.deltaSign != 0 ? -1.0 : 1.0) * form.deltaCoef / divisor;
    // The delta is spread evenly around the base: base 1.5 with delta 0.5 gives 1.25 and 1.75.
    values.redRich = values.base - values.delta * 0.5;
    values.blueRich = values.base + values.delta * 0.5;
    return values;
}

MatrixEncoding EncodeMatrixCoefficient(double base, double delta, bool hasBaseSign) {
    MatrixEncoding encoding;
    const double absBase = std::fabs(base);
    const double absDelta = std::fabs(delta);
    // Written as a negated comparison so that NaN is refused too. Below 16 the magnitude at scale
    // 0 is at most 255, so the search further down always ends with a fit.
    if (!(absBase < 16.0) || !(absDelta < 16.0)) {
        encoding.refusal = MatrixRefusal::TooLarge;
        return encoding;
    }
    if (!hasBaseSign && base < 0.0) {
        encoding.refusal = MatrixRefusal::NoNegativeK1;
        return encoding;
    }
    const auto magnitude = [](double value, int scale) {
        return static_cast<int>(std::trunc(value * (16 << scale)));
    };
    int scale = kMatrixMaxScale;
    // Base and delta share one scale, so the larger of them decides. The highest scale at which
    // both stay below 256 keeps the most precision: 1.5 would be 384 at scale 4, but fits as 192
    // at scale 3.
    while (scale > 0 && (magnitude(absBase, scale) >= 256 || magnitude(absDelta, scale) >= 256))
        --scale;
    encoding.form.scale = scale;
    encoding.form.baseCoef = magnitude(absBase, scale);
    encoding.form.deltaCoef = magnitude(absDelta, scale);
    // Signs are stored apart from the coefficients, which hold magnitudes only.
    encoding.form.baseSign = base < 0.0 ? 1 : 0;
    encoding.form.deltaSign = delta < 0.0 ? 1 : 0;
    return encoding;
}

std::string MatrixValueText(double value) {
    return shell::FloatToString(static_cast<float>(value), 4, 3);
}

MatrixNames MatrixNamesOf(int k) {
    const std::string n = std::to_string(k);
    MatrixNames names;
    names.baseSignField = "BASE_MATRIX_SIGN_K" + n;
    // The scales of K1 to K5 and of K6 to K9 sit in two registers, while each coefficient has a
    // register of its own.
    names.scaleReg = k <= 5 ? "BASE_MATRIX_SCALE_K1_K5" : "BASE_MATRIX_SCALE_K6_K9";
    names.scaleField = "BASE_MATRIX_SCALE_K" + n;
    names.baseCoefReg = "BASE_MATRIX_COEF_K" + n;
    names.deltaSignField = "DELTA_COEFS_SIGN_D" + n;
    names.deltaCoefReg = "DELTA_MATRIX_COEF_D" + n;
    return names;
}

} // namespace zi::pages
