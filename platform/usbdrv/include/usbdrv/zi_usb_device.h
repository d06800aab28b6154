// One opened USB device on libusb: its device descriptor and strings, its configurations with
// their interfaces and endpoints, the control endpoint, and the endpoints of interface 0 at its
// current alternate setting. The real-board backend of the driver layer opens the boards
// through it.
//
// Every failure is a result (open, close) with a message in lastError(); nothing throws.
#pragma once

#include "usbdrv/board_device.h"
#include "usbdrv/zi_usb_endpoint.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace zi::usbdrv {

// A libusb context; the devices opened in it hold it for as long as they are open.
class UsbContext {
public:
    // Null when libusb cannot start (no USB support on the machine).
    static std::shared_ptr<UsbContext> create();
    ~UsbContext();
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;
    libusb_context* get() const { return context_; }

private:
    explicit UsbContext(libusb_context* context) : context_(context) {}
    libusb_context* context_;
};

// The present devices with the boards' vendor id (0x0634) in bus and address order. The list
// holds a reference to each device until it is destroyed.
class UsbBoardList {
public:
    explicit UsbBoardList(const UsbContext& context);
    ~UsbBoardList();
    UsbBoardList(const UsbBoardList&) = delete;
    UsbBoardList& operator=(const UsbBoardList&) = delete;
    const std::vector<libusb_device*>& devices() const { return boards_; }

private:
    libusb_device** list_ = nullptr;
    std::vector<libusb_device*> boards_;
};

// Where a device is attached: the bus, the address the bus gave it and the ports from the root
// hub down. The address changes with every attachment; bus and ports stay with the socket.
struct UsbDeviceLocation {
    uint8_t bus = 0;
    uint8_t address = 0;
    std::vector<uint8_t> portPath;
    bool operator==(const UsbDeviceLocation&) const = default;
};
UsbDeviceLocation locationOf(libusb_device* device);

struct UsbInterfaceInfo {
    uint8_t number = 0;
    uint8_t alternateSetting = 0;
    uint8_t numEndpoints = 0; // as the descriptor says; `endpoints` keeps at most eight
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    // The interface descriptors of the configuration with this number: its alternate settings.
    uint8_t alternateSettingCount = 0;
    std::vector<UsbEndpointDescriptor> endpoints;
};

struct UsbConfigurationInfo {
    uint8_t configurationValue = 0;
    uint8_t numInterfaces = 0;
    uint8_t attributes = 0;
    uint8_t maxPower = 0;
    uint16_t totalLength = 0;
    // One entry per interface descriptor (each alternate setting is one), at most eight.
    std::vector<UsbInterfaceInfo> interfaces;
};

inline constexpr std::size_t kUsbMaxConfigurations = 8;
inline constexpr std::size_t kUsbMaxInterfaces = 8;
inline constexpr std::size_t kUsbMaxEndpoints = 8;

// Walks the descriptors of a configuration: within `length` bytes and the configuration's own
// total length, by each descriptor's length byte (a length below 2 ends the walk). Interface
// descriptors collect the endpoint descriptors that follow them; descriptors of other kinds
// (class-specific ones) are skipped; interfaces and endpoints beyond eight are ignored.
UsbConfigurationInfo parseConfigurationDescriptor(const uint8_t* bytes, std::size_t length);

// The board driver's information queries (a version, two texts, two numbers) have no
// counterpart on libusb; they read as 0, as an unanswered query does.
struct UsbDriverInformation {
    uint8_t version = 0;
    std::array<uint8_t, 256> text1{};
    std::array<uint8_t, 256> text2{};
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

enum class UsbOpenFailure : uint8_t {
    None,
    NotFound,        // no device with that index
    Permission,      // the device node may not be opened by this user
    Busy,            // another program holds interface 0
    NoDevice,        // the device went away while it was opened
    NoConfiguration, // the device offers no configuration
    BadDescriptor,   // a descriptor could not be read or makes no sense
    Failed,
};

class ZIUsbDevice {
public:
    static constexpr std::size_t kStringBytes = 256; // UTF-16 text of a string, at most
    static constexpr std::chrono::milliseconds kDescriptorTimeout{5000};

    explicit ZIUsbDevice(std::shared_ptr<UsbContext> context);
    ~ZIUsbDevice();
    ZIUsbDevice(const ZIUsbDevice&) = delete;
    ZIUsbDevice& operator=(const ZIUsbDevice&) = delete;

    // The number of present boards.
    int countDevices() const;
    // Opens board `index` of the present boards (bus and address order). An index beyond the
    // present boards opens nothing.
    bool open(int index);
    // Opens a device the caller found in this context.
    bool open(libusb_device* device);
    // The serial number of a device, read without claiming it; empty when it has none or
    // cannot be opened.
    static std::u16string readSerialNumber(const std::shared_ptr<UsbContext>& context,
                                           libusb_device* device);
    // Releases the interface and closes the device; true when there was nothing to release or
    // the release succeeded.
    bool close();
    bool isOpen() const { return handle_ != nullptr; }
    const std::string& lastError() const { return lastError_; }
    UsbOpenFailure lastFailure() const { return lastFailure_; }

    const DeviceDescriptor& deviceDescriptor() const { return descriptor_; }
    uint16_t vendorId() const { return descriptorVendorId(descriptor_); }
    uint16_t productId() const { return descriptorProductId(descriptor_); }
    uint16_t release() const { return descriptorRelease(descriptor_); }
    uint8_t maxPacketSize0() const { return descriptor_[7]; }
    uint8_t manufacturerIndex() const { return descriptor_[14]; }
    uint8_t productIndex() const { return descriptor_[15]; }
    uint8_t serialNumberIndex() const { return descriptor_[16]; }
    uint8_t numConfigurations() const { return descriptor_[17]; }

    // The language of the strings: 0x0409 when the device lists it, else its first; 0 when
    // the device has no strings.
    uint16_t languageId() const { return languageId_; }
    const std::u16string& manufacturer() const { return manufacturer_; }
    const std::u16string& product() const { return product_; }
    const std::u16string& serialNumber() const { return serialNumber_; }
    const UsbDriverInformation& driverInformation() const { return driverInformation_; }

    const std::vector<UsbConfigurationInfo>& configurations() const { return configurations_; }
    ZIUsbControlEndpoint* controlEndpoint() const { return control_.get(); }
    int selectedInterface() const { return selectedInterface_; }
    int selectedAlternateSetting() const { return selectedAlternateSetting_; }
    // The first endpoint of a kind and direction in the selected interface; null when it has
    // none. Control is endpoint 0 (controlEndpoint).
    ZIUsbEndpoint* endpoint(UsbTransferType type, bool in) const;
    ZIUsbEndpoint* firstBulkIn() const { return endpoint(UsbTransferType::Bulk, true); }

    // Claims the interface, reads its current alternate setting from the device and fills the
    // endpoint slots from it. A failure closes the device.
    bool selectInterface(uint8_t number);

    UsbDeviceLocation location() const { return location_; }

private:
    bool openHandle(libusb_device* device);
    bool readDeviceDescriptorAndStrings();
    bool fail(UsbOpenFailure failure, std::string message);
    UsbTransferResult readDescriptor(uint8_t type, uint8_t index, uint16_t language,
                                     std::vector<uint8_t>& out, uint16_t length);
    void readStrings();
    std::u16string readString(uint8_t index);
    bool readConfigurations();
    void clear();

    std::shared_ptr<UsbContext> context_;
    libusb_device_handle* handle_ = nullptr;
    UsbDeviceLocation location_;
    DeviceDescriptor descriptor_{};
    uint16_t languageId_ = 0;
    std::u16string manufacturer_, product_, serialNumber_;
    UsbDriverInformation driverInformation_;
    std::vector<UsbConfigurationInfo> configurations_;
    std::unique_ptr<ZIUsbControlEndpoint> control_;
    int selectedInterface_ = -1; // the claimed interface, -1 when none
    int selectedAlternateSetting_ = 0;
    // Slots by transfer type (isochronous, bulk, interrupt) and direction (out, in).
    std::array<std::array<std::unique_ptr<ZIUsbEndpoint>, 2>, 3> slots_;
    std::string lastError_;
    UsbOpenFailure lastFailure_ = UsbOpenFailure::None;
};

} // namespace zi::usbdrv
