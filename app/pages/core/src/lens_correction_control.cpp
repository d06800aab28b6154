/*
 * Keeps lens correction curves in step between the curve model, the color pipe's parameters and,
 * in sensor mode, the sensor's own registers. Setup has to run first, because the mode and
 * register names it picks steer nearly every later call. Loading in sensor mode turns register
 * values into sampled curves, then Bezier knees, then pipe parameters; storing runs the other way
 * and ends in a register list replayed in one go. Register writes made here are remembered as
 * expected echoes, so that a watcher's report can be told from a foreign change. Detection saves
 * sensor state at the start and puts it back when polling finds a result or the run is cancelled.
 */
#include "pages/lens_correction_control.h"

#include "pages/bitfield_math.h"

#include "imaging/color_pipe.h"
#include "imaging/lens_correct.h"
#include "imaging/pipe_params.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_access.h"
#include "sensorctl/sensor_control.h"
#include "shell/register_watch_list.h"

#include <vector>

namespace zi::pages {

namespace {

constexpr const char* kColours[3] = {"RED", "GREEN", "BLUE"};
// The coefficient registers of one channel in watcher order: 7 horizontal, then 5 vertical
// (families 10 and 14 lack the last three horizontal and two vertical ones).
constexpr const char* kHorizontalSuffixes[7] = {"0", "1_2", "3_4", "5", "6_7", "8_9", "10"};
constexpr const char* kVerticalSuffixes[5] = {"0", "1_2", "3_4", "5_6", "7_8"};
// Ids 4 to 15 belong to red, 16 to 27 to green and 28 to 39 to blue; the ids below 4 are the
// control registers in LensWatchedRegister.
constexpr uint32_t kFirstCoefficientId = 4;
constexpr uint32_t kRegistersPerChannel = 12;

// The count starts at 0, and WriteList sends nothing for such a list, so a fit that fails before
// adding entries causes no register write.
std::unique_ptr<zi_regList_t> newList() {
    auto list = std::make_unique<zi_regList_t>();
    list->count = 0;
    return list;
}

} // namespace

// The strings are matched to the struct's fields by position, so a new entry must keep the field
// order. Any other family gets default-constructed names.
LensRegisterNames LensRegisterNamesOf(int family) {
    LensRegisterNames names;
    switch (family) {
    case ZI_S104_SOC:
        names = {"BYPASS_IP",     "FORMAT_CONTROL",    "LENS_CORRECTION", "MODE_CONTROL",
                 "AUTO_EXPOSURE", "LENS_CORR_CONTROL", "SCALE_COEFF"};
        break;
    case ZI_S108_SOC:
    case ZI_S105_SOC:
        names = {"BYPASS_IP",    "MODE_CONTROL",  "LENS_CORRECTION",
                 "MODE_CONTROL", "AUTO_EXPOSURE", "LENS_ADJ_PARAM_0_5",
                 "KXY"};
        break;
    default:
        break;
    }
    return names;
}

// A sensor that is no SoC fits whatever its family, since its correction can run in the color
// pipe; an SoC needs one of the families that LensRegisterNamesOf knows.
bool LensCorrectionPageFits(bool isSoc, int family) {
    return !isSoc || family == ZI_S104_SOC || family == ZI_S108_SOC || family == ZI_S105_SOC;
}

// The first family is in sensor mode whatever the bypass state; the other two are only while the
// bypass is 0. ZI_S108_SOC with socBypassActive 1 is therefore handled through the color pipe.
bool LensSensorMode(int family, int socBypassActive) {
    return family == ZI_S104_SOC ||
           ((family == ZI_S108_SOC || family == ZI_S105_SOC) && socBypassActive == 0);
}

// An empty string only means that there is no text for the code: a result not listed here gives
// one too, so it is no sign of success.
std::string LensDetectionMessage(int result) {
    switch (result) {
    case CLensCorrect::kBrightestNearEdge:
        return kLensTooNearEdge;
    case CLensCorrect::kTooWavy:
        return kLensTooWavy;
    case CLensCorrect::kFrameTooSmall:
        return kLensFrameTooSmall;
    case -10:
        return kLensNoBezier;
    default:
        return {};
    }
}

// Returns -1 for the control registers and for ids past the end. Id 23 gives 23 - 4 = 19, so
// channel 19 / 12 = 1 (green) and position 19 % 12 = 7, the first vertical register.
int LensCurveOfWatcher(uint32_t id) {
    if (id < kFirstCoefficientId || id >= kLensWatchCount)
        return -1;
    const uint32_t within = (id - kFirstCoefficientId) % kRegistersPerChannel;
    const auto channel = static_cast<int>((id - kFirstCoefficientId) / kRegistersPerChannel);
    return LensCurveIndex(channel, within >= 7);
}

// Uses the same split as LensCurveOfWatcher, and the two must stay in step: id 22 is position 6 of
// green, "LENS_ADJ_HORIZ_GREEN_10", and id 23 is "LENS_ADJ_VERT_GREEN_0".
std::string LensWatchedRegister(uint32_t id) {
    static constexpr const char* kControl[4] = {"FORMAT_CONTROL", "MODE_CONTROL",
                                                "LENS_CORR_CONTROL", "LENS_ADJ_PARAM_0_5"};
    if (id < kFirstCoefficientId)
        return kControl[id];
    if (id >= kLensWatchCount)
        return {};
    const uint32_t within = (id - kFirstCoefficientId) % kRegistersPerChannel;
    const char* colour = kColours[(id - kFirstCoefficientId) / kRegistersPerChannel];
    return within < 7
               ? std::string("LENS_ADJ_HORIZ_") + colour + "_" + kHorizontalSuffixes[within]
               : std::string("LENS_ADJ_VERT_") + colour + "_" + kVerticalSuffixes[within - 7];
}

void LensCorrectionControl::Setup(int socBypassActive) {
    sensorMode_ = LensSensorMode(Family(), socBypassActive);
    names_ = sensorMode_ ? LensRegisterNamesOf(Family()) : LensRegisterNames{};
    kneeScale_ = 0;
    kneeFrozen = false;
    scaleCoefficient_ = 0;
    detection_ = LensDetection::Idle;
    pendingEchoes_.clear();
    // In pipe mode the curves count as in effect from the start. In sensor mode none does until it
    // has been read from the registers or fitted for them.
    model_.inEffect.fill(!sensorMode_);
}

// For the other families the register follows the context the sensor is in at the time of the
// call; a context that can't be read counts as not 1 and gives the 2A register.
std::string LensCorrectionControl::BypassRegister() {
    if (Family() == ZI_S104_SOC)
        return "FORMAT_CONTROL";
    const std::optional<uint16_t> context =
        core_.ReadBitfield("SENSOR_CONTEXT_CONTROL", "READ_MODE_CONTEXT", true);
    return context.value_or(0) == 1 ? "FORMAT_OUTPUT_CONTROL2B" : "FORMAT_OUTPUT_CONTROL2A";
}

// A missing pipe or a failed bitfield read is reported as disabled, so false does not prove that
// the sensor has correction switched off.
bool LensCorrectionControl::ReadEnable() {
    if (!sensorMode_) {
        const CColorPipe* pipe = core_.ColorPipe();
        return pipe != nullptr && pipe->GetParam(imaging::param::LensCorrectionEnable) != 0;
    }
    return core_.ReadBitfield(names_.enableRegister.c_str(), names_.enableField.c_str(), true)
               .value_or(0) != 0;
}

void LensCorrectionControl::WriteEnable(bool on) {
    if (!sensorMode_) {
        if (CColorPipe* pipe = core_.ColorPipe())
            pipe->SetParam(imaging::param::LensCorrectionEnable, on ? 1 : 0);
        return;
    }
    PauseGuard pause(core_);
    core_.WriteBitfield(names_.enableRegister.c_str(), names_.enableField.c_str(), on ? 1 : 0);
}

// A register the sensor lacks is skipped but its id is not reused, so the arithmetic in
// LensCurveOfWatcher holds for families with fewer coefficients. A register is tracked only once
// its watcher was accepted.
void LensCorrectionControl::WatchRegisters() {
    if (!sensorMode_)
        return;
    PauseGuard pause(core_);
    for (uint32_t id = 0; id < kLensWatchCount; ++id) {
        const std::string reg = LensWatchedRegister(id);
        if (!core_.HasRegister(reg.c_str()))
            continue;
        if (core_.AddWatcher(reg.c_str(), id))
            core_.TrackRegister(reg.c_str());
    }
}

// ReadLensCurves comes before the parameter reads, so the model takes the values as that call
// leaves them. Without a pipe the model keeps what it had.
void LensCorrectionControl::LoadFromPipe() {
    CColorPipe* pipe = core_.ColorPipe();
    if (pipe == nullptr)
        return;
    pipe->ReadLensCurves();
    model_.ReadParams([pipe](int id) { return pipe->GetParam(id); });
}

// Returns false when camera, pipe, link or a register read fails. The parameters are written only
// after all three channels were read, so a failure midway never sends a mix of old and new curves
// to the pipe.
bool LensCorrectionControl::LoadFromSensor() {
    _zi_camera_t* camera = core_.Camera();
    CColorPipe* pipe = core_.ColorPipe();
    if (camera == nullptr || pipe == nullptr)
        return false;
    // A record and a lens object of its own: the pipeline's curves stay as they are until the
    // parameters below reach them.
    imaging::SensorControlLink link;
    if (!link.initSensorControl(camera))
        return false;
    CLensCorrect lens(camera, link.lensSensor());
    int horLength = 0, verLength = 0;
    lens.GetPwQuadraticLength(&horLength, &verLength);
    const auto width = static_cast<int>(lens.width());
    const auto height = static_cast<int>(lens.height());
    // Both directions need at least two pixels, because LensPositionToGraph divides by the length
    // minus 1.
    if (horLength == 0 || verLength == 0 || width < 2 || height < 2)
        return false;
    for (int channel = 0; channel < 3; ++channel) {
        const auto ch = static_cast<CLensCorrect::Channel_t>(channel);
        std::vector<int> hor(static_cast<size_t>(horLength)), ver(static_cast<size_t>(verLength));
        int scale = 0, second = 0;
        if (!lens.GetPwqRegisters(ch, hor.data(), ver.data(), &scale, &second))
            return false;
        // Each channel's read overwrites both values, so the last channel's pair is what later
        // fits start from.
        kneeScale_ = scale;
        scaleCoefficient_ = second;
        std::vector<float> horCurve(static_cast<size_t>(width)),
            verCurve(static_cast<size_t>(height));
        // The registers hold a piecewise quadratic, while the model wants Bezier knees. The
        // quadratic is therefore expanded to one value per pixel, set as the channel's curve and
        // fitted again as a Bezier.
        lens.DigitizePwQuadratic(horCurve.data(), width, hor.data(), scale);
        lens.DigitizePwQuadratic(verCurve.data(), height, ver.data(), scale);
        lens.SetCorrectionCurve(ch, horCurve.data(), verCurve.data(), 0.0f);
        // Per direction, two cubic Beziers of four points each, stored as x, y pairs.
        float points[2][16];
        if (!lens.GetCorrectionBezier(ch, points[0], points[1]))
            return false;
        for (int direction = 0; direction < 2; ++direction) {
            // Point 4 repeats the junction, point 3.
            static constexpr int kPoint[kLensKneeCount] = {0, 1, 2, 3, 5, 6, 7};
            LensCurve& curve = model_.Curve(LensCurveIndex(channel, direction == 1));
            const int length = direction == 0 ? width : height;
            for (int i = 0; i < kLensKneeCount; ++i) {
                // Each point takes two floats: knee 4 is point 5 and so starts at float 10, and
                // knee 6 is point 7 at float 14.
                const float* point = points[direction] + 2 * kPoint[i];
                curve[static_cast<size_t>(i)] = {LensPositionToGraph(point[0], length).value_or(0),
                                                 LensValueToGraph(point[1])};
            }
        }
    }
    // The curves were just derived from the registers, so all of them describe what the sensor is
    // using.
    model_.inEffect.fill(true);
    for (int channel = 0; channel < 3; ++channel)
        WriteParams(channel);
    return true;
}

void LensCorrectionControl::LoadCurves() {
    if (sensorMode_)
        LoadFromSensor();
    else
        LoadFromPipe();
}

void LensCorrectionControl::WriteParams(int channel) {
    CColorPipe* pipe = core_.ColorPipe();
    if (pipe == nullptr)
        return;
    for (const auto& [id, value] : model_.ChannelParams(channel))
        pipe->SetParam(id, value);
}

// The parameters are written even when apply is false; the registers follow only in sensor mode
// with at least one colour selected.
void LensCorrectionControl::StoreCurves(bool apply) {
    const std::vector<int> channels = model_.StoreWorking();
    for (int channel : channels)
        WriteParams(channel);
    if (!apply || !sensorMode_ || channels.empty())
        return;
    auto list = newList();
    bool changed = false;
    for (int channel : channels)
        changed = ApplyChannel(channel, true, list.get()) || changed;
    if (changed) {
        // One knee scale factor serves all three channels.
        list->count = 0;
        for (int channel = 0; channel < 3; ++channel)
            ApplyChannel(channel, false, list.get());
    }
    WriteList(list.get());
}

// The knees are clamped to the limits of the current mode before they are stored, so the
// parameters and registers get the clamped shape and not the caller's.
void LensCorrectionControl::SetKneePoints(const LensCurve& knees) {
    model_.SetWorking(knees, sensorMode_);
    StoreCurves(true);
}

// Does the same two passes as StoreCurves for every channel, but starts from the parameters
// already in the pipe and leaves the model's knees alone. PollDetection uses it to bring a
// detected curve to the sensor.
void LensCorrectionControl::ApplyAllChannels() {
    if (!sensorMode_)
        return;
    auto list = newList();
    bool changed = false;
    for (int channel = 0; channel < 3; ++channel)
        changed = ApplyChannel(channel, true, list.get()) || changed;
    if (changed) {
        list->count = 0;
        for (int channel = 0; channel < 3; ++channel)
            ApplyChannel(channel, false, list.get());
    }
    WriteList(list.get());
}

// Fits one channel and adds its registers to the list, without writing them; the caller has to
// hand the list to WriteList. Returns true when the fitted scale differs from kneeScale_: after
// Setup it is 0, so a first fit giving 5 returns true, and a next channel that also gives 5
// returns false. When a step fails, the scale and the inEffect flags stay as they were.
bool LensCorrectionControl::ApplyChannel(int channel, bool push, zi_regList_t* list) {
    CColorPipe* pipe = core_.ColorPipe();
    if (!sensorMode_ || pipe == nullptr)
        return false;
    if (push)
        pipe->ApplyLensCurves(channel);
    bool changed = false;
    pipe->WithLensCorrect([&](CLensCorrect* lens) {
        if (lens == nullptr)
            return;
        int horLength = 0, verLength = 0;
        lens->GetPwQuadraticLength(&horLength, &verLength);
        if (horLength == 0 || verLength == 0)
            return;
        const auto ch = static_cast<CLensCorrect::Channel_t>(channel);
        std::vector<int> hor(static_cast<size_t>(horLength)), ver(static_cast<size_t>(verLength));
        // The scale goes in and comes back through the same variable: a frozen knee passes the
        // last scale in, otherwise 0 is passed, and the value that comes back is the one written.
        int scale = kneeFrozen ? kneeScale_ : 0;
        if (!lens->GetCorrectionPwQuadratic(ch, hor.data(), ver.data(), &scale))
            return;
        if (!lens->SetPwqRegisters(ch, hor.data(), ver.data(), scale, scaleCoefficient_, list))
            return;
        // The comparison must come before the assignment below, or no change would ever be
        // reported.
        changed = scale != kneeScale_;
        kneeScale_ = scale;
        model_.inEffect[static_cast<size_t>(LensCurveIndex(channel, false))] = true;
        model_.inEffect[static_cast<size_t>(LensCurveIndex(channel, true))] = true;
    });
    return changed;
}

// In pipe mode the lens object does the work and the curves are read back. In sensor mode the
// registers are loaded into the lens object, neutralized there and fitted, but just the first
// value of each direction is written back.
void LensCorrectionControl::NeutralizeColorShift() {
    CColorPipe* pipe = core_.ColorPipe();
    if (pipe == nullptr)
        return;
    if (!sensorMode_) {
        pipe->WithLensCorrect([](CLensCorrect* lens) {
            if (lens != nullptr)
                lens->NeutralizeColorShift();
        });
        LoadFromPipe();
        return;
    }
    auto list = newList();
    pipe->WithLensCorrect([&](CLensCorrect* lens) {
        if (lens == nullptr)
            return;
        int horLength = 0, verLength = 0;
        lens->GetPwQuadraticLength(&horLength, &verLength);
        const auto width = static_cast<int>(lens->width());
        const auto height = static_cast<int>(lens->height());
        if (horLength == 0 || verLength == 0 || width < 2 || height < 2)
            return;
        const auto sized = [](int n) { return std::vector<int>(static_cast<size_t>(n)); };
        for (int channel = 0; channel < 3; ++channel) {
            const auto ch = static_cast<CLensCorrect::Channel_t>(channel);
            std::vector<int> hor = sized(horLength), ver = sized(verLength);
            if (!lens->GetPwqRegisters(ch, hor.data(), ver.data(), &kneeScale_, &scaleCoefficient_))
                return;
            std::vector<float> horCurve(static_cast<size_t>(width)),
                verCurve(static_cast<size_t>(height));
            lens->DigitizePwQuadratic(horCurve.data(), width, hor.data(), kneeScale_);
            lens->DigitizePwQuadratic(verCurve.data(), height, ver.data(), kneeScale_);
            lens->SetCorrectionCurve(ch, horCurve.data(), verCurve.data(), 0.0f);
        }
        // Runs after the loop, when all three channels hold the curves of the registers.
        lens->NeutralizeColorShift();
        for (int channel = 0; channel < 3; ++channel) {
            const auto ch = static_cast<CLensCorrect::Channel_t>(channel);
            std::vector<int> fitHor = sized(horLength), fitVer = sized(verLength);
            int scale = kneeScale_;
            if (!lens->GetCorrectionPwQuadratic(ch, fitHor.data(), fitVer.data(), &scale))
                continue;
            // Only the start values move: the slopes keep the registers' own scale.
            std::vector<int> hor = sized(horLength), ver = sized(verLength);
            int registerScale = 0, second = 0;
            // The list has not been sent yet, so this still reads the old registers. If they hold
            // 100, 5, 6 and the fit gives 90, 4, 7, the values written are 90, 5, 6.
            if (!lens->GetPwqRegisters(ch, hor.data(), ver.data(), &registerScale, &second))
                continue;
            hor[0] = fitHor[0];
            ver[0] = fitVer[0];
            lens->SetPwqRegisters(ch, hor.data(), ver.data(), registerScale, second, list.get());
        }
    });
    WriteList(list.get());
    // Reads the registers again, so that the model and the pipe parameters show what the sensor
    // now holds and not the fit.
    LoadFromSensor();
}

// Both guards live inside the lambda, so they have ended, the hold before the pause, when
// ExpectEchoes compares the watched values after the write.
void LensCorrectionControl::WriteList(const zi_regList_t* list) {
    if (list == nullptr || list->count == 0)
        return;
    ExpectEchoes([&] {
        PauseGuard pause(core_);
        SyncHoldGuard hold(core_);
        core_.ReplayRegisterList(list);
    });
}

// Ids are matched together with the window, as a watcher of another window may carry the same id.
// The result is empty for a register that WatchRegisters skipped.
std::optional<uint16_t> LensCorrectionControl::WatchedValue(uint32_t id) const {
    const shell::RegisterWatchList* list = core_.WatchList();
    if (list == nullptr || core_.WatchWindow() == 0)
        return std::nullopt;
    for (const shell::RegisterWatcher& watcher : list->watchers())
        if (watcher.window == core_.WatchWindow() && watcher.id == id)
            return watcher.lastValue;
    return std::nullopt;
}

// Records which watcher reports a write will cause, by comparing the watched values before and
// after it. If id 5 goes from 0x10 to 0x12, 0x12 is expected for it. An entry for an unmoved
// register would linger and could later pass a foreign change off as our own.
void LensCorrectionControl::ExpectEchoes(const std::function<void()>& write) {
    std::map<uint32_t, uint16_t> before;
    // Ids 0 and 1 are left out because OnRegisterChanged ignores them, so their entries would
    // never be used up.
    for (uint32_t id = 2; id < kLensWatchCount; ++id)
        if (const std::optional<uint16_t> value = WatchedValue(id))
            before[id] = *value;
    write();
    // The list posts a watcher only when its value moved: exactly those echoes will come.
    for (const auto& [id, old] : before) {
        const std::optional<uint16_t> now = WatchedValue(id);
        if (now && *now != old)
            pendingEchoes_[id] = *now;
    }
}

// A change counts as our own only if its value is the expected one; a foreign change takes the
// affected curves out of effect.
void LensCorrectionControl::OnRegisterChanged(uint32_t id, uint16_t value) {
    if (id < 2 || id >= kLensWatchCount)
        return;
    const auto pending = pendingEchoes_.find(id);
    const bool own = pending != pendingEchoes_.end() && pending->second == value;
    if (pending != pendingEchoes_.end())
        pendingEchoes_.erase(pending);
    // These two registers are not tied to one channel, so a foreign change puts every curve out of
    // effect, not just one.
    if (id == 2 || id == 3) {
        if (!own)
            model_.inEffect.fill(false);
        const zi_bitfield_t* field =
            FindRegisterBitfield(FindSensorRegister(core_.Camera(), names_.scaleRegister.c_str()),
                                 names_.coefficientField.c_str());
        // Which of the two holds the coefficient depends on the family. It is taken over for our
        // own writes as well, so that the next ApplyChannel uses the current value.
        if (field != nullptr && LensWatchedRegister(id) == names_.scaleRegister)
            scaleCoefficient_ = ExtractBitfield(value, field->bitmask);
        return;
    }
    // Only the curve that owns the coefficient is affected: id 23 clears green vertical and leaves
    // the other flags alone.
    if (!own)
        model_.inEffect[static_cast<size_t>(LensCurveOfWatcher(id))] = false;
}

// Saves the sensor state, then changes it, and raises the request last, so that detection isn't
// asked for before the sensor is prepared.
void LensCorrectionControl::StartDetection() {
    detection_ = LensDetection::Software;
    if (sensorMode_) {
        const std::string bypass = BypassRegister();
        // An empty result means the read failed; the field is then neither changed here nor
        // restored later.
        bypassBefore_ = core_.ReadBitfield(bypass.c_str(), names_.bypassField.c_str(), true);
        autoExposureBefore_ = core_.ReadBitfield(names_.autoExposureRegister.c_str(),
                                                 names_.autoExposureField.c_str(), true);
        exposureBefore_.clear();
        const CColorPipe* pipe = core_.ColorPipe();
        if (const _zi_sensorControl_t* rec = pipe != nullptr ? pipe->sensorControl() : nullptr) {
            for (const char* reg :
                 {rec->shutterReg, rec->shutterHiReg, rec->shutterDelayReg, rec->redGainReg,
                  rec->green1GainReg, rec->green2GainReg, rec->blueGainReg}) {
                if (*reg == '\0' || !core_.HasRegister(reg))
                    continue;
                // From the sensor: the display thread writes these without the cache.
                if (const std::optional<uint16_t> value = core_.ReadRegister(reg, false))
                    exposureBefore_.emplace_back(reg, *value);
            }
        }
        {
            PauseGuard pause(core_);
            SyncHoldGuard hold(core_);
            // The sensor's own exposure would chase the white frame; its own pipeline would
            // correct it before the measurement sees it.
            if (autoExposureBefore_.value_or(0) != 0)
                core_.WriteBitfield(names_.autoExposureRegister.c_str(),
                                    names_.autoExposureField.c_str(), 0);
            if (bypassBefore_ && *bypassBefore_ == 0)
                core_.WriteBitfield(bypass.c_str(), names_.bypassField.c_str(), 1);
        }
        // Any nonzero scale fitted after detection now counts as a change, which makes
        // ApplyAllChannels fit all channels a second time.
        kneeScale_ = 0;
        detection_ = LensDetection::Sensor;
    }
    if (CColorPipe* pipe = core_.ColorPipe())
        pipe->SetParam(imaging::param::DetectLensShadingReq, static_cast<int>(detection_));
}

// Puts back only what StartDetection changed or saved. Auto exposure comes last, so that the saved
// exposure values are not written while it is running. The saved state is cleared at the end,
// which makes a second call do nothing.
void LensCorrectionControl::RestoreAfterDetection() {
    if (sensorMode_ && (bypassBefore_ || autoExposureBefore_ || !exposureBefore_.empty())) {
        PauseGuard pause(core_);
        SyncHoldGuard hold(core_);
        for (const auto& [reg, value] : exposureBefore_)
            core_.WriteRegister(reg.c_str(), value);
        if (bypassBefore_ && *bypassBefore_ == 0)
            core_.WriteBitfield(BypassRegister().c_str(), names_.bypassField.c_str(), 0);
        if (autoExposureBefore_.value_or(0) != 0)
            core_.WriteBitfield(names_.autoExposureRegister.c_str(),
                                names_.autoExposureField.c_str(), *autoExposureBefore_);
    }
    bypassBefore_.reset();
    autoExposureBefore_.reset();
    exposureBefore_.clear();
}

// Empty means there is nothing to report: no detection, no pipe, or a request still at 1 or more.
// A value of 0 or less is the result and is handed out once, as the state is set to idle first.
std::optional<int> LensCorrectionControl::PollDetection() {
    CColorPipe* pipe = core_.ColorPipe();
    if (detection_ == LensDetection::Idle || pipe == nullptr)
        return std::nullopt;
    const int result = pipe->GetParam(imaging::param::DetectLensShadingReq);
    if (result >= 1)
        return std::nullopt;
    detection_ = LensDetection::Idle;
    // Comes before the new curves are applied, so that the sensor is back in its earlier state
    // when they are written.
    RestoreAfterDetection();
    if (result == CLensCorrect::kDetected) {
        model_.ReadParams([pipe](int id) { return pipe->GetParam(id); });
        if (sensorMode_) {
            ApplyAllChannels();
            // Clearing the coefficient changes the shared scale register. Without the expected
            // echo, OnRegisterChanged would take it for a foreign change and put the curves just
            // applied out of effect.
            ExpectEchoes([&] {
                PauseGuard pause(core_);
                SyncHoldGuard hold(core_);
                core_.WriteBitfield(names_.scaleRegister.c_str(), names_.coefficientField.c_str(),
                                    0);
            });
            scaleCoefficient_ = 0;
        }
    }
    return result;
}

// Returns false when no detection was running. The request is withdrawn before the registers are
// restored, so the saved exposure is not written while detection is still being asked for.
bool LensCorrectionControl::CancelDetection() {
    if (detection_ == LensDetection::Idle)
        return false;
    detection_ = LensDetection::Idle;
    // The engine puts back the exposure it forced as soon as the request is 0.
    if (CColorPipe* pipe = core_.ColorPipe())
        pipe->SetParam(imaging::param::DetectLensShadingReq, 0);
    RestoreAfterDetection();
    return true;
}

} // namespace zi::pages
