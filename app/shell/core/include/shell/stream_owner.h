// StreamOwner: the one owner of the live stream's state. It holds the run and pause flags, the
// frame exchange, the camera lock, both workers (the grab thread of CCamera and the display
// thread of CDisplay), starts, pauses, stops and joins them, and keeps the stack of saved
// streaming states that register work brackets itself with. Everything else observes it:
// whoever changes the stream (a menu, a dialog's hold, a register write that leaves the sensor
// without output, a suspend), every StreamObserver is told once the change is made.
//
// Window thread only, except where a member says otherwise. The owner never waits on the board
// itself: stopping waits (bounded) for the workers, whose own board requests end with the
// driver's time-outs.
//
// Holds: StreamHold (document_services.h) over this owner's HoldStack side saves the state and
// puts it back when it goes; holds cannot be copied, moved or made on the heap, so they are
// released in the reverse order of their making. The numbered push/pop of the pages' brackets
// (CImageView::HoldStreaming) use Push and Pop directly and pair them themselves.
//
// Output: while the sensor sends no images (SetOutputEnabled(false), from a register write) the
// stream is stopped and remembered as wanted; holds that would restart it leave it stopped
// without asking, and the write that brings the output back starts it again once no hold is
// left that will do so.
#pragma once

#include "shell/camera_grab.h"
#include "shell/display_thread.h"
#include "shell/document_services.h"
#include "shell/frame_exchange.h"

#include "zidlib.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zi::shell {

class DisplaySurface;

// What observers are told: the stream's state after a change.
struct StreamState {
    bool running = false;
    bool paused = false; // only while running
    bool outputEnabled = true;
    bool operator==(const StreamState&) const = default;
};

class StreamObserver {
public:
    virtual ~StreamObserver() = default;
    // The stream's state changed (window thread; the change is complete).
    virtual void streamChanged(const StreamState& state) = 0;
};

// What the owner needs from around it; the view provides it, tests provide their own.
class StreamEnvironment {
public:
    virtual ~StreamEnvironment() = default;
    // The open camera (null without one).
    virtual _zi_camera_t* streamCamera() = 0;
    // The document's register road, which the display thread keeps its writes out of; may be
    // null.
    virtual std::recursive_mutex* registerRoad() { return nullptr; }
    // Where the display thread draws; may be null.
    virtual DisplaySurface* surface() { return nullptr; }
    // The document's rule for a board that does not answer, which the display thread's sensor
    // reads follow; may be null.
    virtual UnansweredBoard* unansweredBoard() { return nullptr; }
    // The frame buffers were made anew: whatever shows the last picture forgets it.
    virtual void buffersRebuilt() {}
    // Asked before a start while the sensor sends no images; true to start all the same.
    virtual bool confirmStartWithoutOutput() { return true; }
    // A notice for the user, shown once, not modal (window thread).
    virtual void streamNotice(const std::string& text) = 0;
    // The same from a worker thread: the implementation hands it to the window thread.
    virtual void streamNoticeFromWorker(const std::string& text) = 0;
    // From the grab thread: frames keep coming that do not fit the frame the program expects
    // (`text` says so, `result` is the last grab's). The implementation hands it to the window
    // thread, which asks the sensor what it sends; by default it is told as a notice.
    virtual void framesMisfitFromWorker(const std::string& text, uint16_t /*result*/) {
        streamNoticeFromWorker(text);
    }
    // From the last worker of a stop that gave up waiting, as it ends: the implementation hands
    // it to the window thread, which calls StreamOwner::WorkersEnded.
    virtual void workersEndedFromWorker() {}
};

class StreamOwner : public HoldStack {
public:
    // Saved (running, paused) states: at most this many.
    static constexpr size_t kMaxHolds = 101;
    // How long stopping waits for each worker before it reports and gives up waiting.
    static constexpr std::chrono::milliseconds kStopWait{5000};

    explicit StreamOwner(StreamEnvironment& environment);
    // Stops and joins both workers (bounded by kStopWait each).
    ~StreamOwner() override;
    StreamOwner(const StreamOwner&) = delete;
    StreamOwner& operator=(const StreamOwner&) = delete;

    // --- The stream ---
    // The user's Play: clears the pause; true when streaming runs afterwards.
    bool Start();
    // The user's Stop: false when a worker did not end within kStopWait (reported).
    bool Stop();
    // After a Stop that gave up: waits up to `bound` more for both workers to end; true when
    // none is left.
    bool WaitForWorkers(std::chrono::milliseconds bound);
    // The workers a stop gave up on have ended (window thread, told through the environment's
    // workersEndedFromWorker): a start that a hold's end could not make beside them is made now.
    void WorkersEnded();
    // A start waits for the end of the workers of a stop that gave up on them.
    bool StartOwed() const { return startWhenWorkersEnd_; }
    void TogglePause();
    void SetPaused(bool paused);
    bool Running() const { return flags_.running.load(); }
    bool Paused() const { return flags_.paused.load(); }
    StreamState State() const;

    // The sensor sends images (the grab thread's output-enabled flag); see the header comment.
    bool OutputEnabled() const { return grabber_.outputEnabled.load(); }
    void SetOutputEnabled(bool enabled);
    // The frame buffers are rebuilt for the sensor's size at the next start.
    void SetFormatChangePending() { formatChangePending_ = true; }
    bool FormatChangePending() const { return formatChangePending_; }

    // --- Holds ---
    bool pushStreamingState(HoldMode mode) override;
    void popStreamingState() override;
    // Pops every saved state, the newest first.
    void PopAll();
    // Forgets every saved state without restoring any (the session ends).
    void DropHolds();
    size_t HoldDepth() const { return holds_.size(); }

    // --- Observers --- (not owned; each removes itself before it goes)
    void AddObserver(StreamObserver& observer);
    void RemoveObserver(StreamObserver& observer);

    // --- The workers and what they share ---
    CCamera& grabber() { return grabber_; }
    CDisplay& display() { return display_; }
    const CDisplay& display() const { return display_; }
    FrameExchange& exchange() { return exchange_; }
    // Held around each grab, the display thread's register writes, overlay reads and still
    // grabs, and the bug report's register test. Nothing done under it takes it again: the
    // device library and the sensor control layer it calls never call back into the shell.
    std::mutex& cameraLock() { return cameraLock_; }

private:
    struct Saved {
        bool wantRunning;
        bool paused;
    };
    bool StartWorkers(bool askWithoutOutput);
    // A hold's end or the sensor's output coming back wants the stream running: started now, or
    // once the workers of a stop that gave up on them have ended.
    void StartWorkersOrWait(bool paused);
    bool StopWorkers();
    bool PrepareBuffers(_zi_camera_t* camera);
    void Publish();

    StreamEnvironment& environment_;
    StreamFlags flags_;
    FrameExchange exchange_;
    std::mutex cameraLock_;
    CCamera grabber_;
    CDisplay display_;
    size_t buffersFor_ = 0; // bufferSize the exchange was made for
    bool buffersReady_ = false;
    bool formatChangePending_ = true;
    // The stream was stopped because the sensor sends no images, and starts again when it does.
    bool resumeWhenOutputReturns_ = false;
    // A hold's end wanted the stream running while the workers of a stop that gave up on them
    // still ran; started (paused as saved) when they end.
    bool startWhenWorkersEnd_ = false;
    bool startPaused_ = false;
    // Workers of the last start that have not ended yet, and whether a stop gave up on them:
    // the last one to end then tells the window.
    std::atomic<int> workersRunning_{0};
    std::atomic<bool> workersLate_{false};
    std::vector<Saved> holds_;
    std::vector<StreamObserver*> observers_;
    StreamState published_;
};

} // namespace zi::shell
