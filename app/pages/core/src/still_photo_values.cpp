/*
 * Converts still-photo values between typed text, slider positions and integer parameters, and
 * decides which flash controls appear and respond. Matrix elements are scaled by 1000; gains go
 * through a plain double, so the slider and parameter scales never meet directly. Text that does
 * not parse gives nullopt, while typed numbers outside the range are pulled to the nearest limit.
 */
#include "pages/still_photo_values.h"

#include "imaging/pipe_params.h"
#include "shell/text_helpers.h"

#include "zidlib.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zi::pages {

namespace {

namespace param = imaging::param;

// "%0.3f" without the C library, so the point stays a point whatever the locale.
std::string ThreeDecimals(double value) {
    char text[64];
    // A fixed-form double can need over 300 digits; one that overruns the buffer makes to_chars
    // report an error and yields 0.000.
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    return error == std::errc() ? std::string(text, end) : std::string("0.000");
}

int RoundHalfUp(double value) {
    // Halves go towards positive infinity, so 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

FlashLamp FlashLampFromParam(int value) {
    switch (value) {
    case 1:
        return FlashLamp::Xenon;
    case 2:
        return FlashLamp::Led;
    default:
        return FlashLamp::None;
    }
}

std::optional<int> CaptureFramesFromText(std::string_view text) {
    const std::optional<int> frames = shell::ParseIntStrict(text);
    if (!frames)
        return std::nullopt;
    return std::clamp(*frames, kMinCaptureFrames, kMaxCaptureFrames);
}

int MatrixParamFromElement(double element) {
    // Clamping happens while the value is still a double, because converting one beyond the int
    // range is undefined. An element of -0.25 becomes -250 before the limits apply.
    const double scaled = std::floor(element * 1000.0 + 0.5);
    return static_cast<int>(std::clamp(scaled, double{-kMaxMatrixParam}, double{kMaxMatrixParam}));
}

std::optional<int> MatrixParamFromText(std::string_view text) {
    const std::optional<double> element = shell::ParseFractionStrict(text);
    if (!element)
        return std::nullopt;
    return MatrixParamFromElement(*element);
}

std::string MatrixElementText(int param) {
    return ThreeDecimals(param / 1000.0);
}

double GainFromSliderPosition(int position) {
    return static_cast<double>(position) / kGainSliderPerUnit;
}

int GainParamFromGain(double gain) {
    return RoundHalfUp(gain * kGainParamPerUnit);
}

double GainFromParam(int param) {
    return static_cast<double>(param) / kGainParamPerUnit;
}

int SliderPositionFromGain(double gain) {
    const double position = std::floor(gain * kGainSliderPerUnit + 0.5);
    return static_cast<int>(std::clamp(position, double{kGainSliderMin}, double{kGainSliderMax}));
}

std::string GainText(double gain) {
    return ThreeDecimals(gain);
}

FlashLampParams FlashLampParamsFor(FlashLamp lamp) {
    switch (lamp) {
    case FlashLamp::Xenon:
        return {param::WbCustomXenonFirst, param::WbXenonRedGain, param::WbXenonBlueGain};
    case FlashLamp::Led:
        return {param::WbCustomLedFirst, param::WbLedRedGain, param::WbLedBlueGain};
    default:
        return {};
    }
}

StillPhotoVisibility StillPhotoVisibilityFor(int sensorFamily) {
    StillPhotoVisibility shown;
    switch (sensorFamily) {
    case ZI_S107:
    case ZI_S108_SOC:
    case ZI_S109:
    case ZI_S104_SOC:
    case ZI_S111:
    case ZI_S105_SOC:
        shown.flashLamp = true;
        break;
    default:
        break;
    }
    // S108_SOC and S105_SOC show the lamp choice alone, S104_SOC adds both matrix and gains, and
    // the other three listed families add just the gains.
    shown.flashMatrix = sensorFamily == ZI_S104_SOC;
    shown.flashGains = sensorFamily == ZI_S107 || sensorFamily == ZI_S109 ||
                       sensorFamily == ZI_S111 || sensorFamily == ZI_S104_SOC;
    return shown;
}

StillPhotoEnables StillPhotoEnablesFor(bool screenCaptureOnly, FlashLamp lamp) {
    StillPhotoEnables enables;
    enables.frames = !screenCaptureOnly;
    enables.flashLamp = !screenCaptureOnly;
    // Lamp settings need a lamp, so choosing None leaves the lamp selector usable and disables its
    // settings.
    enables.flashSettings = !screenCaptureOnly && lamp != FlashLamp::None;
    return enables;
}

} // namespace zi::pages
