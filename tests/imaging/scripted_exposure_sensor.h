// A sensor-control record written as a script for auto exposure: a linear row time, gains in
// even steps (1/32 unless set) with the code as the gain index, and every queued write recorded
// instead of sent. Exposure in seconds = (rows x rowTime - overhead - delay) / clock.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/sensor_link.h"

struct QueuedGains {
    uint16_t currentCode;
    int32_t index;
    bool force;
    bool withList;
};
struct QueuedExposure {
    uint32_t shutter;
    uint32_t delay;
    bool withList;
};

class ScriptedExposureSensor : public imaging::ExposureSensor {
public:
    // The sensor's registers.
    uint32_t shutterRows = 200; // 0.02 s at the defaults below
    uint32_t delayValue = 0;
    uint32_t greenCode = 32; // gain 1.0
    uint32_t vblank = 0;
    uint32_t width = 100;
    // The record.
    uint32_t rowTime = 100; // 0.1 ms per row at a 1 MHz clock
    uint32_t overhead = 0;
    float minGain = 1.0f;
    float maxGain = 8.0f;
    uint32_t shortestShutter = 1;
    uint32_t longestShutter = 20000; // 2 s
    float codesPerGain = 32.0f;      // a code is 1/32 of gain, and it is its own gain index

    std::vector<QueuedGains> gains;
    std::vector<QueuedExposure> exposures;
    int registerReads = 0;

    uint32_t readShutterWidth() override {
        ++registerReads;
        return shutterRows;
    }
    uint32_t readShutterDelay() override {
        ++registerReads;
        return delayValue;
    }
    uint32_t readGreen1Gain() override {
        ++registerReads;
        return greenCode;
    }
    uint32_t readVblank() override { return vblank; }
    uint32_t sensorWidth() const override { return width; }
    uint32_t getRowTime(uint32_t, uint32_t) const override { return rowTime; }
    uint32_t getShutterOverhead() const override { return overhead; }
    uint32_t getMaxShutterDelay(int32_t, int32_t) const override { return 0; }
    double shutterToExposure(uint32_t clock, uint32_t rows, uint32_t delay) const override {
        return (double(rows) * rowTime - overhead - delay) / clock;
    }
    float getMinGain() const override { return minGain; }
    float getMaxGain() const override { return maxGain; }
    uint16_t gainToCode(float gain) const override {
        return static_cast<uint16_t>(std::trunc(gain * codesPerGain));
    }
    float codeToGain(uint16_t code) const override { return code / codesPerGain; }
    int32_t codeToGainIndex(uint16_t code) const override { return code; }
    uint16_t gainIndexToCode(int32_t index) const override { return static_cast<uint16_t>(index); }
    void applyGainIndex(uint16_t currentCode, int32_t index, zi_regList_t* list,
                        bool force) override {
        gains.push_back({currentCode, index, force, list != nullptr});
    }
    void queueExposure(uint32_t shutter, uint32_t delay, zi_regList_t* list) override {
        exposures.push_back({shutter, delay, list != nullptr});
    }
    uint32_t shutterMin() const override { return shortestShutter; }
    uint32_t shutterMax() const override { return longestShutter; }

    void forgetQueued() {
        gains.clear();
        exposures.clear();
    }
};
