#include "capture_thread.h"

#include "camera_dll_app.h"
#include "camera_record.h"
#include "display_thread.h"
#include "raw_format.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace ravicam {
namespace {

// Register whose bit 8 selects the sensor's snapshot mode, which a stream must leave.
constexpr uint8_t kReadModeRegister = 0x1E;
constexpr uint16_t kSnapshotModeBit = 0x0100;
constexpr uint32_t kSnapshotModeSettleMs = 100;
constexpr uint32_t kGrabFailurePauseMs = 10;

void signalEvent(int eventFd) {
    const eventfd_t one = 1;
    // A full counter or a closed descriptor is the caller's affair; the frame is in the buffer.
    (void)eventfd_write(eventFd, one);
}

} // namespace

CaptureThread::CaptureThread(CameraRecord& record, CCameraDllApp& app)
    : record_(record), app_(app) {}

CaptureThread::~CaptureThread() { end(); }

bool CaptureThread::start() {
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CaptureThread::end() {
    if (!thread_.joinable())
        return;
    park.cancel();
    queue_.post(kMsgQuit);
    {
        std::unique_lock lock(stateMutex_);
        record_.clock->waitFor(stateChanged_, lock, kThreadEndWaitMs, [this] { return finished_; });
    }
    if (onThisThread()) {
        thread_.detach(); // ending from its own callback: the thread leaves on its own
        return;
    }
    thread_.join();
}

bool CaptureThread::postStartStream() {
    const uint64_t generation = ++record_.streamGeneration;
    return queue_.post(CAM_MSG_START_STREAM, static_cast<uintptr_t>(generation));
}

bool CaptureThread::waitStreamLeft(uint32_t ms) {
    std::unique_lock lock(stateMutex_);
    return record_.clock->waitFor(stateChanged_, lock, ms, [this] {
        return finished_ || (handledGeneration_ == record_.streamGeneration.load() &&
                             !record_.streaming.load());
    });
}

void CaptureThread::notifyStreamState() {
    { std::lock_guard lock(stateMutex_); }
    stateChanged_.notify_all();
}

void CaptureThread::run() {
    for (;;) {
        const ThreadMessage message = queue_.take();
        switch (message.id) {
        case CAM_MSG_START_STREAM:
            onStartStream(message.wParam);
            break;
        case CAM_MSG_GRAB_NEXT:
            onGrabNext(message.wParam);
            break;
        case CAM_MSG_PAUSE:
            park.parkIfCurrent(message.wParam);
            break;
        case kMsgQuit:
            converted_.reset();
            queue_.close();
            {
                std::lock_guard lock(stateMutex_);
                finished_ = true;
            }
            stateChanged_.notify_all();
            return;
        default:
            break;
        }
    }
}

void CaptureThread::onStartStream(uint64_t generation) {
    {
        std::lock_guard lock(stateMutex_);
        handledGeneration_ = generation;
    }
    if (generation != record_.streamGeneration.load()) {
        notifyStreamState(); // a newer start follows in the queue
        return;
    }
    Clock& clock = *record_.clock;
    record_.streaming = true;
    record_.captureRate.reset(clock.tickMs());
    record_.displayRate.reset(clock.tickMs());
    slotToggle_ = 0;
    failures_ = 0;

    int width = 0, height = 0;
    record_.frameSize(width, height);
    if (static_cast<int64_t>(width) * height != static_cast<int64_t>(cachedWidth_) * cachedHeight_)
        converted_.reset();
    cachedWidth_ = width;
    cachedHeight_ = height;

    {
        std::lock_guard lock(record_.settingsLock);
        slot1Buffer_ = slot2Buffer_ = nullptr;
        slot1Event_ = slot2Event_ = 0;
        if (record_.streamSlot1) {
            slot1Buffer_ = record_.streamSlot1->buffer;
            slot1Event_ = record_.streamSlot1->event;
        }
        if (record_.streamSlot2) {
            slot2Buffer_ = record_.streamSlot2->buffer;
            slot2Event_ = record_.streamSlot2->event;
        }
    }
    const FrameCallbackSettings callback = record_.frameCallbackSettings();
    if (callback.callback != nullptr && callback.format == TVN_OUT_RGB32 && !converted_)
        converted_ = allocateBuffer(static_cast<size_t>(width) * height * 4);

    _zi_camera_t* camera = record_.camera;
    if (camera != nullptr && camera->sensor != nullptr && camera->readRegister != nullptr) {
        std::lock_guard lock(record_.cameraLock);
        uint16_t value = 0;
        const uint8_t shipAddr = camera->sensor->shipAddr;
        if (camera->readRegister(camera, shipAddr, kReadModeRegister, &value) == 0 &&
            (value & kSnapshotModeBit) != 0) {
            camera->writeRegister(camera, shipAddr, kReadModeRegister,
                                  static_cast<uint16_t>(value & ~kSnapshotModeBit));
            clock.sleepMs(kSnapshotModeSettleMs);
        }
    }
    notifyStreamState();
    queue_.post(CAM_MSG_GRAB_NEXT, static_cast<uintptr_t>(generation));
}

void CaptureThread::endStream() {
    if (record_.streaming.load()) {
        record_.recording = false;
        slotToggle_ = 0;
        if (record_.displayThread)
            record_.displayThread->signalStop();
        converted_.reset();
        record_.streaming = false;
    }
    notifyStreamState();
}

void CaptureThread::onGrabNext(uint64_t generation) {
    if (generation != record_.streamGeneration.load())
        return; // a message of a stream that was restarted since
    if (record_.stopRequest.load()) {
        endStream();
        return;
    }
    Clock& clock = *record_.clock;
    _zi_camera_t* camera = record_.camera;
    FrameCell* cell = record_.captureCell;
    uint16_t result = 1;
    {
        std::lock_guard lock(record_.cameraLock);
        const uint32_t length = camera->sensor != nullptr ? camera->sensor->bufferSize : 0;
        if (cell->buffer && length != 0 && length <= cell->capacity)
            result = camera->grabFrame(camera, cell->buffer.get(), length);
    }
    if (result != 0) {
        ++droppedFrames_;
        if (++failures_ > kMaxGrabFailures) {
            record_.stopRequest = true;
        } else {
            if (failures_ % kRestartAfterFailedGrabs == 0 && camera->startTransport != nullptr) {
                // startTransport on a running transport opens the board again in one step.
                std::lock_guard lock(record_.cameraLock);
                camera->startTransport(camera);
                ++transportRestarts_;
            }
            clock.sleepMs(kGrabFailurePauseMs);
        }
        queue_.post(CAM_MSG_GRAB_NEXT, static_cast<uintptr_t>(generation));
        return;
    }
    cell->grabTick = clock.tickMs();
    cell->grabTime = static_cast<int32_t>(std::time(nullptr));
    failures_ = 0;
    const uint32_t bytes = FrameByteSize(record_, cachedWidth_, cachedHeight_);
    const uint32_t copyBytes = bytes <= cell->capacity ? bytes : static_cast<uint32_t>(cell->capacity);

    if (slot1Buffer_ != nullptr && slot2Buffer_ != nullptr) {
        void* target = slotToggle_ == 0 ? slot1Buffer_ : slot2Buffer_;
        std::memcpy(target, cell->buffer.get(), copyBytes);
        signalEvent(slotToggle_ == 0 ? slot1Event_ : slot2Event_);
        slotToggle_ ^= 1;
    } else if (slot1Buffer_ != nullptr) {
        std::memcpy(slot1Buffer_, cell->buffer.get(), copyBytes);
        signalEvent(slot1Event_);
    }

    const FrameCallbackSettings callback = record_.frameCallbackSettings();
    if (callback.callback != nullptr) {
        const int code = RawFormatCode(record_);
        if (callback.format == TVN_OUT_RAW) {
            callback.callback(record_.key, TVN_OUT_RAW, cell->buffer.get(),
                              static_cast<int>(copyBytes), code, callback.user);
        } else if (callback.format == TVN_OUT_RGB32) {
            if (!converted_)
                converted_ = allocateBuffer(static_cast<size_t>(cachedWidth_) * cachedHeight_ * 4);
            if (converted_ && app_.ConvertCameraFrame32(record_, cell->buffer.get(), converted_.get(),
                                                        cachedWidth_, cachedHeight_))
                callback.callback(record_.key, TVN_OUT_RGB32, converted_.get(),
                                  cachedWidth_ * cachedHeight_ * 4, code, callback.user);
        }
    }

    record_.SwapLatestFrame(record_.captureCell, 1);
    if (record_.displayThread)
        record_.displayThread->signalFrame();
    record_.captureRate.countFrame(clock.tickMs());
    queue_.post(CAM_MSG_GRAB_NEXT, static_cast<uintptr_t>(generation));
}

} // namespace ravicam
