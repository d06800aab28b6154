// Snapshots: one fresh frame in the sensor's snapshot mode (the stream stopped around it), or
// the next frames of the stream as they come.
#include "Ravicam.h"
#include "camera_config.h"
#include "camera_dll_app.h"
#include "camera_record.h"
#include "capture_files.h"
#include "capture_thread.h"
#include "display_output.h"
#include "display_thread.h"
#include "export_guard.h"
#include "operation_turn.h"
#include "pause_handshake.h"
#include "raw_buffer_blocks.h"
#include "raw_format.h"
#include "sensor_registers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ravicam {
namespace {

constexpr uint32_t kStreamSettleMs = 100;
constexpr uint32_t kShortestSnapshotDelayMs = 25;
constexpr int kMostFlushGrabs = 5;
constexpr int kShortFrameRetries = 5;
// With an outside trigger, a grab that waited this long was for the triggered frame; frames
// that come sooner were already on their way.
constexpr uint32_t kTriggeredGrabMs = 3000;
// How long a snapshot waits for its trigger in all.
constexpr uint32_t kTriggerWaitLimitMs = 30000;
constexpr uint8_t kRestartRegister = 0x0B;
constexpr uint16_t kRestartFrame = 1;
// Global reset and bulb exposure: the shutter runs from the restart to the read-out.
constexpr uint16_t kGlobalResetAndBulb = 0x0600;
constexpr uint16_t kShutterOfTheFirstFrame = 0x0700;
constexpr uint32_t kShutterWriteGapMs = 1;

struct SnapshotTiming {
    uint32_t delayMs = kShortestSnapshotDelayMs;
    int flushGrabs = kMostFlushGrabs;
};

bool windowBound(CameraRecord& record) {
    std::lock_guard lock(record.surfaceLock);
    return record.window != 0;
}

// How long the sensor needs to change modes, and how many frames of the old mode to drop: the
// exposure and a margin, at least 25 ms.
std::optional<SnapshotTiming> snapshotTiming(CameraRecord& record) {
    if (record.fixedSnapshotTiming.load() == 1)
        return SnapshotTiming{};
    const std::optional<float> exposure = ReadExposure(record);
    if (!exposure)
        return std::nullopt;
    const double delay = std::clamp(static_cast<double>(*exposure) + 10.0, 0.0, 1e9);
    SnapshotTiming timing;
    timing.delayMs = static_cast<uint32_t>(delay);
    if (timing.delayMs < kShortestSnapshotDelayMs)
        timing.delayMs = kShortestSnapshotDelayMs;
    timing.flushGrabs = timing.delayMs < 150   ? 5
                        : timing.delayMs < 200 ? 4
                        : timing.delayMs < 300 ? 3
                                               : 2;
    return timing;
}

// Grabs until a frame counts (true) or the grabs fail (false), under the camera lock that every
// grab takes. `writeBeforeGrab` runs before each grab (false ends the loop); `counts` is asked of
// each good frame that was not waited for by a trigger.
bool grabUntil(CameraRecord& record, const std::function<bool(int round)>& writeBeforeGrab,
               const std::function<bool()>& counts) {
    Clock& clock = *record.clock;
    const bool triggerWait = record.triggerWait.load() != 0;
    const uint32_t waitStart = clock.tickMs();
    int shortFrames = 0;
    for (int round = 0;; ++round) {
        // A disconnect waits for this call: it gives up between two grabs.
        if (record.life.closing())
            return false;
        if (!triggerWait && !writeBeforeGrab(round))
            return false;
        const uint32_t grabStart = clock.tickMs();
        const uint16_t result = record.grabInto(*record.captureCell);
        const uint32_t grabbedFor = clock.tickMs() - grabStart;
        if (result == ZI_CAMERA_SUCCESS) {
            if (triggerWait ? grabbedFor > kTriggeredGrabMs : counts())
                return true;
        } else if (result != ZI_GRAB_SHORT_FRAME || triggerWait ||
                   ++shortFrames > kShortFrameRetries) {
            return false;
        }
        if (triggerWait && clock.tickMs() - waitStart > kTriggerWaitLimitMs)
            return false;
    }
}

// The grabbed frame to the caller's buffer (within the camera lock of the grab) and to the
// display thread; `taken` is what the frame was grabbed as. False, with nothing written or
// shown, when the buffer is a block of tvn_AllocRAWBuffer too small for the frame (allocated
// before a change of format).
bool deliver(CameraRecord& record, uint8_t* rawBuffer, bool publish, FrameFormat& taken) {
    const FrameCell& cell = *record.captureCell;
    taken = cell.format;
    if (rawBuffer != nullptr) {
        if (!rawBufferBlocks().fits(rawBuffer, cell.format.bytes))
            return false;
        std::memcpy(rawBuffer, cell.buffer.get(), cell.format.bytes);
    }
    if (!publish)
        return true;
    record.SwapLatestFrame(record.captureCell, 1);
    if (record.displayThread)
        record.displayThread->signalFrame();
    return true;
}

// Puts the read mode (and the shutter a shutter snapshot changed) back as they were.
class SensorStateRestore {
public:
    SensorStateRestore(CameraRecord& record, uint16_t readMode,
                       std::optional<ShutterRegisters> shutter)
        : record_(record), readMode_(readMode), shutter_(shutter) {}
    ~SensorStateRestore() {
        if (shutter_)
            WriteShutterRegisters(record_, *shutter_);
        writeSensorRegister(record_, kReadModeRegister, readMode_);
    }
    SensorStateRestore(const SensorStateRestore&) = delete;
    SensorStateRestore& operator=(const SensorStateRestore&) = delete;

private:
    CameraRecord& record_;
    uint16_t readMode_;
    std::optional<ShutterRegisters> shutter_;
};

// The sensor's side of a snapshot, with the capture thread parked.
bool snapshotFromSensor(CameraRecord& record, uint8_t* rawBuffer, bool publish,
                        FrameFormat& taken) {
    Clock& clock = *record.clock;
    const std::optional<SnapshotTiming> timing = snapshotTiming(record);
    uint16_t readMode = 0;
    if (!timing || readSensorRegister(record, kReadModeRegister, readMode) != 0)
        return false;
    const bool shutterSnapshot = record.shutterSnapshot.load() != 0;
    const bool triggerWait = record.triggerWait.load() != 0;
    std::optional<ShutterRegisters> shutter;
    if (shutterSnapshot) {
        shutter = ReadShutterRegisters(record);
        if (!shutter)
            return false;
    }
    SensorStateRestore restore(record, readMode, shutter);

    // Frames of the running mode first, then snapshot mode.
    if (writeSensorRegister(record, kReadModeRegister, readMode & ~kSnapshotModeBit) != 0)
        return false;
    clock.sleepMs(timing->delayMs);
    for (int i = 0; i < timing->flushGrabs && !record.life.closing(); ++i)
        record.grabInto(*record.captureCell);
    if (readSensorRegister(record, kReadModeRegister, readMode) != 0)
        return false;
    if ((readMode & kSnapshotModeBit) == 0) {
        readMode |= kSnapshotModeBit;
        if (writeSensorRegister(record, kReadModeRegister, readMode) != 0)
            return false;
        clock.sleepMs(timing->delayMs);
    }

    std::optional<ShutterRegisters> snapshotShutter;
    if (shutterSnapshot) {
        if (readSensorRegister(record, kReadModeRegister, readMode) != 0)
            return false;
        if ((readMode & kGlobalResetAndBulb) == 0 &&
            writeSensorRegister(record, kReadModeRegister, readMode | kGlobalResetAndBulb) != 0)
            return false;
        clock.sleepMs(1);
        if (!triggerWait) {
            const std::optional<TimingRegisters> timingRegisters = ReadTimingRegisters(record);
            const std::optional<float> exposure =
                timingRegisters ? shutterToExposure(*shutter, *timingRegisters, record.sensorKind)
                                : std::nullopt;
            snapshotShutter = exposure ? ExposureToRegisters(record, *exposure) : std::nullopt;
            if (!snapshotShutter)
                return false;
        }
    }

    // A shutter snapshot takes its second frame: the first ran with a dummy shutter.
    int goodFrames = 0;
    const int framesNeeded = shutterSnapshot ? 2 : 1;
    auto beforeGrab = [&](int round) {
        if (shutterSnapshot) {
            const bool written =
                round == 0 ? writeSensorRegister(record, kShutterWidthRegister,
                                                 kShutterOfTheFirstFrame) == 0
                           : WriteShutterRegisters(record, *snapshotShutter, kShutterWriteGapMs);
            if (!written)
                return false;
            clock.sleepMs(kShutterWriteGapMs);
        }
        return writeSensorRegister(record, kRestartRegister, kRestartFrame) == 0;
    };
    std::unique_lock cameraLock(record.cameraLock);
    if (!grabUntil(record, beforeGrab, [&] { return ++goodFrames >= framesNeeded; }))
        return false;
    return deliver(record, rawBuffer, publish, taken);
}

bool SnapshotWorker(CameraRecord& record, uint8_t* rawBuffer, bool publish, FrameFormat& taken) {
    if (!windowBound(record) && rawBuffer == nullptr)
        return false;
    Clock& clock = *record.clock;
    // The worker threads stay as they are while the call holds the record.
    CaptureThread* capture = record.captureThread.get();
    // Whether a stream runs, and the stops the application asked for so far, read together
    // under the lock every stop takes: a stop is either before the snapshot (the stream is not
    // running for it and stays stopped) or after this point (it is counted, and the stream is
    // not started again).
    bool wasStreaming = false;
    bool withStreamBuffers = false;
    // The stream's buffers and events, which its end lets go of, for its restart.
    std::shared_ptr<const StreamBufferSlot> slot1, slot2;
    uint64_t stopsBefore = 0;
    {
        std::lock_guard lock(record.settingsLock);
        wasStreaming = capture != nullptr && record.streamRunsOn();
        withStreamBuffers = record.streamWithBuffers;
        slot1 = record.streamSlot1;
        slot2 = record.streamSlot2;
        stopsBefore = record.applicationStops;
        if (wasStreaming)
            record.stopRequest = true;
    }
    if (wasStreaming) {
        clock.sleepMs(kStreamSettleMs);
        // A stream that does not leave in time stays stopped, as after a failed pause.
        if (!capture->waitStreamLeft(kStreamStopWaitMs))
            return false;
    }
    StreamPause pause(record, false);
    if (!pause.parked())
        return false; // a pause that fails leaves the stream stopped
    const bool grabbed = snapshotFromSensor(record, rawBuffer, publish, taken);
    if (wasStreaming)
        clock.sleepMs(kStreamSettleMs);
    pause.release();
    if (wasStreaming && !record.life.closing()) {
        // The restarted stream fills the stream buffers it had, as before the snapshot. A stop
        // of the application's meanwhile wins: the stream stays stopped (decided under the lock
        // the stop takes, so a stop never comes between the decision and the restart).
        std::lock_guard lock(record.settingsLock);
        if (record.applicationStops == stopsBefore) {
            record.streamSlot1 = slot1;
            record.streamSlot2 = slot2;
            record.stopRequest = false;
            capture->postStartStream(withStreamBuffers);
        }
    }
    return grabbed;
}

bool QuickSnapshotWorker(CameraRecord& record, uint8_t* rawBuffer, bool publish, int extraFrames,
                         FrameFormat& taken) {
    if (!windowBound(record) && rawBuffer == nullptr)
        return false;
    // The capture thread stops between two frames, so it never grabs into or reads from the
    // capture cell while this grabs into it; the stream goes on afterwards.
    StreamPause pause(record, false);
    if (!pause.parked())
        return false;
    auto restart = [&](int) {
        return writeSensorRegister(record, kRestartRegister, kRestartFrame) == 0;
    };
    std::unique_lock cameraLock(record.cameraLock);
    int frames = 0;
    if (!grabUntil(record, restart, [&] { return frames++ == extraFrames; }))
        return false;
    return deliver(record, rawBuffer, publish, taken);
}

using SnapshotWorkerFn = std::function<bool(CameraRecord&, bool publish, FrameFormat& taken)>;
// What is done with the frame once taken, still within the call's hold and turn.
using AfterSnapshotFn = std::function<bool(const FrameFormat& taken)>;

// The common start of the snapshot exports; `worker` is called with the publish flag, and
// `after` (when given) with the format of the frame it took. `rawFormatOut` gets the code of
// the frame taken (first, as the export begins, the code of the present format).
int snapshotExport(char* key, TVN_HWND window, const uint8_t* rawBuffer, unsigned int* rawFormatOut,
                   const SnapshotWorkerFn& worker, const AfterSnapshotFn& after = nullptr) {
    const CameraHold hold = theApp().holdCamera(key);
    if (!hold)
        return 0;
    CameraRecord& record = *hold;
    if (!record.connected.load() || record.camera == nullptr || record.camera->sensor == nullptr)
        return 0;
    // From the camera's own callback: its threads cannot be parked from there.
    if (record.onWorkerThread())
        return 0;
    // Never beside a format change, which exchanges the cells a snapshot grabs into.
    OperationTurnHold turn(record);
    if (!turn.owns())
        return 0;
    // A block too small for the present format is refused before the stream or the sensor is
    // touched; the copy checks again with the frame as grabbed.
    if (rawBuffer != nullptr && !rawBufferBlocks().fits(rawBuffer, CurrentFrameByteSize(record)))
        return 0;
    const bool withThreads = record.captureThread != nullptr;
    if (withThreads && !bindStreamWindow(record, window))
        return 0;
    if (rawFormatOut != nullptr)
        *rawFormatOut = static_cast<unsigned int>(RawFormatCode(record));
    FrameFormat taken;
    if (!worker(record, withThreads, taken))
        return 0;
    // The depth may have changed since the export began (option 29 takes no turn): the code is
    // that of the frame delivered.
    if (rawFormatOut != nullptr)
        *rawFormatOut = static_cast<unsigned int>(rawFormatCodeOf(taken.imageType));
    return !after || after(taken) ? 1 : 0;
}

// tvn_SnapshotImageA/W: one call, one hold and one format. The file holds the frame the
// snapshot delivered into rawBuffer, with the size and format it was grabbed as, never those of
// a format changed meanwhile.
template <typename Char>
int snapshotToRawFile(char* key, TVN_HWND window, unsigned char* rawBuffer, const Char* fileName,
                      unsigned int* rawFormatOut) {
    if (rawFormatOut == nullptr)
        return 0;
    const auto writeFile = [&](const FrameFormat& taken) {
        if (rawBuffer == nullptr || fileName == nullptr)
            return false;
        const std::optional<std::string> name = exportFileName(fileName, ".raw");
        const uint32_t bytes =
            RawFormatByteSize(taken.width, taken.height, rawFormatCodeOf(taken.imageType));
        if (!name || bytes == 0 || bytes > taken.bytes)
            return false;
        const std::span<const uint8_t> parts[] = {std::span<const uint8_t>(rawBuffer, bytes)};
        return writeFileReplacing(*name, parts);
    };
    return snapshotExport(
        key, window, rawBuffer, rawFormatOut,
        [&](CameraRecord& record, bool publish, FrameFormat& taken) {
            return SnapshotWorker(record, rawBuffer, publish, taken);
        },
        writeFile);
}

} // namespace
} // namespace ravicam

using namespace ravicam;

RAVICAM_EXPORT int tvn_SnapshotImage2(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                      unsigned int* rawFormatOut) {
    return guardedExport(0, [&] {
        return snapshotExport(key, window, rawBuffer, rawFormatOut,
                              [&](CameraRecord& record, bool publish, FrameFormat& taken) {
                                  return SnapshotWorker(record, rawBuffer, publish, taken);
                              });
    });
}

RAVICAM_EXPORT int tvn_SnapshotImage2QuickNext(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                               unsigned int* rawFormatOut, int extraFrames) {
    return guardedExport(0, [&] {
        // The count of further frames is 16 bits wide; a negative one would mean 65535.
        if (extraFrames < 0 || extraFrames > 0xFFFF)
            return 0;
        return snapshotExport(
            key, window, rawBuffer, rawFormatOut,
            [&](CameraRecord& record, bool publish, FrameFormat& taken) {
                return QuickSnapshotWorker(record, rawBuffer, publish, extraFrames, taken);
            });
    });
}

RAVICAM_EXPORT int tvn_SnapshotImageA(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                      const char* fileName, unsigned int* rawFormatOut) {
    return guardedExport(
        0, [&] { return snapshotToRawFile(key, window, rawBuffer, fileName, rawFormatOut); });
}

RAVICAM_EXPORT int tvn_SnapshotImageW(char* key, TVN_HWND window, unsigned char* rawBuffer,
                                      const wchar_t* fileName, unsigned int* rawFormatOut) {
    return guardedExport(
        0, [&] { return snapshotToRawFile(key, window, rawBuffer, fileName, rawFormatOut); });
}
