// The vendor requests of the board protocol, and the table the board checks each request's
// setup against before it acts on it.
#pragma once

#include "sim/board_config.h"
#include "usbdrv/board_device.h"

#include <cstdint>

namespace zi::sim {

enum Request : uint8_t {
    kFrameFormatVersion = 0xFE,
    kPacketSize = 0xFD,
    kTrailerSize = 0xFA,
    kSignatureLength = 0xF9,
    kSignature = 0xF8,
    kReadRegister = 0xFC,
    kWriteRegister = 0xFB,
    kReadRegisters = 0xF2,
    kWriteRegisters = 0xF1,
    kQueueListRead = 0xE7,
    kTransferStatus = 0xEF,
    kResults = 0xEE,
    kPixelWidth = 0xF7,
    kPolarity = 0xF4,
    kNetEyeStart = 0xF3,
    kTundraReset = 0xF0,
    kReadMemory1 = 0xED,
    kWriteMemory1 = 0xEC,
    kReadMemory2 = 0xEB,
    kWriteMemory2 = 0xEA,
    kReadMemory3 = 0xE9,
    kWriteMemory3 = 0xE8,
};

inline constexpr uint16_t kStatusReset = 255;        // 0xEF wIndex: drop queued work
inline constexpr uint32_t kResultBufferSize = 128;   // the board's result memory for 0xEE
inline constexpr uint32_t kMaxBurstBytes = 254;      // 0xF2 / 0xF1
inline constexpr uint32_t kMaxListPieceBytes = 64;   // 0xE7
inline constexpr uint32_t kListCommandBytes = 4;     // one queued list command
inline constexpr uint32_t kStatusAnswerBytes = 5;    // 0xEF
inline constexpr uint16_t kPixelWidthPerByte = 2048; // 0xF7: bytes per clock x 2048

// Whether a request's direction, data length, wValue and wIndex are those the request table
// gives it; the board fails any other request without acting on it, as a board whose firmware
// checks its setup packets does. Unknown requests do not match.
bool requestMatchesTable(const usbdrv::VendorRequest& request, uint32_t length,
                         const FrameFormat& format);

} // namespace zi::sim
