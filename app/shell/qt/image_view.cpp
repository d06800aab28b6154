#include "image_view.h"

#include "display_surface.h"
#include "main_frame.h"
#include "qt_message_sink.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/register_lookup.h"
#include "shell/sensor_frame_question.h"
#include "shell/text_helpers.h"
#include "shell/warnings.h"
#include "shell_message_event.h"
#include "suspend_watch.h"

#include "imaging/pipe_params.h"
#include "sensorctl/feature_dispatch.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/sensor_readers.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace zi::shell {
namespace param = imaging::param;

CImageView::CImageView(CImageDoc& document, QWidget* parent)
    : QWidget(parent), document_(document) {
    sink_ = dynamic_cast<QtMessageSink*>(&document_.GetMessageSink());
    if (sink_ == nullptr) {
        ownSink_ = std::make_unique<QtMessageSink>();
        sink_ = ownSink_.get();
    }
    handle_ = sink_->registerReceiver(this);
    surface_ = std::make_unique<CDisplaySurface>(sink_, handle_);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true); // the cursor position shows in the title while it moves
    setMinimumSize(64, 48);

    timer1_.setInterval(500);
    timer2_.setInterval(2000);
    // Timer 1 asks for a white-balance step, timer 2 for a defect detection. A board that has
    // fallen silent sends no frame to step on: they sleep until its frames come again.
    connect(&timer1_, &QTimer::timeout, this, [this] {
        colorPipe().SetParam(param::AutoWhiteBalanceDirty, 1);
        updateFrameTimers();
    });
    connect(&timer2_, &QTimer::timeout, this, [this] {
        colorPipe().SetParam(param::DefectDetectDirty, 1);
        updateFrameTimers();
    });
    stream_.AddObserver(*this);
    SuspendResume::Actions suspend;
    suspend.stopStream = [this] { StopStreaming(); };
    suspend.finishRecording = [this] { return finishRecordingForSuspend(); };
    suspend.readFormatAgain = [this] {
        const bool answered = document_.ReadFormatAgain();
        updatePreviewMode(document_.GetCamera());
        return answered;
    };
    suspend.startStream = [this] { return StartStreaming(); };
    suspend.notice = [this](const std::string& text) { showNotice(QString::fromStdString(text)); };
    suspendWatch_ = std::make_unique<SuspendWatch>(stream_, std::move(suspend));
    SensorFrameQuestion::Actions question;
    question.notice = [this](const std::string& text) { showNotice(QString::fromStdString(text)); };
    question.askAgainAfter = [this](std::chrono::milliseconds delay) {
        QTimer::singleShot(delay, this, [this] {
            if (frameQuestion_)
                frameQuestion_->AskAgain();
        });
    };
    question.refreshDialogs = [this] {
        // The Preview button shows the readout the sensor was found in, as the windows do.
        updatePreviewMode(document_.GetCamera());
        refreshDialogs();
        menuChecks();
    };
    question.framesUnexplained = [this](unsigned unusableFrames) {
        return askAboutDataSize(unusableFrames);
    };
    frameQuestion_ = std::make_unique<SensorFrameQuestion>(document_, stream_, std::move(question));
}

CImageView::~CImageView() {
    // No status text now: the window around the view is being taken apart.
    frameQuestion_.reset();
    suspendWatch_.reset();
    stream_.RemoveObserver(*this);
    timer1_.stop();
    timer2_.stop();
    stream_.Stop();
    storeCaptureSettings();
    display().SetCamera(nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// Streaming: the stream's owner does the work; the view follows what it says.

_zi_camera_t* CImageView::streamCamera() {
    return document_.GetCamera();
}

std::recursive_mutex* CImageView::registerRoad() {
    return &document_.RegisterRoadLock();
}

UnansweredBoard* CImageView::unansweredBoard() {
    return &document_.GetUnansweredBoard();
}

DisplaySurface* CImageView::surface() {
    return surface_.get();
}

void CImageView::buffersRebuilt() {
    surface_->Clear();
}

bool CImageView::confirmStartWithoutOutput() {
    return document_.Ask(kWarningAlwaysShown, kMsgPlayNotPossible);
}

void CImageView::streamNotice(const std::string& text) {
    showNotice(QString::fromStdString(text));
}

void CImageView::streamNoticeFromWorker(const std::string& text) {
    // Shown by the window thread; a view that is gone by then shows nothing. A notice of a board
    // that fell silent stops the frame timers now rather than at their next tick (up to 2 s on).
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            updateFrameTimers();
            showNotice(QString::fromStdString(text));
        },
        Qt::QueuedConnection);
}

void CImageView::workersEndedFromWorker() {
    // A view that is gone by then starts nothing.
    QMetaObject::invokeMethod(this, [this] { stream_.WorkersEnded(); }, Qt::QueuedConnection);
}

void CImageView::framesMisfitFromWorker(const std::string& text, uint16_t result) {
    // Asked by the window thread; a view that is gone by then asks nothing.
    QMetaObject::invokeMethod(
        this,
        [this, text, result] {
            updateFrameTimers(); // the board's frames do not come as expected: nothing to step on
            if (frameQuestion_)
                frameQuestion_->FramesMisfit(text, result);
        },
        Qt::QueuedConnection);
}

void CImageView::streamChanged(const StreamState& state) {
    if (state.running && !shownRunning_)
        droppedFrameCheckArmed_ = true; // armed at every start
    shownRunning_ = state.running;
    if (state.running) {
        // A recording goes on across a stop (a still taken meanwhile): the display still has it.
        recording_ = display().recorder.recording.load();
    } else {
        update();
    }
    updateFrameTimers();
    // A paused stream changes none of the figures: the statistics sleep until it goes on.
    if (frame_ != nullptr)
        frame_->EnableStatistics(state.running && !state.paused);
    SetStatusText();
    menuChecks();
}

void CImageView::updateFrameTimers() {
    const bool framesCome = IsRunning() && !IsPaused() && !grabber().boardSilent.load();
    const auto run = [](QTimer& timer, bool on) {
        if (on && !timer.isActive())
            timer.start();
        else if (!on)
            timer.stop();
    };
    run(timer1_, framesCome && colorPipe().GetParam(param::WhiteBalance) == 1);
    run(timer2_, framesCome && colorPipe().GetParam(param::DefectAutoDefectCorrection) != 0);
}

bool CImageView::StartStreaming() {
    return stream_.Start();
}

bool CImageView::StopStreaming() {
    return stream_.Stop();
}

void CImageView::PauseStreaming() {
    stream_.TogglePause();
}

uint8_t CImageView::HoldStreaming(int operation, int mode) {
    switch (operation) {
    case 0:
        stream_.pushStreamingState(mode == 0   ? HoldMode::Pause
                                   : mode == 2 ? HoldMode::Stop
                                               : HoldMode::Keep);
        return 1;
    case 1:
        stream_.popStreamingState();
        return 1;
    case 2:
        return stream_.HoldDepth() == 0 ? 1 : 0;
    default:
        return 0;
    }
}

bool CImageView::pushStreamingState(HoldMode mode) {
    return stream_.pushStreamingState(mode);
}

void CImageView::popStreamingState() {
    stream_.popStreamingState();
}

void CImageView::popAllStreamingStates() {
    stream_.PopAll();
}

QImage CImageView::Picture() const {
    return surface_->Front();
}

// ---------------------------------------------------------------------------------------------
// Session

bool CImageView::SetupSession() {
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr)
        return false;
    StopStreaming();
    document_.CheckAllRegisters();
    const zi_sensor_t* sensor = camera->sensor;
    if (sensor && zi_IsBayer(camera) && !zi_IsSOC(camera) &&
        !(sensor->sensorType == ZI_S111 && camera->productID == ZI_TUNDRA) &&
        sensor->sensorType != ZI_S103 && camera->updateFrameSize) {
        camera->updateFrameSize(camera, 0, 0, 8, 0);
    }
    stream_.SetFormatChangePending();
    storeCaptureSettings();
    display().SetCamera(camera, sink_, handle_);
    recording_ = false;
    SubscribeViewRegisters();
    SetStatusText();
    resizeToPicture();
    loadCaptureSettings();
    buildSensorControlContext();
    return true;
}

std::string CImageView::programFolder() const {
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

void CImageView::loadCaptureSettings() {
    const CIniSettings& settings = document_.GetSettings();
    // The default files lie in "capture" under the program's folder, named with this system's own
    // separator so the pages and Vistrel.ini show one kind of path.
    const std::string folder = programFolder();
    // The file the noise page offers: the one of the last run of the program.
    colorPipe().noiseResultFileName = settings.GetFileOption(
        kOptNoiseMeasurementFile, FormatString("%s/capture/noise.txt", folder.c_str()));
    CStillCapture* capture = stillCapture();
    if (capture == nullptr)
        return;
    CaptureSettings& s = capture->settings;
    s.videoFormat = static_cast<uint32_t>(settings.GetOption(kOptVidCapFormat));
    s.videoIncrement = settings.GetOptionBool(kOptVidCapFileNameIncrement);
    s.videoBaseName = settings.GetFileOption(
        kOptVidCapFile, FormatString("%s/capture/video.avi", folder.c_str()));
    s.increment = settings.GetOptionBool(kOptCaptureFileNameIncrement);
    s.baseName = settings.GetFileOption(kOptCaptureFile,
                                        FormatString("%s/capture/capture", folder.c_str()));
}

void CImageView::storeCaptureSettings() {
    CIniSettings& settings = document_.GetSettings();
    const CIniSettings::Batch oneSave(settings);
    // Empty before the first session has filled it: the stored name (or the default) stays.
    if (!colorPipe().noiseResultFileName.empty())
        settings.SetFileOption(kOptNoiseMeasurementFile, colorPipe().noiseResultFileName);
    const CStillCapture* capture = stillCapture();
    if (capture == nullptr)
        return;
    const CaptureSettings& s = capture->settings;
    settings.SetOptionBool(kOptVidCapFileNameIncrement, s.videoIncrement);
    settings.SetOption(kOptVidCapFormat, static_cast<int>(s.videoFormat));
    settings.SetFileOption(kOptVidCapFile, s.videoBaseName);
    settings.SetOptionBool(kOptCaptureFileNameIncrement, s.increment);
    settings.SetFileOption(kOptCaptureFile, s.baseName);
}

void CImageView::buildSensorControlContext() {
    auto context = std::make_unique<SensorControlContext>();
    context->camera = document_.GetCamera();
    if (context->camera && context->camera->sensor) {
        context->reserved =
            CImageDoc::FindSensorFiles(context->camera->sensor->sensorFileName).value_or("");
    }
    context->colorPipe = &colorPipe();
    context->watchList = document_.GetWatchList();
    CImageDoc* document = &document_;
    context->pfnReadRegister = [document](const char* reg,
                                          bool cacheBracket) -> std::optional<uint16_t> {
        if (reg == nullptr)
            return std::nullopt;
        const zi_reg_t* found = FindSensorRegister(document->GetCamera(), reg);
        if (found == nullptr)
            return std::nullopt;
        const std::optional<uint16_t> value = document->ReadRegisterValue(found, cacheBracket);
        // The pages show what was known last while the board is skipped.
        if (!value && document->BoardSkipped())
            return document->LastKnownValue(found);
        return value;
    };
    context->pfnWriteRegister = [document](const char* reg, uint16_t value) {
        if (reg == nullptr)
            return false;
        zi_reg_t* found = FindSensorRegister(document->GetCamera(), reg);
        return found != nullptr && document->WriteRegister(found, value);
    };
    context->pfnBoardSkipped = [document] { return document->BoardSkipped(); };
    context->pfnTrackRegister = [this](const char* reg, const char* bitfield) {
        if (trackRegister && reg != nullptr)
            trackRegister(reg, bitfield);
    };
    context->pfnGetVideoState = [this](int kind) {
        switch (kind) {
        case VIDEO_STATE_PAUSED:
            return IsPaused() ? 1 : 0;
        case VIDEO_STATE_RUNNING:
            return IsRunning() ? 1 : 0;
        case VIDEO_STATE_STOPPED:
            return IsRunning() ? 0 : 1;
        default:
            return 0;
        }
    };
    context->pfnSetVideoState = [this](int kind, int value) {
        switch (kind) {
        case VIDEO_STATE_PAUSED:
            // A page's pause bracket ends here too: the Pause button follows it.
            stream_.SetPaused(value != 0);
            break;
        case VIDEO_STATE_RUNNING:
            StartStreaming();
            break;
        case VIDEO_STATE_STOPPED:
            StopStreaming();
            break;
        default:
            break;
        }
        // The toolbar's Play, Pause and Stop follow what the pages' brackets did to the stream.
        menuChecks();
    };
    context_ = std::move(context);
}

void CImageView::SubscribeViewRegisters() {
    _zi_camera_t* camera = document_.GetCamera();
    RegisterWatchList* list = document_.GetWatchList();
    if (camera == nullptr || list == nullptr)
        return;
    if (const zi_reg_t* darkTarget = SensorGetDarkTargetRegister(camera)) {
        const auto value = static_cast<uint16_t>(SensorGetDarkTarget(camera));
        colorPipe().SetParam(param::TrueBlackLevel, value);
        AddRegisterWatcher(list, 0, camera, darkTarget->unique_desc, value, handle_, 0);
    }
    if (const zi_reg_t* lumaClip = SensorGetLumaClipRegister(camera)) {
        const auto value = static_cast<uint16_t>(SensorGetLumaClip(camera));
        colorPipe().SetParam(param::LumaClipLo, value & 0xFF);
        colorPipe().SetParam(param::LumaClipHi, value >> 8);
        AddRegisterWatcher(list, 0, camera, lumaClip->unique_desc, value, handle_, 1);
    }
}

QString CImageView::StatusText() const {
    _zi_camera_t* camera = document_.GetCamera();
    const std::string sensorText =
        camera && camera->sensor
            ? std::string(camera->sensor->sensorName,
                          strnlen(camera->sensor->sensorName, sizeof camera->sensor->sensorName))
            : std::string();
    const std::string zoomText =
        zoom_ == 2 ? std::string() : FormatString("[%.1f X zoom]", zoom_ * 0.5);
    const std::string pausedText = IsPaused() ? "<PAUSED>" : "";
    const std::string selectionText = SelectionText().toStdString();
    if (IsRunning()) {
        return QString::fromStdString(FormatString("%s %s %s %s", sensorText.c_str(),
                                                   zoomText.c_str(), pausedText.c_str(),
                                                   selectionText.c_str()));
    }
    return QString::fromStdString(
        FormatString("%s <STOPPED> %s", sensorText.c_str(), selectionText.c_str()));
}

void CImageView::SetStatusText() {
    QWidget* top = window();
    if (top != nullptr && top != this)
        top->setWindowTitle(StatusText());
}

void CImageView::sessionClosing(SessionEnd reason) {
    StopStreaming();
    stream_.DropHolds();
    // The pages go first, then what they were handed; the colour pipe lets go of the camera
    // before the document closes it.
    if (frame_ != nullptr)
        frame_->DestroyControlBars(reason);
    context_.reset();
    // The capture settings (which the pages may have changed) outlive the session in the
    // settings store; a recording of the camera ends here.
    storeCaptureSettings();
    display().SetCamera(nullptr, nullptr, 0);
    recording_ = false;
}

void CImageView::sessionReopened() {
    SetupSession();
    StartStreaming();
    if (frame_ != nullptr)
        frame_->RefreshDialogs();
}

void CImageView::titleChanged() {
    QWidget* top = window();
    if (top != nullptr && top != this)
        top->setWindowTitle(QString::fromStdString(document_.GetTitle()));
}

void CImageView::logRegisterWrite(_zi_camera_t* camera, const zi_reg_t& reg, uint16_t value,
                                  uint16_t mask) {
    if (frame_ != nullptr)
        frame_->LogRegisterWrite(camera, reg, value, mask);
    // A held frame's overlays that read the sensor (zones, windows) show the write.
    display().Wake();
}

bool CImageView::pauseAnalysisIfRunning() {
    return frame_ != nullptr && frame_->PauseAnalysisIfRunning();
}

void CImageView::resumeAnalysis() {
    if (frame_ != nullptr)
        frame_->ResumeAnalysis();
}

void CImageView::refreshDialogs() {
    if (frame_ != nullptr)
        frame_->RefreshDialogs();
}

void CImageView::refreshPage() {
    if (refreshActivePage)
        refreshActivePage();
}

void CImageView::menuChecks() {
    if (updateMenuChecks)
        updateMenuChecks();
}

bool CImageView::runSection(const std::string& section) {
    return runSectionResult(section).status == PresetRunStatus::Ran;
}

PresetRunResult CImageView::runSectionResult(const std::string& section) {
    return runPresetSection ? runPresetSection(section) : PresetRunResult{};
}

void CImageView::showNotice(const QString& text, const QString& title) {
    lastNotice_ = text;
    lastNoticeTitle_ = title;
    ++noticesShown_;
    std::fprintf(stderr, "Vistrel: %s%s%s\n", title.toLocal8Bit().constData(),
                 title.isEmpty() ? "" : ": ", text.toLocal8Bit().constData());
    // Not modal: a notice never holds up the stream or the caller.
    document_.Notify(text.toStdString(), title.toStdString());
}

// ---------------------------------------------------------------------------------------------
// Messages

bool CImageView::event(QEvent* event) {
    if (event->type() == ShellMessageEvent::eventType()) {
        const auto* message = static_cast<ShellMessageEvent*>(event);
        onMessage(message->message(), message->wParam(), message->lParam());
        return true;
    }
    return QWidget::event(event);
}

void CImageView::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_REGISTER_CHANGED: {
        _zi_camera_t* camera = document_.GetCamera();
        if (wParam == 0 && camera != nullptr) {
            const auto darkTarget = static_cast<int>(SensorGetDarkTarget(camera));
            // Not read from a board that is skipped: the level stays what was known.
            if (!document_.BoardSkipped())
                colorPipe().SetParam(param::TrueBlackLevel, darkTarget);
        } else if (wParam == 1) {
            colorPipe().SetParam(param::LumaClipLo, static_cast<int>(lParam & 0xFF));
            colorPipe().SetParam(param::LumaClipHi, static_cast<int>((lParam >> 8) & 0xFF));
        }
        break;
    }
    case WM_PIPE_PARAM_CHANGED:
        OnPipeParamChanged(static_cast<int>(wParam), static_cast<int>(lParam));
        break;
    case WM_REGISTER_READBACK:
        document_.KnowRegisterValue(static_cast<uint8_t>(ReadbackSpace(wParam)),
                                    ReadbackAddress(wParam), static_cast<uint16_t>(lParam));
        NotifyRegisterWatchers(document_.GetWatchList(),
                               static_cast<uint8_t>(ReadbackSpace(wParam)), ReadbackAddress(wParam),
                               static_cast<uint16_t>(lParam));
        break;
    case WM_RECORDING_STOPPED:
        // A recording that ended by itself (a failed write, a full file) leaves the sensor as a
        // stop by the user does; its notice came with it. One the user ended is done already.
        if (recording_ && !display().recorder.recording.load()) {
            recording_ = false;
            leaveVideoReadout();
        }
        menuChecks();
        break;
    case WM_DISPLAY_NOTICE:
        if (wParam == kNoticeNoMemory)
            StopStreaming();
        if (wParam == kNoticeTexts) {
            for (const DisplayNoticeMessage& notice : display().TakeNoticeTexts())
                showNotice(QString::fromStdString(notice.text),
                           QString::fromStdString(notice.title));
        } else {
            showNotice(QString::fromUtf8(DisplayNoticeText(static_cast<uint32_t>(wParam))));
        }
        break;
    case kPictureReadyMessage:
        surface_->RepaintDone();
        resizeToPicture();
        update();
        if (frame_ != nullptr)
            frame_->StatisticsFramesArrived();
        updateFrameTimers();
        break;
    default:
        break;
    }
}

void CImageView::OnPipeParamChanged(int id, int value) {
    switch (id) {
    case param::BitDepth: {
        _zi_camera_t* camera = document_.GetCamera();
        if (camera == nullptr || !zi_IsBayer(camera))
            break;
        {
            const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
            if (camera->updateFrameSize)
                camera->updateFrameSize(camera, 0, 0, static_cast<uint8_t>(value), 0);
            stream_.SetFormatChangePending();
            refreshDialogs();
        }
        menuChecks();
        refreshPage();
        break;
    }
    case param::BlackLevelFrames:
        if (refreshBlackLevelPage)
            refreshBlackLevelPage();
        break;
    case param::DefectAutoDefectCorrection:
        updateFrameTimers();
        break;
    case param::SoftwareGain:
    case param::WbManualLeft: // posted by an automatic white-balance step that changed them
    case param::WbManualRight:
    case param::WbManualPosition:
    case param::WbManualRedGreen:
    case param::WbManualBlueGreen:
    case param::DefectDetectDirty:
    case param::AutoWhiteBalanceDirty:
    case param::DetectLensShadingReq:
    case param::Focus:
        refreshPage();
        break;
    case param::MasterClock:
        // The info bar and the options dialog show the clock.
        if (frame_ != nullptr) {
            frame_->RefreshInfo();
            frame_->UpdateOptionsSensorValues();
        }
        refreshPage();
        break;
    case param::ColorCorrection:
        if (frame_ != nullptr)
            frame_->RefreshInfo();
        break;
    case param::WhiteBalance:
        updateFrameTimers();
        refreshPage();
        break;
    case param::NoiseFrames:
    case param::BeginNoiseMeasurement:
        if (refreshNoiseMeasurePage)
            refreshNoiseMeasurePage();
        break;
    case param::CaptureMode:
        switch (static_cast<CaptureState>(value)) {
        case CaptureState::Start:
            StartCapture();
            break;
        case CaptureState::Finish:
            FinishCapture();
            break;
        case CaptureState::Waiting:
            if (showCapturePage)
                showCapturePage();
            break;
        case CaptureState::Failed:
            showNotice(QStringLiteral("Could not capture an image."));
            colorPipe().SetParam(param::CaptureMode, static_cast<int>(CaptureState::Finish));
            break;
        default:
            break;
        }
        menuChecks();
        if (refreshCapturePage)
            refreshCapturePage();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Menu commands

void CImageView::OnReset() {
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr)
        return;
    {
        const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
        // The button goes off with the colour processing, not before it.
        if (!zi_IsSOC(camera) && fullAutomatic_)
            fullAutomatic_ = !runSection("Color Processing OFF");
        runSection("Reset");
        updatePreviewMode(camera);
        refreshDialogs();
    }
    menuChecks();
}

// While the board is skipped for not answering, what the read-mode register reads (nothing, or
// a value from before the writes that were skipped) is not what the sensor does: the button keeps
// what it showed, and no read waits on the board.
void CImageView::updatePreviewMode(_zi_camera_t* camera) {
    if (!document_.BoardSkipped())
        previewMode_ = SensorIsReducedReadout(camera);
}

void CImageView::OnDefault() {
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr)
        return;
    std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t{});
    if (!list)
        return;
    list->count = 0;
    const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
    runSection("Default Registers");
    SensorBoardFixups(camera, list.get());
    document_.ApplyRegisterList(list.get());
    // The defaults set the read mode too: the Preview button shows what the sensor does now.
    updatePreviewMode(camera);
    refreshDialogs();
}

void CImageView::OnFullAutomatic() {
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr)
        return;
    {
        const StreamHold hold = StreamHold::Take(*this, HoldMode::Pause);
        if (!zi_IsSOC(camera)) {
            if (!fullAutomatic_) {
                runSection("Default Registers");
                updatePreviewMode(camera);
                // Without its colour processing the mode is not on, whatever the button said.
                fullAutomatic_ = runSection("Color Processing ON");
            } else {
                // Off once the colour processing is off, as on once it is on.
                fullAutomatic_ = !runSection("Color Processing OFF");
            }
        }
    }
    refreshDialogs();
}

void CImageView::OnPreviewMode() {
    if (document_.GetCamera() == nullptr || !hasPresetSection ||
        !hasPresetSection("Viewfinder ON")) {
        return;
    }
    {
        const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
        const bool wanted = !previewMode_;
        const PresetRunResult result =
            runSectionResult(wanted ? "Viewfinder ON" : "Viewfinder OFF");
        // The button shows what the sensor does: the mode the section sets once every register
        // line of it reached the sensor; else what the sensor's read mode says (and, with a board
        // that is skipped, what the button showed: the lines were not written).
        if (result.RegistersWritten())
            previewMode_ = wanted;
        else
            updatePreviewMode(document_.GetCamera());
    }
    menuChecks();
}

void CImageView::StartCapture() {
    StopStreaming();
    CStillCapture* capture = stillCapture();
    if (capture == nullptr) {
        colorPipe().SetParam(param::CaptureMode, static_cast<int>(CaptureState::Failed));
        return;
    }
    if (colorPipe().GetParam(param::StillScreenCapture) == 0) {
        // The sensor's own still: its flash state goes in before the buffers are sized.
        std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t{});
        if (!list) {
            colorPipe().SetParam(param::CaptureMode, static_cast<int>(CaptureState::Failed));
            return;
        }
        capture->EnterFlashState(list.get());
        document_.ApplyRegisterList(list.get());
        stream_.SetFormatChangePending();
    }
    if (!capture->AllocateBuffers())
        return; // "Capture Mode" is 9 now
    colorPipe().SetParam(param::CaptureMode, static_cast<int>(CaptureState::GrabStill));
    StartStreaming();
}

void CImageView::FinishCapture() {
    if (activateSensorControl)
        activateSensorControl();
    StopStreaming();
    CStillCapture* capture = stillCapture();
    // A flash state entered is always left, even when "Still Screen Capture" changed meanwhile.
    if (capture != nullptr &&
        (colorPipe().GetParam(param::StillScreenCapture) == 0 || capture->FlashStateActive())) {
        std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t{});
        if (list) {
            capture->LeaveFlashState(list.get());
            document_.ApplyRegisterList(list.get());
        }
        stream_.SetFormatChangePending();
    }
    colorPipe().SetParam(param::CaptureMode, static_cast<int>(CaptureState::Live));
    StartStreaming();
}

bool CImageView::RequestSnapshot() {
    if (document_.GetCamera() == nullptr)
        return false;
    const std::string base = programFolder();
    const std::string folder = base + "/capture";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        const std::string question = FormatString(
            "Trying to capture files to directory %s\n\nThis directory does not exist. Create it?",
            folder.c_str());
        if (!document_.AskQuestion(question) || !std::filesystem::create_directory(folder, error)) {
            showNotice(QStringLiteral("Could not create capture directory, aborted capture"));
            return false;
        }
    }
    display().RequestSnapshot(base);
    return true;
}

void CImageView::OnCaptureImage() {
    if (document_.GetCamera() == nullptr)
        return;
    colorPipe().SetParam(param::CaptureMode, colorPipe().GetParam(param::CaptureMode) != 0 ? 7 : 1);
}

void CImageView::enterVideoReadout() {
    videoReadoutEntered_ = false;
    _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr || colorPipe().GetParam(param::VideoScreenCapture) != 0 ||
        !hasPresetSection || !hasPresetSection("Video Capture ON"))
        return;
    {
        const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
        runSection("Video Capture ON");
        updatePreviewMode(camera);
    }
    videoReadoutEntered_ = true;
}

void CImageView::leaveVideoReadout() {
    _zi_camera_t* camera = document_.GetCamera();
    const bool sectionsApply =
        videoReadoutEntered_ || colorPipe().GetParam(param::VideoScreenCapture) == 0;
    videoReadoutEntered_ = false;
    if (camera == nullptr || !sectionsApply || !hasPresetSection ||
        !hasPresetSection("Video Capture OFF"))
        return;
    const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
    runSection("Video Capture OFF");
    // The Preview button shows what the sensor does now.
    updatePreviewMode(camera);
}

void CImageView::FinishBeforeExit() {
    // Nobody is told: what the window would show of it cannot be shown any more.
    stream_.RemoveObserver(*this);
    // The display thread writes the recording: it stops before the files are finished.
    stream_.Stop();
    if (display().recorder.recording.load())
        display().SendCommand(kCmdEndRecording);
    storeCaptureSettings();
}

std::optional<FinishedRecording> CImageView::finishRecordingForSuspend() {
    if (!recording_ && !display().recorder.recording.load())
        return std::nullopt;
    if (recording_) {
        RecordVideo(); // as the user's stop: files finished, the readout left, the button up
    } else {
        display().SendCommand(kCmdEndRecording);
        menuChecks();
    }
    const CVideoRecorder::KeptFile kept = display().recorder.LastKept();
    return FinishedRecording{kept.file, kept.frames};
}

void CImageView::RecordVideo() {
    const CStillCapture* capture = stillCapture();
    if (document_.GetCamera() == nullptr || capture == nullptr)
        return;
    const CaptureSettings& settings = capture->settings;
    if (!recording_) {
        // While a captured still waits the display shows that still, not the stream: a
        // recording would hold nothing. The still is the user's to save or cancel first.
        if (colorPipe().GetParam(param::CaptureMode) != static_cast<int>(CaptureState::Live)) {
            showNotice(QString::fromUtf8(kMsgRecordWhileStill));
            if (showCapturePage)
                showCapturePage();
            return;
        }
        enterVideoReadout();
        // Each step is one the display thread took, or the recording does not start.
        bool taken = display().SendCommand(kCmdResetRecordCounter);
        if (taken && (settings.videoBaseName != lastVideoFile_ ||
                      settings.videoIncrement != lastVideoIncrement_)) {
            taken = display().SendCommand(kCmdVideoFile, settings.videoIncrement ? 1 : 0,
                                          settings.videoBaseName);
            // A name the display did not take or could not use is sent again next time.
            const bool configured = taken && display().recorder.fileConfigured.load();
            lastVideoFile_ = configured ? settings.videoBaseName : "";
            lastVideoIncrement_ = settings.videoIncrement;
            if (taken && !configured) {
                // Its notice names the file; a start now would only add a second one.
                leaveVideoReadout();
                menuChecks();
                return;
            }
        }
        taken = taken && display().SendCommand(kCmdVideoFormat, settings.videoFormat) &&
                display().SendCommand(kCmdStartRecording);
        recording_ = taken && display().recorder.recording.load();
        if (!taken)
            showNotice(QString::fromUtf8(kMsgRecordNotTaken));
        // A recording that could not start (no usable file name: its notice is on the way)
        // leaves the sensor as it found it.
        if (!recording_)
            leaveVideoReadout();
    } else {
        // The button shows what the display thread did: a recording whose end it could not
        // take yet stays on until it has ended it (WM_RECORDING_STOPPED).
        if (display().SendCommand(kCmdEndRecording) || !display().recorder.recording.load()) {
            recording_ = false;
            leaveVideoReadout();
        }
    }
    menuChecks();
}

void CImageView::OnZoom(int direction) {
    const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
    if (direction < 0) {
        if (zoom_ >= 2)
            --zoom_;
    } else if (direction > 0) {
        if (zoom_ < 12)
            ++zoom_;
    } else {
        zoom_ = 2;
    }
    stream_.SetFormatChangePending();
    SetStatusText();
    resizeToPicture();
}

void CImageView::CheckDroppedFrames() {
    askAboutDataSize(grabber().unusableFramesInARow.load());
}

bool CImageView::askAboutDataSize(unsigned unusableFrames) {
    _zi_camera_t* camera = document_.GetCamera();
    // The question is about a transfer that loses part of every frame at this data size: it
    // counts frames that came but could not be used. A board that sends nothing (gone, hanging,
    // stalled) or leaves its register requests unanswered has the silence notice instead; 8-bit
    // frames would change nothing there. Frames that do not fit are first a question to the
    // sensor: only once its registers give the frame the program expects can the transfer be
    // what loses them.
    if (!droppedFrameCheckArmed_ || camera == nullptr || camera->sensor == nullptr ||
        unusableFrames <= kDroppedFramesBeforeQuestion ||
        document_.GetUnansweredBoard().Silent() || !zi_IsBayer(camera) ||
        colorPipe().GetParam(param::BitDepth) <= 8 ||
        !document_.GetSettings().GetOptionBool(kOptWarningBadSequence) ||
        !frameQuestion_ || !frameQuestion_->SensorGives(*camera->sensor)) {
        return false;
    }
    {
        const StreamHold hold = StreamHold::Take(*this, HoldMode::Stop);
        if (QWidget* top = window())
            top->raise();
        if (document_.Ask(kWarningAlwaysShown, kMsgFramesDropped))
            colorPipe().SetParam(param::BitDepth, 8);
    }
    // The check stays disarmed until the next start of the user's, so the question is not
    // asked again and again.
    droppedFrameCheckArmed_ = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Painting

void CImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::darkGray);
    const QImage picture = surface_->Front();
    if (picture.isNull())
        return;
    const QSize shown(picture.width() * zoom_ / 2, picture.height() * zoom_ / 2);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 2);
    painter.drawImage(QRect(QPoint(0, 0), shown), picture);

    // The selection lines over the picture.
    if (selection_.mode == 0)
        return;
    auto toWindow = [this](int v) { return v * zoom_ / 2; };
    const int x0 = toWindow(selection_.x0), y0 = toWindow(selection_.y0);
    const int x1 = toWindow(selection_.x1), y1 = toWindow(selection_.y1);
    const auto drawSelection = [&] {
        switch (selection_.mode) {
        case 1:
            painter.drawLine(0, y0, shown.width() - 1, y0);
            break;
        case 2:
            painter.drawLine(x0, 0, x0, shown.height() - 1);
            break;
        case 3:
            painter.drawRect(QRect(QPoint(x0, y0), QPoint(x1, y1)));
            break;
        default:
            painter.drawLine(x0 - 5, y0, x0 + 5, y0);
            painter.drawLine(x0, y0 - 5, x0, y0 + 5);
            break;
        }
    };
    // White dots on a black line: seen on a white picture as well as on a dark one.
    painter.setPen(QPen(Qt::black, 1));
    drawSelection();
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    drawSelection();
}

// ---------------------------------------------------------------------------------------------
// Mouse: the selection

QSize CImageView::sensorSize() const {
    const _zi_camera_t* camera = document_.GetCamera();
    if (camera == nullptr || camera->sensor == nullptr)
        return {};
    return QSize(static_cast<int>(camera->sensor->width), static_cast<int>(camera->sensor->height));
}

void CImageView::resizeToPicture() {
    const QImage picture = surface_->Front();
    const QSize source = picture.isNull() ? sensorSize() : picture.size();
    if (source.isEmpty())
        return;
    const QSize shown(source.width() * zoom_ / 2, source.height() * zoom_ / 2);
    if (size() != shown)
        resize(shown);
    scrollPositionChanged();
}

QPoint CImageView::ScrollPosition() const {
    // The scroll area moves the view up and left by what it has scrolled.
    return QPoint(std::max(0, -pos().x()), std::max(0, -pos().y()));
}

void CImageView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    scrollPositionChanged();
}

void CImageView::scrollPositionChanged() {
    // The display thread writes its texts ("fps") at the scroll position, so they stay in
    // sight wherever the picture is scrolled to.
    const QPoint corner = imagePoint(ScrollPosition());
    surface_->SetScrollPosition(corner.x(), corner.y());
}

QPoint CImageView::imagePoint(const QPoint& windowPoint) const {
    return QPoint(windowPoint.x() * 2 / zoom_, windowPoint.y() * 2 / zoom_);
}

QString CImageView::SelectionText() const {
    const Selection& s = selection_;
    switch (s.mode) {
    case 1:
        return QString::fromStdString(FormatString("Row [%d]", s.y0));
    case 2:
        return QString::fromStdString(FormatString("Column [%d]", s.x0));
    case 3:
        return QString::fromStdString(FormatString("Rect [%d, %d]-[%d, %d] %d X %d", s.x0, s.y0,
                                                   s.x1, s.y1, s.x1 - s.x0 + 1, s.y1 - s.y0 + 1));
    case 4:
        return QString::fromStdString(FormatString("Point [%d, %d]", s.x0, s.y0));
    default:
        return {};
    }
}

void CImageView::publishSelection() {
    const Selection& s = selection_;
    display().selection.Publish(SelectionFromView(s.mode, s.x0, s.y0, s.x1, s.y1));
    display().Wake(); // a held frame shows the selection drawn anew
}

void CImageView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = imagePoint(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        const QSize size = sensorSize();
        if (p.x() >= 0 && p.y() >= 0 && p.x() < size.width() && p.y() < size.height()) {
            buttonDown_ = true;
            pressed_ = p;
            selection_.x0 = selection_.x1 = p.x();
            if (selection_.mode != 2)
                selection_.y0 = selection_.y1 = p.y();
        }
    } else if (event->button() == Qt::RightButton) {
        SetSelectionMode((selection_.mode + 1) % 5);
    }
    publishSelection();
    SetStatusText();
    update();
}

void CImageView::SetSelectionMode(int mode) {
    if (mode < 0 || mode > 4)
        return;
    Selection& s = selection_;
    s.mode = mode;
    switch (s.mode) {
    case 1:
        s.y1 = s.y0;
        break;
    case 2:
        s.x1 = s.x0;
        break;
    case 3:
        if (s.x0 > s.x1)
            std::swap(s.x0, s.x1);
        if (s.y0 > s.y1)
            std::swap(s.y0, s.y1);
        break;
    case 4:
        s.x1 = s.x0;
        s.y1 = s.y0;
        break;
    default:
        break;
    }
    // The menu and the right button both come here: the display thread must see the new mode.
    publishSelection();
    SetStatusText();
    update();
    menuChecks();
}

void CImageView::mouseMoveEvent(QMouseEvent* event) {
    const QSize size = sensorSize();
    QPoint p = imagePoint(event->position().toPoint());
    p.setX(std::clamp(p.x(), 0, std::max(size.width() - 1, 0)));
    p.setY(std::clamp(p.y(), 0, std::max(size.height() - 1, 0)));
    if (buttonDown_) {
        Selection& s = selection_;
        switch (s.mode) {
        case 1:
            s.y0 = s.y1 = p.y();
            break;
        case 2:
            s.x0 = s.x1 = p.x();
            break;
        case 3:
            s.x0 = std::min(pressed_.x(), p.x());
            s.x1 = std::max(pressed_.x(), p.x());
            s.y0 = std::min(pressed_.y(), p.y());
            s.y1 = std::max(pressed_.y(), p.y());
            break;
        case 4:
            s.x0 = s.x1 = p.x();
            s.y0 = s.y1 = p.y();
            break;
        default:
            break;
        }
        publishSelection();
        update();
    }
    // The info bar's cursor rows: the display thread notes what lies under the cursor.
    display().SetCursor(p.x(), p.y());
    SetStatusText();
}

void CImageView::leaveEvent(QEvent* event) {
    display().SetCursor(-1, -1);
    QWidget::leaveEvent(event);
}

void CImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        buttonDown_ = false;
    SetStatusText();
}

} // namespace zi::shell
