// What the "Lens Correction" page does with the pipeline and the sensor, without widgets: the
// curves in the colour pipe's lens parameters (software mode) or also in the sensor's
// piecewise-quadratic lens registers (sensor mode, families 8, 10 and 14 running their own
// pipeline), the detection of the shading from a white frame, and which curves are in effect.
//
// The page changes the pipeline's CLensCorrect only through CColorPipe's lens operations, which
// run under the engine lock. User-interface thread only.
//
// Own writes: the watch list posts a register only when its value changed, so an echo is
// expected exactly where a watcher's last value moved during the page's write, and an echo is
// the page's own only when it carries the value the page wrote. Anything else is a foreign
// change and turns the curve dashed.
#pragma once

#include "pages/lens_curve_model.h"
#include "pages/sensor_control_core.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct zi_regList_t;

namespace zi::pages {

// Registers of the page by family; empty names where the family has none.
struct LensRegisterNames {
    std::string bypassField;
    std::string enableRegister;
    std::string enableField;
    std::string autoExposureRegister;
    std::string autoExposureField;
    std::string scaleRegister;    // LENS_CORR_CONTROL or LENS_ADJ_PARAM_0_5
    std::string coefficientField; // SCALE_COEFF or KXY
};
LensRegisterNames LensRegisterNamesOf(int family);
// Families whose lens page exists: any raw sensor, and the SOCs 8, 10 and 14.
bool LensCorrectionPageFits(bool isSoc, int family);
// The sensor's registers carry the correction: family 10, and 8 and 14 unless bypassed.
bool LensSensorMode(int family, int socBypassActive);

enum class LensDetection : int { Idle = 0, Software = 1, Sensor = 22 };

// Messages of a finished detection; the box's caption is kLensDetectCaption.
inline constexpr const char* kLensDetectCaption = "Detect Lens Shading";
inline constexpr const char* kLensTooNearEdge =
    "Rejected the curve data.\nDoesn't look like a lens shading curve. Brightest part of image "
    "is too near edge.";
inline constexpr const char* kLensTooWavy =
    "Rejected the curve data.\nDoesn't look like a lens shading curve. Curve is too wavy.";
inline constexpr const char* kLensFrameTooSmall =
    "Rejected the curve data.\nThe picture does not show the whole pixel array (a window or a "
    "skip is set). Detect with the full array.";
inline constexpr const char* kLensNoBezier = "Couldn't fit lens shading curve to Bezier";
inline constexpr const char* kLensDetectTimedOut =
    "No frame arrived for the detection. Start the video and try again.";
inline constexpr const char* kLensDetectCancelledAway =
    "The lens shading detection was cancelled when this page was left; nothing was changed. "
    "Press \"Detect Lens Shading\" to run it again.";
// The message for a result of "Detect Lens Shading Req."; empty for none.
std::string LensDetectionMessage(int result);

// The watcher ids of the page (Part of the sensor mode only): 0 FORMAT_CONTROL, 1 MODE_CONTROL,
// 2 LENS_CORR_CONTROL, 3 LENS_ADJ_PARAM_0_5, then the coefficient registers of each curve.
inline constexpr uint32_t kLensWatchCount = 40;
// The curve (0-5) whose coefficient register a watcher id names; -1 for ids 0 to 3 and beyond.
int LensCurveOfWatcher(uint32_t id);
// The registers in watcher-id order.
std::string LensWatchedRegister(uint32_t id);

class LensCorrectionControl {
public:
    explicit LensCorrectionControl(SensorControlCore& core) : core_(core) {}

    // From the page's Init: the mode and the register names for the camera; clears the state.
    void Setup(int socBypassActive);
    bool SensorMode() const { return sensorMode_; }
    const LensRegisterNames& Names() const { return names_; }
    // The bypass register chosen now (families 8 and 14 follow the read-mode context).
    std::string BypassRegister();

    LensCurveModel& Model() { return model_; }
    const LensCurveModel& Model() const { return model_; }

    // Enable: parameter 10 in software mode, the enable bitfield in sensor mode.
    bool ReadEnable();
    void WriteEnable(bool on);

    // Watches the 40 registers that exist (sensor mode only).
    void WatchRegisters();

    // Software path: the curves from the pipeline (ReadLensCurves, then parameters 11 to 94).
    void LoadFromPipe();
    // Sensor path: each channel's registers digitised and fitted; all curves in effect and the
    // 84 parameters written. False when a channel could not be read.
    bool LoadFromSensor();
    // The mode's loading.
    void LoadCurves();
    // Stores the working knees into the checked colours and their parameters; with apply, in
    // sensor mode, writes those channels' registers (all three again when the knee scale
    // factor changed).
    void StoreCurves(bool apply);
    void SetKneePoints(const LensCurve& knees);
    // After a detection and for the curve fit: every channel pushed and written.
    void ApplyAllChannels();
    void NeutralizeColorShift();

    bool kneeFrozen = false;
    int KneeScale() const { return kneeScale_; }
    int ScaleCoefficient() const { return scaleCoefficient_; }

    // --- Detection.
    LensDetection Detection() const { return detection_; }
    void StartDetection();
    // While a detection runs and "Detect Lens Shading Req." fell below 1: ends it, restores the
    // sensor, takes the result in and gives it (0 found; refusals; -10 no fit).
    std::optional<int> PollDetection();
    // Ends a running detection (183 := 0) and restores the sensor; false when none ran.
    bool CancelDetection();

    // A watcher's echo (ids 2 to 39; the enable box's ids 0 and 1 are the page's).
    void OnRegisterChanged(uint32_t id, uint16_t value);
    // Echoes of the page's own writes still to come, by watcher id.
    const std::map<uint32_t, uint16_t>& PendingEchoes() const { return pendingEchoes_; }

private:
    bool ApplyChannel(int channel, bool push, zi_regList_t* list);
    // Writes the list inside pause and sync hold, noting the echoes it will cause.
    void WriteList(const zi_regList_t* list);
    void ExpectEchoes(const std::function<void()>& write);
    std::optional<uint16_t> WatchedValue(uint32_t id) const;
    void RestoreAfterDetection();
    void WriteParams(int channel);
    int Family() const { return core_.SensorFamily(); }

    SensorControlCore& core_;
    LensCurveModel model_;
    LensRegisterNames names_;
    bool sensorMode_ = false;
    int kneeScale_ = 0;
    int scaleCoefficient_ = 0;
    LensDetection detection_ = LensDetection::Idle;
    std::optional<uint16_t> bypassBefore_;
    std::optional<uint16_t> autoExposureBefore_;
    // The exposure and gain registers as they were: the pipeline's own exposure runs on the
    // sensor while it counts down and would leave its settings behind.
    std::vector<std::pair<std::string, uint16_t>> exposureBefore_;
    std::map<uint32_t, uint16_t> pendingEchoes_;
};

} // namespace zi::pages
