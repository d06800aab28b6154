/*
 * Puts simulated boards on an emulated USB bus made with umockdev. plug() derives the sysfs
 * attributes, udev properties and device node path from a board's descriptors, registers them with
 * the test bed, then attaches an EmulatedUsbDevice to that node. unplug() disconnects the device
 * before taking its entries away. Devices are owned here, in plugged_ while on the bus and in
 * unplugged_ afterwards, so a pointer from plug() stays valid until the test bed is destroyed.
 */
#include "usb_emulation/usb_test_bed.h"

#include <umockdev.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace zi::usbemu {

namespace {

constexpr uint8_t kBus = 1;
constexpr unsigned kUsbDeviceMajor = 189;

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Each UTF-16 unit from 0x80 up becomes one '?', so a surrogate pair gives two.
std::string ascii(const std::u16string& text) {
    std::string result;
    for (char16_t c : text) {
        result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return result;
}

} // namespace

UsbTestBed::UsbTestBed() : testbed_(umockdev_testbed_new()) {}

UsbTestBed::~UsbTestBed() {
    for (Plugged& plugged : plugged_) {
        umockdev_testbed_detach_ioctl(testbed_, plugged.devnode.c_str(), nullptr);
    }
    // Stops the test bed's thread, which calls the devices, before they go.
    g_object_unref(testbed_);
    plugged_.clear();
    unplugged_.clear();
}

bool UsbTestBed::underPreload() {
    // Loaded at the start of the process, or not at all.
    void* preload = ::dlopen(kPreloadLibrary, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD loads nothing, so a null handle means the library is not in this process. A
    // handle that is found carries a reference, which dlclose drops again.
    if (preload == nullptr) {
        return false;
    }
    ::dlclose(preload);
    return true;
}

std::string UsbTestBed::rootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::string dir = root;
    g_free(root);
    return dir;
}

EmulatedUsbDevice* UsbTestBed::plug(std::shared_ptr<sim::SimBoard> board,
                                    UsbDescriptorTable descriptors, uint8_t port,
                                    std::string& error) {
    for (Plugged& plugged : plugged_) {
        // The slash ties the match to the whole last path element; the literal 1 has to agree with
        // kBus.
        if (plugged.sysPath.ends_with("/1-" + std::to_string(port))) {
            error = "port " + std::to_string(port) + " is taken";
            return nullptr;
        }
    }
    const uint8_t address = nextAddress_;
    // Addresses go round from 127, the highest USB allows, to 2. A plug that fails later still
    // uses one up.
    nextAddress_ = nextAddress_ >= 127 ? 2 : static_cast<uint8_t>(nextAddress_ + 1);
    char devnode[32];
    std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/%03u/%03u", kBus, address);
    const std::string name = std::to_string(kBus) + "-" + std::to_string(port);
    // The minor number gives each bus 128 nodes: address 5 on bus 1 is 189:4.
    const std::string dev =
        std::to_string(kUsbDeviceMajor) + ":" + std::to_string((kBus - 1) * 128 + address - 1);
    const std::vector<uint8_t>& d = descriptors.device;
    // Low byte first: 0x34, 0x12 reads as 0x1234. A device descriptor shorter than 18 bytes gives
    // zeros rather than a read past its end.
    const uint16_t vendor = d.size() >= 18 ? static_cast<uint16_t>(d[8] | d[9] << 8) : 0;
    const uint16_t product = d.size() >= 18 ? static_cast<uint16_t>(d[10] | d[11] << 8) : 0;
    const uint16_t release = d.size() >= 18 ? static_cast<uint16_t>(d[12] | d[13] << 8) : 0;
    const uint8_t configurationValue = descriptors.firstConfigurationValue();
    // 0 means no configuration, which shows as an empty attribute and not as "0".
    const std::string configuration =
        configurationValue == 0 ? std::string() : std::to_string(configurationValue);
    const std::string busText = std::to_string(kBus);
    const std::string addressText = std::to_string(address);
    const std::string productText = hex4(vendor) + "/" + hex4(product) + "/" + hex4(release);

    // The attributes and the properties are two lists of name and value pairs, each closed by a
    // nullptr. The hex4() temporaries live until the call returns.
    gchar* sysPath = umockdev_testbed_add_device(
        testbed_, "usb", name.c_str(), nullptr,
        // attributes
        "busnum", busText.c_str(), "devnum", addressText.c_str(), "speed", "480", "dev",
        dev.c_str(), "idVendor", hex4(vendor).c_str(), "idProduct", hex4(product).c_str(),
        "bcdDevice", hex4(release).c_str(), "bConfigurationValue", configuration.c_str(),
        "bNumConfigurations", std::to_string(descriptors.configurations.size()).c_str(), nullptr,
        // properties
        "DEVNAME", devnode, "DEVTYPE", "usb_device", "BUSNUM", busText.c_str(), "DEVNUM",
        addressText.c_str(), "PRODUCT", productText.c_str(), nullptr);
    if (sysPath == nullptr) {
        error = "umockdev cannot add the device " + name;
        return nullptr;
    }
    // What the kernel shows in "descriptors": the device descriptor, then every
    // configuration whole.
    std::vector<uint8_t> all = descriptors.device;
    for (const std::vector<uint8_t>& c : descriptors.configurations) {
        all.insert(all.end(), c.begin(), c.end());
    }
    umockdev_testbed_set_attribute_binary(testbed_, sysPath, "descriptors", all.data(),
                                          static_cast<gint>(all.size()));
    // These are the indexes descriptorsForBoard() assigns; a string the table lacks leaves its
    // attribute out.
    for (auto [index, attribute] :
         {std::pair{1, "manufacturer"}, std::pair{2, "product"}, std::pair{3, "serial"}}) {
        auto text = descriptors.strings.find(static_cast<uint8_t>(index));
        if (text != descriptors.strings.end()) {
            umockdev_testbed_set_attribute(testbed_, sysPath, attribute,
                                           ascii(text->second).c_str());
        }
    }

    Plugged plugged;
    plugged.sysPath = sysPath;
    plugged.devnode = devnode;
    g_free(sysPath);
    // descriptors is moved away here, so everything plug() reads from it has to come earlier.
    plugged.device = std::make_unique<EmulatedUsbDevice>(std::move(board), std::move(descriptors));
    const std::string node = rootDir() + devnode;
    std::filesystem::create_directories(std::filesystem::path(node).parent_path());
    // On failure the sysfs entry is taken back, and the port stays free because plugged_ has not
    // been touched yet.
    if (!plugged.device->attach(testbed_, devnode, node, error)) {
        umockdev_testbed_remove_device(testbed_, plugged.sysPath.c_str());
        return nullptr;
    }
    plugged_.push_back(std::move(plugged));
    return plugged_.back().device.get();
}

// Takes the device off the bus but leaves the EmulatedUsbDevice itself alive for the caller to
// keep.
void UsbTestBed::remove(Plugged& plugged) {
    umockdev_testbed_detach_ioctl(testbed_, plugged.devnode.c_str(), nullptr);
    umockdev_testbed_remove_device(testbed_, plugged.sysPath.c_str());
    ::unlink((rootDir() + plugged.devnode).c_str());
}

void UsbTestBed::unplug(EmulatedUsbDevice* device) {
    for (auto it = plugged_.begin(); it != plugged_.end(); ++it) {
        if (it->device.get() == device) {
            it->device->disconnect();
            remove(*it);
            // The device is moved out before erase() so that it outlives its entry, and the return
            // avoids using the iterator erase() invalidates. A pointer not in plugged_ changes
            // nothing.
            unplugged_.push_back(std::move(it->device));
            plugged_.erase(it);
            return;
        }
    }
}

} // namespace zi::usbemu
