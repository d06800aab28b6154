#pragma once

// CZipCCorrect: the colour-correction state of the software pipeline. Four reference matrices for
// the connected sensor (one per illuminant), a base matrix blended from two of them, the final
// matrix after the white-balance gains, the final matrix with saturation applied, the gamma
// tables the demosaic output stage reads, and the zone statistics of the automatic white balance.
//
// Used by the colour-pipe engine on the display thread and by pages on the user-interface
// thread; the engine serialises the two (the object takes no lock of its own).

#include <cstdint>
#include <vector>

#include "imaging/builtin_matrices.h"
#include "imaging/matrix.h"
#include "zidlib.h"

// Reference illuminants; any other value names no matrix.
enum class tagCCM : int { Incandescent = 0, Fluorescent = 1, Fluorescent1 = 2, Sun = 3 };

class CZipCCorrect {
public:
    struct Quadrant {
        int32_t rawRed, rawGreen, rawBlue; // means of (value + 1) over the quadrant
        int32_t red, green, blue;          // after the colour matrix
        float hue;                         // degrees
    };
    enum ZoneState : int32_t {
        ZoneUsable = 0,
        ZoneDarkOrBright = 1,
        ZoneUniform = 2,
        ZoneNoGreen = 3
    };
    struct Zone {
        int32_t red, green, blue; // after the colour matrix
        Quadrant quadrants[4];    // (0,0), (1,0), (0,1), (1,1)
        float hue;
        int32_t state; // ZoneState
    };
    struct ZoneGrid {
        bool originX = false, originY = false; // zones start two zones in / one zone down
        int zoneWidth = 0, zoneHeight = 0;
        int zonesAcross = 0, zonesDown = 0, zoneCount = 0;
        int quadsAcross = 2, quadsDown = 2;
        int quadWidth = 0, quadHeight = 0;
        int originXPixels() const { return originX ? 2 * zoneWidth : 0; }
        int originYPixels() const { return originY ? zoneHeight : 0; }
    };

    static constexpr int kLowerMargin = 3; // table entries below the curve, in units of levels
    static constexpr int kUpperMargin = 4; // above it
    static constexpr int kMaxLevels = 4096;
    static constexpr int kMaxKnee = 127; // a knee at 2k below levels / 2 leaves room for the curve
    static constexpr int kDarkLimit = 20;
    static constexpr float kDispersionThreshold = 4.4721360f; // square root of 20, degrees
    static constexpr int kZoneSize = 32;

    // camera may be null (family 0, a one-zone grid of no pixels). levels is kept within
    // 2..kMaxLevels, the knee within 0..kMaxKnee and a gamma that is not a positive number counts
    // as 1.
    CZipCCorrect(const _zi_camera_t* camera, float saturation, int levels, double gamma, int knee,
                 bool diagonalSet);
    ~CZipCCorrect() = default;
    CZipCCorrect(const CZipCCorrect&) = delete;
    CZipCCorrect& operator=(const CZipCCorrect&) = delete;

    // The reference matrix of an illuminant; null for a value outside 0..3.
    const CMatrixCC* GetCCM(tagCCM which) const;
    void GetCurrentCCMs(tagCCM* first, tagCCM* second, float* position, float* redGain,
                        float* blueGain) const;
    const CMatrixCC* GetFinalCCM() const { return &final_; }
    const CMatrixCC* GetFinalCCMSat() const { return &finalSat_; }
    const CMatrixCC& GetBaseCCM() const { return base_; }

    // base = first + (second - first) x position; final = base with the gains, normalised.
    // False, nothing changed, for a tag outside 0..3; false too when the gamma tables cannot be
    // allocated (the matrices are updated all the same).
    bool SetCurrentCCMs(tagCCM first, tagCCM second, float position, float redGain, float blueGain);
    bool UpdateFinalCCM(const CMatrixCC& m);
    bool UpdateSat(float s);
    void UpdateGamma(double gamma, int knee);

    // One white-balance step on an 8-bit frame of 4 bytes per pixel (blue, green, red, unused),
    // width pixels a row. Zones or parts of zones outside the frame are not measured. A frame in
    // which no zone is usable leaves every setting as it was.
    void AutoWhiteBalance(const unsigned char* frame, int width, int height);

    // Gamma tables: 8 x levels entries, indexed by sample value + 3 x levels.
    const uint8_t* GammaTable8() const { return gamma8_.empty() ? nullptr : gamma8_.data(); }
    const uint16_t* GammaTable16() const { return gamma16_.empty() ? nullptr : gamma16_.data(); }
    int Levels() const { return levels_; }
    int GammaOffset() const { return kLowerMargin * levels_; }
    // levels x 9 products trunc(k x S[e]) of the final saturated matrix, saturated to 16 bits.
    const int16_t* ProductTable() const { return products_.empty() ? nullptr : products_.data(); }

    float Saturation() const { return saturation_; }
    double Gamma() const { return gamma_; }
    int Knee() const { return knee_; }
    float TargetRed() const { return targetRed_; }
    float TargetBlue() const { return targetBlue_; }
    float MeasuredRed() const { return measuredRed_; }
    float MeasuredBlue() const { return measuredBlue_; }
    const ZoneGrid& Grid() const { return grid_; }
    const std::vector<Zone>& Zones() const { return zones_; }
    int ReferenceSet() const { return referenceSet_; }

    // The zone steps, public for the zone overlay and the tests.
    void MeasureZones(const unsigned char* frame, int width, int height);
    void CalcZones(const CMatrixCC& m);
    // Usable zones and the integer means of their red, green and blue (0, 0, 0 when none).
    int GetGoodAverRGB(int* red, int* green, int* blue) const;
    // Hue in degrees of an (r, g, b) triple; 0 for a grey one.
    static float Hue(double r, double g, double b);

private:
    struct Ratios {
        int usable = 0;
        float rg = 0, bg = 0;
    };
    Ratios Measure(const CMatrixCC& m); // CalcZones + GetGoodAverRGB, green at least 1
    float Disp(const Zone& zone) const;
    bool SelectTwoBestCCmatrix(const CMatrixCC** first, const CMatrixCC** second);
    void CalcNewBaseMatrix(const CMatrixCC& first, const CMatrixCC& second, float t);
    void CalcGoodIMMatrix(const CMatrixCC& first, const CMatrixCC& second);
    void AdjustWB();
    void IterWBcoeff();
    bool AllocGammaTable();
    bool UpdateFKkeys();
    void ComputeGammaTables();
    CMatrixCC GainedBase() const;
    bool UsableFractionLow(int usable) const;

    std::vector<int16_t> products_;
    int levels_ = 4096;
    std::vector<uint8_t> gamma8_;
    std::vector<uint16_t> gamma16_;
    bool diagonalSet_ = false;
    float saturation_ = 1.0f;
    double gamma_ = 1.0;
    CMatrixCC base_;
    CMatrixCC final_;
    CMatrixCC finalSat_;
    int knee_ = 0;
    imaging::ReferenceSet references_{};
    int referenceSet_ = 4;
    tagCCM first_ = tagCCM::Fluorescent;
    tagCCM second_ = tagCCM::Fluorescent1;
    float position_ = 50.0f;
    ZoneGrid grid_;
    std::vector<Zone> zones_;
    float targetRed_ = 1.1f;
    float targetBlue_ = 0.9f;
    float gains_[3] = {1.0f, 1.0f, 1.0f};
    float measuredRed_ = 0.0f;
    float measuredBlue_ = 0.0f;
};

// The sensor-gain follow-up of automatic white balance: moves the relative red and blue gains of
// the sensor-control record towards what the final matrix's red and blue rows ask for (a row sum
// above 1 raises the gain by 0.3 of the difference once it exceeds a fifth of the gain; a sum
// below 1 lowers it to match the row sum less 0.05). A gain that would not stay positive is left
// as it is. Returns true when a gain changed; the caller then lets the sensor settle.
bool FollowFinalMatrixWithSensorGains(const CMatrixCC& final, float* relRedGain,
                                      float* relBlueGain);
