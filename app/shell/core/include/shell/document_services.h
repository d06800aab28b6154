// What the document needs around it: the device library that opens the boards, the sensor
// control layer's register-change hook, and the view and frame (streaming state, holds, dialogs).
// The program plugs in the real ones; tests plug in scripted ones.
#pragma once

#include "zidlib.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zi::shell {

// The boards: zi_OpenCameras / zi_CloseCameras.
class CameraLibrary {
public:
    virtual ~CameraLibrary() = default;
    // cameras has room for ZI_MAX_CAMERAS pointers. Returns a device-library result code.
    virtual int openCameras(_zi_camera_t** cameras, unsigned short* count,
                            const char* sensorData) = 0;
    virtual void closeCameras() = 0;
    // Why no board could be reached at all, when the board layer knows (a malformed
    // ZIUSB_SIM names its bad entry); empty otherwise.
    virtual std::string boardProblem() const { return {}; }
    // Why the last openCameras refused a sensor description (the file, the line, what is
    // wrong), when it refused one; empty otherwise.
    virtual std::string descriptionProblem() const { return {}; }
    // Why the last openCameras matched no description when the board answered none of the
    // reads that identify its sensor (the board and the unanswered request); empty otherwise.
    virtual std::string silentBoard() const { return {}; }
    // Forgets what the camera's register cache holds: a write changed registers beyond itself.
    virtual void forgetCachedRegisters(_zi_camera_t* /*camera*/) {}
};

// Flags of the register-change hook (the sensor control layer's REGCHG_* values).
namespace regchg {
inline constexpr uint16_t kFormatChange = 1;
inline constexpr uint16_t kNoOutput = 2;
inline constexpr uint16_t kApplyAfterWrite = 4;
inline constexpr uint16_t kWarnUnsupportedReg = 8;
inline constexpr uint16_t kWarnUnsupportedCombination = 16;
inline constexpr uint16_t kWarnUnsupportedValue = 32;
inline constexpr uint16_t kInvalidateCache = 64;
inline constexpr uint32_t kPassApply = 0;
inline constexpr uint32_t kPassCheck = 1;
} // namespace regchg

class RegisterChangeHook {
public:
    virtual ~RegisterChangeHook() = default;
    virtual uint16_t onRegisterChanged(_zi_camera_t* camera, const zi_reg_t* reg, uint32_t oldValue,
                                       uint32_t newValue, uint32_t writableMask, uint32_t pass) = 0;
    // Takes the image format from the registers the sensor holds (SensorRefreshFormat); false
    // when a read failed or the format is not a frame.
    virtual bool refreshFormat(_zi_camera_t* /*camera*/) { return true; }
};

// Why a session ends: the document closes, or another description is opened in its place.
enum class SessionEnd { Close, Reopen };

// How a hold changes streaming after saving its state.
enum class HoldMode {
    Pause = 0, // pause the display
    Keep = 1,  // change nothing
    Stop = 2,  // stop streaming
};

// A stack of saved streaming states.
class HoldStack {
public:
    virtual ~HoldStack() = default;
    // Saves (running, paused) and applies the mode. Returns whether the state was saved: only a
    // saved state may be popped.
    virtual bool pushStreamingState(HoldMode) { return true; }
    // Puts the newest saved state back.
    virtual void popStreamingState() {}
};

// The view's and the main frame's side of the document. Every operation has a do-nothing
// default, so a document without a view (start-up, tests) works.
class DocumentHost : public HoldStack {
public:
    // Empties the hold stack, restoring the oldest saved state.
    virtual void popAllStreamingStates() {}
    virtual bool isStreaming() const { return false; }
    virtual void startStreaming() {}
    virtual void stopStreaming() {}
    // After a stop: waits up to `bound` for the stream's workers to have ended (a worker inside
    // a board request ends once the request returns); false when one still runs.
    virtual bool waitForStreamWorkers(std::chrono::milliseconds /*bound*/) { return true; }

    // The grab thread's output-enabled flag.
    virtual bool outputEnabled() const { return outputEnabled_; }
    virtual void setOutputEnabled(bool enabled) { outputEnabled_ = enabled; }
    virtual void setFormatChangePending() {}

    // The analysis dialog: pauses it when it is open and running; returns whether it was.
    virtual bool pauseAnalysisIfRunning() { return false; }
    virtual void resumeAnalysis() {}

    // The register log, when open.
    virtual void logRegisterWrite(_zi_camera_t*, const zi_reg_t&, uint16_t /*value*/,
                                  uint16_t /*mask*/) {}
    // The main frame's refresh of its dialogs after register changes.
    virtual void refreshDialogs() {}

    // The camera is about to go: drop every window, page and helper that points at it (and,
    // when the document closes, save the last session).
    virtual void sessionClosing(SessionEnd) {}
    // A camera was opened in place of one that was open: set the session up again and stream.
    virtual void sessionReopened() {}
    // The document's title changed.
    virtual void titleChanged() {}

private:
    bool outputEnabled_ = true;
};

// One saved streaming state, put back when the hold goes (and only when it was saved), so every
// path of the register road leaves the stack as it found it. A hold is made only by Take, as a
// local object: it cannot be copied, moved, emplaced or made on the heap, and it has no early
// release, so holds end in the reverse order of their making. A hold that is needed only on
// some paths is taken over a null stack on the others.
class StreamHold {
public:
    [[nodiscard]] static StreamHold Take(HoldStack& stack, HoldMode mode) {
        return StreamHold(&stack, mode);
    }
    // No hold at all when `stack` is null.
    [[nodiscard]] static StreamHold TakeIf(HoldStack* stack, HoldMode mode) {
        return StreamHold(stack, mode);
    }
    ~StreamHold() {
        if (saved_)
            stack_->popStreamingState();
    }
    StreamHold(const StreamHold&) = delete;
    StreamHold(StreamHold&&) = delete;
    StreamHold& operator=(const StreamHold&) = delete;
    StreamHold& operator=(StreamHold&&) = delete;
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;

    bool saved() const { return saved_; }

private:
    StreamHold(HoldStack* stack, HoldMode mode) : stack_(stack) {
        saved_ = stack_ != nullptr && stack_->pushStreamingState(mode);
    }

    HoldStack* stack_;
    bool saved_ = false;
};

} // namespace zi::shell
