/*
 * Works out what the capture page shows and allows: which controls are live, which capture state a
 * button leads to, which path is used and what the file list says. Nearly all of it depends on
 * whether the capture is in the Waiting state, where the stills are held for the user's decision.
 */
#include "pages/capture_info_state.h"

#include "shell/register_lookup.h"
#include "shell/text_helpers.h"

#include "imaging/raw_unpack.h"

#include "zidlib.h"

namespace zi::pages {

namespace {

bool IsWaiting(int captureMode) {
    return captureMode == static_cast<int>(shell::CaptureState::Waiting);
}

} // namespace

CaptureInfoControls CaptureInfoControlsFor(const CaptureInfoInputs& in) {
    CaptureInfoControls controls;
    // Without stills the index is -1, so the counter reads "0/0"; index 2 of five stills reads
    // "3/5".
    const int count = in.haveCapture && in.stillCount > 0 ? in.stillCount : 0;
    const int index = count > 0 ? in.stillIndex : -1;
    controls.counterText = std::to_string(index + 1) + "/" + std::to_string(count);
    if (!in.haveCapture)
        return controls;
    const bool waiting = IsWaiting(in.captureMode);
    controls.counter = waiting;
    // Stepping stops at both ends, and a single still leaves both buttons off.
    controls.previous = waiting && count > 1 && index != 0;
    controls.next = waiting && count > 1 && index < count - 1;
    controls.saveAndCancel = waiting;
    controls.settings = true;
    controls.bmpInfo = in.bmpChecked;
    controls.colourTiff = in.imageType != ZI_YCBCR;
    // Null outputs: only the answer whether the type has a raw layout is wanted here.
    controls.rawTiff = imaging::GetRawLayout(in.imageType, nullptr, nullptr);
    return controls;
}

std::optional<shell::CaptureState> CaptureStateForButton(CaptureInfoButton button,
                                                         int captureMode) {
    // Outside Waiting a press has no effect, even if a button was still enabled when clicked.
    if (!IsWaiting(captureMode))
        return std::nullopt;
    switch (button) {
    case CaptureInfoButton::Save:
        return shell::CaptureState::Save;
    case CaptureInfoButton::Previous:
        return shell::CaptureState::PreviousStill;
    case CaptureInfoButton::Next:
        return shell::CaptureState::NextStill;
    case CaptureInfoButton::Cancel:
        return shell::CaptureState::Finish;
    }
    return std::nullopt;
}

std::optional<std::string> CapturePathFromText(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::string CapturePathFromChosenFile(std::string_view path) {
    const std::string extension = shell::GetPathExtension(path);
    // Only the endings listed here, in either case, are handed to MakeCapturePath; a path with
    // another ending is kept whole.
    for (const char* own : {"bmp", "raw", "txt", "tif", "jpg"}) {
        if (shell::NamesEqualIgnoringCase(extension, own))
            return shell::MakeCapturePath(path);
    }
    return std::string(path);
}

void CaptureFileList::ShowSave(const shell::CaptureResult& result) {
    text_.clear();
    for (const std::string& file : result.written)
        text_ += shell::GetPathFileName(file) + "\n";
    for (const std::string& failure : result.failures)
        text_ += failure + "\n";
    failedSave_ = !result.ok();
}

// The text of a failed save survives the return to Waiting so that it can be read. Once a mode
// other than Waiting and Save has come by, the next Waiting clears it.
void CaptureFileList::OnCaptureMode(int captureMode) {
    if (IsWaiting(captureMode)) {
        if (!failedSave_)
            text_.clear();
        return;
    }
    // The failed still is gone once the capture moves on (saved, cancelled, a new one).
    if (captureMode != static_cast<int>(shell::CaptureState::Save))
        failedSave_ = false;
}

} // namespace zi::pages
