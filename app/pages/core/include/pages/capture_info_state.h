// The capture-info page without widgets: which controls the capture state allows, the counter
// of kept stills, the modes its buttons ask for, the capture path it takes, and the list of the
// files a save wrote.
#pragma once

#include "shell/still_capture.h"

#include <optional>
#include <string>
#include <string_view>

namespace zi::pages {

struct CaptureInfoInputs {
    bool haveCapture = false; // the page was given the display's capture object
    int captureMode = 0;      // "Capture Mode"
    int stillCount = 0;       // stills the grab delivered
    int stillIndex = 0;       // the one shown, from 0
    bool bmpChecked = false;  // "BMP (24bpp)"
    int imageType = 0;        // the sensor's image type
};

struct CaptureInfoControls {
    std::string counterText; // "2/3": the still shown and how many there are
    bool counter = false;
    bool previous = false;      // "<<"
    bool next = false;          // ">>"
    bool saveAndCancel = false; // "Save to file and continue" and "Cancel"
    bool settings = false;      // the path, "Browse...", the increment and the format boxes
    bool bmpInfo = false;       // "w/ Info"
    bool colourTiff = false;    // "TIFF (48bpp)"
    bool rawTiff = false;       // "TIFF (raw)": only a raw Bayer frame makes one
};
// The buttons act on a kept still (capture state 8); without a capture object nothing is usable.
CaptureInfoControls CaptureInfoControlsFor(const CaptureInfoInputs& inputs);

enum class CaptureInfoButton { Save, Previous, Next, Cancel };
// The capture state a button asks for, only while a still waits; nullopt otherwise.
std::optional<shell::CaptureState> CaptureStateForButton(CaptureInfoButton button, int captureMode);

// A capture path typed into the page: an empty one is not taken (nullopt), the stored path
// stays.
std::optional<std::string> CapturePathFromText(std::string_view text);
// A file chosen in the file dialog as the capture path: the capture appends its own extensions
// and numbers, so a capture file's extension (".bmp", ".raw", ".txt", ".tif", ".jpg") is left
// off.
std::string CapturePathFromChosenFile(std::string_view path);

// The list under the buttons: the names (without folder) of the files the last save wrote, one
// a line, then what failed. A new still waiting empties it; a failed save's list stays while
// its still waits, so the user sees why while fixing the path.
class CaptureFileList {
public:
    void ShowSave(const shell::CaptureResult& result);
    // The page learns the capture state (activation, refresh).
    void OnCaptureMode(int captureMode);
    const std::string& Text() const { return text_; }
    bool ShowsFailure() const { return failedSave_; }

private:
    std::string text_;
    bool failedSave_ = false;
};

} // namespace zi::pages
