/*
 * Turns raw sensor frames into displayable pictures while keeping sensor, converters and stored
 * parameters in step. Reconfigure rebuilds what changed and decides whether the coming frame is
 * measured; unpacking, the corrections, a separate conversion for exposure and white balance, the
 * main conversion and the overlays then work on that frame's buffers. SetParam stores a value,
 * then updates a live object or raises a flag for a later call. Two locks divide the state:
 * sensorLock_ covers work that talks to the board, lock_ covers the engine's own objects, and
 * where both are held sensorLock_ is taken first.
 */
#include "imaging/color_pipe.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/demosaic_stages.h"
#include "imaging/noise_removal.h"
#include "imaging/raw_unpack.h"

using namespace imaging;

namespace {

// Master clock (Hz) by sensor family; 0 keeps the current value.
int32_t FamilyMasterClock(const _zi_camera_t& camera) {
    // Either product id selects the lower clock where a family has two: ZI_S102_SOC gives 13500000
    // with one of them and 27000000 with any other product.
    const bool kota1 = camera.productID == ZI_KOTA_1 || camera.productID == ZI_KOTA_1A;
    const zi_sensor_t* sensor = camera.sensor;
    // A camera without a sensor record counts as an unknown sensor and ends in the default case.
    // That is also why the ZI_S108 case can read sensor->sensorVersion without testing the
    // pointer.
    switch (sensor ? sensor->sensorType : ZI_UNKNOWN_SENSOR) {
    case ZI_S101:
    case ZI_S102:
    case ZI_S104:
    case ZI_S105:
    case ZI_S101_SOC:
    case ZI_S103:
    case ZI_S110:
    case ZI_S106:
        return 27000000;
    case ZI_S102_SOC:
        return kota1 ? 13500000 : 27000000;
    case ZI_S107:
    case ZI_S109:
        return kota1 ? 12000000 : 48000000;
    case ZI_S108_SOC:
    case ZI_S111:
        return 48000000;
    case ZI_S104_SOC:
        return 12000000;
    case ZI_S108:
        return sensor->sensorVersion != 0 ? 48000000 : 27000000;
    case ZI_S105_SOC:
        return 54000000;
    default:
        return 0;
    }
}

// A whole number in double precision as an int, saturated rather than overflowing.
int SaturatedInt(double value) {
    // The comparison is negated so that NaN, for which every comparison is false, enters this
    // branch too and comes back as 0.
    if (!(value > -2147483648.0))
        return std::isnan(value) ? 0 : INT32_MIN;
    // Casting a double outside the range of int is undefined in C++, so both ends are cut off
    // before the cast below.
    if (value > 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(value);
}

// A float held as a count of thousandths, truncated toward zero. The single-precision value of
// n / 1000 lies up to a few parts in 10^8 below n / 1000, so plain truncation would read back
// n - 1 and every preset round trip would lose a thousandth; a nudge of one part in a million
// toward the next count keeps the truncation without that drift.
int TruncatedThousandths(float value) {
    // For 1.005f, held as about 1.00499999, scaled is 1004.999995. The nudge adds about 0.001, so
    // trunc sees 1005.001 and gives 1005. copysign pushes negative values away from zero in the
    // same way.
    const double scaled = double{value} * 1000.0;
    return SaturatedInt(std::trunc(scaled + std::copysign(std::fabs(scaled) * 1e-6, scaled)));
}

} // namespace

// Loads the default of each parameter before a camera exists. The spec pointer is used without a
// test, so each id from kFirstParamId to kLastParamId must have an entry that FindParamSpec can
// find.
CColorPipe::CColorPipe() {
    for (int id = kFirstParamId; id <= kLastParamId; ++id) {
        const ParamSpec* info = FindParamSpec(id);
        if (info->kind == ParamKind::Float1000) {
            // Defaults of this kind are written in thousandths: 1500 becomes 1.5.
            floatValues_[static_cast<size_t>(id)] = static_cast<float>(info->defaultValue * 0.001);
        } else {
            intValues_[static_cast<size_t>(id)] = info->defaultValue;
        }
    }
}

CColorPipe::~CColorPipe() = default;

// Answers some ids from the live objects and the others from the stored arrays. sensorLock_ is
// merely tried, so a caller does not wait behind a thread that is busy with the board. Unknown ids
// give 0.
int CColorPipe::GetParam(int id) const {
    const ParamSpec* info = FindParamSpec(id);
    if (!info || id < 2)
        return 0;
    switch (id) {
    case param::BitDepth: {
        const _zi_camera_t* camera = camera_.load();
        return camera && camera->sensor ? static_cast<int>(camera->sensor->pixelBits) : 0;
    }
    case param::DefectCount: {
        std::lock_guard lock(lock_);
        // The detector counts in unsigned long, so the count is cut to INT32_MAX before the cast;
        // a larger one would turn into a meaningless int.
        return defects_ ? static_cast<int>(
                              std::min<unsigned long>(defects_->GetDefectCount(), INT32_MAX))
                        : 0;
    }
    case param::Focus: {
        std::lock_guard lock(lock_);
        return focus_ ? static_cast<int>(std::min<uint32_t>(focus_->focus(), INT32_MAX)) : 0;
    }
    case param::BeginNoiseMeasurement:
        return noiseRunning_.load() ? 1 : 0;
    case param::RelativeRedGain:
    case param::RelativeBlueGain: {
        // The record is the truth: automatic white balance moves its gains, and presets must
        // save what it set. While the record's user waits on the board, the gains as the
        // engine last set or read them answer.
        std::unique_lock sensor(sensorLock_, std::try_to_lock);
        if (sensor.owns_lock()) {
            // A gain set while the sensor lock was busy may still be waiting. Handing it on first
            // makes the read below return the value last set rather than the one it replaces.
            ApplyPendingSensorSide();
            std::lock_guard lock(lock_);
            if (link_ && link_->sensorControl()) {
                return TruncatedThousandths(id == param::RelativeRedGain
                                                ? link_->relativeRedGain()
                                                : link_->relativeBlueGain());
            }
        } else if (hasSensorControl_.load()) {
            return TruncatedThousandths(id == param::RelativeRedGain ? relativeRedGain_.load()
                                                                     : relativeBlueGain_.load());
        }
        break;
    }
    default:
        break;
    }
    switch (info->kind) {
    case ParamKind::None:
    case ParamKind::ReadOnly:
    case ParamKind::WriteOnly:
        return 0;
    case ParamKind::Float1000: {
        const double value = floatValues_[static_cast<size_t>(id)].load();
        // The software gain is reported truncated, every other float rounded.
        if (id == param::SoftwareGain)
            return TruncatedThousandths(static_cast<float>(value));
        // Adding 0.5 before floor rounds to the nearest thousandth: 0.2999 becomes 299.9, then
        // 300.4, then 300.
        return SaturatedInt(std::floor(value * 1000.0 + 0.5));
    }
    default:
        return IntValue(id);
    }
}

// Stores the value under lock_, then offers the sensor-side part to the link, and announces it
// last with both locks released, so the listener may call back into the pipe. The result is the
// value as kept, which can differ from the one passed: DefectMax 20000 comes back as 10000.
int CColorPipe::SetParam(int id, int value) {
    int announced = value;
    {
        std::lock_guard lock(lock_);
        announced = StoreAndApply(id, value);
    }
    {
        // Whoever holds the sensor lock hands the value on before the record or the exposure
        // object is used again.
        std::unique_lock sensor(sensorLock_, std::try_to_lock);
        if (sensor.owns_lock())
            ApplyPendingSensorSide();
    }
    // The noise methods post this id themselves when a run starts, is refused or ends, so the
    // request alone is not announced here.
    if (id != param::BeginNoiseMeasurement)
        Post(id, announced);
    if (changeListener_)
        changeListener_(id);
    return announced;
}

// Runs with lock_ held, in three steps: bring the value into range, store it in the slot for its
// kind, then apply the id's side effect. Storing comes before the side effect because the Update
// methods read the new value back with IntValue instead of receiving it.
int CColorPipe::StoreAndApply(int id, int value) {
    const ParamSpec* info = FindParamSpec(id);
    if (!info || id < 3)
        return value; // 1, 2 and unknown ids store nothing

    switch (id) { // values kept inside their range, announced as kept
    case param::DefectMax:
        value = std::clamp(value, 0, 10000);
        break;
    case param::WhiteBalance:
    case param::OutputChannel:
        value = std::clamp(value, 0, 3);
        break;
    case param::BlackCorrect:
        value = std::clamp(value, 0, CZipCCorrect::kMaxKnee);
        break; // the knees the gamma curve can take
    case param::Aperture:
        value = std::clamp(value, 0, demosaic::kMaxApertureStrength);
        break; // the sharpening strengths the demosaic applies
    default:
        break;
    }

    auto& slot = intValues_[static_cast<size_t>(id)];
    switch (info->kind) {
    case ParamKind::Flag:
        slot = value != 0 ? 1 : 0;
        break;
    case ParamKind::Integer:
        slot = value;
        break;
    // Words wrap at 16 bits, so 70000 is stored as 4464. A BlackLevelFrames of 10 is stored as 11,
    // while the value returned and announced stays 10.
    case ParamKind::Word:
        // The black-level countdown counts the frame being set up as well.
        slot = static_cast<int32_t>(
            (static_cast<uint32_t>(value) + (id == param::BlackLevelFrames ? 1u : 0u)) & 0xFFFFu);
        break;
    case ParamKind::Float1000:
        floatValues_[static_cast<size_t>(id)] = static_cast<float>(value * 0.001);
        break;
    default:
        break;
    }

    switch (id) {
    case param::Filter:
    case param::ColorCorrection:
        // Both settings are read when a converter is constructed, so the change waits for the next
        // Reconfigure. The same flag makes that call work out the exposure level again, which
        // depends on ColorCorrection.
        rebuildConverters_ = true;
        break;
    case param::XOffset:
    // The Bayer phase can be changed in the existing converters, so no rebuild is asked for.
    case param::YOffset:
        ApplyBayerOptions();
        break;
    case param::DefectMax:
        defectDetectRequested_ = true;
        break;
    case param::AutoExposure:
        // Makes the next Reconfigure call InitialExposure and send the exposure settings again.
        aeChanged_ = true;
        break;
    case param::AutoExposureTarget:
        UpdateAETarget(true);
        break;
    case param::LumaClipLo:
    case param::LumaClipHi:
        // Written straight into the running converter when it works on YCbCr. A converter built
        // later takes the stored values from MainConverterOptions.
        if (mainConverter_) {
            if (YCbCrContext* context = mainConverter_->ycbcrContext()) {
                // Mirrors a sensor register: stored as given; the converter guards its range.
                (id == param::LumaClipLo ? context->lumaLow : context->lumaHigh) =
                    static_cast<uint16_t>(value);
            }
        }
        break;
    case param::ApertureEnable:
        if (mainConverter_) {
            if (BayerContext* context = mainConverter_->bayerContext()) {
                context->apertureEnable = value != 0;
            }
        }
        break;
    case param::Aperture:
        UpdateAperture();
        break;
    case param::WhiteBalance:
        // The matrix of the new mode is in place at once, so the final matrix read right after
        // is the one the mode gives; the next Reconfigure starts the object afresh.
        ApplyWhiteBalanceMode();
        wbModeChanged_ = true;
        break;
    case param::WbManualLeft:
    case param::WbManualRight:
    case param::WbManualPosition:
    case param::WbManualRedGreen:
    case param::WbManualBlueGreen:
        UpdateManualWB();
        break;
    case param::Gamma:
    case param::BlackCorrect:
        UpdateGamma();
        break;
    case param::Saturation:
        UpdateSaturation();
        break;
    case param::RelativeRedGain:
    case param::RelativeBlueGain:
        if (link_) {
            (id == param::RelativeRedGain ? relativeRedGain_ : relativeBlueGain_) =
                static_cast<float>(value * 0.001);
            // The record itself is not touched here: that needs sensorLock_, and taking it while
            // lock_ is held would reverse the lock order. The cached gain (1500 becomes 1.5) waits
            // for ApplyPendingSensorSide.
            relativeGainsPending_ = true;
        }
        break;
    case param::MasterClock:
        masterClockChanged_ = true;
        break;
    case param::DefectDetectDirty:
        // A nonzero value asks the next CorrectDefects for a new detection; zero withdraws a
        // request that has not been served yet.
        defectDetectRequested_ = value != 0;
        break;
    case param::AutoWhiteBalanceDirty:
        awbRequested_ = true;
        break;
    case param::BeginNoiseMeasurement:
        // Acts as a request to AccumulateNoise: nonzero starts a run with the next call, zero
        // makes that call end the one in progress.
        noiseBeginRequested_ = value != 0;
        break;
    case param::DetectLensShadingReq:
        // A detection ended early puts the exposure back at once: without a frame to come (no
        // stream, or an SOC back on its own pipeline) the countdown would never do it.
        if (value < 1)
            RestoreDetectionExposure();
        break;
    default:
        // The nine custom matrix entries act at once if the custom mode is active. The lens points
        // take 28 ids per colour channel, so offset 30 marks channel 1; the curves are computed
        // once in the next Reconfigure however many points were changed.
        if (id >= param::WbCustomFirst && id <= param::WbCustomLast) {
            UpdateCustomMatrix();
        } else if (id >= param::FirstLensPoint && id <= param::LastLensPoint) {
            // Curves come in pairs (horizontal, vertical) per colour channel.
            lensDirty_[static_cast<size_t>((id - param::FirstLensPoint) / 28)] = true;
        }
        break;
    }
    // Settings the exposure object follows go to it as stored; before it exists they wait for
    // the next Reconfigure, which applies them all.
    if (IsAutoExposureSetting(id))
        exposureSettingsPending_ = true;
    return value;
}

// The caller holds sensorLock_ but not lock_, which is taken here. If the link or the exposure
// object is absent the request is dropped: SetCamera reads the gains from a new link, and a new
// exposure object gets the settings in ReconfigureSensorLocked.
void CColorPipe::ApplyPendingSensorSide() const {
    std::lock_guard lock(lock_);
    // Both gains go out together although one flag serves them. The one the user did not touch is
    // rewritten from its cache, which SetCamera and the white balance step keep equal to the
    // record.
    if (relativeGainsPending_.exchange(false) && link_) {
        link_->setRelativeRedGain(relativeRedGain_.load());
        link_->setRelativeBlueGain(relativeBlueGain_.load());
    }
    if (exposureSettingsPending_.exchange(false) && autoExposure_) {
        // The level is sent after the settings because it is derived (fade and gamma are worked
        // in) and is held in aeLeveL_ rather than in a parameter slot.
        ApplyAutoExposureSettings(*autoExposure_, [this](int id) { return IntValue(id); });
        autoExposure_->Set_AE_Level(aeLevel_);
    }
}

// An unknown name gives nullopt, which keeps it apart from a known parameter whose value is 0.
std::optional<int> CColorPipe::GetParamByName(const std::string& name) const {
    const int id = StateIdFromName(name);
    if (id == 0)
        return std::nullopt;
    return GetParam(id);
}

std::optional<int> CColorPipe::SetParamByName(const std::string& name, int value) {
    const int id = StateIdFromName(name);
    if (id == 0)
        return std::nullopt;
    return SetParam(id, value);
}

// The pointer comes from link_, which SetCamera destroys, so it must not be kept across a change
// of camera.
_zi_sensorControl_t* CColorPipe::sensorControl() const {
    std::lock_guard lock(lock_);
    return link_ ? link_->sensorControl() : nullptr;
}

void CColorPipe::Post(int id, int value) const {
    // The pointer is loaded once, so the null test and the call use the same sink even if
    // SetCamera stores another in between.
    if (MessageSink* view = view_.load()) {
        view->post(WM_PIPE_PARAM_CHANGED, static_cast<uintptr_t>(id), value);
    }
}

// Forwards to the link's lens side, except that the window of the frame being corrected is the one
// read before the engine lock was taken: the correction runs under that lock, and a board that
// does not answer must not hold it.
class CColorPipe::FrameLensSensor : public LensSensor {
public:
    // Borrows the link without owning it. SetCamera therefore destroys the lens object and this
    // adapter before it lets the link go.
    explicit FrameLensSensor(LensSensor& link) : link_(link) {}
    // While a frame window is set the stored answer is returned, even if that answer is "no
    // window"; otherwise the board is asked.
    std::optional<LensWindow> readLensWindow() override {
        return frameWindow_ ? *frameWindow_ : link_.readLensWindow();
    }
    bool readLensRegisters(int channel, LensRegisters& out) override {
        return link_.readLensRegisters(channel, out);
    }
    bool queueLensRegisters(int channel, const LensRegisters& in, zi_regList_t* list) override {
        return link_.queueLensRegisters(channel, in, list);
    }
    // Reads the window from the board; under the sensor lock.
    std::optional<LensWindow> readWindowNow() { return link_.readLensWindow(); }
    // Set and cleared within one hold of the engine lock.
    void setFrameWindow(std::optional<std::optional<LensWindow>> window) {
        frameWindow_ = std::move(window);
    }

private:
    LensSensor& link_;
    // The outer optional says whether a frame's window is in force, the inner one whether the
    // board could supply it. A single level could not tell "not asked" from "asked, none given".
    std::optional<std::optional<LensWindow>> frameWindow_;
};

// Replaces the camera in phases: take down the old objects under lock_, talk to the new sensor
// without it, then install the new objects under it again. sensorLock_ is held throughout, so no
// exposure or white balance step sees the half-changed state. The call ends with a full
// reconfiguration.
void CColorPipe::SetCamera(_zi_camera_t* camera, MessageSink* view,
                           std::unique_ptr<PipeSensorLink> link) {
    std::lock_guard sensor(sensorLock_);
    std::unique_ptr<PipeSensorLink> oldLink;
    {
        std::lock_guard lock(lock_);
        // The exposure and lens objects borrow the old link's sides: they go first.
        autoExposure_.reset();
        lens_.reset();
        frameLensSensor_.reset();
        oldLink = std::move(link_);
        hasSensorControl_ = false;
        camera_ = camera;
        view_ = view;
    }
    // Destroyed once lock_ is free, so its teardown does not hold up callers of the engine, and
    // before the new link first talks to its sensor.
    oldLink.reset();
    // The new sensor's registers are read before the engine lock is taken again.
    std::optional<SensorBlackSettings> black;
    bool filled = false;
    // Both calls go to the new link while it is still a local variable; nothing else in the pipe
    // can reach it until it is moved into link_ below.
    if (link && camera) {
        black = link->readBlackSettings(camera);
        filled = link->initSensorControl(camera);
    }
    {
    std::lock_guard lock(lock_);
    link_ = std::move(link);
    if (camera) {
        // A family without a known clock gives 0, and the clock stored before, perhaps set by the
        // user, stays in force.
        if (const int32_t clock = FamilyMasterClock(*camera)) {
            intValues_[param::MasterClock] = clock;
        }
    }
    if (black) {
        if (black->hasDarkTargetRegister)
            intValues_[param::TrueBlackEnable] = 1;
        intValues_[param::TrueBlackLevel] = black->darkTarget;
        darkTargetRange_ = static_cast<float>(black->darkTargetRange);
        // One 16-bit value carries both limits, the low one in the low byte: 0xEB10 gives 16 and
        // 235.
        intValues_[param::LumaClipLo] = black->lumaClip & 0xFF;
        intValues_[param::LumaClipHi] = (black->lumaClip >> 8) & 0xFF;
    }
    masterClockChanged_ = true;
    // A gain still waiting was meant for the previous sensor and must not be sent to this one.
    relativeGainsPending_ = false;
    // filled can be true only if the link existed, so link_ is used here without a test. The
    // caches and the parameter slots both take the record's gains, so GetParam answers alike
    // whichever of them it reads.
    if (filled) {
        relativeRedGain_ = link_->relativeRedGain();
        relativeBlueGain_ = link_->relativeBlueGain();
        intValues_[param::RelativeRedGain] = TruncatedThousandths(relativeRedGain_.load());
        intValues_[param::RelativeBlueGain] = TruncatedThousandths(relativeBlueGain_.load());
    }
    hasSensorControl_ = link_ && link_->sensorControl();
    blackLevel_ = std::make_unique<CBlackLevel>(camera);
    defects_ = std::make_unique<CDefectCorrect>(camera);
    focus_ = std::make_unique<CFocus>();
    focusMarksPending_ = false;
    if (LensSensor* lensSide = link_ ? link_->lensSensor() : nullptr)
        frameLensSensor_ = std::make_unique<FrameLensSensor>(*lensSide);
    lens_ = std::make_unique<CLensCorrect>(camera, frameLensSensor_.get());
    detectionExposure_.reset();
    // The new object's curves span the new sensor's array: the parameters go in again.
    for (auto& dirty : lensDirty_)
        dirty = true;
    // Number of frames from one measurement to the next, 3 or 4. RunAutoExposure divides the frame
    // rate by it to get the step rate.
    stepInterval_ = camera && std::strstr(camera->productName, "KOTA1") ? 3 : 4;
    }
    // With nullptr the geometry comes from the sensor record, since no frame has arrived yet.
    // sensorLock_ is already held, hence the Locked variant.
    ReconfigureSensorLocked(nullptr);
}

// Gives a default-constructed geometry if there is no camera or no sensor record.
FrameGeometry CColorPipe::SensorGeometry() const {
    const _zi_camera_t* camera = camera_.load();
    if (!camera || !camera->sensor)
        return {};
    const zi_sensor_t& sensor = *camera->sensor;
    return {sensor.width, sensor.height, static_cast<uint32_t>(sensor.imageType)};
}

// The caller holds lock_. The options carry a bare pointer to colorCorrect_, so whoever replaces
// that object must build the converters again in the same hold of the lock, as
// ReconfigureSensorLocked does.
ConverterOptions CColorPipe::MainConverterOptions() const {
    ConverterOptions options;
    options.lumaLow = static_cast<uint16_t>(IntValue(param::LumaClipLo));
    options.lumaHigh = static_cast<uint16_t>(IntValue(param::LumaClipHi));
    options.aperture = effectiveAperture_;
    options.apertureEnable = Flag(param::ApertureEnable);
    options.colorCorrectEnable = Flag(param::ColorCorrection);
    options.colorCorrect = colorCorrect_.get();
    // The offsets shift the start of the 2x2 Bayer cell: equal offsets (0,0 or 1,1) start on
    // green, unequal ones on red or blue, and an odd row offset of 1 starts on the blue row.
    options.greenFirst = IntValue(param::XOffset) == IntValue(param::YOffset);
    options.blueRowFirst = IntValue(param::YOffset) != 0;
    return options;
}

void CColorPipe::Reconfigure(const FrameGeometry* frame) {
    std::lock_guard sensor(sensorLock_);
    ReconfigureSensorLocked(frame);
}

// The caller holds sensorLock_. The first half asks the board for the frame time and the exposure
// state without lock_; the second half takes lock_ and rebuilds in order of dependence: exposure,
// sample format, lens curves, colour correction, converters. It finishes by deciding whether this
// frame is a measurement frame.
void CColorPipe::ReconfigureSensorLocked(const FrameGeometry* frame) {
    ApplyPendingSensorSide();
    const _zi_camera_t* camera = camera_.load();
    const FrameGeometry geometry = frame ? *frame : SensorGeometry();

    // The sensor's side first, without the engine lock: the frame time and the exposure
    // registers come from the board. Only the holder of the sensor lock changes lastGeometry_.
    bool frameChanged = false;
    {
        std::lock_guard lock(lock_);
        // Compared now but stored only further down, because the exposure part needs the answer
        // before lock_ is taken for the rebuild.
        frameChanged = !(geometry == lastGeometry_);
    }
    if (frameChanged)
        aeChanged_ = true;

    // A master clock of 0 or below, or an unknown frame time, gives no frame rate rather than an
    // infinite or negative one.
    const int32_t clock = IntValue(param::MasterClock);
    // A frame time of 0.04 s gives 25 frames per second, and 0 stands for "rate unknown".
    const double frameTime = link_ && clock > 0 ? link_->frameTime(clock) : 0.0;
    framesPerSecond_ =
        frameTime > 0.0 && std::isfinite(frameTime) ? static_cast<float>(1.0 / frameTime) : 0.0f;

    // Auto exposure: one object per record and master clock. It starts from what the sensor
    // holds and takes every setting again whenever it is new, auto exposure was switched, the
    // frame changed or the converters are to be rebuilt.
    ExposureSensor* exposureSensor = link_ ? link_->exposureSensor() : nullptr;
    const bool clockChanged = masterClockChanged_.exchange(false);
    // A new clock invalidates the old object, which was constructed with the old one. The second
    // condition covers a link that has an exposure side but no object yet, as after SetCamera.
    const bool exposureRebuilt = clockChanged || (!autoExposure_ && exposureSensor);
    std::unique_ptr<CAExposure> rebuiltExposure;
    // Built aside and moved into autoExposure_ under lock_ later, so that other threads go on
    // using the old object during the sensor reads.
    if (exposureRebuilt && exposureSensor)
        rebuiltExposure = std::make_unique<CAExposure>(*exposureSensor, clock);
    const bool initialiseExposure =
        exposureRebuilt || aeChanged_.exchange(false) || rebuildConverters_;
    CAExposure* exposure = exposureRebuilt ? rebuiltExposure.get() : autoExposure_.get();
    if (initialiseExposure && exposure)
        exposure->InitialExposure();

    std::lock_guard lock(lock_);
    // If the clock changed on a link without an exposure side, this installs a null pointer and
    // auto exposure steps stop.
    if (exposureRebuilt) {
        autoExposure_ = std::move(rebuiltExposure);
        Post(param::MasterClock, clock);
    }
    if (initialiseExposure && autoExposure_) {
        // The target is worked out first because it sets aeLevel_, which is sent last. It also
        // raises exposureSettingsPending_, which is cleared afterwards since everything has just
        // been sent.
        UpdateAETarget(true);
        ApplyAutoExposureSettings(*autoExposure_, [this](int id) { return IntValue(id); });
        autoExposure_->Set_AE_Level(aeLevel_);
        exposureSettingsPending_ = false;
    }

    unsigned bits = 0;
    // A raw type the pipe can unpack is converted from the working samples, whatever its packing.
    // Any other type goes to the converter as it is, with the Bayer-only stages switched off
    // through bayerActive_.
    if (GetRawLayout(static_cast<int>(geometry.imageType), nullptr, &bits)) {
        bitsPerSample_ = bits;
        bayerActive_ = true;
        converterInputType_ = ZI_BAYER_S12;
    } else {
        bitsPerSample_ = camera && camera->sensor ? camera->sensor->pixelBits : 0;
        bayerActive_ = false;
        converterInputType_ = geometry.imageType;
    }

    if (frameChanged) {
        lastGeometry_ = geometry;
        // Defects are kept as positions in a frame of one size, so a new geometry needs a new
        // detection.
        defectDetectRequested_ = true;
    }

    for (int channel = 0; channel < 3; ++channel) {
        if (lensDirty_[static_cast<size_t>(channel)].exchange(false))
            ApplyLensCurvesLocked(channel);
    }

    // Replacing the colour correction forces new converters, because the options they were built
    // with point to the old object.
    if (!colorCorrect_ || wbModeChanged_.exchange(false) || frameChanged) {
        BuildColorCorrect();
        rebuildConverters_ = true;
    }

    // Four bytes per pixel for the 32-bit measurement picture. The product is formed in size_t, so
    // it does not wrap at 32 bits for large frames.
    const size_t measurementBytes = size_t{geometry.width} * geometry.height * 4;
    if (measurementFrame_.size() != measurementBytes)
        measurementFrame_.assign(measurementBytes, 0);

    // Both converters are rebuilt together so that size and Bayer phase stay equal between the
    // picture shown and the picture measured.
    if (!mainConverter_ || !measureConverter_ || rebuildConverters_ || frameChanged) {
        mainConverter_.reset();
        measureConverter_.reset();
        const ConverterOptions options = MainConverterOptions();
        mainConverter_ =
            std::make_unique<CConverter>(IntValue(param::Filter), converterInputType_, ZI_RGB32,
                                         geometry.width, geometry.height, options);
        // The measurement converter runs without sharpening and colour correction, so exposure and
        // white balance see the sensor's own response. Measuring the corrected picture would feed
        // the white balance its own result.
        ConverterOptions measureOptions = options;
        measureOptions.apertureEnable = 0;
        measureOptions.colorCorrectEnable = 0;
        measureConverter_ = std::make_unique<CConverter>(2, ZI_BAYER_S12, ZI_RGB32, geometry.width,
                                                         geometry.height, measureOptions);
        // StartNoiseMeasurement depends on this to map a rectangle drawn on the tiled display back
        // to a Bayer plane.
        tiledOutput_ = std::strstr(mainConverter_->descriptor().name, "Tiled") != nullptr;
        rebuildConverters_ = false;
    }
    if (frameChanged) {
        // A run's region and layout belong to the frame it started on: it is discarded, and a
        // request not yet started is dropped.
        PostList posts;
        FinishNoiseMeasurement(posts);
        for (const auto& [id, value] : posts)
            Post(id, value);
    }

    // Measurement happens on every third or fourth call. Both wanted flags are set here and
    // consumed by the exposure and white balance steps, so ConvertAuxFrame has to run after this
    // call and before those steps.
    ++frameCounter_;
    const bool stepFrame = frameCounter_ % stepInterval_ == 0;
    stepFrame_ = stepFrame;
    // White balance also needs a request: the step clears awbRequested_, so one request leads to
    // one step.
    wbFrameWanted_ =
        bayerActive_ && IntValue(param::WhiteBalance) == 1 && awbRequested_ && stepFrame;
    aeFrameWanted_ = bayerActive_ && Flag(param::AutoExposure) && stepFrame && autoExposure_;
}

// SetBayerOptions takes sharpening and phase together, so the sharpening in force is passed again.
// Both converters are updated, or the measured colours would come from other pixels than the shown
// ones.
void CColorPipe::ApplyBayerOptions() {
    const int x = IntValue(param::XOffset);
    const int y = IntValue(param::YOffset);
    for (CConverter* converter : {mainConverter_.get(), measureConverter_.get()}) {
        if (!converter)
            continue;
        if (BayerContext* context = converter->bayerContext()) {
            SetBayerOptions(context, effectiveAperture_, static_cast<unsigned>(x),
                            static_cast<unsigned>(y));
        }
    }
}

// Works out the saturation in force from the parameter and the fade. With fading on, the factor
// runs from 1 down to one half: at a fade of 0.8 it is 0.9, and a parameter of 10 gives 9, sent as
// 0.9.
void CColorPipe::UpdateSaturation() {
    const double factor = Flag(param::AutoExposureFadeSaturation) ? (fade_ + 1.0) / 2.0 : 1.0;
    const int saturation = static_cast<int>(std::trunc(IntValue(param::Saturation) * factor));
    // The fade can change at each exposure step, so the colour correction is left alone unless the
    // whole-number result moves.
    if (saturation == effectiveSaturation_)
        return;
    effectiveSaturation_ = saturation;
    if (colorCorrect_)
        colorCorrect_->UpdateSat(static_cast<float>(saturation * 0.1));
}

namespace {
tagCCM TagFromParam(int value) {
    return static_cast<tagCCM>(value);
}
float PercentClamped(int value, float low, float high) {
    // Parameters are in hundredths: 50 becomes 0.5, and 20 with a lower limit of 1/3 becomes
    // 0.333.
    return std::clamp(static_cast<float>(value * 0.01), low, high);
}
} // namespace

// The object is built from the saturation, gamma and black correction now in force (gamma 9 means
// 0.45, saturation 15 means 1.5). The matrix of the current mode must be set afterwards, as the
// constructor is not given it.
void CColorPipe::BuildColorCorrect() {
    colorCorrect_.reset();
    colorCorrect_ = std::make_unique<CZipCCorrect>(
        camera_.load(), static_cast<float>(effectiveSaturation_ * 0.1), 4096,
        IntValue(param::Gamma) * 0.05, IntValue(param::BlackCorrect), false);
    ApplyWhiteBalanceMode();
}

// Puts the matrix of the stored mode in place: 0 identity, 1 automatic, 2 manual, 3 custom. Needs
// lock_ held by the caller, and does nothing until a colour correction exists.
void CColorPipe::ApplyWhiteBalanceMode() {
    if (!colorCorrect_)
        return;
    switch (IntValue(param::WhiteBalance)) {
    case 0:
        colorCorrect_->UpdateFinalCCM(IdentityMatrix());
        break;
    case 1:
        // Automatic starts where the manual interpolation stands.
        colorCorrect_->SetCurrentCCMs(
            TagFromParam(IntValue(param::WbManualLeft)),
            TagFromParam(IntValue(param::WbManualRight)),
            PercentClamped(IntValue(param::WbManualPosition), 0.0f, 1.0f),
            PercentClamped(IntValue(param::WbManualRedGreen), 1.0f / 3.0f, 3.0f),
            PercentClamped(IntValue(param::WbManualBlueGreen), 1.0f / 3.0f, 3.0f));
        break;
    case 2:
        UpdateManualWB();
        break;
    case 3:
        UpdateCustomMatrix();
        break;
    default:
        break;
    }
}

void CColorPipe::UpdateManualWB() {
    // Outside manual mode the values stay stored; switching to mode 2 applies them through
    // ApplyWhiteBalanceMode.
    if (!colorCorrect_ || IntValue(param::WhiteBalance) != 2)
        return;
    colorCorrect_->SetCurrentCCMs(
        TagFromParam(IntValue(param::WbManualLeft)), TagFromParam(IntValue(param::WbManualRight)),
        PercentClamped(IntValue(param::WbManualPosition), 0.0f, 1.0f),
        PercentClamped(IntValue(param::WbManualRedGreen), 1.0f / 3.0f, 3.0f),
        PercentClamped(IntValue(param::WbManualBlueGreen), 1.0f / 3.0f, 3.0f));
}

void CColorPipe::UpdateCustomMatrix() {
    // Entries can be set one by one in another mode without disturbing the picture; they take
    // effect when mode 3 is chosen.
    if (!colorCorrect_ || IntValue(param::WhiteBalance) != 3)
        return;
    // Nine consecutive ids hold the matrix in hundredths, so 100 stands for 1.0.
    float values[9];
    for (int i = 0; i < 9; ++i)
        values[i] = static_cast<float>(IntValue(param::WbCustomFirst + i) * 0.01);
    colorCorrect_->UpdateFinalCCM(CMatrixCC(values));
}

// Sharpening fades in full proportion, unlike saturation: a strength of 4 at a fade of 0.8 gives
// 3.2, cut to 3. Only the main converter is changed, as the measurement converter has sharpening
// disabled.
void CColorPipe::UpdateAperture() {
    const double factor = Flag(param::AutoExposureFadeAperture) ? fade_ : 1.0;
    const int aperture = static_cast<int>(std::trunc(IntValue(param::Aperture) * factor));
    if (aperture == effectiveAperture_)
        return;
    effectiveAperture_ = aperture;
    if (mainConverter_) {
        if (BayerContext* context = mainConverter_->bayerContext()) {
            SetBayerOptions(context, aperture, static_cast<unsigned>(IntValue(param::XOffset)),
                            static_cast<unsigned>(IntValue(param::YOffset)));
        }
    }
}

// Derives the target in force and the exposure level from the parameter, the fade and the gamma.
// force is for callers where the level may change although the target does not, such as
// UpdateGamma.
void CColorPipe::UpdateAETarget(bool force) {
    int target = IntValue(param::AutoExposureTarget);
    if (Flag(param::AutoExposureFadeTarget) && target >= 31) {
        // Shrinks the part of the target above 30 by the fade and rounds: 70 at a fade of 0.5
        // gives 20 + 30.5, so 50, and a fade of 0 gives 30. Targets of 30 or less are left as they
        // are.
        target = static_cast<int>(std::floor((target - 30) * double{fade_} + 30.5));
    }
    if (!force && target == effectiveTarget_)
        return;
    effectiveTarget_ = target;
    if (Flag(param::ColorCorrection)) {
        // The target is meant on the displayed (gamma-corrected) scale. A gamma of 0 or below
        // would divide by zero: it counts as the smallest step, 1.
        const int gamma = std::max(IntValue(param::Gamma), 1);
        // A gamma parameter of 20 is a gamma of 1.0 and leaves the target as it is. With 10, the
        // exponent is 2, so a target of 50 becomes a level of 25.
        const double level = 100.0 * std::pow(target / 100.0, 20.0 / gamma);
        aeLevel_ =
            static_cast<float>(std::min(level, 1.0e9)); // far beyond any target, still a float
    } else {
        aeLevel_ = static_cast<float>(target);
    }
    exposureSettingsPending_ = true; // the level goes to the exposure object with the sensor lock
}

// Besides the tone curve, the exposure level has to follow: the target stays the same on screen,
// but the linear level that produces it moves with gamma.
void CColorPipe::UpdateGamma() {
    appliedGamma_ = IntValue(param::Gamma);
    if (colorCorrect_)
        colorCorrect_->UpdateGamma(IntValue(param::Gamma) * 0.05, IntValue(param::BlackCorrect));
    UpdateAETarget(true);
}

void CColorPipe::SetFadeFactor(float fade) {
    std::lock_guard lock(lock_);
    SetFadeFactorLocked(fade);
}

// For callers that already hold lock_. Recomputes the three settings that may follow the fade;
// each checks its own flag and skips the work if its result is unchanged.
void CColorPipe::SetFadeFactorLocked(float fade) {
    if (fade == fade_)
        return;
    fade_ = fade;
    UpdateSaturation();
    UpdateAperture();
    UpdateAETarget(false);
}

// Compares names without regard to case and returns 0 for an unknown one, which the by-name
// methods turn into nullopt.
int CColorPipe::StateIdFromName(const std::string& name) {
    auto equalNoCase = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
                   // The lambda takes unsigned char because tolower is undefined for negative
                   // values other than EOF, which a plain char above 127 can be.
                   return std::tolower(x) == std::tolower(y);
               });
    };
    for (const StateName& entry : StateNameTable()) {
        if (equalNoCase(entry.name, name))
            return entry.id;
    }
    return 0;
}

std::string CColorPipe::StateNameFromId(int id) {
    for (const StateName& entry : StateNameTable()) {
        if (entry.id == id)
            return entry.name;
    }
    return "<unkown state>";
}

// Hands the callback the values as GetParam reports them, live ones included; an id without a
// parameter inside the range is written as 0.
void CColorPipe::WriteStates(const std::function<void(const std::string&, int, int)>& writeState,
                             const std::string& section) const {
    for (int id = 2; id <= 175; ++id)
        writeState(section, id, GetParam(id));
}

// Turns a raw frame into the 16-bit working samples the later stages expect and records in
// lastUnpack_ how it was done. Returns false, leaving the sample geometry as it was, if the type
// is not a raw one or a buffer does not hold its frame.
bool CColorPipe::UnpackFrame(const ConstFrameBuffer& raw, FrameBuffer& samples) {
    std::lock_guard lock(lock_);
    _zi_camera_t* camera = camera_.load();
    const FrameGeometry& g = raw.geometry;
    unsigned bits = 0;
    if (!GetRawLayout(static_cast<int>(g.imageType), nullptr, &bits))
        return false;
    float offset = 0.0f;
    if (Flag(param::TrueBlackEnable)) {
        // The dark target is in register units over its range; bring it to raw counts.
        const double range = std::max(double{darkTargetRange_}, 1.0);
        // A dark target of 42 on a range of 4096 is 42 * 1024 / 4096 = 10.5 counts in 10-bit data.
        // The range is held at 1 or more so that the division cannot be by zero.
        offset =
            static_cast<float>(IntValue(param::TrueBlackLevel) * std::ldexp(1.0, bits) / range);
    }
    int32_t swizzle = 0;
    // A query that fails counts as no swizzle, whatever it left in the variable.
    if (camera && camera->getMode && camera->getMode(camera, ZI_SWIZZLE_DEFAULT, &swizzle) != 0) {
        swizzle = 0;
    }
    // The camera's swizzle mode is set to 0, while the unpacker below is told of the default
    // swizzle through its argument.
    if (swizzle != 0 && camera->setMode)
        camera->setMode(camera, ZI_SWIZZLE_MODE, 0);
    const FrameGeometry out{g.width, g.height, ZI_BAYER_S12};
    if (!HoldsFrame(samples.data, samples.capacity, out))
        return false;
    if (!UnpackRawFrame(raw.data, raw.capacity, static_cast<int16_t*>(samples.data),
                        samples.capacity / sizeof(int16_t), g.width, g.height,
                        static_cast<int>(g.imageType), offset, swizzle != 0, true)) {
        return false;
    }
    samples.geometry = out;
    // Kept for MeasureBlackLevel and the noise report, which need the bit depth and the offset
    // that was taken away to get back to the sensor's codes.
    lastUnpack_ = {bits, UsableBlackOffset(offset, bits)};
    return true;
}

// Unpacks with an offset of 0 and keeps the raw type in the geometry, so the values stay the
// sensor's codes. It takes no lock itself, which lets MeasureBlackLevel call it with lock_ held.
bool CColorPipe::UnpackCaptureFrame(const ConstFrameBuffer& raw, FrameBuffer& samples) {
    _zi_camera_t* camera = camera_.load();
    const FrameGeometry& g = raw.geometry;
    int32_t swizzle = 0;
    if (camera && camera->getMode && camera->getMode(camera, ZI_SWIZZLE_DEFAULT, &swizzle) != 0) {
        swizzle = 0;
    }
    if (!UnpackRawFrame(raw.data, raw.capacity, static_cast<int16_t*>(samples.data),
                        samples.capacity / sizeof(int16_t), g.width, g.height,
                        static_cast<int>(g.imageType), 0.0f, swizzle != 0, false)) {
        return false;
    }
    samples.geometry = g;
    return true;
}

// Measures the black level while the BlackLevelFrames countdown is not zero, one step per call.
// The raw frame is preferred; the working samples serve when no usable raw frame is given.
void CColorPipe::MeasureBlackLevel(const FrameBuffer& samples, const ConstFrameBuffer* raw) {
    int countdown = 0;
    {
        std::lock_guard lock(lock_);
        countdown = IntValue(param::BlackLevelFrames);
        if (!blackLevelEnabled || countdown == 0)
            return;
        uint16_t done = 0;
        if (blackLevel_ && raw && GetRawLayout(static_cast<int>(raw->geometry.imageType), nullptr,
                                               nullptr)) {
            // The sensor's codes straight from the raw frame: a True Black offset near or above
            // the black saturates the working samples, and their codes cannot be recovered.
            const FrameGeometry& rg = raw->geometry;
            const size_t count = UnpackedSampleCount(rg.width, rg.height, false);
            // The buffer grows but does not shrink, so repeated measurements do not allocate
            // again. The exact count is passed on separately because the buffer may be larger than
            // this frame.
            if (blackCodes_.size() < count)
                blackCodes_.resize(count);
            FrameBuffer codes{blackCodes_.data(), blackCodes_.size() * sizeof(int16_t), {}};
            if (UnpackCaptureFrame(*raw, codes))
                blackLevel_->CalcBlackAvgCodes(blackCodes_.data(), count, rg.width, rg.height,
                                               &done);
        } else if (const FrameGeometry& g = samples.geometry;
                   blackLevel_ && g.imageType == ZI_BAYER_S12 &&
                   HoldsFrame(samples.data, samples.capacity, g)) {
            // The sensor's codes, before the true-black offset the unpacking took away.
            blackLevel_->CalcBlackAvg(camera_.load(), static_cast<const int16_t*>(samples.data),
                                      samples.capacity / sizeof(int16_t), g.width, g.height,
                                      lastUnpack_, &done);
        }
        if (done)
            blackLevelMeasured = done;
    }
    // Posted after lock_ is released, with the count as it stood before this frame is taken off.
    Post(param::BlackLevelFrames, countdown);
    // Only this thread counts down; the user-interface thread may restart the count meanwhile.
    int expected = countdown;
    // Replaces the count only if it still equals the one read above. A plain store would overwrite
    // a new count set by the user during the measurement.
    intValues_[param::BlackLevelFrames].compare_exchange_strong(expected, countdown - 1);
}

// Scales the working samples in place by the gain that RunAutoExposure or the user stored last.
// Frames that are not working samples are refused.
bool CColorPipe::ApplySoftwareGain(FrameBuffer& samples) {
    const FrameGeometry& g = samples.geometry;
    if (g.imageType != ZI_BAYER_S12 || !HoldsFrame(samples.data, samples.capacity, g))
        return false;
    return ApplyGainRows(static_cast<int16_t*>(samples.data), samples.capacity / sizeof(int16_t),
                         g.width, g.height, floatValues_[param::SoftwareGain].load());
}

// Fills measurementFrame_ for the exposure and white balance steps. The steps clear their wanted
// flags as they run, so a frame outside the measurement interval returns here without any
// conversion.
bool CColorPipe::ConvertAuxFrame(const FrameBuffer& samples) {
    std::lock_guard lock(lock_);
    if (!(aeFrameWanted_ || wbFrameWanted_) || !measureConverter_ || measurementFrame_.empty()) {
        return false;
    }
    const ImageInfo& in = measureConverter_->inputInfo();
    const FrameGeometry expected{in.width, in.height, in.type};
    if (!(samples.geometry == expected) || !HoldsFrame(samples.data, samples.capacity, expected) ||
        measurementFrame_.size() < measureConverter_->DestinationBytes()) {
        return false;
    }
    return measureConverter_->Convert(samples.data, measurementFrame_.data());
}

// Runs the main conversion under lock_, so the converter cannot be replaced halfway. The
// destination's geometry is written only on success.
bool CColorPipe::ConvertFrame(const FrameBuffer& source, FrameBuffer& destination) {
    std::lock_guard lock(lock_);
    if (!mainConverter_)
        return false;
    const ImageInfo& in = mainConverter_->inputInfo();
    const ImageInfo& out = mainConverter_->outputInfo();
    const FrameGeometry expectedIn{in.width, in.height, in.type};
    const FrameGeometry produced{out.width, out.height, out.type};
    // A frame of another size than the converter was built for waits for the next Reconfigure.
    if (!(source.geometry == expectedIn) || !HoldsFrame(source.data, source.capacity, expectedIn) ||
        !HoldsFrame(destination.data, destination.capacity, produced)) {
        return false;
    }
    if (!mainConverter_->Convert(source.data, destination.data))
        return false;
    destination.geometry = produced;
    return true;
}

// Builds a converter for this one call, since the main converter produces 32-bit pixels at its own
// size. The source keeps its own geometry and need not match the main converter's.
bool CColorPipe::ConvertCaptureFrame48(const FrameBuffer& samples, FrameBuffer& destination) {
    std::lock_guard lock(lock_);
    const FrameGeometry& g = samples.geometry;
    const FrameGeometry produced{g.width, g.height, ZI_RGB48};
    if (!bayerActive_ || g.imageType != ZI_BAYER_S12 ||
        !HoldsFrame(samples.data, samples.capacity, g) ||
        !HoldsFrame(destination.data, destination.capacity, produced)) {
        return false;
    }
    // The main converter's options as they are, colour correction included, so the 48-bit
    // image is the picture shown at a finer step.
    const ConverterOptions options = MainConverterOptions();
    const CConverter converter(IntValue(param::Filter), ZI_BAYER_S12, ZI_RGB48, g.width, g.height,
                               options);
    // A plug-in converter writes 32-bit pixels whatever it is asked for.
    if (converter.bayerContext() == nullptr || !converter.Convert(samples.data, destination.data)) {
        return false;
    }
    destination.geometry = produced;
    return true;
}

// Works in place on the finished 32-bit picture, leaving the fourth byte of each pixel alone.
// Without the grey option the unwanted channels are set to 0; with it the chosen channel, or a mix
// for channel 0, is copied to all three colours.
bool CColorPipe::ApplyOutputChannel(FrameBuffer& rgb) {
    const int channel = IntValue(param::OutputChannel);
    const bool grey = IntValue(param::OutputBwColor) != 0;
    const FrameGeometry& g = rgb.geometry;
    if ((channel == 0 && !grey) || g.imageType != ZI_RGB32 ||
        !HoldsFrame(rgb.data, rgb.capacity, g)) {
        return false;
    }
    auto* pixel = static_cast<uint8_t*>(rgb.data);
    const size_t count = size_t{g.width} * g.height;
    for (size_t i = 0; i < count; ++i, pixel += 4) {
        const uint8_t blue = pixel[0], green = pixel[1], red = pixel[2];
        if (!grey) {
            // Keep one channel: 1 red, 2 green, 3 blue.
            if (channel != 3)
                pixel[0] = 0;
            if (channel != 2)
                pixel[1] = 0;
            if (channel != 1)
                pixel[2] = 0;
            continue;
        }
        uint8_t value = 0;
        switch (channel) {
        case 0:
            // Green counts twice, which makes the weights add up to 4 and the shift exact as a
            // division: red 100, green 200, blue 40 give 540 >> 2 = 135.
            value = static_cast<uint8_t>((red + 2 * green + blue) >> 2);
            break;
        case 1:
            value = red;
            break;
        case 2:
            value = green;
            break;
        default:
            value = blue;
            break;
        }
        pixel[0] = pixel[1] = pixel[2] = value;
    }
    return false;
}

void CColorPipe::GetBlackAvg(uint16_t* a0, uint16_t* a1, uint16_t* a2, uint16_t* a3) const {
    std::lock_guard lock(lock_);
    if (blackLevel_) {
        blackLevel_->GetBlackAvg(a0, a1, a2, a3);
        return;
    }
    // Before a camera is set there are no averages, so the caller gets zeros instead of untouched
    // variables. Null pointers are skipped in this branch.
    for (uint16_t* out : {a0, a1, a2, a3}) {
        if (out)
            *out = 0;
    }
}

bool CColorPipe::bayerActive() const {
    std::lock_guard lock(lock_);
    return bayerActive_;
}
unsigned CColorPipe::bitsPerSample() const {
    std::lock_guard lock(lock_);
    return bitsPerSample_;
}
uint32_t CColorPipe::converterInputType() const {
    std::lock_guard lock(lock_);
    return converterInputType_;
}
bool CColorPipe::tiledOutput() const {
    std::lock_guard lock(lock_);
    return tiledOutput_;
}
float CColorPipe::framesPerSecond() const {
    return framesPerSecond_.load();
}
int CColorPipe::effectiveAperture() const {
    std::lock_guard lock(lock_);
    return effectiveAperture_;
}
int CColorPipe::effectiveSaturation() const {
    std::lock_guard lock(lock_);
    return effectiveSaturation_;
}
int CColorPipe::effectiveAETarget() const {
    std::lock_guard lock(lock_);
    return effectiveTarget_;
}
float CColorPipe::autoExposureLevel() const {
    std::lock_guard lock(lock_);
    return aeLevel_;
}
int CColorPipe::appliedGamma() const {
    std::lock_guard lock(lock_);
    return appliedGamma_;
}
float CColorPipe::darkTargetRange() const {
    std::lock_guard lock(lock_);
    return darkTargetRange_;
}

std::string CColorPipe::mainConverterName() const {
    std::lock_guard lock(lock_);
    return mainConverter_ ? std::string(mainConverter_->descriptor().name) : std::string();
}

// f runs with lock_ held and may receive null. The pointer must not outlive the call, because the
// next Reconfigure can replace the converter.
void CColorPipe::WithMainConverter(const std::function<void(const CConverter*)>& f) const {
    std::lock_guard lock(lock_);
    f(mainConverter_.get());
}

// Filters the working samples from one buffer into another. Source and destination must differ,
// since pixels already filtered would otherwise be read as input. On false the destination has not
// been written, so the caller goes on with the source.
bool CColorPipe::RemoveNoise(const FrameBuffer& source, FrameBuffer& destination) {
    const FrameGeometry& g = source.geometry;
    if (!Flag(param::NoiseRemoval) || !bayerActive() || g.imageType != ZI_BAYER_S12 ||
        !HoldsFrame(source.data, source.capacity, g) ||
        !HoldsFrame(destination.data, destination.capacity, g) || source.data == destination.data) {
        return false;
    }
    // Rows of working samples are padded to a multiple of 8: a width of 1283 gives (1283 + 7) & ~7
    // = 1288.
    const size_t stride = (size_t{g.width} + 7) & ~size_t{7};
    RemoveNoiseFrame(static_cast<const int16_t*>(source.data),
                     static_cast<int16_t*>(destination.data), stride, g.width, g.height);
    destination.geometry = g;
    return true;
}

// Does one exposure step in three phases: collect the inputs under lock_, run the step with
// sensorLock_ alone, then store the results under lock_. The fade for saturation, sharpening and
// target follows from the gain the step arrived at.
void CColorPipe::RunAutoExposure(const FrameBuffer& samples, float rate, zi_regList_t* list) {
    std::lock_guard sensor(sensorLock_);
    ApplyPendingSensorSide();
    // What the step needs, taken under the engine lock; the step itself reads the sensor's
    // registers and so runs without it. The measurement frame is written by this thread only,
    // and replaced only under the sensor lock.
    bool step = false;
    bool forceGains = false;
    FrameGeometry g;
    float before = 0.0f;
    ExposureSamples counted;
    {
        std::lock_guard lock(lock_);
        if (!Flag(param::AutoExposure) || !bayerActive_) {
            // With auto exposure off nothing would move the fade again, so the full strength is
            // restored here instead of staying at the last dimmed value.
            if (fade_ != 1.0f) {
                fade_ = 1.0f;
                UpdateSaturation();
                UpdateAperture();
                UpdateAETarget(false);
            }
            softGainAboveOne_ = false;
            wbSettling_ = 0;
            return;
        }
        g = lastGeometry_;
        if (aeFrameWanted_) {
            aeFrameWanted_ = false;
            // A list to queue register writes in is required, and the measurement picture must
            // cover the whole frame, because the step reads it by width and height without knowing
            // the buffer's size.
            step = autoExposure_ && list && g.width > 0 && g.height > 0 &&
                   measurementFrame_.size() >= size_t{g.width} * g.height * 4;
            const FrameGeometry working{g.width, g.height, ZI_BAYER_S12};
            const BayerContext* layout =
                measureConverter_ ? measureConverter_->bayerContext() : nullptr;
            if (step && layout && samples.geometry == working &&
                HoldsFrame(samples.data, samples.capacity, working)) {
                // The working samples go along with the measurement picture if they match its
                // geometry and the Bayer phase is known; otherwise the step runs on the picture
                // alone.
                counted.data = static_cast<const int16_t*>(samples.data);
                counted.count = samples.capacity / sizeof(int16_t);
                counted.stride = PaddedRowSamples(g.width);
                counted.layout = {layout->greenFirst != 0, layout->blueRowFirst != 0};
            }
        } else if (!autoExposure_ && stepFrame_ && wbSettling_ > 0) {
            // Without an exposure object (a record without exposure operations) each
            // measurement step stands for one exposure step, or the white balance would wait
            // for ever.
            --wbSettling_;
        }
        // White balance sets wbSettling_ to 2 when it moves the gains. The first exposure step
        // after that is told to write the gains even if the exposure itself needs no change.
        forceGains = wbSettling_ == 2;
        before = floatValues_[param::SoftwareGain].load();
    }
    float softGain = before;
    if (step) {
        // autoExposure_ is replaced only by code that holds sensorLock_, so it stays valid here
        // without lock_. The step rate is the frame rate divided by the interval: 30 frames per
        // second at an interval of 4 make 7.5 steps.
        autoExposure_->AutoExposure(measurementFrame_.data(), static_cast<int>(g.width),
                                    static_cast<int>(g.height),
                                    rate / static_cast<float>(stepInterval_), list, &softGain,
                                    forceGains, counted.data ? &counted : nullptr);
    }
    std::optional<int> announcedGain;
    {
        std::lock_guard lock(lock_);
        if (step) {
            floatValues_[param::SoftwareGain] = softGain;
            if (wbSettling_ > 0)
                --wbSettling_;
            // Changes of up to one percent are stored but not announced, which spares the view a
            // message for each small movement: from 1.0 to 1.005 is silent, to 1.02 is posted.
            if (std::fabs(before - softGain) > before * 0.01f)
                announcedGain = TruncatedThousandths(softGain);
        }
        ExposureSensor* exposureSensor = link_ ? link_->exposureSensor() : nullptr;
        if (autoExposure_ && exposureSensor) {
            // The picture's strength follows the analogue gain down from its smallest value; a
            // record whose gain cannot move has nothing to fade.
            const double low = exposureSensor->getMinGain(), high = exposureSensor->getMaxGain();
            double fade = 1.0;
            // With a gain range of 1 to 16, a gain of 4 gives 1 - 3/15 = 0.8. The test for equal
            // ends avoids a division by zero, and the clamp covers a gain outside the range.
            if (high != low)
                fade = std::clamp(1.0 - (autoExposure_->gain() - low) / (high - low), 0.0, 1.0);
            if (std::isfinite(fade))
                SetFadeFactorLocked(static_cast<float>(fade));
        }
        if (floatValues_[param::SoftwareGain].load() > 1.0f)
            softGainAboveOne_ = true;
    }
    // A target the fade moved goes to the exposure object before the next step.
    ApplyPendingSensorSide();
    if (announcedGain)
        Post(param::SoftwareGain, *announcedGain);
}

// Detects defects when asked to and corrects them when enabled. Detection runs first, so the frame
// that triggered it is already corrected with the new list.
bool CColorPipe::CorrectDefects(FrameBuffer& samples) {
    std::optional<unsigned long> detected;
    bool corrected = false;
    // The window comes from the board: read before the engine lock is taken.
    std::optional<SensorWindow> window;
    // The board is asked for its window only if the answer will be used, which saves a register
    // read on each frame with the correction off.
    const bool wantWindow = Flag(param::DefectEnable) || defectDetectRequested_.load();
    if (wantWindow) {
        std::lock_guard sensor(sensorLock_);
        window = link_ ? link_->readWindow() : std::nullopt;
    }
    {
        std::lock_guard lock(lock_);
        const FrameGeometry& g = samples.geometry;
        if (!bayerActive_ || !defects_ || g.imageType != ZI_BAYER_S12 ||
            !HoldsFrame(samples.data, samples.capacity, g)) {
            return false;
        }
        auto* frame = static_cast<int16_t*>(samples.data);
        const size_t count = samples.capacity / sizeof(int16_t);
        const bool enabled = Flag(param::DefectEnable);
        // The list names frame indexes: after a pan, a skip or a window change they point at
        // other pixels, so the list is made again.
        if (wantWindow && window != defects_->DetectedWindow())
            defectDetectRequested_ = true;
        // The flag is cleared only after the frame has passed the checks above, so a request
        // survives frames that cannot be used.
        if (defectDetectRequested_.exchange(false)) {
            defects_->SetMaxDefects(static_cast<unsigned long>(IntValue(param::DefectMax)));
            detected = defects_->Detect(frame, count, g.width, g.height, window);
        }
        if (enabled)
            corrected = defects_->Correct(frame, count, g.width, g.height);
    }
    if (detected)
        Post(param::DefectDetectDirty,
             static_cast<int>(std::min<unsigned long>(*detected, INT32_MAX)));
    return corrected;
}

// Computes the focus figure over the given rectangle or the centre of the frame, notes that edge
// marks are due for DrawFocusMarks, and posts the figure after lock_ is released.
void CColorPipe::MeasureFocus(const FrameBuffer& samples, bool windowed, int left, int right,
                              int top, int bottom) {
    uint32_t figure = 0;
    {
        std::lock_guard lock(lock_);
        const FrameGeometry& g = samples.geometry;
        if (!Flag(param::CalculateFocus) || !focus_ || g.imageType != ZI_BAYER_S12 ||
            !HoldsFrame(samples.data, samples.capacity, g)) {
            return;
        }
        // Without a rectangle: the centre third.
        int x0 = static_cast<int>(g.width / 3), x1 = static_cast<int>(2 * int64_t{g.width} / 3);
        // The product is formed in 64 bits, since doubling a large height could overflow 32. A
        // height of 480 gives rows 160 to 320.
        int y0 = static_cast<int>(g.height / 3), y1 = static_cast<int>(2 * int64_t{g.height} / 3);
        if (windowed) {
            // The view's corners are inclusive; the figure's right and bottom are not.
            x0 = left;
            y0 = top;
            // Adding 1 to a corner of INT32_MAX would overflow an int, so the sum is 64-bit and
            // cut back.
            x1 = static_cast<int>(std::min<int64_t>(int64_t{right} + 1, INT32_MAX));
            y1 = static_cast<int>(std::min<int64_t>(int64_t{bottom} + 1, INT32_MAX));
        }
        focus_->Calculate(static_cast<const int16_t*>(samples.data),
                          samples.capacity / sizeof(int16_t), g.width, g.height, x0, x1, y0, y1);
        focusMarksPending_ = true;
        figure = focus_->focus();
    }
    Post(param::Focus, static_cast<int>(std::min<uint32_t>(figure, INT32_MAX)));
}

void CColorPipe::DrawFocusMarks(FrameBuffer& rgb) {
    std::lock_guard lock(lock_);
    // Taken and cleared before the checks, so the marks of one measurement are painted on one
    // picture at most and are not left over for a later frame.
    const bool pending = std::exchange(focusMarksPending_, false);
    const FrameGeometry& g = rgb.geometry;
    if (!pending || !focus_ || !Flag(param::CalculateFocus) || g.imageType != ZI_RGB32 ||
        !HoldsFrame(rgb.data, rgb.capacity, g)) {
        return;
    }
    focus_->PaintEdges(static_cast<uint8_t*>(rgb.data), rgb.capacity, g.width, g.height);
}

// Sends waiting settings first, so that the exposure asked for is worked out with the current
// ones. Without an exposure object the call has no effect.
void CColorPipe::SetExposure(float exposure, zi_regList_t* list) {
    std::lock_guard sensor(sensorLock_);
    ApplyPendingSensorSide();
    if (autoExposure_)
        autoExposure_->Exposure(exposure, list, nullptr);
}

double CColorPipe::SensorTiming(unsigned shutter, unsigned short delay) const {
    // The conversion may read the sensor's clock divider: no lock is held across it. The link
    // changes only with SetCamera, on the thread that asks this.
    ExposureSensor* sensor = nullptr;
    {
        std::lock_guard lock(lock_);
        sensor = link_ ? link_->exposureSensor() : nullptr;
    }
    const int32_t clock = IntValue(param::MasterClock);
    // Without an exposure side or a positive clock no time can be derived, and 0 says so.
    if (!sensor || clock <= 0)
        return 0.0;
    return sensor->shutterToExposure(static_cast<uint32_t>(clock), shutter, delay);
}

// Takes sensorLock_ first and lock_ second, runs the step under both, and posts the changes after
// both are released.
void CColorPipe::RunAutoWhiteBalance() {
    // The settings the step stores are announced after it, so that the page showing them
    // follows the step rather than the request that came before it.
    std::vector<std::pair<int, int>> changed;
    {
        // The step moves the record's relative gains, which the exposure step reads.
        std::lock_guard sensor(sensorLock_);
        ApplyPendingSensorSide();
        std::lock_guard lock(lock_);
        RunAutoWhiteBalanceStep(changed);
    }
    for (const auto& [id, value] : changed)
        Post(id, value);
}

void CColorPipe::RunAutoWhiteBalanceStep(std::vector<std::pair<int, int>>& changed) {
    // While the exposure still settles after the last gain change, the request stays in
    // awbRequested_, and a later measurement frame picks it up.
    if (!wbFrameWanted_ || wbSettling_ != 0)
        return;
    // Cleared before the checks that follow, so a request that finds no usable measurement picture
    // is used up and does not repeat.
    wbFrameWanted_ = false;
    awbRequested_ = false;
    const FrameGeometry& g = lastGeometry_;
    if (!colorCorrect_ || measurementFrame_.size() < size_t{g.width} * g.height * 4 ||
        g.width == 0 || g.height == 0) {
        return;
    }
    colorCorrect_->AutoWhiteBalance(measurementFrame_.data(), static_cast<int>(g.width),
                                    static_cast<int>(g.height));
    // Starting values for the read-back; GetCurrentCCMs receives their addresses and can replace
    // them.
    tagCCM left = tagCCM::Fluorescent, right = tagCCM::Fluorescent1;
    float position = 0.5f, red = 1.0f, blue = 1.0f;
    colorCorrect_->GetCurrentCCMs(&left, &right, &position, &red, &blue);
    // The same limits the manual mode applies, so the stored parameters reproduce this matrix when
    // the user switches to manual.
    position = std::clamp(position, 0.0f, 1.0f);
    red = std::clamp(red, 1.0f / 3.0f, 3.0f);
    blue = std::clamp(blue, 1.0f / 3.0f, 3.0f);
    const std::pair<int, int> stored[] = {
        {param::WbManualLeft, static_cast<int>(left)},
        {param::WbManualRight, static_cast<int>(right)},
        {param::WbManualPosition, static_cast<int>(std::trunc(position * 100.0))},
        {param::WbManualRedGreen, static_cast<int>(std::trunc(red * 100.0))},
        {param::WbManualBlueGreen, static_cast<int>(std::trunc(blue * 100.0))},
    };
    // Writes the slots directly instead of through SetParam, which would take lock_ again and act
    // on each value. exchange returns the old value, so unchanged parameters cause no message.
    for (const auto& [id, value] : stored) {
        if (intValues_[static_cast<size_t>(id)].exchange(value) != value)
            changed.emplace_back(id, value);
    }

    // From here on the sensor's gains are moved to match the new matrix. That is skipped unless
    // auto exposure runs, since it must even out the brightness change afterwards, and unless the
    // fade is above 0.3, so not near the top of the gain range.
    if (!link_ || !link_->sensorControl() || !Flag(param::WbAdjustGains) ||
        Flag(param::AutoExposureFreezeGains) || !Flag(param::AutoExposure) || !(fade_ > 0.3f)) {
        return;
    }
    float redGain = link_->relativeRedGain();
    float blueGain = link_->relativeBlueGain();
    if (FollowFinalMatrixWithSensorGains(*colorCorrect_->GetFinalCCM(), &redGain, &blueGain)) {
        link_->setRelativeRedGain(redGain);
        link_->setRelativeBlueGain(blueGain);
        // The white balance now pauses for two exposure steps, so its next measurement sees the
        // new gains at a settled brightness.
        wbSettling_ = 2;
    }
    // Tested after the gains were moved: if they leave no usable gain range, both go back to 1.0,
    // and this change needs settling as well.
    if (link_->gainRangeInverted()) {
        link_->setRelativeRedGain(1.0f);
        link_->setRelativeBlueGain(1.0f);
        wbSettling_ = 2;
    }
    // Read back from the link rather than copied from the values sent, so GetParam reports what
    // the record holds.
    relativeRedGain_ = link_->relativeRedGain();
    relativeBlueGain_ = link_->relativeBlueGain();
}

namespace {

// The reference colours of the chart overlay, in patch order (red, green, blue).
constexpr uint8_t kChartReference[24][3] = {
    {129, 96, 82},   {205, 163, 144}, {112, 135, 169}, {103, 121, 81},  {146, 142, 188},
    {120, 198, 182}, {223, 141, 57},  {91, 106, 178},  {203, 106, 114}, {107, 74, 122},
    {173, 197, 78},  {233, 175, 61},  {65, 75, 163},   {88, 160, 87},   {186, 70, 73},
    {240, 208, 47},  {197, 103, 162}, {0, 146, 178},   {249, 248, 248}, {211, 209, 210},
    {173, 172, 173}, {136, 135, 135}, {99, 99, 99},    {65, 65, 65}};

// Writes into a 32-bit picture only where the pixel lies inside it.
struct PixelCanvas {
    // Borrowed picture data with four bytes per pixel, blue first, and no padding between rows.
    uint8_t* data;
    int64_t width, height;
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Does no range check of its own: callers test inside() first, as set and the chart overlay
    // do.
    uint8_t* at(int64_t x, int64_t y) const { return data + (y * width + x) * 4; }
    void set(int64_t x, int64_t y, uint8_t r, uint8_t g, uint8_t b) const {
        if (!inside(x, y))
            return;
        uint8_t* p = at(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
    // Draws the four edges with both corners included. A step of 1 gives solid lines, 2 or 3
    // dotted ones. Parts outside the picture are dropped pixel by pixel in set, so a frame may
    // hang over the edge.
    void outline(int64_t left, int64_t top, int64_t right, int64_t bottom, int step, uint8_t r,
                 uint8_t g, uint8_t b) const {
        for (int64_t x = left; x <= right; x += step) {
            set(x, top, r, g, b);
            set(x, bottom, r, g, b);
        }
        for (int64_t y = top; y <= bottom; y += step) {
            set(left, y, r, g, b);
            set(right, y, r, g, b);
        }
    }
};

} // namespace

// Draws whichever overlays are switched on. The readers may return nullopt, in which case that
// overlay is left out of this picture. The chart comes first because it averages picture pixels
// that other overlays would have painted over.
void CColorPipe::DrawOverlays(FrameBuffer& rgb, const SensorZonesReader& readSensorZones,
                              const SensorWindowsReader& readSensorWindows) {
    if (Flag(param::WbMacbethOverlay))
        DrawChartOverlay(rgb);
    if (Flag(param::AwbZonesEnabled) && readSensorZones) {
        if (const std::optional<SensorZones> zones = readSensorZones())
            DrawSensorZones(rgb, *zones);
    }
    if (Flag(param::WbZoneOverlay))
        DrawZoneOverlay(rgb);
    if (Flag(param::ShowSensorWindows) && readSensorWindows) {
        if (const std::optional<SensorWindowGrid> grid = readSensorWindows())
            DrawSensorWindows(rgb, *grid);
    }
    if (Flag(param::ShowDefects))
        DrawDefects(rgb);
    // Last: the chart overlay measures the picture beneath it.
    DrawFocusMarks(rgb);
}

void CColorPipe::DrawSensorZones(FrameBuffer& rgb, const SensorZones& zones) {
    const FrameGeometry& g = rgb.geometry;
    if (g.imageType != ZI_RGB32 || !HoldsFrame(rgb.data, rgb.capacity, g))
        return;
    DrawSensorZoneOutlines(static_cast<uint8_t*>(rgb.data), rgb.capacity, g.width, g.height, zones);
}

namespace {

// The sensor's full size, which the sensor's own coordinates count in.
std::pair<uint32_t, uint32_t> arraySizeOf(const _zi_camera_t* camera) {
    const zi_sensor_t* sensor = camera ? camera->sensor : nullptr;
    if (sensor == nullptr)
        return {0, 0};
    // A record without a full size (0) is taken to use the whole array as its frame, so the frame
    // size stands in for it.
    return {sensor->fullWidth != 0 ? sensor->fullWidth : sensor->width,
            sensor->fullHeight != 0 ? sensor->fullHeight : sensor->height};
}

} // namespace

void CColorPipe::DrawSensorWindows(FrameBuffer& rgb, const SensorWindowGrid& grid) {
    const FrameGeometry& g = rgb.geometry;
    if (g.imageType != ZI_RGB32 || !HoldsFrame(rgb.data, rgb.capacity, g))
        return;
    const auto [arrayWidth, arrayHeight] = arraySizeOf(camera_.load());
    DrawSensorWindowGrid(static_cast<uint8_t*>(rgb.data), rgb.capacity, g.width, g.height, grid,
                         arrayWidth, arrayHeight);
}

void CColorPipe::DrawDefects(FrameBuffer& rgb) {
    const FrameGeometry& g = rgb.geometry;
    if (g.imageType != ZI_RGB32 || !HoldsFrame(rgb.data, rgb.capacity, g))
        return;
    // Read before lock_ is taken, since it needs the atomic camera pointer and not the engine's
    // state.
    const auto [arrayWidth, arrayHeight] = arraySizeOf(camera_.load());
    std::lock_guard lock(lock_);
    DrawDefectMarks(static_cast<uint8_t*>(rgb.data), rgb.capacity, g.width, g.height,
                    defectReadList_, arrayWidth, arrayHeight);
}

void CColorPipe::SetDefectReadList(std::vector<DefectMark> marks) {
    // Extra marks are cut off at the end of the list, so the first kDefectReadListCapacity are
    // kept.
    if (marks.size() > kDefectReadListCapacity)
        marks.resize(kDefectReadListCapacity);
    std::lock_guard lock(lock_);
    defectReadList_ = std::move(marks);
}

std::vector<DefectMark> CColorPipe::DefectReadList() const {
    std::lock_guard lock(lock_);
    return defectReadList_;
}

// Draws a 6 by 4 chart: each patch gets a dotted frame, and the square in its middle is averaged
// and then painted with the reference colour. The averages are kept for ChartPatchMeans.
void CColorPipe::DrawChartOverlay(FrameBuffer& rgb) {
    const FrameGeometry& g = rgb.geometry;
    if (g.imageType != ZI_RGB32 || !HoldsFrame(rgb.data, rgb.capacity, g))
        return;
    const PixelCanvas canvas{static_cast<uint8_t*>(rgb.data), g.width, g.height};
    constexpr int size = kChartPatchSize;
    std::lock_guard lock(lock_);
    for (int patch = 0; patch < 24; ++patch) {
        // Patches run row by row, six to a row: patch 7 stands in column 1, row 1.
        const int64_t left = kChartOriginX + (patch % 6) * size;
        const int64_t top = kChartOriginY + (patch / 6) * size;
        canvas.outline(left + 2, top + 2, left + size - 3, top + size - 3, 2, 255, 255, 255);
        double sum[3] = {0, 0, 0};
        int count = 0;
        // The limits are 8 apart and both included, so the square is 9 by 9 pixels around the
        // patch centre.
        for (int64_t y = top + (size - 8) / 2; y <= top + (size + 8) / 2; ++y) {
            for (int64_t x = left + (size - 8) / 2; x <= left + (size + 8) / 2; ++x) {
                if (!canvas.inside(x, y))
                    continue;
                // The picture's colour must be added up before set() overwrites the same pixel;
                // otherwise the mean would be the reference colour itself. p holds blue first,
                // while sum is in red, green, blue order.
                const uint8_t* p = canvas.at(x, y);
                sum[0] += p[2];
                sum[1] += p[1];
                sum[2] += p[0];
                ++count;
                const uint8_t* ref = kChartReference[patch];
                canvas.set(x, y, ref[0], ref[1], ref[2]);
            }
        }
        // A patch wholly outside the picture counts no pixel and gets a mean of 0 instead of a
        // division by zero.
        for (int c = 0; c < 3; ++c)
            chartMeans_[static_cast<size_t>(patch)][static_cast<size_t>(c)] =
                count ? static_cast<float>(sum[c] / count) : 0.0f;
    }
}

// Outlines the zones the automatic white balance works with, so the user can see which of them
// were usable in the last measurement.
void CColorPipe::DrawZoneOverlay(FrameBuffer& rgb) {
    const FrameGeometry& g = rgb.geometry;
    if (g.imageType != ZI_RGB32 || !HoldsFrame(rgb.data, rgb.capacity, g))
        return;
    std::lock_guard lock(lock_);
    if (!colorCorrect_)
        return;
    const PixelCanvas canvas{static_cast<uint8_t*>(rgb.data), g.width, g.height};
    const CZipCCorrect::ZoneGrid& grid = colorCorrect_->Grid();
    const auto& zones = colorCorrect_->Zones();
    // Bounded by the grid's count and by the number of zones actually held, as the two come from
    // separate places and zones[i] is not checked.
    for (int i = 0; i < grid.zoneCount && static_cast<size_t>(i) < zones.size(); ++i) {
        // Zones are numbered row by row: with 8 across, zone 10 lies in column 2, row 1.
        const int64_t left = grid.originXPixels() + int64_t{i % grid.zonesAcross} * grid.zoneWidth;
        const int64_t top = grid.originYPixels() + int64_t{i / grid.zonesAcross} * grid.zoneHeight;
        // Usable zones solid white, the others dotted.
        const bool usable = zones[static_cast<size_t>(i)].state == CZipCCorrect::ZoneUsable;
        canvas.outline(left, top, left + grid.zoneWidth - 1, top + grid.zoneHeight - 1,
                       usable ? 1 : 3, 255, 255, 255);
    }
}

std::array<std::array<float, 3>, 24> CColorPipe::ChartPatchMeans() const {
    std::lock_guard lock(lock_);
    return chartMeans_;
}

int CColorPipe::whiteBalanceSettling() const {
    std::lock_guard lock(lock_);
    return wbSettling_;
}

// Samples the working tone table at 256 points, copying them so the caller needs no lock
// afterwards. Gives nullopt when there is no colour correction or it has no 8-bit table.
std::optional<std::array<uint8_t, 256>> CColorPipe::ToneCurve() const {
    std::lock_guard lock(lock_);
    const uint8_t* table = colorCorrect_ ? colorCorrect_->GammaTable8() : nullptr;
    if (table == nullptr)
        return std::nullopt;
    // The table runs over the sample levels; an 8-bit input stands for the level nearest to it.
    const int top = colorCorrect_->Levels() - 1;
    // With 4096 levels, input 128 maps to (128 * 4095 + 127) / 255 = 2056, and 255 maps to the
    // last level, 4095. Adding 127 makes the integer division round to nearest.
    std::array<uint8_t, 256> curve{};
    for (int x = 0; x < 256; ++x)
        curve[static_cast<size_t>(x)] = table[colorCorrect_->GammaOffset() + (x * top + 127) / 255];
    return curve;
}

void CColorPipe::WithColorCorrect(const std::function<void(const CZipCCorrect*)>& f) const {
    std::lock_guard lock(lock_);
    f(colorCorrect_.get());
}

// Takes both locks and first hands on waiting settings, so f sees the exposure object with the
// parameters as last stored. f may receive null.
void CColorPipe::WithAutoExposure(const std::function<void(const CAExposure*)>& f) const {
    std::lock_guard sensor(sensorLock_);
    ApplyPendingSensorSide();
    std::lock_guard lock(lock_);
    f(autoExposure_.get());
}

void CColorPipe::WithDefectCorrect(const std::function<void(const CDefectCorrect*)>& f) const {
    std::lock_guard lock(lock_);
    f(defects_.get());
}

void CColorPipe::WithFocus(const std::function<void(const CFocus*)>& f) const {
    std::lock_guard lock(lock_);
    f(focus_.get());
}

// f gets a null pointer if no measurement picture of the current geometry exists, but the geometry
// in any case. The data may change once f returns.
void CColorPipe::WithMeasurementFrame(
    const std::function<void(const uint8_t*, const FrameGeometry&)>& f) const {
    std::lock_guard lock(lock_);
    const bool fits =
        measurementFrame_.size() >= size_t{lastGeometry_.width} * lastGeometry_.height * 4 &&
        !measurementFrame_.empty();
    f(fits ? measurementFrame_.data() : nullptr, lastGeometry_);
}

// ---------------------------------------------------------------------------- lens shading

void CColorPipe::ApplyLensCurvesLocked(int channel) {
    // Needs lock_ held by the caller. Builds a horizontal and a vertical curve for one colour
    // channel from 2 x 14 parameters and gives both to the lens object.
    if (!lens_ || channel < 0 || channel > 2)
        return;
    const auto n = [&](bool horizontal) { return horizontal ? lens_->width() : lens_->height(); };
    // Below two samples the last index would be 0, and there would be no span to lay a curve over.
    if (n(true) < 2 || n(false) < 2)
        return;
    std::vector<float> curves[2];
    for (int direction = 0; direction < 2; ++direction) {
        const uint32_t samples = n(direction == 0);
        std::vector<float>& curve = curves[direction];
        curve.assign(samples, 0.0f);
        // Each direction takes 14 ids, seven X values followed by seven Y values; channel 1
        // horizontal therefore starts at offset 28.
        const int firstId = param::FirstLensPoint + 14 * (2 * channel + direction);
        const double last = samples - 1.0;
        float x[7], y[7];
        for (int i = 0; i < 7; ++i) {
            // X runs 0 to 500 across the array, Y = 250 is no correction.
            x[i] = static_cast<float>(std::clamp(IntValue(firstId + i) * last * 0.002, 0.0, last));
            // 250 gives 0, 0 gives +2.0 and 500 gives -2.0. ReadLensCurvesLocked holds the
            // inverse, so the two formulas have to change together.
            y[i] = static_cast<float>((250.0 - IntValue(firstId + 7 + i)) * 0.008);
        }
        // In order, both segments' x(t) only move forward and share the middle point; handles
        // out of order would fold the curve back over positions it already covered.
        std::sort(x, x + 7);
        // Seven points make two cubic segments of four; the fourth point ends the first and starts
        // the second, which keeps the curve connected.
        const float first[8] = {x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]};
        const float second[8] = {x[3], y[3], x[4], y[4], x[5], y[5], x[6], y[6]};
        // Index k is written by both segments: with 640 samples and a middle X of 319.5, k is 319,
        // the first fills 0 to 319 and the second 319 to 639. As X was clamped to the last index,
        // neither leaves the array.
        const auto k = static_cast<int>(std::floor(x[3]));
        CLensCorrect::DigitizeBezier(curve.data(), k + 1, first);
        CLensCorrect::DigitizeBezier(curve.data() + k, static_cast<int>(samples) - k, second);
    }
    lens_->SetCorrectionCurve(static_cast<CLensCorrect::Channel_t>(channel), curves[0].data(),
                              curves[1].data(), 0.0f);
}

void CColorPipe::ApplyLensCurves(int channel) {
    std::lock_guard lock(lock_);
    if (channel < 0 || channel > 2)
        return;
    // Cleared because the curves are applied right here; the next Reconfigure would otherwise
    // compute them again.
    lensDirty_[static_cast<size_t>(channel)] = false;
    ApplyLensCurvesLocked(channel);
}

// Copies the curves the lens object found into the parameters, so that they can be shown and
// saved. Needs lock_ held by the caller. It writes the slots directly and leaves lensDirty_ alone,
// since the object already holds these curves.
int CColorPipe::ReadLensCurvesLocked() {
    if (!lens_)
        return 0;
    for (int channel = 0; channel < 3; ++channel) {
        float points[2][16];
        if (!lens_->GetCorrectionBezier(static_cast<CLensCorrect::Channel_t>(channel), points[0],
                                        points[1]))
            return 0;
        for (int direction = 0; direction < 2; ++direction) {
            const double last = (direction == 0 ? lens_->width() : lens_->height()) - 1.0;
            const int firstId = param::FirstLensPoint + 14 * (2 * channel + direction);
            // Points 0-3 and 5-7: the middle point is given twice.
            static constexpr int kPoint[7] = {0, 1, 2, 3, 5, 6, 7};
            for (int i = 0; i < 7; ++i) {
                const float* point = points[direction] + 2 * kPoint[i];
                // Turns a sample index back into the 0 to 500 scale: index 319.5 of a last index
                // of 639 gives 250.
                intValues_[static_cast<size_t>(firstId + i)] =
                    SaturatedInt(std::floor(point[0] / last * 500.0 + 0.5));
                intValues_[static_cast<size_t>(firstId + 7 + i)] =
                    SaturatedInt(std::floor((0.5 - point[1] * 0.25) * 500.0 + 0.5));
            }
        }
    }
    return 1;
}

int CColorPipe::ReadLensCurves() {
    std::lock_guard lock(lock_);
    return ReadLensCurvesLocked();
}

// The lens object is handed out writable, so changes f makes to it are not reflected in the
// parameters unless ReadLensCurves follows.
void CColorPipe::WithLensCorrect(const std::function<void(CLensCorrect*)>& f) {
    std::lock_guard lock(lock_);
    f(lens_.get());
}

// Puts back what DetectLensShading saved and does nothing if nothing is saved, so it can be called
// at each possible end of a detection.
void CColorPipe::RestoreDetectionExposure() {
    if (!detectionExposure_)
        return;
    intValues_[param::AutoExposure] = detectionExposure_->autoExposure;
    intValues_[param::AutoExposureTarget] = detectionExposure_->target;
    detectionExposure_.reset();
    aeChanged_ = true;
    UpdateAETarget(true);
}

// Runs with lock_ held and relies on CorrectLensShading having checked lens_ and the samples. The
// request counts down once per frame to let the exposure settle; at 1 the detection runs, and its
// result replaces the count. posted tells the caller to send the message after the lock is
// released.
void CColorPipe::DetectLensShading(const FrameBuffer& samples, bool& posted) {
    auto& request = intValues_[param::DetectLensShadingReq];
    int value = request.load();
    if (value < 1) {
        // A countdown the user ended early puts the exposure back as well.
        RestoreDetectionExposure();
        return;
    }
    if (value > 1) {
        // The sensors that correct shading on the chip measure at a set exposure level.
        if (lens_->onChipCorrection() && !Flag(param::AutoExposure)) {
            // Saved once per countdown: if the user switches auto exposure off in the meantime,
            // this branch runs again and must not save the forced target of 65 as the user's own.
            if (!detectionExposure_) {
                detectionExposure_ = DetectionExposure{IntValue(param::AutoExposure),
                                                       IntValue(param::AutoExposureTarget)};
            }
            // Stored directly rather than through SetParam, because lock_ is held; the two calls
            // below do the part of its work that is needed.
            intValues_[param::AutoExposure] = 1;
            intValues_[param::AutoExposureTarget] = 65;
            aeChanged_ = true;
            UpdateAETarget(true);
        }
        // Only this thread counts down; the user-interface thread may start a new count.
        request.compare_exchange_strong(value, value - 1);
        return;
    }
    // Restored before the detection, so the user's exposure returns whatever the result is. The
    // frame at hand was already taken at the forced level.
    RestoreDetectionExposure();
    const FrameGeometry& g = samples.geometry;
    const ConverterOptions options = MainConverterOptions();
    int result = lens_->AutoSetCorrection(static_cast<const int16_t*>(samples.data),
                                          samples.capacity / sizeof(int16_t), g.width, g.height,
                                          options.greenFirst, options.blueRowFirst);
    // A detection whose curves cannot be read back into the parameters is reported as -10, not as
    // a success.
    if (result == CLensCorrect::kDetected && !ReadLensCurvesLocked())
        result = -10;
    // Stores the result only if the request is still the 1 read at the start; a count the user
    // began meanwhile is kept.
    request.compare_exchange_strong(value, result);
    posted = true;
}

// Runs a pending detection and then the correction on the working samples. Detection goes first
// because it has to see the shading before the correction removes it.
bool CColorPipe::CorrectLensShading(FrameBuffer& samples) {
    bool detected = false;
    // The correction places its curves by the sensor's window, which comes from the board:
    // read before the engine lock is taken.
    std::optional<std::optional<LensWindow>> window;
    // Stays unset if the correction is off or the link has no lens side; the lens object's
    // question then goes on to the link.
    if (Flag(param::LensCorrectionEnable)) {
        std::lock_guard sensor(sensorLock_);
        if (frameLensSensor_)
            window = frameLensSensor_->readWindowNow();
    }
    {
        std::lock_guard lock(lock_);
        const FrameGeometry& g = samples.geometry;
        if (!bayerActive_ || !mainConverter_ || !lens_ || g.imageType != ZI_BAYER_S12 ||
            !HoldsFrame(samples.data, samples.capacity, g)) {
            return false;
        }
        DetectLensShading(samples, detected);
        if (Flag(param::LensCorrectionEnable)) {
            const ConverterOptions options = MainConverterOptions();
            if (frameLensSensor_)
                frameLensSensor_->setFrameWindow(window);
            lens_->LensCorrect(static_cast<int16_t*>(samples.data),
                               samples.capacity / sizeof(int16_t), g.width, g.height,
                               options.greenFirst, options.blueRowFirst);
            if (frameLensSensor_)
                frameLensSensor_->setFrameWindow(std::nullopt);
        }
    }
    // Sent with lock_ free, so a receiver that reads the result back at once does not wait on this
    // thread.
    if (detected)
        Post(param::DetectLensShadingReq, 0);
    return false;
}

// ---------------------------------------------------------------------------- noise

const char* CColorPipe::NoiseChannelName(int channel, int mode) {
    return CNoiseStats::ChannelName(channel, mode);
}

void CColorPipe::StartNoiseMeasurement(bool isRect, int left, int right, int top, int bottom,
                                       PostList& posts) {
    // Ends a request that cannot be measured. The message is still sent, so that the view learns
    // the run did not begin.
    const auto refuse = [&] {
        noiseBeginRequested_ = false;
        noiseRunning_ = false;
        posts.emplace_back(param::BeginNoiseMeasurement, 0);
    };
    if (!noise_) {
        // Allocated at the first run and then kept. nothrow turns a lack of memory into an
        // abandoned request instead of an exception out of the frame path.
        noise_.reset(new (std::nothrow) CNoiseStats);
        if (!noise_) {
            noiseBeginRequested_ = false;
            noiseRunning_ = false;
            return;
        }
    }
    const FrameGeometry g = lastGeometry_;
    // Cutting the size to INT32_MAX / 8 keeps the strides below, up to four bytes per pixel,
    // inside an int.
    const int W = static_cast<int>(std::min<uint32_t>(g.width, INT32_MAX / 8));
    const int H = static_cast<int>(std::min<uint32_t>(g.height, INT32_MAX / 8));
    const int frames = IntValue(param::NoiseFrames);
    // A count below 1 is never reached; above kMaxFrames the exact sums could overflow.
    if (W <= 0 || H <= 0 || frames < 1 || frames > CNoiseStats::kMaxFrames) {
        refuse();
        return;
    }
    int mode = CNoiseStats::kRgb;
    int stride = W * 4;
    const int imageType = IntValue(param::NoiseImageType);
    if (imageType == 2) {
        mode = CNoiseStats::kRgb;
    } else if (converterInputType_ == ZI_YCBCR) {
        mode = CNoiseStats::kYCbCr;
        stride = W * 2;
    } else if (converterInputType_ == ZI_BAYER_S12) {
        mode = imageType == 0 ? CNoiseStats::kBayer : CNoiseStats::kMono;
        stride = static_cast<int>(PaddedRowSamples(static_cast<unsigned>(W))) * 2;
    } else {
        // Only the picture can be measured of a format the pipe does not unpack.
        intValues_[param::NoiseImageType] = 2;
    }
    noiseFramesDone = 0;
    NoiseRegion region{0, 0, W, H};
    if (isRect) {
        // The view's corners are inclusive; a rectangle beyond the frame is cut to it.
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, W - 1);
        bottom = std::min(bottom, H - 1);
        if (left > right || top > bottom) {
            refuse();
            return;
        }
        // From here on the region's right and bottom are exclusive: corners 10 and 19 become 10 to
        // 20, ten pixels.
        region = {left, top, right + 1, bottom + 1};
    }
    if (mode == CNoiseStats::kBayer && tiledOutput_) {
        // The tiled display shows the four Bayer planes side by side: a rectangle measures the
        // plane of the tile it starts in, cut at that tile's edges.
        mode = CNoiseStats::kBayerTiled;
        // The left and upper tiles take the extra column or row of an odd size: a width of 5 gives
        // tiles of 3 and 2, which is why the other tiles are cut at W - tileWidth and H -
        // tileHeight.
        const int tileWidth = (W + 1) / 2, tileHeight = (H + 1) / 2;
        bool rightTile = false, lowerTile = false;
        if (!isRect) {
            region = {0, 0, tileWidth, tileHeight};
        } else {
            rightTile = region.left >= tileWidth;
            if (rightTile) {
                region.left -= tileWidth;
                region.right = std::min(region.right - tileWidth, W - tileWidth);
            } else {
                region.right = std::min(region.right, tileWidth);
            }
            lowerTile = region.top >= tileHeight;
            if (lowerTile) {
                region.top -= tileHeight;
                region.bottom = std::min(region.bottom - tileHeight, H - tileHeight);
            } else {
                region.bottom = std::min(region.bottom, tileHeight);
            }
        }
        // Goes from tile positions to frame positions, two samples per step. In a 640-wide frame,
        // columns 330 to 340 lie in the right tile as 10 to 20 and become 21 to 41: every second
        // column, starting on an odd one.
        region = {2 * region.left + (rightTile ? 1 : 0), 2 * region.top + (lowerTile ? 1 : 0),
                  2 * region.right + (rightTile ? 1 : 0), 2 * region.bottom + (lowerTile ? 1 : 0)};
    } else if (mode == CNoiseStats::kBayer || mode == CNoiseStats::kYCbCr) {
        // Whole cells (pixel pairs): even starts and even sizes, kept inside the frame.
        auto snap = [](int& low, int& high, int size) {
            // Clearing the lowest bit moves an odd start back by one. An odd size then grows by
            // one sample, or shrinks if that would leave the frame: in a width of 7, 4 to 7
            // becomes 4 to 6, while 6 to 7 comes out empty and is refused below.
            low &= ~1;
            if ((high - low) % 2 != 0) {
                ++high;
                if (high > size)
                    high -= 2;
            }
            if (low > high)
                low = high - 2;
        };
        snap(region.left, region.right, W);
        if (mode == CNoiseStats::kBayer)
            snap(region.top, region.bottom, H);
    }
    const int width = region.right - region.left, height = region.bottom - region.top;
    if (region.left < 0 || region.top < 0 || width <= 0 || height <= 0 ||
        !noise_->Setup(mode, width, height, stride)) {
        refuse();
        return;
    }
    noiseRegion_ = region;
    noiseStride_ = stride;
    noiseGeometry_ = g;
    // Fixes which buffer feeds the run, 1 for the converted picture and 0 for the samples before
    // conversion. It is kept apart from the parameter because that may be changed during the run.
    noiseStage_ = mode == CNoiseStats::kRgb ? 1 : 0;
    noiseRunning_ = true;
    posts.emplace_back(param::BeginNoiseMeasurement, 0);
}

// Ends a run, if there is one, and clears the request. Enough frames lead to computed figures; a
// run stopped early is thrown away and its counter reset, so no figures from a partial run are
// shown. Needs lock_ held by the caller.
void CColorPipe::FinishNoiseMeasurement(PostList& posts) {
    if (noiseRunning_) {
        const int frames = IntValue(param::NoiseFrames);
        if (noise_ && frames >= 1 && noiseFramesDone.load() >= frames) {
            noise_->Compute();
        } else {
            if (noise_)
                noise_->Free();
            noiseFramesDone = 0;
        }
        posts.emplace_back(param::BeginNoiseMeasurement, 0);
    }
    noiseBeginRequested_ = false;
    noiseRunning_ = false;
}

// Adds one frame to the run if it matches the geometry and type noted at the start. Returns false
// for a frame that was not counted, so the run simply takes one frame longer.
bool CColorPipe::FeedNoise(const FrameBuffer& frame) {
    const FrameGeometry& g = frame.geometry;
    const bool picture = noiseStage_ == 1;
    const uint32_t expectedType =
        picture ? ZI_RGB32 : (converterInputType_ == ZI_YCBCR ? ZI_YCBCR : ZI_BAYER_S12);
    // A frame of another size or form (one the unpacking refused) is not part of the run.
    if (g.width != noiseGeometry_.width || g.height != noiseGeometry_.height ||
        g.imageType != expectedType || !HoldsFrame(frame.data, frame.capacity, g) || !noise_)
        return false;
    // The byte position of the region's first pixel: with a stride of 1280, top 2 and left 10 of
    // two-byte samples give 2560 + 20 = 2580.
    const size_t offset = size_t(noiseStride_) * size_t(noiseRegion_.top) +
                          size_t(noiseRegion_.left) * (picture ? 4u : 2u);
    if (offset >= frame.capacity)
        return false;
    return noise_->AddFrame(static_cast<const uint8_t*>(frame.data) + offset,
                            frame.capacity - offset) != 0;
}

// Called for each stage of a frame; starts, feeds or ends the run as the request flag says and
// returns 1 if a run was active. Messages are collected under lock_ and posted after it.
int CColorPipe::AccumulateNoise(const FrameBuffer& frame, int stage, bool isRect, int left,
                                int right, int top, int bottom, bool newFrame) {
    PostList posts;
    int active = 0;
    {
        std::lock_guard lock(lock_);
        if (noiseBeginRequested_ && !noiseRunning_)
            StartNoiseMeasurement(isRect, left, right, top, bottom, posts);
        // The request flag stays set during a run, so finding it clear means the user stopped the
        // run, the start was refused, or there was nothing to do; FinishNoiseMeasurement handles
        // all three.
        if (!noiseBeginRequested_) {
            FinishNoiseMeasurement(posts);
        } else if (noiseRunning_) {
            active = 1;
            // The stage chosen at the start feeds the run, whatever "Noise Image Type" says now.
            if (stage == noiseStage_ && newFrame && FeedNoise(frame)) {
                // Counted only after the frame was really added. Reaching the wanted number
                // finishes the run in this same call, so the figures are ready when the messages
                // go out.
                ++noiseFramesDone;
                posts.emplace_back(param::NoiseFrames, 0);
                if (noiseFramesDone.load() >= IntValue(param::NoiseFrames))
                    FinishNoiseMeasurement(posts);
            }
        }
    }
    for (const auto& [id, value] : posts)
        Post(id, value);
    return active;
}

// The region is passed as left, top, right, bottom in frame positions, with right and bottom
// exclusive. The statistics pointer is null until the first run.
void CColorPipe::WithNoiseStats(
    const std::function<void(const CNoiseStats*, int, int, int, int)>& f) const {
    std::lock_guard lock(lock_);
    f(noise_.get(), noiseRegion_.left, noiseRegion_.top, noiseRegion_.right, noiseRegion_.bottom);
}

namespace {

// A number as printf's "%W.Pf" writes it in the C locale, whatever the program's locale is.
std::string FixedField(double value, int width, int precision) {
    char digits[64];
    const auto [end, ec] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
    // to_chars ignores the locale, so the decimal sign stays a point. A number too long for the
    // buffer is written as "nan".
    std::string text = ec == std::errc() ? std::string(digits, end) : std::string("nan");
    // Pads on the left to the width: 12.34 at width 7 and precision 1 becomes three spaces and
    // "12.3". Longer numbers are not cut.
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

} // namespace

CColorPipe::NoiseReportScale CColorPipe::NoiseScale() const {
    std::lock_guard lock(lock_);
    return NoiseScaleLocked();
}

// Says in which units the figures of the last run are to be read. Needs lock_ held by the caller,
// so NoiseReport can use it within its own hold; without a run the defaults are returned.
CColorPipe::NoiseReportScale CColorPipe::NoiseScaleLocked() const {
    NoiseReportScale scale;
    if (!noise_)
        return scale;
    switch (noise_->mode()) {
    case CNoiseStats::kMono:
    case CNoiseStats::kBayer:
    case CNoiseStats::kBayerTiled:
        // Unpacked Bayer samples: the raw type's bits, and the offset the unpacking took away.
        scale.figures = NoiseFigures::SensorCodes;
        // 10 bits give 1023. The clamp keeps the shift defined when the bit depth is 0 or
        // unexpectedly large.
        scale.fullRange = (1 << std::clamp(bitsPerSample_, 1u, 16u)) - 1;
        scale.trueBlackTaken = lastUnpack_.offset > 0.0f;
        break;
    case CNoiseStats::kYCbCr:
        // The YCbCr bytes as the sensor sends them: no offset is taken off them.
        scale.figures = NoiseFigures::YCbCrCodes;
        break;
    default:
        break;
    }
    return scale;
}

// Writes the report as tab-separated lines and returns the length of the full text without the
// final zero, whether or not it fitted. A caller can ask with a size of 0 first and then pass a
// buffer one byte larger than the result.
int CColorPipe::NoiseReport(char* text, int size) const {
    std::lock_guard lock(lock_);
    if (!text || !noise_)
        return 0;
    if (size > 0)
        text[0] = 0;
    const int mode = noise_->mode();
    const NoiseReportScale scale = NoiseScaleLocked();
    const bool raw = scale.figures == NoiseFigures::SensorCodes;
    const int fullRange = scale.fullRange;
    // The working samples are on the 12-bit scale; the report is in the sensor's codes.
    const double factor = raw ? fullRange * (1.0 / 4095.0) : 1.0;
    std::vector<std::string> lines;
    lines.push_back(kNoiseReportHeading + std::to_string(fullRange) + "\r\n");
    lines.emplace_back(
        "Channel\tSignal\tRMS Dyn\tAvg Dyn\tFPN\tCol FPN\tRow FPN\tCol Dyn\tRow Dyn\r\n");
    for (int channel = 0; channel < noise_->channelCount(); ++channel) {
        const CNoiseStats::Figures f = noise_->figures(channel);
        std::string line = NoiseChannelName(channel, mode);
        line += '\t' + FixedField(f.signal * factor, 7, 1);
        for (double figure : {f.rmsDyn, f.avgDyn, f.fpn, f.colFpn, f.rowFpn, f.colDyn, f.rowDyn})
            line += '\t' + FixedField(figure * factor, 7, 3);
        lines.push_back(line + "\r\n");
    }
    int64_t total = 0;
    size_t used = 0;
    for (const std::string& line : lines) {
        // total grows even for lines that do not fit, so after the first such line no later one is
        // copied, and the text ends at a whole line. The strict comparison leaves room for the
        // closing zero.
        total += static_cast<int64_t>(line.size());
        if (total < size) {
            std::memcpy(text + used, line.data(), line.size());
            used += line.size();
            text[used] = 0;
        }
    }
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}
