#include "libusb_backend.h"

#include "board_numbering.h"
#include "usbdrv/board_driver.h"
#include "usbdrv/zi_usb_device.h"
#include "report/report.h"

#include <libusb.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace zi::usbdrv {

namespace {

std::string asciiOf(const std::u16string& text) {
    std::string ascii;
    for (char16_t c : text) {
        ascii.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return ascii;
}

// A real board: vendor requests on the control endpoint, frames from the first bulk-in
// endpoint of interface 0.
class UsbBoard final : public BoardDevice {
public:
    explicit UsbBoard(std::unique_ptr<ZIUsbDevice> device) : device_(std::move(device)) {}

    bool readDeviceDescriptor(DeviceDescriptor& out) override {
        out = device_->deviceDescriptor();
        return true;
    }

    RequestOutcome controlRequest(const VendorRequest& request, uint8_t* data, uint32_t length,
                                  uint32_t& transferred) override {
        const UsbControlSetup setup{.type = UsbRequestType::Vendor,
                                    .recipient = UsbRecipient::Device,
                                    .in = request.direction == Direction::DeviceToHost,
                                    .request = request.request,
                                    .value = request.value,
                                    .index = request.index};
        const UsbTransferResult result = device_->controlEndpoint()->control(
            setup, data, length, std::chrono::milliseconds(kControlTimeoutMs));
        transferred = result.bytes;
        if (result.completed())
            return RequestOutcome::Done;
        return result.status == UsbTransferStatus::TimedOut ? RequestOutcome::TimedOut
                                                            : RequestOutcome::Refused;
    }

    bool bulkRead(uint8_t* data, uint32_t length, uint32_t& transferred,
                  std::chrono::milliseconds timeout) override {
        transferred = 0;
        ZIUsbEndpoint* endpoint = device_->firstBulkIn();
        if (endpoint == nullptr) {
            return false;
        }
        UsbTransferResult result = endpoint->transfer(data, length, timeout);
        if (result.status == UsbTransferStatus::Stalled && result.bytes == 0 &&
            endpoint->clearHalt()) {
            // A halted pipe stays halted until the host clears it; one more try then.
            result = endpoint->transfer(data, length, timeout);
        }
        transferred = result.bytes;
        // A time-out after some data is a frame that ended without a short packet: report
        // what came, as the grab expects.
        return result.completed() ||
               (result.status == UsbTransferStatus::TimedOut && result.bytes > 0);
    }

private:
    const std::unique_ptr<ZIUsbDevice> device_;
};

class LibusbBackend final : public BoardBackend {
public:
    std::unique_ptr<BoardDevice> openBoard(int boardNumber) override {
        if (boardNumber < 0 || boardNumber >= kMaxBoards) {
            return nullptr;
        }
        // A context of its own for every open: it lists the boards present now, and an opened
        // board keeps it for as long as it is open.
        std::shared_ptr<UsbContext> context = UsbContext::create();
        if (!context) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        UsbBoardList boards(*context);
        std::vector<BoardIdentity> present;
        for (libusb_device* device : boards.devices()) {
            present.push_back(identify(context, device));
        }
        numbering_.update(present);
        const BoardIdentity* wanted = numbering_.identity(boardNumber);
        if (wanted == nullptr) {
            return nullptr;
        }
        libusb_device* chosen = nullptr;
        for (std::size_t i = 0; i < present.size() && chosen == nullptr; ++i) {
            if (present[i] == *wanted) {
                chosen = boards.devices()[i];
            }
        }
        if (chosen == nullptr) {
            return nullptr; // that board is not plugged in
        }
        const std::string name = boardName(boardNumber);
        auto device = std::make_unique<ZIUsbDevice>(context);
        if (!device->open(chosen)) {
            reportOnce(boardNumber,
                       name + " (" + wanted->describe() + "): " + device->lastError());
            return nullptr;
        }
        if (asciiOf(device->serialNumber()) != wanted->serial) {
            reportOnce(boardNumber, name + ": a different board answers at " +
                                        wanted->describe() + " (serial '" +
                                        asciiOf(device->serialNumber()) + "'); it is not opened");
            serials_.erase(serialKey(device->location()));
            return nullptr;
        }
        reported_.erase(boardNumber);
        return std::make_unique<UsbBoard>(std::move(device));
    }

private:
    using SerialKey = std::tuple<uint8_t, uint8_t, std::vector<uint8_t>>;
    static SerialKey serialKey(const UsbDeviceLocation& location) {
        return {location.bus, location.address, location.portPath};
    }

    // A board's identity. Its serial number is read once per attachment: the bus gives a
    // device a new address every time it is plugged in.
    BoardIdentity identify(const std::shared_ptr<UsbContext>& context, libusb_device* device) {
        const UsbDeviceLocation location = locationOf(device);
        auto known = serials_.find(serialKey(location));
        if (known == serials_.end()) {
            known = serials_
                        .emplace(serialKey(location),
                                 asciiOf(ZIUsbDevice::readSerialNumber(context, device)))
                        .first;
        }
        return {location.bus, location.portPath, known->second};
    }

    // A board that keeps failing to open (one that is gone is tried again at every restart of
    // the stream) is reported once, until it opens again or fails for another reason.
    void reportOnce(int boardNumber, const std::string& message) {
        std::string& last = reported_[boardNumber];
        if (last != message) {
            zi::report::say("zidlib", message);
            last = message;
        }
    }

    std::mutex mutex_; // guards numbering_, serials_ and reported_
    BoardNumbering numbering_;
    std::map<SerialKey, std::string> serials_;
    std::map<int, std::string> reported_; // the last failure said for each board number
};

} // namespace

std::shared_ptr<BoardBackend> makeLibusbBackend() {
    return std::make_shared<LibusbBackend>();
}

} // namespace zi::usbdrv
