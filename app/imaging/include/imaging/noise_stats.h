#pragma once

// CNoiseStats: accumulates a run of frames over a region and splits each channel's noise into
// a temporal and a fixed-pattern part, per pixel, per column and per row.
//
// Per pixel the frames are summed exactly (a 32-bit sum and a 64-bit sum of squares, so a run
// is at most kMaxFrames frames); rows and columns keep sums of their totals in double precision.
// Every figure is a population variance (divided by the count, never by one less), computed in
// double precision. "FPN" is the spread of the per-pixel means over the run, so it includes the
// temporal variance divided by the frame count.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CNoiseStats {
public:
    // Layouts: how the region's samples split into channels.
    enum Mode : int {
        kMono = 0,       // raw samples as one channel
        kBayer = 1,      // raw samples, the four sites of each 2 x 2 cell
        kBayerTiled = 2, // every second sample of every second row (one tile of a tiled display)
        kYCbCr = 3,      // Y, Cb, Cr bytes of 2-byte pixels
        kRgb = 4,        // red, green, blue bytes of 4-byte pixels (blue, green, red, x)
    };
    // The per-pixel sum of 16-bit samples stays exact in 32 bits up to this many frames.
    static constexpr int kMaxFrames = 65535;

    // The eight results of one channel, in the report's column order.
    struct Figures {
        double signal = 0;
        double rmsDyn = 0;
        double avgDyn = 0;
        double fpn = 0;
        double colFpn = 0;
        double rowFpn = 0;
        double colDyn = 0;
        double rowDyn = 0;
    };

    CNoiseStats() = default;

    // Frees, then prepares the planes of a region of width x height samples (pixels) whose rows
    // lie strideBytes apart. 0 for a mode outside 0 to 4, an empty region, an odd size the
    // layout cannot split, a stride too short for a row, or memory that ran out.
    int Setup(int mode, int width, int height, int strideBytes);
    // Adds one frame whose region starts at regionStart, with `available` bytes readable from
    // there. 0, nothing changed, for a null start, a region reaching beyond `available`, no
    // planes, a computed run, or a run already at kMaxFrames frames.
    int AddFrame(const void* regionStart, size_t available);
    // 0 with no frame added or no planes; else computes every channel's figures, frees the sums
    // and returns 1. The figures stay until the next Setup.
    int Compute();
    // Drops the sums (their memory is kept for the next Setup and released with the object).
    void Free();

    int mode() const { return mode_; }
    int channelCount() const { return channelCount_; }
    int framesAdded() const { return framesAdded_; }
    int framesComputed() const { return framesComputed_; }
    int planeWidth(int channel) const;
    int planeHeight(int channel) const;
    Figures figures(int channel) const;

    // The name of a channel in a layout: "Mono"; "BayerR", "BayerGr", "BayerGb", "BayerB";
    // "Bayer"; "Y", "Cb", "Cr"; "Red", "Green", "Blue". "---" for a channel or mode the layouts
    // do not have.
    static const char* ChannelName(int channel, int mode);

private:
    struct Plane {
        int width = 0;
        int height = 0;
        size_t columnStepBytes = 0;
        size_t rowStep = 0;   // source rows
        size_t firstByte = 0; // of the region's first row
        std::vector<int32_t> pixelSum;
        std::vector<uint64_t> pixelSumSq;
        std::vector<double> rowSum, rowSumSq, colSum, colSumSq;
        std::vector<int64_t> columnTotals; // this frame's, per plane column
    };
    template <typename Sample> void Accumulate(Plane& plane, const uint8_t* region);

    int mode_ = 0;
    int channelCount_ = 0;
    int sampleBytes_ = 2;
    int regionWidth_ = 0;
    int regionHeight_ = 0;
    size_t strideBytes_ = 0;
    int framesAdded_ = 0;
    int framesComputed_ = 0;
    std::array<Plane, 4> planes_;
    std::array<Figures, 4> figures_{};
};
