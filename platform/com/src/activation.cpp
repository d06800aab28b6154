// Initialisation, server loading and unloading, and class activation.
#include "com/activation.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "com/bstr.h"
#include "com/registry.h"
#include "report/report.h"

namespace {

// Turns a class identifier into an object: the registry names a library, the library is loaded
// once per path and remembered, and its DllGetClassObject supplies the factory that
// CoCreateInstance uses and releases. Initialisations are counted per thread, which decides
// whether activation is allowed, and per process, which decides when the last CoUninitialize
// offers servers their unloading. One mutex guards the server list and the process count. A thread
// must initialise before it activates a class, but CLSIDFromProgID only reads the registry and
// needs no initialisation.
struct LoadedServer {
    std::string path;
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    // Stays null when the library does not export the function; such a server is never unloaded.
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

struct ProcessState {
    std::mutex mutex;   // guards everything below
    long initCount = 0; // outstanding initialisations over all threads
    std::vector<LoadedServer> servers;
};

ProcessState& process() {
    // Never destroyed: servers may still be loaded while static destructors run at exit.
    static auto* state = new ProcessState();
    return *state;
}

// Touched only by its own thread, so it needs no lock.
thread_local long threadInitCount = 0;

// Offers every loaded server DllCanUnloadNow; the caller holds the mutex.
void unloadIdleServers(ProcessState& state) {
    // The iterator advances only past servers that stay; erase already returns the next one.
    for (auto it = state.servers.begin(); it != state.servers.end();) {
        // The server is asked while the mutex is held, so its DllCanUnloadNow must not call back
        // into functions here that take the same non-recursive mutex.
        if (!it->canUnloadNow || it->canUnloadNow() != S_OK) {
            ++it;
            continue;
        }
        // After this the entry's function pointers may dangle, so the entry leaves the list under
        // the same lock.
        dlclose(it->handle);
        it = state.servers.erase(it);
    }
}

// An unreadable registry is reported and its code passed on, while a missing or empty entry means
// REGDB_E_CLASSNOTREG. The path is written only on success.
HRESULT serverPathFor(REFCLSID clsid, std::string& path) {
    zicom::RegistryData registry;
    std::string error;
    HRESULT hr = zicom::RegistryFile::read(zicom::RegistryFile::defaultPath(), registry, &error);
    if (FAILED(hr)) {
        zi::report::say("zicom", error);
        return hr;
    }
    const auto file =
        registry.value("CLSID\\" + zicom::guidToString(clsid) + "\\InprocServer32", "");
    if (!file || file->empty())
        return REGDB_E_CLASSNOTREG;
    path = *file;
    return S_OK;
}

HRESULT loadServer(const std::string& path, DllGetClassObjectFn& getClassObject) {
    ProcessState& state = process();
    // Held across both the search and the load, so two threads asking for the same path cannot
    // both add it. The library's static initialisers run under this lock too.
    std::lock_guard lock(state.mutex);
    for (const LoadedServer& s : state.servers) {
        if (s.path == path) {
            getClassObject = s.getClassObject;
            return S_OK;
        }
    }
    LoadedServer server;
    server.path = path;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call.
    // RTLD_LOCAL keeps the server's symbols from resolving references in libraries loaded later,
    // which matters because servers export the same entry names.
    server.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!server.handle) {
        zi::report::say("zicom", "cannot load " + path + ": " + dlerror());
        return CO_E_DLLNOTFOUND;
    }
    server.getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(dlsym(server.handle, "DllGetClassObject"));
    server.canUnloadNow =
        reinterpret_cast<DllCanUnloadNowFn>(dlsym(server.handle, "DllCanUnloadNow"));
    if (!server.getClassObject) {
        zi::report::say("zicom", path + " exports no DllGetClassObject");
        dlclose(server.handle);
        return CO_E_ERRORINDLL;
    }
    getClassObject = server.getClassObject;
    state.servers.push_back(std::move(server));
    return S_OK;
}

} // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD) {
    ProcessState& state = process();
    std::lock_guard lock(state.mutex);
    ++state.initCount;
    // The old count decides: 0 gives S_OK, 1 or more gives S_FALSE. Both outcomes have been
    // counted and must be undone.
    return threadInitCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (threadInitCount == 0)
        return; // unbalanced: nothing of this thread to undo
    --threadInitCount;
    ProcessState& state = process();
    std::lock_guard lock(state.mutex);
    // With two threads initialised once each, the first call takes the count from 2 to 1 and does
    // nothing more; the second reaches 0 and offers the unloading.
    if (--state.initCount == 0)
        unloadIdleServers(state);
}

void CoFreeUnusedLibraries() {
    ProcessState& state = process();
    std::lock_guard lock(state.mutex);
    unloadIdleServers(state);
}

// The out pointer is cleared before the other checks, so a caller sees null after an early
// failure.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (threadInitCount == 0)
        return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG; // only in-process servers exist here
    std::string path;
    HRESULT hr = serverPathFor(clsid, path);
    if (FAILED(hr))
        return hr;
    DllGetClassObjectFn getClassObject = nullptr;
    hr = loadServer(path, getClassObject);
    if (FAILED(hr))
        return hr;
    // loadServer has released the mutex by now, so a server may itself activate classes while it
    // answers.
    return getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, object);
    // The factory reference was needed only for the creation; the new object is held through the
    // caller's own pointer.
    factory->Release();
    return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid)
        return E_INVALIDARG;
    zicom::RegistryData registry;
    HRESULT hr = zicom::RegistryFile::read(zicom::RegistryFile::defaultPath(), registry);
    if (FAILED(hr))
        return hr;
    std::string key = zicom::utf8FromUtf16(progId);
    // A backslash would turn the name into a path to a nested key, so such names are refused
    // before the lookup.
    if (key.empty() || key.find('\\') != std::string::npos || !registry.hasKey(key))
        return CO_E_CLASSSTRING;
    // A bounded walk: a CurVer loop in a damaged registry must not hang the caller.
    for (int hop = 0; hop < 8; ++hop) {
        // For example, App.Doc may point to App.Doc.2, whose CLSID is then used. A missing,
        // malformed or unknown target ends the walk at the last good key, and after eight hops the
        // key reached so far is used.
        const auto current = registry.value(key + "\\CurVer", "");
        if (!current || current->empty() || current->find('\\') != std::string::npos ||
            !registry.hasKey(*current))
            break;
        key = *current;
    }
    const auto text = registry.value(key + "\\CLSID", "");
    if (!text || !zicom::guidFromString(*text, *clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

} // extern "C"
