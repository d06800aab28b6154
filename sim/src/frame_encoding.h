// How a board puts one frame on the wire: the sensor's samples in the board's byte order,
// filler up to whole packets, then the trailer (signature, frame number, byte count of the last
// pixel packet).
#pragma once

#include "output_models.h"
#include "sim/board_config.h"
#include "sim/sim_board.h"

#include <cstdint>
#include <vector>

namespace zi::sim {

struct FrameEncoding {
    StreamLayout layout;
    FrameFormat format;
    uint16_t frameNumber = 0;
    // Bytes of one pixel clock on the wire. When dropLeadingClock is set the board starts the
    // frame one clock late: the frame's first clock never goes out and the pixel data end with
    // one clock of blank, so the byte count stays that of the frame.
    unsigned clockBytes = 1;
    bool dropLeadingClock = false;
    // The early KOTA1A firmware counts the last pixel packet in clocks, not bytes.
    bool lastPacketInClocks = false;
    // Faults: the frame ends one pixel packet early; the trailer's signature is wrong.
    bool shortFrame = false;
    bool badSignature = false;
    // A sensor with an output model packs its own pixels (its formats and clocks).
    const OutputFrame* modelled = nullptr;
};

// Bayer samples one per pixel, YCbCr as Cb, Y0, Cr, Y1 (the renderer's order).
void encodeFrame(const FrameEncoding& encoding, const std::vector<uint16_t>& samples,
                 std::vector<uint8_t>& wire);

} // namespace zi::sim
