// The board driver as the device library sees it: boards opened by their device name
// "ZIusb-N" and spoken to through three control codes.
//
// The boards come from one backend, chosen when a board is opened:
//   1. a backend installed in-process with setBackendOverride (tests);
//   2. simulated boards when the environment variable ZIUSB_SIM is set (see sim/README.md),
//      served by the simulator module libzisim.so, which is loaded only then;
//   3. real boards over libusb otherwise.
#pragma once

#include "usbdrv/board_device.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zi::usbdrv {

// "ZIusb-N" with N 0..31 gives N; anything else gives nothing.
std::optional<int> parseBoardName(std::string_view name);
std::string boardName(int boardNumber);

// Opens the named board on the active backend. Null when the name is not a board name, the
// board is absent, or the backend could not be set up (see lastBackendError).
std::unique_ptr<BoardDevice> openBoard(std::string_view name);

// The driver's control-code entry with the buffers of the board driver:
//   IOCTL_ZIUSB_GET_DEVICE_DESCRIPTOR: no input; 18 bytes out.
//   IOCTL_ZIUSB_VENDOR_REQUEST: the 10-byte request block in; the data buffer out (both
//     directions: for a host-to-device request the buffer holds the data sent).
//   IOCTL_ZIUSB_BULK_READ: 4 zero bytes in; the frame data out.
// Returns false for an unknown code, a malformed input or a failed transfer.
bool ioControl(BoardDevice& device, uint32_t code, const void* input, uint32_t inputLength,
               void* output, uint32_t outputLength, uint32_t* bytesReturned);

// Whether the last ioControl of the calling thread failed because the board let the control
// time-out run out (it did not answer), rather than refusing the request.
bool lastIoControlTimedOut();

// Installs a backend for this process, in place of the environment's choice; null restores
// the environment's choice.
void setBackendOverride(std::shared_ptr<BoardBackend> backend);

// Why the environment's backend could not be set up (a malformed or empty ZIUSB_SIM, or a
// simulator module that cannot be loaded), empty otherwise. ZIUSB_SIM is read and its boards
// built once for each value it takes; a failure is reported once on standard error.
std::string lastBackendError();

} // namespace zi::usbdrv
