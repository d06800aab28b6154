#include "usbdrv/board_driver.h"

#include "libusb_backend.h"
#include "simulator_loader.h"
#include "usbdrv/bulk_timeout.h"
#include "report/report.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace zi::usbdrv {

namespace {

constexpr std::string_view kBoardNamePrefix = "ZIusb-";

// The backend chosen for this process. Guarded by backendMutex.
struct BackendChoice {
    std::shared_ptr<BoardBackend> override;
    // ZIUSB_SIM is read and its boards built once for each value it takes (a program reads it
    // once; tests may change it), and a failure is reported once. The boards are kept for as
    // long as the value stays, so simulated boards keep their register contents between opens
    // as real boards do.
    bool simulatedChosen = false;
    std::string simSpec;
    std::shared_ptr<BoardBackend> simulated;
    std::shared_ptr<BoardBackend> real;
    std::string error;
};

std::mutex backendMutex;
// Built when the library loads, so its destructor runs after those of every library that was
// loaded after it or first used later: a grab thread that opens its board again (a transport
// restart after failed grabs) may come here while the process's exit handlers run, before the
// library that owns the thread (Ravicam's module) has ended it. (A static built at the first
// search was destroyed before that module's teardown.) Destroyed with the library when a program
// that holds it unloads it.
BackendChoice backendChoiceOfProcess;
BackendChoice& backendChoice() {
    return backendChoiceOfProcess;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::shared_ptr<BoardBackend> activeBackend() {
    std::lock_guard lock(backendMutex);
    BackendChoice& choice = backendChoice();
    if (choice.override) {
        return choice.override;
    }
    const char* setting = std::getenv("ZIUSB_SIM");
    if (setting != nullptr) {
        if (!choice.simulatedChosen || choice.simSpec != setting) {
            choice.simulatedChosen = true;
            choice.simSpec = setting;
            choice.simulated.reset();
            std::string error;
            // Set but empty is a mistake, not a request for no boards at all.
            if (isBlank(setting)) {
                error = "the value is empty; name at least one board as "
                        "N=PRODUCT[@RELEASE[/VERSION]]:SDAT (see sim/README.md)";
            } else {
                choice.simulated = loadSimulatedBackend(setting, error);
            }
            choice.error = choice.simulated ? std::string() : error;
            if (!choice.simulated) {
                zi::report::say("zidlib", "ZIUSB_SIM: " + error);
            }
        }
        return choice.simulated;
    }
    if (!choice.real) {
        choice.real = makeLibusbBackend();
    }
    return choice.real;
}

} // namespace

std::optional<int> parseBoardName(std::string_view name) {
    if (!name.starts_with(kBoardNamePrefix)) {
        return std::nullopt;
    }
    std::string_view digits = name.substr(kBoardNamePrefix.size());
    if (digits.empty() || digits.size() > 2) {
        return std::nullopt;
    }
    int number = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size() || number < 0 ||
        number >= kMaxBoards || (digits.size() == 2 && digits[0] == '0')) {
        return std::nullopt;
    }
    return number;
}

std::string boardName(int boardNumber) {
    return std::string(kBoardNamePrefix) + std::to_string(boardNumber);
}

std::unique_ptr<BoardDevice> openBoard(std::string_view name) {
    std::optional<int> number = parseBoardName(name);
    if (!number) {
        return nullptr;
    }
    std::shared_ptr<BoardBackend> backend = activeBackend();
    if (!backend) {
        return nullptr;
    }
    std::unique_ptr<BoardDevice> device = backend->openBoard(*number);
    if (device) {
        device->setBoardNumber(*number);
    }
    return device;
}

namespace {
thread_local bool lastControlTimedOut = false;
} // namespace

bool ioControl(BoardDevice& device, uint32_t code, const void* input, uint32_t inputLength,
               void* output, uint32_t outputLength, uint32_t* bytesReturned) {
    uint32_t transferred = 0;
    bool ok = false;
    lastControlTimedOut = false;
    switch (code) {
    case IOCTL_ZIUSB_GET_DEVICE_DESCRIPTOR: {
        if (output == nullptr || outputLength < kDeviceDescriptorSize) {
            break;
        }
        DeviceDescriptor descriptor{};
        ok = device.readDeviceDescriptor(descriptor);
        if (ok) {
            std::memcpy(output, descriptor.data(), descriptor.size());
            transferred = static_cast<uint32_t>(descriptor.size());
        }
        break;
    }
    case IOCTL_ZIUSB_VENDOR_REQUEST: {
        std::optional<VendorRequest> request =
            decodeVendorRequest(static_cast<const uint8_t*>(input), input ? inputLength : 0);
        if (!request || (outputLength > 0 && output == nullptr)) {
            break;
        }
        const RequestOutcome outcome = device.controlRequest(
            *request, static_cast<uint8_t*>(output), outputLength, transferred);
        ok = outcome == RequestOutcome::Done;
        lastControlTimedOut = outcome == RequestOutcome::TimedOut;
        break;
    }
    case IOCTL_ZIUSB_BULK_READ:
        if (input == nullptr || inputLength < kBulkReadInputSize || output == nullptr) {
            break;
        }
        // The host's time-out for this board: its sensor's frame time plus a margin.
        ok = device.bulkRead(static_cast<uint8_t*>(output), outputLength, transferred,
                             boardBulkTimeout(device.boardNumber()));
        break;
    default:
        break;
    }
    if (bytesReturned != nullptr) {
        *bytesReturned = transferred;
    }
    return ok;
}

bool lastIoControlTimedOut() {
    return lastControlTimedOut;
}

void setBackendOverride(std::shared_ptr<BoardBackend> backend) {
    std::lock_guard lock(backendMutex);
    backendChoice().override = std::move(backend);
}

std::string lastBackendError() {
    std::lock_guard lock(backendMutex);
    return backendChoice().error;
}

} // namespace zi::usbdrv
