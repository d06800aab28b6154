#include "shell/suspend_resume.h"

#include "shell/text_helpers.h"

namespace zi::shell {

void SuspendResume::Sleeping() {
    // A second announcement before the wake adds to what the first stopped.
    if (!asleep_) {
        streamRan_ = false;
        streamWasPaused_ = false;
        recording_.reset();
    }
    asleep_ = true;
    if (actions_.streamRunning && actions_.streamRunning()) {
        streamRan_ = true;
        streamWasPaused_ = actions_.streamPaused && actions_.streamPaused();
        // The display thread writes the recording: it stops before the files are finished.
        if (actions_.stopStream)
            actions_.stopStream();
    }
    if (actions_.finishRecording) {
        if (std::optional<FinishedRecording> finished = actions_.finishRecording())
            recording_ = std::move(finished);
    }
}

void SuspendResume::Woken() {
    if (!asleep_)
        return;
    asleep_ = false;
    const bool streamRan = streamRan_;
    const bool paused = streamWasPaused_;
    const std::optional<FinishedRecording> recording = std::move(recording_);
    streamRan_ = false;
    streamWasPaused_ = false;
    recording_.reset();
    if (!streamRan && !recording)
        return;
    bool started = false;
    if (streamRan) {
        const bool answered = actions_.readFormatAgain ? actions_.readFormatAgain() : true;
        started = actions_.startStream && actions_.startStream();
        // What the user had: a paused stream stays paused.
        if (started && paused && actions_.pauseStream)
            actions_.pauseStream();
        // A board gone during the sleep: the stream says so, and that is the one notice.
        if (!answered)
            return;
    }
    std::string text;
    if (streamRan) {
        text = !started ? "The stream was stopped for the suspend; it could not start again."
               : paused ? "The stream was stopped for the suspend and has started again, paused "
                          "as it was."
                        : "The stream was stopped for the suspend and has started again.";
    }
    if (recording) {
        if (!text.empty())
            text += " ";
        if (recording->file.empty()) {
            text += "The recording was finished before the suspend; it held no frame, so no file "
                    "was kept.";
        } else {
            text += FormatString("The recording was finished before the suspend: %s holds %u "
                                 "frame%s.",
                                 recording->file.c_str(), recording->frames,
                                 recording->frames == 1 ? "" : "s");
        }
    }
    if (actions_.notice)
        actions_.notice(text);
}

} // namespace zi::shell
