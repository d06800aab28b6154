// The per-camera options, frame rates and firmware version of the settings exports.
#pragma once

#include <cstdint>
#include <string>

namespace ravicam {

class CameraRecord;

// Switches the samples the board sends between 8 and 10 bits (raw format 81 or 82), with the
// capture thread parked; refused while a stream fills the application's stream buffers.
bool SetSampleDepth(CameraRecord& record, bool eightBit);

// "%X.%X" of bits 16 to 27 and of the low 16 bits taken as a signed value.
std::string firmwareVersionText(uint32_t firmwareVersion);

} // namespace ravicam
