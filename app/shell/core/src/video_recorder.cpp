#include "shell/video_recorder.h"

#include "shell/capture_description.h"
#include "shell/capture_names.h"
#include "shell/raw_file_samples.h"
#include "shell/text_helpers.h"

#include "shell/output_file.h"

#include "imaging/color_pipe.h"

#include <algorithm>
#include <filesystem>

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

bool CVideoRecorder::Start(std::optional<imaging::FrameGeometry> readout) {
    if (!fileConfigured.load()) {
        recordedFrames = 0;
        return false;
    }
    readoutAtStart_ = readout;
    recording = true;
    return true;
}

std::string CVideoRecorder::RecordingFileName() const {
    return MakeNumberedName(sequenceName_, static_cast<int>(fileCounter.load()),
                            videoIncrement.load());
}

CVideoRecorder::KeptFile CVideoRecorder::LastKept() const {
    if (kept_.file.empty())
        return {};
    return {NativeFileName(kept_.file), kept_.frames};
}

std::string CVideoRecorder::CurrentFileName() const {
    std::lock_guard lock(nameLock_);
    return currentName_;
}

uint32_t CVideoRecorder::AverageRate() const {
    // Frames over the time they came in while recording: pauses, stops and stills in between
    // are left out, or the file would play slower than the frames came.
    const double seconds = std::chrono::duration<double>(recordedTime_).count();
    const bool measured = recordedSteps_ > 0 && seconds > 0.0;
    if (measured && recordedSteps_ >= kOwnRateIntervals)
        return AviRateFromFps(recordedSteps_ / seconds);
    if (displayRate_ > 0.0)
        return AviRateFromFps(displayRate_);
    return measured ? AviRateFromFps(recordedSteps_ / seconds) : 0;
}

void CVideoRecorder::NoteFrameTime(bool afterGap) {
    const auto now = clock();
    if (aviFrameIndex_ > 0 && !afterGap) {
        recordedTime_ += now - lastFrameAt_;
        ++recordedSteps_;
    }
    lastFrameAt_ = now;
}

namespace {

// Removes a recording file that kept nothing: only a plain file, never what else the name may
// stand for (a device, a link).
void RemoveEmptyRecording(const std::string& fileName) {
    const std::filesystem::path path(NativeFileName(fileName));
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular)
        std::filesystem::remove(path, error);
}

} // namespace

std::vector<std::string> CVideoRecorder::End(_zi_camera_t* camera, const CColorPipe* colorPipe) {
    std::vector<std::string> problems;
    const bool wasRecording = recording.load();
    kept_ = {};
    recording = false;
    const WriteOutcome closed = raw_.Close();
    if (!closed.ok)
        problems.push_back(closed.problem);
    if (!rawFileName_.empty()) {
        if (rawFramesWritten_ > 0) {
            kept_.file = rawFileName_;
            kept_.frames = rawFramesWritten_;
            DescriptionInputs inputs;
            inputs.camera = camera;
            inputs.colorPipe = colorPipe;
            if (colorPipe)
                inputs.formats = CaptureFormats::FromPipe(*colorPipe);
            // The description is of the sequence's raw file, whatever a still would write.
            inputs.formats.raw = true;
            inputs.formats.bmp = false;
            inputs.formats.rawTiff = false;
            inputs.formats.colourTiff = false;
            // The frames the file holds, whatever the sensor does now (its readout may have
            // changed since: that change ended the recording).
            if (recordedFormat_) {
                inputs.format = DescribedFormat{static_cast<int>(recordedFormat_->width),
                                                static_cast<int>(recordedFormat_->height),
                                                static_cast<int>(recordedFormat_->imageType),
                                                static_cast<int>(recordedPixelBits_),
                                                static_cast<int>(recordedPixelBytes_)};
                inputs.width = inputs.format->width;
                inputs.height = inputs.format->height;
            } else if (camera && camera->sensor) {
                inputs.width = static_cast<int>(camera->sensor->width);
                inputs.height = static_cast<int>(camera->sensor->height);
            }
            // The frames the file holds (a frame whose write failed is not among them).
            inputs.frameNumber = static_cast<int>(rawFramesWritten_);
            inputs.frameCount = static_cast<int>(rawFramesWritten_);
            inputs.when = wallClock();
            // Beside the numbered raw file, so every recording keeps its own description.
            kept_.description = MakeCapturePath(rawFileName_) + ".txt";
            const WriteOutcome text =
                WriteTextFile(kept_.description, BuildCaptureDescription(inputs));
            kept_.descriptionWritten = text.ok;
            if (!text.ok)
                problems.push_back(text.problem);
        } else if (raw_.CreatedFile()) {
            // No whole frame: no file (a number used for nothing would only mislead).
            RemoveEmptyRecording(rawFileName_);
        }
    }
    if (avi_) {
        const bool opened = avi_->IsOpen();
        if (opened && !avi_->AviClose(AverageRate()))
            problems.push_back(std::string(kMsgAviProblem) + ": " + avi_->problem());
        if (avi_->framesWritten() > 0) {
            kept_.file = avi_->fileName();
            kept_.frames = avi_->framesWritten();
        } else if (opened) {
            RemoveEmptyRecording(avi_->fileName());
        }
        avi_.reset();
    }
    // The next recording takes the next number only when this one kept a file.
    if (wasRecording && !kept_.file.empty())
        ++fileCounter;
    rawFileName_.clear();
    rawFrameBytes_ = 0;
    rawFramesWritten_ = 0;
    aviFrameIndex_ = 0;
    recordedTime_ = {};
    recordedSteps_ = 0;
    readoutAtStart_.reset();
    recordedFormat_.reset();
    recordedPixelBytes_ = 0;
    recordedPixelBits_ = 0;
    displayRate_ = 0.0;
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
    outcome.title = kRecordStoppedTitle;
    outcome.notice = std::move(notice);
    const std::vector<std::string> problems = End(camera, colorPipe);
    for (const std::string& problem : problems)
        outcome.notice += "\n" + problem;
    if (kept_.file.empty()) {
        outcome.notice += "\n\nNo frame was recorded; no file was kept.";
    } else {
        outcome.notice += FormatString("\n\n%s holds the %u whole frame%s recorded before.",
                                       NativeFileName(kept_.file).c_str(), kept_.frames,
                                       kept_.frames == 1 ? "" : "s");
        if (kept_.descriptionWritten)
            outcome.notice +=
                FormatString(" Its description is %s.", NativeFileName(kept_.description).c_str());
    }
    return outcome;
}

CVideoRecorder::FrameFit CVideoRecorder::CheckFormat(const RecordedFrame& frame) const {
    if (frame.raw == nullptr)
        return FrameFit::Record; // the writer looks at what it has
    const imaging::FrameGeometry& format = frame.raw->geometry;
    if (!recordedFormat_) {
        return readoutAtStart_ && !(format == *readoutAtStart_) ? FrameFit::LeaveOut
                                                                 : FrameFit::Record;
    }
    return format == *recordedFormat_ ? FrameFit::Record : FrameFit::Changed;
}

void CVideoRecorder::NoteRecordedFormat(const RecordedFrame& frame, uint32_t pixelBytes) {
    if (frame.raw != nullptr)
        recordedFormat_ = frame.raw->geometry;
    recordedPixelBytes_ = pixelBytes;
    recordedPixelBits_ = frame.sensor ? frame.sensor->pixelBits : 0;
}

CVideoRecorder::FrameOutcome CVideoRecorder::StopAtFormatChange(const imaging::FrameGeometry& from,
                                                                const imaging::FrameGeometry& to,
                                                                _zi_camera_t* camera,
                                                                const CColorPipe* colorPipe) {
    std::string change;
    if (from.width != to.width || from.height != to.height) {
        change = FormatString("the picture size changed from %u x %u to %u x %u", from.width,
                              from.height, to.width, to.height);
    } else {
        char before[64] = {};
        char after[64] = {};
        zi_GetImageTypeStr(static_cast<int>(from.imageType), before);
        zi_GetImageTypeStr(static_cast<int>(to.imageType), after);
        change = FormatString("the image format changed from %s to %s", before, after);
    }
    // One file holds frames of one format: the recording ends where the stream changed.
    return Stop("The recording was stopped: " + change + ".", camera, colorPipe);
}

CVideoRecorder::FrameOutcome CVideoRecorder::RecordFrame(const RecordedFrame& frame,
                                                         _zi_camera_t* camera,
                                                         const CColorPipe* colorPipe) {
    if (!recording.load())
        return {};
    switch (CheckFormat(frame)) {
    case FrameFit::LeaveOut:
        return {};
    case FrameFit::Changed:
        return StopAtFormatChange(*recordedFormat_, frame.raw->geometry, camera, colorPipe);
    case FrameFit::Record:
        break;
    }
    if (frame.framesPerSecond > 0.0)
        displayRate_ = frame.framesPerSecond;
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
        NoteRecordedFormat(frame, frame.sensor ? frame.sensor->pixelBytes : 0);
        aviLeft_ = left;
        aviTop_ = top;
        aviFrameIndex_ = 0;
        std::lock_guard lock(nameLock_);
        currentName_ = GetPathFileName(name);
    }
    if (!(g == aviPicture_)) {
        // A picture of another size (a format change) has no place in this file.
        const imaging::FrameGeometry from = aviPicture_;
        return StopAtFormatChange(from, g, camera, colorPipe);
    }
    ++recordedFrames;
    const uint8_t* first =
        static_cast<const uint8_t*>(picture->data) +
        (size_t{static_cast<uint32_t>(aviTop_)} * g.width + static_cast<uint32_t>(aviLeft_)) * 4;
    const auto stride = static_cast<std::ptrdiff_t>(size_t{g.width} * 4);
    switch (avi_->AviWriteFrame(aviFrameIndex_, first, stride)) {
    case AviWriter::FrameResult::Written:
        NoteFrameTime(frame.afterGap);
        ++aviFrameIndex_;
        return {};
    case AviWriter::FrameResult::Full:
        return Stop(FormatString("The recording %s reached the largest size an AVI file holds; "
                                 "it was stopped and the file is complete.",
                                 NativeFileName(avi_->fileName()).c_str()),
                    camera, colorPipe);
    case AviWriter::FrameResult::Failed:
    default: {
        std::string notice = kMsgAviProblem;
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
    const uint32_t pixelBytes = frame.sensor ? std::max<uint32_t>(frame.sensor->pixelBytes, 1) : 1;
    if (!RawFileBytes(camera, *raw, pixelBytes, rawSamples_))
        return {}; // a frame shorter than its size says has no place in the file
    const size_t bytes = rawSamples_.size();
    if (rawFileName_.empty()) {
        rawFileName_ = RecordingFileName();
        rawFrameBytes_ = bytes;
        NoteRecordedFormat(frame, pixelBytes);
        std::lock_guard lock(nameLock_);
        currentName_ = GetPathFileName(rawFileName_);
    } else if (bytes != rawFrameBytes_ && recordedFormat_) {
        // Every frame of a sequence has the size of the first.
        const imaging::FrameGeometry from = *recordedFormat_;
        return StopAtFormatChange(from, raw->geometry, camera, colorPipe);
    }
    ++recordedFrames;
    const WriteOutcome written = raw_.Write(rawFileName_, rawSamples_.data(), bytes, false);
    if (!written.ok)
        return Stop(written.problem, camera, colorPipe);
    ++rawFramesWritten_;
    return {};
}

} // namespace zi::shell
