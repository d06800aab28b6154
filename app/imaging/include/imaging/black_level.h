#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/raw_unpack.h"
#include "zidlib.h"

// Measures the black level of the four Bayer positions on two adjacent rows whose position is
// fixed per sensor family (the dark rows), for the black-level page.
class CBlackLevel {
public:
    // The sensor family of the camera's sensor picks the constants; no sensor picks family 0's.
    explicit CBlackLevel(const _zi_camera_t* camera);

    // Measures a working frame (ZI_BAYER_S12: rows padded to a multiple of 8 samples) of
    // sampleCount samples and, when the frame held the measured rows, sets *done to 1. The
    // averages are on the sensor's own scale (8, 10 or 12 bits).
    void CalcBlackAvg(const _zi_camera_t* camera, const int16_t* samples, size_t sampleCount,
                      unsigned width, unsigned height, uint16_t* done);
    // The same for samples unpacked with a true-black offset taken away and stretched back to
    // the 12-bit scale: the averages are the sensor's own codes before that offset, so the page
    // shows (and seeks with) the black level the sensor really delivers.
    void CalcBlackAvg(const _zi_camera_t* camera, const int16_t* samples, size_t sampleCount,
                      unsigned width, unsigned height, const imaging::UnpackOffset& unpacked,
                      uint16_t* done);

    // The same for the sensor's raw codes as the unpacker gives them without an offset or a
    // rescale (rows of width values): the averages are the codes themselves, whatever offset the
    // picture's unpacking takes away (that one saturates the working samples far below it).
    void CalcBlackAvgCodes(const int16_t* codes, size_t codeCount, unsigned width,
                           unsigned height, uint16_t* done);

    // The averages in this order: even samples of the lower row, odd samples of the upper row,
    // odd samples of the lower row, even samples of the upper row.
    void GetBlackAvg(uint16_t* a0, uint16_t* a1, uint16_t* a2, uint16_t* a3) const;

    // The upper measured row (the lower one is the next).
    unsigned measuredRow() const { return constants_[5]; }
    uint16_t constant(int index) const { return constants_[index]; }

    // The measurements on working samples and on raw 8-bit bytes / raw 16-bit words (rows of
    // width values). False, averages unchanged, when the frame is narrower than 256 samples,
    // lacks the measured rows or is smaller than its geometry.
    bool QuickCalcBlackAvgS12(const int16_t* samples, size_t sampleCount, unsigned width,
                              unsigned height, const _zi_camera_t* camera);
    bool QuickCalcBlackAvg8(const uint8_t* bytes, size_t byteCount, unsigned width,
                            unsigned height);
    bool QuickCalcBlackAvg10(const uint16_t* words, size_t wordCount, unsigned width,
                             unsigned height);

private:
    template <typename Sample, typename Read, typename Average>
    bool Measure(const Sample* data, size_t count, size_t stride, unsigned width, unsigned height,
                 Read read, Average average);

    uint16_t averages_[4] = {0, 0, 0, 0};
    uint16_t constants_[7] = {0, 0, 0, 0, 0, 0, 0};
};
