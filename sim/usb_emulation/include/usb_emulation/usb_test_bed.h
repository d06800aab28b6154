// A test bed of emulated USB devices, built on umockdev: sysfs records that libusb enumerates
// and device nodes whose usbdevfs requests are answered in this process (EmulatedUsbDevice).
//
// Programs reach the devices through the umockdev preload (LD_PRELOAD=libumockdev-preload.so.0
// and UMOCKDEV_DIR set to rootDir()); the test bed sets UMOCKDEV_DIR in this process's
// environment, so children inherit it. A process that uses the devices itself must run under
// the preload from its start (see underPreload). One test bed at a time per process: it owns
// the process's UMOCKDEV_DIR.
#pragma once

#include "usb_emulation/emulated_usb_device.h"
#include "usb_emulation/usb_descriptors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zi::usbemu {

inline constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";

class UsbTestBed {
public:
    UsbTestBed();
    ~UsbTestBed();
    UsbTestBed(const UsbTestBed&) = delete;
    UsbTestBed& operator=(const UsbTestBed&) = delete;

    // True when this process runs under the umockdev preload.
    static bool underPreload();

    // Plugs a device into `port` of the emulated bus 1; like the kernel, the bus gives every
    // attachment a new address. Null with `error` set when umockdev refuses.
    EmulatedUsbDevice* plug(std::shared_ptr<sim::SimBoard> board, UsbDescriptorTable descriptors,
                            uint8_t port, std::string& error);
    // Takes the device off the bus: its record and node go; open files of it fail.
    void unplug(EmulatedUsbDevice* device);

    std::string rootDir() const;

private:
    struct Plugged {
        std::unique_ptr<EmulatedUsbDevice> device;
        std::string sysPath;
        std::string devnode;
    };
    void remove(Plugged& plugged);

    struct _UMockdevTestbed* testbed_;
    std::vector<Plugged> plugged_;
    // Unplugged devices live on until the test bed goes: the test bed's thread may still be
    // answering one of their requests.
    std::vector<std::unique_ptr<EmulatedUsbDevice>> unplugged_;
    uint8_t nextAddress_ = 2; // address 1 is the root hub's
};

} // namespace zi::usbemu
