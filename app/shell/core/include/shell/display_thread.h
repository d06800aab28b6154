// CDisplay: the display thread and its colour pipe. Each round it services the command word,
// takes the newest frame from the frame exchange (or, while a still capture runs, the still the
// capture state names), runs the per-frame sequence, writes back the register changes the
// sequence queued, keeps, snapshots and records the picture as the capture state and the
// commands ask, and hands the picture to the display surface. It never changes the run flag and
// never waits for the user-interface thread: it reports by posting.
#pragma once

#include "shell/analysis_worker.h"
#include "shell/cursor_sample.h"
#include "shell/display_surface.h"
#include "shell/frame_exchange.h"
#include "shell/frame_sequence.h"
#include "shell/frame_timer.h"
#include "shell/messages.h"
#include "shell/still_capture.h"
#include "shell/unanswered_board.h"
#include "shell/video_recorder.h"
#include "shell/view_selection.h"
#include "shell/worker_thread.h"

#include "imaging/color_pipe.h"
#include "imaging/message_sink.h"

#include "zidlib.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct zi_regList_t;

namespace zi::shell {

struct StreamFlags;

// Display commands (the command word).
enum DisplayCommand : uint32_t {
    kCmdNone = 0,
    kCmdResetRecordCounter = 1,
    kCmdVideoFormat = 2,
    kCmdVideoFile = 3,
    kCmdStartRecording = 4,
    kCmdEndRecording = 5,
    kCmdVideoIncrement = 6,
    kCmdStillFile = 7,
    kCmdStillIncrement = 8,
    kCmdHideRecordCounter = 9,
    kCmdShowFps = 10,
    kCmdHideFps = 11,
};

// What a notice (WM_DISPLAY_NOTICE, wParam) tells the user; the user-interface thread shows it.
enum DisplayNotice : uint32_t {
    kNoticeNoMemory = 1,      // the thread could not get its buffers and ended
    kNoticeFileNotFound = 2,  // "Could Not Locate Directory or File Name"
    kNoticeConfigureFile = 3, // "Please Configure File Name"
    kNoticeRegisterWriteFailed = 4,
    kNoticeTexts = 5, // texts of the thread's own (capture results, a stopped recording, a
                      // file name it could not use): CDisplay::TakeNoticeTexts
};

// A notice of the thread's own: the window's title (empty: the program's) and the text.
struct DisplayNoticeMessage {
    std::string title;
    std::string text;
    bool operator==(const DisplayNoticeMessage&) const = default;
};

// The title of the one-click capture's notice.
inline constexpr const char* kCaptureMessageTitle = "Capture message";
const char* DisplayNoticeText(uint32_t notice);

// WM_REGISTER_READBACK carries the address space with the address: wParam = space << 8 | address.
inline uintptr_t PackReadback(uint16_t addressSpace, uint8_t address) {
    return (uintptr_t{addressSpace} << 8) | address;
}
inline uint16_t ReadbackSpace(uintptr_t wParam) {
    return static_cast<uint16_t>(wParam >> 8);
}
inline uint8_t ReadbackAddress(uintptr_t wParam) {
    return static_cast<uint8_t>(wParam & 0xFF);
}

// The colour pipe's posts, to the view through the shell's sink.
class PipeMessagePoster : public imaging::MessageSink {
public:
    PipeMessagePoster(zi::shell::MessageSink& sink, WindowHandle window)
        : sink_(sink), window_(window) {}
    void post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        sink_.postMessage(window_, message, wParam, lParam);
    }

private:
    zi::shell::MessageSink& sink_;
    WindowHandle window_;
};

// Writes every queued entry under the sensor's synchronised-change hold, with the grab thread
// held and the camera's lock taken, then posts WM_REGISTER_READBACK for each register written
// and empties the list. A bitfield entry changes only its field. When the register road is busy
// (the user-interface thread is in the middle of a read-modify-write) nothing is written and the
// list is kept for the next round: returns false then.
// The list stops early, leaving the rest unwritten, once `running` (when given) is clear or a
// request went unanswered until the driver's time-out (the rest would wait out the same
// time-out); the synchronised-change hold is released all the same. The writes
// follow the thread's gate (sensorctl::CurrentReadGate): a board it skips gets none of them.
bool WriteQueuedRegisters(_zi_camera_t* camera, zi_regList_t& list,
                          std::mutex& cameraLock, std::recursive_mutex* registerRoad,
                          std::atomic<bool>& grabHold, MessageSink* sink, WindowHandle owner,
                          const std::atomic<bool>* running = nullptr);

// The sensor's white-balance zones for the overlay: "ZONE_FLAG_1" read from the sensor and the
// family's zone size, with the grab thread held and the camera's lock taken. Nothing when the
// register road is busy (a read-modify-write in progress), the sensor has no such register or
// the read fails.
std::optional<imaging::SensorZones> ReadSensorZones(_zi_camera_t* camera,
                                                    std::mutex& cameraLock,
                                                    std::recursive_mutex* registerRoad,
                                                    std::atomic<bool>& grabHold);
// The sensor's auto-exposure tile grid ("X0_SLASH5" to "Y5_SLASH5") from the register cache, the
// same way; nothing when a register is missing or the register road is busy.
std::optional<imaging::SensorWindowGrid> ReadSensorWindows(_zi_camera_t* camera,
                                                           std::mutex& cameraLock,
                                                           std::recursive_mutex* registerRoad,
                                                           std::atomic<bool>& grabHold);

class CDisplay {
public:
    // How long the user-interface thread waits for the thread to take a command.
    static constexpr std::chrono::milliseconds kCommandWait{2000};
    // How long it waits for a command taken to be carried out (finishing a recording's files on
    // a slow disk); it only keeps the window from waiting for ever.
    static constexpr std::chrono::milliseconds kCommandRunWait{60000};

    CDisplay();
    ~CDisplay();
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    CColorPipe& colorPipe() { return *colorPipe_; }

    // The camera, and where messages to the view go; a new still capture for it (a recording
    // in progress ends first). Only while the thread is not running.
    void SetCamera(_zi_camera_t* camera, MessageSink* sink, WindowHandle owner);
    // The still capture of the camera (null without one); lives until the next SetCamera.
    CStillCapture* stillCapture() const { return stillCapture_.get(); }

    // The one-click capture of the next shown frame into the "capture" folder under
    // `baseDirectory` (which the caller has made sure exists); the result comes as a notice.
    void RequestSnapshot(const std::string& baseDirectory);
    bool SnapshotPending() const { return screenCaptureRequest_.load(); }
    // The texts kNoticeTexts notices announced, oldest first; they are handed out once.
    std::vector<DisplayNoticeMessage> TakeNoticeTexts();

    struct StartArgs {
        FrameExchange* exchange = nullptr;
        const StreamFlags* flags = nullptr;
        std::mutex* cameraLock = nullptr;
        std::recursive_mutex* registerRoad = nullptr; // may be null
        std::atomic<bool>* grabHold = nullptr;
        DisplaySurface* surface = nullptr; // may be null: nothing is drawn
        // The document's rule for a board that does not answer (may be null): the thread's
        // sensor reads follow it, and what it has to say goes to tellFromThread.
        UnansweredBoard* unanswered = nullptr;
        std::function<void(const std::string&)> tellFromThread;
    };
    // Starts DisplayThread; false while a thread of an earlier start still lives.
    bool Start(const StartArgs& args);
    bool Join(std::chrono::milliseconds bound) { return thread_.Join(bound); }
    bool ThreadAlive() { return thread_.Alive(); }

    // The command handshake: the arguments, then the word; sleeps (bounded) until the thread has
    // carried the command out. Without a running thread the command is carried out at once on
    // the caller's thread. True when it was carried out. A command the thread did not take within
    // kCommandWait is withdrawn (false), except the end of a recording: that one is owed and the
    // thread carries it out before anything else it does, or as it ends; WM_RECORDING_STOPPED
    // says when. A command the thread has taken is never withdrawn.
    bool SendCommand(uint32_t command, uint32_t argument1 = 0, const std::string& argument2 = {});
    // A command's sender waits now for the thread (any thread may ask).
    bool CommandPending() const { return sendersWaiting_.load() != 0; }
    // Ends the thread's wait for a frame or a change: to stop, to look at a changed capture
    // state, or to show a held frame again with what changed around it (a parameter, the
    // selection, a register).
    void Wake();
    // The longest the thread sleeps without being woken while no frame comes or while it holds
    // a frame: every change it waits for wakes it, so this only makes good a wake that was
    // lost. Tests raise it to see that only a wake ends the wait.
    static constexpr int64_t kIdleWaitMs = 60'000;
    std::atomic<int64_t> idleWaitMs{kIdleWaitMs};

    // Called on the thread as its last act (after its work, before it counts as ended).
    std::function<void()> threadEnded;

    CFrameTimer frameTimer;
    // The view's selection, published by the view whenever it changes; one copy per round.
    SelectionMailbox selection;
    std::atomic<bool> frozen{false};
    std::atomic<bool> overlayEnabled{false};
    std::atomic<bool> showFps{false};
    std::atomic<bool> hideRecordCounter{false};
    std::atomic<float> fps{0.0f};
    std::atomic<int32_t> displayRate{0}; // frames per second limit, used from 1 to 1000
    std::atomic<uint32_t> threadStarts{0};
    std::atomic<uint64_t> framesShown{0};
    std::atomic<bool> failed{false}; // the last thread ended for want of memory

    // The view's cursor over the picture, in sensor pixels (negative: none), and what the
    // thread last found under it for the info bar.
    void SetCursor(int x, int y);
    std::optional<CursorSample> cursorSample() const;

    // The analysis graph's copy of each shown picture, while an analysis runs. The thread fills
    // it under the tap's lock: once DetachAnalysis has returned, the thread neither fills the copy
    // nor holds it.
    void AttachAnalysis(std::shared_ptr<AnalysisFrameCopy> copy);
    void DetachAnalysis();
    bool AnalysisAttached() const;

    // The recording the commands drive; the display thread hands it every new live frame.
    CVideoRecorder recorder;
    std::atomic<bool> stillIncrement{false};

private:
    void DisplayThread(StartArgs args);
    void ServiceCommand();
    // The thread has left its loop: the command owed now is carried out, and later ones are
    // carried out by their senders.
    void StopTakingCommands();
    void ProcessDisplayCommand(uint32_t command, uint32_t argument1, const std::string& argument2);
    void Notify(uint32_t notice);
    void PostNoticeText(std::string title, std::string text);
    void PostToOwner(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Capture state 2: the stills into the capture and the first into the frame; false when
    // there is nothing to show this round.
    bool GrabStill(const StartArgs& args, RawFrame*& currentBuffer);
    // The snapshot of the picture as shown (before any marks), then its notice.
    void TakeSnapshot(const imaging::FrameBuffer& picture, const RawFrame& raw,
                      const StartArgs& args);
    void RecordFrame(const imaging::FrameBuffer& picture, const RawFrame& raw,
                     const FrameSelection& selection, bool afterGap);
    void DrawTexts(DisplaySurface& surface, const FrameSelection& selection, int state);
    void NoteCursorSample(const RawFrame& raw, const imaging::FrameBuffer& picture);

    std::unique_ptr<CColorPipe> colorPipe_;
    std::unique_ptr<PipeMessagePoster> poster_;
    std::unique_ptr<CStillCapture> stillCapture_;
    std::atomic<bool> screenCaptureRequest_{false};
    mutable std::mutex analysisLock_; // guards analysis_
    std::shared_ptr<AnalysisFrameCopy> analysis_;
    std::mutex noticeLock_; // guards snapshotDirectory_ and noticeTexts_
    std::string snapshotDirectory_;
    std::vector<DisplayNoticeMessage> noticeTexts_;
    _zi_camera_t* deviceCamera_ = nullptr;
    MessageSink* sink_ = nullptr;
    WindowHandle owner_ = 0;

    // The exchange of the running thread, for Wake; set at Start.
    std::atomic<FrameExchange*> exchange_{nullptr};
    // The command word and its arguments; written under commandLock_. The thread takes the
    // word (commandInHand_) with a copy of the arguments before it carries it out, so a sender
    // cannot withdraw or overwrite a command in progress; it sets the word back to 0 when done.
    std::atomic<uint32_t> command_{0};
    std::mutex commandLock_;
    std::condition_variable commandChanged_; // taken, done, or no thread takes commands any more
    bool commandInHand_ = false;
    // The sender of the end of a recording stopped waiting: the thread posts
    // WM_RECORDING_STOPPED when it has carried it out.
    bool endOwed_ = false;
    // A thread runs that takes commands; cleared once it has taken its last one.
    bool takingCommands_ = false;
    uint32_t argument1_ = 0;
    std::string argument2_;
    std::atomic<int> sendersWaiting_{0};
    std::string videoFileName_;
    std::string stillFileName_;

    // x in the high and y in the low 32 bits, so both are taken together; -1: no cursor.
    std::atomic<int64_t> cursor_{-1};
    mutable std::mutex cursorLock_; // guards cursorSample_
    std::optional<CursorSample> cursorSample_;

    WorkerThread thread_;
    std::atomic<std::thread::id> threadId_{}; // the display thread's, once it runs
};

} // namespace zi::shell
