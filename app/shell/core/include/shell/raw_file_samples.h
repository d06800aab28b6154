// What a raw capture file holds for one frame, shared by the raw still and the raw sequence so
// that both hold the same thing and their description ("16 bits unsigned short", "valid data =
// xxxxxx98 76543210") is true of both.
#pragma once

#include "shell/frame_exchange.h"

#include "zidlib.h"

#include <cstdint>
#include <vector>

namespace zi::shell {

// The frame's bytes for a raw file, pixelBytes x width x height of them: a raw Bayer frame of two
// bytes per pixel as its samples, one little-endian 16-bit word each with the board's wire order
// undone; any other frame (8-bit Bayer, colour formats) as grabbed. False (out emptied) when the
// frame holds fewer bytes than that.
bool RawFileBytes(_zi_camera_t* camera, const RawFrame& raw, uint32_t pixelBytes,
                  std::vector<uint8_t>& out);

} // namespace zi::shell
