#include "capture_thread.h"

#include "camera_dll_app.h"
#include "camera_record.h"
#include "display_thread.h"
#include "raw_buffer_blocks.h"
#include "raw_format.h"
#include "sensor_registers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace ravicam {
namespace {

constexpr uint32_t kGrabFailurePauseMs = 10;

void signalEvent(int eventFd) {
    const eventfd_t one = 1;
    // Ravicam's own duplicate: it stays the application's eventfd whatever the application does
    // with its number. A full counter is the caller's affair; the frame is in the buffer.
    (void)eventfd_write(eventFd, one);
}

} // namespace

CaptureThread::CaptureThread(CameraRecord& record, CCameraDllApp& app)
    : record_(record), app_(app) {}

CaptureThread::~CaptureThread() {
    askToLeave();
    release();
}

bool CaptureThread::start() {
    return worker_.start([this] { run(); });
}

void CaptureThread::askToLeave() {
    if (!worker_.running())
        return;
    park.cancel();
    queue_.post(kMsgQuit);
}

bool CaptureThread::waitLeft(uint32_t ms) {
    return worker_.waitFinished(*record_.clock, ms);
}

void CaptureThread::release() {
    worker_.release();
}

bool CaptureThread::postStartStream(bool withStreamBuffers) {
    const uint64_t generation = ++generation_;
    return queue_.post(CAM_MSG_START_STREAM, static_cast<uintptr_t>(generation),
                       withStreamBuffers ? 1 : 0);
}

bool CaptureThread::streamStartPending() const {
    std::lock_guard lock(stateMutex_);
    return !leaving_ && handledGeneration_ != generation_.load();
}

bool CaptureThread::waitStreamLeft(uint32_t ms) {
    const uint64_t generation = generation_.load();
    std::unique_lock lock(stateMutex_);
    const auto left = [this, generation] { return leaving_ || leftThrough_ >= generation; };
    // A disconnect (or the process's end) waits for the call: it gives up once the record
    // closes; the end of the connection ends the stream.
    record_.clock->waitFor(stateChanged_, lock, ms,
                           [&] { return left() || record_.life.closing(); });
    return left();
}

bool CaptureThread::waitStreamQuiet(uint64_t generation, uint32_t ms) {
    std::unique_lock lock(stateMutex_);
    // A park that was let go no longer keeps the thread from its next grab message, which then
    // ends the stream: that end is waited for.
    const auto quiet = [this, generation] {
        return leaving_ || leftThrough_ >= generation || (parked_ && park.stopAsked());
    };
    // Given up once the record closes, as above.
    record_.clock->waitFor(stateChanged_, lock, ms,
                           [&] { return quiet() || record_.life.closing(); });
    return quiet();
}

void CaptureThread::notifyStreamState() {
    { std::lock_guard lock(stateMutex_); }
    stateChanged_.notify_all();
}

void CaptureThread::run() {
    record_.markWorkerThread(true);
    for (;;) {
        const ThreadMessage message = queue_.take();
        switch (message.id) {
        case CAM_MSG_START_STREAM:
            onStartStream(message.wParam, message.lParam != 0);
            break;
        case CAM_MSG_GRAB_NEXT:
            onGrabNext(message.wParam);
            break;
        case CAM_MSG_PAUSE:
            // Parked between two messages: a stream's next grab message asks for a stop before
            // anything is grabbed or delivered.
            {
                std::lock_guard lock(stateMutex_);
                parked_ = true;
            }
            stateChanged_.notify_all();
            park.stopWhileAsked();
            {
                std::lock_guard lock(stateMutex_);
                parked_ = false;
            }
            stateChanged_.notify_all();
            break;
        case kMsgQuit:
            endStream(true);
            converted_.reset();
            convertedCapacity_ = 0;
            slot1_.reset();
            slot2_.reset();
            queue_.close();
            {
                std::lock_guard lock(stateMutex_);
                leaving_ = true;
            }
            stateChanged_.notify_all();
            return;
        default:
            break;
        }
    }
}

void CaptureThread::onStartStream(uint64_t generation, bool withStreamBuffers) {
    const bool current = generation == generation_.load();
    if (!current) {
        {
            // A newer start follows in the queue: this stream never begins.
            std::lock_guard lock(stateMutex_);
            handledGeneration_ = generation;
            leftThrough_ = std::max(leftThrough_, generation);
        }
        notifyStreamState();
        return;
    }
    // A stream that a start superseded without ending it ends here, before the next begins; a
    // recording begun since the start returned goes on with the new stream.
    endStream(false);
    Clock& clock = *record_.clock;
    record_.captureRate.reset(clock.tickMs());
    record_.displayRate.reset(clock.tickMs());
    slotToggle_ = 0;
    failures_ = 0;
    {
        std::lock_guard lock(record_.settingsLock);
        slot1_ = withStreamBuffers ? record_.streamSlot1 : nullptr;
        slot2_ = withStreamBuffers && slot1_ ? record_.streamSlot2 : nullptr;
        record_.streamBuffersInUse = slot1_ != nullptr;
        record_.streaming = true;
    }
    {
        // Taken only once the stream runs: from the start's return on, the stream is either
        // pending or running for every call (CameraRecord::streamStarted), never neither.
        std::lock_guard lock(stateMutex_);
        handledGeneration_ = generation;
        leftThrough_ = std::max(leftThrough_, generation - 1);
    }
    leaveSnapshotMode(record_);
    notifyStreamState();
    queue_.post(CAM_MSG_GRAB_NEXT, static_cast<uintptr_t>(generation));
}

void CaptureThread::endStream(bool endsRecording) {
    bool recordingEnded = false;
    if (record_.streaming.load()) {
        slotToggle_ = 0;
        converted_.reset();
        convertedCapacity_ = 0;
        {
            // The stream's own duplicates of the application's events close with it (a
            // snapshot that stops the stream keeps them for its restart).
            std::lock_guard lock(record_.settingsLock);
            if (endsRecording)
                recordingEnded = record_.endRecordingLocked();
            if (slot1_ && record_.streamSlot1 == slot1_)
                record_.streamSlot1.reset();
            if (slot2_ && record_.streamSlot2 == slot2_)
                record_.streamSlot2.reset();
            record_.streamBuffersInUse = false;
            record_.streaming = false;
        }
        slot1_.reset();
        slot2_.reset();
    } else if (endsRecording) {
        // A recording begun on a start this thread never took (it leaves first) ends too.
        std::lock_guard lock(record_.settingsLock);
        recordingEnded = record_.endRecordingLocked();
    }
    if (recordingEnded && record_.displayThread)
        record_.displayThread->signalMovieEnd();
}

void CaptureThread::onGrabNext(uint64_t generation) {
    if (generation != generation_.load())
        return; // a message of a stream that was restarted since
    if (record_.stopRequest.load()) {
        endStream(true);
        {
            std::lock_guard lock(stateMutex_);
            leftThrough_ = std::max(leftThrough_, generation);
        }
        stateChanged_.notify_all();
        return;
    }
    Clock& clock = *record_.clock;
    FrameCell* cell = record_.captureCell;
    if (record_.grabInto(*cell) != 0) {
        ++droppedFrames_;
        if (++failures_ > kMaxGrabFailures) {
            record_.stopRequest = true;
        } else {
            if (failures_ % kRestartAfterFailedGrabs == 0) {
                // startTransport on a running transport opens the board again in one step.
                std::lock_guard lock(record_.cameraLock);
                _zi_camera_t* camera = record_.camera;
                if (camera != nullptr && camera->startTransport != nullptr) {
                    camera->startTransport(camera);
                    ++transportRestarts_;
                }
            }
            clock.sleepMs(kGrabFailurePauseMs);
        }
        queue_.post(CAM_MSG_GRAB_NEXT, static_cast<uintptr_t>(generation));
        return;
    }
    cell->grabTick = clock.tickMs();
    cell->grabTime = static_cast<int32_t>(std::time(nullptr));
    failures_ = 0;
    const uint32_t bytes = cell->format.bytes;

    // A block of tvn_AllocRAWBuffer that the frame no longer fits (the format changed since it
    // was allocated) is skipped, event and all, rather than overrun.
    if (slot1_ && slot2_) {
        const StreamBufferSlot& slot = slotToggle_ == 0 ? *slot1_ : *slot2_;
        if (rawBufferBlocks().fits(slot.buffer(), bytes)) {
            std::memcpy(slot.buffer(), cell->buffer.get(), bytes);
            signalEvent(slot.event());
            slotToggle_ ^= 1;
        }
    } else if (slot1_ && rawBufferBlocks().fits(slot1_->buffer(), bytes)) {
        std::memcpy(slot1_->buffer(), cell->buffer.get(), bytes);
        signalEvent(slot1_->event());
    }
    deliverToCallback(*cell);

    record_.SwapLatestFrame(record_.captureCell, 1);
    if (record_.displayThread)
        record_.displayThread->signalFrame();
    record_.captureRate.countFrame(clock.tickMs());
    queue_.post(CAM_MSG_GRAB_NEXT, static_cast<uintptr_t>(generation));
}

void CaptureThread::deliverToCallback(const FrameCell& cell) {
    const FrameCallbackSettings callback = record_.frameCallbackSettings();
    if (callback.callback == nullptr)
        return;
    const FrameFormat& format = cell.format;
    const int code = rawFormatCodeOf(format.imageType);
    if (callback.format == TVN_OUT_RAW) {
        callback.callback(record_.key, TVN_OUT_RAW, cell.buffer.get(),
                          static_cast<int>(format.bytes), code, callback.user);
        return;
    }
    if (callback.format != TVN_OUT_RGB32)
        return;
    const size_t needed = static_cast<size_t>(format.pixels()) * 4;
    if (needed > convertedCapacity_) {
        converted_ = allocateBuffer(needed);
        convertedCapacity_ = converted_ ? needed : 0;
    }
    // A frame without a conversion, or without room for it, is not handed on.
    if (converted_ &&
        app_.ConvertCameraFrame32(record_, format, cell.buffer.get(), converted_.get()))
        callback.callback(record_.key, TVN_OUT_RGB32, converted_.get(), static_cast<int>(needed),
                          code, callback.user);
}

} // namespace ravicam
