// The module's four exports, its object map and its class factories.
#include "module.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/regscript.h"
#include "objects.h"
#include "registry_scripts.h"
#include "zidlibcom.h"
#include "report/report.h"

#define ZIDLIBCOM_EXPORT extern "C" __attribute__((visibility("default")))

namespace zidlibcom {

namespace {

// Atomic because factories and locks may change it from different threads. DllCanUnloadNow
// compares it with zero.
std::atomic<long> usage{0};

using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

// One creatable class. The position of an entry in objectMap is also the index of its factory in
// ModuleState, and resourceId selects its registry script. The clsid member is a reference, so it
// must name a constant that outlives the map.
struct ClassEntry {
    const CLSID& clsid;
    int resourceId;
    const char* classWord;
    Creator create;
};

// The object map, in registration order.
const std::array<ClassEntry, 8> objectMap = {{
    {CLSID_ZIDLib, 5102, "ZIDLib", &CZIDLib::create},
    {CLSID_ZICamera, 5103, "ZICamera", &CZICamera::create},
    {CLSID_ZIChip, 5104, "ZIChip", &CZIChip::create},
    {CLSID_ZIReg, 5105, "ZIReg", &CZIReg::create},
    {CLSID_ZIBitfield, 5106, "ZIBitfield", &CZIBitfield::create},
    {CLSID_ZISensor, 4, "ZISensor", &CZISensor::create},
    {CLSID_ZIAddrSpace, 5108, "ZIAddrSpace", &CZIAddrSpace::create},
    {CLSID_ZIAddrSpaceVal, 5109, "ZIAddrSpaceVal", &CZIAddrSpaceVal::create},
}};

// A class factory. The module's cache holds one reference; every further reference is a
// client's and keeps the module loaded, like a server lock does.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(Creator create) : create_(create) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the cache, so going from 1 to 2 means the first client has arrived
    // and the module must stay loaded. Further clients (2 to 3 and up) add nothing to the usage
    // count.
    ULONG AddRef() override {
        const ULONG now = ++refs_;
        if (now == 2)
            moduleLock();
        return now;
    }
    // Mirrors AddRef: falling from 2 to 1 means the last client has gone and gives back the single
    // module lock. Zero is reached when ModuleState's destructor drops the cache's reference.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 1)
            moduleUnlock();
        if (left == 0)
            delete this;
        return left;
    }
    // The outer object is passed on unchecked here; whether a class accepts aggregation is left to
    // its create function.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        return create_(outer, riid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            moduleLock();
        else
            moduleUnlock();
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    Creator create_;
};

// What the module keeps for the whole time it is loaded; released when it is unloaded.
struct ModuleState {
    // One mutex serves both caches, and each is filled while it is held, so two threads asking at
    // once cannot create the same factory or type library twice.
    std::mutex lock; // guards the first creation of each factory and of the type library
    std::array<ClassFactory*, objectMap.size()> factories{};
    ITypeLib* typeLib = nullptr;

    // Runs at process exit or unload, while the device library still holds its cameras (it
    // closes them only after every static of the process): a client that never released its
    // objects leaves camera objects that answer E_POINTER, not ones that read freed records.
    ~ModuleState() {
        // Cameras are closed before the factories and the type library are released, so the camera
        // objects are detached while the rest of the module's state still exists.
        CZIDLib::closeOpenCameras();
        for (ClassFactory* f : factories)
            if (f)
                f->Release();
        if (typeLib)
            typeLib->Release();
    }
};

// Built on first use, with initialization that the language makes thread-safe. The destructor runs
// only if some call got here first.
ModuleState& state() {
    static ModuleState moduleState;
    return moduleState;
}

std::string registryPath() {
    return zicom::RegistryFile::defaultPath();
}

// Runs every class's script in objectMap order inside a single registry update. The first script
// that fails ends the loop, and its code becomes the result of the update callback. The
// replacement named MODULE fills the %MODULE% placeholder in the scripts with this module's path.
HRESULT runScripts(zicom::ScriptAction action) {
    const std::map<std::string, std::string> replacements = {{"MODULE", modulePath()}};
    std::string error;
    HRESULT hr = zicom::RegistryFile::update(
        registryPath(),
        [&](zicom::RegistryData& registry) {
            for (const ClassEntry& entry : objectMap) {
                HRESULT step = zicom::runRegistryScript(registryScript(entry.resourceId),
                                                        replacements, action, registry, &error);
                if (FAILED(step))
                    return step;
            }
            return S_OK;
        },
        &error);
    // The scripts and the update itself write to the same error string, so one report covers
    // either kind of failure.
    if (FAILED(hr))
        zi::report::say("ZIDLibCom", error);
    return hr;
}

} // namespace

void moduleLock() {
    ++usage;
}
void moduleUnlock() {
    --usage;
}
long moduleUsage() {
    return usage.load();
}

std::string modulePath() {
    Dl_info info{};
    // Looking up the address of a function in this module finds the shared library that contains
    // it, not the host executable. If realpath cannot resolve the name, the loader's own name is
    // returned, which may be relative; if the lookup fails, the result is empty.
    if (dladdr(reinterpret_cast<void*>(&modulePath), &info) && info.dli_fname) {
        char resolved[4096];
        if (realpath(info.dli_fname, resolved))
            return resolved;
        return info.dli_fname;
    }
    return {};
}

HRESULT moduleTypeInfo(REFIID iid, ITypeInfo** info) {
    ModuleState& s = state();
    {
        std::lock_guard guard(s.lock);
        if (!s.typeLib) {
            // The registered library is tried first and the built-in tables second. A failure of
            // both is returned to the caller, and a later call tries again as long as typeLib is
            // still null.
            HRESULT hr = LoadRegTypeLib(LIBID_ZIDLIBCOMLib, 1, 0, 0, &s.typeLib);
            if (FAILED(hr))
                hr = zicom::createTypeLib(typeLibraryTables(), &s.typeLib);
            if (FAILED(hr))
                return hr;
        }
    }
    // The lock is no longer needed: once set, typeLib stays unchanged until the module's teardown,
    // and every caller has passed through the lock above before reading it.
    return s.typeLib->GetTypeInfoOfGuid(iid, info);
}

} // namespace zidlibcom

using namespace zidlibcom;

// Finds the class in objectMap, creates its factory on the first request and keeps it for later
// ones. An unknown class leaves the output null and returns CLASS_E_CLASSNOTAVAILABLE.
ZIDLIBCOM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (size_t i = 0; i < objectMap.size(); ++i) {
        if (objectMap[i].clsid != clsid)
            continue;
        ModuleState& s = state();
        std::lock_guard guard(s.lock);
        if (!s.factories[i]) {
            s.factories[i] = new (std::nothrow) ClassFactory(objectMap[i].create);
            if (!s.factories[i])
                return E_OUTOFMEMORY;
        }
        // This call takes the client's reference, raising a new factory from 1 to 2 and locking
        // the module. If riid is not supported, the factory stays cached at 1 and does not keep
        // the module loaded.
        return s.factories[i]->QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Cached factories without clients do not count, so they never hold the module in memory.
ZIDLIBCOM_EXPORT HRESULT DllCanUnloadNow() {
    return moduleUsage() == 0 ? S_OK : S_FALSE;
}

ZIDLIBCOM_EXPORT HRESULT DllRegisterServer() {
    HRESULT hr = runScripts(zicom::ScriptAction::Register);
    if (FAILED(hr))
        return hr;
    ITypeLib* lib = nullptr;
    // The library is built from the module's tables and not through moduleTypeInfo, which could
    // return one registered earlier.
    hr = zicom::createTypeLib(typeLibraryTables(), &lib);
    if (FAILED(hr))
        return hr;
    const std::u16string path = zicom::utf16FromUtf8(modulePath());
    hr = RegisterTypeLib(lib, path.c_str(), nullptr);
    lib->Release();
    return hr;
}

ZIDLIBCOM_EXPORT HRESULT DllUnregisterServer() {
    HRESULT hr = runScripts(zicom::ScriptAction::Unregister);
    if (FAILED(hr))
        return hr;
    hr = UnRegisterTypeLib(LIBID_ZIDLIBCOMLib, 1, 0, 0, SYS_WIN64);
    // A type library that was not registered counts as success, since the wanted state is already
    // reached.
    return hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

// Gives access to the module's own tables, not a copy; any id other than 1 gives null.
ZIDLIBCOM_EXPORT const zicom::tlb::Library* ZiComTypeLibrary(int resourceId) {
    return resourceId == 1 ? &typeLibraryTables() : nullptr;
}
