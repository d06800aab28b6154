// The endpoints of an opened USB device (ZIUsbDevice): the control endpoint and the data
// endpoints of the selected interface, one class per transfer type, all on libusb.
//
// A transfer waits at most the endpoint's time-out; libusb cancels a transfer that runs out of
// time and the call returns only once the cancellation has completed, so no transfer is left
// in flight behind a failed call. Failures are results, never exceptions.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

struct libusb_context;
struct libusb_device_handle;

namespace zi::usbdrv {

// The time-out of an endpoint until its owner sets another.
inline constexpr std::chrono::milliseconds kUsbEndpointDefaultTimeout{10000};

enum class UsbTransferType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// The fields of a standard endpoint descriptor (type 5, 7 bytes).
struct UsbEndpointDescriptor {
    uint8_t length = 7;
    uint8_t descriptorType = 5;
    uint8_t address = 0; // bit 7 set: the endpoint sends to the host
    uint8_t attributes = 0;
    uint16_t maxPacketSize = 0;
    uint8_t interval = 0;
};

enum class UsbTransferStatus : uint8_t {
    Completed,
    TimedOut, // cancelled when the time-out ran out; the bytes that came before count
    Stalled,  // the endpoint answered with a stall (halted, or a request it refuses)
    NoDevice, // the device is gone
    Overflow, // the device sent more than the transfer had room for
    Refused,  // the arguments cannot be carried (a length beyond the transfer's limit)
    Failed,
};

struct UsbTransferResult {
    UsbTransferStatus status = UsbTransferStatus::Failed;
    uint32_t bytes = 0; // data bytes moved, never more than the caller's length
    bool completed() const { return status == UsbTransferStatus::Completed; }
};

class ZIUsbEndpoint {
public:
    virtual ~ZIUsbEndpoint() = default;
    ZIUsbEndpoint(const ZIUsbEndpoint&) = delete;
    ZIUsbEndpoint& operator=(const ZIUsbEndpoint&) = delete;

    // The data endpoint class for the descriptor's transfer type.
    static std::unique_ptr<ZIUsbEndpoint> create(libusb_context* context,
                                                 libusb_device_handle* handle,
                                                 const UsbEndpointDescriptor& descriptor);

    const UsbEndpointDescriptor& descriptor() const { return descriptor_; }
    UsbTransferType transferType() const {
        return static_cast<UsbTransferType>(descriptor_.attributes & 3);
    }
    uint8_t address() const { return descriptor_.address; }
    bool isIn() const { return (descriptor_.address & 0x80) != 0; }
    uint16_t maxPacketSize() const { return descriptor_.maxPacketSize; }
    uint8_t interval() const { return descriptor_.interval; }

    std::chrono::milliseconds timeout() const;
    void setTimeout(std::chrono::milliseconds timeout);

    // Moves up to `length` bytes in the endpoint's direction within the endpoint's time-out.
    UsbTransferResult transfer(uint8_t* data, uint32_t length);
    UsbTransferResult transfer(uint8_t* data, uint32_t length, std::chrono::milliseconds timeout);
    // The outcome of the last transfer on this endpoint.
    UsbTransferResult lastTransfer() const;

    // Clears a halt (stall) condition of the endpoint on the device and in the host's toggle.
    bool clearHalt();

protected:
    ZIUsbEndpoint(libusb_context* context, libusb_device_handle* handle,
                  const UsbEndpointDescriptor& descriptor)
        : context_(context), handle_(handle), descriptor_(descriptor) {}
    // `timeoutMs` is at least 1: libusb takes 0 as "wait for ever".
    virtual UsbTransferResult run(uint8_t* data, uint32_t length, unsigned timeoutMs) = 0;
    void remember(const UsbTransferResult& result);

    libusb_context* const context_;
    libusb_device_handle* const handle_;
    const UsbEndpointDescriptor descriptor_;

private:
    mutable std::mutex mutex_; // guards timeout_ and last_
    std::chrono::milliseconds timeout_ = kUsbEndpointDefaultTimeout;
    UsbTransferResult last_{UsbTransferStatus::Completed, 0};
};

enum class UsbRequestType : uint8_t { Standard = 0, Class = 1, Vendor = 2 };
enum class UsbRecipient : uint8_t { Device = 0, Interface = 1, Endpoint = 2, Other = 3 };

// The setup of one control request.
struct UsbControlSetup {
    UsbRequestType type = UsbRequestType::Vendor;
    UsbRecipient recipient = UsbRecipient::Device;
    bool in = true; // device to host
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint8_t requestTypeByte() const {
        return static_cast<uint8_t>((in ? 0x80 : 0) | static_cast<uint8_t>(type) << 5 |
                                    static_cast<uint8_t>(recipient));
    }
};

// Endpoint 0. A request with no data stage that the device accepts completes with 0 bytes.
class ZIUsbControlEndpoint final : public ZIUsbEndpoint {
public:
    ZIUsbControlEndpoint(libusb_context* context, libusb_device_handle* handle,
                         uint16_t maxPacketSize);

    // The request the next transfer() sends.
    void setRequest(const UsbControlSetup& setup);
    UsbControlSetup request() const;

    // One request with its own setup, for callers that share the endpoint between threads.
    UsbTransferResult control(const UsbControlSetup& setup, uint8_t* data, uint32_t length,
                              std::chrono::milliseconds timeout);

private:
    UsbTransferResult run(uint8_t* data, uint32_t length, unsigned timeoutMs) override;
    mutable std::mutex requestMutex_; // guards next_
    UsbControlSetup next_;
};

// A bulk endpoint: an in-transfer ends early at the device's short packet.
class ZIUsbBulkEndpoint final : public ZIUsbEndpoint {
public:
    ZIUsbBulkEndpoint(libusb_context* context, libusb_device_handle* handle,
                      const UsbEndpointDescriptor& descriptor)
        : ZIUsbEndpoint(context, handle, descriptor) {}

private:
    UsbTransferResult run(uint8_t* data, uint32_t length, unsigned timeoutMs) override;
};

class ZIUsbInterruptEndpoint final : public ZIUsbEndpoint {
public:
    ZIUsbInterruptEndpoint(libusb_context* context, libusb_device_handle* handle,
                           const UsbEndpointDescriptor& descriptor)
        : ZIUsbEndpoint(context, handle, descriptor) {}

private:
    UsbTransferResult run(uint8_t* data, uint32_t length, unsigned timeoutMs) override;
};

// An isochronous endpoint: a transfer goes out as one packet per maximum packet size, through
// libusb's asynchronous interface. In-data lands at the packets' offsets; the byte count is
// the sum of what the packets carried.
class ZIUsbIsochronousEndpoint final : public ZIUsbEndpoint {
public:
    ZIUsbIsochronousEndpoint(libusb_context* context, libusb_device_handle* handle,
                             const UsbEndpointDescriptor& descriptor)
        : ZIUsbEndpoint(context, handle, descriptor) {}

private:
    UsbTransferResult run(uint8_t* data, uint32_t length, unsigned timeoutMs) override;
};

} // namespace zi::usbdrv
