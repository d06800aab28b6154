// What the simulated sensor puts out with its registers as they stand: frame size, sample
// depth, pixel format, and where the frame lies on the pixel array.
#pragma once

#include "register_file.h"

#include <cstdint>

namespace zi::sim {

struct SensorDescriptionBasics {
    int family = 0;
    uint32_t width = 0; // as described
    uint32_t height = 0;
    uint32_t fullWidth = 0; // the pixel array
    uint32_t fullHeight = 0;
    bool ycbcr = false;
    unsigned sampleBits = 8; // Bayer sample depth (8, 10 or 12)
};

struct SensorOutput {
    uint32_t width = 0;
    uint32_t height = 0;
    bool ycbcr = false;
    unsigned sampleBits = 8;
    uint32_t darkColumns = 0; // leftmost columns showing dark pixels
    uint32_t darkRows = 0;    // topmost rows showing dark pixels
    // The part of the pixel array the image rows and columns cover.
    double arrayLeft = 0;
    double arrayTop = 0;
    double arrayWidth = 0;
    double arrayHeight = 0;
};

// The window/skip arithmetic of the family-15 raw sensor: a skip factor of 0 keeps the size,
// otherwise the size is cut to whole pairs of the skipped pitch; dark pixels and the border
// (8 more) add on.
uint32_t skippedSize(uint32_t size, uint32_t factor, uint32_t extra, bool border);

SensorOutput computeSensorOutput(const SensorDescriptionBasics& basics,
                                 const RegisterFile& registers);

} // namespace zi::sim
