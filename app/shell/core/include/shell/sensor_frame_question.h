// Frames that keep coming but do not fit the frame the program expects are a question to the
// sensor, not to the user: the program's picture of the sensor has fallen behind it (a write the
// board took without an answer, a register poked past the program, a sensor that reset itself).
// Once the board answers register reads, the sensor's frame size and format are read from its
// registers with the stream stopped, the program takes them, the stream goes on, and one notice
// says what was found. Where the registers give the very frame the program expects, the transfer
// may be what spoils the frames: the view may then ask about the data size in place of that
// notice. A board that does not answer is asked again when its pause is over; a
// stream that was stopped, paused or held meanwhile is asked about again by the grab thread
// once its frames still do not fit.
//
// Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "zidlib.h"

namespace zi::shell {

class CImageDoc;
class StreamOwner;

class SensorFrameQuestion {
public:
    // A frame's width, height and image type.
    struct Frame {
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t imageType = 0;
        bool operator==(const Frame&) const = default;
    };

    struct Actions {
        std::function<void(const std::string&)> notice;
        // AskAgain is to run on the window thread once `delay` has passed (once per call).
        std::function<void(std::chrono::milliseconds delay)> askAgainAfter;
        // The windows that show the sensor's format show it again.
        std::function<void()> refreshDialogs;
        // The sensor's registers give the frame the program expects, yet its frames did not fit
        // (`unusableFrames` in a row came and could not be used): the transfer may lose part of
        // each frame. True when the user was asked about that; the question then says it all.
        std::function<bool(unsigned unusableFrames)> framesUnexplained;
    };

    SensorFrameQuestion(CImageDoc& document, StreamOwner& stream, Actions actions);
    SensorFrameQuestion(const SensorFrameQuestion&) = delete;
    SensorFrameQuestion& operator=(const SensorFrameQuestion&) = delete;

    // The grab thread found frames that do not fit (CCamera::reportMisfit): `text` says so, and
    // `result` is the last grab's result.
    void FramesMisfit(const std::string& text, uint16_t result);
    // The board's pause is over (askAgainAfter's call): what waited for it is asked now.
    void AskAgain();
    // A question waits for the board to answer.
    bool Pending() const { return pending_; }
    // The sensor's registers were last found to give the frame `sensor` holds now.
    bool SensorGives(const zi_sensor_t& sensor) const;

private:
    void ask();
    void askAfterThePause();

    CImageDoc& document_;
    StreamOwner& stream_;
    Actions actions_;
    bool pending_ = false;
    bool retryAsked_ = false; // an askAgainAfter has not run yet
    std::string text_;        // what the grab thread said of the frames
    // The frame the sensor's registers gave at the last read.
    std::optional<Frame> sensorFrame_;
};

} // namespace zi::shell
