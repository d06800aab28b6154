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

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imaging/black_level.h"
#include "imaging/converter.h"
#include "imaging/image_format.h"
#include "imaging/message_sink.h"
#include "imaging/pipe_params.h"
#include "imaging/sensor_link.h"
#include "imaging/zip_ccorrect.h"
#include "zidlib.h"

class CColorPipe {
public:
    CColorPipe();
    ~CColorPipe();
    CColorPipe(const CColorPipe&) = delete;
    CColorPipe& operator=(const CColorPipe&) = delete;

    // The value as the parameter's kind gives it; 0 for an unknown id and for 176, 177, 179.
    int GetParam(int id) const;
    // Stores by kind, applies the side effect, then posts WM_PIPE_PARAM_CHANGED (id, value) for
    // every id but 190. Returns the value announced (clamped for 8, 115, 154 and 163).
    int SetParam(int id, int value);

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
    // (187, countdown) and counts down.
    void MeasureBlackLevel(const imaging::FrameBuffer& samples);
    // In place; always false (no swap).
    bool ApplySoftwareGain(imaging::FrameBuffer& samples);
    // The measurement converter into the measurement frame, when a measurement is wanted.
    bool ConvertAuxFrame(const imaging::FrameBuffer& samples);
    // The main converter; destination.geometry is set on success.
    bool ConvertFrame(const imaging::FrameBuffer& source, imaging::FrameBuffer& destination);
    // "Output Channel" and "Output BwColor" on a ZI_RGB32 frame in place; always false.
    bool ApplyOutputChannel(imaging::FrameBuffer& rgb);
    // Isolated samples brighter or darker than all eight same-colour neighbours are pulled to
    // the nearest of them ("Noise Removal" on a Bayer frame); true when destination holds the
    // result.
    bool RemoveNoise(const imaging::FrameBuffer& source, imaging::FrameBuffer& destination);
    // The exposure step's share of the white-balance settling: with auto exposure off the
    // fade is 1 and the countdown 0; with it on, each measurement step counts the countdown
    // down.
    void RunAutoExposure();
    // One automatic white-balance step on the measurement frame, when one is wanted and the
    // sensor has settled; follows the sensor's relative gains when that is switched on.
    void RunAutoWhiteBalance();
    // The overlays the parameters switch on ("WB Macbeth Overlay", "WB Zone Overlay"), each
    // clipped to the frame.
    void DrawOverlays(imaging::FrameBuffer& rgb);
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
    // Runs f with the colour-correction object (null when none) under the engine lock.
    void WithColorCorrect(const std::function<void(const CZipCCorrect*)>& f) const;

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
    void Post(int id, int value) const;
    void ApplyBayerOptions();
    void UpdateSaturation();
    void UpdateAperture();
    void UpdateAETarget(bool force);
    void UpdateGamma();
    void UpdateManualWB();
    void UpdateCustomMatrix();
    void BuildColorCorrect();
    imaging::FrameGeometry SensorGeometry() const;
    imaging::ConverterOptions MainConverterOptions() const;
    int IntValue(int id) const { return intValues_[static_cast<size_t>(id)].load(); }
    bool Flag(int id) const { return IntValue(id) != 0; }

    // Parameter storage by id; float kinds live in floatValues_.
    std::array<std::atomic<int32_t>, imaging::kLastParamId + 1> intValues_{};
    std::array<std::atomic<float>, imaging::kLastParamId + 1> floatValues_{};

    std::atomic<_zi_camera_t*> camera_{nullptr};
    std::atomic<imaging::MessageSink*> view_{nullptr};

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
    std::atomic<int32_t> defectCount_{0};
    std::atomic<int32_t> focusFigure_{0};

    // "ColorPipe": guards every member below.
    mutable std::recursive_mutex lock_;
    std::unique_ptr<imaging::PipeSensorLink> link_;
    std::unique_ptr<imaging::CConverter> mainConverter_;
    std::unique_ptr<imaging::CConverter> measureConverter_;
    std::unique_ptr<CBlackLevel> blackLevel_;
    std::unique_ptr<CZipCCorrect> colorCorrect_;
    int wbSettling_ = 0;
    std::array<std::array<float, 3>, 24> chartMeans_{};
    std::vector<uint8_t> measurementFrame_;
    imaging::FrameGeometry lastGeometry_{};
    bool bayerActive_ = false;
    unsigned bitsPerSample_ = 0;
    uint32_t converterInputType_ = 0;
    bool tiledOutput_ = false;
    bool aeFrameWanted_ = false;
    bool wbFrameWanted_ = false;
    bool stepFrame_ = false; // this frame is a measurement step (every N-th)
    uint32_t frameCounter_ = 0;
    unsigned stepInterval_ = 4;
    float framesPerSecond_ = 0.0f;
    float fade_ = 1.0f;
    int effectiveSaturation_ = 10;
    int effectiveAperture_ = 4;
    int effectiveTarget_ = 50;
    float aeLevel_ = 50.0f;
    int appliedGamma_ = 12;
    float darkTargetRange_ = 1024.0f;
};
