// CVideoRecorder: the display's recording. The display commands configure it (format, file
// name, start, end); every new frame of the stream goes to the open recording, either as an AVI
// of the picture (the whole frame or the selection rectangle) or appended to a numbered raw
// file (the samples a raw still holds) with its description written beside it at the end.
//
// Whatever ends a recording, the files hold what they say: an AVI is finished with its indexes,
// a raw sequence holds whole frames only and its description counts them, and a recording that
// kept no frame leaves no file behind and uses up no number.
//
// Threads: the commands and the frames run on the display thread (or on the user-interface
// thread while no display thread runs); the flags and counters may be read from any thread.
#pragma once

#include "shell/avi_writer.h"
#include "shell/capture_writers.h"
#include "shell/frame_exchange.h"
#include "shell/view_selection.h"

#include "imaging/image_format.h"

#include "zidlib.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CColorPipe;

namespace zi::shell {

// "VidCap Format": 1 a numbered raw sequence; any other value an AVI file.
inline constexpr uint32_t kVideoFormatRawSequence = 1;

// The parts of a recording's notices.
inline constexpr const char* kRecordStoppedTitle = "Record Stopped";
inline constexpr const char* kMsgAviProblem = "Problem recording to AVI file";
// Record video while a captured still waits for the user's decision.
inline constexpr const char* kMsgRecordWhileStill =
    "A captured image is waiting on the capture page: save it or cancel it, then record.";

struct RecordedFrame {
    const imaging::FrameBuffer* picture = nullptr; // ZI_RGB32, as shown but without marks
    const RawFrame* raw = nullptr;                 // as grabbed
    const zi_sensor_t* sensor = nullptr;           // pixelBytes of the raw frame
    FrameSelection selection;                      // a rectangle is what an AVI records
    // The display's measured rate over a full ring of frames (CFrameTimer::SteadyRate), 0 when
    // none was measured yet; a recording too short for a rate of its own takes this one.
    double framesPerSecond = 0.0;
    // The stream paused, stopped or showed a still since the frame before: the time between
    // the two is no recording time.
    bool afterGap = false;
};

class CVideoRecorder {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    CVideoRecorder();
    ~CVideoRecorder();
    CVideoRecorder(const CVideoRecorder&) = delete;
    CVideoRecorder& operator=(const CVideoRecorder&) = delete;

    // Any thread may read these.
    std::atomic<uint32_t> recordedFrames{0};
    std::atomic<uint32_t> videoFormat{0};
    std::atomic<bool> videoIncrement{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> fileConfigured{false};
    std::atomic<uint32_t> fileCounter{0}; // recordings finished since the file was configured

    // Command 3: the sequence name, the first free sequence number made part of it (with
    // increment). False when the folder cannot be found or made; nothing is configured then.
    bool ConfigureFile(const std::string& fileName, bool increment);
    // Command 4: false without a configured file (the counter is reset). `readout` is the raw
    // frame format the sensor has now (when known): frames of another format before the first
    // recorded one are left over from before the recording's own readout change and are not
    // recorded; once a frame is recorded, a frame of another format ends the recording.
    bool Start(std::optional<imaging::FrameGeometry> readout = std::nullopt);
    // Command 5: finishes the files (the AVI's rate becomes the average over the time spent
    // recording) and, for a raw sequence, writes the description beside the raw file. What
    // could not be written.
    std::vector<std::string> End(_zi_camera_t* camera, const CColorPipe* colorPipe);

    struct FrameOutcome {
        bool stopped = false; // the recording ended by itself: the notice says why
        std::string title;    // kRecordStoppedTitle
        std::string notice;   // why, and what the files kept
    };
    // One new frame of the stream while recording (otherwise nothing happens). A frame of
    // another size or format than the recording's first ends the recording at it: the files
    // are finished with the frames before, and the notice names the file and what it holds.
    FrameOutcome RecordFrame(const RecordedFrame& frame, _zi_camera_t* camera,
                             const CColorPipe* colorPipe);

    // What the recording ended last kept: its file (as the notices name it; empty when it kept
    // no frame) and its frames.
    struct KeptFile {
        std::string file;
        uint32_t frames = 0;
    };
    KeptFile LastKept() const;

    // The file being written (without folder), for the text over the picture; empty when none.
    std::string CurrentFileName() const;
    const std::string& SequenceName() const { return sequenceName_; }

    // Replaceable for tests: the clock the average rate is measured with, the wall clock of
    // the descriptions, and the AVI size limits.
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    std::function<std::time_t()> wallClock = [] { return std::time(nullptr); };
    AviWriter::Limits aviLimits;

    // Fewer intervals between recorded frames than this give no rate of their own (a burst of
    // frames the board kept over a readout change would pass for a fast stream): the display's
    // measured rate is used instead. As many as the display's rate is measured over.
    static constexpr uint32_t kOwnRateIntervals = 9;

private:
    FrameOutcome RecordAvi(const RecordedFrame& frame, _zi_camera_t* camera,
                           const CColorPipe* colorPipe);
    FrameOutcome RecordRaw(const RecordedFrame& frame, _zi_camera_t* camera,
                           const CColorPipe* colorPipe);
    FrameOutcome Stop(std::string notice, _zi_camera_t* camera, const CColorPipe* colorPipe);
    std::string RecordingFileName() const;
    uint32_t AverageRate() const;
    // A frame went into the file at the clock's now.
    void NoteFrameTime(bool afterGap);
    // Whether the frame belongs to this recording: nothing (it may be recorded), a frame to
    // leave out, or the stop at a format change.
    enum class FrameFit { Record, LeaveOut, Changed };
    FrameFit CheckFormat(const RecordedFrame& frame) const;
    FrameOutcome StopAtFormatChange(const imaging::FrameGeometry& from,
                                    const imaging::FrameGeometry& to, _zi_camera_t* camera,
                                    const CColorPipe* colorPipe);
    // The raw frames' format, taken from the recording's first frame.
    void NoteRecordedFormat(const RecordedFrame& frame, uint32_t pixelBytes);

    // What the last recording left, for the notice of one that stopped by itself.
    struct Kept {
        std::string file;        // empty: no file was kept
        uint32_t frames = 0;
        std::string description; // the raw sequence's description file
        bool descriptionWritten = false;
    };
    Kept kept_;

    std::string sequenceName_;
    std::optional<imaging::FrameGeometry> readoutAtStart_;
    // The format of the frames recorded so far (set with the first); the description tells it.
    std::optional<imaging::FrameGeometry> recordedFormat_;
    uint32_t recordedPixelBytes_ = 0;
    uint32_t recordedPixelBits_ = 0;
    double displayRate_ = 0.0; // the display's rate last given with a frame
    std::unique_ptr<AviWriter> avi_;
    imaging::FrameGeometry aviPicture_; // the picture size the AVI was opened for
    int aviLeft_ = 0;
    int aviTop_ = 0;
    uint32_t aviFrameIndex_ = 0;
    // The time between frames that followed each other without a gap, and how many such steps.
    std::chrono::steady_clock::duration recordedTime_{};
    uint32_t recordedSteps_ = 0;
    std::chrono::steady_clock::time_point lastFrameAt_;
    RawFileWriter raw_;
    std::vector<uint8_t> rawSamples_; // the frame as the raw file holds it
    std::string rawFileName_; // of the raw sequence being recorded
    size_t rawFrameBytes_ = 0;
    uint32_t rawFramesWritten_ = 0;
    mutable std::mutex nameLock_; // guards currentName_
    std::string currentName_;
};

} // namespace zi::shell
