#include "pause_handshake.h"

#include "camera_record.h"
#include "capture_thread.h"
#include "display_thread.h"

namespace ravicam {

bool PauseStreamThreads(CameraRecord& record, bool includeDisplay) {
    CaptureThread* capture = record.captureThread.get();
    if (capture == nullptr)
        return true;
    DisplayThread* display = includeDisplay ? record.displayThread.get() : nullptr;
    Clock& clock = *record.clock;
    const uint32_t start = clock.tickMs();
    capture->park.requestPark();
    capture->post(CAM_MSG_PAUSE);
    if (display != nullptr) {
        display->park.requestPark();
        display->wake();
    }
    // A disconnect (or the process's end) waits for this call: it gives up once the record
    // closes, as a worker inside a long callback may not park before then.
    const auto closing = [&record] { return record.life.closing(); };
    bool parked = capture->park.waitParked(clock, kPauseAckWaitMs, closing);
    if (parked && display != nullptr) {
        const uint32_t elapsed = clock.tickMs() - start;
        const uint32_t left = elapsed < kPauseAckWaitMs ? kPauseAckWaitMs - elapsed : 0;
        parked = display->park.waitParked(clock, left, closing);
    }
    if (!parked)
        ResumeStreamThreads(record, includeDisplay);
    return parked;
}

void ResumeStreamThreads(CameraRecord& record, bool includeDisplay) {
    if (record.captureThread == nullptr)
        return;
    record.captureThread->park.release();
    // A display thread held by the display-suspended option stays held.
    if (includeDisplay && record.displayThread != nullptr)
        record.displayThread->park.release();
}

StreamPause::StreamPause(CameraRecord& record, bool includeDisplay)
    : record_(record), includeDisplay_(includeDisplay) {
    if (record.captureThread == nullptr) {
        still_ = true; // connected without display: nothing runs beside the caller
    } else if (record.onCaptureThread()) {
        still_ = !includeDisplay; // between two grabs for as long as its callback runs
    } else if (includeDisplay && record.onWorkerThread()) {
        still_ = false; // the display thread would wait for itself
    } else {
        handshake_ = PauseStreamThreads(record, includeDisplay);
        still_ = handshake_;
    }
}

void StreamPause::release() {
    if (handshake_)
        ResumeStreamThreads(record_, includeDisplay_);
    handshake_ = false;
    still_ = false;
}

} // namespace ravicam
