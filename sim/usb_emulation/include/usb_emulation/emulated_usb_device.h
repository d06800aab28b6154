// One emulated USB device behind the umockdev preload: it answers the usbdevfs requests libusb
// makes on the device node (claim, release and set interface, capabilities, submit, reap and
// discard URB, clear halt) in the process that set up the test bed. Standard control requests
// are answered from the descriptor table; vendor requests and the bulk-in stream from a
// SimBoard, through its public interface only, as the other end of a USB cable would.
//
// URBs are served on two threads of the device (one for endpoint 0, one for the board's
// bulk-in endpoint), so a board that takes its time never blocks the preload's socket thread.
// A URB the board leaves unanswered (a stalled read) stays in flight until the host discards
// it; bytes the board sent for a URB the host had already discarded stay in the device and go
// out with the next read, as on a real link.
#pragma once

#include "usb_emulation/usb_descriptors.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace zi::sim {
class SimBoard;
}

namespace zi::usbemu {

struct EmulatedDeviceCounts {
    uint64_t submitted = 0;    // URBs the host submitted
    uint64_t discarded = 0;    // URBs the host discarded while they were in flight
    uint64_t clearedHalts = 0; // clear-halt requests
    uint64_t claims = 0;       // successful interface claims
};

class EmulatedUsbDevice {
public:
    // `board` may be null: the device then answers standard requests only.
    EmulatedUsbDevice(std::shared_ptr<sim::SimBoard> board, UsbDescriptorTable descriptors);
    ~EmulatedUsbDevice();
    EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
    EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

    const UsbDescriptorTable& descriptors() const;
    const std::shared_ptr<sim::SimBoard>& board() const;

    // --- faults of the USB side ---
    // Another program holds the interfaces: claims fail as busy.
    void holdInterfaces(bool held);
    // The next `count` bulk-in URBs find the endpoint halted; it stays halted (every URB
    // stalls) until the host clears the halt.
    void haltBulkIn(int count);

    // The device is taken off the bus: every request fails as for a vanished device.
    void disconnect();

    EmulatedDeviceCounts counts() const;

    // Serves the device node `devnode` of `testbed`; `signalPath` is the node's file in the
    // test bed, which the device turns into its readiness signal (see the .cpp). False with
    // `error` set when umockdev refuses.
    bool attach(UMockdevTestbed* testbed, const std::string& devnode, const std::string& signalPath,
                std::string& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zi::usbemu
