// Parking a camera's worker threads around a change of registers or frame size.
#pragma once

#include "clock.h"

namespace ravicam {

class CameraRecord;

inline constexpr uint32_t kPauseAckWaitMs = 5000;

// True when the capture thread (and with includeDisplay the display thread) is parked, or when
// the record has no capture thread. On a time-out the threads are let go again and the result
// is false; a pause that reaches a thread after that is ignored. Pauses of several application
// threads overlap: the threads stay parked until the last of them resumes.
bool PauseStreamThreads(CameraRecord& record, bool includeDisplay);
void ResumeStreamThreads(CameraRecord& record, bool includeDisplay);

// Holds the threads still for its lifetime when it could. From a frame callback of the camera
// the capture thread is already between two grabs (it runs the callback), so a pause of the
// capture thread alone holds it there without the handshake, which would wait for the very
// thread that waits; the display thread cannot be parked from one of the camera's own threads.
class StreamPause {
public:
    StreamPause(CameraRecord& record, bool includeDisplay);
    ~StreamPause() { release(); }
    StreamPause(const StreamPause&) = delete;
    StreamPause& operator=(const StreamPause&) = delete;
    // The threads are still (parked, or held by the running callback): the caller may go on.
    bool parked() const { return still_; }
    // Lets parked threads run again before the end of the pause's scope.
    void release();

private:
    CameraRecord& record_;
    bool includeDisplay_;
    bool still_ = false;
    bool handshake_ = false; // parked through PauseStreamThreads: owes the resume
};

} // namespace ravicam
