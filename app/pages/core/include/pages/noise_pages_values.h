// The "Noise and Defects" and "Noise Measurement" pages without widgets: how typed numbers are
// read and kept, which image data a noise run can measure, what the measurement page enables,
// and its progress figure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zi::pages {

// --- "Maximum Defects:" (parameter 8; the pipe keeps it within 0..10,000) ---
inline constexpr int kMaxDefectsLimit = 10000;
struct MaxDefectsEntry {
    int value = 0;           // what is stored
    bool negative = false;   // the user typed a negative number: the page says so
    bool showStored = false; // the edit must show the stored value instead of the typed text
};
// Typed text read as the shell reads a number typed by a user (empty 0, "0x" hexadecimal, else
// decimal); nothing for text that is no number, which stores nothing. A negative number stores
// 0 and one above the limit the limit, and the edit then shows what was stored.
std::optional<MaxDefectsEntry> ReadMaxDefects(std::string_view text);

// --- "Frames: " (parameter 175 "Noise Frames") ---
inline constexpr int kNoiseFramesMin = 2;
inline constexpr int kNoiseFramesMax = 10000;
struct NoiseFramesEntry {
    int value = 0;           // what is stored
    bool showStored = false; // the edit must show the stored count
};
// Read as ReadMaxDefects reads; nothing for text that is no number (the count stays and the
// edit shows it again). Below 2 stores 2 and leaves the text (the user may be typing the first
// digit of a larger count); above 10,000 stores 10,000 and shows it.
std::optional<NoiseFramesEntry> ReadNoiseFrames(std::string_view text);

// What a run's figures are measured in, for the line under its report, from the scale the report
// itself uses (its "Signal Full Range"): the processed picture's, the sensor's YCbCr codes (no
// offset is taken off those), or the sensor's raw codes, less the True Black offset and
// stretched back to the full range when the unpacking took one away.
enum class NoiseNoteFigures { SensorCodes, YCbCrCodes, Picture };
std::string NoiseScaleNote(NoiseNoteFigures figures, int fullRange, bool trueBlackTaken);

// --- The image data a run measures (parameter 174 "Noise Image Type") ---
struct NoiseSourceItem {
    const char* text;
    int value;
};
// The items for the image the pipe sees now, the first rule that holds: a tiled converter in
// use; a Bayer image; an image type other than YCbCr; YCbCr.
std::vector<NoiseSourceItem> NoiseSourceItems(bool tiledConverter, bool bayer, uint32_t imageType);
// The item standing for a stored parameter 174; none when the list lacks it.
std::optional<int> NoiseSourceItemOf(const std::vector<NoiseSourceItem>& items, int value);

// --- What the measurement page enables ---
struct NoiseMeasureControls {
    bool inputs = false;  // "Input" group, "Frames: ", "Image Data Type:", the hint
    bool results = false; // the results box and "Save As..."
    const char* goCaption = "Go";
};
// busy: a run was asked for and has not ended. The results only while idle and with a report
// shown.
NoiseMeasureControls NoiseMeasureControlsFor(bool busy, bool resultShown);

// Frames done as a percentage of the run's count, 0 to 100; 0 for a count of 0 or below (a
// preset may store one).
int NoiseProgressPercent(int framesDone, int frameCount);

// Writes the report into the file (created, or replaced) exactly as it is: no line end is
// changed and no terminator added. The file appears whole or not at all: it is written beside
// its name and takes it once on disk, so a failure leaves the file that was there before. Every
// write and the close are checked: nothing on success, else the system's reason ("No space left
// on device").
std::optional<std::string> SaveNoiseReport(const std::string& fileName, std::string_view report);

} // namespace zi::pages
