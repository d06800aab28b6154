// Fixed text tables read by index by the sensor-control pages (context and capture pages).
#pragma once

#include <array>

namespace zi::shell {

// The 24 patches of the colour chart, in chart order.
inline constexpr std::array<const char*, 24> kColorChartPatchNames = {
    "dark skin", "light skin",    "blue sky",     "foliage",   "blue flower",  "bluish green",
    "orange",    "purplish blue", "moderate red", "purple",    "yellow green", "orange yellow",
    "blue",      "green",         "red",          "yellow",    "magenta",      "cyan",
    "white",     "neutral 8",     "neutral 6.5",  "neutral 5", "neutral 3.5",  "black"};

inline constexpr std::array<const char*, 8> kImageFormatNames = {
    "YCbCr",    "RGB565", "RGB555", "RGB444x", "RGBx444", "Bayer 10", "Bayer 8 (Processed)",
    "Bayer 8+2"};

inline constexpr std::array<const char*, 6> kContextNames = {
    "Global Context", "Snapshot Context",   "LED Context",
    "Xenon Context",  "Video Clip Context", "Default Context"};

// The register group of each context, by the same index as kContextNames.
inline constexpr std::array<const char*, 6> kContextRegisterGroups = {
    "CONTEXT_CONTROL",    "SNAPSHOT_PROGRAM_CONFIG", "LED_FLASH_CONFIG",
    "XENON_FLASH_CONFIG", "VIDEO_CLIP_CONFIG",       "DEFAULT_CONFIG"};

inline constexpr std::array<const char*, 5> kFlashCaptureModeNames = {"Snapshot", "LED", "Xenon",
                                                                      "Video Clip", "Default"};

} // namespace zi::shell
