// The arithmetic of the on-chip colour pages: gamma knees and their recognition, the
// full gamma table of the CIF SOC, the output ranges, the saturation steps, the auto-exposure
// frame-rate limits and the register form of the colour correction matrix.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zi::pages {

// --- Gamma. The slider holds the gamma x 20 (0.40 to 1.20).
inline constexpr int kGammaSliderMin = 8;
inline constexpr int kGammaSliderMax = 24;
inline constexpr int kGammaNotFoundSlider = 12;
inline constexpr int kGammaKneeCount = 10;
using GammaKnees = std::array<int, kGammaKneeCount>;

// Knee k (1..10) of the curve for gamma g: scale x ((x_k - o) / (896 - o)) ^ g, truncated and
// limited to 255; the scale is 254 in full range and 224 in limited range, the offset o is 16
// for ZI_S102_SOC and 0 for the other families.
GammaKnees ComputeGammaKnees(double gamma, bool fullRange, int sensorFamily);
// The first slider value whose knees equal the given ones; nullopt when none does.
std::optional<int> RecogniseGamma(const GammaKnees& knees, bool fullRange, int sensorFamily);
double GammaOfSlider(int slider);
std::string GammaText(int slider); // "%4.2f"

// The full table of ZI_S101_SOC: entries for the addresses 2 to 224 of its table page,
// round-half-up of 224 x (i / 224) ^ g limited to 2..224.
inline constexpr int kFullGammaFirst = 2;
inline constexpr int kFullGammaLast = 224;
std::vector<uint16_t> FullGammaTable(double gamma);

// Families that write and recognise knee tables (ZI_S102_SOC, ZI_S104_SOC, ZI_S108_SOC,
// ZI_S105_SOC); ZI_S101_SOC writes its full table instead.
bool HasGammaKnees(int sensorFamily);
bool HasTwoGammaTables(int sensorFamily); // ZI_S108_SOC and ZI_S105_SOC
bool HasCustomGamma(int sensorFamily);    // the knee families and ZI_S101_SOC

struct OutputRange {
    int yOffset;
    int lowerLimit;
    int upperLimit;
};
OutputRange OutputRangeOf(bool fullRange);
// true for full, false for limited, nullopt for any other combination.
std::optional<bool> RecogniseOutputRange(int yOffset, int lowerLimit, int upperLimit);

// --- Saturation: slider positions 0..5 on ZI_S101_SOC, 0..6 on the other families.
int SaturationSliderMax(int sensorFamily);
int SaturationValueOf(int position, int sensorFamily);
int SaturationPositionOf(int value, int sensorFamily);
const char* SaturationText(int position);

// --- Auto-exposure frame-rate limits: the items "5 FPS" ... "30 FPS" of both lists.
inline constexpr int kFrameRateItemCount = 5;
const char* FrameRateItemText(int item);
int FrameRateHighLimitOf(int item); // SHUTTER_WIDTH_HIGH_LIM
int FrameRateLowLimitOf(int item);  // SHUTTER_WIDTH_LOW_LIM
std::optional<int> FrameRateItemOfHighLimit(int value);
std::optional<int> FrameRateItemOfLowLimit(int value);

// --- The colour correction matrix. Coefficient k (1..9) is held as signs, a shared
// power-of-two scale (0..4, divisor 16 << scale) and 8-bit magnitudes.
inline constexpr int kMatrixCoefficients = 9;
inline constexpr int kMatrixMaxScale = 4;

struct MatrixRegisterForm {
    int baseSign = 0; // 1 = negative
    int scale = 0;
    int baseCoef = 0;
    int deltaSign = 0;
    int deltaCoef = 0;
};

struct MatrixValues {
    double base = 0.0;
    double delta = 0.0;
    double redRich = 0.0;  // base - delta / 2
    double blueRich = 0.0; // base + delta / 2
};

MatrixValues DecodeMatrixCoefficient(const MatrixRegisterForm& form);

enum class MatrixRefusal {
    None,
    TooLarge,     // a magnitude of 16 or more does not fit 8 bits even at scale 0
    NoNegativeK1, // the sensor has no sign bit for this coefficient
};

struct MatrixEncoding {
    MatrixRegisterForm form;
    MatrixRefusal refusal = MatrixRefusal::None;
};

// The largest scale at which both magnitudes fit 8 bits; magnitudes truncated toward zero.
// hasBaseSign false: a negative base is refused.
MatrixEncoding EncodeMatrixCoefficient(double base, double delta, bool hasBaseSign);

// The four shown numbers: width 4, three decimals.
std::string MatrixValueText(double value);

// Register and bitfield names of coefficient k.
struct MatrixNames {
    std::string baseSignReg = "BASE_MATRIX_SIGNS";
    std::string baseSignField;
    std::string scaleReg;
    std::string scaleField;
    std::string baseCoefReg;
    std::string deltaSignReg = "DELTA_COEFS_SIGNS";
    std::string deltaSignField;
    std::string deltaCoefReg;
};
MatrixNames MatrixNamesOf(int k);

} // namespace zi::pages
