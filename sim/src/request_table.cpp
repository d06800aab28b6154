#include "board_requests.h"

namespace zi::sim {

namespace {

using usbdrv::Direction;

bool in(const usbdrv::VendorRequest& r) {
    return r.direction == Direction::DeviceToHost;
}

bool lowByte(uint16_t word, uint8_t value) {
    return (word & 0xFF) == value;
}

} // namespace

bool requestMatchesTable(const usbdrv::VendorRequest& r, uint32_t length,
                         const FrameFormat& format) {
    const bool isIn = in(r);
    switch (r.request) {
    // Frame-format queries: in, no arguments, exactly the answer's size.
    case kFrameFormatVersion:
        return isIn && r.value == 0 && r.index == 0 && length == 1;
    case kPacketSize:
    case kTrailerSize:
    case kSignatureLength:
        return isIn && r.value == 0 && r.index == 0 && length == 2;
    case kSignature:
        return isIn && r.value == 0 && r.index == 0 && length == (format.signature.size() & 0xFF);
    // Registers: wValue is bus address x 256 + register.
    case kReadRegister:
        return isIn && r.index == 0 && length == 2;
    case kWriteRegister: // the value in wIndex, and one data byte
        return !isIn && length == 1;
    case kReadRegisters: // wIndex: byte count + read-sync mode x 256
        return isIn && length >= 1 && length <= kMaxBurstBytes && length == (r.index & 0xFFu);
    case kWriteRegisters: // wIndex: write-sync mode x 256
        return !isIn && length >= 1 && length <= kMaxBurstBytes && lowByte(r.index, 0);
    case kQueueListRead: // wValue: bus address x 256; four-byte commands, 64 bytes a piece
        return !isIn && lowByte(r.value, 0) && r.index == 0 && length >= kListCommandBytes &&
               length <= kMaxListPieceBytes && length % kListCommandBytes == 0;
    case kTransferStatus:
        return isIn && (r.value == 0 || r.value == 1 || r.value == 256 || r.value == 512) &&
               (r.index == 0 || r.index == kStatusReset) && length == kStatusAnswerBytes;
    case kResults:
        return isIn && r.value == 0 && r.index == 0 && length >= 1 && length <= kResultBufferSize;
    // Transport set-up: no data. The pixel width is the bus width in bits (8 or 16) or the bytes
    // per clock x 2048.
    case kPixelWidth:
        return !isIn && r.index == 0 && length == 0 &&
               (r.value == 8 || r.value == 16 || r.value == kPixelWidthPerByte ||
                r.value == 2 * kPixelWidthPerByte);
    case kPolarity:
        return !isIn && r.index == 0 && length == 0;
    case kNetEyeStart:
        return !isIn && r.value == 1 && r.index == 0 && length == 0;
    case kTundraReset: // answers one status byte
        return isIn && r.value == 0 && r.index == 0 && length == 1;
    // Board memories: one byte; memory 3 has 8-bit addresses.
    case kReadMemory1:
    case kReadMemory2:
        return isIn && r.index == 0 && length == 1;
    case kReadMemory3:
        return isIn && r.value <= 0xFF && r.index == 0 && length == 1;
    case kWriteMemory1:
    case kWriteMemory2:
        return !isIn && length == 1;
    case kWriteMemory3:
        return !isIn && r.value <= 0xFF && length == 1;
    default:
        return false;
    }
}

} // namespace zi::sim
