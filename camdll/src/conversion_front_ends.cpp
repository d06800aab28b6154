// The four conversion front-ends: the demosaic entry point, depth, output depth and row order
// for a camera's image type or a raw format code.
#include "camera_dll_app.h"
#include "pixel_conversion.h"
#include "raw_format.h"

namespace ravicam {

// Quality 2 selects the gradient-corrected engine call, and every other value the edge-sensing
// one. The outer frame is black for quality 0 only, so 1, but also 7 or -1, gets an interpolated
// frame.
bool CCameraDllApp::demosaicFrame(const uint8_t* src, uint8_t* dst, int width, int height,
                                  int depth, int outBpp, bool flip, int quality) const {
    if (quality == 2)
        return demosaic_.DemosaicGradientCorrected(src, dst, width, height, depth, outBpp, flip);
    return demosaic_.DemosaicEdgeSensing(src, dst, width, height, depth, outBpp, flip,
                                         quality == 0);
}

bool CCameraDllApp::ConvertCameraFrame32(const CameraRecord& record, const FrameFormat& format,
                                         const uint8_t* src, uint8_t* dst) const {
    const int width = format.width, height = format.height;
    switch (format.imageType) {
    case ZI_BAYER_8:
        // The quality is loaded once per frame, so a change made while a frame converts first
        // shows in a later one. Flip stays false because a flipped frame is written with 3-byte
        // pixels even at 32 bits.
        return demosaicFrame(src, dst, width, height, 8, 32, false, record.demosaicQuality.load());
    case ZI_BAYER_10:
        return demosaicFrame(src, dst, width, height, 10, 32, false, record.demosaicQuality.load());
    case ZI_YCBCR:
        return ConvertYCbCr422ToRgb32(src, dst, width, height);
    default:
        return false;
    }
}

// Only the two Bayer types have a 24-bit form. A YCbCr frame falls to the default and returns
// false with the destination untouched.
bool CCameraDllApp::ConvertCameraFrame24(const CameraRecord& record, const FrameFormat& format,
                                         const uint8_t* src, uint8_t* dst, bool flip) const {
    const int width = format.width, height = format.height;
    switch (format.imageType) {
    case ZI_BAYER_8:
        return demosaicFrame(src, dst, width, height, 8, 24, flip, record.demosaicQuality.load());
    case ZI_BAYER_10:
        return demosaicFrame(src, dst, width, height, 10, 24, flip, record.demosaicQuality.load());
    default:
        return false;
    }
}

bool CCameraDllApp::ConvertRawFormat32(const uint8_t* src, uint8_t* dst, int width, int height,
                                       int code, int quality) const {
    // The same choice as for a camera's image type, but keyed on the raw format code, with the
    // quality given by the caller instead of read from a record.
    switch (code) {
    case kRawBayer8:
        return demosaicFrame(src, dst, width, height, 8, 32, false, quality);
    case kRawBayer10:
        return demosaicFrame(src, dst, width, height, 10, 32, false, quality);
    case kRawYCbCr422:
        return ConvertYCbCr422ToRgb32(src, dst, width, height);
    default:
        return false;
    }
}

bool CCameraDllApp::ConvertRawFormat24(const uint8_t* src, uint8_t* dst, int width, int height,
                                       int code, int quality, bool flip) const {
    // YCbCr 4:2:2 is refused here too, so a caller has to check the result before using the
    // output.
    switch (code) {
    case kRawBayer8:
        return demosaicFrame(src, dst, width, height, 8, 24, flip, quality);
    case kRawBayer10:
        return demosaicFrame(src, dst, width, height, 10, 24, flip, quality);
    default:
        return false;
    }
}

} // namespace ravicam
