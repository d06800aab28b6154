/*
 * Gives a camera record its table of seven board operations, each of which ends in a vendor
 * request on that camera's transport. The raw request passes its arguments straight through, while
 * the six memory operations choose a request code and share one read and one write helper. A call
 * on a record without a transport returns ZI_CAMERA_ERROR and sends nothing.
 */
#include "board_ops.h"

#include "transport.h"

namespace zi {

namespace {

uint16_t boardVendorRequest(_zi_camera_t* cam, uint8_t request, uint8_t direction, uint16_t wValue,
                            uint16_t wIndex, uint16_t length, uint8_t* data,
                            uint32_t* bytesReturned) {
    if (cam == nullptr || cam->transport == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    return vendorRequest(*cam->transport, request, direction, wValue, wIndex, length, data,
                         bytesReturned);
}

uint16_t readMemory(_zi_camera_t* cam, uint8_t request, uint16_t address, uint8_t* value) {
    // The null checks come first, so firmwareLevel gets a real record. On this refusal the
    // caller's value stays untouched.
    if (cam == nullptr || cam->transport == nullptr || value == nullptr ||
        firmwareLevel(cam) < kFirmwareBoardMemory) {
        return ZI_CAMERA_ERROR;
    }
    return vendorRequestIn(*cam->transport, request, address, 0, 1, value);
}

uint16_t writeMemory(_zi_camera_t* cam, uint8_t request, uint16_t address, uint8_t high,
                     uint8_t low) {
    if (cam == nullptr || cam->transport == nullptr || firmwareLevel(cam) < kFirmwareBoardMemory) {
        return ZI_CAMERA_ERROR;
    }
    const uint8_t data = low;
    // The low byte travels twice: high 0x12 and low 0x34 give the word 0x1234 and the data byte
    // 0x34.
    return vendorRequestOut(*cam->transport, request, address,
                            static_cast<uint16_t>(high << 8 | low), 1, &data);
}

uint16_t readBoardMem1(_zi_camera_t* cam, uint16_t address, uint8_t* value) {
    return readMemory(cam, kReqReadMemory1, address, value);
}
uint16_t writeBoardMem1(_zi_camera_t* cam, uint16_t address, uint8_t high, uint8_t low) {
    return writeMemory(cam, kReqWriteMemory1, address, high, low);
}
uint16_t readBoardMem2(_zi_camera_t* cam, uint16_t address, uint8_t* value) {
    return readMemory(cam, kReqReadMemory2, address, value);
}
uint16_t writeBoardMem2(_zi_camera_t* cam, uint16_t address, uint8_t high, uint8_t low) {
    return writeMemory(cam, kReqWriteMemory2, address, high, low);
}
// Board memory 3 has 8-bit addresses.
uint16_t readBoardMem3(_zi_camera_t* cam, uint16_t address, uint8_t* value) {
    // The cast keeps the low eight bits, so address 0x0123 reads 0x23.
    return readMemory(cam, kReqReadMemory3, static_cast<uint8_t>(address), value);
}
uint16_t writeBoardMem3(_zi_camera_t* cam, uint16_t address, uint8_t high, uint8_t low) {
    return writeMemory(cam, kReqWriteMemory3, static_cast<uint8_t>(address), high, low);
}

} // namespace

// The initializers must keep the slot order of zi_boardOps_t. The table is allocated per camera
// and closeCamera deletes it, so this runs once per record.
void installBoardOperations(_zi_camera_t* cam) {
    cam->boardOps =
        new zi_boardOps_t{boardVendorRequest, readBoardMem1, writeBoardMem1, readBoardMem2,
                          writeBoardMem2,     readBoardMem3, writeBoardMem3};
}

} // namespace zi
