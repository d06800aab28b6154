// Initialisation and activation: ProgID or CLSID -> registered server file -> dlopen ->
// DllGetClassObject; the last uninitialisation offers every loaded server DllCanUnloadNow and
// unloads those that agree.
#pragma once

#include <string>

#include "com/interfaces.h"

enum : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};
enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_ALL = 0x17,
};

// Signatures of the four exports a server module provides.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

extern "C" {
// The first call on a thread returns S_OK, later ones S_FALSE; each needs its CoUninitialize.
ZICOM_API HRESULT CoInitialize(void* reserved);
ZICOM_API HRESULT CoInitializeEx(void* reserved, DWORD flags);
ZICOM_API void CoUninitialize();
ZICOM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid,
                                   void** object);
ZICOM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                   void** object);
// Unloads every server whose DllCanUnloadNow answers S_OK.
ZICOM_API void CoFreeUnusedLibraries();
// Follows CurVer from a version-independent ProgID to the current versioned one.
ZICOM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
ZICOM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// Writes the braced form and its terminator; returns the characters written, 0 if too small.
ZICOM_API int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
}

namespace zicom {
ZICOM_API std::string guidToString(const GUID& guid);
ZICOM_API bool guidFromString(std::string_view text, GUID& guid);
} // namespace zicom
