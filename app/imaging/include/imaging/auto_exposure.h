#pragma once

// CAExposure: the software auto exposure of the colour pipe. Every N-th frame it measures the
// brightness of a centred zone of the measurement frame (32-bit pixels made before the software
// gain), moves the product of exposure time and analogue gain step by step toward the target
// level, splits the product into shutter width, shutter delay, analogue gain code and software
// gain, and queues the sensor registers that change. It also sets a given exposure time on
// request (Exposure).
//
// Units: exposures in seconds, a "product" is exposure time x analogue gain, levels 0 to 100
// (100 = sample value 255).
//
// The object takes no lock of its own: the engine holds its sensor lock around every call, so a
// step on the display thread and Exposure from the user-interface thread never run at once.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/demosaic.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_link.h"

struct zi_regList_t;

namespace imaging {

// The working samples a measurement frame was made from, before the software gain: signed
// samples on the 12-bit scale, `stride` to a row, `count` in the buffer, read by the measurement
// converter with `layout`.
struct ExposureSamples {
    const int16_t* data = nullptr;
    size_t count = 0;
    uint32_t stride = 0;
    BayerLayout layout;
};

} // namespace imaging

class CAExposure {
public:
    // Reads shutter width, delay and green gain code from the sensor; steps do nothing until
    // InitialExposure. A master clock of 0 or below (the parameter is an int) gives no steps and
    // no exposure writes: it would divide by zero or stand for a 4 GHz clock.
    CAExposure(imaging::ExposureSensor& sensor, int32_t masterClock);

    // Reads the sensor's exposure registers again and arms the steps.
    void InitialExposure();
    // One step on a measurement frame of width x height 32-bit pixels (blue, green, red, x).
    // rate: steps per second. softGain: the engine's software gain, which the step may
    // overwrite. force: queue the colour gains even when nothing changed. samples: the frame's
    // working samples, by which the step judges what a software gain shows (see ZoneCounts);
    // without them it takes the picture as the measured level times the gain.
    void AutoExposure(const uint8_t* frame, int width, int height, float rate, zi_regList_t* list,
                      float* softGain, bool force,
                      const imaging::ExposureSamples* samples = nullptr);
    // Sets an exposure time directly (up to the longest shutter, without the shutter limit or
    // the flicker filter) and always queues the exposure registers; with softGain given, it
    // receives wanted / obtained exposure.
    void Exposure(float exposure, zi_regList_t* list, float* softGain);

    void Set_AE_Level(float level) { level_ = level; }
    float Get_AE_Level() const { return level_; }
    void Set_AE_Threshold(float threshold) { threshold_ = threshold; }
    float Get_AE_Threshold() const { return threshold_; }
    void Set_AE_Speed(float speed) { speed_ = speed; }
    float Get_AE_Speed() const { return speed_; }
    void Set_AE_FreezeGains(bool freeze) { freezeGains_ = freeze; }
    bool Get_AE_FreezeGains() const { return freezeGains_; }
    // Stores twice the filter frequency in Hz (0, 50 and 60 are the values used).
    void Set_AE_Flicker(int frequency);
    int Get_AE_Flicker() const { return flicker_ >> 1; }
    // Longest exposure in seconds; 0 means no limit.
    void Set_AE_ShutterLimit(float seconds);
    float Get_AE_ShutterLimit() const { return shutterLimit_; }
    // Never below 1.0.
    void Set_AE_SoftGainLimit(float limit);
    float Get_AE_SoftGainLimit() const { return softGainLimit_; }

    // The state the object last queued (or read at initialisation).
    double exposure() const { return exposure_; }
    double maxExposure() const { return maxExposure_; }
    double gain() const { return gain_; } // the analogue (green) gain; the engine's fade uses it
    uint32_t shutterWidth() const { return shutterWidth_; }
    uint32_t shutterDelay() const { return shutterDelay_; }
    uint32_t gainCode() const { return gainCode_; }
    bool initialised() const { return initialised_; }
    bool changed() const { return changed_; }
    int zoneWidth() const { return zoneWidth_; }
    int zoneHeight() const { return zoneHeight_; }
    // The level (0-100) the last step took the picture to show, its software gain included.
    double judgedLevel() const { return judgedLevel_; }

    // Mean luma (0-255) of the centred zone; not a number when the frame is too small to hold
    // a zone (under 10 pixels either way). Both paths give the same value: the zone exactly.
    float MeasureZoneAE(const uint8_t* frame, int width, int height,
                        imaging::SimdPath path = imaging::SimdPath::Vector);

    // The steps' parts, for tests. newExposure returns 1 when it computed a new product; the
    // level is the measured one (before the software gain), softGain the one in force, which
    // the step replaces.
    int newExposure(float level, float rate, int height, float* softGain);
    void computeExposureGain(double product, int height, float* softGain);
    void findExposure(double exposure);
    void findGain(double gain, float* softGain);
    void SelectLevelAE(uint32_t oldShutter, uint16_t oldDelay, uint16_t oldGainCode,
                       zi_regList_t* list, bool force);
    uint32_t constrainShutterw(int64_t shutter) const;
    double computeActualExposure(uint32_t shutter, uint32_t delay) const;
    // The frame time FT(height) in seconds at the present blanking.
    double FrameTime(int height) const;

private:
    // The row time in pixel clocks; 0 from the record counts as 1 (no timing, no steps).
    uint32_t RowTime() const;
    // After a split that changed nothing although it wanted another product: the next gain
    // code toward it, within the gain limits.
    void TakeNeighbouringGainCode(double product, float* softGain);
    // Whether a step's software gain under the dead band stays (see AutoExposure).
    bool KeepsSmallSoftGain(float measured, double oldProduct, float softGain,
                            bool sensorKept) const;
    // Half the width of the stability band around the level aimed at.
    double StabilityBand() const;
    void ReadSensor();

    // The zone's working samples counted per colour, so that a step knows the level the picture
    // shows under a software gain: the gain clips the samples it lifts past white (near-white
    // patches) before the demosaic mixes them into the picture, and the picture's mean then
    // rises less than the gain. Counted by AutoExposure for its step while a software gain is in
    // force: each colour's mean over the whole zone, and the samples of a grid of row pairs
    // (samples at or below 0 show black under any gain and count as 0), one count per value with
    // the running counts and sums below each value, so that what white cuts off under any gain
    // is worked out at once.
    struct ZoneCounts {
        static constexpr int kValues = 4096;
        std::vector<uint32_t> count;    // [colour x 2 x kValues], colour by BayerColour
        std::vector<uint32_t> below;    // [colour x (kValues + 1)]: samples under each value
        std::vector<uint64_t> sumBelow; // [colour x (kValues + 1)]: their sum
        std::array<double, 3> mean{};   // of each colour's samples over the whole zone
        double level = 0.0;             // the measured level (0-100) the counts stand for
    };
    void CountZone(const imaging::ExposureSamples& samples, int width, int height, float measured);
    // The level (0-100) the zone shows with every sample times `factor`, clipped at white.
    double ZoneLevelUnder(double factor) const;
    // The level the picture shows at `factor` times the measured zone: the counts' level, or the
    // measured level times the factor without counts.
    double LevelUnder(double factor, double measured) const;
    // The factor on the measured zone that makes it show `level`: level / measured without
    // counts, else the one the counts give (the largest that still changes the picture when the
    // level lies beyond what the zone can show).
    double FactorForLevel(double level, double measured) const;

    imaging::ExposureSensor* sensor_; // not owned: the engine's link holds it
    double exposure_ = 0.0;
    double maxExposure_ = 0.0;
    double gain_ = 0.0;
    bool initialised_ = false;
    uint32_t shutterWidth_ = 0;
    uint32_t shutterDelay_ = 0;
    uint32_t gainCode_ = 0;
    uint32_t masterClock_ = 0;
    bool clockUsable_ = false; // the master clock was above 0
    bool changed_ = true;
    float zoneFraction_ = 0.5f;
    int zoneWidth_ = 0;
    int zoneHeight_ = 0;
    float level_ = 50.0f;
    float threshold_ = 6.0f;
    float shutterLimit_ = 0.2f;
    float softGainLimit_ = 4.0f;
    int flicker_ = 0;
    bool freezeGains_ = false;
    float speed_ = 3.0f;
    ZoneCounts zoneCounts_;
    bool zoneCounted_ = false; // zoneCounts_ hold the frame of the step in progress
    double judgedLevel_ = 0.0;
};

namespace imaging {

// The colour-pipe parameters the exposure object follows (ids 97-100, 102, 103); the engine hands
// each stored value of these to ApplyAutoExposureSetting.
bool IsAutoExposureSetting(int id);
void ApplyAutoExposureSetting(CAExposure& exposure, int id, int value);
// All of them at once, from the engine's store.
void ApplyAutoExposureSettings(CAExposure& exposure, const std::function<int(int)>& value);
// "Auto Exposure Minimum FPS" as a shutter limit in seconds: 0 (no limit) for values below 1,
// which as an unsigned divisor would give a sub-nanosecond limit.
float ShutterLimitFromMinimumFps(int framesPerSecond);

} // namespace imaging
