/*
 * Finds attached boards through libusb, opens one and turns its descriptors into endpoint objects
 * ready for transfers. Opening runs in a fixed order: take the handle, read the device descriptor
 * and strings over endpoint 0, read the configurations, then claim interface 0 and fill the
 * endpoint slots from its current alternate setting. Each step relies on what the one before
 * stored. A step that fails goes through fail(), which closes the device again and keeps only the
 * reason, so there is no half-open state to handle. The shared context outlives the handle,
 * because the device holds a reference to it.
 */
#include "usbdrv/zi_usb_device.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>

namespace zi::usbdrv {

namespace {

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorString = 3;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr uint8_t kRequestGetDescriptor = 6;
constexpr uint8_t kRequestGetInterface = 0x0A;
constexpr uint16_t kLanguageEnglishUs = 0x0409;
// These are the smallest lengths the parser accepts. A longer descriptor is still read for its
// first bytes and then skipped by its own length byte.
constexpr std::size_t kConfigurationHeaderSize = 9;
constexpr std::size_t kInterfaceDescriptorSize = 9;
constexpr std::size_t kEndpointDescriptorSize = 7;
// A string descriptor's length is one byte: 255 bytes hold every string a device can have.
constexpr uint16_t kStringDescriptorRequest = 255;

// USB sends 16-bit fields low byte first: the bytes 09 04 give 0x0409. The caller must have
// checked that two bytes are there.
uint16_t le16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The bytes a descriptor really has: its length byte, but never more than arrived.
std::size_t validDescriptorBytes(const std::vector<uint8_t>& bytes, uint8_t type) {
    // The size test comes first because it guards the read of the type byte. A wrong type gives 0,
    // which callers treat as no content.
    if (bytes.size() < 2 || bytes[1] != type) {
        return 0;
    }
    // A length byte of 18 with 10 bytes arrived gives 10, and a length byte of 4 with 6 arrived
    // gives 4.
    return std::min<std::size_t>(bytes[0], bytes.size());
}

// Bus 1, address 7 gives /dev/bus/usb/001/007, the node whose permissions decide whether libusb
// can open the board.
std::string deviceNode(const UsbDeviceLocation& location) {
    char path[40];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", location.bus, location.address);
    return path;
}

} // namespace

// Null when libusb cannot start. ZIUsbDevice accepts a null context: it then counts no boards and
// every open fails with NotFound.
std::shared_ptr<UsbContext> UsbContext::create() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        return nullptr;
    }
    return std::shared_ptr<UsbContext>(new UsbContext(context));
}

// libusb must be shut down only after the last handle on the context is closed. Sharing the
// context by shared_ptr keeps that order, since ~ZIUsbDevice closes its handle before its context_
// member is released.
UsbContext::~UsbContext() {
    libusb_exit(context_);
}

// Collects the boards by vendor id and sorts them by bus, then address. A negative count from
// libusb means failure and skips the loop, which leaves the list empty.
UsbBoardList::UsbBoardList(const UsbContext& context) {
    const ssize_t count = libusb_get_device_list(context.get(), &list_);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        // The descriptor comes from libusb's own copy, so nothing is opened here: a board in use
        // or without permission still counts and keeps its place in the order.
        if (libusb_get_device_descriptor(list_[i], &descriptor) == 0 &&
            descriptor.idVendor == kBoardVendorId) {
            boards_.push_back(list_[i]);
        }
    }
    // Bus decides first, so bus 1 address 9 comes before bus 2 address 3. libusb promises no order
    // of its own, and an index into devices() needs one.
    std::sort(boards_.begin(), boards_.end(), [](libusb_device* a, libusb_device* b) {
        const uint8_t busA = libusb_get_bus_number(a);
        const uint8_t busB = libusb_get_bus_number(b);
        if (busA != busB) {
            return busA < busB;
        }
        return libusb_get_device_address(a) < libusb_get_device_address(b);
    });
}

// The 1 also drops the list's reference on each device. Pointers from devices() are therefore good
// only while this list lives, unless something else, such as an open handle, holds a reference.
UsbBoardList::~UsbBoardList() {
    if (list_ != nullptr) {
        libusb_free_device_list(list_, 1);
    }
}

// Needs no open handle. The port path stays empty when libusb reports no ports, as for a root hub,
// or returns an error, which is negative.
UsbDeviceLocation locationOf(libusb_device* device) {
    UsbDeviceLocation location;
    location.bus = libusb_get_bus_number(device);
    location.address = libusb_get_device_address(device);
    uint8_t ports[8] = {};
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth > 0) {
        location.portPath.assign(ports, ports + depth);
    }
    return location;
}

// Walks the chain of descriptors by their length bytes. One interface with two endpoints is 9 + 9
// + 7 + 7 = 32 bytes, visited at positions 0, 9, 18 and 25. A block that is no configuration gives
// an empty result; one that is cut short gives what was complete before the cut.
UsbConfigurationInfo parseConfigurationDescriptor(const uint8_t* bytes, std::size_t length) {
    UsbConfigurationInfo info;
    if (bytes == nullptr || length < kConfigurationHeaderSize ||
        bytes[1] != kDescriptorConfiguration) {
        return info;
    }
    info.numInterfaces = bytes[4];
    info.configurationValue = bytes[5];
    info.attributes = bytes[7];
    info.maxPower = bytes[8];
    info.totalLength = le16(&bytes[2]);
    // Neither the claimed nor the received length is enough alone. If 32 bytes are claimed but 20
    // arrived, the endpoint at 18 would end at 25, so the walk stops there.
    const std::size_t end = std::min<std::size_t>(length, info.totalLength);
    // Indexed by the interface number, a single byte, so 256 entries cover every value.
    std::array<uint8_t, 256> settingsPerNumber{};
    int current = -1; // the interface that collects endpoints; -1 when it was not kept
    std::size_t position = 0;
    // Two bytes must remain, because the length and the type are read before anything else is
    // checked.
    while (position + 2 <= end) {
        const uint8_t descriptorLength = bytes[position];
        const uint8_t type = bytes[position + 1];
        // A length below 2 would never advance; one past the end is cut off.
        if (descriptorLength < 2 || position + descriptorLength > end) {
            break;
        }
        const uint8_t* d = bytes + position;
        if (position == 0) {
            // The configuration descriptor itself.
        } else if (type == kDescriptorInterface && descriptorLength >= kInterfaceDescriptorSize) {
            // Each alternate setting has its own interface descriptor with the same number.
            // Counting happens before the size limit below, so settings that are not kept are
            // counted too.
            ++settingsPerNumber[d[2]];
            // Reset before the limit is tested: otherwise the endpoints of an interface that was
            // dropped would be added to the one kept before it.
            current = -1;
            if (info.interfaces.size() < kUsbMaxInterfaces) {
                UsbInterfaceInfo interface;
                interface.number = d[2];
                interface.alternateSetting = d[3];
                interface.numEndpoints = d[4];
                interface.interfaceClass = d[5];
                interface.interfaceSubClass = d[6];
                interface.interfaceProtocol = d[7];
                info.interfaces.push_back(interface);
                current = static_cast<int>(info.interfaces.size()) - 1;
            }
        } else if (type == kDescriptorEndpoint && descriptorLength >= kEndpointDescriptorSize &&
                   current >= 0) {
            // An endpoint descriptor does not name its interface; it belongs to the interface
            // descriptor it follows.
            std::vector<UsbEndpointDescriptor>& endpoints =
                info.interfaces[static_cast<std::size_t>(current)].endpoints;
            if (endpoints.size() < kUsbMaxEndpoints) {
                endpoints.push_back({.length = d[0],
                                     .descriptorType = d[1],
                                     .address = d[2],
                                     .attributes = d[3],
                                     .maxPacketSize = le16(&d[4]),
                                     .interval = d[6]});
            }
        }
        // Class-specific and other descriptors between them carry nothing this layer uses.
        position += descriptorLength;
    }
    // Done after the walk, since the count for a number is final only when the last descriptor has
    // been seen. All kept settings of one interface get the same count.
    for (UsbInterfaceInfo& interface : info.interfaces) {
        interface.alternateSettingCount = settingsPerNumber[interface.number];
    }
    return info;
}

ZIUsbDevice::ZIUsbDevice(std::shared_ptr<UsbContext> context) : context_(std::move(context)) {}

ZIUsbDevice::~ZIUsbDevice() {
    close();
}

int ZIUsbDevice::countDevices() const {
    if (!context_) {
        return 0;
    }
    return static_cast<int>(UsbBoardList(*context_).devices().size());
}

// Opens the board at this place in bus and address order. The number holds only for the list made
// here: plugging or unplugging a board can shift it.
bool ZIUsbDevice::open(int index) {
    close();
    if (!context_) {
        return fail(UsbOpenFailure::NotFound, "USB is not available");
    }
    UsbBoardList boards(*context_);
    // An index beyond the present boards opens none of them: taking the last one instead
    // would let one board answer under every higher number.
    if (index < 0 || static_cast<std::size_t>(index) >= boards.devices().size()) {
        return fail(UsbOpenFailure::NotFound, "no board " + std::to_string(index) + " (" +
                                                  std::to_string(boards.devices().size()) +
                                                  " present)");
    }
    // `boards` has to stay alive across this call, as it holds the reference that keeps the device
    // pointer valid until libusb_open takes its own.
    return open(boards.devices()[static_cast<std::size_t>(index)]);
}

bool ZIUsbDevice::open(libusb_device* device) {
    // The order matters, and the first failure ends the chain. The failing step has already closed
    // the device and recorded the reason, so plain false is enough here.
    if (!openHandle(device) || !readDeviceDescriptorAndStrings() || !readConfigurations()) {
        return false;
    }
    // selectInterface falls back on the first configuration without checking that there is one, so
    // an empty list must be stopped here.
    if (configurations_.empty()) {
        return fail(UsbOpenFailure::NoConfiguration, "the device has no configuration");
    }
    // Replaces the control endpoint made in openHandle, now with the packet size from the
    // descriptor the device itself sent.
    control_ = std::make_unique<ZIUsbControlEndpoint>(context_->get(), handle_, maxPacketSize0());
    return selectInterface(0);
}

// Reads the serial number through a temporary device that claims no interface, so it can also work
// for a board another program is using. An empty result can mean that the open failed or that the
// board has no serial number.
std::u16string ZIUsbDevice::readSerialNumber(const std::shared_ptr<UsbContext>& context,
                                             libusb_device* device) {
    ZIUsbDevice probe(context);
    if (!probe.openHandle(device) || !probe.readDeviceDescriptorAndStrings()) {
        return {};
    }
    return probe.serialNumber_;
}

// Gets the handle and a control endpoint, the minimum for reading descriptors. It clears the last
// error itself because close() leaves that in place.
bool ZIUsbDevice::openHandle(libusb_device* device) {
    close();
    lastError_.clear();
    lastFailure_ = UsbOpenFailure::None;
    if (!context_ || device == nullptr) {
        return fail(UsbOpenFailure::NotFound, "no such device");
    }
    // Set before the open is tried, because the failure messages below name the device node.
    location_ = locationOf(device);
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened != 0) {
        switch (opened) {
        case LIBUSB_ERROR_ACCESS:
            return fail(UsbOpenFailure::Permission,
                        "no permission to open " + deviceNode(location_) +
                            " (install the udev rule for vendor 0x0634, see README.md)");
        case LIBUSB_ERROR_NO_DEVICE:
            return fail(UsbOpenFailure::NoDevice, "the device is gone");
        default:
            return fail(UsbOpenFailure::Failed, std::string("cannot open ") +
                                                    deviceNode(location_) + ": " +
                                                    libusb_error_name(opened));
        }
    }
    handle_ = handle;
    // Until the device descriptor names endpoint 0's packet size, the cached copy serves.
    libusb_device_descriptor cached{};
    libusb_get_device_descriptor(device, &cached);
    control_ =
        std::make_unique<ZIUsbControlEndpoint>(context_->get(), handle_, cached.bMaxPacketSize0);
    return true;
}

// Fails only when the device descriptor is missing, short or of the wrong type. Strings are
// optional: a device that gives none still opens, with empty texts.
bool ZIUsbDevice::readDeviceDescriptorAndStrings() {
    // Read from the device itself, as it answers now.
    std::vector<uint8_t> bytes;
    const UsbTransferResult read =
        readDescriptor(kDescriptorDevice, 0, 0, bytes, kDeviceDescriptorSize);
    if (read.status == UsbTransferStatus::NoDevice) {
        return fail(UsbOpenFailure::NoDevice, "the device is gone");
    }
    // A control transfer can complete with fewer bytes than were asked for, so the size is checked
    // as well as the status. The copy below needs the full length.
    if (!read.completed() || bytes.size() < kDeviceDescriptorSize ||
        bytes[1] != kDescriptorDevice) {
        return fail(UsbOpenFailure::BadDescriptor, "its device descriptor cannot be read");
    }
    std::copy_n(bytes.begin(), kDeviceDescriptorSize, descriptor_.begin());
    readStrings();
    return true;
}

// Can be called at any time, also twice; without a handle it only resets state and returns true.
// False means that the interface could not be released, but the handle is closed even then.
bool ZIUsbDevice::close() {
    bool released = true;
    // Endpoints keep the raw handle, so they go before it is closed. Pointers handed out by
    // endpoint() end here.
    for (auto& kind : slots_) {
        for (auto& slot : kind) {
            slot.reset();
        }
    }
    control_.reset();
    if (handle_ != nullptr) {
        if (selectedInterface_ >= 0) {
            const int result = libusb_release_interface(handle_, selectedInterface_);
            // An unplugged device or an interface that was not claimed leaves nothing to release,
            // so both count as released.
            released =
                result == 0 || result == LIBUSB_ERROR_NO_DEVICE || result == LIBUSB_ERROR_NOT_FOUND;
        }
        libusb_close(handle_);
        handle_ = nullptr;
    }
    clear();
    return released;
}

// Must run after the interface is released, since close() still needs selectedInterface_. The
// location and the last error are left alone, so a caller can read them after a failed open.
void ZIUsbDevice::clear() {
    descriptor_ = {};
    languageId_ = 0;
    manufacturer_.clear();
    product_.clear();
    serialNumber_.clear();
    driverInformation_ = {};
    configurations_.clear();
    selectedInterface_ = -1;
    selectedAlternateSetting_ = 0;
}

// Closes first, then records the reason. The message is taken by value, so it is complete before
// close() resets the members it may have been built from. Returning false lets callers write
// `return fail(...)`.
bool ZIUsbDevice::fail(UsbOpenFailure failure, std::string message) {
    close();
    lastFailure_ = failure;
    lastError_ = std::move(message);
    return false;
}

// Needs control_, so openHandle must have succeeded. Type and index share one field: string 2
// gives 3 << 8 | 2 = 0x0302. Afterwards `out` holds just the bytes that arrived, which may be
// fewer than `length` or none.
UsbTransferResult ZIUsbDevice::readDescriptor(uint8_t type, uint8_t index, uint16_t language,
                                              std::vector<uint8_t>& out, uint16_t length) {
    out.assign(length, 0);
    const UsbControlSetup setup{.type = UsbRequestType::Standard,
                                .recipient = UsbRecipient::Device,
                                .in = true,
                                .request = kRequestGetDescriptor,
                                .value = static_cast<uint16_t>(type << 8 | index),
                                .index = language};
    const UsbTransferResult result =
        control_->control(setup, out.data(), length, kDescriptorTimeout);
    out.resize(result.bytes);
    return result;
}

// String 0 is not text but the list of language ids, two bytes each from offset 2. US English is
// taken if listed, else the first entry: for 0x0407, 0x0409 the first pass picks 0x0407 and the
// second replaces it.
void ZIUsbDevice::readStrings() {
    std::vector<uint8_t> bytes;
    if (!readDescriptor(kDescriptorString, 0, 0, bytes, kStringDescriptorRequest).completed()) {
        return; // a device without strings
    }
    const std::size_t valid = validDescriptorBytes(bytes, kDescriptorString);
    for (std::size_t i = 2; i + 1 < valid; i += 2) {
        const uint16_t language = le16(&bytes[i]);
        if (i == 2 || language == kLanguageEnglishUs) {
            languageId_ = language;
        }
        if (language == kLanguageEnglishUs) {
            break;
        }
    }
    if (languageId_ == 0) {
        return;
    }
    manufacturer_ = readString(manufacturerIndex());
    product_ = readString(productIndex());
    serialNumber_ = readString(serialNumberIndex());
}

// Index 0 means that the device has no such string, and a failed read gives the same empty text.
std::u16string ZIUsbDevice::readString(uint8_t index) {
    std::vector<uint8_t> bytes;
    if (index == 0 ||
        !readDescriptor(kDescriptorString, index, languageId_, bytes, kStringDescriptorRequest)
             .completed()) {
        return {};
    }
    const std::size_t valid = validDescriptorBytes(bytes, kDescriptorString);
    // Drops the two header bytes and an odd last byte, which would be half a character: 13 valid
    // bytes leave 11, rounded down to 10, so 5 characters.
    const std::size_t textBytes =
        valid < 2 ? 0 : std::min(valid - 2, kStringBytes) & ~std::size_t{1};
    std::u16string text;
    for (std::size_t i = 0; i < textBytes; i += 2) {
        text.push_back(static_cast<char16_t>(le16(&bytes[2 + i])));
    }
    return text;
}

// Each configuration takes two reads: the header tells the total length, and the second read asks
// for that much. One unreadable configuration fails the whole open.
bool ZIUsbDevice::readConfigurations() {
    const std::size_t count = std::min<std::size_t>(numConfigurations(), kUsbMaxConfigurations);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t index = static_cast<uint8_t>(i);
        std::vector<uint8_t> head;
        // The size test has to come before the type and length bytes are looked at. A total below
        // the header's own 9 bytes cannot be true and is refused.
        if (!readDescriptor(kDescriptorConfiguration, index, 0, head, kConfigurationHeaderSize)
                 .completed() ||
            head.size() < 4 || head[1] != kDescriptorConfiguration ||
            le16(&head[2]) < kConfigurationHeaderSize) {
            return fail(UsbOpenFailure::BadDescriptor,
                        "configuration " + std::to_string(i) + " cannot be read");
        }
        std::vector<uint8_t> whole;
        if (!readDescriptor(kDescriptorConfiguration, index, 0, whole, le16(&head[2]))
                 .completed()) {
            return fail(UsbOpenFailure::BadDescriptor,
                        "configuration " + std::to_string(i) + " cannot be read");
        }
        // The second read may also come back short; the parser gets the size that arrived and
        // stops there.
        configurations_.push_back(parseConfigurationDescriptor(whole.data(), whole.size()));
    }
    return true;
}

// Claims the interface and rebuilds the endpoint slots from its current alternate setting.
// Pointers from endpoint() are invalid afterwards, even for the same number. Except when no handle
// is open, a failure closes the whole device, not just the interface.
bool ZIUsbDevice::selectInterface(uint8_t number) {
    if (handle_ == nullptr) {
        return false;
    }
    for (auto& kind : slots_) {
        for (auto& slot : kind) {
            slot.reset();
        }
    }
    if (selectedInterface_ >= 0 && selectedInterface_ != number) {
        libusb_release_interface(handle_, selectedInterface_);
        selectedInterface_ = -1;
    }
    // Selecting the interface already held keeps the claim and only builds its endpoints anew.
    if (selectedInterface_ != number) {
        const int claimed = libusb_claim_interface(handle_, number);
        switch (claimed) {
        case 0:
            break;
        case LIBUSB_ERROR_BUSY:
            return fail(UsbOpenFailure::Busy,
                        "interface " + std::to_string(number) +
                            " is held by another program (the board is in use)");
        case LIBUSB_ERROR_NOT_FOUND:
            return fail(UsbOpenFailure::BadDescriptor,
                        "the device has no interface " + std::to_string(number));
        case LIBUSB_ERROR_NO_DEVICE:
            return fail(UsbOpenFailure::NoDevice, "the device is gone");
        default:
            return fail(UsbOpenFailure::Failed,
                        "interface " + std::to_string(number) +
                            " cannot be claimed: " + libusb_error_name(claimed));
        }
        selectedInterface_ = number;
    }

    // The device knows which alternate setting is current; one that refuses the question has
    // only its first.
    uint8_t alternate = 0;
    const UsbControlSetup getInterface{.type = UsbRequestType::Standard,
                                       .recipient = UsbRecipient::Interface,
                                       .in = true,
                                       .request = kRequestGetInterface,
                                       .value = 0,
                                       .index = number};
    if (control_->control(getInterface, &alternate, 1, kDescriptorTimeout).bytes != 1) {
        alternate = 0;
    }

    int active = 0;
    // The first configuration serves when libusb cannot tell the active one or its value matches
    // none that was read.
    const UsbConfigurationInfo* configuration = &configurations_.front();
    if (libusb_get_configuration(handle_, &active) == 0) {
        for (const UsbConfigurationInfo& candidate : configurations_) {
            if (candidate.configurationValue == active) {
                configuration = &candidate;
                break;
            }
        }
    }
    const auto found =
        std::find_if(configuration->interfaces.begin(), configuration->interfaces.end(),
                     [&](const UsbInterfaceInfo& i) {
                         return i.number == number && i.alternateSetting == alternate;
                     });
    if (found == configuration->interfaces.end()) {
        return fail(UsbOpenFailure::BadDescriptor, "interface " + std::to_string(number) +
                                                       " has no alternate setting " +
                                                       std::to_string(alternate));
    }
    for (const UsbEndpointDescriptor& descriptor : found->endpoints) {
        const auto type = static_cast<UsbTransferType>(descriptor.attributes & 3);
        if (type == UsbTransferType::Control) {
            continue;
        }
        // Rows are the transfer type less one, as control has no slot; columns are 0 for out and 1
        // for in. Attributes 2 with address 0x82 is bulk-in and lands in slots_[1][1].
        auto& slot =
            slots_[static_cast<std::size_t>(type) - 1][(descriptor.address & 0x80) ? 1 : 0];
        // The first endpoint of a type and direction wins; later ones of the same kind get no
        // object.
        if (!slot) {
            slot = ZIUsbEndpoint::create(context_->get(), handle_, descriptor);
        }
    }
    selectedAlternateSetting_ = alternate;
    return true;
}

// The device keeps ownership. Null when the interface has no such endpoint or nothing is open;
// control is not served here.
ZIUsbEndpoint* ZIUsbDevice::endpoint(UsbTransferType type, bool in) const {
    if (type == UsbTransferType::Control) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(type) - 1][in ? 1 : 0].get();
}

} // namespace zi::usbdrv
