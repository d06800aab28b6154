// The stream exports: start with a window, with stream buffers or with a frame callback; stop.
#include "Ravicam.h"
#include "camera_dll_app.h"
#include "camera_record.h"
#include "capture_thread.h"
#include "display_output.h"
#include "event_descriptor.h"
#include "export_guard.h"
#include "operation_turn.h"
#include "raw_buffer_blocks.h"
#include "raw_format.h"

#include <functional>

namespace ravicam {
namespace {

// `fits` refuses what the present format does not fit; `specific` is the export's own step.
int startStream(char* key, TVN_HWND window, bool withStreamBuffers,
                const std::function<bool(CameraRecord&)>& fits,
                const std::function<void(CameraRecord&)>& specific) {
    const CameraHold hold = theApp().holdCamera(key);
    if (!hold)
        return 0;
    CameraRecord& record = *hold;
    if (!fits(record))
        return 0;
    // The worker threads stay as they are while the call holds the record.
    CaptureThread* capture = record.captureThread.get();
    if (record.onCaptureThread() && record.streaming.load()) {
        // Restarting from the frame callback right after a stop: the stream simply goes on.
        std::lock_guard lock(record.settingsLock);
        record.stopRequest = false;
        return 1;
    }
    if (record.streamRunsOn())
        return 1;
    // After a format change in progress, not beside it: the stream is sized by the format (and
    // the buffers are checked again against the format it leaves).
    OperationTurnHold turn(record);
    if (!turn.owns())
        return 0;
    if (capture == nullptr)
        return 0;
    if (record.streamStarted()) {
        if (!record.stopRequest.load())
            return 1; // another thread started it meanwhile
        // A stream that a stop is ending leaves before the next begins: a stop that answered 1
        // is never undone for the stream it stopped.
        if (!capture->waitStreamLeft(kStreamStopWaitMs))
            return 0;
    }
    if (!fits(record) || !bindStreamWindow(record, window))
        return 0;
    specific(record);
    std::lock_guard lock(record.settingsLock);
    record.stopRequest = false;
    record.streamWithBuffers = withStreamBuffers;
    return capture->postStartStream(withStreamBuffers) ? 1 : 0;
}

bool anyFormat(CameraRecord&) {
    return true;
}

// A buffer and event pair that the stream would fill: both given (an event above 0).
bool pairGiven(const void* buffer, TVN_HANDLE event) {
    return buffer != nullptr && event > 0;
}

// The slot of a buffer and a duplicate of its event, or none when the event is no eventfd.
std::shared_ptr<const StreamBufferSlot> makeSlot(void* buffer, TVN_HANDLE event) {
    const int ownEvent = DuplicateEventDescriptor(event);
    if (ownEvent < 0)
        return nullptr;
    return std::make_shared<const StreamBufferSlot>(buffer, ownEvent);
}

} // namespace
} // namespace ravicam

using namespace ravicam;

RAVICAM_EXPORT int tvn_StartVideoStream(char* key, TVN_HWND window) {
    return guardedExport(0, [&] {
        return startStream(key, window, false, anyFormat, [](CameraRecord& record) {
            std::lock_guard lock(record.settingsLock);
            record.frameCallback = {};
        });
    });
}

RAVICAM_EXPORT int tvn_StartVideoStream2(char* key, TVN_HWND window, unsigned int* rawFormatOut,
                                         void* buffer1, TVN_HANDLE event1, void* buffer2,
                                         TVN_HANDLE event2) {
    return guardedExport(0, [&] {
        // Every frame writes 8 bytes to its event: a descriptor that is not an eventfd would
        // take them into a file, pipe or socket. The stream signals duplicates of its own.
        const bool first = pairGiven(buffer1, event1);
        const bool second = first && pairGiven(buffer2, event2);
        // The application's own numbers first: a duplicate may take a number the application
        // closed, which must not pass for its second event.
        if ((first && !IsEventDescriptor(event1)) || (second && !IsEventDescriptor(event2)))
            return 0;
        std::shared_ptr<const StreamBufferSlot> slot1, slot2;
        if (first && !(slot1 = makeSlot(buffer1, event1)))
            return 0;
        if (second && !(slot2 = makeSlot(buffer2, event2)))
            return 0;
        auto fits = [&](CameraRecord& record) {
            const uint32_t bytes = CurrentFrameByteSize(record);
            return !first || (rawBufferBlocks().fits(buffer1, bytes) &&
                              (!second || rawBufferBlocks().fits(buffer2, bytes)));
        };
        return startStream(key, window, true, fits, [&](CameraRecord& record) {
            if (rawFormatOut != nullptr)
                *rawFormatOut = static_cast<unsigned int>(RawFormatCode(record));
            std::lock_guard lock(record.settingsLock);
            record.frameCallback = {};
            record.streamSlot1 = slot1;
            record.streamSlot2 = slot2;
        });
    });
}

RAVICAM_EXPORT int tvn_StartVideoStream3(char* key, TVN_HWND window, FrameCallback callback,
                                         int outFormat, void* user) {
    return guardedExport(0, [&] {
        return startStream(key, window, false, anyFormat, [&](CameraRecord& record) {
            if (callback == nullptr || (outFormat != TVN_OUT_RAW && outFormat != TVN_OUT_RGB32))
                return;
            std::lock_guard lock(record.settingsLock);
            record.frameCallback = {callback, outFormat, user};
        });
    });
}

RAVICAM_EXPORT int tvn_StopVideoStream(char* key) {
    return guardedExport(0, [&] {
        const CameraHold hold = theApp().holdCamera(key);
        if (!hold)
            return 0;
        CameraRecord& record = *hold;
        CaptureThread* capture = record.captureThread.get();
        uint64_t stopped = 0;
        {
            // Counted with the stop request, so that a snapshot that stopped the stream sees
            // this stop and does not start the stream again.
            std::lock_guard lock(record.settingsLock);
            ++record.applicationStops;
            record.stopRequest = true;
            stopped = capture != nullptr ? capture->generation() : 0;
        }
        // From the frame callback the stream ends once the callback returns.
        if (capture == nullptr || record.onCaptureThread())
            return 1;
        // 1 only once the stream delivers no more: no frame into the application's buffers,
        // no call of its callback.
        return capture->waitStreamQuiet(stopped, kStreamStopWaitMs) ? 1 : 0;
    });
}
