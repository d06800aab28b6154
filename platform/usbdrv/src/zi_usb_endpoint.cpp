/*
 * Runs USB transfers on one endpoint and reports how each ended and how many bytes moved. The
 * public transfer() calls turn the time-out into a bounded value, hand over to run() of the
 * endpoint's kind and store the result for lastTransfer(). Bulk, interrupt and control use
 * libusb's synchronous calls; isochronous has none, so that kind submits a transfer and handles
 * events until it completes. Endpoints borrow the handle and context and must be gone before the
 * handle is closed.
 */
#include "usbdrv/zi_usb_endpoint.h"

#include <libusb.h>

#include <algorithm>
#include <climits>

namespace zi::usbdrv {

namespace {

UsbTransferStatus statusOfError(int error) {
    switch (error) {
    case LIBUSB_ERROR_TIMEOUT:
        return UsbTransferStatus::TimedOut;
    case LIBUSB_ERROR_PIPE:
        return UsbTransferStatus::Stalled;
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbTransferStatus::NoDevice;
    case LIBUSB_ERROR_OVERFLOW:
        return UsbTransferStatus::Overflow;
    default:
        return UsbTransferStatus::Failed;
    }
}

// An asynchronous transfer reports its end in a different enum from libusb's return codes, hence a
// second mapping. A cancelled transfer falls under Failed.
UsbTransferStatus statusOfTransfer(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return UsbTransferStatus::Completed;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return UsbTransferStatus::TimedOut;
    case LIBUSB_TRANSFER_STALL:
        return UsbTransferStatus::Stalled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbTransferStatus::NoDevice;
    case LIBUSB_TRANSFER_OVERFLOW:
        return UsbTransferStatus::Overflow;
    default:
        return UsbTransferStatus::Failed;
    }
}

// A driver may report more than the transfer asked for; the caller's buffer is the limit.
uint32_t clampedCount(int moved, uint32_t length) {
    return moved <= 0 ? 0 : std::min(static_cast<uint32_t>(moved), length);
}

// Bulk and interrupt transfers go through the same synchronous call of libusb.
using SyncTransfer = int (*)(libusb_device_handle*, unsigned char, unsigned char*, int, int*,
                             unsigned int);

// Refused means that nothing was sent: libusb takes the length as an int, and a null buffer is
// fine only for length 0.
UsbTransferResult runSync(SyncTransfer call, libusb_device_handle* handle, uint8_t address,
                          uint8_t* data, uint32_t length, unsigned timeoutMs) {
    if (length > static_cast<uint32_t>(INT_MAX) || (data == nullptr && length > 0)) {
        return {UsbTransferStatus::Refused, 0};
    }
    int moved = 0;
    const int result = call(handle, address, data, static_cast<int>(length), &moved, timeoutMs);
    const uint32_t bytes = clampedCount(moved, length);
    if (result != 0) {
        // The count is kept on failure too, as a transfer can time out after part of the data: 512
        // of 4096 bytes gives TimedOut with 512.
        return {statusOfError(result), bytes};
    }
    return {UsbTransferStatus::Completed, bytes};
}

// libusb takes 0 as "wait for ever": every transfer here is bounded.
unsigned boundedMs(std::chrono::milliseconds timeout) {
    // Zero and negative time-outs become 1 ms, and values too large for libusb's unsigned argument
    // become UINT_MAX.
    return static_cast<unsigned>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, UINT_MAX));
}

UsbTransferResult sendControl(libusb_device_handle* handle, const UsbControlSetup& setup,
                              uint8_t* data, uint32_t length, unsigned timeoutMs) {
    // The length field of a control request has 16 bits; a larger value would be cut by the cast
    // below.
    if (length > 0xFFFF || (data == nullptr && length > 0)) {
        return {UsbTransferStatus::Refused, 0};
    }
    const int result =
        libusb_control_transfer(handle, setup.requestTypeByte(), setup.request, setup.value,
                                setup.index, data, static_cast<uint16_t>(length), timeoutMs);
    if (result < 0) {
        return {statusOfError(result), 0};
    }
    // No data stage is no failure: a request the device accepted moved its 0 bytes.
    return {UsbTransferStatus::Completed, clampedCount(result, length)};
}

} // namespace

// The low two bits of the attributes hold the transfer type; the higher bits do not affect the
// choice. The caller must be ready for null.
std::unique_ptr<ZIUsbEndpoint> ZIUsbEndpoint::create(libusb_context* context,
                                                     libusb_device_handle* handle,
                                                     const UsbEndpointDescriptor& descriptor) {
    switch (static_cast<UsbTransferType>(descriptor.attributes & 3)) {
    case UsbTransferType::Bulk:
        return std::make_unique<ZIUsbBulkEndpoint>(context, handle, descriptor);
    case UsbTransferType::Interrupt:
        return std::make_unique<ZIUsbInterruptEndpoint>(context, handle, descriptor);
    case UsbTransferType::Isochronous:
        return std::make_unique<ZIUsbIsochronousEndpoint>(context, handle, descriptor);
    case UsbTransferType::Control:
        break;
    }
    // A second control endpoint in an interface: the device's endpoint 0 serves control.
    return nullptr;
}

std::chrono::milliseconds ZIUsbEndpoint::timeout() const {
    std::lock_guard lock(mutex_);
    return timeout_;
}

void ZIUsbEndpoint::setTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    timeout_ = timeout;
}

UsbTransferResult ZIUsbEndpoint::transfer(uint8_t* data, uint32_t length) {
    // timeout() gives the lock back before the transfer starts, so a slow transfer does not block
    // setTimeout() or lastTransfer().
    return transfer(data, length, timeout());
}

UsbTransferResult ZIUsbEndpoint::transfer(uint8_t* data, uint32_t length,
                                          std::chrono::milliseconds timeout) {
    UsbTransferResult result = run(data, length, boundedMs(timeout));
    remember(result);
    return result;
}

UsbTransferResult ZIUsbEndpoint::lastTransfer() const {
    std::lock_guard lock(mutex_);
    return last_;
}

// With transfers on several threads, the one that finishes last is the one remembered.
void ZIUsbEndpoint::remember(const UsbTransferResult& result) {
    std::lock_guard lock(mutex_);
    last_ = result;
}

bool ZIUsbEndpoint::clearHalt() {
    return libusb_clear_halt(handle_, descriptor_.address) == 0;
}

ZIUsbControlEndpoint::ZIUsbControlEndpoint(libusb_context* context, libusb_device_handle* handle,
                                           uint16_t maxPacketSize)
    : ZIUsbEndpoint(
          context, handle,
          UsbEndpointDescriptor{.address = 0, .attributes = 0, .maxPacketSize = maxPacketSize}) {}

// Sets the request that later transfer() calls send. It stays in force until it is replaced.
void ZIUsbControlEndpoint::setRequest(const UsbControlSetup& setup) {
    std::lock_guard lock(requestMutex_);
    next_ = setup;
}

UsbControlSetup ZIUsbControlEndpoint::request() const {
    std::lock_guard lock(requestMutex_);
    return next_;
}

// Takes the setup with the call and leaves the stored request untouched, so a setRequest() on
// another thread cannot change what is sent here. The result is still remembered, as for
// transfer().
UsbTransferResult ZIUsbControlEndpoint::control(const UsbControlSetup& setup, uint8_t* data,
                                                uint32_t length,
                                                std::chrono::milliseconds timeout) {
    UsbTransferResult result = sendControl(handle_, setup, data, length, boundedMs(timeout));
    remember(result);
    return result;
}

UsbTransferResult ZIUsbControlEndpoint::run(uint8_t* data, uint32_t length, unsigned timeoutMs) {
    return sendControl(handle_, request(), data, length, timeoutMs);
}

UsbTransferResult ZIUsbBulkEndpoint::run(uint8_t* data, uint32_t length, unsigned timeoutMs) {
    return runSync(libusb_bulk_transfer, handle_, descriptor_.address, data, length, timeoutMs);
}

UsbTransferResult ZIUsbInterruptEndpoint::run(uint8_t* data, uint32_t length, unsigned timeoutMs) {
    return runSync(libusb_interrupt_transfer, handle_, descriptor_.address, data, length,
                   timeoutMs);
}

namespace {

// libusb calls this on whichever thread is handling events when the transfer ends, also after a
// time-out or a cancel.
void LIBUSB_CALL markDone(libusb_transfer* transfer) {
    *static_cast<int*>(transfer->user_data) = 1;
}

// Bytes per packet: bits 0-10 of wMaxPacketSize, times the extra transactions of a high-speed
// high-bandwidth endpoint (bits 11-12).
uint32_t isochronousPacketBytes(uint16_t maxPacketSize) {
    // For 0x1400 the low bits give 1024 and bits 11-12 give 2 extra transactions, so 1024 * 3 =
    // 3072 bytes.
    return (maxPacketSize & 0x7FFu) * (1u + ((maxPacketSize >> 11) & 3u));
}

} // namespace

UsbTransferResult ZIUsbIsochronousEndpoint::run(uint8_t* data, uint32_t length,
                                                unsigned timeoutMs) {
    const uint32_t packetBytes = isochronousPacketBytes(descriptor_.maxPacketSize);
    if (length == 0) {
        return {UsbTransferStatus::Completed, 0};
    }
    if (data == nullptr || packetBytes == 0 || length > static_cast<uint32_t>(INT_MAX)) {
        return {UsbTransferStatus::Refused, 0};
    }
    // Rounds up: 2500 bytes in packets of 1024 make 3 packets. The sum cannot wrap, since the
    // length is at most INT_MAX.
    const uint32_t packets = (length + packetBytes - 1) / packetBytes;
    libusb_transfer* transfer = libusb_alloc_transfer(static_cast<int>(packets));
    if (transfer == nullptr) {
        return {UsbTransferStatus::Failed, 0};
    }
    int done = 0;
    libusb_fill_iso_transfer(transfer, handle_, descriptor_.address, data, static_cast<int>(length),
                             static_cast<int>(packets), markDone, &done, timeoutMs);
    libusb_set_iso_packet_lengths(transfer, packetBytes);
    // The line above gave every packet the full size. The last gets only the rest, 2500 - 2 * 1024
    // = 452, or the packets would reach past the caller's buffer.
    transfer->iso_packet_desc[packets - 1].length = length - (packets - 1) * packetBytes;

    const int submitted = libusb_submit_transfer(transfer);
    if (submitted != 0) {
        // A transfer that was not submitted gets no callback, so it can be freed at once.
        libusb_free_transfer(transfer);
        return {statusOfError(submitted), 0};
    }
    // libusb cancels the transfer when its time-out runs out and then completes it; the
    // transfer owns the caller's buffer until it has completed, so wait for that in any case.
    while (done == 0) {
        const int handled = libusb_handle_events_completed(context_, &done);
        if (handled < 0 && handled != LIBUSB_ERROR_INTERRUPTED && done == 0) {
            // Even after an event error the loop goes on until the callback has run: `done` lives
            // in this stack frame, and the callback would write to it after a return.
            libusb_cancel_transfer(transfer);
        }
    }
    UsbTransferResult result{statusOfTransfer(transfer->status), 0};
    // Adds up what each packet carried. Packet i starts at i * packetBytes in the buffer, so after
    // a short packet the bytes counted do not lie in one piece.
    for (uint32_t i = 0; i < packets; ++i) {
        const libusb_iso_packet_descriptor& packet = transfer->iso_packet_desc[i];
        result.bytes += std::min(packet.actual_length, packet.length);
    }
    libusb_free_transfer(transfer);
    return result;
}

} // namespace zi::usbdrv
