#pragma once

// CColorPipe: the software image-processing engine of the view. It holds every processing
// setting as a numbered parameter, owns the objects that do the work, rebuilds them when the
// sensor or a setting changes, and offers one method per processing stage to the display thread.
//
// Threads: GetParam and SetParam run on the user-interface thread (and the preset interpreter)
// while the display thread runs Reconfigure and the stages. Parameters are atomics, so a read
// never tears. Everything a SetParam side effect touches (converter contexts, derived values,
// owned objects) is guarded by the engine lock, which every stage also holds while it works: a
// side effect therefore waits for the stage in progress and is in place before the next one, and
// when no display thread runs it happens at once. WM_PIPE_PARAM_CHANGED is posted after the
// effect is in place, outside the lock.
//
// The engine lock is never held while a request may reach the board: a board that does not
// answer holds up the thread that asked, never GetParam or SetParam. What talks to the board (the
// sensor link, its record, and the auto-exposure object that borrows it) has a lock of its own,
// the sensor lock, which GetParam and SetParam never wait for: settings meant for the exposure
// object and the relative gains meant for the record are handed over by whoever holds the sensor
// lock next (at once, when nobody does). Order: the sensor lock before the engine lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imaging/auto_exposure.h"
#include "imaging/black_level.h"
#include "imaging/converter.h"
#include "imaging/defect_correct.h"
#include "imaging/focus.h"
#include "imaging/image_format.h"
#include "imaging/lens_correct.h"
#include "imaging/message_sink.h"
#include "imaging/noise_stats.h"
#include "imaging/pipe_params.h"
#include "imaging/sensor_link.h"
#include "imaging/sensor_overlays.h"
#include "imaging/sensor_zones.h"
#include "imaging/zip_ccorrect.h"
#include "zidlib.h"

struct zi_regList_t;

class CColorPipe {
public:
    CColorPipe();
    ~CColorPipe();
    CColorPipe(const CColorPipe&) = delete;
    CColorPipe& operator=(const CColorPipe&) = delete;

    // The value as the parameter's kind gives it; 0 for an unknown id and for 176, 177, 179.
    int GetParam(int id) const;
    // Stores by kind, applies the side effect, then posts WM_PIPE_PARAM_CHANGED (id, value) for
    // every id but 190 and tells the change listener. Returns the value announced (clamped for
    // 8, 115, 154 and 163).
    int SetParam(int id, int value);
    // Told of every SetParam once it is stored, on the caller's thread with no lock held (not of
    // the figures the engine announces itself): the display thread shows a picture it holds
    // again with the change. Set once, before the pipe is used from another thread.
    void SetChangeListener(std::function<void(int id)> listener) {
        changeListener_ = std::move(listener);
    }

    // The same by state name (ignoring case), as preset files name them. An unknown name gives
    // nothing: no value, nothing stored, nothing posted.
    std::optional<int> GetParamByName(const std::string& name) const;
    std::optional<int> SetParamByName(const std::string& name, int value);

    // Attaches the camera (not owned), the view's message sink (not owned; may be null) and the
    // sensor-control link (owned; may be null for a camera without sensor control).
    void SetCamera(_zi_camera_t* camera, imaging::MessageSink* view,
                   std::unique_ptr<imaging::PipeSensorLink> link);

    // Rebuilds what changed, for the geometry of the frame about to be processed (the sensor's
    // current one when none is given). Called once per displayed frame by the display thread.
    void Reconfigure(const imaging::FrameGeometry* frame = nullptr);

    // State names (preset keys). StateIdFromName ignores case and gives 0 for no match;
    // StateNameFromId gives "<unkown state>" (spelled so) for an id without a name.
    static int StateIdFromName(const std::string& name);
    static std::string StateNameFromId(int id);
    // Hands (section, id, GetParam(id)) for ids 2 to 175 to the preset writer.
    void WriteStates(const std::function<void(const std::string&, int, int)>& writeState,
                     const std::string& section) const;

    // --- Stages for the display thread. Each takes buffers that carry their own geometry and
    // --- size, and does nothing (false) when a buffer cannot hold its frame.

    // Raw frame into working samples (ZI_BAYER_S12) with the true-black offset; the swizzle is
    // taken from the camera. samples.geometry is set on success.
    bool UnpackFrame(const imaging::ConstFrameBuffer& raw, imaging::FrameBuffer& samples);
    // The same without offset and rescale (for capture files); the camera's mode is left alone.
    bool UnpackCaptureFrame(const imaging::ConstFrameBuffer& raw, imaging::FrameBuffer& samples);
    // While the black-level switch is on and the countdown (187) is not 0: measures, posts
    // (187, countdown) and counts down. With the raw frame the samples were unpacked from, the
    // averages are its codes (at any True Black level); without it, the working samples'.
    void MeasureBlackLevel(const imaging::FrameBuffer& samples,
                           const imaging::ConstFrameBuffer* raw = nullptr);
    // In place; always false (no swap).
    bool ApplySoftwareGain(imaging::FrameBuffer& samples);
    // The measurement converter into the measurement frame, when a measurement is wanted.
    bool ConvertAuxFrame(const imaging::FrameBuffer& samples);
    // The main converter; destination.geometry is set on success.
    bool ConvertFrame(const imaging::FrameBuffer& source, imaging::FrameBuffer& destination);
    // Working Bayer samples as a 48-bit RGB image (ZI_RGB48) for a capture file: a converter of
    // the main one's filter and options (so the image is the picture shown, in finer steps).
    // False, nothing written, when
    // the filter makes no 48-bit image (only the built-in Bayer engine does);
    // destination.geometry is set on success.
    bool ConvertCaptureFrame48(const imaging::FrameBuffer& samples,
                               imaging::FrameBuffer& destination);
    // "Output Channel" and "Output BwColor" on a ZI_RGB32 frame in place; always false.
    bool ApplyOutputChannel(imaging::FrameBuffer& rgb);
    // Isolated samples brighter or darker than all eight same-colour neighbours are pulled to
    // the nearest of them ("Noise Removal" on a Bayer frame); true when destination holds the
    // result.
    bool RemoveNoise(const imaging::FrameBuffer& source, imaging::FrameBuffer& destination);
    // One auto-exposure step on the measurement frame when one is wanted ("Auto Exposure" on, a
    // Bayer frame, every N-th frame): `samples` are the working samples the measurement frame
    // was made from (before the software gain; the step judges by them what the software gain
    // shows), `rate` is the display's frames per second (the steps run at rate / N), the
    // register writes go into `list` (no step without one). The software gain follows, the fade
    // factor follows the analogue gain, and the white-balance settling counts down once per
    // step; the step right after a white-balance gain change re-queues the colour gains. With
    // auto exposure off the fade is 1 and the countdown 0.
    void RunAutoExposure(const imaging::FrameBuffer& samples, float rate, zi_regList_t* list);
    // Lens shading, on the working samples in place (always false, no swap): first the detection
    // countdown of "Detect Lens Shading Req." (on families 8, 10 and 14 auto exposure runs at
    // target 65 while it counts down, and is put back as it was at every end; then the frame is
    // measured and the parameter holds 0, a refusal of CLensCorrect::AutoSetCorrection or -10,
    // with (183, 0) posted), then with "Lens Correction Enable" on the correction.
    bool CorrectLensShading(imaging::FrameBuffer& samples);
    // The lens parameters (ids 11-94) from the curves, as Bezier points: 1, or 0 when a channel
    // has none. From the lens pages and the detection; the engine lock.
    int ReadLensCurves();
    // The channel's parameter curves into the lens object (and its dirty flag cleared).
    void ApplyLensCurves(int channel);
    // Runs f with the lens object (null before SetCamera) under the engine lock.
    void WithLensCorrect(const std::function<void(CLensCorrect*)>& f);

    // Noise statistics, fed by the display thread at stage 0 (the working samples after defect
    // correction, or the raw frame the pipe does not unpack) and stage 1 (the RGB picture) of
    // every frame. Starts a run when "Begin Noise Measurement" asks for one, over the rectangle
    // [left, right] x [top, bottom] (inclusive corners) when isRect, else over the whole frame;
    // the layout and the stage that feeds the run are chosen at the start. Ends it after
    // "Noise Frames" accepted frames (the results computed), or when the request is cleared
    // (discarded). Posts (190, 0) once at every start, refusal and end and (175, 0) for every
    // frame added. A frame shown again (newFrame false: paused, a still on show) starts and ends
    // runs but is no sample: the same samples twice would read as no temporal noise. Returns 1
    // while a run is active.
    int AccumulateNoise(const imaging::FrameBuffer& frame, int stage, bool isRect, int left,
                        int right, int top, int bottom, bool newFrame = true);
    // The result table as text: at most size - 1 characters and the terminating zero, whole
    // lines only; returns the length the whole table needs (0, text untouched, without a
    // statistics object or text).
    int NoiseReport(char* text, int size) const;
    // The report's first line is this, the full range and CR LF; the widest range a sample of up
    // to 16 bits gives is 65535.
    static constexpr const char* kNoiseReportHeading =
        "Noise Levels (std. dev.) Signal Full Range = ";
    static constexpr int kWidestNoiseFullRange = 65535;
    // The scale the report's figures are on, as its header gives it: what they measure, the full
    // range ("Signal Full Range") and whether a True Black offset was taken off the samples.
    enum class NoiseFigures { SensorCodes, YCbCrCodes, Picture };
    struct NoiseReportScale {
        NoiseFigures figures = NoiseFigures::Picture;
        int fullRange = 255;
        bool trueBlackTaken = false;
    };
    NoiseReportScale NoiseScale() const;
    static const char* NoiseChannelName(int channel, int mode);
    // Runs f with the statistics object (null before the first run) under the engine lock, and
    // the run's region (right and bottom exclusive) in frame coordinates.
    void WithNoiseStats(const std::function<void(const CNoiseStats*, int left, int top, int right,
                                                 int bottom)>& f) const;
    // Frames the current run has taken; the noise page reads it and sets it to 0.
    std::atomic<int32_t> noiseFramesDone{0};
    // A run was asked for ("Begin Noise Measurement" set) and has not ended, or one is running.
    // GetParam(190) tells only the second: a run starts with the next frame the display thread
    // takes, never while streaming is stopped, and a page that asked must not read the time in
    // between as "finished".
    bool NoiseMeasurementBusy() const {
        return noiseBeginRequested_.load() || noiseRunning_.load();
    }
    // The file the last noise report was saved to (empty at start); the view fills it from the
    // settings and stores it back, the noise page offers and replaces it. User-interface thread
    // only: the display thread never touches it.
    std::string noiseResultFileName;

    // Detects when asked ("Defect Max", the first frame, a new frame geometry, "Defect Detect
    // Dirty", or a sensor window or skip other than at detection) and posts (177, count); with
    // "Defect Enable" on, corrects the listed samples in place. Always false (no swap).
    bool CorrectDefects(imaging::FrameBuffer& samples);
    // With "Calculate Focus" on: the focus figure of the window [left, right] x [top, bottom]
    // (inclusive corners, as the view's rectangle holds them) when windowed, else of the centre
    // third; posts (184, figure). The samples are not touched; the marks go onto the picture with
    // the overlays.
    void MeasureFocus(const imaging::FrameBuffer& samples, bool windowed, int left, int right,
                      int top, int bottom);
    // Sets an exposure time in seconds through the auto-exposure object and queues its
    // registers (nothing without one). From the exposure page; the user-interface thread. It
    // shares the exposure object with the display thread's step, so it waits for a step that
    // waits on the board.
    void SetExposure(float exposure, zi_regList_t* list);
    // Seconds of exposure that a shutter width and delay give at the master clock; 0 without
    // the sensor-control record or with a master clock of 0 or below.
    // Asked on the thread that calls SetCamera, holding no lock while the sensor is read.
    double SensorTiming(unsigned shutter, unsigned short delay) const;
    // One automatic white-balance step on the measurement frame, when one is wanted and the
    // sensor has settled; follows the sensor's relative gains when that is switched on.
    void RunAutoWhiteBalance();
    // The overlays the parameters switch on ("WB Macbeth Overlay", "AWB Zones Enabled", "WB
    // Zone Overlay", and the focus marks of this frame's figure with "Calculate Focus"), each
    // clipped to the frame. The sensor's zones come from readSensorZones, which reads the
    // sensor's registers and is asked only while "AWB Zones Enabled" is on; without it, or when
    // it reads nothing, no zone is drawn.
    // The sensor's auto-exposure tile grid (parameter 188) and the defect read list ("Show
    // Defects") follow them, the grid from readSensorWindows (asked only while 188 is on).
    using SensorZonesReader = std::function<std::optional<imaging::SensorZones>()>;
    using SensorWindowsReader = std::function<std::optional<imaging::SensorWindowGrid>()>;
    void DrawOverlays(imaging::FrameBuffer& rgb, const SensorZonesReader& readSensorZones = {},
                      const SensorWindowsReader& readSensorWindows = {});
    // The tile grid in white, scaled from the sensor's full size to the picture.
    void DrawSensorWindows(imaging::FrameBuffer& rgb, const imaging::SensorWindowGrid& grid);
    // Marks the pixels of the defect read list in white, scaled as the grid.
    void DrawDefects(imaging::FrameBuffer& rgb);
    // The defect read list: the sensor's defect buffer as the defect page last read it, in
    // full-resolution coordinates (at most imaging::kDefectReadListCapacity entries are kept).
    void SetDefectReadList(std::vector<imaging::DefectMark> marks);
    std::vector<imaging::DefectMark> DefectReadList() const;
    // Outlines the zones the sensor flags (imaging/sensor_zones.h) in white.
    void DrawSensorZones(imaging::FrameBuffer& rgb, const imaging::SensorZones& zones);
    // The edges of this frame's focus figure in white; once per figure.
    void DrawFocusMarks(imaging::FrameBuffer& rgb);
    void DrawChartOverlay(imaging::FrameBuffer& rgb);
    void DrawZoneOverlay(imaging::FrameBuffer& rgb);

    // Colour-chart overlay geometry (pixels) and the mean red, green, blue the last overlay
    // measured per patch (0 for a patch outside the frame).
    static constexpr int kChartOriginX = 100;
    static constexpr int kChartOriginY = 100;
    static constexpr int kChartPatchSize = 40;
    std::array<std::array<float, 3>, 24> ChartPatchMeans() const;
    // The settling countdown of the automatic white balance (0 to 2).
    int whiteBalanceSettling() const;
    // The 8-bit tone curve the colour stage applies now (output for each 8-bit input, from the
    // colour-correction object's gamma table); nothing before there is one.
    std::optional<std::array<uint8_t, 256>> ToneCurve() const;
    // Runs f with the colour-correction object (null when none) under the engine lock.
    void WithColorCorrect(const std::function<void(const CZipCCorrect*)>& f) const;
    // The same with the auto-exposure, defect and focus objects, and with the measurement frame
    // (32-bit pixels of the last geometry; null before the first Reconfigure).
    // WithAutoExposure also takes the sensor lock (settings stored meanwhile are handed over
    // first), and so waits for a display-thread step that waits on the board.
    void WithAutoExposure(const std::function<void(const CAExposure*)>& f) const;
    void WithDefectCorrect(const std::function<void(const CDefectCorrect*)>& f) const;
    void WithFocus(const std::function<void(const CFocus*)>& f) const;
    void WithMeasurementFrame(
        const std::function<void(const uint8_t*, const imaging::FrameGeometry&)>& f) const;

    // --- Fields the pages use.
    std::atomic<bool> blackLevelEnabled{false};
    std::atomic<uint16_t> blackLevelMeasured{0};
    std::atomic<int32_t> socBypassActive{0};
    std::atomic<int32_t> advancedPagesEnabled{0};
    // The sensor-control record the link holds; null without one.
    _zi_sensorControl_t* sensorControl() const;
    // The four black-level averages of the last measurement (zeros without a camera).
    void GetBlackAvg(uint16_t* a0, uint16_t* a1, uint16_t* a2, uint16_t* a3) const;

    // --- Derived state, for the view and the tests.
    bool bayerActive() const;
    unsigned bitsPerSample() const;
    uint32_t converterInputType() const;
    bool tiledOutput() const;
    float framesPerSecond() const;
    int effectiveAperture() const;
    int effectiveSaturation() const;
    int effectiveAETarget() const;
    float autoExposureLevel() const; // the level auto exposure aims at
    int appliedGamma() const;
    float darkTargetRange() const;
    std::string mainConverterName() const;
    // Runs f with the main converter (null when none) under the engine lock.
    void WithMainConverter(const std::function<void(const imaging::CConverter*)>& f) const;
    void SetFadeFactor(float fade);

private:
    int StoreAndApply(int id, int value); // under lock_; returns the value to announce
    // Under sensorLock_: hands the exposure settings and relative gains stored meanwhile to the
    // exposure object and the record.
    void ApplyPendingSensorSide() const;
    // Reconfigure with sensorLock_ held and lock_ not held.
    void ReconfigureSensorLocked(const imaging::FrameGeometry* frame);
    void SetFadeFactorLocked(float fade);
    void Post(int id, int value) const;
    void ApplyBayerOptions();
    void UpdateSaturation();
    void UpdateAperture();
    void UpdateAETarget(bool force);
    void UpdateGamma();
    void UpdateManualWB();
    void UpdateCustomMatrix();
    // Under lock_; the ids and values it stored go into `changed`.
    void RunAutoWhiteBalanceStep(std::vector<std::pair<int, int>>& changed);
    void BuildColorCorrect();
    // The final matrix of the white-balance mode in force on the existing object.
    void ApplyWhiteBalanceMode();
    void DetectLensShading(const imaging::FrameBuffer& samples, bool& posted);
    void RestoreDetectionExposure();
    void ApplyLensCurvesLocked(int channel);
    int ReadLensCurvesLocked();
    using PostList = std::vector<std::pair<int, int>>;
    void StartNoiseMeasurement(bool isRect, int left, int right, int top, int bottom,
                               PostList& posts);
    void FinishNoiseMeasurement(PostList& posts);
    bool FeedNoise(const imaging::FrameBuffer& frame);
    imaging::FrameGeometry SensorGeometry() const;
    imaging::ConverterOptions MainConverterOptions() const;
    int IntValue(int id) const { return intValues_[static_cast<size_t>(id)].load(); }
    bool Flag(int id) const { return IntValue(id) != 0; }

    // Parameter storage by id; float kinds live in floatValues_.
    std::array<std::atomic<int32_t>, imaging::kLastParamId + 1> intValues_{};
    std::array<std::atomic<float>, imaging::kLastParamId + 1> floatValues_{};

    std::atomic<_zi_camera_t*> camera_{nullptr};
    std::atomic<imaging::MessageSink*> view_{nullptr};
    std::function<void(int id)> changeListener_; // set before any thread uses the pipe

    // One-way requests from the user-interface thread, cleared by the display thread.
    std::atomic<bool> rebuildConverters_{true};
    std::array<std::atomic<bool>, 3> lensDirty_{true, true, true};
    std::atomic<bool> aeChanged_{true};
    std::atomic<bool> wbModeChanged_{false};
    std::atomic<bool> awbRequested_{false};
    std::atomic<bool> defectDetectRequested_{true};
    std::atomic<bool> masterClockChanged_{false};
    std::atomic<bool> noiseBeginRequested_{false};
    std::atomic<bool> noiseRunning_{false};

    // Stored by SetParam for the holder of sensorLock_ (see the top of this file).
    mutable std::atomic<bool> exposureSettingsPending_{false};
    mutable std::atomic<bool> relativeGainsPending_{false};
    // The record's relative gains as the engine last set or read them: GetParam answers from
    // these, so it never waits for the record's user.
    std::atomic<bool> hasSensorControl_{false};
    std::atomic<float> relativeRedGain_{1.0f};
    std::atomic<float> relativeBlueGain_{1.0f};

    // The sensor lock: one user at a time for the link, its record and the exposure object,
    // held across their board requests. Replacing link_ or autoExposure_ takes both locks, so
    // either one is enough to read the pointers.
    mutable std::mutex sensorLock_;
    // "ColorPipe", the engine lock: guards every member below. Recursive because the With...
    // accessors run their caller's function under it, and that function may call back into the
    // engine (GetParam, the derived-state getters).
    mutable std::recursive_mutex lock_;
    std::unique_ptr<imaging::PipeSensorLink> link_;
    // The lens object's view of the link's lens side: during a frame's correction it answers
    // with the window read for that frame before the engine lock was taken.
    class FrameLensSensor;
    std::unique_ptr<FrameLensSensor> frameLensSensor_;
    std::unique_ptr<imaging::CConverter> mainConverter_;
    std::unique_ptr<imaging::CConverter> measureConverter_;
    std::unique_ptr<CBlackLevel> blackLevel_;
    // How the last working frame was unpacked, so its black can be measured in sensor codes.
    imaging::UnpackOffset lastUnpack_;
    // The raw codes of a frame whose black is measured (display thread only).
    std::vector<int16_t> blackCodes_;
    std::unique_ptr<CZipCCorrect> colorCorrect_;
    // Borrows the link's exposure side. Its calls and settings are made under sensorLock_ only.
    std::unique_ptr<CAExposure> autoExposure_;
    std::unique_ptr<CDefectCorrect> defects_;
    std::unique_ptr<CFocus> focus_;
    std::unique_ptr<CLensCorrect> lens_; // borrows the link's lens side
    // Auto exposure and its target as they stood before a detection forced them.
    struct DetectionExposure {
        int32_t autoExposure = 0;
        int32_t target = 0;
    };
    std::optional<DetectionExposure> detectionExposure_;
    std::unique_ptr<CNoiseStats> noise_;
    std::vector<imaging::DefectMark> defectReadList_;
    // The run's region (right and bottom exclusive), row stride in bytes, frame size and the
    // stage (0 or 1) that feeds it, all fixed at its start.
    struct NoiseRegion {
        int left = 0, top = 0, right = 0, bottom = 0;
    } noiseRegion_;
    int noiseStride_ = 0;
    imaging::FrameGeometry noiseGeometry_{};
    int noiseStage_ = 0;
    bool focusMarksPending_ = false; // the focus figure of the frame in progress awaits its marks
    bool softGainAboveOne_ = false;
    int wbSettling_ = 0;
    std::array<std::array<float, 3>, 24> chartMeans_{};
    std::vector<uint8_t> measurementFrame_;
    imaging::FrameGeometry lastGeometry_{};
    bool bayerActive_ = false;
    unsigned bitsPerSample_ = 0;
    NoiseReportScale NoiseScaleLocked() const;
    uint32_t converterInputType_ = 0;
    bool tiledOutput_ = false;
    bool aeFrameWanted_ = false;
    bool wbFrameWanted_ = false;
    bool stepFrame_ = false; // this frame is a measurement step (every N-th)
    uint32_t frameCounter_ = 0;
    unsigned stepInterval_ = 4;
    // Read by the window thread's statistics without a lock.
    std::atomic<float> framesPerSecond_{0.0f};
    float fade_ = 1.0f;
    int effectiveSaturation_ = 10;
    int effectiveAperture_ = 4;
    int effectiveTarget_ = 50;
    float aeLevel_ = 50.0f;
    int appliedGamma_ = 12;
    float darkTargetRange_ = 1024.0f;
};
