#include "libusb_backend.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace zi::usbdrv {

namespace {

constexpr uint8_t kRequestTypeVendorDevice = static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                             static_cast<uint8_t>(LIBUSB_RECIPIENT_DEVICE);

// Owns the libusb context; boards keep it alive while they are open.
class LibusbContext {
public:
    LibusbContext() {
        if (libusb_init(&context_) != 0) {
            context_ = nullptr;
        }
    }
    ~LibusbContext() {
        if (context_ != nullptr) {
            libusb_exit(context_);
        }
    }
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;
    libusb_context* get() const { return context_; }

private:
    libusb_context* context_ = nullptr;
};

class LibusbBoard final : public BoardDevice {
public:
    LibusbBoard(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle,
                const libusb_device_descriptor& descriptor, uint8_t bulkInEndpoint,
                int claimedInterface)
        : context_(std::move(context)), handle_(handle), bulkInEndpoint_(bulkInEndpoint),
          claimedInterface_(claimedInterface) {
        descriptor_ =
            makeDeviceDescriptor(descriptor.idVendor, descriptor.idProduct, descriptor.bcdDevice);
        descriptor_[2] = static_cast<uint8_t>(descriptor.bcdUSB & 0xFF);
        descriptor_[3] = static_cast<uint8_t>(descriptor.bcdUSB >> 8);
        descriptor_[4] = descriptor.bDeviceClass;
        descriptor_[5] = descriptor.bDeviceSubClass;
        descriptor_[6] = descriptor.bDeviceProtocol;
        descriptor_[7] = descriptor.bMaxPacketSize0;
        descriptor_[14] = descriptor.iManufacturer;
        descriptor_[15] = descriptor.iProduct;
        descriptor_[16] = descriptor.iSerialNumber;
        descriptor_[17] = descriptor.bNumConfigurations;
    }
    ~LibusbBoard() override {
        if (claimedInterface_ >= 0) {
            libusb_release_interface(handle_, claimedInterface_);
        }
        libusb_close(handle_);
    }
    LibusbBoard(const LibusbBoard&) = delete;
    LibusbBoard& operator=(const LibusbBoard&) = delete;

    bool readDeviceDescriptor(DeviceDescriptor& out) override {
        out = descriptor_;
        return true;
    }

    bool vendorRequest(const VendorRequest& request, uint8_t* data, uint32_t length,
                       uint32_t& transferred) override {
        transferred = 0;
        if (length > 0xFFFF) {
            return false;
        }
        uint8_t type = kRequestTypeVendorDevice;
        if (request.direction == Direction::DeviceToHost) {
            type |= LIBUSB_ENDPOINT_IN;
        }
        int result =
            libusb_control_transfer(handle_, type, request.request, request.value, request.index,
                                    data, static_cast<uint16_t>(length), kControlTimeoutMs);
        if (result < 0) {
            return false;
        }
        transferred = static_cast<uint32_t>(result);
        return true;
    }

    bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred) override {
        transferred = 0;
        if (bulkInEndpoint_ == 0) {
            return false;
        }
        int moved = 0;
        int result = libusb_bulk_transfer(handle_, bulkInEndpoint_, data,
                                          static_cast<int>(std::min<uint32_t>(length, 0x7FFFFFFF)),
                                          &moved, kBulkTimeoutMs);
        transferred = static_cast<uint32_t>(std::max(moved, 0));
        // A time-out with data is a frame that ended without a short packet: report what came.
        return result == 0 || (result == LIBUSB_ERROR_TIMEOUT && moved > 0);
    }

private:
    std::shared_ptr<LibusbContext> context_;
    libusb_device_handle* handle_;
    uint8_t bulkInEndpoint_;
    int claimedInterface_;
    DeviceDescriptor descriptor_{};
};

// The first bulk-in endpoint of interface 0 of the active configuration, 0 when none.
uint8_t findBulkInEndpoint(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) {
        return 0;
    }
    uint8_t endpoint = 0;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        for (int i = 0; i < alt.bNumEndpoints && endpoint == 0; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0 &&
                (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK) {
                endpoint = ep.bEndpointAddress;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return endpoint;
}

class LibusbBackend final : public BoardBackend {
public:
    LibusbBackend() : context_(std::make_shared<LibusbContext>()) {}

    std::unique_ptr<BoardDevice> openBoard(int boardNumber) override {
        if (context_->get() == nullptr || boardNumber < 0 || boardNumber >= kMaxBoards) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        libusb_device** list = nullptr;
        ssize_t count = libusb_get_device_list(context_->get(), &list);
        if (count < 0) {
            return nullptr;
        }
        struct Candidate {
            libusb_device* device;
            libusb_device_descriptor descriptor;
        };
        std::vector<Candidate> boards;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(list[i], &descriptor) == 0 &&
                descriptor.idVendor == kBoardVendorId) {
                boards.push_back({list[i], descriptor});
            }
        }
        // Bus order gives every board a stable number while the set of boards stays the same.
        std::sort(boards.begin(), boards.end(), [](const Candidate& a, const Candidate& b) {
            uint8_t busA = libusb_get_bus_number(a.device);
            uint8_t busB = libusb_get_bus_number(b.device);
            if (busA != busB) {
                return busA < busB;
            }
            return libusb_get_device_address(a.device) < libusb_get_device_address(b.device);
        });
        std::unique_ptr<BoardDevice> board;
        if (static_cast<std::size_t>(boardNumber) < boards.size()) {
            const Candidate& chosen = boards[static_cast<std::size_t>(boardNumber)];
            libusb_device_handle* handle = nullptr;
            if (libusb_open(chosen.device, &handle) == 0) {
                int claimed = libusb_claim_interface(handle, 0) == 0 ? 0 : -1;
                board = std::make_unique<LibusbBoard>(context_, handle, chosen.descriptor,
                                                      findBulkInEndpoint(chosen.device), claimed);
            }
        }
        libusb_free_device_list(list, 1);
        return board;
    }

private:
    std::shared_ptr<LibusbContext> context_;
    std::mutex mutex_; // serialises device-list walks
};

} // namespace

std::shared_ptr<BoardBackend> makeLibusbBackend() {
    return std::make_shared<LibusbBackend>();
}

} // namespace zi::usbdrv
