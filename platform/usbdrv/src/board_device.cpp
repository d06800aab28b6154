/*
 * Converts between structured values and the raw bytes they travel as: vendor requests to and from
 * a fixed block, and device descriptors built or read field by field. The encoder and decoder must
 * agree on one layout: direction at byte 0, type at 1, request at 4, value at 6 and index at 8. No
 * state is kept between calls.
 */
#include "usbdrv/board_device.h"

namespace zi::usbdrv {

namespace {
constexpr uint8_t kVendorRequestType = 2;

uint16_t littleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
// Low byte first: 0x1234 is stored as 0x34, 0x12, which littleEndian16 turns back into 0x1234.
void putLittleEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}
} // namespace

VendorRequestBlock encodeVendorRequest(const VendorRequest& request) {
    VendorRequestBlock block{};
    block[0] = static_cast<uint8_t>(request.direction);
    block[1] = kVendorRequestType;
    block[4] = request.request;
    putLittleEndian16(&block[6], request.value);
    putLittleEndian16(&block[8], request.index);
    return block;
}

std::optional<VendorRequest> decodeVendorRequest(const uint8_t* block, std::size_t length) {
    // The null and length tests come first so that no byte is read from a missing or short block.
    // A direction above 1 is refused, which leaves 0 for the host-to-device case below.
    if (block == nullptr || length < kVendorRequestBlockSize || block[0] > 1 ||
        block[1] != kVendorRequestType) {
        return std::nullopt;
    }
    VendorRequest request;
    request.direction = block[0] == 1 ? Direction::DeviceToHost : Direction::HostToDevice;
    request.request = block[4];
    request.value = littleEndian16(&block[6]);
    request.index = littleEndian16(&block[8]);
    return request;
}

uint16_t descriptorVendorId(const DeviceDescriptor& d) {
    return littleEndian16(&d[8]);
}
uint16_t descriptorProductId(const DeviceDescriptor& d) {
    return littleEndian16(&d[10]);
}
uint16_t descriptorRelease(const DeviceDescriptor& d) {
    return littleEndian16(&d[12]);
}

DeviceDescriptor makeDeviceDescriptor(uint16_t vendorId, uint16_t productId, uint16_t release) {
    // Bytes not set below stay 0, including the string indexes at 14 to 16, which means no
    // strings.
    DeviceDescriptor d{};
    d[0] = static_cast<uint8_t>(kDeviceDescriptorSize); // bLength
    d[1] = 1;                                           // DEVICE descriptor type
    putLittleEndian16(&d[2], 0x0200);                   // USB 2.0
    d[7] = 64;                                          // endpoint 0 packet size
    putLittleEndian16(&d[8], vendorId);
    putLittleEndian16(&d[10], productId);
    putLittleEndian16(&d[12], release);
    d[17] = 1; // one configuration
    return d;
}

} // namespace zi::usbdrv
