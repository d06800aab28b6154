// The request routines of the driver connection: every vendor request and bulk read of the
// library goes through here to the board driver's control codes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "transport.h"
#include "usbdrv/board_driver.h"
#include "unanswered_requests_count.h"

namespace zi {

namespace {

// A board that never reports ready must not hang its caller: the status poll gives up after
// this many polls, sleeping a millisecond between them after the first few.
constexpr int kStatusPollLimit = 500;
// Polls 0 to 7 follow each other at once, which keeps a quick transfer quick. Polls 8 to 499 are
// each followed by a sleep, so a board that stays busy is given up after 492 sleeps, at least
// about half a second.
constexpr int kStatusPollsWithoutSleep = 8;
// Also the bound for the status byte that a caller of pollTransferStatus may pick: 0 to 4.
constexpr uint32_t kStatusAnswerSize = 5;

} // namespace

// Hands out a counted reference, not a bare pointer: the caller's device stays open for as long as
// it holds the result, even if replaceDevice swaps the connection meanwhile. The lock covers only
// the copy, so a slow request never blocks a swap.
std::shared_ptr<usbdrv::BoardDevice> currentDevice(zi_transport_t& t) {
    std::lock_guard guard(t.deviceLock);
    return t.connection.device;
}

// Passing null disconnects: requests that start afterwards find no device and return
// ZI_CAMERA_ERROR, while those already running finish on the old one.
void replaceDevice(zi_transport_t& t, std::shared_ptr<usbdrv::BoardDevice> device) {
    std::shared_ptr<usbdrv::BoardDevice> previous;
    {
        std::lock_guard guard(t.deviceLock);
        previous = std::exchange(t.connection.device, std::move(device));
    }
    // The old device closes here, outside the lock, once no request of another thread still
    // holds it.
}

// Success means only that the driver call succeeded. A short answer is not an error here; it shows
// in bytesReturned, which vendorRequestIn compares with the length it asked for.
uint16_t vendorRequest(zi_transport_t& t, uint8_t request, uint8_t direction, uint16_t value,
                       uint16_t index, uint32_t length, uint8_t* data, uint32_t* bytesReturned) {
    // Cleared before the checks, so a request refused below reports 0 bytes and not the caller's
    // old value.
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    std::shared_ptr<usbdrv::BoardDevice> device = currentDevice(t);
    // A null buffer is fine for a request without data. Directions above 1 are refused because the
    // conversion below would turn every value other than kDirIn into a write to the board.
    if (!device || (length > 0 && data == nullptr) || direction > 1) {
        return ZI_CAMERA_ERROR;
    }
    usbdrv::VendorRequest decoded;
    decoded.direction =
        direction == kDirIn ? usbdrv::Direction::DeviceToHost : usbdrv::Direction::HostToDevice;
    decoded.request = request;
    decoded.value = value;
    decoded.index = index;
    usbdrv::VendorRequestBlock block = usbdrv::encodeVendorRequest(decoded);
    uint32_t returned = 0;
    bool ok = usbdrv::ioControl(*device, usbdrv::IOCTL_ZIUSB_VENDOR_REQUEST, block.data(),
                                static_cast<uint32_t>(block.size()), data, length, &returned);
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    if (!ok) {
        // Success does not clear this, so it keeps naming the latest failure even after later
        // requests went through.
        t.lastFailedRequest = request;
        // Asked only after a failure and before any other driver call, so the answer belongs to
        // this request. Other failures are not counted as unanswered.
        if (usbdrv::lastIoControlTimedOut()) {
            countUnansweredRequest();
        }
    }
    return ok ? ZI_CAMERA_SUCCESS : ZI_CAMERA_ERROR;
}

std::string describeRequest(uint8_t request) {
    const char* what = nullptr;
    switch (request) {
    case kReqReadRegister:
        what = "register read";
        break;
    case kReqWriteRegister:
        what = "register write";
        break;
    case kReqReadRegisters:
        what = "register burst read";
        break;
    case kReqWriteRegisters:
        what = "register burst write";
        break;
    case kReqQueueListRead:
        what = "register list read";
        break;
    case kReqTransferStatus:
        what = "transfer status";
        break;
    case kReqResults:
        what = "read results";
        break;
    default:
        break;
    }
    // Two hex digits make four characters plus the terminator, so 0x0A becomes "0x0A". A code
    // without a name is returned as that number alone.
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", request);
    return what != nullptr ? std::string(code) + " (" + what + ")" : std::string(code);
}

// Insists on the full length: 1 byte returned for a 2-byte request is an error, although the
// driver call itself succeeded. After an error the contents of data must not be used.
uint16_t vendorRequestIn(zi_transport_t& t, uint8_t request, uint16_t value, uint16_t index,
                         uint32_t length, uint8_t* data) {
    uint32_t returned = 0;
    if (vendorRequest(t, request, kDirIn, value, index, length, data, &returned) != 0 ||
        returned != length) {
        return ZI_CAMERA_ERROR;
    }
    return ZI_CAMERA_SUCCESS;
}

uint16_t vendorRequestOut(zi_transport_t& t, uint8_t request, uint16_t value, uint16_t index,
                          uint32_t length, const uint8_t* data) {
    // The driver's buffer is in and out alike; an out request only reads it.
    return vendorRequest(t, request, kDirOut, value, index, length, const_cast<uint8_t*>(data),
                         nullptr);
}

// The three outputs are written only after a complete descriptor has arrived; on an error they
// keep their old values.
uint16_t deviceInformation(zi_transport_t& t, uint16_t& vendorId, uint16_t& productId,
                           uint32_t& deviceId) {
    std::shared_ptr<usbdrv::BoardDevice> device = currentDevice(t);
    if (!device) {
        return ZI_CAMERA_ERROR;
    }
    usbdrv::DeviceDescriptor descriptor{};
    uint32_t returned = 0;
    if (!usbdrv::ioControl(*device, usbdrv::IOCTL_ZIUSB_GET_DEVICE_DESCRIPTOR, nullptr, 0,
                           descriptor.data(), static_cast<uint32_t>(descriptor.size()),
                           &returned) ||
        returned != descriptor.size()) {
        return ZI_CAMERA_ERROR;
    }
    vendorId = usbdrv::descriptorVendorId(descriptor);
    productId = usbdrv::descriptorProductId(descriptor);
    // Product in the upper 16 bits, release in the lower: product 0x1004 with release 0x0003 gives
    // 0x10040003, the form the grab compares against. The cast widens the product before the
    // shift.
    deviceId = static_cast<uint32_t>(productId) << 16 | usbdrv::descriptorRelease(descriptor);
    return ZI_CAMERA_SUCCESS;
}

// Gathers every answer in locals and stores them only once all have passed, so a failure at any
// step leaves the connection's previous format whole.
uint16_t queryFrameFormat(zi_transport_t& t) {
    DriverConnection& c = t.connection;
    uint8_t version = 0;
    if (vendorRequestIn(t, kReqFrameFormatVersion, 0, 0, 1, &version) != 0 ||
        version != kFrameFormatVersion) {
        return ZI_CAMERA_ERROR;
    }
    uint16_t answers[3] = {};
    // Same order as the answers are picked out below: packet size, trailer size, signature length.
    const uint8_t requests[3] = {kReqPacketSize, kReqTrailerSize, kReqSignatureLength};
    for (int i = 0; i < 3; ++i) {
        uint8_t bytes[2] = {};
        if (vendorRequestIn(t, requests[i], 0, 0, 2, bytes) != 0) {
            return ZI_CAMERA_ERROR;
        }
        // The board sends the low byte first: 0x00 then 0x02 is 0x0200, or 512.
        answers[i] = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    }
    const uint32_t packetSize = answers[0];
    const uint32_t trailerSize = answers[1];
    // Only the low byte counts as the length: an answer of 0x0104 means 4.
    const uint32_t signatureLength = answers[2] & 0xFF;
    // The grab relies on these: a trailer within one packet, with room for the frame number
    // and the byte count, and a signature that ends before the frame number.
    if (packetSize == 0 || trailerSize > packetSize || trailerSize < kMinTrailerSize ||
        signatureLength > kTrailerFrameNumberOffset) {
        return ZI_CAMERA_ERROR;
    }
    // Zero-filled, so the bytes past the signature's length are defined. A length of 0 skips the
    // request, and the grab then has no trailer mark to check.
    std::array<uint8_t, kMaxSignatureLength> signature{};
    if (signatureLength != 0 &&
        vendorRequestIn(t, kReqSignature, 0, 0, signatureLength, signature.data()) != 0) {
        return ZI_CAMERA_ERROR;
    }
    c.frameFormat = version;
    c.packetSize = packetSize;
    c.trailerSize = trailerSize;
    c.signatureLength = static_cast<int32_t>(signatureLength);
    c.signature = signature;
    return ZI_CAMERA_SUCCESS;
}

// Ready means that the chosen byte of the answer is 0. A failed request ends the polling at once,
// and the caller gets the same error for that as for a board still busy at the last poll.
// statusByte is not checked against the answer's size.
uint16_t pollTransferStatus(zi_transport_t& t, uint16_t value, size_t statusByte) {
    uint8_t status[kStatusAnswerSize] = {};
    for (int poll = 0; poll < kStatusPollLimit; ++poll) {
        if (vendorRequestIn(t, kReqTransferStatus, value, 0, kStatusAnswerSize, status) != 0) {
            return ZI_CAMERA_ERROR;
        }
        if (status[statusByte] == 0) {
            return ZI_CAMERA_SUCCESS;
        }
        if (poll >= kStatusPollsWithoutSleep) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return ZI_CAMERA_ERROR;
}

} // namespace zi
