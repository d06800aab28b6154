#include "shell/video_recorder.h"

#include "shell/capture_description.h"
#include "shell/capture_names.h"
#include "shell/raw_file_samples.h"
#include "shell/text_helpers.h"

#include "shell/output_file.h"

#include "imaging/color_pipe.h"

#include <algorithm>
#include <cmath>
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

bool CVideoRecorder::Start() {
    if (!fileConfigured.load()) {
        recordedFrames = 0;
        return false;
    }
    framesCame_ = 0;
    leftOutWhy_.clear();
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

double CVideoRecorder::FramesPerSecond() const {
    // Frames over the time they came in while recording, pauses, stops and stills in between
    // left out: the file plays at the pace its frames came. No other rate will do, least of all
    // the display's, which may be of the readout before the recording's own readout change.
    const double seconds = std::chrono::duration<double>(recordedTime_).count();
    if (recordedSteps_ > 0 && seconds > 0.0)
        return recordedSteps_ / seconds;
    return sensorRate_;
}

uint32_t CVideoRecorder::AverageRate() const {
    const double rate = FramesPerSecond();
    return rate > 0.0 ? AviRateFromFps(rate) : 0;
}

void CVideoRecorder::NoteFrameTime(const RecordedFrame& frame) {
    const auto at = frame.grabbedAt;
    if (timeAnchored_ && !frame.afterGap && at > lastFrameAt_) {
        recordedTime_ += at - lastFrameAt_;
        ++recordedSteps_;
    }
    lastFrameAt_ = at;
    // The first frame after the stream started, paused or showed a still came when the stream
    // came back, not at the sensor's pace (the first frame of a new readout takes longer, a
    // board hands over at once what it kept): the time from it to the next measures nothing.
    timeAnchored_ = !frame.afterGap;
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

std::string CVideoRecorder::NothingRecordedText() const {
    if (framesCame_ == 0) {
        return "The recording ended before any frame of the stream came (frames are recorded "
               "while the stream plays), so no file was written.";
    }
    return FormatString("None of the %u frame%s that came while recording could be recorded (%s), "
                        "so no file was written.",
                        framesCame_, framesCame_ == 1 ? "" : "s", leftOutWhy_.c_str());
}

std::vector<std::string> CVideoRecorder::End(_zi_camera_t* camera, const CColorPipe* colorPipe) {
    const bool wasRecording = recording.load();
    const std::string nothingRecorded = NothingRecordedText();
    std::vector<std::string> told = Finish(camera, colorPipe);
    // A recording that kept nothing says so: a silent end would pass for a file written.
    if (wasRecording && kept_.file.empty())
        told.push_back(nothingRecorded);
    return told;
}

std::vector<std::string> CVideoRecorder::Finish(_zi_camera_t* camera, const CColorPipe* colorPipe) {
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
    timeAnchored_ = false;
    recordedFormat_.reset();
    recordedPixelBytes_ = 0;
    recordedPixelBits_ = 0;
    sensorRate_ = 0.0;
    framesCame_ = 0;
    leftOutWhy_.clear();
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
    const std::vector<std::string> problems = Finish(camera, colorPipe);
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
    // Until a frame is recorded there is no format to keep to: the first frame's is the
    // recording's.
    if (frame.raw == nullptr || !recordedFormat_)
        return FrameFit::Record;
    return frame.raw->geometry == *recordedFormat_ ? FrameFit::Record : FrameFit::Changed;
}

CVideoRecorder::FrameOutcome CVideoRecorder::LeaveOut(std::string why) {
    leftOutWhy_ = std::move(why);
    return {};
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
    ++framesCame_;
    if (CheckFormat(frame) == FrameFit::Changed)
        return StopAtFormatChange(*recordedFormat_, frame.raw->geometry, camera, colorPipe);
    if (frame.sensorFramesPerSecond > 0.0 && std::isfinite(frame.sensorFramesPerSecond))
        sensorRate_ = frame.sensorFramesPerSecond;
    return videoFormat.load() == kVideoFormatRawSequence ? RecordRaw(frame, camera, colorPipe)
                                                         : RecordAvi(frame, camera, colorPipe);
}

CVideoRecorder::FrameOutcome CVideoRecorder::RecordAvi(const RecordedFrame& frame,
                                                       _zi_camera_t* camera,
                                                       const CColorPipe* colorPipe) {
    const imaging::FrameBuffer* picture = frame.picture;
    if (picture == nullptr || picture->geometry.imageType != ZI_RGB32 ||
        !imaging::HoldsFrame(picture->data, picture->capacity, picture->geometry)) {
        return LeaveOut("the display made no picture of them");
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
        // The rate is known only once a second frame came: until then the sensor's, which the
        // end replaces.
        avi_ = AviWriter::AviOpen(name, right - left + 1, bottom - top + 1,
                                  AviRateFromFps(sensorRate_), aviLimits);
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
        NoteFrameTime(frame);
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
        return LeaveOut("no raw frame came with them");
    const uint32_t pixelBytes = frame.sensor ? std::max<uint32_t>(frame.sensor->pixelBytes, 1) : 1;
    // A frame shorter than its size says has no place in the file.
    if (!RawFileBytes(camera, *raw, pixelBytes, rawSamples_))
        return LeaveOut("their raw data were shorter than their format");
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
    NoteFrameTime(frame);
    return {};
}

} // namespace zi::shell
