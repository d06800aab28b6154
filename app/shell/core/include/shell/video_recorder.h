// CVideoRecorder: the display's recording. The display commands configure it (format, file
// name, start, end); every new frame of the stream goes to the open recording, either as an AVI
// of the picture (the whole frame or the selection rectangle) or appended to a numbered raw
// file (the samples a raw still holds) with its description written beside it at the end.
//
// Whatever ends a recording, the files hold what they say: an AVI is finished with its indexes,
// a raw sequence holds whole frames only and its description counts them, and a recording that
// kept no frame leaves no file behind, uses up no number and says why.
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
// The display thread, busy with a frame, did not take the recording's start in time.
inline constexpr const char* kMsgRecordNotTaken =
    "The recording did not start: the display was busy with a frame for more than 2 seconds. "
    "Press Record again.";

struct RecordedFrame {
    const imaging::FrameBuffer* picture = nullptr; // ZI_RGB32, as shown but without marks
    const RawFrame* raw = nullptr;                 // as grabbed
    const zi_sensor_t* sensor = nullptr;           // pixelBytes of the raw frame
    FrameSelection selection;                      // a rectangle is what an AVI records
    // When the frame came from the board. The recording's rate is taken from these times.
    std::chrono::steady_clock::time_point grabbedAt;
    // The sensor's frame rate for its registers now (the colour pipe's 1 / frame time), 0 when
    // unknown: the rate of a recording of one frame, which has no time of its own between
    // frames.
    double sensorFramesPerSecond = 0.0;
    // The stream paused, stopped or showed a still since the frame before: the time between
    // the two is no recording time.
    bool afterGap = false;
};

class CVideoRecorder {
public:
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
    // Command 4: false without a configured file (the counter is reset). The recording takes
    // the format of its first frame, whatever the sensor read when it started (the readout may
    // change before any frame comes: a Preview mode while paused); once a frame is recorded, a
    // frame of another format ends the recording.
    bool Start();
    // Command 5: finishes the files (the AVI's rate becomes the rate its frames came at) and,
    // for a raw sequence, writes the description beside the raw file. What the user is told:
    // what could not be written, and, when the recording kept no frame, that no file was
    // written and why.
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

    // Replaceable for tests: the wall clock of the descriptions and the AVI size limits.
    std::function<std::time_t()> wallClock = [] { return std::time(nullptr); };
    AviWriter::Limits aviLimits;

private:
    // The recording's rate in frames per second: the frames' own times where two or more came
    // one after another, else the sensor's rate for its registers; 0 when neither is known.
    double FramesPerSecond() const;
    FrameOutcome RecordAvi(const RecordedFrame& frame, _zi_camera_t* camera,
                           const CColorPipe* colorPipe);
    FrameOutcome RecordRaw(const RecordedFrame& frame, _zi_camera_t* camera,
                           const CColorPipe* colorPipe);
    FrameOutcome Stop(std::string notice, _zi_camera_t* camera, const CColorPipe* colorPipe);
    // Finishes the files; what could not be written.
    std::vector<std::string> Finish(_zi_camera_t* camera, const CColorPipe* colorPipe);
    // Why a recording that kept no frame kept none.
    std::string NothingRecordedText() const;
    // A frame that came but could not be recorded, and why (for that notice).
    FrameOutcome LeaveOut(std::string why);
    std::string RecordingFileName() const;
    uint32_t AverageRate() const;
    // A frame went into the file.
    void NoteFrameTime(const RecordedFrame& frame);
    // Whether the frame belongs to this recording: it may be recorded, or (a recording that
    // has frames meets one of another format) the recording ends at it.
    enum class FrameFit { Record, Changed };
    FrameFit CheckFormat(const RecordedFrame& frame) const;
    FrameOutcome StopAtFormatChange(const imaging::FrameGeometry& from,
                                    const imaging::FrameGeometry& to, _zi_camera_t* camera,
                                    const CColorPipe* colorPipe);
    // The raw frames' format, taken from the recording's first frame.
    void NoteRecordedFormat(const RecordedFrame& frame, uint32_t pixelBytes);

    // What the last recording left, for the notice of one that stopped by itself.
    struct Kept {
        std::string file; // empty: no file was kept
        uint32_t frames = 0;
        std::string description; // the raw sequence's description file
        bool descriptionWritten = false;
    };
    Kept kept_;

    std::string sequenceName_;
    // The format of the frames recorded so far (set with the first); the description tells it.
    std::optional<imaging::FrameGeometry> recordedFormat_;
    uint32_t recordedPixelBytes_ = 0;
    uint32_t recordedPixelBits_ = 0;
    double sensorRate_ = 0.0; // the sensor's rate last given with a frame
    // The frames that came while recording, and why the last one left out was.
    uint32_t framesCame_ = 0;
    std::string leftOutWhy_;
    std::unique_ptr<AviWriter> avi_;
    imaging::FrameGeometry aviPicture_; // the picture size the AVI was opened for
    int aviLeft_ = 0;
    int aviTop_ = 0;
    uint32_t aviFrameIndex_ = 0;
    // The time between recorded frames that followed each other without a gap, and how many
    // such steps.
    std::chrono::steady_clock::duration recordedTime_{};
    uint32_t recordedSteps_ = 0;
    bool timeAnchored_ = false; // the last frame's time is one of the sensor's pace
    std::chrono::steady_clock::time_point lastFrameAt_;
    RawFileWriter raw_;
    std::vector<uint8_t> rawSamples_; // the frame as the raw file holds it
    std::string rawFileName_;         // of the raw sequence being recorded
    size_t rawFrameBytes_ = 0;
    uint32_t rawFramesWritten_ = 0;
    mutable std::mutex nameLock_; // guards currentName_
    std::string currentName_;
};

} // namespace zi::shell
