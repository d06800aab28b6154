#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zidlib.h"

struct _zi_sensorControl_t;
struct zi_regList_t;

namespace imaging {

// The dark-target and luma-clip settings of a sensor, read from its registers.
struct SensorBlackSettings {
    bool hasDarkTargetRegister = false;
    int darkTarget = 0;
    int darkTargetRange = 1024; // the register's mask + 1
    uint16_t lumaClip = 0xF010; // low byte the low clip, high byte the high clip
};

// Where the frame lies on the pixel array: the window registers and the skip flags as the
// sensor holds them. A frame index means the same pixel only while all of these stay the same.
struct SensorWindow {
    uint32_t columnStart = 0;
    uint32_t rowStart = 0;
    uint32_t columnSize = 0;
    uint32_t rowSize = 0;
    uint16_t columnSkip = 0;
    uint16_t rowSkip = 0;
    bool operator==(const SensorWindow&) const = default;
};

// What auto exposure needs of the sensor: the sensor-control record's timing and gain
// operations (each named after the record's slot and answering as it does) and the readers of
// the sensor's exposure registers. Times are in pixel clocks unless a name says seconds.
class ExposureSensor {
public:
    virtual ~ExposureSensor() = default;

    // The sensor's registers as they stand now (through the register cache).
    virtual uint32_t readShutterWidth() = 0; // INTEG_TIME_REG with SHUTTER_WIDTH_HI above it
    virtual uint32_t readShutterDelay() = 0; // SHUTTER_DELAY_REG
    virtual uint32_t readGreen1Gain() = 0;   // GREEN1_GAIN_REG
    virtual uint32_t readVblank() = 0;       // the vertical blanking of the active context
    // The sensor's output width in pixels.
    virtual uint32_t sensorWidth() const = 0;

    virtual uint32_t getRowTime(uint32_t shutterDelay, uint32_t outputWidth) const = 0;
    virtual uint32_t getShutterOverhead() const = 0;
    // The shutter delay that takes up `excessClocks` pixel clocks beyond the wanted exposure.
    virtual uint32_t getMaxShutterDelay(int32_t shutterRows, int32_t excessClocks) const = 0;
    // Seconds of exposure that a shutter width and delay give at a master clock in Hz.
    virtual double shutterToExposure(uint32_t masterClock, uint32_t shutterRows,
                                     uint32_t delay) const = 0;
    virtual float getMinGain() const = 0;
    virtual float getMaxGain() const = 0;
    virtual uint16_t gainToCode(float gain) const = 0;
    virtual float codeToGain(uint16_t code) const = 0;
    virtual int32_t codeToGainIndex(uint16_t code) const = 0;
    virtual uint16_t gainIndexToCode(int32_t index) const = 0;
    // Queues the four colour gains for a gain index when the green code it leads to differs
    // from `currentCode` or `force` is set; a null list queues nothing.
    virtual void applyGainIndex(uint16_t currentCode, int32_t index, zi_regList_t* list,
                                bool force) = 0;
    // Queues the shutter width (and its high word and the delay, where the sensor has them).
    virtual void queueExposure(uint32_t shutter, uint32_t delay, zi_regList_t* list) = 0;
    virtual uint32_t shutterMin() const = 0;
    virtual uint32_t shutterMax() const = 0;
};

// Where the frame lies on the pixel array, as lens-shading correction indexes its curves: the
// window's start relative to where it starts at power-on, the window's size and the frame size the
// sensor puts out now (their ratio is the skip).
struct LensWindow {
    int64_t columnOffset = 0;
    int64_t rowOffset = 0;
    uint32_t columnSize = 0;
    uint32_t rowSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// One colour channel's on-chip lens correction as register values: each direction a start value
// (0 to 255, in 1/64) and then the signed slope coefficients (-128 to 127) at the segment
// boundaries; the coefficient scale (64, 128, 256 or 512) and the family's second value.
struct LensRegisters {
    std::vector<int> horizontal;
    std::vector<int> vertical;
    int scale = 64;
    int second = 0;
};

// What lens-shading correction needs of the sensor: the window (read once per frame) and the lens
// registers of the sensors that correct shading on the chip, through the sensor-control record's
// lens operations.
class LensSensor {
public:
    virtual ~LensSensor() = default;
    // Nothing when the window cannot be read.
    virtual std::optional<LensWindow> readLensWindow() = 0;
    // False for a sensor without on-chip correction or a read that failed.
    virtual bool readLensRegisters(int channel, LensRegisters& out) = 0;
    // Queues the channel's registers; false when the sensor has none, the counts do not fit its
    // registers or the list is full.
    virtual bool queueLensRegisters(int channel, const LensRegisters& in, zi_regList_t* list) = 0;
};

// What the colour-pipe engine needs of the sensor-control layer: the sensor-control record with
// its relative gains and timing, and the sensor's dark-target and luma-clip registers. The shell
// gives the engine one per camera; the engine owns it.
class PipeSensorLink {
public:
    virtual ~PipeSensorLink() = default;
    // Builds (again) the sensor-control record for the camera; false when it cannot be filled.
    virtual bool initSensorControl(_zi_camera_t* camera) = 0;
    virtual float relativeRedGain() const = 0;
    virtual float relativeBlueGain() const = 0;
    virtual void setRelativeRedGain(float gain) = 0;
    virtual void setRelativeBlueGain(float gain) = 0;
    // Seconds per frame at this master clock in Hz; 0 or below when unknown.
    virtual double frameTime(int32_t masterClock) const = 0;
    virtual SensorBlackSettings readBlackSettings(_zi_camera_t* camera) = 0;
    // The record's largest analogue gain lies below its smallest (a sensor without a usable
    // gain range); false without a record.
    virtual bool gainRangeInverted() const { return false; }
    // The record itself, for the pages and image classes; null when there is none.
    virtual _zi_sensorControl_t* sensorControl() const { return nullptr; }
    // The record's exposure side for auto exposure; null without a filled record (no auto
    // exposure then). Lives as long as the link and its record.
    virtual ExposureSensor* exposureSensor() { return nullptr; }
    // The sensor's window and skip now; nothing when they cannot be read.
    virtual std::optional<SensorWindow> readWindow() { return std::nullopt; }
    // The lens side for lens-shading correction; null without a record. Lives as long as the link.
    virtual LensSensor* lensSensor() { return nullptr; }
};

} // namespace imaging
