/*
 * Builds the binary USB descriptors an emulated board presents and looks them up by index or type.
 * ConfigurationBuilder collects interface and endpoint parts in call order, and build() joins them
 * behind a configuration header with lengths and counts filled in. descriptorsForBoard() combines
 * that with the board's own device descriptor and three strings into a UsbDescriptorTable, whose
 * lookups work on the stored bytes. Two-byte fields are little-endian, as USB requires.
 */
#include "usb_emulation/usb_descriptors.h"

#include "sim/board_config.h"
#include "sim/sim_board.h"

#include <algorithm>

namespace zi::usbemu {

namespace {

constexpr uint8_t kStringDescriptorType = 3;
constexpr uint8_t kInterfaceDescriptorType = 4;
constexpr uint8_t kEndpointDescriptorType = 5;

std::string productName(uint16_t productId) {
    switch (productId) {
    case sim::kProductTundra:
        return "Tundra";
    case sim::kProductKota1:
        return "KOTA1";
    case sim::kProductKota1A:
        return "KOTA1A";
    case sim::kProductNetEye:
        return "NetEye";
    case sim::kProductKota2:
        return "KOTA2";
    case sim::kProductBench1:
        return "Bench1";
    case sim::kProductSlotCam1:
        return "SlotCam1";
    default:
        return "evaluation board";
    }
}

} // namespace

// Widens char by char without decoding, so the input must be plain ASCII.
std::u16string utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::vector<uint8_t> UsbDescriptorTable::stringDescriptor(uint8_t index) const {
    // A raw entry wins over languages and strings and goes out as stored, with no length byte set
    // and no size cap.
    if (auto raw = rawStrings.find(index); raw != rawStrings.end()) {
        return raw->second;
    }
    std::vector<uint8_t> bytes = {0, kStringDescriptorType};
    if (index == 0) {
        for (uint16_t language : languages) {
            bytes.push_back(static_cast<uint8_t>(language & 0xFF));
            bytes.push_back(static_cast<uint8_t>(language >> 8));
        }
    } else {
        auto text = strings.find(index);
        if (text == strings.end()) {
            // Empty means there is no such string; a stored empty string still gives the two
            // header bytes.
            return {};
        }
        for (char16_t c : text->second) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    // 254 rather than 255 keeps the size even, so no UTF-16 unit is cut in half: 2 header bytes
    // and up to 126 units.
    bytes.resize(std::min<std::size_t>(bytes.size(), 254)); // the length is one byte
    bytes[0] = static_cast<uint8_t>(bytes.size());
    return bytes;
}

uint8_t UsbDescriptorTable::firstConfigurationValue() const {
    // Byte 5 holds the value, so at least 6 bytes are needed; 0 stands for no usable
    // configuration.
    return configurations.empty() || configurations.front().size() < 6 ? 0
                                                                       : configurations.front()[5];
}

const uint8_t*
UsbDescriptorTable::findDescriptor(uint8_t type,
                                   const std::function<bool(const uint8_t*)>& matches) const {
    const std::size_t whole = type == kInterfaceDescriptorType ? 9 : 7;
    for (const std::vector<uint8_t>& configuration : configurations) {
        // Steps by each descriptor's own length byte; a length below 2 ends the walk of this
        // configuration, since 0 would never advance.
        for (std::size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2;
             at += configuration[at]) {
            const uint8_t* d = configuration.data() + at;
            // matches() can read the full standard size, because a descriptor cut short by its own
            // length or by the end of the data is skipped. The result points into configurations
            // and lasts only while they are unchanged.
            if (d[1] == type && d[0] >= whole && at + whole <= configuration.size() && matches(d)) {
                return d;
            }
        }
    }
    return nullptr;
}

ConfigurationBuilder& ConfigurationBuilder::interface(uint8_t number, uint8_t alternateSetting,
                                                      uint8_t interfaceClass) {
    // The fifth byte, the endpoint count, stays 0 until build() counts it.
    parts_.push_back(
        {9, kInterfaceDescriptorType, number, alternateSetting, 0, interfaceClass, 0, 0, 0});
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::endpoint(uint8_t address, uint8_t attributes,
                                                     uint16_t maxPacketSize, uint8_t interval) {
    parts_.push_back({7, kEndpointDescriptorType, address, attributes,
                      static_cast<uint8_t>(maxPacketSize & 0xFF),
                      static_cast<uint8_t>(maxPacketSize >> 8), interval});
    return *this;
}

ConfigurationBuilder& ConfigurationBuilder::raw(std::vector<uint8_t> descriptor) {
    parts_.push_back(std::move(descriptor));
    return *this;
}

std::vector<uint8_t> ConfigurationBuilder::build(uint8_t configurationValue) const {
    std::vector<uint8_t> bytes = {9, 2, 0, 0, 0, configurationValue, 0, 0x80, 250};
    // Counting is done on a copy, so a second build() does not count the endpoints twice.
    std::vector<std::vector<uint8_t>> parts = parts_;
    std::vector<uint8_t> numbers;
    std::vector<uint8_t>* lastInterface = nullptr;
    for (std::vector<uint8_t>& part : parts) {
        if (part.size() >= 9 && part[1] == kInterfaceDescriptorType) {
            lastInterface = &part;
            // Alternate settings repeat an interface number, and the header counts that interface
            // once.
            if (std::find(numbers.begin(), numbers.end(), part[2]) == numbers.end()) {
                numbers.push_back(part[2]);
            }
        } else if (part.size() >= 7 && part[1] == kEndpointDescriptorType && lastInterface) {
            ++(*lastInterface)[4];
        }
    }
    for (const std::vector<uint8_t>& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    // One interface with one endpoint gives 9 + 9 + 7 = 25 bytes, stored as 0x19, 0x00.
    bytes[2] = static_cast<uint8_t>(bytes.size() & 0xFF);
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    bytes[4] = static_cast<uint8_t>(numbers.size());
    return bytes;
}

UsbDescriptorTable descriptorsForBoard(sim::SimBoard& board, const std::u16string& serial) {
    usbdrv::DeviceDescriptor device{};
    board.readDeviceDescriptor(device);
    // These indexes must match the keys of table.strings below.
    device[14] = 1; // manufacturer
    device[15] = 2; // product
    device[16] = 3; // serial number
    UsbDescriptorTable table;
    table.device.assign(device.begin(), device.end());
    table.configurations.push_back(ConfigurationBuilder()
                                       .interface(0, 0)
                                       .endpoint(0x82, kAttributesBulk, kHighSpeedBulkPacket)
                                       .build());
    table.strings[1] = u"Zephal";
    table.strings[2] = utf16(productName(board.config().productId));
    table.strings[3] = serial;
    return table;
}

} // namespace zi::usbemu
