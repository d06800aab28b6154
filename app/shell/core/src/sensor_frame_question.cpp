#include "shell/sensor_frame_question.h"

#include "shell/image_doc.h"
#include "shell/stream_owner.h"
#include "shell/text_helpers.h"
#include "shell/unanswered_board.h"

#include <cstring>

namespace zi::shell {
namespace {

using ExpectedFrame = SensorFrameQuestion::Frame;

// The frame the program expects, as the sensor record holds it.
ExpectedFrame expectedFrame(const zi_sensor_t& sensor) {
    return {sensor.width, sensor.height, sensor.imageType};
}

// "1280 x 1024 Bayer 8"
std::string describe(const ExpectedFrame& frame) {
    // The library leaves the text alone for a type it has no name for.
    char type[64] = "of an unknown format";
    zi_GetImageTypeStr(frame.imageType, type);
    return FormatString("%u x %u %s", frame.width, frame.height,
                        std::string(type, strnlen(type, sizeof type)).c_str());
}

} // namespace

SensorFrameQuestion::SensorFrameQuestion(CImageDoc& document, StreamOwner& stream, Actions actions)
    : document_(document), stream_(stream), actions_(std::move(actions)) {}

void SensorFrameQuestion::FramesMisfit(const std::string& text, uint16_t /*result*/) {
    text_ = text;
    pending_ = true;
    ask();
}

bool SensorFrameQuestion::SensorGives(const zi_sensor_t& sensor) const {
    return sensorFrame_ && *sensorFrame_ == expectedFrame(sensor);
}

void SensorFrameQuestion::AskAgain() {
    retryAsked_ = false;
    if (pending_)
        ask();
}

void SensorFrameQuestion::askAfterThePause() {
    // A board that does not answer is skipped for its pause, and its one notice said so.
    if (retryAsked_ || !actions_.askAgainAfter)
        return;
    retryAsked_ = true;
    actions_.askAgainAfter(
        std::chrono::duration_cast<std::chrono::milliseconds>(UnansweredBoard::kPause));
}

void SensorFrameQuestion::ask() {
    _zi_camera_t* camera = document_.GetCamera();
    CCamera& grabber = stream_.grabber();
    if (camera == nullptr || camera->sensor == nullptr) {
        pending_ = false;
        return;
    }
    // Not now: the stream was stopped, paused or is held by an operation (which may change the
    // sensor itself), or frames fit again. Should frames still not fit once the stream runs,
    // the grab thread asks again.
    if (!stream_.Running() || stream_.Paused() || stream_.HoldDepth() != 0 ||
        !grabber.framesMisfit.load()) {
        pending_ = false;
        grabber.AskMisfitAgain();
        return;
    }
    if (document_.BoardSkipped()) {
        askAfterThePause();
        return;
    }
    const ExpectedFrame before = expectedFrame(*camera->sensor);
    // Counted before the stop below, which starts the count again.
    const unsigned unusableFrames = grabber.unusableFramesInARow.load();
    CImageDoc::SensorFormatRead read = CImageDoc::SensorFormatRead::Unanswered;
    ExpectedFrame after = before;
    {
        // No grab while the record changes; the stream starts again with buffers of the frame
        // taken.
        const StreamHold hold = StreamHold::Take(stream_, HoldMode::Stop);
        read = document_.ReadSensorFormat();
        after = expectedFrame(*camera->sensor);
        if (!(after == before))
            stream_.SetFormatChangePending();
    }
    if (read == CImageDoc::SensorFormatRead::Unanswered) {
        askAfterThePause();
        return;
    }
    pending_ = false;
    if (read == CImageDoc::SensorFormatRead::Read)
        sensorFrame_ = after;
    else
        sensorFrame_.reset();
    std::string text;
    if (!(after == before)) {
        const std::string board(camera->productName,
                                strnlen(camera->productName, sizeof camera->productName));
        text = FormatString("The frames from the board %s did not fit the %s frame the program "
                            "expected. The sensor's registers say it sends %s: the picture "
                            "takes that frame now.",
                            board.c_str(), describe(before).c_str(), describe(after).c_str());
        if (actions_.refreshDialogs)
            actions_.refreshDialogs();
    } else if (read == CImageDoc::SensorFormatRead::Read) {
        if (actions_.framesUnexplained && actions_.framesUnexplained(unusableFrames))
            return;
        text = text_ + " The sensor's registers give that frame too: the picture comes back "
                       "once the sensor sends it.";
    } else {
        text = text_ + " The sensor's registers give no frame the program can take.";
    }
    if (actions_.notice)
        actions_.notice(text);
}

} // namespace zi::shell
