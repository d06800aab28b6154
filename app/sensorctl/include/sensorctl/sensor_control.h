// The per-sensor control record: gains to gain-register codes and back, exposure registers,
// row and frame times, lens-correction parameters, without knowing the sensor family.
#pragma once

#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include <array>
#include <cstdint>

// Lens-correction coefficients of one colour channel as the sensor's registers hold them.
struct zi_lensCoefficients_t {
    static constexpr int kMaxHorizontal = 12; // the largest family's horizontal entry count
    static constexpr int kMaxVertical = 10;
    uint16_t horizontalCount = 0; // entries in use, set by the read, checked by the write
    uint16_t verticalCount = 0;
    std::array<uint8_t, kMaxHorizontal> horizontal{};
    std::array<uint8_t, kMaxVertical> vertical{};
    uint16_t scale = 64; // 64, 128, 256 or 512
    uint16_t second = 0; // the family's second value (KXY or SCALE_COEFF)
};

struct _zi_sensorControl_t;
typedef struct _zi_sensorControl_t _zi_sensorControl_t;

struct _zi_sensorControl_t {
    _zi_camera_t* camera = nullptr;
    zi_sensor_t* sensor = nullptr;
    uint16_t gainSteps = 1;       // linear codes per gain stage
    uint16_t gainDoubleCount = 0; // doubling bitfields found, 0 to 4
    uint16_t gainDoubleMask[4] = {};
    uint16_t digitalGainMask = 0;      // family 12 only
    float gainStep = 0.0625f;          // gain per linear code
    char redGainReg[ZI_NAME_LEN] = {}; // an absent register leaves its name empty
    char green1GainReg[ZI_NAME_LEN] = {};
    char green2GainReg[ZI_NAME_LEN] = {};
    char blueGainReg[ZI_NAME_LEN] = {};
    char shutterReg[ZI_NAME_LEN] = {};
    char shutterHiReg[ZI_NAME_LEN] = {};
    char shutterDelayReg[ZI_NAME_LEN] = {};
    uint32_t shutterMin = 1;
    uint32_t shutterMax = 0;
    uint16_t shutterDelayMax = 0;
    float relRedGain = 1.0f;
    float relBlueGain = 1.0f;
    float defaultRelRedGain = 1.0f;
    float defaultRelBlueGain = 1.0f;
    float maxGain = 1.0f;
    float minGain = 1.0f;

    int32_t (*codeToGainIndex)(const _zi_sensorControl_t* rec, uint16_t code) = nullptr;
    uint16_t (*gainIndexToCode)(const _zi_sensorControl_t* rec, int32_t index) = nullptr;
    float (*gainIndexToGain)(const _zi_sensorControl_t* rec, int32_t index) = nullptr;
    int32_t (*gainToGainIndex)(const _zi_sensorControl_t* rec, float gain) = nullptr;
    float (*codeToGain)(const _zi_sensorControl_t* rec, uint16_t code) = nullptr;
    uint16_t (*gainToCode)(const _zi_sensorControl_t* rec, float gain) = nullptr;
    float (*getMinGain)(const _zi_sensorControl_t* rec) = nullptr;
    float (*getMaxGain)(const _zi_sensorControl_t* rec) = nullptr;
    // Returns true when it queued the four colour gains.
    bool (*applyGainIndex)(const _zi_sensorControl_t* rec, uint16_t currentCode, int32_t index,
                           zi_regList_t* list, bool force) = nullptr;
    // Returns true when every write was queued.
    bool (*queueExposure)(const _zi_sensorControl_t* rec, uint32_t shutter, uint32_t delay,
                          zi_regList_t* list) = nullptr;
    // Row time in pixel clocks for a shutter delay and an output width.
    uint32_t (*getRowTime)(const _zi_sensorControl_t* rec, uint32_t shutterDelay,
                           uint32_t outputWidth) = nullptr;
    // Frame time in seconds at the given pixel clock.
    float (*getFrameTime)(const _zi_sensorControl_t* rec, uint32_t pixelClock) = nullptr;
    uint32_t (*getShutterOverhead)(const _zi_sensorControl_t* rec) = nullptr;
    uint32_t (*clocksToShutterDelay)(const _zi_sensorControl_t* rec, uint32_t clocks,
                                     int32_t skip) = nullptr;
    // Exposure in seconds.
    float (*shutterToExposure)(const _zi_sensorControl_t* rec, uint32_t pixelClock,
                               uint32_t shutterRows, uint32_t delay) = nullptr;
    uint32_t (*getMaxShutterDelay)(const _zi_sensorControl_t* rec, int32_t shutterRows,
                                   int32_t extraClocks) = nullptr;
    // 1 when the channel (0 red, 1 green, 2 blue) was read, else 0.
    int (*readLensCorrection)(const _zi_sensorControl_t* rec, int channel,
                              zi_lensCoefficients_t* out) = nullptr;
    // 1 when the channel's registers were queued, else 0.
    int (*writeLensCorrection)(const _zi_sensorControl_t* rec, int channel,
                               const zi_lensCoefficients_t* in, zi_regList_t* list) = nullptr;
    // Queues the shutter rescaled from the current read-out to full read-out so that the
    // exposure time stays the same. Returns true when it queued.
    bool (*rescaleExposure)(const _zi_sensorControl_t* rec, uint32_t shutter, uint32_t delay,
                            zi_regList_t* list) = nullptr;
};

// Clears the record and fills it for the camera's sensor family. Returns false for a null
// camera or record, a camera without a sensor, or a sensor whose GREEN1_GAIN_REG (or, for the
// linear gain groups, its GREEN1_GAIN_VALUE field) is missing: its gain conversions would give
// nothing usable. The record is filled as far as possible in every case.
bool InitSensorControl(_zi_camera_t* cam, _zi_sensorControl_t* rec);

// Queues the four colour gains (red, green1, green2, blue) as register codes.
bool QueueColorGains(const _zi_sensorControl_t* rec, zi_regList_t* list, float red, float green1,
                     float green2, float blue);
