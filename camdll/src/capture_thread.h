// The capture thread of a camera: owns all grabbing while a stream runs, driven by messages on
// its own queue; each frame re-posts one grab message, so pause and quit are taken between two
// frames.
#pragma once

#include "aligned_block.h"
#include "park_gate.h"
#include "thread_message_queue.h"
#include "worker_thread.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ravicam {

class CameraRecord;
class CCameraDllApp;
struct FrameCell;
class StreamBufferSlot;

inline constexpr uint32_t CAM_MSG_GRAB_NEXT = 6124;
inline constexpr uint32_t CAM_MSG_START_STREAM = 6224;
inline constexpr uint32_t CAM_MSG_PAUSE = 6324;

// Consecutive failed grabs after which a stream stops by itself.
inline constexpr int kMaxGrabFailures = 50;
// Failed grabs in a row after which the transport is opened again. The device library realigns
// the stream after each failure; a transport that still delivers nothing usable gets a fresh
// start, and the stream carries on.
inline constexpr int kRestartAfterFailedGrabs = 3;
// How long a stop waits for the capture thread to leave the stream.
inline constexpr uint32_t kStreamStopWaitMs = 5000;

class CaptureThread {
public:
    CaptureThread(CameraRecord& record, CCameraDllApp& app);
    // The thread has left by then (see CameraRecord): only its last lines are waited for.
    ~CaptureThread();
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    // Starts the thread and returns once its queue takes messages.
    bool start();
    // Asks the thread to leave (a stream running ends first); does not wait.
    void askToLeave();
    // True once the thread has left (at once on the thread itself); false after `ms`.
    bool waitLeft(uint32_t ms);
    // Lets go of a thread that has left (joins it; on the thread itself, detaches it).
    void release();
    // On the thread itself, when the process ends there: see WorkerThread::abandon.
    void abandon() { worker_.abandon(); }

    bool post(uint32_t id, uintptr_t wParam = 0, uintptr_t lParam = 0) {
        return queue_.post(id, wParam, lParam);
    }
    size_t queuedMessages(uint32_t id) const { return queue_.count(id); }

    // Posts the start of a new stream: a new generation, so grab messages of any older stream
    // still queued are dropped. Only a stream started with its stream buffers fills them; the
    // others leave the application's buffers alone, whatever an earlier stream was given.
    bool postStartStream(bool withStreamBuffers);
    // The generation of the stream started last (0 before the first).
    uint64_t generation() const { return generation_.load(); }
    // A stream start was posted that the thread has not taken yet.
    bool streamStartPending() const;
    // Waits until the stream of every start posted so far has ended (or never began); false
    // after `ms` without that.
    bool waitStreamLeft(uint32_t ms);
    // Waits until the stream of generation `generation` can deliver no more frames: it has
    // ended, or the thread is parked (its next grab message then finds the stop asked before
    // it grabs). False after `ms` without that.
    bool waitStreamQuiet(uint64_t generation, uint32_t ms);

    // Makes the calls that wait for the stream's state look again (the record closes).
    void wakeStreamWaiters() { notifyStreamState(); }

    // Failed grabs (dropped frames) and transport restarts since the thread started.
    uint64_t droppedFrames() const { return droppedFrames_.load(); }
    uint64_t transportRestarts() const { return transportRestarts_.load(); }

    ParkGate park;

private:
    void run();
    void onStartStream(uint64_t generation, bool withStreamBuffers);
    void onGrabNext(uint64_t generation);
    // Ends the stream that runs; with `endsRecording` the recording of the stream ends with it
    // (its end call is owed to the display thread).
    void endStream(bool endsRecording);
    void notifyStreamState();
    void deliverToCallback(const FrameCell& cell);

    CameraRecord& record_;
    CCameraDllApp& app_;
    ThreadMessageQueue queue_;
    WorkerThread worker_;

    // Counts stream starts; grab messages of an older stream are dropped. A new connect makes
    // a new capture thread, which counts from 0 again, as every generation it compares does.
    std::atomic<uint64_t> generation_{0};
    mutable std::mutex stateMutex_; // with stateChanged_: guards the four members below
    std::condition_variable stateChanged_;
    uint64_t handledGeneration_ = 0; // the start the thread took last
    uint64_t leftThrough_ = 0;       // every stream up to this generation has ended
    bool parked_ = false;            // stopped between two messages by a park
    bool leaving_ = false;

    std::atomic<uint64_t> droppedFrames_{0};
    std::atomic<uint64_t> transportRestarts_{0};

    // Thread-local stream state (touched only by the capture thread).
    int failures_ = 0;
    int slotToggle_ = 0;
    AlignedBuffer converted_; // frames converted for a TVN_OUT_RGB32 callback
    size_t convertedCapacity_ = 0;
    // The stream buffers this stream fills, held until it ends.
    std::shared_ptr<const StreamBufferSlot> slot1_, slot2_;
};

} // namespace ravicam
