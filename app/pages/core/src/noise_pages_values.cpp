/*
 * Turns what is typed on the noise pages into bounded values, words the note on the scale of the
 * figures, and lists the picture sources that can be measured. The functions share no state and
 * work from their arguments; SaveNoiseReport alone reaches the disk. An empty optional means
 * unreadable text or no match in the readers and the lookup, but success in SaveNoiseReport.
 */
#include "pages/noise_pages_values.h"

#include "shell/output_file.h"
#include "shell/text_helpers.h"

#include "zidlib.h"

#include <algorithm>
#include <cstring>

namespace zi::pages {

std::optional<MaxDefectsEntry> ReadMaxDefects(std::string_view text) {
    const std::optional<int> typed = shell::ParseNumberText(text);
    if (!typed)
        return std::nullopt;
    MaxDefectsEntry entry;
    // Taken from the typed number, since the clamp below removes the sign: -5 gives negative true,
    // value 0 and showStored true.
    entry.negative = *typed < 0;
    entry.value = std::clamp(*typed, 0, kMaxDefectsLimit);
    entry.showStored = entry.value != *typed;
    return entry;
}

std::optional<NoiseFramesEntry> ReadNoiseFrames(std::string_view text) {
    const std::optional<int> typed = shell::ParseNumberText(text);
    if (!typed)
        return std::nullopt;
    NoiseFramesEntry entry;
    entry.value = std::clamp(*typed, kNoiseFramesMin, kNoiseFramesMax);
    // A count under the minimum is raised without setting this flag; one over the maximum sets it.
    entry.showStored = *typed > kNoiseFramesMax;
    return entry;
}

std::string NoiseScaleNote(NoiseNoteFigures figures, int fullRange, bool trueBlackTaken) {
    const std::string range = "0 to " + std::to_string(fullRange);
    switch (figures) {
    case NoiseNoteFigures::Picture:
        return "Figures on the processed picture's scale, " + range + ".";
    case NoiseNoteFigures::YCbCrCodes:
        return "Figures in the sensor's YCbCr codes, " + range + ".";
    case NoiseNoteFigures::SensorCodes:
        break;
    }
    if (!trueBlackTaken)
        return "Figures in the sensor's codes, " + range + ".";
    return "Figures in the sensor's codes less the True Black offset, stretched back to " + range +
           " (the signal has the black subtracted).";
}

std::vector<NoiseSourceItem> NoiseSourceItems(bool tiledConverter, bool bayer, uint32_t imageType) {
    if (tiledConverter)
        return {{"Raw", 0}, {"Processed", 2}};
    if (bayer)
        return {{"Raw Color (Bayer)", 0}, {"Raw Monochrome", 1}, {"RGB (Processed)", 2}};
    if (imageType != ZI_YCBCR)
        return {{"RGB (Processed)", 2}};
    return {{"Raw (YCbCr)", 0}, {"RGB (Processed)", 2}};
}

// An item's value is not its place in the list: in the YCbCr list value 2 stands at index 1, and
// value 1 is absent, so it gives nullopt.
std::optional<int> NoiseSourceItemOf(const std::vector<NoiseSourceItem>& items, int value) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].value == value)
            return static_cast<int>(i);
    return std::nullopt;
}

NoiseMeasureControls NoiseMeasureControlsFor(bool busy, bool resultShown) {
    return {.inputs = !busy, .results = !busy && resultShown, .goCaption = busy ? "Stop" : "Go"};
}

int NoiseProgressPercent(int framesDone, int frameCount) {
    if (frameCount <= 0 || framesDone <= 0)
        return 0;
    // Widened before multiplying, because 30,000,000 frames times 100 would overflow a 32-bit int.
    // The division rounds down, so 2 of 3 gives 66.
    const int64_t percent = static_cast<int64_t>(framesDone) * 100 / frameCount;
    return static_cast<int>(std::min<int64_t>(percent, 100));
}

std::optional<std::string> SaveNoiseReport(const std::string& fileName, std::string_view report) {
    // Written beside its name: a report that cannot be written whole (a full disk) leaves no
    // part of itself and whatever stood under the name before.
    zi::shell::OutputFile file;
    // The chain stops at the first failure, and Close counts as one of its steps, so nullopt is
    // returned after a completed close.
    if (!file.CreateWhole(fileName) || !file.Write(report.data(), report.size()) ||
        !file.Close()) {
        const std::string reason = file.ErrorText();
        return reason.empty() ? std::string("the file could not be written") : reason;
    }
    return std::nullopt;
}

} // namespace zi::pages
