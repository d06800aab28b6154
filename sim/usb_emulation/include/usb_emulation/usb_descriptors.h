// The descriptors an emulated USB device answers with: what its sysfs record holds and what a
// GET_DESCRIPTOR request returns. Tables are plain data so tests can build odd devices (a
// class-specific descriptor between interface and endpoint, nine endpoints, no configuration,
// strings whose length byte lies).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zi::sim {
class SimBoard;
}

namespace zi::usbemu {

struct UsbDescriptorTable {
    std::vector<uint8_t> device; // the 18-byte device descriptor
    // Whole configuration descriptors (with their interfaces, endpoints and whatever else),
    // in index order.
    std::vector<std::vector<uint8_t>> configurations;
    // String descriptor 0: the languages. Strings are answered in any language asked for.
    std::vector<uint16_t> languages = {0x0409};
    std::map<uint8_t, std::u16string> strings;
    // String descriptors sent byte for byte as given, in place of the ones above (index 0
    // too); for devices whose descriptors are malformed.
    std::map<uint8_t, std::vector<uint8_t>> rawStrings;
    // The alternate setting interface 0 is in.
    uint8_t currentAlternateSetting = 0;
    // The endpoint the board's frame stream comes out of.
    uint8_t boardBulkInEndpoint = 0x82;

    // The bytes of string descriptor `index`; empty when there is none.
    std::vector<uint8_t> stringDescriptor(uint8_t index) const;
    // The configuration value of the first configuration, 0 when there is none.
    uint8_t firstConfigurationValue() const;
    // The first interface (type 4) or endpoint (type 5) descriptor of any configuration that
    // `matches`; null when none does. Only whole descriptors are offered.
    const uint8_t* findDescriptor(uint8_t type,
                                  const std::function<bool(const uint8_t*)>& matches) const;
};

// Builds a configuration descriptor: interfaces with the descriptors that follow them. The
// totals (wTotalLength, bNumInterfaces, each interface's bNumEndpoints) are filled in by
// build().
class ConfigurationBuilder {
public:
    ConfigurationBuilder& interface(uint8_t number, uint8_t alternateSetting,
                                    uint8_t interfaceClass = 0xFF);
    ConfigurationBuilder& endpoint(uint8_t address, uint8_t attributes, uint16_t maxPacketSize,
                                   uint8_t interval = 0);
    // Any other descriptor, as it stands (its length byte is the first byte).
    ConfigurationBuilder& raw(std::vector<uint8_t> descriptor);
    std::vector<uint8_t> build(uint8_t configurationValue = 1) const;

private:
    std::vector<std::vector<uint8_t>> parts_;
};

inline constexpr uint8_t kAttributesBulk = 2;
inline constexpr uint8_t kAttributesInterrupt = 3;
inline constexpr uint8_t kAttributesIsochronous = 1;
inline constexpr uint16_t kHighSpeedBulkPacket = 512;

// A board as it shows on the bus: its own device descriptor with strings 1 to 3 (maker, board
// name, `serial`) and one configuration with interface 0 holding the bulk-in endpoint 0x82.
UsbDescriptorTable descriptorsForBoard(sim::SimBoard& board, const std::u16string& serial);

std::u16string utf16(const std::string& ascii);

} // namespace zi::usbemu
