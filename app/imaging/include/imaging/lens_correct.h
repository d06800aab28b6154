#pragma once

// CLensCorrect: lens-shading correction of working Bayer frames (ZI_BAYER_S12: signed 16-bit
// samples on a 12-bit scale, rows padded to a multiple of 8 samples). Per colour channel it holds
// a horizontal curve over the pixel array's columns and a vertical one over its rows; a sample is
// multiplied by 1 + h + v + w x h x v with h and v the curves at its array column and row and w
// the channel's cross weight (0 in everything the program sets, so the two directions add).
//
// The curves come from a flat, evenly lit frame (AutoSetCorrection), from two cubic Bezier
// segments per curve (the colour pipe's lens parameters, DigitizeBezier), or from the on-chip
// correction registers of the sensors that have them (families 8, 10 and 14), whose piecewise
// quadratic model they are also turned back into (GetCorrectionPwQuadratic, SetPwqRegisters).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/raw_unpack.h"
#include "imaging/sensor_link.h"
#include "zidlib.h"

struct zi_regList_t;

class CLensCorrect {
public:
    // Colour channel of a curve; the same numbers select the RED_, GREEN_ and BLUE_ registers.
    enum Channel_t : int { Red = 0, Green = 1, Blue = 2 };

    // Results of AutoSetCorrection.
    static constexpr int kDetected = 0;
    static constexpr int kBrightestNearEdge = -1; // the brightest point lies in an outer eighth
    static constexpr int kTooWavy = -2;           // a curve turns back on its way to the edge
    static constexpr int kFrameTooSmall = -3;     // the frame does not cover the pixel array

    // Where the frame's samples lie on the curves: the window's offset from its power-on start and
    // the skip factors.
    struct Placement {
        int64_t columnOffset = 0;
        int64_t rowOffset = 0;
        uint32_t columnSkip = 1;
        uint32_t rowSkip = 1;
    };

    // The curve lengths are the camera's pixel array (fullWidth x fullHeight); the on-chip
    // constants follow its sensor family. `sensor` (not owned, may be null) gives the window per
    // frame and the lens registers; without it the frame is taken as the power-on window.
    CLensCorrect(const _zi_camera_t* camera, imaging::LensSensor* sensor);
    CLensCorrect(const CLensCorrect&) = delete;
    CLensCorrect& operator=(const CLensCorrect&) = delete;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // The sensor corrects shading on the chip (families 8, 10 and 14).
    bool onChipCorrection() const { return startBits_ != 0; }

    // Copies width() values of hor and height() of ver; 0 for a null pointer.
    int SetCorrectionCurve(Channel_t ch, const float* hor, const float* ver, float weight);
    int GetCorrectionCurve(Channel_t ch, float* hor, float* ver, float* weight) const;
    // Lowers every curve so that its smallest value is 0: the least corrected point of each
    // channel keeps its colour.
    int NeutralizeColorShift();

    // Corrects the frame of frameWidth x frameHeight samples (held in sampleCount samples) in
    // place, at the window the sensor reports now. Always false: the result stays in the caller's
    // buffer. Nothing happens for a frame smaller than its geometry, an array or a sensor frame
    // narrower or lower than 2, or a window that cannot be read.
    bool LensCorrect(int16_t* frame, size_t sampleCount, unsigned long frameWidth,
                     unsigned long frameHeight, unsigned long greenFirst,
                     unsigned long blueRowFirst,
                     imaging::SimdPath path = imaging::SimdPath::Vector);
    // The same at a given placement. Both paths compute the gain as (v x w + 1) x h + (v + 1) in
    // single precision and truncate toward zero after clamping to [-175, 4095]: equal bit for bit.
    bool LensCorrectAt(int16_t* frame, size_t sampleCount, unsigned long frameWidth,
                       unsigned long frameHeight, unsigned long greenFirst,
                       unsigned long blueRowFirst, const Placement& placement,
                       imaging::SimdPath path = imaging::SimdPath::Vector);
    // The placement LensCorrect uses now; nothing when it would not correct.
    bool CurrentPlacement(Placement& placement) const;

    // Measures the curves from a frame of a flat field; kDetected or one of the refusals above,
    // which leave the curves as they were.
    int AutoSetCorrection(const int16_t* frame, size_t sampleCount, unsigned long frameWidth,
                          unsigned long frameHeight, unsigned long greenFirst,
                          unsigned long blueRowFirst);

    // Samples the cubic Bezier segment (x0, y0, ..., x3, y3) at the integer positions from
    // floor(x0) on into out[0 .. n - 1], linearly between 200 points of the segment. Positions the
    // segment's x never reaches take the value of the nearest position it does.
    static void DigitizeBezier(float* out, int n, const float* points);
    // Two cubic segments fitted to each curve: 16 floats per direction (the split point twice).
    int GetCorrectionBezier(Channel_t ch, float* horPoints, float* verPoints) const;

    // Register counts of the piecewise-quadratic model: one start value, then one slope per
    // segment boundary.
    int GetPwQuadraticLength(int* horLength, int* verLength) const;
    // The channel's curves as register values at the wanted scale (*scale 64, 128, 256 or 512;
    // any other asks for the largest that fits); *scale returns the one used. 0 when no scale
    // fits or the sensor has no on-chip correction.
    int GetCorrectionPwQuadratic(Channel_t ch, int* hor, int* ver, int* scale);
    // Register values (start, then the slopes) into a curve of n samples.
    int DigitizePwQuadratic(float* out, int n, const int* regs, int scale) const;
    // Queues the channel's lens registers into list (hor and ver of GetPwQuadraticLength's
    // counts). 0 when the sensor has none or the registers could not all be queued.
    int SetPwqRegisters(Channel_t ch, const int* hor, const int* ver, int scale, int second,
                        zi_regList_t* list);
    // Reads the channel's lens registers; 0 when the read failed or gave other counts.
    int GetPwqRegisters(Channel_t ch, int* hor, int* ver, int* scale, int* second);

    // --- Building blocks of the measurement and the fits (public for their own tests).
    // Sums of band rows (lines) of one parity around `centre`, the even and odd samples of each
    // line in two profiles of n + 2 x pad values addressed from pad on, the ends extended by point
    // reflection. alongStep and acrossStep are the sample distances along a line and between
    // lines.
    static void GetPixelData(const int16_t* origin, ptrdiff_t alongStep, ptrdiff_t acrossStep,
                             int n, int centre, int pad, int band, float* even, float* odd);
    static float FilterNormalize(float* profile, float* temp, int n, int pad, int band);
    static void InvertRemoveDC(float* profile, int n);
    // kDetected, kBrightestNearEdge or kTooWavy for three curves of one direction; on success the
    // curves are scaled down together when any value exceeds 2.
    static int CheckCurves(float* red, float* green, float* blue, int n);
    static int SplitCurve(const float* curve, int n);
    static float CompareCurves(const float* a, const float* b, int n);
    static int BezierFitHalfCurve(const float* curve, int n, float* points, int xOffset);
    static int BezierFitCurve(const float* curve, int n, float* points);
    float PwqFillSegment(float* out, int n, float start, float a, float b) const;

private:
    struct Site {
        const float* hor = nullptr;
        const float* ver = nullptr;
        float weight = 0.0f;
    };
    void LensCorrectSetup(unsigned long greenFirst, unsigned long blueRowFirst);
    float PwqFitSegment(const float* segment, int s, int length, float start, float* slope0,
                        float* slope1, float scaleInv) const;
    int PwqFitCurve(const float* curve, int n, float* out, float scaleInv) const;
    int PwqFitAllCurves(int requestedScale);

    imaging::LensSensor* sensor_ = nullptr;
    int sensorType_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<float> horCurve_[3];
    std::vector<float> verCurve_[3];
    float crossWeight_[3] = {0.0f, 0.0f, 0.0f};
    std::vector<float> pwqHor_[3];
    std::vector<float> pwqVer_[3];
    int pwqScale_ = 1;
    Site sites_[4];
    // Per frame: the horizontal curve values of the even and the odd frame rows at every column.
    std::vector<float> evenRowHor_;
    std::vector<float> oddRowHor_;
    int segmentLength_ = 128;
    float valueScale_ = 64.0f;
    float maxStartValue_ = 0.0f;
    int maxCoefficient_ = 0;
    int minCoefficient_ = 0;
    int startBits_ = 0;
    int coefBits_ = 0;
    int maxScaleExponent_ = 0;
    int minScaleExponent_ = 0;
    int pwqHorLength_ = 0;
    int pwqVerLength_ = 0;
    bool curvesChanged_ = true;
};
