// The still-capture page's values: the frame count, the flash lamp with its colour matrix and
// its red and blue gain adjustments, as the page shows them and as the colour pipe stores them,
// and which of the page's controls are shown and enabled.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zi::pages {

// "Flash Lamp" (157).
enum class FlashLamp : int { None = 0, Xenon = 1, Led = 2 };
FlashLamp FlashLampFromParam(int value); // anything but 1 and 2 is None

// "Num Capture Frames" (158): the capture keeps the low 8 bits, so 1 to 255 frames.
inline constexpr int kMinCaptureFrames = 1;
inline constexpr int kMaxCaptureFrames = 255;
// The count a typed text stores, limited to 1..255; nullopt refuses text that is no whole
// number.
std::optional<int> CaptureFramesFromText(std::string_view text);

// One element of a flash matrix, stored x 1000 (rounded half up). The on-chip matrix holds
// elements of magnitude below 16, so the stored value stays within +-15999.
inline constexpr int kMaxMatrixParam = 15999;
int MatrixParamFromElement(double element);
// The stored value for typed text; nullopt refuses text that is no number.
std::optional<int> MatrixParamFromText(std::string_view text);
// The element as the page shows it, three decimals ("1.250").
std::string MatrixElementText(int param);

// The gain sliders: position / 16 is the gain, from 1.0 to 4.0; the gains are stored x 1024.
inline constexpr int kGainSliderMin = 16;
inline constexpr int kGainSliderMax = 64;
inline constexpr int kGainSliderPerUnit = 16;
inline constexpr int kGainParamPerUnit = 1024;
double GainFromSliderPosition(int position);
int GainParamFromGain(double gain); // rounded half up
double GainFromParam(int param);
// The slider position of a gain, rounded half up and held to the slider's range.
int SliderPositionFromGain(double gain);
std::string GainText(double gain); // "1.500"

// The parameters of a lamp: the first of its nine matrix elements, its red and blue gains; all
// 0 for no lamp.
struct FlashLampParams {
    int matrixFirst = 0;
    int redGain = 0;
    int blueGain = 0;
};
FlashLampParams FlashLampParamsFor(FlashLamp lamp);

// Which groups of the page the sensor family has at all.
struct StillPhotoVisibility {
    bool flashLamp = false;   // the " Flash Lamp" group and its radios
    bool flashMatrix = false; // "Flash White Balance" and the nine edits
    bool flashGains = false;  // "Flash Analog Gain Adj." with both sliders and texts
};
StillPhotoVisibility StillPhotoVisibilityFor(int sensorFamily);

// Which controls can be used: a screen capture changes no register, so no frame count and no
// flash; the matrix and gains belong to a lamp.
struct StillPhotoEnables {
    bool frames = false;
    bool flashLamp = false;
    bool flashSettings = false; // the matrix, the sliders and their texts
};
StillPhotoEnables StillPhotoEnablesFor(bool screenCaptureOnly, FlashLamp lamp);

} // namespace zi::pages
