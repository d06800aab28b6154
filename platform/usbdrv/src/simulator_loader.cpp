#include "simulator_loader.h"

#include "usbdrv/simulator_module.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace zi::usbdrv {

namespace {

// The folder of the file this code was loaded from: libzidlib.so, or the program that links the
// device library statically. An installed simulator module sits beside it.
std::string folderOfThisCode() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&loadSimulatedBackend), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::string_view path(info.dli_fname);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

// Where the module is looked for: the file ZIUSB_SIM_MODULE names (and nothing else then), or
// beside this code.
std::vector<std::string> moduleCandidates() {
    if (const char* named = std::getenv(kSimulatorModuleVariable); named != nullptr && *named) {
        return {named};
    }
    std::vector<std::string> candidates;
    if (std::string folder = folderOfThisCode(); !folder.empty()) {
        candidates.push_back(folder + "/" + kSimulatorModuleFile);
    }
    return candidates;
}

struct LoadedModule {
    void* handle = nullptr;
    SimulatorModuleEntry entry = nullptr;
};

LoadedModule loadModule(std::string& error) {
    std::string tried;
    std::string lastReason;
    for (const std::string& path : moduleCandidates()) {
        // Never unloaded: boards and devices it made carry its code.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            lastReason = reason != nullptr ? reason : "cannot be loaded";
            tried += (tried.empty() ? "'" : ", '") + path + "'";
            continue;
        }
        auto entry = reinterpret_cast<SimulatorModuleEntry>(dlsym(handle, kSimulatorModuleEntry));
        if (entry == nullptr) {
            error = "'" + path + "' is not the simulated-board module (it has no " +
                    kSimulatorModuleEntry + ")";
            return {};
        }
        return {handle, entry};
    }
    error = "ZIUSB_SIM names simulated boards, but the simulated-board module " +
            std::string(kSimulatorModuleFile) + " cannot be loaded";
    if (!tried.empty()) {
        error += " (tried " + tried + "; " + lastReason + ")";
    }
    return {};
}

} // namespace

std::shared_ptr<BoardBackend> loadSimulatedBackend(const std::string& setting, std::string& error) {
    // Loaded once for the process; a failed load is tried again with the next value of
    // ZIUSB_SIM (the caller builds boards once per value). Callers hold the driver layer's
    // backend lock, which guards this.
    static LoadedModule module;
    if (module.entry == nullptr) {
        module = loadModule(error);
        if (module.entry == nullptr) {
            return nullptr;
        }
    }
    std::array<char, 1024> message{};
    BoardBackend* backend =
        module.entry(kSimulatorModuleInterface, setting.c_str(), message.data(), message.size());
    if (backend == nullptr) {
        message.back() = '\0';
        error = message.data();
        if (error.empty()) {
            error = "the simulated-board module refused the value";
        }
        return nullptr;
    }
    return std::shared_ptr<BoardBackend>(backend);
}

} // namespace zi::usbdrv
