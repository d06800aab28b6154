#include "shell/video_recorder.h"

#include "shell/capture_description.h"
#include "shell/capture_names.h"
#include "shell/text_helpers.h"

#include "imaging/color_pipe.h"

#include <algorithm>

namespace zi::shell {

CVideoRecorder::CVideoRecorder() = default;

CVideoRecorder::~CVideoRecorder() {
    // A recording still open is finished, so its file stays readable.
    if (avi_)
        avi_->AviClose(AverageRate());
    raw_.Close();
}

bool CVideoRecorder::ConfigureFile(const std::string& fileName, bool increment) {
    videoIncrement = increment;
    std::string name = fileName;
    int number = 0;
    if (!NextFreeSequenceName(name, number, increment)) {
        fileConfigured = false;
        return false;
    }
    sequenceName_ = name;
    fileCounter = 0;
    fileConfigured = true;
    return true;
}

bool CVideoRecorder::Start() {
    if (!fileConfigured.load()) {
        recordedFrames = 0;
        return false;
    }
    recording = true;
    return true;
}

std::string CVideoRecorder::RecordingFileName() const {
    return MakeNumberedName(sequenceName_, static_cast<int>(fileCounter.load()),
                            videoIncrement.load());
}

std::string CVideoRecorder::CurrentFileName() const {
    std::lock_guard lock(nameLock_);
    return currentName_;
}

uint32_t CVideoRecorder::AverageRate() const {
    // Frames over the time between the first and the last: the rate the frames really came at.
    if (aviFrameIndex_ < 2)
        return 0;
    const double seconds = std::chrono::duration<double>(lastFrameAt_ - firstFrameAt_).count();
    if (seconds <= 0.0)
        return 0;
    return AviRateFromFps((aviFrameIndex_ - 1) / seconds);
}

std::vector<std::string> CVideoRecorder::End(_zi_camera_t* camera, const CColorPipe* colorPipe) {
    std::vector<std::string> problems;
    const bool wasRecording = recording.load();
    if (wasRecording && rawFramesWritten_ > 0) {
        DescriptionInputs inputs;
        inputs.camera = camera;
        inputs.colorPipe = colorPipe;
        if (colorPipe)
            inputs.formats = CaptureFormats::FromPipe(*colorPipe);
        if (camera && camera->sensor) {
            inputs.width = static_cast<int>(camera->sensor->width);
            inputs.height = static_cast<int>(camera->sensor->height);
        }
        // The frames the file holds (a frame whose write failed is not among them).
        inputs.frameNumber = static_cast<int>(rawFramesWritten_);
        inputs.frameCount = static_cast<int>(rawFramesWritten_);
        inputs.when = wallClock();
        // Beside the numbered raw file, so every recording keeps its own description.
        const WriteOutcome text =
            WriteTextFile(MakeCapturePath(rawFileName_) + ".txt", BuildCaptureDescription(inputs));
        if (!text.ok)
            problems.push_back(text.problem);
    }
    if (wasRecording)
        ++fileCounter;
    recording = false;
    const WriteOutcome closed = raw_.Close();
    if (!closed.ok)
        problems.push_back(closed.problem);
    if (avi_) {
        if (avi_->IsOpen() && !avi_->AviClose(AverageRate()))
            problems.push_back(std::string(kMsgAviProblem) + ": " + avi_->problem());
        avi_.reset();
    }
    rawFileName_.clear();
    rawFrameBytes_ = 0;
    rawFramesWritten_ = 0;
    aviFrameIndex_ = 0;
    {
        std::lock_guard lock(nameLock_);
        currentName_.clear();
    }
    return problems;
}

CVideoRecorder::FrameOutcome CVideoRecorder::Stop(std::string notice, _zi_camera_t* camera,
                                                  const CColorPipe* colorPipe) {
    FrameOutcome outcome;
    outcome.stopped = true;
    outcome.notice = std::move(notice);
    for (const std::string& problem : End(camera, colorPipe))
        outcome.notice += "\n" + problem;
    return outcome;
}

CVideoRecorder::FrameOutcome CVideoRecorder::RecordFrame(const RecordedFrame& frame,
                                                         _zi_camera_t* camera,
                                                         const CColorPipe* colorPipe) {
    if (!recording.load())
        return {};
    return videoFormat.load() == kVideoFormatRawSequence ? RecordRaw(frame, camera, colorPipe)
                                                         : RecordAvi(frame, camera, colorPipe);
}

CVideoRecorder::FrameOutcome CVideoRecorder::RecordAvi(const RecordedFrame& frame,
                                                       _zi_camera_t* camera,
                                                       const CColorPipe* colorPipe) {
    const imaging::FrameBuffer* picture = frame.picture;
    if (picture == nullptr || picture->geometry.imageType != ZI_RGB32 ||
        !imaging::HoldsFrame(picture->data, picture->capacity, picture->geometry)) {
        return {};
    }
    const imaging::FrameGeometry& g = picture->geometry;
    if (!avi_) {
        // The whole picture, or the selection rectangle: corners inclusive, clipped to the
        // picture, at least one pixel.
        int left = 0, top = 0;
        int right = static_cast<int>(g.width) - 1, bottom = static_cast<int>(g.height) - 1;
        if (frame.selection.set && frame.selection.rectangle) {
            left = std::clamp(frame.selection.left, 0, right);
            top = std::clamp(frame.selection.top, 0, bottom);
            right = std::clamp(frame.selection.right, left, right);
            bottom = std::clamp(frame.selection.bottom, top, bottom);
        }
        const std::string name = RecordingFileName();
        avi_ = AviWriter::AviOpen(name, right - left + 1, bottom - top + 1,
                                  AviRateFromFps(frame.framesPerSecond), aviLimits);
        aviPicture_ = g;
        aviLeft_ = left;
        aviTop_ = top;
        aviFrameIndex_ = 0;
        std::lock_guard lock(nameLock_);
        currentName_ = GetPathFileName(name);
    }
    if (!(g == aviPicture_))
        return {}; // a frame of another size (a format change) has no place in this file
    ++recordedFrames;
    const uint8_t* first =
        static_cast<const uint8_t*>(picture->data) +
        (size_t{static_cast<uint32_t>(aviTop_)} * g.width + static_cast<uint32_t>(aviLeft_)) * 4;
    const auto stride = static_cast<std::ptrdiff_t>(size_t{g.width} * 4);
    switch (avi_->AviWriteFrame(aviFrameIndex_, first, stride)) {
    case AviWriter::FrameResult::Written: {
        const auto now = clock();
        if (aviFrameIndex_ == 0)
            firstFrameAt_ = now;
        lastFrameAt_ = now;
        ++aviFrameIndex_;
        return {};
    }
    case AviWriter::FrameResult::Full:
        return Stop(FormatString("%s\n\nThe recording %s reached the largest size an AVI file "
                                 "holds; it was stopped and the file is complete.",
                                 kRecordStoppedTitle, avi_->fileName().c_str()),
                    camera, colorPipe);
    case AviWriter::FrameResult::Failed:
    default: {
        std::string notice = std::string(kRecordStoppedTitle) + "\n\n" + kMsgAviProblem;
        if (!avi_->problem().empty())
            notice += ": " + avi_->problem();
        return Stop(notice, camera, colorPipe);
    }
    }
}

CVideoRecorder::FrameOutcome CVideoRecorder::RecordRaw(const RecordedFrame& frame,
                                                       _zi_camera_t* camera,
                                                       const CColorPipe* colorPipe) {
    const RawFrame* raw = frame.raw;
    if (raw == nullptr || !raw->bytes)
        return {};
    const size_t pixelBytes = frame.sensor ? std::max<uint32_t>(frame.sensor->pixelBytes, 1) : 1;
    const size_t bytes =
        std::min(pixelBytes * raw->geometry.width * raw->geometry.height, raw->capacity);
    if (rawFramesWritten_ == 0) {
        rawFileName_ = RecordingFileName();
        rawFrameBytes_ = bytes;
        std::lock_guard lock(nameLock_);
        currentName_ = GetPathFileName(rawFileName_);
    } else if (bytes != rawFrameBytes_) {
        return {}; // every frame of a sequence has the size of the first
    }
    ++recordedFrames;
    const WriteOutcome written = raw_.Write(rawFileName_, raw->bytes.get(), bytes, false);
    if (!written.ok)
        return Stop(std::string(kRecordStoppedTitle) + "\n\n" + written.problem, camera, colorPipe);
    ++rawFramesWritten_;
    return {};
}

} // namespace zi::shell
