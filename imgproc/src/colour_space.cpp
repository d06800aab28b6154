// RGB to luma, YCbCr and HSI and back, for one value and in place over 4-byte frames.
#include "tvn_ImageProcessing.h"

#include "pixel_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Weights scaled by 256.
constexpr int kLumaR = 77;
// The three luma weights add up to 256, so a grey of value v gives 256 * v >> 8 = v exactly, and
// white stays 255. Changing one weight means adjusting another.
constexpr int kLumaG = 150;
constexpr int kLumaB = 29;
// In both chroma rows the positive weight equals the sum of the two subtracted ones (85 + 43 and
// 107 + 21), so greys have zero chroma.
constexpr int kCbB = 128;
constexpr int kCbG = 85;
constexpr int kCbR = 43;
constexpr int kCrR = 128;
constexpr int kCrG = 107;
constexpr int kCrB = 21;
// The inverse weights are also scaled by 256: 359 / 256 is about 1.402.
constexpr int kRFromCr = 359;
constexpr int kGFromCb = 88;
constexpr int kGFromCr = 183;
constexpr int kBFromCb = 454;
constexpr int kChromaBias = 128; // Cb and Cr are stored centred on 128 in a frame

// The exact double values the stored HSI codes are defined with.
constexpr double kFullTurn = 6.283185307;
// Two thirds and one third of a turn; they split the hue circle into three sectors for the way
// back.
constexpr double kSector2Start = 4.1887902046;
constexpr double kSector1Start = 2.0943951023;
constexpr double kSixtyDegrees = 1.0471975512;
constexpr double kInverse765 = 0.00130718954248366;
constexpr double kByteToUnit = 0.003921568627;
// One turn spread over codes 0..255, that is 2 * pi / 255; the next constant is its reciprocal.
constexpr double kHueCodeToRadians = 0.024639942377558562;
constexpr double kRadiansToHueCode = 40.5845104895933;

// The frame forms read bytes, for which every intermediate fits comfortably in an int.
inline int lumaOf(int r, int g, int b) {
    return (kLumaR * r + kLumaG * g + kLumaB * b) >> 8;
}

struct Hsi {
    double hue;
    double saturation;
    double intensity;
};

// The wide type keeps the one-value form free of overflow for any int the caller passes.
Hsi rgbToHsi(std::int64_t r, std::int64_t g, std::int64_t b) {
    Hsi hsi{0.0, 0.0, 0.0};
    // Exact for bytes; in double so that the products of two int differences cannot overflow.
    const double redBlue = static_cast<double>(r - b);
    const double greenBlue = static_cast<double>(g - b);
    const double redGreen = static_cast<double>(r - g);
    // With u = r - b and v = g - b this equals u * u - u * v + v * v, so it is zero only when all
    // three components are equal. A grey therefore skips the division and keeps hue 0.
    const double spread = redBlue * greenBlue + redGreen * redGreen;
    if (spread > 0.0) {
        // Rounding can carry the cosine just past +-1, where acos has no value.
        const double cosine =
            std::clamp(static_cast<double>(2 * r - b - g) * 0.5 / std::sqrt(spread), -1.0, 1.0);
        hsi.hue = std::acos(cosine);
    }
    // acos covers only half a turn; green below blue selects the other half. Pure blue has cosine
    // -0.5, about 2.094, which becomes about 4.189.
    if (g < b)
        hsi.hue = kFullTurn - hsi.hue;
    const std::int64_t sum = r + g + b;
    // A zero sum, as for black, would divide by zero below, so saturation and intensity stay 0.
    if (sum != 0) {
        hsi.intensity = static_cast<double>(sum) * kInverse765;
        const double smallest = static_cast<double>(std::min({r, g, b}));
        const double saturation = 1.0 - smallest / (hsi.intensity * 255);
        // For greys the quotient should be 1, but rounding can push it slightly above and make the
        // saturation negative.
        hsi.saturation = saturation < 0.0 ? 0.0 : saturation;
    }
    return hsi;
}

struct Rgb {
    int r;
    int g;
    int b;
};

// Hue in radians, assumed already within one turn; saturation and intensity 0..1.
Rgb hsiToRgb(double hue, double saturation, double intensity) {
    // The angle is measured from the start of its sector. Within one turn it stays in 0..120
    // degrees, so cos(60 degrees - angle) is at least about 0.5 and the division for q is well
    // behaved.
    int sector = 0;
    double angle = hue;
    if (hue >= kSector2Start) {
        sector = 2;
        angle = hue - kSector2Start;
    } else if (hue >= kSector1Start) {
        sector = 1;
        angle = hue - kSector1Start;
    }
    const int p = tvn::truncToByte((1.0 - saturation) * intensity * 255);
    const int q = tvn::truncToByte(
        intensity * (saturation * std::cos(angle) / std::cos(kSixtyDegrees - angle) + 1) * 255);
    // The third component is what remains of the total 765 * intensity, so fractions dropped from
    // p and q end up here: intensity 0.5 with saturation 0 gives 382 - 127 - 127 = 128. The
    // subtraction is done in 64 bits so that it cannot overflow.
    const int t =
        tvn::clampToByte(static_cast<std::int64_t>(tvn::truncToInt(765 * intensity)) - q - p);
    // The same p, q and t rotate through the channels: q goes to red, green or blue for sectors 0,
    // 1 and 2, and p, the low component, to the channel just before it in cyclic order.
    switch (sector) {
    case 0:
        return {q, t, p};
    case 1:
        return {p, q, t};
    default:
        return {t, p, q};
    }
}

// The frame routines call this before touching a pixel, so a refused call changes nothing.
bool acceptFrame(const unsigned char* frame, int width, int height) {
    return frame != nullptr && width > 0 && height > 0;
}

} // namespace

extern "C" {

TVN_IMGPROC_API int tvn_RGB2Y_OneFrame(unsigned char* plane, const unsigned char* frame, int width,
                                       int height) {
    if (plane == nullptr || !acceptFrame(frame, width, height))
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned char* pixel = frame + 4 * p;
        plane[p] = static_cast<unsigned char>(
            lumaOf(pixel[tvn::kRed], pixel[tvn::kGreen], pixel[tvn::kBlue]));
    }
    return tvn::kOk;
}

TVN_IMGPROC_API void tvn_RGB2YCbCr(int* y, int* cb, int* cr, int r, int g, int b) {
    if (y == nullptr || cb == nullptr || cr == nullptr)
        return;
    const std::int64_t r64 = r;
    const std::int64_t g64 = g;
    const std::int64_t b64 = b;
    const std::int64_t luma = kLumaR * r64 + kLumaG * g64 + kLumaB * b64;
    *y = luma < 0 ? 0 : luma < 65536 ? static_cast<int>(luma >> 8) : 255;
    // The limits are tested before the shift: -32768 >> 8 is -128 and 32767 >> 8 is 127. The
    // result is signed and centred on 0, unlike the frame form, which adds kChromaBias.
    auto chroma = [](std::int64_t scaled) {
        return scaled < -32768 ? -128 : scaled < 32768 ? static_cast<int>(scaled >> 8) : 127;
    };
    *cb = chroma(kCbB * b64 - kCbG * g64 - kCbR * r64);
    *cr = chroma(kCrR * r64 - kCrG * g64 - kCrB * b64);
}

TVN_IMGPROC_API int tvn_RGB2YCbCr_OneFrame(unsigned char* frame, int width, int height) {
    if (!acceptFrame(frame, width, height))
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t p = 0; p < pixels; ++p) {
        unsigned char* pixel = frame + 4 * p;
        // All three colours are copied out first, because the results overwrite the same bytes: Y
        // replaces blue, Cb green and Cr red.
        const int b = pixel[tvn::kBlue];
        const int g = pixel[tvn::kGreen];
        const int r = pixel[tvn::kRed];
        // For byte inputs each result already lies in 0..255.
        pixel[0] = static_cast<unsigned char>(lumaOf(r, g, b));
        pixel[1] =
            static_cast<unsigned char>(((kCbB * b - kCbG * g - kCbR * r) >> 8) + kChromaBias);
        pixel[2] =
            static_cast<unsigned char>(((kCrR * r - kCrG * g - kCrB * b) >> 8) + kChromaBias);
    }
    return tvn::kOk;
}

// The luma is taken as a full int: a large one saturates to white and a negative one to black,
// rather than wrapping through the top bits of a 32-bit product.
TVN_IMGPROC_API void tvn_YCbCr2RGB(int* r, int* g, int* b, int y, int cb, int cr) {
    if (r == nullptr || g == nullptr || b == nullptr)
        return;
    // Widened before multiplying, so no int input can overflow. cb and cr are expected centred on
    // 0, as tvn_RGB2YCbCr returns them.
    const std::int64_t luma = static_cast<std::int64_t>(y) * 256;
    const std::int64_t cb64 = cb;
    const std::int64_t cr64 = cr;
    *r = tvn::clampToByte((luma + kRFromCr * cr64) >> 8);
    *g = tvn::clampToByte((luma - kGFromCb * cb64 - kGFromCr * cr64) >> 8);
    *b = tvn::clampToByte((luma + kBFromCb * cb64) >> 8);
}

TVN_IMGPROC_API int tvn_YCbCr2RGB_OneFrame(unsigned char* frame, int width, int height) {
    if (!acceptFrame(frame, width, height))
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t p = 0; p < pixels; ++p) {
        unsigned char* pixel = frame + 4 * p;
        const int luma = pixel[0] * 256;
        const int cb = pixel[1] - kChromaBias;
        const int cr = pixel[2] - kChromaBias;
        // Clamping is needed even for frames made by the forward routine. Red (255, 0, 0) is
        // stored as Y 76, Cb 85, Cr 255 and comes back as 254, with green and blue at -1 before
        // the clamp.
        pixel[tvn::kRed] = tvn::clampToByte((luma + kRFromCr * cr) >> 8);
        pixel[tvn::kGreen] = tvn::clampToByte((luma - kGFromCb * cb - kGFromCr * cr) >> 8);
        pixel[tvn::kBlue] = tvn::clampToByte((luma + kBFromCb * cb) >> 8);
    }
    return tvn::kOk;
}

TVN_IMGPROC_API void tvn_RGB2HSI(double* hue, double* saturation, double* intensity, int r, int g,
                                 int b) {
    if (hue == nullptr || saturation == nullptr || intensity == nullptr)
        return;
    const Hsi hsi = rgbToHsi(r, g, b);
    *hue = hsi.hue;
    *saturation = hsi.saturation;
    *intensity = hsi.intensity;
}

TVN_IMGPROC_API int tvn_RGB2HSI_OneFrame(unsigned char* frame, int width, int height) {
    if (!acceptFrame(frame, width, height))
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t p = 0; p < pixels; ++p) {
        unsigned char* pixel = frame + 4 * p;
        const Hsi hsi = rgbToHsi(pixel[tvn::kRed], pixel[tvn::kGreen], pixel[tvn::kBlue]);
        // Hue, saturation and intensity replace blue, green and red, each as a code out of 255.
        // For example, r 100, g 50, b 50 has hue 0, saturation 0.25 and intensity 66.67 / 255,
        // stored as 0, 63, 66.
        pixel[0] = tvn::truncToByte(hsi.hue * kRadiansToHueCode);
        pixel[1] = tvn::truncToByte(hsi.saturation * 255);
        pixel[2] = tvn::truncToByte(hsi.intensity * 255);
    }
    return tvn::kOk;
}

TVN_IMGPROC_API void tvn_HSI2RGB(int* r, int* g, int* b, double hue, double saturation,
                                 double intensity) {
    if (r == nullptr || g == nullptr || b == nullptr)
        return;
    // A single turn is added, so the hue must lie between minus one turn and one turn: -1.57
    // becomes about 4.71, in sector 2. Larger hues are not reduced.
    if (!(hue >= 0.0))
        hue += kFullTurn;
    const Rgb rgb = hsiToRgb(hue, saturation, intensity);
    *r = rgb.r;
    *g = rgb.g;
    *b = rgb.b;
}

TVN_IMGPROC_API int tvn_HSI2RGB_OneFrame(unsigned char* frame, int width, int height) {
    if (!acceptFrame(frame, width, height))
        return tvn::kRefused;
    const std::size_t pixels = tvn::pixelCount(width, height);
    for (std::size_t p = 0; p < pixels; ++p) {
        unsigned char* pixel = frame + 4 * p;
        // The three codes are read before any colour is written over them. The codes have lost
        // their fractions, so a round trip is approximate: 0, 63, 66 gives r 98, g 50, b 49 where
        // the source was 100, 50, 50.
        const Rgb rgb =
            hsiToRgb(pixel[0] * kHueCodeToRadians, pixel[1] * kByteToUnit, pixel[2] * kByteToUnit);
        pixel[tvn::kRed] = static_cast<unsigned char>(rgb.r);
        pixel[tvn::kGreen] = static_cast<unsigned char>(rgb.g);
        pixel[tvn::kBlue] = static_cast<unsigned char>(rgb.b);
    }
    return tvn::kOk;
}

} // extern "C"
