// ZIUsbDevice reading what a device describes of itself, against emulated devices with odd
// descriptor tables, and the bounded walk of a configuration on its own.
#include "usb_bed.h"
#include "usbdrv/zi_usb_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zi::test {
namespace {

using usbdrv::UsbTransferType;
using usbdrv::ZIUsbDevice;
using usbemu::ConfigurationBuilder;
using usbemu::UsbDescriptorTable;

constexpr uint8_t kBulk = usbemu::kAttributesBulk;
constexpr uint8_t kInterrupt = usbemu::kAttributesInterrupt;
constexpr uint8_t kIsochronous = usbemu::kAttributesIsochronous;

// A board's device descriptor with strings 1 to 3 and `configurations` configurations.
std::vector<uint8_t> deviceDescriptor(uint8_t configurations) {
    // Two-byte fields are little-endian: 0x34, 0x06 is vendor 0x0634, 0x07, 0x10 is product 0x1007
    // and 0x0C, 0x00 is release 0x000C. The 64 is the packet size of endpoint 0, and 1, 2, 3 are
    // the indexes of the manufacturer, product and serial strings.
    return {18,   1,    0x00, 0x02, 0,    0, 0, 64, 0x34,
            0x06, 0x07, 0x10, 0x0C, 0x00, 1, 2, 3,  configurations};
}

// The device descriptor's configuration count follows the list, so an empty list gives a device
// that declares none.
UsbDescriptorTable tableWith(std::vector<std::vector<uint8_t>> configurations) {
    UsbDescriptorTable table;
    table.device = deviceDescriptor(static_cast<uint8_t>(configurations.size()));
    table.configurations = std::move(configurations);
    table.strings = {{1, u"Zephal"}, {2, u"KOTA2"}, {3, u"SN7"}};
    return table;
}

// Fixture for devices that are nothing but a descriptor table: a test builds the table, plugs it
// into the bed and checks what ZIUsbDevice made of it.
class DescriptorTable : public UsbBed {
protected:
    // Plugs a device without a board and opens it as the first present board.
    std::unique_ptr<ZIUsbDevice> plugAndOpen(UsbDescriptorTable table, bool expectOpen = true) {
        // Failures here are only recorded, because GoogleTest's ASSERT macros cannot return from a
        // function with a result. A test that goes on to dereference endpoints or configurations
        // therefore asserts isOpen() itself first.
        std::string error;
        emulated = bed->plug(nullptr, std::move(table), 1, error);
        EXPECT_TRUE(emulated) << error;
        auto device = std::make_unique<ZIUsbDevice>(usbdrv::UsbContext::create());
        EXPECT_EQ(device->open(0), expectOpen) << device->lastError();
        return device;
    }
    usbemu::EmulatedUsbDevice* emulated = nullptr;
};

// The raw descriptor starts with its own length, 5, which is what lets the reader step over a type
// it does not know and still attach endpoint 0x82 to the interface before it.
TEST_F(DescriptorTable, SkipsAClassSpecificDescriptorBetweenInterfaceAndEndpoint) {
    auto device = plugAndOpen(tableWith({ConfigurationBuilder()
                                             .interface(0, 0)
                                             .raw({5, 0x24, 0x00, 0x10, 0x01})
                                             .endpoint(0x82, kBulk, 512)
                                             .build()}));
    ASSERT_TRUE(device->isOpen());
    EXPECT_EQ(device->vendorId(), 0x0634);
    EXPECT_EQ(device->productId(), 0x1007);
    EXPECT_EQ(device->release(), 0x000C);
    EXPECT_EQ(device->maxPacketSize0(), 64);
    EXPECT_EQ(device->manufacturer(), u"Zephal");
    EXPECT_EQ(device->product(), u"KOTA2");
    EXPECT_EQ(device->serialNumber(), u"SN7");
    EXPECT_EQ(device->driverInformation().version, 0);
    ASSERT_EQ(device->configurations().size(), 1u);
    ASSERT_EQ(device->configurations()[0].interfaces.size(), 1u);
    EXPECT_EQ(device->configurations()[0].interfaces[0].endpoints.size(), 1u);
    ASSERT_NE(device->firstBulkIn(), nullptr);
    EXPECT_EQ(device->firstBulkIn()->address(), 0x82);
    EXPECT_EQ(device->firstBulkIn()->maxPacketSize(), 512);
    EXPECT_EQ(device->controlEndpoint()->maxPacketSize(), 64);
    EXPECT_EQ(device->controlEndpoint()->timeout(), usbdrv::kUsbEndpointDefaultTimeout);
}

// Alternate setting 0 offers bulk in endpoint 0x81 and setting 1 offers 0x85 and then 0x86. With
// setting 1 current, the bulk in slot must hold 0x85: neither the endpoint of the other setting
// nor the later one of the same setting.
TEST_F(DescriptorTable, FillsTheSlotsFromTheCurrentAlternateSetting) {
    UsbDescriptorTable table = tableWith({ConfigurationBuilder()
                                              .interface(0, 0)
                                              .endpoint(0x81, kBulk, 512)
                                              .interface(0, 1)
                                              .endpoint(0x02, kBulk, 512)
                                              .endpoint(0x83, kInterrupt, 16, 4)
                                              .endpoint(0x84, kIsochronous, 1024, 1)
                                              .endpoint(0x85, kBulk, 512)
                                              .endpoint(0x86, kBulk, 512) // not the first
                                              .build()});
    table.currentAlternateSetting = 1;
    auto device = plugAndOpen(std::move(table));
    ASSERT_TRUE(device->isOpen());
    EXPECT_EQ(device->selectedInterface(), 0);
    EXPECT_EQ(device->selectedAlternateSetting(), 1);
    const auto& interfaces = device->configurations()[0].interfaces;
    // Each alternate setting has an entry of its own in the list, and both entries carry the count
    // of settings their interface has, 2.
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].alternateSettingCount, 2);
    EXPECT_EQ(interfaces[1].alternateSettingCount, 2);

    struct Slot {
        UsbTransferType type;
        bool in;
        int address; // -1: empty
    };
    const Slot slots[] = {
        {UsbTransferType::Bulk, true, 0x85},        {UsbTransferType::Bulk, false, 0x02},
        {UsbTransferType::Interrupt, true, 0x83},   {UsbTransferType::Interrupt, false, -1},
        {UsbTransferType::Isochronous, true, 0x84}, {UsbTransferType::Isochronous, false, -1},
    };
    for (const Slot& slot : slots) {
        const usbdrv::ZIUsbEndpoint* endpoint = device->endpoint(slot.type, slot.in);
        // Endpoint addresses are not negative, so -1 can stand for a null endpoint and one
        // comparison covers filled and empty slots alike.
        EXPECT_EQ(endpoint ? endpoint->address() : -1, slot.address)
            << static_cast<int>(slot.type) << (slot.in ? " in" : " out");
    }
    EXPECT_EQ(device->endpoint(UsbTransferType::Interrupt, true)->interval(), 4);

    // Nothing feeds these endpoints: their transfers end at their time-out, discarded.
    std::vector<uint8_t> buffer(3000);
    for (UsbTransferType type : {UsbTransferType::Interrupt, UsbTransferType::Isochronous}) {
        const usbdrv::UsbTransferResult result =
            device->endpoint(type, true)
                ->transfer(buffer.data(), 3000, std::chrono::milliseconds(50));
        EXPECT_EQ(result.status, usbdrv::UsbTransferStatus::TimedOut) << static_cast<int>(type);
        EXPECT_EQ(result.bytes, 0u);
    }
    // One discard for each of the two transfers above, although 3000 bytes is far more than one
    // packet of either endpoint.
    EXPECT_EQ(emulated->counts().discarded, 2u);
}

TEST_F(DescriptorTable, KeepsEightOfNineEndpoints) {
    ConfigurationBuilder builder;
    builder.interface(0, 0);
    for (uint8_t i = 1; i <= 8; ++i) {
        builder.endpoint(static_cast<uint8_t>(i), kBulk, 512); // out endpoints 1 to 8
    }
    builder.endpoint(0x89, kBulk, 512); // the ninth: past what an interface keeps
    auto device = plugAndOpen(tableWith({builder.build()}));
    ASSERT_TRUE(device->isOpen());
    const usbdrv::UsbInterfaceInfo& interface = device->configurations()[0].interfaces[0];
    // The count the interface declares stays at 9 while the list of endpoints stops at
    // kUsbMaxEndpoints, so code that walks the endpoints must go by the size of the list.
    EXPECT_EQ(interface.numEndpoints, 9);
    ASSERT_EQ(interface.endpoints.size(), usbdrv::kUsbMaxEndpoints);
    EXPECT_EQ(interface.endpoints.back().address, 8);
    // Bit 7 of an address marks an in endpoint, and 0x89 was the only one here. Since it was
    // dropped, no bulk in endpoint is left, while the out slot holds the first of the eight.
    EXPECT_EQ(device->firstBulkIn(), nullptr);
    EXPECT_EQ(device->endpoint(UsbTransferType::Bulk, false)->address(), 1);
}

TEST_F(DescriptorTable, ADeviceWithoutConfigurationDoesNotOpen) {
    // Passing false turns the helper's check round: open(0) has to fail for the test to pass.
    auto device = plugAndOpen(tableWith({}), false);
    EXPECT_FALSE(device->isOpen());
    EXPECT_EQ(device->lastFailure(), usbdrv::UsbOpenFailure::NoConfiguration);
    EXPECT_NE(device->lastError().find("no configuration"), std::string::npos);
}

TEST_F(DescriptorTable, AnIndexBeyondThePresentBoardsOpensNothing) {
    auto device = plugAndOpen(tableWith({ConfigurationBuilder().interface(0, 0).build()}));
    EXPECT_EQ(device->countDevices(), 1);
    // The device was already open on board 0. A failed open leaves it closed instead of keeping
    // the earlier board, and the same object can then open board 0 again.
    EXPECT_FALSE(device->open(1));
    EXPECT_EQ(device->lastFailure(), usbdrv::UsbOpenFailure::NotFound);
    EXPECT_FALSE(device->isOpen());
    EXPECT_TRUE(device->open(0));
}

TEST_F(DescriptorTable, ChoosesTheLanguageAndReadsNoMoreThanArrived) {
    struct Case {
        std::vector<uint16_t> languages;
        uint16_t chosen;
    };
    const Case cases[] = {
        {{0x0407, 0x0409, 0x040C}, 0x0409}, // English (US) when listed
        {{0x0407, 0x040C}, 0x0407},         // else the first
    };
    for (const Case& c : cases) {
        UsbDescriptorTable table =
            tableWith({ConfigurationBuilder().interface(0, 0).endpoint(0x82, kBulk, 512).build()});
        table.languages = c.languages;
        // The product string claims 40 bytes but only 6 come.
        table.rawStrings[2] = {40, 3, 'K', 0, 'O', 0};
        auto device = plugAndOpen(std::move(table));
        EXPECT_EQ(device->languageId(), c.chosen);
        // The 6 bytes that arrive are 2 of header and 4 of text, which makes two UTF-16 units, K
        // and O. Trusting the claimed 40 would take in bytes the device never sent.
        EXPECT_EQ(device->product(), u"KO");
        EXPECT_EQ(device->manufacturer(), u"Zephal");
        // The device goes before the bed it was opened on. The old bed is then reset in a step of
        // its own, because assigning a new one directly would construct it while the old one still
        // existed.
        device.reset();
        bed.reset(); // one test bed at a time: it owns the process's UMOCKDEV_DIR
        bed = std::make_unique<usbemu::UsbTestBed>();
    }
}

TEST_F(DescriptorTable, ADeviceWithoutLanguagesHasNoStrings) {
    UsbDescriptorTable table = tableWith({ConfigurationBuilder().interface(0, 0).build()});
    // A length of 2 covers the header alone. The table still holds the strings 1 to 3, but without
    // a language to ask for them in, the product reads as empty and the device opens all the same.
    table.rawStrings[0] = {2, 3}; // string descriptor 0 lists no language
    auto device = plugAndOpen(std::move(table));
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->languageId(), 0);
    EXPECT_EQ(device->product(), u"");
}

// The walk on its own: whatever the bytes say, it ends within them.
TEST(ConfigurationWalk, IsBoundedByTheBytesAndTheLimits) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t interfaces;
        std::size_t endpointsOfFirst;
    };
    // A configuration header before `body`; its total length is the real one plus `adjust`.
    auto config = [](const std::vector<uint8_t>& body, int adjust = 0) {
        // A negative adjust wraps when cast, and the unsigned sum wraps back to the right value. A
        // body of 16 bytes gives 25; with -3 the total is 22, inside the endpoint descriptor that
        // spans bytes 18 to 24, and with 200 it is 225, far past the 25 bytes there are.
        const std::size_t total = 9 + body.size() + static_cast<std::size_t>(adjust);
        std::vector<uint8_t> bytes = {
            9,    2, static_cast<uint8_t>(total & 0xFF), static_cast<uint8_t>(total >> 8), 1, 1, 0,
            0x80, 50};
        for (uint8_t b : body) {
            bytes.push_back(b);
        }
        return bytes;
    };
    // Nine interface descriptors of 9 bytes, numbered 0 to 8 and without endpoints, one more than
    // the walk keeps.
    std::vector<uint8_t> nineInterfaces;
    for (uint8_t i = 0; i < 9; ++i) {
        const std::vector<uint8_t> interface = {9, 4, i, 0, 0, 0xFF, 0, 0, 0};
        nineInterfaces.insert(nineInterfaces.end(), interface.begin(), interface.end());
    }
    // In the first case the zero length sits at byte 18, right after the interface, so the walk
    // ends there and the valid endpoint behind it is not seen. The last two cases skip the helper:
    // one has type 4 where a configuration has 2, the other has the right type but only 4 of the 9
    // header bytes.
    const Case cases[] = {
        {"a zero length never advances",
         config({9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 0, 0x24, 7, 5, 0x82, 2, 0, 2, 0}), 1, 0},
        {"a descriptor running past the total is cut off",
         config({9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x82, 2, 0, 2, 0}, -3), 1, 0},
        {"a total beyond the bytes stops at the bytes",
         config({9, 4, 0, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x82, 2, 0, 2, 0}, 200), 1, 1},
        {"interfaces beyond eight are ignored", config(nineInterfaces), 8, 0},
        {"an endpoint before any interface is ignored",
         config({7, 5, 0x82, 2, 0, 2, 0, 9, 4, 0, 0, 0, 0xFF, 0, 0, 0}), 1, 0},
        {"not a configuration", {9, 4, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"too short for its header", {9, 2, 9, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        const usbdrv::UsbConfigurationInfo info =
            usbdrv::parseConfigurationDescriptor(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(info.interfaces.size(), c.interfaces) << c.name;
        // The last two cases expect no interface at all, so there is no first one to index; for
        // the others, a missing interface has already failed the check above.
        if (!info.interfaces.empty()) {
            EXPECT_EQ(info.interfaces[0].endpoints.size(), c.endpointsOfFirst) << c.name;
        }
    }
}

} // namespace
} // namespace zi::test
