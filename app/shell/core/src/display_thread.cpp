#include "shell/display_thread.h"

#include "shell/camera_grab.h"
#include "shell/text_helpers.h"

#include "imaging/sensor_control_link.h"
#include "sensorctl/feature_dispatch.h"
#include "sensorctl/grab_stop.h"
#include "sensorctl/read_gate.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_access.h"
#include "zidlib_unanswered_requests.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

namespace zi::shell {
namespace {

// Sets the flag for its lifetime, so every path lets the grab thread go again.
class GrabHoldGuard {
public:
    explicit GrabHoldGuard(std::atomic<bool>& hold) : hold_(hold) { hold_ = true; }
    ~GrabHoldGuard() { hold_ = false; }
    GrabHoldGuard(const GrabHoldGuard&) = delete;
    GrabHoldGuard& operator=(const GrabHoldGuard&) = delete;

private:
    std::atomic<bool>& hold_;
};

unsigned fieldShift(uint16_t mask) {
    unsigned shift = 0;
    while (shift < 16 && ((mask >> shift) & 1u) == 0)
        ++shift;
    return shift;
}

// The file-name notice names the name it could not use.
std::string FileNotFoundText(const std::string& fileName) {
    std::string text = DisplayNoticeText(kNoticeFileNotFound);
    text += ": ";
    text += fileName.empty() ? std::string("(no name given)") : fileName;
    return text;
}

// The folder of a capture file name exists (an empty folder part is the current directory).
bool folderExists(const std::string& fileName) {
    if (fileName.empty())
        return false;
    std::string normalised = fileName;
    for (char& c : normalised) {
        if (c == '\\')
            c = '/';
    }
    const std::filesystem::path folder = std::filesystem::path(normalised).parent_path();
    std::error_code error;
    return folder.empty() || std::filesystem::is_directory(folder, error);
}

} // namespace

const char* DisplayNoticeText(uint32_t notice) {
    switch (notice) {
    case kNoticeNoMemory:
        return "Error, could not create memory needed to run the display thread";
    case kNoticeFileNotFound:
        return "Could Not Locate Directory or File Name";
    case kNoticeConfigureFile:
        return "Please Configure File Name";
    case kNoticeRegisterWriteFailed:
        return "A register change of the automatic controls could not be written to the sensor.";
    default:
        return "";
    }
}

bool WriteQueuedRegisters(_zi_camera_t* camera, zi_regList_t& list,
                          std::mutex& cameraLock, std::recursive_mutex* registerRoad,
                          std::atomic<bool>& grabHold, MessageSink* sink, WindowHandle owner,
                          const std::atomic<bool>* running) {
    if (list.count == 0)
        return true;
    if (!camera || !camera->writeSensorRegisters) {
        list.count = 0;
        return false;
    }
    std::unique_lock<std::recursive_mutex> road;
    if (registerRoad) {
        road = std::unique_lock(*registerRoad, std::try_to_lock);
        if (!road.owns_lock())
            return false;
    }
    struct Written {
        uint16_t space;
        uint8_t address;
        uint16_t value;
    };
    std::vector<Written> written;
    bool allWritten = true;
    {
        GrabHoldGuard hold(grabHold);
        std::lock_guard cameraGuard(cameraLock);
        SensorSyncHold(camera, true, nullptr);
        const uint16_t count = std::min<uint16_t>(list.count, ZI_REGLIST_MAX);
        for (uint16_t i = 0; i < count; ++i) {
            if (running != nullptr && !running->load()) {
                allWritten = false;
                break;
            }
            const UnansweredRequestWatch unanswered;
            const zi_reg_t* reg = zi_FindRegister(camera, list.regName[i]);
            if (!reg) {
                allWritten = false;
                continue;
            }
            uint16_t value = list.value[i];
            if (list.bitfieldName[i][0] != '\0') {
                // A field's value is queued unshifted: it changes only the field's bits.
                const zi_bitfield_t* field =
                    zi_FindBitfield(camera, list.regName[i], list.bitfieldName[i]);
                uint16_t old = 0;
                // The field's register is read through the thread's gate, as the write is.
                if (!field || field->bitmask == 0 || !camera->readSensorRegisters ||
                    sensorctl::GatedRead(sensorctl::RegisterName(*reg), false, [&] {
                        return camera->readSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1,
                                                           &old);
                    }) != 0) {
                    allWritten = false;
                    if (unanswered.anyUnanswered())
                        break;
                    continue;
                }
                const uint16_t mask = static_cast<uint16_t>(field->bitmask);
                value = static_cast<uint16_t>((old & ~mask) | ((value << fieldShift(mask)) & mask));
            }
            // The thread's rule for a board that does not answer: once one write waited out the
            // time-out, the others skip the board rather than each waiting again.
            bool sent = false;
            const bool writeSucceeded = sensorctl::GatedWrite(sensorctl::RegisterName(*reg), [&] {
                                            sent = true;
                                            return camera->writeSensorRegisters(
                                                camera, reg->reg_space, reg->reg_addr, 1, &value);
                                        }) == 0;
            if (!sent) {
                allWritten = false;
                break;
            }
            if (!writeSucceeded) {
                allWritten = false;
                if (unanswered.anyUnanswered())
                    break;
                continue;
            }
            written.push_back({reg->reg_space, reg->reg_addr, value});
        }
        SensorSyncHold(camera, false, nullptr);
    }
    list.count = 0;
    if (sink) {
        for (const Written& entry : written) {
            sink->postMessage(owner, WM_REGISTER_READBACK, PackReadback(entry.space, entry.address),
                              entry.value);
        }
    }
    return allWritten;
}

namespace {

// Reads what an overlay needs of the sensor with the grab thread held and the camera's lock
// taken; nothing when there is no sensor or the register road is busy (a read-modify-write in
// progress, which the overlay would tear).
template <class Reader>
auto ReadForOverlay(_zi_camera_t* camera, std::mutex& cameraLock,
                    std::recursive_mutex* registerRoad, std::atomic<bool>& grabHold, Reader read)
    -> decltype(read()) {
    if (!camera || !camera->sensor)
        return std::nullopt;
    std::unique_lock<std::recursive_mutex> road;
    if (registerRoad) {
        road = std::unique_lock(*registerRoad, std::try_to_lock);
        if (!road.owns_lock())
            return std::nullopt;
    }
    GrabHoldGuard hold(grabHold);
    std::lock_guard cameraGuard(cameraLock);
    return read();
}

} // namespace

std::optional<imaging::SensorZones> ReadSensorZones(_zi_camera_t* camera,
                                                    std::mutex& cameraLock,
                                                    std::recursive_mutex* registerRoad,
                                                    std::atomic<bool>& grabHold) {
    return ReadForOverlay(camera, cameraLock, registerRoad, grabHold,
                          [camera]() -> std::optional<imaging::SensorZones> {
                              uint16_t flags = 0;
                              // The flags follow the picture: always from the sensor, never the
                              // cache.
                              if (!ReadBitfieldValue(camera, "ZONE_FLAG_1", "", false, &flags))
                                  return std::nullopt;
                              // A family without a zone size leaves these at 0: nothing is drawn
                              // then.
                              uint8_t width = 0, height = 0;
                              SensorGetAwbZoneSize(camera, &width, &height);
                              return imaging::SensorZones{flags, width, height};
                          });
}

std::optional<imaging::SensorWindowGrid> ReadSensorWindows(_zi_camera_t* camera,
                                                           std::mutex& cameraLock,
                                                           std::recursive_mutex* registerRoad,
                                                           std::atomic<bool>& grabHold) {
    return ReadForOverlay(camera, cameraLock, registerRoad, grabHold,
                          [camera]() -> std::optional<imaging::SensorWindowGrid> {
                              imaging::SensorWindowGrid grid;
                              for (size_t i = 0; i < grid.x.size(); ++i) {
                                  const std::string x = "X" + std::to_string(i) + "_SLASH5";
                                  const std::string y = "Y" + std::to_string(i) + "_SLASH5";
                                  // The grid changes only by register writes: the cache holds it.
                                  if (!ReadBitfieldValue(camera, x.c_str(), "", true, &grid.x[i]) ||
                                      !ReadBitfieldValue(camera, y.c_str(), "", true, &grid.y[i]))
                                      return std::nullopt;
                              }
                              return grid;
                          });
}

CDisplay::CDisplay() : colorPipe_(std::make_unique<CColorPipe>()) {
    // A picture held (a still, a frozen picture) is shown again with a changed setting, and a
    // thread waiting for a frame looks at a changed capture state. What the thread sets itself
    // it sees in the round it is in.
    colorPipe_->SetChangeListener([this](int /*id*/) {
        if (std::this_thread::get_id() != threadId_.load())
            Wake();
    });
}

CDisplay::~CDisplay() {
    // The owner stops the thread before this; a thread still alive ends with the camera's reads.
    thread_.Join(std::chrono::hours(1));
}

void CDisplay::SetCamera(_zi_camera_t* camera, MessageSink* sink, WindowHandle owner) {
    // A recording of the camera that goes is finished while that camera is still known; what
    // went wrong with its files is said in the window it was made for.
    if (recorder.recording.load()) {
        for (const std::string& problem : recorder.End(deviceCamera_, colorPipe_.get()))
            PostNoticeText({}, problem);
    }
    stillCapture_.reset();
    deviceCamera_ = camera;
    sink_ = sink;
    owner_ = owner;
    // The pipe and the raw files undo the board's wire order themselves: from the first frame
    // on the library hands every frame over as it came, or a frame grabbed before the pipe's
    // first one would be undone twice (a wrong first picture and first recorded frame).
    int32_t swizzle = 0;
    if (camera && camera->getMode && camera->setMode &&
        camera->getMode(camera, ZI_SWIZZLE_DEFAULT, &swizzle) == 0 && swizzle != 0)
        camera->setMode(camera, ZI_SWIZZLE_MODE, 0);
    auto poster = sink ? std::make_unique<PipeMessagePoster>(*sink, owner) : nullptr;
    colorPipe_->SetCamera(camera, poster.get(),
                          camera ? std::make_unique<imaging::SensorControlLink>() : nullptr);
    poster_ = std::move(poster);
    if (camera)
        stillCapture_ = std::make_unique<CStillCapture>(camera, colorPipe_.get());
}

void CDisplay::RequestSnapshot(const std::string& baseDirectory) {
    {
        std::lock_guard lock(noticeLock_);
        snapshotDirectory_ = baseDirectory;
    }
    screenCaptureRequest_ = true;
}

std::vector<DisplayNoticeMessage> CDisplay::TakeNoticeTexts() {
    std::lock_guard lock(noticeLock_);
    std::vector<DisplayNoticeMessage> texts;
    texts.swap(noticeTexts_);
    return texts;
}

void CDisplay::PostNoticeText(std::string title, std::string text) {
    {
        std::lock_guard lock(noticeLock_);
        noticeTexts_.push_back({std::move(title), std::move(text)});
    }
    Notify(kNoticeTexts);
}

void CDisplay::PostToOwner(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (sink_)
        sink_->postMessage(owner_, message, wParam, lParam);
}

void CDisplay::Notify(uint32_t notice) {
    PostToOwner(WM_DISPLAY_NOTICE, notice, 0);
}

void CDisplay::SetCursor(int x, int y) {
    const int64_t cursor =
        x < 0 || y < 0 ? -1 : static_cast<int64_t>((uint64_t(uint32_t(x)) << 32) | uint32_t(y));
    const bool moved = cursor_.exchange(cursor) != cursor;
    if (x < 0 || y < 0) {
        std::lock_guard lock(cursorLock_);
        cursorSample_.reset();
    }
    // A held frame notes what lies under the cursor when it is shown again.
    if (moved)
        Wake();
}

std::optional<CursorSample> CDisplay::cursorSample() const {
    std::lock_guard lock(cursorLock_);
    return cursorSample_;
}

void CDisplay::NoteCursorSample(const RawFrame& raw, const imaging::FrameBuffer& picture) {
    const int64_t cursor = cursor_.load();
    if (cursor < 0) {
        std::lock_guard lock(cursorLock_);
        cursorSample_.reset();
        return;
    }
    int32_t swizzle = 0;
    if (deviceCamera_ && deviceCamera_->getMode &&
        deviceCamera_->getMode(deviceCamera_, ZI_SWIZZLE_DEFAULT, &swizzle) != 0) {
        swizzle = 0;
    }
    const auto sample = SampleAtCursor(raw, picture, static_cast<int>(cursor >> 32),
                                       static_cast<int>(cursor & 0xFFFFFFFF), swizzle != 0);
    std::lock_guard lock(cursorLock_);
    cursorSample_ = sample;
}

bool CDisplay::Start(const StartArgs& args) {
    if (!args.exchange || !args.flags || !args.cameraLock || !args.grabHold || thread_.Alive())
        return false;
    failed = false;
    exchange_ = args.exchange;
    {
        std::lock_guard lock(commandLock_);
        takingCommands_ = true;
    }
    const bool started = thread_.Start([this, args] {
        DisplayThread(args);
        StopTakingCommands();
        if (threadEnded)
            threadEnded();
    });
    if (!started) {
        std::lock_guard lock(commandLock_);
        takingCommands_ = false;
    }
    return started;
}

bool CDisplay::SendCommand(uint32_t command, uint32_t argument1, const std::string& argument2) {
    if (command == kCmdNone)
        return true;
    std::unique_lock lock(commandLock_);
    if (!takingCommands_) {
        // No thread shows frames or records: the sender carries the command out, one at a time.
        ProcessDisplayCommand(command, argument1, argument2);
        return true;
    }
    if (command_.load() != 0)
        return false; // an earlier command is still waiting; the word is written only at 0
    argument1_ = argument1;
    argument2_ = argument2;
    command_.store(command);
    ++sendersWaiting_;
    struct SenderWaits {
        std::atomic<int>& count;
        ~SenderWaits() { --count; }
    } waiting{sendersWaiting_};
    lock.unlock();
    Wake(); // a thread waiting for a frame takes the command now
    lock.lock();
    const auto done = [this] { return command_.load() == 0 || !takingCommands_; };
    if (!commandChanged_.wait_for(lock, kCommandWait, [&] { return commandInHand_ || done(); })) {
        // Not taken: withdrawn, but the end of a recording is owed: the thread ends the
        // recording before it records anything more, and tells the window when it has.
        if (command == kCmdEndRecording)
            endOwed_ = true;
        else
            command_.store(0);
        return false;
    }
    if (!commandChanged_.wait_for(lock, kCommandRunWait, done)) {
        // Still being carried out; it is not withdrawn. The end of a recording says when done.
        endOwed_ = command == kCmdEndRecording;
        return false;
    }
    if (command_.load() != 0) {
        // The thread ended without taking it: carried out here.
        command_.store(0);
        ProcessDisplayCommand(command, argument1, argument2);
    }
    return true;
}

void CDisplay::Wake() {
    if (FrameExchange* exchange = exchange_.load())
        exchange->Wake();
}

void CDisplay::ServiceCommand() {
    if (command_.load() == 0)
        return;
    uint32_t command = 0;
    uint32_t argument1 = 0;
    std::string argument2;
    {
        std::lock_guard lock(commandLock_);
        command = command_.load();
        if (command == 0 || commandInHand_)
            return;
        commandInHand_ = true;
        argument1 = argument1_;
        argument2 = argument2_;
    }
    commandChanged_.notify_all();
    ProcessDisplayCommand(command, argument1, argument2);
    bool endOwed = false;
    {
        std::lock_guard lock(commandLock_);
        commandInHand_ = false;
        command_.store(0);
        endOwed = std::exchange(endOwed_, false);
    }
    commandChanged_.notify_all();
    // The window whose stop could not wait for this learns here that the recording ended.
    if (endOwed)
        PostToOwner(WM_RECORDING_STOPPED, 0, 0);
}

void CDisplay::StopTakingCommands() {
    ServiceCommand();
    {
        std::lock_guard lock(commandLock_);
        takingCommands_ = false;
    }
    commandChanged_.notify_all();
}

void CDisplay::ProcessDisplayCommand(uint32_t command, uint32_t argument1,
                                     const std::string& argument2) {
    switch (command) {
    case kCmdResetRecordCounter:
        recorder.recordedFrames = 0;
        break;
    case kCmdVideoFormat:
        recorder.videoFormat = argument1;
        break;
    case kCmdVideoFile:
        if (!recorder.ConfigureFile(argument2, argument1 != 0)) {
            PostNoticeText({}, FileNotFoundText(argument2));
            PostToOwner(WM_RECORDING_STOPPED, 0, 0);
        }
        break;
    case kCmdStartRecording:
        if (!recorder.Start()) {
            Notify(kNoticeConfigureFile);
            PostToOwner(WM_RECORDING_STOPPED, 0, 0);
        }
        break;
    case kCmdEndRecording:
        for (const std::string& problem : recorder.End(deviceCamera_, colorPipe_.get()))
            PostNoticeText({}, problem);
        break;
    case kCmdVideoIncrement:
        recorder.videoIncrement = argument1 != 0;
        break;
    case kCmdStillFile:
        stillIncrement = argument1 != 0;
        stillFileName_ = argument2;
        if (!folderExists(stillFileName_))
            PostNoticeText({}, FileNotFoundText(stillFileName_));
        break;
    case kCmdStillIncrement:
        stillIncrement = argument1 != 0;
        break;
    case kCmdHideRecordCounter:
        hideRecordCounter = argument1 != 0;
        break;
    case kCmdShowFps:
        showFps = true;
        fps = 0.0f;
        break;
    case kCmdHideFps:
        showFps = false;
        break;
    default:
        break;
    }
}

void CDisplay::AttachAnalysis(std::shared_ptr<AnalysisFrameCopy> copy) {
    std::lock_guard guard(analysisLock_);
    analysis_ = std::move(copy);
}

void CDisplay::DetachAnalysis() {
    // Waits at most for the one fill under way.
    std::lock_guard guard(analysisLock_);
    analysis_.reset();
}

bool CDisplay::AnalysisAttached() const {
    std::lock_guard guard(analysisLock_);
    return analysis_ != nullptr;
}

bool CDisplay::GrabStill(const StartArgs& args, RawFrame*& currentBuffer) {
    CColorPipe& pipe = *colorPipe_;
    if (!stillCapture_) {
        pipe.SetParam(imaging::param::CaptureMode, static_cast<int>(CaptureState::Failed));
        return false;
    }
    if (pipe.GetParam(imaging::param::StillScreenCapture) != 0) {
        // What the screen shows: the stream's newest frame is the one still.
        if (!args.exchange->FrameExchangeSwap(currentBuffer, false))
            return false;
        if (!stillCapture_->TakeScreenStill(*currentBuffer)) {
            pipe.SetParam(imaging::param::CaptureMode, static_cast<int>(CaptureState::Failed));
            return false;
        }
    } else {
        int32_t result = ZI_CAMERA_ERROR;
        {
            // The grab thread starts no grab meanwhile and finishes the one it is in. A stop of
            // the stream ends the series of grabs after the one in progress: the window that
            // stops it waits for that one only.
            GrabHoldGuard hold(*args.grabHold);
            const sensorctl::ScopedGrabStop stop(args.flags->running);
            std::lock_guard cameraGuard(*args.cameraLock);
            result = stillCapture_->GrabStills(
                static_cast<uint8_t>(pipe.GetParam(imaging::param::FlashLamp)));
        }
        // Stopped meanwhile (the capture was finished or the stream stopped): nothing failed.
        if (result != 0 && !args.flags->running.load())
            return false;
        if (result != 0 || !stillCapture_->LoadStill(*currentBuffer)) {
            pipe.SetParam(imaging::param::CaptureMode, static_cast<int>(CaptureState::Failed));
            return false;
        }
    }
    pipe.SetParam(imaging::param::CaptureMode, static_cast<int>(CaptureState::ShowStill));
    return true;
}

void CDisplay::TakeSnapshot(const imaging::FrameBuffer& picture, const RawFrame& raw,
                            const StartArgs& args) {
    std::string directory;
    {
        std::lock_guard lock(noticeLock_);
        directory = snapshotDirectory_;
    }
    std::string message;
    {
        // The description's report may read the sensor: no grab meanwhile.
        GrabHoldGuard hold(*args.grabHold);
        WriteSnapshotFiles(directory, picture, raw, deviceCamera_, colorPipe_.get(),
                           std::time(nullptr), message);
    }
    screenCaptureRequest_ = false;
    PostNoticeText(kCaptureMessageTitle, message);
}

void CDisplay::RecordFrame(const imaging::FrameBuffer& picture, const RawFrame& raw,
                           const FrameSelection& selection, bool afterGap) {
    RecordedFrame frame;
    frame.picture = &picture;
    frame.raw = &raw;
    frame.sensor = deviceCamera_ ? deviceCamera_->sensor : nullptr;
    frame.selection = selection;
    frame.grabbedAt = raw.grabbedAt;
    // Worked out for the frame's own registers in this round's sequence.
    frame.sensorFramesPerSecond = colorPipe_->framesPerSecond();
    frame.afterGap = afterGap;
    const CVideoRecorder::FrameOutcome outcome =
        recorder.RecordFrame(frame, deviceCamera_, colorPipe_.get());
    if (outcome.stopped) {
        PostNoticeText(outcome.title, outcome.notice);
        PostToOwner(WM_RECORDING_STOPPED, 0, 0);
    }
}

void CDisplay::DrawTexts(DisplaySurface& surface, const FrameSelection& selection, int state) {
    // One line under another from the corner that is in sight.
    constexpr int kLineHeight = 16;
    const PicturePoint corner = surface.ScrollPosition();
    int line = 0;
    if (recorder.recording.load() && !hideRecordCounter.load()) {
        const std::string text = FormatString("Rec %u  %s", recorder.recordedFrames.load(),
                                              recorder.CurrentFileName().c_str());
        if (selection.set && selection.rectangle)
            surface.DrawText(text, selection.left, selection.top);
        else
            surface.DrawText(text, corner.x, corner.y + kLineHeight * line++);
    }
    const float rate = fps.load();
    if (showFps.load() && rate != 0.0f)
        surface.DrawText(FormatString("fps %3.1f", double{rate}), corner.x,
                         corner.y + kLineHeight * line++);
    const bool stillRunning = state >= static_cast<int>(CaptureState::GrabStill) &&
                              state <= static_cast<int>(CaptureState::Waiting);
    if (stillRunning && stillCapture_ && stillCapture_->FlashStateActive())
        surface.DrawText("FLASH", corner.x, corner.y + kLineHeight * line++);
}

void CDisplay::DisplayThread(StartArgs args) {
    ++threadStarts;
    threadId_ = std::this_thread::get_id();
    // The colour pipe's sensor reads (frame time, exposure) skip a board that does not answer,
    // as the window's reads do: one time-out, not one a frame.
    std::optional<UnansweredBoardGate> unansweredGate;
    std::optional<sensorctl::ScopedReadGate> unansweredGateScope;
    if (args.unanswered != nullptr) {
        unansweredGate.emplace(*args.unanswered, args.tellFromThread);
        unansweredGateScope.emplace(*unansweredGate);
    }
    ProcessingBuffers buffers;
    std::unique_ptr<zi_regList_t> registerList(new (std::nothrow) zi_regList_t{});
    const zi_sensor_t* sensor = deviceCamera_ ? deviceCamera_->sensor : nullptr;
    if (!registerList || !sensor || !buffers.Fit(sensor->width, sensor->height)) {
        // Only report: the user-interface thread stops streaming and joins.
        failed = true;
        Notify(kNoticeNoMemory);
        return;
    }
    registerList->count = 0;
    CColorPipe& pipe = *colorPipe_;
    RawFrame* currentBuffer = args.exchange->ReaderBuffer();
    bool haveFrame = false;
    auto lastShown = std::chrono::steady_clock::now();
    std::vector<uint8_t> colour48Room; // the kept still's 48-bit image
    // Since the last recorded frame the stream stopped (a new start), paused, froze or showed a
    // still: the time until the next one is no recording time.
    bool gapInStream = true;

    // Nothing to show: sleep until a frame comes or something wakes the thread (a stop, a
    // command, a change of the capture state or of anything else the picture shows). With
    // `forFrame` false only a wake ends the sleep. The bound only makes good a wake that was
    // lost; nothing waits for it.
    const auto waitIdle = [this, &args](bool forFrame = true) {
        args.exchange->WaitForFrame(std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(idleWaitMs.load()),
                                    forFrame);
    };
    while (args.flags->running.load()) {
        ServiceCommand();

        const int state = pipe.GetParam(imaging::param::CaptureMode);
        if (state != static_cast<int>(CaptureState::Live) || args.flags->paused.load() ||
            frozen.load())
            gapInStream = true;
        bool newFrame = false;
        switch (static_cast<CaptureState>(state)) {
        case CaptureState::Live: {
            const int rate = displayRate.load();
            if (rate >= 1 && rate <= 1000) {
                const auto interval = std::chrono::milliseconds((1000 + rate - 1) / rate);
                if (std::chrono::steady_clock::now() - lastShown < interval) {
                    // One sleep to the next frame's time; a stop or a command wakes it early.
                    args.exchange->WaitForFrame(lastShown + interval, false);
                    continue;
                }
            }
            const bool reshow = frozen.load() && haveFrame;
            if (!reshow) {
                if (!args.exchange->FrameExchangeSwap(currentBuffer, false)) {
                    waitIdle();
                    continue;
                }
                haveFrame = true;
                newFrame = true;
            }
            lastShown = std::chrono::steady_clock::now();
            break;
        }
        case CaptureState::GrabStill:
            if (!GrabStill(args, currentBuffer)) {
                waitIdle();
                continue;
            }
            haveFrame = true;
            break;
        case CaptureState::NextStill:
        case CaptureState::PreviousStill:
        case CaptureState::ShowStill:
            if (state != static_cast<int>(CaptureState::ShowStill) && stillCapture_) {
                stillCapture_->StepStill(state == static_cast<int>(CaptureState::NextStill) ? 1
                                                                                            : -1);
                pipe.SetParam(imaging::param::CaptureMode,
                              static_cast<int>(CaptureState::ShowStill));
            }
            // A screen still is the frame in hand already.
            if (stillCapture_ && pipe.GetParam(imaging::param::StillScreenCapture) == 0 &&
                stillCapture_->LoadStill(*currentBuffer)) {
                haveFrame = true;
            }
            [[fallthrough]];
        default:
            if (!haveFrame) {
                waitIdle();
                continue;
            }
            break;
        }

        const bool isFrozen = frozen.load();
        const bool keepStill = state == static_cast<int>(CaptureState::ShowStill);
        FrameSequenceOptions options;
        // A frame shown again (a still, a frozen picture) steps no automatic control: it would
        // keep correcting a picture that its corrections cannot change.
        options.automaticSteps = !isFrozen && state == static_cast<int>(CaptureState::Live);
        options.frameRate = static_cast<float>(frameTimer.Rate());
        options.registerList = registerList.get();
        options.selection = selection.Latest();
        options.newFrame = newFrame;
        options.readSensorZones = [this, &args]() -> std::optional<imaging::SensorZones> {
            if (!args.flags->running.load())
                return std::nullopt;
            return ReadSensorZones(deviceCamera_, *args.cameraLock, args.registerRoad,
                                   *args.grabHold);
        };
        options.readSensorWindows = [this, &args]() -> std::optional<imaging::SensorWindowGrid> {
            if (!args.flags->running.load())
                return std::nullopt;
            return ReadSensorWindows(deviceCamera_, *args.cameraLock, args.registerRoad,
                                     *args.grabHold);
        };
        imaging::FrameBuffer colour48{};
        if (keepStill) {
            const imaging::FrameGeometry& g = currentBuffer->geometry;
            const size_t bytes = imaging::FrameBytes(ZI_RGB48, g.width, g.height);
            try {
                colour48Room.resize(bytes);
                colour48 = {colour48Room.data(), colour48Room.size(), {}};
                options.colour48 = &colour48;
            } catch (const std::bad_alloc&) {
                // The 48-bit image is then made from the picture.
            }
        }
        bool stored = false;
        bool snapshotTaken = false;
        options.beforeOverlays = [&](const imaging::FrameBuffer& rgb) {
            if (keepStill && stillCapture_) {
                stillCapture_->StoreCapture(rgb, *currentBuffer,
                                            colour48.geometry.imageType == ZI_RGB48 ? &colour48
                                                                                    : nullptr);
                stored = stillCapture_->HasCapture();
            }
            if (screenCaptureRequest_.load()) {
                TakeSnapshot(rgb, *currentBuffer, args);
                snapshotTaken = true;
            }
            // Each frame of the stream is recorded once, as it came.
            if (newFrame) {
                RecordFrame(rgb, *currentBuffer, options.selection, gapInStream);
                gapInStream = false;
            }
            std::lock_guard analysisGuard(analysisLock_);
            if (analysis_)
                analysis_->Fill(static_cast<const uint8_t*>(rgb.data),
                                static_cast<int>(rgb.geometry.width),
                                static_cast<int>(rgb.geometry.height));
        };
        const imaging::FrameBuffer* picture =
            RunFrameSequence(pipe, *currentBuffer, buffers, options);

        // A round that goes on after the stop was asked for sends the board nothing more.
        if (!isFrozen && registerList->count > 0 && args.flags->running.load()) {
            const unsigned missedBefore = unansweredGate ? unansweredGate->Missed() : 0;
            if (!WriteQueuedRegisters(deviceCamera_, *registerList, *args.cameraLock,
                                      args.registerRoad, *args.grabHold, sink_, owner_,
                                      &args.flags->running) &&
                registerList->count == 0 &&
                // A board that does not answer was told of once, by the rule's notice.
                (!unansweredGate || unansweredGate->Missed() == missedBefore))
                Notify(kNoticeRegisterWriteFailed);
        }
        if (keepStill) {
            pipe.SetParam(imaging::param::CaptureMode,
                          static_cast<int>(stored ? CaptureState::Waiting : CaptureState::Failed));
        }
        if (snapshotTaken)
            continue; // the round that wrote the files shows nothing

        if (picture)
            NoteCursorSample(*currentBuffer, *picture);
        if (picture && args.surface) {
            const imaging::FrameGeometry& g = picture->geometry;
            args.surface->Blit(static_cast<const uint8_t*>(picture->data), g.width, g.height);
            fps = static_cast<float>(frameTimer.Rate());
            DrawTexts(*args.surface, options.selection, state);
            args.surface->EndFrame();
        }
        if (picture) {
            ++framesShown;
            frameTimer.Stamp();
        }
        // A frame held (a still shown, a frozen picture) is shown again only when something it
        // shows changes: a parameter of the colour pipe, the selection or the cursor, a register
        // write, a command, a stop. Each of them wakes the thread; the stream's frames do not. A
        // state this round moved on (a still grabbed, then shown, then kept) goes on at once.
        const bool held = state != static_cast<int>(CaptureState::Live) || isFrozen;
        if (held && pipe.GetParam(imaging::param::CaptureMode) == state &&
            frozen.load() == isFrozen)
            waitIdle(false);
    }
}

} // namespace zi::shell
