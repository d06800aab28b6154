// The board driver's device model: a named evaluation board that answers a device-descriptor
// query, vendor control requests and bulk reads. Backends (simulated boards, real boards over
// libusb) implement BoardDevice; the device library only ever sees this interface.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zi::usbdrv {

inline constexpr uint16_t kBoardVendorId = 0x0634;
inline constexpr int kMaxBoards = 32; // "ZIusb-0" .. "ZIusb-31"
inline constexpr std::size_t kDeviceDescriptorSize = 18;
inline constexpr std::size_t kVendorRequestBlockSize = 10;
inline constexpr std::size_t kBulkReadInputSize = 4;

// Control codes of the board driver.
inline constexpr uint32_t IOCTL_ZIUSB_GET_DEVICE_DESCRIPTOR = 0x222004;
inline constexpr uint32_t IOCTL_ZIUSB_VENDOR_REQUEST = 0x222059;
inline constexpr uint32_t IOCTL_ZIUSB_BULK_READ = 0x22204E;

// Every transfer is bounded so a board that stops answering cannot hang its caller.
inline constexpr unsigned kControlTimeoutMs = 1000;
inline constexpr unsigned kBulkTimeoutMs = 2000;

using DeviceDescriptor = std::array<uint8_t, kDeviceDescriptorSize>;

enum class Direction : uint8_t { HostToDevice = 0, DeviceToHost = 1 };

// A decoded vendor request block: byte 0 direction, byte 1 type (2 = vendor), byte 4 request,
// bytes 6-7 wValue and 8-9 wIndex, little-endian.
struct VendorRequest {
    Direction direction = Direction::DeviceToHost;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
};

// How a control request ended. A board that refuses a request (no device at the address it
// names, a request it does not know) fails it at once; one that does not answer at all lets the
// host's control time-out run out. Callers tell the two apart by this, never by how long the
// request took: on a busy machine a refusal can take as long as a time-out.
enum class RequestOutcome : uint8_t { Done, Refused, TimedOut };

using VendorRequestBlock = std::array<uint8_t, kVendorRequestBlockSize>;
VendorRequestBlock encodeVendorRequest(const VendorRequest& request);
// Null when the block is not a well-formed vendor request.
std::optional<VendorRequest> decodeVendorRequest(const uint8_t* block, std::size_t length);

// Fields of the standard device descriptor the library reads (little-endian on the wire).
uint16_t descriptorVendorId(const DeviceDescriptor& descriptor);
uint16_t descriptorProductId(const DeviceDescriptor& descriptor);
uint16_t descriptorRelease(const DeviceDescriptor& descriptor);
DeviceDescriptor makeDeviceDescriptor(uint16_t vendorId, uint16_t productId, uint16_t release);

// One opened board. Implementations are safe to call from two threads at once: control
// requests may arrive while another thread is blocked in bulkRead.
class BoardDevice {
public:
    virtual ~BoardDevice() = default;
    virtual bool readDeviceDescriptor(DeviceDescriptor& out) = 0;
    // `data` holds `length` bytes: the request's data out, or room for the answer in.
    // `transferred` is the number of data bytes moved.
    virtual RequestOutcome controlRequest(const VendorRequest& request, uint8_t* data,
                                          uint32_t length, uint32_t& transferred) = 0;
    bool vendorRequest(const VendorRequest& request, uint8_t* data, uint32_t length,
                       uint32_t& transferred) {
        return controlRequest(request, data, length, transferred) == RequestOutcome::Done;
    }
    // Reads up to `length` bytes of the frame stream; a transfer ends early when the board
    // ends its frame (a short packet). Gives up after `timeout` (the host's bulk time-out for
    // this board) and then succeeds only when some data came.
    virtual bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred,
                          std::chrono::milliseconds timeout) = 0;

    // The board number the driver layer opened this device as ("ZIusb-N"), -1 when the device
    // was made outside it; the driver layer finds the board's bulk time-out by it.
    int boardNumber() const { return boardNumber_; }
    void setBoardNumber(int boardNumber) { boardNumber_ = boardNumber; }

private:
    int boardNumber_ = -1;
};

// A source of boards by number.
class BoardBackend {
public:
    virtual ~BoardBackend() = default;
    // Null when no board with that number is present.
    virtual std::unique_ptr<BoardDevice> openBoard(int boardNumber) = 0;
};

} // namespace zi::usbdrv
