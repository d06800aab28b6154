// Frames that keep coming but do not fit the frame the program expects are a question to the
// sensor, not to the user: the program's picture of the sensor has fallen behind it (a write the
// board took without an answer, a register poked past the program, a sensor that reset itself).
// Once the board answers register reads, the sensor's frame size and format are read from its
// registers with the stream stopped, the program takes them, the stream goes on, and one notice
// says what was found. A board that does not answer is asked again when its pause is over; a
// stream that was stopped, paused or held meanwhile is asked about again by the grab thread
// once its frames still do not fit.
//
// Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zi::shell {

class CImageDoc;
class StreamOwner;

class SensorFrameQuestion {
public:
    struct Actions {
        std::function<void(const std::string&)> notice;
        // AskAgain is to run on the window thread once `delay` has passed (once per call).
        std::function<void(std::chrono::milliseconds delay)> askAgainAfter;
        // The windows that show the sensor's format show it again.
        std::function<void()> refreshDialogs;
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

private:
    void ask();
    void askAfterThePause();

    CImageDoc& document_;
    StreamOwner& stream_;
    Actions actions_;
    bool pending_ = false;
    bool retryAsked_ = false; // an askAgainAfter has not run yet
    std::string text_;        // what the grab thread said of the frames
};

} // namespace zi::shell
