#include "soc_colour_stage.h"

#include "output_models.h"
#include "sensor_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace zi::sim {

namespace {

constexpr int kFamilyS101Soc = 5;
constexpr int kFamilyS102Soc = 6;
constexpr int kFamilyS108Soc = 8;
constexpr int kFamilyS105Soc = 14;

// The knees' inputs on the chip's 10-bit scale of linear light, 896 being full scale; knee 0 is
// black.
constexpr std::array<double, 11> kKneeInputs = {0, 16, 32, 64, 128, 256, 384, 512, 640, 768, 896};
constexpr double kKneeFullScale = 896;
// Family 6 feeds its curve with a black pedestal of 16 codes.
constexpr double kFamily6Pedestal = 16;
constexpr size_t kCurveSteps = 4096;

// Saturation by AWB_SPEED_SAT, chroma x value / 256: 100 %, 75 %, 50 %, 37.5 %, 25 %, then
// 150 % (family 5: none) and none.
constexpr std::array<int, 8> kSaturation = {256, 192, 128, 96, 64, 384, 0, 0};
constexpr std::array<int, 8> kSaturationS101Soc = {256, 192, 128, 96, 64, 0, 0, 0};

// Pixels whose chroma lies this far from grey at most count as grey for the white balance.
constexpr int kGreyGate = 32;
// The white balance leaves the gains alone while the greys' mean chroma stays this close to
// neutral, and takes half the correction it measures per frame (in stops), so it settles within
// a few frames without overshooting.
constexpr double kBalanceDeadBand = 0.75;
constexpr double kBalanceStep = 0.5;
// Display gamma the chip assumes when it turns coded levels back into light for its corrections.
constexpr double kCodedGamma = 2.2;
// The factory curve's studio levels: black at 16, 219 levels of luma above it.
constexpr double kStudioBlack = 16;
constexpr double kStudioLumaLevels = 219;
// The auto exposure, too, takes half the correction it measures per frame (in stops).
constexpr double kExposureStep = 0.5;
// The shutter limits count 1/120 s.
constexpr double kShutterLimitUnit = 1.0 / 120;

constexpr std::array<const char*, 4> kMeasurements = {
    "LUM_SUM_MEASUREMENT", "RED_AWB_MEASUREMENT", "LUMA_AWB_MEASUREMENT", "BLUE_AWB_MEASUREMENT"};

double srgbEncode(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}
double srgbDecode(double coded) {
    return coded <= 0.04045 ? coded / 12.92 : std::pow((coded + 0.055) / 1.055, 2.4);
}

std::string kneeRegister(const std::string& prefix, int pair) {
    return prefix + "Y" + std::to_string(2 * pair - 1) + "_Y" + std::to_string(2 * pair);
}

// The curve through points (x in linear light, level), sampled at kCurveSteps steps of linear
// light from black to full scale; flat beyond the last point.
std::vector<uint8_t> sampleCurve(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<uint8_t> curve(kCurveSteps);
    size_t segment = 1;
    for (size_t i = 0; i < kCurveSteps; ++i) {
        const double x = static_cast<double>(i) / (kCurveSteps - 1);
        while (segment + 1 < xs.size() && x > xs[segment]) {
            ++segment;
        }
        double y = ys.back();
        if (x <= xs[segment]) {
            const double span = xs[segment] - xs[segment - 1];
            const double t = span > 0 ? (x - xs[segment - 1]) / span : 1.0;
            y = ys[segment - 1] + std::clamp(t, 0.0, 1.0) * (ys[segment] - ys[segment - 1]);
        }
        curve[i] = static_cast<uint8_t>(std::clamp(std::lround(y), 0l, 255l));
    }
    return curve;
}

} // namespace

SocColourStage::SocColourStage(const zi_sensor_t& sensor, RegisterFile& registers,
                               const RegisterFile& powerOn)
    : family_(sensor.sensorType), timed_(timedSensorOf(sensor)), regs_(registers),
      powerOn_(powerOn) {
    hasMatrix_ = true;
    for (int k = 1; k <= 9 && hasMatrix_; ++k) {
        const std::string n = std::to_string(k);
        hasMatrix_ = regs_.has("BASE_MATRIX_COEF_K" + n) && regs_.has("DELTA_MATRIX_COEF_D" + n);
    }
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        if (namesEqualIgnoringCase(
                std::string_view(reg.unique_desc, strnlen(reg.unique_desc, ZI_NAME_LEN)),
                "INTEG_TIME_REG")) {
            integrationMask_ = reg.bitmask;
        }
    }
    // Family 5's table powers up holding the factory curve.
    for (int i = 0; i <= kTableTop; ++i) {
        powerOnTable_[static_cast<size_t>(i)] =
            static_cast<uint8_t>(std::lround(kTableTop * srgbEncode(double(i) / kTableTop)));
    }
    table_ = powerOnTable_;
}

void SocColourStage::registerWritten(uint16_t page, uint8_t address, uint16_t value) {
    if (family_ == kFamilyS101Soc && page == kGammaTablePage && address >= 2 &&
        address <= kTableTop) {
        table_[address] = static_cast<uint8_t>(std::min<uint16_t>(value, 255));
        tableLoaded_ = true;
    }
}

void SocColourStage::registersReset() {
    table_ = powerOnTable_;
    tableLoaded_ = false;
    for (const auto& [name, value] : held_) {
        regs_.setValue(name, value);
    }
}

int SocColourStage::lumaOffset() const {
    if (!regs_.has("LUMA_OFFSET")) {
        return OnChipColour{}.lumaOffset;
    }
    return field("LUMA_OFFSET", "Y_OFFSET", regs_.value("LUMA_OFFSET").value_or(0));
}

std::array<float, 9> SocColourStage::colourMatrix() const {
    std::array<float, 9> m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!hasMatrix_ || field("MODE_CONTROL", "COLOR_PROCESSING") != 0) {
        return m; // the colour correction is bypassed
    }
    // Position 0 is the red-rich matrix (base - delta / 2), 127 the blue-rich one.
    const double blend = (regs_.value("AWB_POSITION").value_or(64) & 0x7F) / 127.0 - 0.5;
    for (int k = 1; k <= 9; ++k) {
        const std::string n = std::to_string(k);
        const char* scales = k <= 5 ? "BASE_MATRIX_SCALE_K1_K5" : "BASE_MATRIX_SCALE_K6_K9";
        // The chip has scales 0 to 4; higher settings act as 4.
        const int scale = std::min<int>(field(scales, "BASE_MATRIX_SCALE_K" + n), 4);
        const double divisor = 16 << scale;
        const double base = (field("BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K" + n) != 0 ? -1 : 1) *
                            regs_.value("BASE_MATRIX_COEF_K" + n).value_or(0) / divisor;
        const double delta = (field("DELTA_COEFS_SIGNS", "DELTA_COEFS_SIGN_D" + n) != 0 ? -1 : 1) *
                             regs_.value("DELTA_MATRIX_COEF_D" + n).value_or(0) / divisor;
        m[static_cast<size_t>(k - 1)] = static_cast<float>(base + delta * blend);
    }
    return m;
}

std::array<float, 2> SocColourStage::whiteBalance() const {
    if (field("MODE_CONTROL", "MANUAL_WHITE_BALANCE") != 0 && regs_.has("R_B_GAIN_MANUAL_WB")) {
        return {field("R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_R") / 128.0f,
                field("R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_B") / 128.0f};
    }
    return {regs_.value("AWB_RED_GAIN").value_or(128) / 128.0f,
            regs_.value("AWB_BLUE_GAIN").value_or(128) / 128.0f};
}

std::vector<uint8_t> SocColourStage::toneCurve(bool gammaTableB) const {
    std::vector<int> key;
    std::vector<double> xs, ys;
    if (family_ == kFamilyS101Soc) {
        // GAMMA_CONTROL 1 keeps the factory curve, as does a table never loaded.
        if (field("MODE_CONTROL", "GAMMA_CONTROL") != 0 || !tableLoaded_) {
            return {};
        }
        for (int i = 0; i <= kTableTop; ++i) {
            xs.push_back(double(i) / kTableTop);
            ys.push_back(table_[static_cast<size_t>(i)]);
            key.push_back(table_[static_cast<size_t>(i)]);
        }
    } else {
        const bool twoTables = family_ == kFamilyS108Soc || family_ == kFamilyS105Soc;
        const std::string prefix = !twoTables ? "GAMMA_" : gammaTableB ? "GAMMA_B_" : "GAMMA_A_";
        const double pedestal = family_ == kFamilyS102Soc ? kFamily6Pedestal : 0.0;
        // Knees as they were at power-on stand for the factory curve, which they only sketch.
        bool asPowerOn = true;
        xs.push_back((kKneeInputs[0] - pedestal) / (kKneeFullScale - pedestal));
        ys.push_back(0);
        for (int k = 1; k <= 10; ++k) {
            const std::string reg = kneeRegister(prefix, (k + 1) / 2);
            const std::string knee = "Y" + std::to_string(k);
            const std::optional<uint16_t> level = regs_.field(reg, knee);
            if (!level) {
                return {}; // a description without knees: the factory curve
            }
            asPowerOn = asPowerOn && *level == powerOn_.fieldOr(reg, knee, 0);
            xs.push_back((kKneeInputs[static_cast<size_t>(k)] - pedestal) /
                         (kKneeFullScale - pedestal));
            ys.push_back(*level);
            key.push_back(*level);
        }
        if (asPowerOn) {
            return {};
        }
        key.push_back(twoTables && gammaTableB ? 1 : 0);
    }
    if (key != curveKey_) {
        curve_ = sampleCurve(xs, ys);
        curveKey_ = key;
    }
    return curve_;
}

OnChipColour SocColourStage::settings(bool gammaTableB) const {
    OnChipColour c;
    const std::array<float, 9> m = colourMatrix();
    const std::array<float, 2> gains = whiteBalance();
    // The white balance acts on the light before the matrix mixes it.
    for (size_t row = 0; row < 3; ++row) {
        c.matrix[3 * row] = m[3 * row] * gains[0];
        c.matrix[3 * row + 1] = m[3 * row + 1];
        c.matrix[3 * row + 2] = m[3 * row + 2] * gains[1];
    }
    c.curve = toneCurve(gammaTableB);
    liveCurve_ = c.curve;
    c.lumaOffset = lumaOffset();
    if (regs_.has("CLIPPING_LIM_OUT_LUMA")) {
        c.lumaLower = field("CLIPPING_LIM_OUT_LUMA", "LOWER_LIMIT", 0);
        c.lumaUpper = field("CLIPPING_LIM_OUT_LUMA", "UPPER_LIMIT", 255);
    }
    const auto& table = family_ == kFamilyS101Soc ? kSaturationS101Soc : kSaturation;
    c.saturation = table[field("AWB_SPEED_SATURATION", "AWB_SPEED_SAT", 0) & 7];
    c.monochrome = field("FORMAT_CONTROL", "MONOCHROME") != 0;
    return c;
}

void SocColourStage::frameRendered(const OutputFrame& frame, const std::vector<uint16_t>& samples) {
    if (!frame.scene.ycbcr) {
        return;
    }
    const std::optional<ColourMeans> means = colourMeans(frame, samples);
    if (!means) {
        return;
    }
    measure(*means);
    balanceWhite(frame, samples);
    exposeAutomatically(frame, samples);
}

void SocColourStage::measure(const ColourMeans& means) {
    const uint16_t measured[4] = {means.luma, means.red, means.luma, means.blue};
    for (size_t i = 0; i < kMeasurements.size(); ++i) {
        if (held_.count(kMeasurements[i]) == 0 && regs_.has(kMeasurements[i])) {
            regs_.setValue(kMeasurements[i], measured[i]);
        }
    }
}

bool SocColourStage::holdMeasurement(std::string_view reg, std::optional<uint16_t> value) {
    const auto known = std::find_if(kMeasurements.begin(), kMeasurements.end(),
                                    [&](const char* s) { return namesEqualIgnoringCase(s, reg); });
    if (known == kMeasurements.end() || !regs_.has(*known)) {
        return false;
    }
    if (value) {
        held_[*known] = *value;
        regs_.setValue(*known, *value);
    } else {
        held_.erase(*known);
    }
    return true;
}

// The chip drives the near-grey parts of the picture (luma within LUM_LIMITS_WB_STATS, chroma
// within kGreyGate of grey) to neutral with AWB_RED_GAIN and AWB_BLUE_GAIN, within the
// AWB_*_LIMITs, and moves AWB_POSITION with the light's colour while AWB_MATRIX_CONTROL lets it.
void SocColourStage::balanceWhite(const OutputFrame& frame, const std::vector<uint16_t>& samples) {
    if (field("MODE_CONTROL", "AUTO_WHITE_BALANCE") == 0 ||
        field("MODE_CONTROL", "MANUAL_WHITE_BALANCE") != 0 || !regs_.has("AWB_RED_GAIN") ||
        !regs_.has("AWB_BLUE_GAIN")) {
        return;
    }
    int lower = 16, upper = 240;
    if (regs_.has("LUM_LIMITS_WB_STATS")) {
        lower = field("LUM_LIMITS_WB_STATS", "LUM_LOWER_LIMIT");
        upper = field("LUM_LIMITS_WB_STATS", "LUM_UPPER_LIMIT");
    }
    const size_t pairs =
        std::min<size_t>(samples.size() / 4, size_t{frame.scene.width} * frame.scene.height / 2);
    double lumaSum = 0, cbSum = 0, crSum = 0;
    size_t greys = 0, seen = 0;
    // Every fourth pair, as the chip's statistics sample the frame.
    for (size_t i = 0; i < pairs; i += 4, ++seen) {
        const uint16_t* pair = &samples[4 * i];
        const int luma = (pair[1] + pair[3]) / 2;
        const int cb = pair[0] - 128, cr = pair[2] - 128;
        if (luma < lower || luma > upper || std::abs(cb) > kGreyGate || std::abs(cr) > kGreyGate) {
            continue;
        }
        lumaSum += luma;
        cbSum += cb;
        crSum += cr;
        ++greys;
    }
    if (greys == 0 || greys * 100 < seen) {
        return; // too little grey to tell the light's colour
    }
    const double n = static_cast<double>(greys);
    const double cb = cbSum / n, cr = crSum / n;
    if (std::abs(cb) < kBalanceDeadBand && std::abs(cr) < kBalanceDeadBand) {
        return;
    }
    const int offset = lumaOffset();
    const double luma = lumaSum / n - offset;
    // The greys' mean colour in coded levels (ITU-R 601), then as light, then taken back through
    // the colour matrix: the gains act on the light ahead of it, so the chip judges them there.
    const double coded[3] = {luma + 1.402 * cr, luma - 0.344 * cb - 0.714 * cr, luma + 1.772 * cb};
    double light[3];
    for (int c = 0; c < 3; ++c) {
        light[c] = std::pow(std::max(coded[c], 0.0), kCodedGamma);
    }
    const std::array<float, 9> m = colourMatrix();
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    double ahead[3] = {light[0], light[1], light[2]};
    if (std::abs(det) > 1e-6) {
        // Cramer's rule: the column of the light replaces each column in turn.
        auto solve = [&](int column) {
            std::array<double, 9> a = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
            for (int row = 0; row < 3; ++row) {
                a[static_cast<size_t>(3 * row + column)] = light[row];
            }
            return (a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                    a[2] * (a[3] * a[7] - a[4] * a[6])) /
                   det;
        };
        for (int c = 0; c < 3; ++c) {
            ahead[c] = solve(c);
        }
    }
    if (ahead[0] <= 0 || ahead[1] <= 0 || ahead[2] <= 0) {
        return;
    }
    auto step = [&](const char* gainRegister, double own, const char* limits,
                    const char* lowerLimit, const char* upperLimit) {
        const double gain = regs_.value(gainRegister).value_or(128);
        double next = gain * std::pow(ahead[1] / own, kBalanceStep);
        double low = 1, high = 255;
        if (regs_.has(limits) && field(limits, lowerLimit) <= field(limits, upperLimit)) {
            low = std::max(low, double(field(limits, lowerLimit)));
            high = std::min(high, double(field(limits, upperLimit)));
        }
        next = std::clamp(std::round(next), low, high);
        regs_.setValue(gainRegister, static_cast<uint16_t>(next));
        return next;
    };
    const double redGain = step("AWB_RED_GAIN", ahead[0], "AWB_RED_LIMIT", "AWB_RED_LOWER_LIMIT",
                                "AWB_RED_UPPER_LIMIT");
    const double blueGain = step("AWB_BLUE_GAIN", ahead[2], "AWB_BLUE_LIMIT",
                                 "AWB_BLUE_LOWER_LIMIT", "AWB_BLUE_UPPER_LIMIT");
    if (field("MODE_CONTROL", "AWB_MATRIX_CONTROL") != 0 && regs_.has("AWB_POSITION")) {
        // Reddish light (red gain below blue) moves toward the red-rich matrix at 0, a stop of
        // difference across half the travel.
        long position = std::lround(63.5 + 63.5 * std::log2(redGain / blueGain));
        long low = 0, high = 127;
        if (regs_.has("MATRIX_ADJ_LIMITS") &&
            field("MATRIX_ADJ_LIMITS", "MATRIX_LOWER_LIMIT") <=
                field("MATRIX_ADJ_LIMITS", "MATRIX_UPPER_LIMIT")) {
            low = std::max(low, long{field("MATRIX_ADJ_LIMITS", "MATRIX_LOWER_LIMIT")});
            high = std::min(high, long{field("MATRIX_ADJ_LIMITS", "MATRIX_UPPER_LIMIT")});
        }
        regs_.setValue("AWB_POSITION", static_cast<uint16_t>(std::clamp(position, low, high)));
    }
}

// The chip brings the frame's mean luma to AE_TARGET_LUM, leaving it alone within
// AE_STABILITY_RANGE, by its integration time, which SHUTTER_WIDTH_LIM_AE bounds in 1/120 s. It
// judges the light ahead of its tone curve and luma offset: each sampled luma above the offset is
// taken back through the live curve and coded as the factory curve codes it at power-on (so a
// new curve or brightness does not move the exposure).
void SocColourStage::exposeAutomatically(const OutputFrame& frame,
                                         const std::vector<uint16_t>& samples) {
    if (field("MODE_CONTROL", "AUTO_EXPOSURE") == 0 || !regs_.has("INTEG_TIME_REG") ||
        !regs_.has("AE_PRECISION_TARGET")) {
        return;
    }
    // Each luma level above the offset as the factory curve codes the light it stands for.
    const int offset = lumaOffset();
    std::array<double, 256> factoryCode{};
    for (int level = 0; level < 256; ++level) {
        double light = 0;
        if (liveCurve_.empty()) {
            light = srgbDecode(level / kStudioLumaLevels);
        } else {
            // The first step that reaches the level (a curve need not rise everywhere).
            const auto at = std::find_if(liveCurve_.begin(), liveCurve_.end(),
                                         [level](uint8_t v) { return v >= level; });
            light = static_cast<double>(at - liveCurve_.begin()) / (kCurveSteps - 1);
        }
        factoryCode[static_cast<size_t>(level)] =
            kStudioBlack + kStudioLumaLevels * srgbEncode(std::min(light, 1.0));
    }
    const size_t pairs =
        std::min<size_t>(samples.size() / 4, size_t{frame.scene.width} * frame.scene.height / 2);
    double sum = 0;
    size_t counted = 0;
    for (size_t i = 0; i < pairs; i += 4, ++counted) {
        for (size_t y : {4 * i + 1, 4 * i + 3}) {
            sum += factoryCode[static_cast<size_t>(std::clamp(samples[y] - offset, 0, 255))];
        }
    }
    if (counted == 0) {
        return;
    }
    const double measured = sum / static_cast<double>(2 * counted);
    const double light = srgbDecode(std::max(measured - kStudioBlack, 0.0) / kStudioLumaLevels);
    const int target = field("AE_PRECISION_TARGET", "AE_TARGET_LUM");
    const int band = field("AE_PRECISION_TARGET", "AE_STABILITY_RANGE");
    if (std::abs(std::lround(measured) - target) <= band) {
        return;
    }
    const double wanted = srgbDecode(std::max(target - kStudioBlack, 0.0) / kStudioLumaLevels);
    const double ratio =
        light > 0 ? std::clamp(std::pow(wanted / light, kExposureStep), 0.25, 4.0) : 4.0;
    const double rows = std::max<uint16_t>(regs_.value("INTEG_TIME_REG").value_or(1), 1);

    SensorOutput shown;
    shown.width = frame.width;
    shown.height = frame.height;
    const double rowSeconds =
        static_cast<double>(computeSensorTiming(timed_, shown, frame.clocksPerPixel, regs_).rowClocks) /
        frame.sensorClockHz;
    double most = integrationMask_;
    double least = 1;
    const int longest = field("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_HIGH_LIM");
    const int shortest = field("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_LOW_LIM");
    if (rowSeconds > 0 && longest > 0) {
        most = std::clamp(std::floor(longest * kShutterLimitUnit / rowSeconds), 1.0, most);
    }
    if (rowSeconds > 0 && shortest > 0) {
        least = std::clamp(std::ceil(shortest * kShutterLimitUnit / rowSeconds), 1.0, most);
    }
    const double next = std::clamp(std::round(rows * ratio), least, most);
    if (next != rows) {
        regs_.setValue("INTEG_TIME_REG", static_cast<uint16_t>(next));
    }
}

} // namespace zi::sim
