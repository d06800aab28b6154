#pragma once

// The numbered parameters of the colour-pipe engine: ids, kinds, defaults and the state names
// that preset files use as keys.

#include <span>
#include <string>

namespace imaging {

enum class ParamKind {
    None,      // stores nothing; GetParam gives 0
    ReadOnly,  // GetParam reports engine state; SetParam only announces
    WriteOnly, // SetParam raises a request; GetParam gives 0
    Flag,      // 0 or 1
    Integer,
    Word,      // unsigned 16-bit
    Float1000, // a float exchanged as value x 1000
};

struct ParamSpec {
    int id;
    ParamKind kind;
    int defaultValue; // Float1000: the default x 1000
};

inline constexpr int kFirstParamId = 1;
inline constexpr int kLastParamId = 190;

// The description of an id in 1..190, or null.
const ParamSpec* FindParamSpec(int id);

// The state-name table in its own order: entry 0 is {0, "<unknown>"}, then ids 2 to 175, then
// 177, 178, 183, 179, 180, 181, 182, 184, 185, 186, 189, 190.
struct StateName {
    int id;
    std::string name;
};
std::span<const StateName> StateNameTable();

namespace param {
inline constexpr int BitDepth = 2;
inline constexpr int Filter = 3;
inline constexpr int XOffset = 4;
inline constexpr int YOffset = 5;
inline constexpr int NoiseRemoval = 6;
inline constexpr int DefectEnable = 7;
inline constexpr int DefectMax = 8;
inline constexpr int DefectAutoDefectCorrection = 9;
inline constexpr int LensCorrectionEnable = 10;
inline constexpr int FirstLensPoint = 11;
inline constexpr int LastLensPoint = 94;
inline constexpr int AutoExposure = 95;
inline constexpr int AutoExposureTarget = 96;
inline constexpr int AutoExposureStability = 97;
inline constexpr int AutoExposureSpeed = 98;
inline constexpr int AutoExposureMinimumFps = 99;
inline constexpr int AutoExposureFlickerFilter = 100;
inline constexpr int AutoExposureSoftLimit = 101;
inline constexpr int AutoExposureSoftGainLimit = 102;
inline constexpr int AutoExposureFreezeGains = 103;
inline constexpr int AutoExposureFadeSaturation = 104;
inline constexpr int AutoExposureFadeAperture = 105;
inline constexpr int AutoExposureFadeTarget = 106;
inline constexpr int SoftwareGain = 107;
inline constexpr int TrueBlackEnable = 108;
inline constexpr int TrueBlackLevel = 109;
inline constexpr int LumaClipLo = 110;
inline constexpr int LumaClipHi = 111;
inline constexpr int ColorCorrection = 112;
inline constexpr int ApertureEnable = 113;
inline constexpr int Aperture = 114;
inline constexpr int WhiteBalance = 115;
inline constexpr int WbAdjustGains = 116;
inline constexpr int WbManualLeft = 117;
inline constexpr int WbManualRight = 118;
inline constexpr int WbManualPosition = 119;
inline constexpr int WbManualRedGreen = 120;
inline constexpr int WbManualBlueGreen = 121;
inline constexpr int WbCustomFirst = 122;
inline constexpr int WbCustomLast = 130;
inline constexpr int WbCustomXenonFirst = 131; // m00 .. m22, row by row, value x 1000
inline constexpr int WbCustomLedFirst = 140;
inline constexpr int WbXenonRedGain = 149; // gain x 1024
inline constexpr int WbXenonBlueGain = 150;
inline constexpr int WbLedRedGain = 151;
inline constexpr int WbLedBlueGain = 152;
inline constexpr int Gamma = 153;
inline constexpr int BlackCorrect = 154;
inline constexpr int Saturation = 155;
inline constexpr int FlashLamp = 157;
inline constexpr int NumCaptureFrames = 158;
inline constexpr int StillScreenCapture = 159;
inline constexpr int VideoScreenCapture = 160;
inline constexpr int RelativeRedGain = 161;
inline constexpr int RelativeBlueGain = 162;
inline constexpr int OutputChannel = 163;
inline constexpr int OutputBwColor = 164;
inline constexpr int Save24bppBmp = 165;
inline constexpr int SaveRaw = 166;
inline constexpr int SaveTxt = 167;
inline constexpr int SaveRawTiff = 168;
inline constexpr int Save48bppColorTiff = 169;
inline constexpr int SaveJpeg = 170;
inline constexpr int SaveBmpInfo = 171;
inline constexpr int JpegQuality = 172;
inline constexpr int MasterClock = 173;
inline constexpr int NoiseImageType = 174;
inline constexpr int NoiseFrames = 175;
inline constexpr int DefectDetectDirty = 177;
inline constexpr int DefectCount = 178;
inline constexpr int AutoWhiteBalanceDirty = 179;
inline constexpr int WbMacbethOverlay = 180;
inline constexpr int WbZoneOverlay = 181;
inline constexpr int AwbZonesEnabled = 182;
inline constexpr int DetectLensShadingReq = 183;
inline constexpr int Focus = 184;
inline constexpr int CalculateFocus = 185;
inline constexpr int ShowDefects = 186;
inline constexpr int BlackLevelFrames = 187;
// Draw the sensor's auto-exposure tile grid (no name in the preset files).
inline constexpr int ShowSensorWindows = 188;
inline constexpr int CaptureMode = 189;
inline constexpr int BeginNoiseMeasurement = 190;
} // namespace param

} // namespace imaging
