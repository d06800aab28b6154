// One listed camera: its key, the device-library camera, the frame cells of the triple buffer,
// the display binding, the stream and colour settings, and its two worker threads.
//
// Records are held in shared ownership (the module's map, every export call in flight, and the
// end of a connection under way), and a record's workers have left before its last reference
// goes: whoever ends a connection holds the record until both workers have left, so a worker
// never outlives its record and the record's last reference never joins a thread. Every export
// holds its record while it runs (CameraHold, camera_life.h); the device-library camera, the
// worker threads and the frame buffers change only in a connect or disconnect, which has the
// record to itself.
#pragma once

#include "Ravicam.h"
#include "aligned_block.h"
#include "camera_life.h"
#include "clock.h"
#include "operation_turn.h"
#include "zidlib.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zi::xwindow {
class Surface;
}

namespace ravicam {

class CaptureThread;
class DisplayThread;

// What a frame was grabbed as. It travels with the frame, so its consumers convert it without
// asking the camera, whose lock the capture thread holds through every grab.
struct FrameFormat {
    int width = 0;
    int height = 0;
    int imageType = ZI_UNKNOWN_IMAGE_TYPE;
    uint32_t bytes = 0; // of the raw frame in the cell

    int pixels() const { return width > 0 && height > 0 ? width * height : 0; }
};

// The frame the camera delivers now, as the last connect, format change or depth change left
// it: published whole by whoever changes it, and read without waiting for a grab.
struct SensorFormat {
    int width = 0;
    int height = 0;
    int imageType = ZI_UNKNOWN_IMAGE_TYPE;
    uint32_t bufferSize = 0; // bytes of one grab
    bool operator==(const SensorFormat&) const = default;
};

struct FrameCell {
    AlignedBuffer buffer;
    size_t capacity = 0;
    uint32_t grabTick = 0;
    int32_t grabTime = 0; // calendar seconds of the grab
    FrameFormat format;
};

// A buffer of the application and Ravicam's own duplicate of its eventfd, closed with the slot.
// Shared by the record (until the stream ends) and the capture thread (while it streams), so
// the duplicate is never closed while a frame is signalled through it.
class StreamBufferSlot {
public:
    StreamBufferSlot(void* buffer, int ownEvent) : buffer_(buffer), event_(ownEvent) {}
    ~StreamBufferSlot();
    StreamBufferSlot(const StreamBufferSlot&) = delete;
    StreamBufferSlot& operator=(const StreamBufferSlot&) = delete;
    void* buffer() const { return buffer_; }
    int event() const { return event_; }

private:
    void* const buffer_;
    const int event_;
};

// The colour steps the display thread and the raw conversions apply.
struct ColourSettings {
    bool gammaOn = false;
    float gamma = 1.0f;
    bool colorOn = false;
    int colorMode = 0; // 0 automatic white balance, otherwise the matrix
    std::array<int, 12> colorMatrix{1024, 0, 0, 0, 0, 1024, 0, 0, 0, 0, 1024, 0};
};

// What the frame callback of a stream is.
struct FrameCallbackSettings {
    FrameCallback callback = nullptr;
    int format = 0;
    void* user = nullptr;
};

// The application's movie callback: kind 1 a frame, kind 0 the end of a recording.
using MovieCallbackFn = MovieCallback;

struct MovieCallbackSettings {
    MovieCallbackFn callback = nullptr;
    void* user = nullptr;
};

struct RateBlock {
    std::mutex lock; // guards the members below
    uint32_t frames = 0;
    uint32_t framesAtLast = 0;
    uint32_t lastTick = 0;
    float fps = 0.0f;

    void reset(uint32_t now);
    // Counts one frame and refreshes the rate once more than a second has passed.
    void countFrame(uint32_t now);
};

class CameraRecord {
public:
    CameraRecord(const char* key, _zi_camera_t* camera, int sensorKind,
                 std::shared_ptr<Clock> clock, uint64_t deviceOpening = 0);
    // The workers have left by then (see above).
    ~CameraRecord();
    CameraRecord(const CameraRecord&) = delete;
    CameraRecord& operator=(const CameraRecord&) = delete;

    char key[32] = {};
    // The calls in flight and the connects and disconnects (camera_life.h).
    CameraLife life;
    _zi_camera_t* const camera;
    const int sensorKind;
    const std::shared_ptr<Clock> clock;
    // The opening of the device library (CCameraDllApp::deviceOpening) that made `camera`: an
    // end that comes after a later search opened the boards again leaves the board alone.
    const uint64_t deviceOpening;

    std::unique_ptr<CaptureThread> captureThread;
    std::unique_ptr<DisplayThread> displayThread;

    // The triple buffer: the capture thread owns *captureCell, the display thread *displayCell;
    // latestCell and newFrame change hands under frameLock.
    std::array<FrameCell, 3> cells;
    FrameCell* captureCell = &cells[0];
    FrameCell* latestCell = &cells[1];
    FrameCell* displayCell = &cells[2];
    std::mutex frameLock; // guards latestCell, newFrame and the exchange of the two others
    bool newFrame = false;

    AlignedBuffer rgbBuffer; // display conversion buffer, width*height*4 bytes
    size_t rgbCapacity = 0;

    // Display binding; guarded by surfaceLock. A window that vanishes while bound is let go by
    // the display thread, which then draws no more.
    std::mutex surfaceLock;
    TVN_HWND window = 0;
    std::unique_ptr<zi::xwindow::Surface> surface;
    std::atomic<int> surfaceBpp{32};
    std::atomic<bool> formatChanging{false};
    std::atomic<float> zoomX{1.0f}, zoomY{1.0f};
    std::atomic<int> scrollX{0}, scrollY{0};

    // Every grab and every change of the sensor's frame size. Queries read the published format
    // instead, and the display thread the format a frame cell carries, so neither waits for a
    // grab. Recursive: the snapshot workers
    // (snapshotFromSensor, QuickSnapshotWorker) hold it across grabUntil, whose grabInto takes
    // it again for each grab. Whoever holds it owns captureCell (a grab writes into it) and the
    // buffers of every cell (a format change exchanges them under it).
    std::recursive_mutex cameraLock;

    // Format changes, snapshots and stream starts of the application's threads, one at a time.
    OperationTurn operationTurn;

    std::atomic<bool> connected{false};
    // Set by the capture thread while it runs a stream (recording and streaming change under
    // settingsLock, so that a recording starts only on a stream that has not ended).
    std::atomic<bool> streaming{false};
    // The running stream fills the application's stream buffers (tvn_StartVideoStream2).
    std::atomic<bool> streamBuffersInUse{false};
    // Asks the capture thread to end the stream at its next grab message. Application stops set
    // it under settingsLock (see applicationStops); a start clears it only once the stream it
    // stopped has left.
    std::atomic<bool> stopRequest{false};
    // A recording runs (set and cleared under settingsLock, with movieCallback).
    std::atomic<bool> recording{false};
    std::atomic<bool> eightBitData{false};

    std::atomic<int> demosaicQuality{2};

    // Snapshot options (misc options 27, 28 and 40), read by the snapshot workers.
    std::atomic<int> triggerWait{0};
    std::atomic<int> shutterSnapshot{0};
    std::atomic<int> fixedSnapshotTiming{0};
    // Colour settings, stream slots and callbacks; guarded by settingsLock.
    mutable std::mutex settingsLock;
    ColourSettings colour;
    std::shared_ptr<const StreamBufferSlot> streamSlot1, streamSlot2;
    // Stops the application asked for (tvn_StopVideoStream): a snapshot that stopped the stream
    // restarts it only when none came meanwhile.
    uint64_t applicationStops = 0;
    // The stream last started fills the stream buffers (a snapshot restarts it the same way).
    bool streamWithBuffers = false;
    FrameCallbackSettings frameCallback;
    // The callback of the recording that runs.
    MovieCallbackSettings movieCallback;
    // Recordings that ended and owe their one end call, in the order they ended: the display
    // thread makes them before it hands on another frame, and before it leaves.
    std::vector<MovieCallbackSettings> movieEndsOwed;

    RateBlock captureRate;
    RateBlock displayRate;

    ColourSettings colourSettings() const;
    FrameCallbackSettings frameCallbackSettings() const;
    MovieCallbackSettings movieCallbackSettings() const;

    // The published format; never waits for a grab.
    SensorFormat format() const;
    // Publishes what the device library's sensor says now (takes cameraLock): after a connect
    // brought the sensor up and at the end of every change of size or depth.
    void publishFormat();
    // Grabs one frame into `cell` under cameraLock and, on success, records in the cell what the
    // frame was grabbed as. Returns the device library's code (ZI_CAMERA_ERROR when the cell
    // cannot hold a frame).
    uint16_t grabInto(FrameCell& cell);

    // Mode 1: the producer publishes `cell` as the latest frame. Mode 2: the consumer takes the
    // latest frame when there is a new one. Returns 1 when cells were exchanged.
    int SwapLatestFrame(FrameCell*& cell, int mode);

    // A stream runs, or a start was posted that the capture thread has not taken yet.
    bool streamStarted() const;
    // A stream started and no stop has been asked of it.
    bool streamRunsOn() const { return streamStarted() && !stopRequest.load(); }

    // Ends the recording that runs, if any, with settingsLock held: its end call is owed (the
    // caller wakes the display thread). True when one ended. Every recording ends here, once,
    // whatever ends it.
    bool endRecordingLocked();

    // The state of one connection, as a connect begins it: no stream, no recording, no stop
    // asked, no rates. (The stream generations belong to the capture thread, which each
    // connect makes anew.)
    void resetConnectionState();
    // Asks both worker threads to leave (the stream ends first); does not wait.
    void askWorkersToLeave();
    // Waits until both have left, one deadline `ms` for the two; a worker whose own thread
    // calls this counts as gone. False when one is still there.
    bool waitWorkersLeft(uint32_t ms);
    // With both gone: lets go of their threads and frees them.
    void releaseWorkers();
    // Calls in flight that wait for the camera's turn or for its workers to park notice that the
    // record closes. Only with a change of the record begun (it reads the worker pointers, which
    // only a change changes); elsewhere operationTurn.wakeWaiters() wakes the turn's waiters.
    void wakeCallsInFlight();

    // True on this camera's capture or display thread (inside a frame or movie callback).
    bool onWorkerThread() const;
    bool onCaptureThread() const;
    // True on a worker thread of any camera.
    static bool onAnyWorkerThread();
    // Called first thing on a worker thread of this camera.
    void markWorkerThread(bool capture) const;
    // On a worker thread where the process ends (exit() inside a callback): the thread never
    // comes back, so ends of its camera stop waiting for it. Nothing on other threads.
    static void abandonThisWorker();

private:
    mutable std::mutex formatLock_; // guards format_; never held across a wait
    SensorFormat format_;
};

} // namespace ravicam
