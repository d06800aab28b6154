// The program's view: it carries the stream's commands (Play, Pause, Stop and the numbered hold
// operation) to the StreamOwner that holds the stream's state and workers, follows that owner's
// changes in the title and the menus, builds the SensorControlContext for the pages, reacts to
// the colour pipe's parameter changes and paints the picture.
#pragma once

#include "shell/camera_grab.h"
#include "shell/display_thread.h"
#include "shell/document_services.h"
#include "shell/frame_exchange.h"
#include "shell/preset_interpreter.h"
#include "shell/sensor_control_context.h"
#include "shell/stream_owner.h"
#include "shell/suspend_resume.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zi::shell {

class CDisplaySurface;
class CImageDoc;
class CMainFrame;
class CStartupWizard;
class QtMessageSink;
class SensorFrameQuestion;
class SuspendWatch;

class CImageView : public QWidget,
                   public DocumentHost,
                   private StreamEnvironment,
                   private StreamObserver {
    Q_OBJECT
public:
    // Saved (running, paused) states: at most this many.
    static constexpr size_t kMaxHolds = StreamOwner::kMaxHolds;

    explicit CImageView(CImageDoc& document, QWidget* parent = nullptr);
    ~CImageView() override;

    void setMainFrame(CMainFrame* frame) { frame_ = frame; }

    // --- Streaming (menu Play, Pause, Stop) ---
    void OnPlay() { StartStreaming(); }
    void OnPause() { PauseStreaming(); }
    void OnStop() { StopStreaming(); }
    // True when streaming runs afterwards.
    bool StartStreaming();
    // Stops both workers; false when one of them did not end within StreamOwner::kStopWait
    // (reported).
    bool StopStreaming();
    // Toggles the pause.
    void PauseStreaming();
    bool IsRunning() const { return stream_.Running(); }
    bool IsPaused() const { return stream_.Paused(); }
    // Operation 0 push (mode 0 pause, 1 keep, 2 stop), 1 pop, 2 "is the stack empty".
    uint8_t HoldStreaming(int operation, int mode);
    size_t holdDepth() const { return stream_.HoldDepth(); }
    // The one owner of the stream's state; title, menus and info bar observe it.
    StreamOwner& stream() { return stream_; }

    // --- Session ---
    // After a camera is opened; false without one.
    bool SetupSession();
    SensorControlContext* GetSensorControlContext() const { return context_.get(); }
    void SubscribeViewRegisters();
    void SetStatusText();
    QString StatusText() const;

    // The startup wizard, after a camera is opened: its answers continue the last session, or
    // run Default and Full Automatic (and bypass mode for one sensor). A wizard that is not
    // finished changes nothing.
    void RunStartupWizard();
    // Runs the wizard and says whether it was finished. Unset: modal, except on the offscreen
    // platform, where nobody could answer it and it is not shown.
    std::function<bool(CStartupWizard& wizard)> runStartupWizard;

    // --- Parameter reactions and commands ---
    void OnPipeParamChanged(int id, int value);
    void OnReset();
    void OnDefault();
    void OnFullAutomatic();
    void OnPreviewMode();
    void OnCaptureImage();
    void RecordVideo();
    // The one-click capture of the next shown frame into the "capture" folder of the program's
    // folder; a missing folder is offered to be made first. False when nothing was asked for.
    bool RequestSnapshot();
    // direction > 0 in, < 0 out, 0 back to 1x.
    void OnZoom(int direction);
    // Called by the info bar's statistics timer: asks whether to switch to 8-bit frames once
    // more than kDroppedFramesBeforeQuestion frames in a row came unusable from a board that
    // answers and whose registers give the frame expected, for a Bayer stream of more than 8
    // bits; once per start.
    void CheckDroppedFrames();
    static constexpr unsigned kDroppedFramesBeforeQuestion = 20;

    // The selection on the picture, in sensor pixels: 0 off, 1 row, 2 column, 3 rectangle,
    // 4 point.
    struct Selection {
        int mode = 0;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    const Selection& selection() const { return selection_; }
    QString SelectionText() const;
    // The one selection mode of the program, set from the Select menu or the right button: the
    // corners take the new mode's shape and the overlay, the title and the menu follow.
    void SetSelectionMode(int mode);

    // The view is as large as the picture at its zoom; the scroll area around it shows a part.
    // The scroll position: the window point of the view at the area's top left corner.
    QPoint ScrollPosition() const;

    int zoom() const { return zoom_; }
    bool fullAutomatic() const { return fullAutomatic_; }
    bool previewMode() const { return previewMode_; }
    bool recording() const { return recording_; }
    bool formatChangePending() const { return stream_.FormatChangePending(); }
    bool timer1Running() const { return timer1_.isActive(); }
    bool timer2Running() const { return timer2_.isActive(); }
    const QString& lastNotice() const { return lastNotice_; }
    const QString& lastNoticeTitle() const { return lastNoticeTitle_; }
    // How many notices the view has shown.
    size_t noticesShown() const { return noticesShown_; }
    // The program ends from under the event loop: the stream stops, then a recording is
    // finished and the capture settings are kept. Nothing is drawn or asked.
    void FinishBeforeExit();
    // What stops the stream before the machine sleeps and starts it after.
    SuspendWatch* suspendWatch() const { return suspendWatch_.get(); }

    CColorPipe& colorPipe() { return stream_.display().colorPipe(); }
    CDisplay& display() { return stream_.display(); }
    // The still capture and its settings (null without a session); the pages edit it.
    CStillCapture* stillCapture() const { return stream_.display().stillCapture(); }
    CCamera& grabber() { return stream_.grabber(); }
    // Held around each grab; whoever talks to the sensor beside the stream takes it too.
    std::mutex& CameraLock() { return stream_.cameraLock(); }
    FrameExchange& frameExchange() { return stream_.exchange(); }
    // The picture last shown (null before the first frame).
    QImage Picture() const;
    WindowHandle windowHandle() const { return handle_; }

    // What the main frame lends the view: running a section of the sensor's preset file (what
    // it did; status NotFound when the file has no such section), whether it has one, refreshing
    // the sensor-control dialog's active page and the menu checks. Unset ones do nothing.
    std::function<PresetRunResult(const std::string& section)> runPresetSection;
    std::function<bool(const std::string& section)> hasPresetSection;
    std::function<void()> refreshActivePage;
    std::function<void()> updateMenuChecks;
    // The sensor-control dialog: made the active window; shown with its capture page active;
    // the capture page refreshed (when the dialog has one).
    std::function<void()> activateSensorControl;
    std::function<void()> showCapturePage;
    std::function<void()> refreshCapturePage;
    // The black level page after each black-level measurement (when the dialog has one).
    std::function<void()> refreshBlackLevelPage;
    // The noise-measurement page refreshed (when the dialog has one): the run's progress and
    // state changed.
    std::function<void()> refreshNoiseMeasurePage;
    // The register dump's list of touched registers (register, bitfield or null), for the
    // pages' pfnTrackRegister.
    std::function<void(const char* reg, const char* bitfield)> trackRegister;

    // DocumentHost
    bool pushStreamingState(HoldMode mode) override;
    void popStreamingState() override;
    void popAllStreamingStates() override;
    bool isStreaming() const override { return IsRunning(); }
    void startStreaming() override { StartStreaming(); }
    void stopStreaming() override { StopStreaming(); }
    bool waitForStreamWorkers(std::chrono::milliseconds bound) override {
        return stream_.WaitForWorkers(bound);
    }
    bool outputEnabled() const override { return stream_.OutputEnabled(); }
    void setOutputEnabled(bool enabled) override { stream_.SetOutputEnabled(enabled); }
    void setFormatChangePending() override { stream_.SetFormatChangePending(); }
    bool pauseAnalysisIfRunning() override;
    void resumeAnalysis() override;
    void logRegisterWrite(_zi_camera_t* camera, const zi_reg_t& reg, uint16_t value,
                          uint16_t mask) override;
    void refreshDialogs() override;
    void sessionClosing(SessionEnd reason) override;
    void sessionReopened() override;
    void titleChanged() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The Preview button from the sensor's read mode, unless the board is skipped.
    void updatePreviewMode(_zi_camera_t* camera);
    // StreamEnvironment
    _zi_camera_t* streamCamera() override;
    std::recursive_mutex* registerRoad() override;
    DisplaySurface* surface() override;
    UnansweredBoard* unansweredBoard() override;
    void buffersRebuilt() override;
    bool confirmStartWithoutOutput() override;
    void streamNotice(const std::string& text) override;
    void streamNoticeFromWorker(const std::string& text) override;
    void framesMisfitFromWorker(const std::string& text, uint16_t result) override;
    void workersEndedFromWorker() override;
    // StreamObserver: the title, the timers, the info bar's statistics and the menus follow.
    void streamChanged(const StreamState& state) override;

    void onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void showNotice(const QString& text, const QString& title = {});
    void refreshPage();
    void menuChecks();
    // True when the section ran.
    bool runSection(const std::string& section);
    PresetRunResult runSectionResult(const std::string& section);
    // "Capture Mode" 1 and 7: into and out of a still capture.
    void StartCapture();
    void FinishCapture();
    // Recording into and out of the sensor's video readout ("Video Capture ON" and "OFF"); the
    // way out is the same whether the user or the recording itself ended it.
    void enterVideoReadout();
    void leaveVideoReadout();
    // Ends a recording in progress for a suspend, as Record video does; what it kept.
    std::optional<FinishedRecording> finishRecordingForSuspend();
    // Options 23 to 27 of the settings store into and out of the capture settings, and file
    // option 37 into and out of the colour pipe's noise-report file.
    void loadCaptureSettings();
    // Starts or stops timers 1 and 2 as the stream and the parameters say.
    void updateFrameTimers();
    void storeCaptureSettings();
    std::string programFolder() const;
    void buildSensorControlContext();
    QPoint imagePoint(const QPoint& windowPoint) const;
    // Hands the selection to the display thread; after every change of selection_.
    void publishSelection();
    QSize sensorSize() const;
    // Sizes the view to the picture (or, before the first one, the sensor's image) at the zoom.
    void resizeToPicture();
    void scrollPositionChanged();

    CImageDoc& document_;
    CMainFrame* frame_ = nullptr;
    std::unique_ptr<QtMessageSink> ownSink_; // when the document's sink is not a Qt one
    QtMessageSink* sink_ = nullptr;
    WindowHandle handle_ = 0;

    // Declared before the stream so that it outlives a worker that ends late.
    std::unique_ptr<CDisplaySurface> surface_;
    StreamOwner stream_{*this};
    // Stops the stream before the machine sleeps (nothing without a system bus).
    std::unique_ptr<SuspendWatch> suspendWatch_;
    // Asks the sensor what it sends when its frames do not fit the frame expected.
    std::unique_ptr<SensorFrameQuestion> frameQuestion_;

    bool fullAutomatic_ = false;
    bool recording_ = false;
    bool videoReadoutEntered_ = false; // "Video Capture ON" ran for the recording
    bool previewMode_ = false;
    int zoom_ = 2;
    Selection selection_;
    bool buttonDown_ = false;
    QPoint pressed_;
    // The dropped-frame question for `unusableFrames` frames in a row that came unusable; true
    // when it was asked.
    bool askAboutDataSize(unsigned unusableFrames);
    bool droppedFrameCheckArmed_ = true;
    bool shownRunning_ = false; // what streamChanged last saw
    // Timers 1 and 2 (automatic white balance, defect detection) make the display thread work
    // on the frames that come: they run while frames come (playing, not paused, the board
    // delivering), and sleep otherwise.
    QTimer timer1_;
    QTimer timer2_;
    std::unique_ptr<SensorControlContext> context_;
    QString lastNotice_;
    QString lastNoticeTitle_;
    size_t noticesShown_ = 0;
    // What the display thread was last told of the video file (Record video sends the name
    // again only when it changed).
    std::string lastVideoFile_;
    bool lastVideoIncrement_ = false;
};

} // namespace zi::shell
