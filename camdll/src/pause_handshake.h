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

// Holds the threads parked for its lifetime when the pause succeeded.
class StreamPause {
public:
    StreamPause(CameraRecord& record, bool includeDisplay)
        : record_(record), includeDisplay_(includeDisplay),
          parked_(PauseStreamThreads(record, includeDisplay)) {}
    ~StreamPause() {
        if (parked_)
            ResumeStreamThreads(record_, includeDisplay_);
    }
    StreamPause(const StreamPause&) = delete;
    StreamPause& operator=(const StreamPause&) = delete;
    bool parked() const { return parked_; }

private:
    CameraRecord& record_;
    bool includeDisplay_;
    bool parked_;
};

} // namespace ravicam
