#include "shell/image_doc.h"

#include "shell/ini_settings.h"
#include "shell/register_lookup.h"
#include "shell/shell_prompt.h"
#include "shell/text_helpers.h"
#include "shell/warnings.h"

#include "sensorctl/read_gate.h"
#include "sensorctl/reg_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zi::shell {
namespace {

// The address-space mode of the transport (the page its register-block requests carry).
constexpr zi_modes kAddressSpaceMode = static_cast<zi_modes>(3);

std::string_view fieldText(const char* field, size_t capacity) {
    return std::string_view(field, strnlen(field, capacity));
}

uint16_t readRegisters(_zi_camera_t* camera, const zi_reg_t& reg, uint16_t& value) {
    if (camera->readSensorRegisters == nullptr)
        return ZI_CAMERA_ERROR;
    return camera->readSensorRegisters(camera, reg.reg_space, reg.reg_addr, 1, &value);
}

// Answers sensor-register reads from the register cache for its lifetime, then puts the cache
// mode back to what it was (a caller may have had it on already).
class RegisterCacheBracket {
public:
    RegisterCacheBracket(_zi_camera_t* camera, bool active) : camera_(active ? camera : nullptr) {
        if (camera_ == nullptr || camera_->setMode == nullptr) {
            camera_ = nullptr;
            return;
        }
        if (camera_->getMode != nullptr)
            camera_->getMode(camera_, ZI_USE_REG_CACHE, &saved_);
        camera_->setMode(camera_, ZI_USE_REG_CACHE, 1);
    }
    ~RegisterCacheBracket() {
        if (camera_ != nullptr)
            camera_->setMode(camera_, ZI_USE_REG_CACHE, saved_);
    }
    RegisterCacheBracket(const RegisterCacheBracket&) = delete;
    RegisterCacheBracket& operator=(const RegisterCacheBracket&) = delete;

private:
    _zi_camera_t* camera_;
    int32_t saved_ = 0;
};

// Pauses the analysis dialog for its lifetime when it was running.
class AnalysisPause {
public:
    explicit AnalysisPause(DocumentHost& host)
        : host_(host), paused_(host.pauseAnalysisIfRunning()) {}
    ~AnalysisPause() {
        if (paused_)
            host_.resumeAnalysis();
    }
    AnalysisPause(const AnalysisPause&) = delete;
    AnalysisPause& operator=(const AnalysisPause&) = delete;

private:
    DocumentHost& host_;
    bool paused_;
};

// A write that leaves the sensor without output stops the stream before it is sent; unless the
// board took the write (Keep), the output counts as there again when this goes.
class OutputStop {
public:
    OutputStop(DocumentHost& host, bool noOutput) : host_(host) {
        if (!noOutput || !host_.outputEnabled())
            return;
        wasStreaming_ = host_.isStreaming();
        stopped_ = true;
        host_.setOutputEnabled(false);
    }
    ~OutputStop() {
        if (stopped_ && !kept_)
            host_.setOutputEnabled(true);
    }
    OutputStop(const OutputStop&) = delete;
    OutputStop& operator=(const OutputStop&) = delete;

    bool Stopped() const { return stopped_; }
    bool WasStreaming() const { return wasStreaming_; }
    void Keep() { kept_ = true; }

private:
    DocumentHost& host_;
    bool stopped_ = false;
    bool wasStreaming_ = false;
    bool kept_ = false;
};

// Why zi_OpenCameras gave no camera, for the user.
std::string describeOpenFailure(int result, const std::string& sensorData) {
    switch (result) {
    case ZI_CAMERA_ERROR:
        return "No evaluation board was found.";
    case ZI_SDAT_OPEN_ERROR:
        return FormatString("\"%s\" could not be opened.", sensorData.c_str());
    case ZI_SDAT_REGISTER_ERROR:
    case ZI_SDAT_SECTION_ERROR:
    case ZI_SDAT_KEY_ERROR:
        return FormatString("The sensor description \"%s\" has errors.", sensorData.c_str());
    case ZI_SENSOR_FILE_ERROR:
        return std::string(MessageText(kMsgSensorDataMismatch)) + ".";
    case ZI_SENSOR_NOT_FOUND:
        return FormatString("No sensor description in \"%s\" matches the sensor on the board.",
                            sensorData.c_str());
    case ZI_SENSOR_NOT_SUPPORTED:
        return std::string(MessageText(kMsgOlderSensor));
    default:
        return FormatString("The boards could not be opened with \"%s\" (result %d).",
                            sensorData.c_str(), result);
    }
}

void replaceAll(std::string& text, std::string_view from, std::string_view to, bool ignoreCase) {
    size_t position = 0;
    while (position + from.size() <= text.size()) {
        const std::string_view candidate(text.data() + position, from.size());
        const bool match = ignoreCase ? NamesEqualIgnoringCase(candidate, from) : candidate == from;
        if (match) {
            text.replace(position, from.size(), to);
            position += to.size();
        } else {
            ++position;
        }
    }
}

} // namespace

// One open camera and what belongs to it. Ending the session stops the transport and closes
// every board; the watch list goes with it, so nothing watches a camera that is gone.
class CImageDoc::Session {
public:
    Session(CameraLibrary& library, _zi_camera_t* camera, MessageSink& sink)
        : library_(library), camera_(camera), watchList_(sink) {}
    ~Session() {
        if (camera_ != nullptr && camera_->stopTransport != nullptr)
            camera_->stopTransport(camera_);
        library_.closeCameras();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    _zi_camera_t* camera() const { return camera_; }
    RegisterWatchList& watchList() { return watchList_; }

    // The last value known of each register of the description, by its place in the table.
    void know(const zi_reg_t& reg, uint16_t value) {
        if (const auto index = indexOf(reg))
            known_[*index] = value;
    }
    std::optional<uint16_t> known(const zi_reg_t& reg) const {
        const auto index = indexOf(reg);
        return index ? known_[*index] : std::nullopt;
    }

private:
    std::optional<size_t> indexOf(const zi_reg_t& reg) const {
        const zi_sensor_t* sensor = camera_ ? camera_->sensor : nullptr;
        if (sensor == nullptr || sensor->regs == nullptr || &reg < sensor->regs ||
            &reg >= sensor->regs + sensor->num_regs)
            return std::nullopt;
        const auto index = static_cast<size_t>(&reg - sensor->regs);
        if (known_.size() < sensor->num_regs)
            known_.resize(sensor->num_regs);
        return index;
    }

    CameraLibrary& library_;
    _zi_camera_t* camera_;
    RegisterWatchList watchList_;
    mutable std::vector<std::optional<uint16_t>> known_;
};

CImageDoc::CImageDoc(const Services& services) : services_(services) {}

CImageDoc::~CImageDoc() {
    CloseCamera();
}

void CImageDoc::SetHost(DocumentHost* host) {
    host_ = host;
}

_zi_camera_t* CImageDoc::GetCamera() const {
    return session_ ? session_->camera() : nullptr;
}

RegisterWatchList* CImageDoc::GetWatchList() {
    return session_ ? &session_->watchList() : nullptr;
}

bool CImageDoc::ask(unsigned kind, unsigned messageId, std::string_view lead) {
    return ShowWarning(services_.settings, services_.prompt, kind, messageId, lead);
}

void CImageDoc::Notify(const std::string& text, const std::string& title) {
    WarningRequest request;
    request.text = text;
    request.title = title;
    services_.prompt.showNotice(request, {});
}

bool CImageDoc::AskQuestion(const std::string& text) {
    WarningRequest request;
    request.text = text;
    request.question = true;
    return services_.prompt.showWarning(request).result == kWarningYes;
}

void CImageDoc::tell(unsigned kind, unsigned messageId) {
    ShowWarningNoResult(services_.settings, services_.prompt, kind, messageId);
}

bool CImageDoc::OnNewDocument() {
    if (session_) {
        tell(kWarningAlwaysShown, kMsgCameraAlreadyOpen);
        return false;
    }
    std::string brokenDescription; // the first folder's, should none open
    std::string silentBoard;       // likewise
    for (const char* folder : kSensorDataFolders) {
        if (OpenCamera(folder))
            return UpdateTitle();
        if (brokenDescription.empty())
            brokenDescription = descriptionProblem_;
        if (silentBoard.empty())
            silentBoard = silentBoard_;
        // The board that did not answer is the same for the descriptions of the other folders:
        // asking it again would only keep the user waiting on it.
        if (!silentBoard.empty())
            break;
    }
    // A description that is there but broken is not a missing one: its fault is said as it is.
    if (!brokenDescription.empty()) {
        openProblem_ = "The sensor description " + brokenDescription;
        Notify(openProblem_);
        openProblemTold_ = true;
        return false;
    }
    // Without any board the question alone would send the user looking for files that cannot
    // help: what was found (and, for simulated boards, what is wrong) is said first.
    const std::string searched = openProblem_;
    const bool noBoard = noBoard_;
    if (!silentBoard.empty())
        openProblem_ = silentBoard; // no description matches a board that does not answer
    else if (!noBoard)
        openProblem_ =
            FormatString("No sensor description in \"%s\", \"%s\" or \"%s\" matches "
                         "the sensor on the board, and none was chosen.",
                         kSensorDataFolders[0], kSensorDataFolders[1], kSensorDataFolders[2]);
    const std::string lead = !silentBoard.empty() ? silentBoard
                             : noBoard            ? searched
                                                  : std::string();
    if (!ask(kWarningAlwaysShown, kMsgLocateSensorData, lead))
        return false;
    const auto file = services_.prompt.chooseSensorDataFile(kSensorDataFolders[0]);
    if (!file)
        return false;
    if (!OpenCamera(*file)) {
        tell(kWarningAlwaysShown, kMsgCameraNotFound);
        return false;
    }
    return UpdateTitle();
}

bool CImageDoc::OnOpenDocument(const std::string& path) {
    const bool wasOpen = session_ != nullptr;
    endSession(SessionEnd::Reopen);
    if (!OpenCamera(path)) {
        // The user named this file: a failure the device library gives no message for is
        // still said.
        if (!openProblemTold_)
            Notify(openProblem_);
        openProblemTold_ = true;
        return false;
    }
    // The transport runs before anything streams from it again.
    if (!UpdateTitle())
        return false;
    if (wasOpen)
        Host().sessionReopened();
    return true;
}

void CImageDoc::CloseCamera() {
    endSession(SessionEnd::Close);
}

void CImageDoc::endSession(SessionEnd reason) {
    if (!session_)
        return;
    DocumentHost& host = Host();
    host.popAllStreamingStates();
    host.stopStreaming();
    // A worker the stop could not wait for is still inside a board request with the camera:
    // closing the boards under it would free what it uses.
    const bool workersEnded = host.waitForStreamWorkers(kStreamWorkersEndWait);
    // Everything that points at the camera lets go before the boards close.
    host.sessionClosing(reason);
    if (!workersEnded) {
        std::fprintf(stderr,
                     "Vistrel: the stream's workers did not end within %lld s; the boards stay "
                     "open for them\n",
                     static_cast<long long>(kStreamWorkersEndWait.count()));
        // Kept, never freed under a thread that still uses it.
        [[maybe_unused]] Session* kept = session_.release();
        return;
    }
    session_.reset();
}

void CImageDoc::dropSession() {
    session_.reset();
}

bool CImageDoc::OpenCamera(const std::string& sensorData) {
    endSession(SessionEnd::Reopen);
    std::array<_zi_camera_t*, ZI_MAX_CAMERAS> cameras{};
    unsigned short count = 0;
    const int result = services_.library.openCameras(cameras.data(), &count, sensorData.c_str());
    openProblem_.clear();
    openProblemTold_ = false;
    noBoard_ = false;
    descriptionProblem_.clear();
    silentBoard_.clear();
    if (result == ZI_CAMERA_SUCCESS) {
        const size_t found = std::min<size_t>(count, cameras.size());
        // Success without a camera would leave the document "open" on nothing.
        if (found == 0 || cameras[0] == nullptr) {
            services_.library.closeCameras();
            openProblem_ = "The device library opened no camera.";
            return false;
        }
        _zi_camera_t* chosen = cameras[0];
        if (found >= 2) {
            const std::vector<const _zi_camera_t*> choices(cameras.begin(),
                                                           cameras.begin() + found);
            const int choice = services_.prompt.chooseCamera(choices);
            if (choice >= 0 && static_cast<size_t>(choice) < found && cameras[choice] != nullptr)
                chosen = cameras[static_cast<size_t>(choice)];
        }
        session_ = std::make_unique<Session>(services_.library, chosen, services_.sink);
        unanswered_.SetBoardName(
            std::string(fieldText(chosen->productName, sizeof chosen->productName)));
        return true;
    }
    if (result == ZI_SENSOR_FILE_ERROR)
        tell(kWarningAlwaysShown, kMsgSensorDataMismatch);
    else if (result == ZI_SENSOR_NOT_SUPPORTED)
        tell(kWarningAlwaysShown, kMsgOlderSensor);
    openProblemTold_ = result == ZI_SENSOR_FILE_ERROR || result == ZI_SENSOR_NOT_SUPPORTED;
    descriptionProblem_ = services_.library.descriptionProblem();
    silentBoard_ = services_.library.silentBoard();
    services_.library.closeCameras();
    noBoard_ = result == ZI_CAMERA_ERROR;
    openProblem_ = describeOpenFailure(result, sensorData);
    if (noBoard_) {
        const std::string boards = services_.library.boardProblem();
        if (!boards.empty())
            openProblem_ += "\n" + boards;
    }
    return false;
}

bool CImageDoc::UpdateTitle() {
    _zi_camera_t* camera = GetCamera();
    if (camera == nullptr)
        return false;
    if (fieldText(camera->transportName, sizeof camera->transportName).find("USB 1.") !=
        std::string_view::npos) {
        tell(kWarningAlwaysShown, kMsgKota1NeedsUsb2);
        openProblem_ = MessageText(kMsgKota1NeedsUsb2);
        openProblemTold_ = true;
        dropSession();
        return false;
    }
    const zi_sensor_t* sensor = camera->sensor;
    if (sensor == nullptr) {
        tell(kWarningAlwaysShown, kMsgSensorDataMismatch);
        openProblem_ = MessageText(kMsgSensorDataMismatch);
        openProblemTold_ = true;
        dropSession();
        return false;
    }
    const bool socSensor = sensor->sensorType == ZI_S108_SOC || sensor->sensorType == ZI_S104_SOC;
    const bool kota1 = camera->productID == ZI_KOTA_1 || camera->productID == ZI_KOTA_1A;
    if (socSensor && kota1 && !ask(kWarningAlwaysShown, kMsgSocOnKota1)) {
        openProblem_ = "The sensor is not used on a KOTA1 board.";
        dropSession();
        return false;
    }
    if (camera->startTransport == nullptr || camera->startTransport(camera) != 0) {
        tell(kWarningAlwaysShown, kMsgTransportStartError);
        openProblem_ = MessageText(kMsgTransportStartError);
        openProblemTold_ = true;
        dropSession();
        return false;
    }
    title_ = std::string(fieldText(camera->productName, sizeof camera->productName)) + " [" +
             std::string(fieldText(sensor->sensorName, sizeof sensor->sensorName)) + "]";
    Host().titleChanged();
    return true;
}

std::optional<uint16_t> CImageDoc::readQuietly(const zi_reg_t* reg, bool cacheBracket) {
    std::lock_guard road(registerRoad_);
    _zi_camera_t* camera = GetCamera();
    if (reg == nullptr || camera == nullptr)
        return std::nullopt;
    uint16_t value = 0;
    const uint16_t result =
        sensorctl::GatedRead(&windowGate_, sensorctl::RegisterName(*reg), cacheBracket, [&] {
            RegisterCacheBracket bracket(camera, cacheBracket);
            return readRegisters(camera, *reg, value);
        });
    // A read that failed while the board is skipped was skipped or went unanswered: the one
    // notice covers it.
    lastReadUnanswered_ = result != 0 && unanswered_.Skipping();
    if (result != 0)
        return std::nullopt;
    session_->know(*reg, value);
    return value;
}

void CImageDoc::KnowRegisterValue(uint8_t space, uint8_t address, uint16_t value) {
    const _zi_camera_t* camera = GetCamera();
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr)
        return;
    const zi_sensor_t& sensor = *camera->sensor;
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        if (sensor.regs[i].reg_addr == address && sensor.regs[i].reg_space == space)
            session_->know(sensor.regs[i], value);
    }
}

std::optional<uint16_t> CImageDoc::LastKnownValue(const zi_reg_t* reg) const {
    if (reg == nullptr || !session_)
        return std::nullopt;
    return session_->known(*reg);
}

bool CImageDoc::continueAfterRefusedWrite() {
    if (batchWriteErrorAnswer_)
        return *batchWriteErrorAnswer_;
    const bool goOn = ask(kWarningSuppressible, kMsgRegisterWriteError);
    if (writeBatchDepth_ > 0)
        batchWriteErrorAnswer_ = goOn;
    return goOn;
}

std::optional<uint16_t> CImageDoc::ReadRegisterValue(const zi_reg_t* reg, bool cacheBracket) {
    if (reg == nullptr || GetCamera() == nullptr)
        return std::nullopt;
    const auto value = readQuietly(reg, cacheBracket);
    if (!value) {
        if (!lastReadUnanswered_)
            tell(kWarningSuppressible, kMsgRegisterReadError);
        return std::nullopt;
    }
    NotifyRegisterWatchers(GetWatchList(), reg->reg_space, reg->reg_addr, *value);
    return value;
}

uint16_t CImageDoc::ReadRegister(const zi_reg_t* reg, bool cacheBracket) {
    return ReadRegisterValue(reg, cacheBracket).value_or(0);
}

bool CImageDoc::WriteRegister(zi_reg_t* reg, uint16_t value) {
    std::lock_guard road(registerRoad_);
    _zi_camera_t* camera = GetCamera();
    if (reg == nullptr || camera == nullptr)
        return false;
    // A board that did not answer is skipped by writes as by reads: the write fails at once,
    // before the hook or a hold has changed anything, so the register cache and the sensor
    // record keep what the board last had. The notice that named the board covers it.
    if (!windowGate_.mayWrite(sensorctl::RegisterName(*reg)))
        return false;
    // The hook's own reads and writes go through the same gate.
    const sensorctl::ScopedReadGate hookGate(windowGate_);
    DocumentHost& host = Host();
    RegisterChangeHook& hook = services_.hook;

    // When the old value cannot be read, every writable bit counts as changing, so the hook
    // sees the whole write rather than none of it.
    const auto oldRead = ReadRegisterValue(reg, true);
    // A board that did not answer that read is skipped from then on, by this write too.
    if (!oldRead && unanswered_.Skipping())
        return false;
    const uint32_t oldValue = oldRead ? *oldRead : static_cast<uint16_t>(value ^ reg->bitmask);

    if (reg->rw == 0 && !ask(kWarningSuppressible, kMsgWriteReadOnly))
        return false;
    if ((value & ~reg->bitmask) != 0 && !ask(kWarningSuppressible, kMsgWriteOutsideMask))
        return false;

    uint16_t flags = 0;
    {
        const StreamHold pause = StreamHold::Take(host, HoldMode::Pause);
        flags =
            hook.onRegisterChanged(camera, reg, oldValue, value, reg->bitmask, regchg::kPassCheck);
    }
    // The hook found the board not answering (the notice said so): from that request on the
    // board is skipped, this write too, before anything was changed. No verdict resting on
    // values the hook never saw is asked about, and the window waits on one time-out, not two.
    if (unanswered_.Skipping())
        return false;
    if ((flags & regchg::kWarnUnsupportedReg) != 0 &&
        !ask(kWarningSuppressible, kMsgUnsupportedRegister))
        return false;
    if ((flags & regchg::kWarnUnsupportedCombination) != 0 &&
        !ask(kWarningSuppressible, kMsgUnsupportedCombination))
        return false;
    if ((flags & regchg::kWarnUnsupportedValue) != 0 &&
        !ask(kWarningSuppressible, kMsgUnsupportedValue))
        return false;

    const bool formatChange = (flags & regchg::kFormatChange) != 0;
    const bool applyAfterWrite = (flags & regchg::kApplyAfterWrite) != 0;
    const bool noOutput = (flags & regchg::kNoOutput) != 0;

    std::optional<AnalysisPause> analysisPause;
    uint16_t result = 0;
    {
        const StreamHold formatHold =
            StreamHold::TakeIf(formatChange ? &host : nullptr, HoldMode::Stop);
        if (formatChange)
            analysisPause.emplace(host);
        // The stream stops until the sensor sends images again: the stream's owner keeps that
        // stop apart from the holds, so the holds around this write end in their own order. It
        // stops before the write, so no grab waits on a sensor that went quiet; a write the
        // board did not take lets it go on.
        OutputStop outputStop(host, noOutput);

        uint16_t written = value;
        bool sent = false;
        result = sensorctl::GatedWrite(&windowGate_, sensorctl::RegisterName(*reg), [&] {
            sent = true;
            return camera->writeSensorRegisters != nullptr
                       ? camera->writeSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1,
                                                      &written)
                       : static_cast<uint16_t>(ZI_CAMERA_ERROR);
        });
        if (!sent) {
            // Skipped: the board did not answer another request just before.
            analysisPause.reset();
            return false;
        }
        const bool unanswered = result != 0 && unanswered_.Skipping();
        if (unanswered) {
            // Whether the board took the value is not known: the cache forgets what it holds,
            // so the registers are read from the board once it answers again. The program keeps
            // the frame it had; frames that do not fit it are a question to the sensor.
            services_.library.forgetCachedRegisters(camera);
            // Sent, though not answered: the log shows it as it shows a refused write. The
            // notice stands for the question a refused write asks.
            host.logRegisterWrite(camera, *reg, value, reg->bitmask);
            analysisPause.reset();
            return false;
        }
        if (result == 0) {
            session_->know(*reg, value);
            // The write changed registers beyond itself: they are read from the sensor again.
            if ((flags & regchg::kInvalidateCache) != 0)
                services_.library.forgetCachedRegisters(camera);
            NotifyRegisterWatchers(GetWatchList(), reg->reg_space, reg->reg_addr, value);
        }
        // The log shows what was sent, also a write the board refused.
        host.logRegisterWrite(camera, *reg, value, reg->bitmask);
        if (result != 0) {
            // The sensor keeps the format it had, whatever the answer: going on means going on
            // with the writes after this one.
            continueAfterRefusedWrite();
            analysisPause.reset(); // taken after the hold: it goes first
            return false;
        }

        // The program takes the sensor's new format only now that the board took the write
        // that makes it (the hook's apply pass sets the frame size and type the stream expects).
        if (formatChange) {
            hook.onRegisterChanged(camera, reg, oldValue, value, reg->bitmask, regchg::kPassApply);
            host.setFormatChangePending();
        }
        if (outputStop.Stopped() && outputStop.WasStreaming())
            tell(kWarningSuppressible, kMsgNoOutput);
        outputStop.Keep();
    }
    if (formatChange) {
        host.refreshDialogs();
        analysisPause.reset();
    }
    // The sensor outputs images again, unless this same write also leaves it without output.
    if (applyAfterWrite && !noOutput && !host.outputEnabled())
        host.setOutputEnabled(true);
    return true;
}

std::optional<uint16_t> CImageDoc::ReadBitfieldValue(std::string_view regName,
                                                     std::string_view bitfieldName) {
    const zi_reg_t* reg = FindSensorRegister(GetCamera(), regName);
    const zi_bitfield_t* field = FindRegisterBitfield(reg, bitfieldName);
    if (field == nullptr)
        return std::nullopt;
    const auto value = ReadRegisterValue(reg, true);
    if (!value)
        return std::nullopt;
    return ApplyBitfield(field->bitmask, *value, false);
}

uint16_t CImageDoc::ReadBitfield(std::string_view regName, std::string_view bitfieldName) {
    return ReadBitfieldValue(regName, bitfieldName).value_or(0);
}

bool CImageDoc::WriteBitfield(zi_reg_t* reg, const zi_bitfield_t* bitfield, uint16_t value) {
    std::lock_guard road(registerRoad_);
    if (reg == nullptr || bitfield == nullptr || GetCamera() == nullptr)
        return false;
    const uint16_t mask = bitfield->bitmask;
    if (mask == 0)
        return false;
    const unsigned shift = BitfieldShift(mask);
    const uint32_t shifted = static_cast<uint32_t>(value) << shift;
    if ((shifted & ~static_cast<uint32_t>(mask)) != 0)
        return false;
    // Without the register's real value the other fields would be overwritten.
    const auto old = ReadRegisterValue(reg, true);
    if (!old)
        return false;
    const auto newValue = static_cast<uint16_t>((*old & ~mask) | shifted);
    return WriteRegister(reg, newValue);
}

bool CImageDoc::WriteBitfieldByName(std::string_view regName, std::string_view bitfieldName,
                                    uint16_t value) {
    zi_reg_t* reg = FindSensorRegister(GetCamera(), regName);
    const zi_bitfield_t* field = FindRegisterBitfield(reg, bitfieldName);
    if (field == nullptr)
        return false;
    return WriteBitfield(reg, field, value);
}

uint16_t CImageDoc::ReadRegisterByName(std::string_view regName, bool cacheBracket) {
    const zi_reg_t* reg = FindSensorRegister(GetCamera(), regName);
    return reg ? ReadRegister(reg, cacheBracket) : 0;
}

bool CImageDoc::WriteRegisterByName(std::string_view regName, uint16_t value) {
    zi_reg_t* reg = FindSensorRegister(GetCamera(), regName);
    return reg ? WriteRegister(reg, value) : false;
}

bool CImageDoc::ApplyRegisterList(const zi_regList_t* list) {
    _zi_camera_t* camera = GetCamera();
    if (list == nullptr || camera == nullptr || list->count == 0)
        return true;
    int32_t saved = 0;
    if (camera->getMode != nullptr)
        camera->getMode(camera, kAddressSpaceMode, &saved);
    int32_t current = saved;
    bool allWritten = true;
    const uint16_t count = std::min<uint16_t>(list->count, ZI_REGLIST_MAX);
    for (uint16_t i = 0; i < count; ++i) {
        const auto space = static_cast<int32_t>(list->addrSpace[i]);
        if (space != current && camera->setMode != nullptr) {
            current = space;
            camera->setMode(camera, kAddressSpaceMode, current);
        }
        const std::string_view regName = fieldText(list->regName[i], ZI_NAME_LEN);
        const std::string_view bitfieldName = fieldText(list->bitfieldName[i], ZI_NAME_LEN);
        const bool written = bitfieldName.empty()
                                 ? WriteRegisterByName(regName, list->value[i])
                                 : WriteBitfieldByName(regName, bitfieldName, list->value[i]);
        allWritten = allWritten && written;
    }
    if (current != saved && camera->setMode != nullptr)
        camera->setMode(camera, kAddressSpaceMode, saved);
    return allWritten;
}

void CImageDoc::ReadAllRegisters() {
    _zi_camera_t* camera = GetCamera();
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr)
        return;
    const StreamHold pause = StreamHold::Take(Host(), HoldMode::Pause);
    bool anyFailed = false;
    const zi_sensor_t& sensor = *camera->sensor;
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        const auto value = readQuietly(&reg, false);
        if (!value) {
            // A board that does not answer was told of once, naming it; not again here.
            anyFailed = anyFailed || !lastReadUnanswered_;
            continue;
        }
        NotifyRegisterWatchers(GetWatchList(), reg.reg_space, reg.reg_addr, *value);
    }
    // One warning for the pass, not one dialog per register.
    if (anyFailed)
        tell(kWarningSuppressible, kMsgRegisterReadError);
}

void CImageDoc::CheckAllRegisters() {
    _zi_camera_t* camera = GetCamera();
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr)
        return;
    // The hook's reads skip a board that does not answer, as the document's do.
    const sensorctl::ScopedReadGate hookGate(windowGate_);
    RegisterChangeHook& hook = services_.hook;
    bool anyFailed = false;
    zi_sensor_t& sensor = *camera->sensor;
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        zi_reg_t& reg = sensor.regs[i];
        if (!FollowFromSensor(camera, reg)) {
            // A board that does not answer was told of once, naming it; not again here.
            anyFailed = anyFailed || !lastReadUnanswered_;
        }
        if (hook.onRegisterChanged(camera, &reg, reg.default_val, reg.default_val, reg.bitmask,
                                   regchg::kPassCheck) == regchg::kWarnUnsupportedReg)
            reg.rw = 2;
        for (uint8_t f = 0; reg.bitfield != nullptr && f < reg.num_bitfields; ++f) {
            zi_bitfield_t& field = reg.bitfield[f];
            if (hook.onRegisterChanged(camera, &reg, reg.default_val, reg.default_val,
                                       field.bitmask,
                                       regchg::kPassCheck) == regchg::kWarnUnsupportedReg)
                field.rw = 2;
        }
    }
    // The passes above follow each register from its default one at a time, in table order, and
    // cannot see a program the sensor runs: the format is taken from the sensor as a whole last,
    // so that a sensor that kept its registers (opened again, or a board left powered) is
    // decoded as it sends.
    if (!anyFailed)
        hook.refreshFormat(camera);
    if (anyFailed)
        tell(kWarningSuppressible, kMsgRegisterReadError);
}

bool CImageDoc::FollowFromSensor(_zi_camera_t* camera, zi_reg_t& reg) {
    const auto value = readQuietly(&reg, true);
    if (!value)
        return false;
    NotifyRegisterWatchers(GetWatchList(), reg.reg_space, reg.reg_addr, *value);
    const uint16_t flags = services_.hook.onRegisterChanged(camera, &reg, reg.default_val, *value,
                                                            reg.bitmask, regchg::kPassApply);
    if ((flags & regchg::kNoOutput) != 0)
        Host().setOutputEnabled(false);
    return true;
}

bool CImageDoc::ReadFormatAgain() {
    std::lock_guard road(registerRoad_);
    _zi_camera_t* camera = GetCamera();
    if (camera == nullptr || camera->sensor == nullptr || camera->sensor->regs == nullptr)
        return false;
    zi_InvalidateRegCache(camera);
    // The hook's reads skip a board that does not answer, as the document's do.
    const sensorctl::ScopedReadGate hookGate(windowGate_);
    bool answered = false;
    bool anyFailed = false;
    zi_sensor_t& sensor = *camera->sensor;
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        if (FollowFromSensor(camera, sensor.regs[i])) {
            answered = true;
            continue;
        }
        anyFailed = true;
        // A board that does not answer would only make every further read wait too.
        if (lastReadUnanswered_)
            break;
    }
    // As at session start: a program the sensor runs shows only in the format taken as a whole.
    if (!anyFailed)
        services_.hook.refreshFormat(camera);
    if (answered)
        Host().setFormatChangePending();
    return answered;
}

CImageDoc::SensorFormatRead CImageDoc::ReadSensorFormat() {
    std::lock_guard road(registerRoad_);
    _zi_camera_t* camera = GetCamera();
    if (camera == nullptr || camera->sensor == nullptr || unanswered_.Skipping())
        return SensorFormatRead::Unanswered;
    // The hook's reads skip a board that does not answer, as the document's do.
    const sensorctl::ScopedReadGate hookGate(windowGate_);
    const unsigned missedBefore = windowGate_.Missed();
    const bool frame = services_.hook.refreshFormat(camera);
    if (windowGate_.Missed() != missedBefore || unanswered_.Skipping())
        return SensorFormatRead::Unanswered;
    return frame ? SensorFormatRead::Read : SensorFormatRead::NoFrame;
}

bool CImageDoc::HasAddressSpaces() const {
    const _zi_camera_t* camera = GetCamera();
    return camera != nullptr && camera->sensor != nullptr && camera->sensor->addr_space != nullptr;
}

std::optional<std::string> CImageDoc::FindSensorFiles(std::string_view sensorDataPath) {
    std::string presetPath(sensorDataPath);
    replaceAll(presetPath, "-DEV.", ".", false);
    replaceAll(presetPath, "sensor_data", "apps_data", false);
    replaceAll(presetPath, ".sdat", ".ini", true);
    if (presetPath == sensorDataPath)
        return std::nullopt;
    return presetPath;
}

} // namespace zi::shell
