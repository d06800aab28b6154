/*
 * Gathers the converters available for an image type and runs a chosen one on a frame.
 * BuildConverterList takes the built-in entries first and lets PluginRegistry append what the
 * modules under the plug-in path offer, so a position in the list depends on that order.
 * CConverter selects a descriptor by position, creates a context through it, fills in the options
 * where it recognises the context, and later hands context and image sizes to the convert
 * function. The registry is shared by the whole process and guarded by one mutex.
 */
#include "imaging/converter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <span>

#include "imaging/builtin_converters.h"
#include "imaging/image_format.h"
#include "zidlib.h"
#include "report/report.h"

namespace imaging {

namespace fs = std::filesystem;

namespace {

void LogPlugin(const std::string& text) {
    zi::report::say("converter plug-ins", text);
}

struct PluginModule {
    std::string path; // canonical
    void* handle = nullptr;
    ZiRegisterDllFunction registerDll = nullptr;
};

// Every plug-in module the process has loaded, each once. Modules stay loaded until the process
// ends: descriptors handed out point into them.
class PluginRegistry {
public:
    static PluginRegistry& instance() {
        static PluginRegistry registry;
        return registry;
    }

    // Appends the converters that the modules at path offer for inputType, at most room entries.
    void collect(const std::string& path, uint32_t inputType, size_t room,
                 std::vector<ConverterDescriptor>& out) {
        // The lock also covers the RegisterDLL calls, so a module must not call back into the
        // registry from there: mutex_ is not recursive.
        std::lock_guard lock(mutex_);
        for (const std::string& file : candidates(path)) {
            const PluginModule* module = load(file);
            if (!module)
                continue;
            append(*module, inputType, room, out);
        }
    }

    size_t moduleCount() {
        std::lock_guard lock(mutex_);
        return modules_.size();
    }

private:
    // Module files named by path: the file itself, or every *.so of a folder in name order.
    static std::vector<std::string> candidates(const std::string& path) {
        std::vector<std::string> files;
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status))
            return files;
        if (fs::is_regular_file(status)) {
            files.push_back(path);
            return files;
        }
        if (!fs::is_directory(status))
            return files;
        for (fs::directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code fileError;
            // Only the exact extension .so counts, so libx.so.1 is skipped; a file named directly
            // by path is not held to this. fileError is separate so that one unreadable entry does
            // not end the loop, which tests error.
            if (it->path().extension() == ".so" && it->is_regular_file(fileError)) {
                files.push_back(it->path().string());
            }
        }
        // Directory order is unspecified, and CConverter chooses by list position, so sorting
        // keeps an index on the same converter from run to run.
        std::sort(files.begin(), files.end());
        return files;
    }

    const PluginModule* load(const std::string& file) {
        std::error_code error;
        const std::string canonical = fs::canonical(file, error).string();
        // Links to one module resolve to one key, so it is loaded once. If canonical fails, the
        // name as given serves as the key.
        const std::string key = error ? file : canonical;
        for (const PluginModule& module : modules_) {
            if (module.path == key)
                return &module;
        }
        if (refused_.count(key))
            return nullptr; // reported when first refused
        if (modules_.size() >= kMaxPluginModules) {
            LogPlugin("module table full (" + std::to_string(kMaxPluginModules) +
                      "), not loading " + key);
            refused_.insert(key);
            return nullptr;
        }
        // RTLD_NOW resolves the module's symbols here, so a missing function fails the load
        // instead of a later conversion.
        void* handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            LogPlugin("cannot load " + key + ": " + (reason ? reason : "unknown error"));
            refused_.insert(key);
            return nullptr;
        }
        auto registerDll = reinterpret_cast<ZiRegisterDllFunction>(dlsym(handle, "RegisterDLL"));
        if (!registerDll) {
            LogPlugin(key + " exports no RegisterDLL; unloaded");
            dlclose(handle);
            refused_.insert(key);
            return nullptr;
        }
        modules_.push_back({key, handle, registerDll});
        return &modules_.back();
    }

    static void append(const PluginModule& module, uint32_t inputType, size_t room,
                       std::vector<ConverterDescriptor>& out) {
        // Every module gets fresh values, so one module's answer never leaks into the next.
        uint16_t count = 0;
        // The slot works both ways: going in it carries the image type as a pointer-sized number,
        // coming back it holds the address of the module's descriptor array. A slot that still
        // holds the type was never filled, and reading through it would use the type number as an
        // address.
        void* const typeValue = reinterpret_cast<void*>(static_cast<uintptr_t>(inputType));
        void* slot = typeValue;
        module.registerDll(&count, &slot);
        if (count == 0)
            return;
        if (slot == nullptr || slot == typeValue) {
            LogPlugin(module.path + " reports " + std::to_string(count) +
                      " converters but no descriptor array; ignored");
            return;
        }
        const auto* entries = static_cast<const ConverterDescriptor*>(slot);
        size_t taken = 0;
        // room limits the whole of out, not this module's share. With room 10 and 8 entries
        // already present, a module that reports 5 gets 2 in, and the log says 3 of 5 were left
        // out.
        for (; taken < count && out.size() < room; ++taken) {
            ConverterDescriptor entry = entries[taken];
            // Ends the name even when the module filled the whole field.
            entry.name[ZI_CONVERTER_NAME_LEN - 1] = '\0';
            out.push_back(entry);
        }
        if (taken < count) {
            LogPlugin("list for image type " + std::to_string(inputType) + " is full (" +
                      std::to_string(room) + "): " + std::to_string(count - taken) + " of " +
                      std::to_string(count) + " converters of " + module.path + " left out");
        }
    }

    std::mutex mutex_; // guards modules_ and refused_, and serialises RegisterDLL calls
    std::deque<PluginModule> modules_; // a deque keeps handed-out pointers valid
    std::set<std::string> refused_;
};

std::string ExecutableDir() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return ".";
    return exe.parent_path().string();
}

} // namespace

// Returns 0 on success and 1 on failure, the convention the CConverter constructor tests. On
// failure *context is left as it was.
int16_t CreateBayerContext(void** context) {
    if (!context)
        return 1;
    auto* created = new (std::nothrow) BayerContext{};
    if (!created)
        return 1;
    *context = created;
    return 0;
}

void FreeBayerContext(void* context) {
    delete static_cast<BayerContext*>(context);
}

// The offsets are expected to be 0 or 1. Offsets 0,0 give greenFirst true and blueRowFirst false;
// x 1, y 0 gives false and false; x 0, y 1 gives false and true; 1,1 gives true and true.
int16_t SetBayerOptions(BayerContext* context, int aperture, unsigned xOffset, unsigned yOffset) {
    if (!context || context->kind != kBayerContextKind)
        return 1;
    context->aperture = std::clamp(aperture, 0, 127);
    context->greenFirst = xOffset == yOffset;
    context->blueRowFirst = yOffset != 0;
    return 0;
}

std::string DefaultPluginDir() {
    const char* overridden = std::getenv(kPluginDirVariable);
    if (overridden && *overridden)
        return overridden;
    return (fs::path(ExecutableDir()) / "plugins").string();
}

std::vector<ConverterDescriptor> BuiltinConverters(uint32_t inputType) {
    std::span<const ConverterDescriptor> table;
    switch (inputType) {
    case ZI_YCBCR:
        table = YCbCrConverterTable();
        break;
    case ZI_RGB565:
    case ZI_RGB555:
    case ZI_RGB444X:
    case ZI_RGBX444:
        // The table is indexed by distance from ZI_RGB565, so the four type values and the table's
        // entries must keep the same order.
        table = PackedRgbConverterTable().subspan(inputType - ZI_RGB565, 1);
        break;
    case ZI_BAYER_S12:
        table = BayerConverterTable();
        break;
    default:
        break;
    }
    return {table.begin(), table.end()};
}

std::vector<ConverterDescriptor> BuildConverterList(uint32_t inputType,
                                                    const std::string& pluginPath) {
    std::vector<ConverterDescriptor> list = BuiltinConverters(inputType);
    if (list.size() > kMaxConverters)
        list.resize(kMaxConverters);
    PluginRegistry::instance().collect(pluginPath.empty() ? DefaultPluginDir() : pluginPath,
                                       inputType, kMaxConverters, list);
    return list;
}

// *count receives the number of entries written, not the number found: a list longer than room is
// cut. A null pluginPath selects the default folder.
int16_t BuildConverterList(ConverterDescriptor* out, size_t room, uint16_t* count,
                           uint32_t inputType, const char* pluginPath) {
    if (!out || !count)
        return 1;
    const std::vector<ConverterDescriptor> list =
        BuildConverterList(inputType, pluginPath ? pluginPath : "");
    const size_t n = std::min(list.size(), room);
    std::copy_n(list.begin(), n, out);
    *count = static_cast<uint16_t>(n);
    return 0;
}

size_t LoadedPluginModuleCount() {
    return PluginRegistry::instance().moduleCount();
}

CConverter::CConverter(int index, uint32_t inputType, uint32_t outputType, uint32_t width,
                       uint32_t height, const ConverterOptions& options,
                       const std::string& pluginPath)
    : inputInfo_{inputType, width, height}, outputInfo_{outputType, width, height} {
    const std::vector<ConverterDescriptor> list = BuildConverterList(inputType, pluginPath);
    if (!list.empty()) {
        // An index outside the list falls back to the first entry. With three entries, index 3 and
        // index -1 both select entry 0.
        const bool inRange = index >= 0 && static_cast<size_t>(index) < list.size();
        descriptor_ = list[inRange ? static_cast<size_t>(index) : 0];
    }
    // A descriptor without create runs with the context_ it started with. After a failed create
    // the pointer is reset, so that neither the option block below nor the destructor touches what
    // the call may have left in it.
    if (descriptor_.create && descriptor_.create(&context_) != 0)
        context_ = nullptr;

    if (YCbCrContext* ycbcr = ycbcrContext()) {
        ycbcr->lumaLow = options.lumaLow;
        ycbcr->lumaHigh = options.lumaHigh;
    } else if (BayerContext* bayer = bayerContext()) {
        // The context keeps a pointer into this object, so the object must stay at its address
        // while the context is in use.
        bayer->inputInfo = &inputInfo_;
        bayer->colorCorrect = options.colorCorrect;
        bayer->aperture = options.aperture;
        bayer->apertureEnable = options.apertureEnable;
        bayer->colorCorrectEnable = options.colorCorrectEnable;
        bayer->greenFirst = options.greenFirst;
        bayer->blueRowFirst = options.blueRowFirst;
    }
}

CConverter::~CConverter() {
    if (descriptor_.free && context_)
        descriptor_.free(context_);
    descriptor_.free = nullptr;
    context_ = nullptr;
}

// True means that the convert function was called; the function itself reports no outcome.
bool CConverter::Convert(const void* source, void* destination) const {
    if (!descriptor_.convert || !source || !destination)
        return false;
    descriptor_.convert(context_, &inputInfo_, source, &outputInfo_, destination);
    return true;
}

// The address of the create function tells what context_ points to. Without this test the cast
// would read a plug-in's private context as a YCbCrContext.
YCbCrContext* CConverter::ycbcrContext() const {
    if (!context_ || descriptor_.create != CreateYCbCrContext)
        return nullptr;
    return static_cast<YCbCrContext*>(context_);
}

BayerContext* CConverter::bayerContext() const {
    if (!context_ || descriptor_.create != CreateBayerContext)
        return nullptr;
    return static_cast<BayerContext*>(context_);
}

size_t CConverter::SourceBytes() const {
    return FrameBytes(inputInfo_.type, inputInfo_.width, inputInfo_.height);
}

size_t CConverter::DestinationBytes() const {
    return FrameBytes(outputInfo_.type, outputInfo_.width, outputInfo_.height);
}

} // namespace imaging
