#pragma once

// CDefectCorrect: finds defective pixels (a sample that stands out from all eight same-colour
// neighbours) in a working Bayer frame (ZI_BAYER_S12: signed 16-bit samples on a 12-bit scale,
// rows padded to a multiple of 8 samples), keeps where they are, and replaces each by the mean
// of its left and right same-colour neighbours on every later frame.
//
// The list holds frame indexes, which name the same pixel only while the sensor's window and
// skip stay as they were: the window read at detection is kept with the list, and the engine
// detects again when the sensor's differs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/sensor_link.h"
#include "zidlib.h"

class CDefectCorrect {
public:
    // The pixel array's size comes from the camera's sensor (0 without one).
    explicit CDefectCorrect(const _zi_camera_t* camera);

    // A capacity that differs from the present one empties the list.
    void SetMaxDefects(unsigned long capacity);
    unsigned long GetMaxDefects() const { return maxDefects_; }
    unsigned long GetDefectCount() const { return static_cast<unsigned long>(defects_.size()); }
    // Thresholds: the bad-pixel minimum and the difference in 8-bit units (compared after x 16).
    void SetMinBP(long level) { minBadPixel_ = level; }
    long GetMinBP() const { return minBadPixel_; }
    void SetRatio(double ratio) { ratio_ = ratio; }
    double GetRatio() const { return ratio_; }
    void SetDiff(long difference) { difference_ = difference; }
    long GetDiff() const { return difference_; }

    // A new list from a frame of width x height samples held in sampleCount samples; rows 2 to
    // height - 3 and columns 2 to width - 3 in row order, until the capacity is reached. The
    // window is the sensor's at this frame (nothing when unknown). Returns the count; 0 and an
    // empty list for a frame smaller than its geometry.
    unsigned long Detect(const int16_t* frame, size_t sampleCount, unsigned long width,
                         unsigned long height, std::optional<imaging::SensorWindow> window = {});
    // Replaces every listed sample by (left + right) >> 1 when the frame has the detection's
    // size; always false (in place, no swap).
    bool Correct(int16_t* frame, size_t sampleCount, unsigned long width,
                 unsigned long height) const;

    // The test of one sample against its same-colour neighbours.
    bool IsPixelBad(int centre, int left, int right, int up, int down, int upLeft, int upRight,
                    int downLeft, int downRight) const;
    // The same on the sample at index of a frame with the stride of the last detection; false
    // when a neighbour would lie outside the detection's frame.
    bool IsPixelBadS12(const int16_t* frame, size_t index) const;

    // Sample indexes of the defects, in detection order.
    const std::vector<uint32_t>& Defects() const { return defects_; }
    unsigned long DetectedWidth() const { return width_; }
    unsigned long DetectedHeight() const { return height_; }
    const std::optional<imaging::SensorWindow>& DetectedWindow() const { return window_; }
    uint32_t FullWidth() const { return fullWidth_; }
    uint32_t FullHeight() const { return fullHeight_; }

private:
    uint32_t fullWidth_ = 0;
    uint32_t fullHeight_ = 0;
    unsigned long width_ = 0;
    unsigned long height_ = 0;
    std::vector<uint32_t> defects_; // copied whole with the object, never shared
    unsigned long maxDefects_ = 1000;
    long minBadPixel_ = 24;
    double ratio_ = 0.25;
    long difference_ = 24;
    std::optional<imaging::SensorWindow> window_;
};
