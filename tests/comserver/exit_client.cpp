// A client that leaves ZIDLibCom's objects to the process exit: the server stays loaded (no
// CoUninitialize), the library object keeps its cameras open, and a static holder built before
// the server was loaded still calls its camera from its destructor, after the server's own
// teardown. Run under the sanitizers, the exit must be clean; the held camera answers E_POINTER.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../com/temp_registry.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "zidlibcom.h"

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        ++failures;
    }
}

struct HeldAtExit {
    IZIDLib* library = nullptr;
    IZICamera* camera = nullptr;
    ~HeldAtExit() {
        if (camera != nullptr) {
            LONG value = 0;
            const HRESULT hr = camera->readRegister(0xBA, 0x00, &value);
            if (hr != E_POINTER) {
                std::fprintf(stderr, "a camera read after the server's teardown gave 0x%08X\n",
                             static_cast<unsigned>(hr));
                std::_Exit(1);
            }
            camera->Release();
        }
        if (library != nullptr)
            library->Release();
    }
};

HeldAtExit held; // built before main, so it goes after everything the server builds

HRESULT registerServer() {
    void* module = dlopen(ZIDLIBCOM_PATH, RTLD_NOW | RTLD_LOCAL);
    auto fn = module != nullptr
                  ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"))
                  : nullptr;
    const HRESULT hr = fn != nullptr ? fn() : E_FAIL;
    if (module != nullptr)
        dlclose(module);
    return hr;
}

} // namespace

int main() {
    TempRegistry registry;
    check(registerServer() == S_OK, "DllRegisterServer");
    const std::string sensorData = std::string(ZI_SOURCE_DIR) + "/sensor_data";
    setenv("ZIUSB_SIM", ("0=KOTA2:" + sensorData + "/ZI-S110.sdat").c_str(), 1);
    check(CoInitialize(nullptr) == S_OK, "CoInitialize");
    check(CoCreateInstance(CLSID_ZIDLib, nullptr, CLSCTX_INPROC_SERVER, IID_IZIDLib,
                           reinterpret_cast<void**>(&held.library)) == S_OK,
          "CoCreateInstance");
    if (held.library == nullptr)
        return 1;
    BSTR folder = zicom::bstrFromUtf8(sensorData);
    VARIANT cameras;
    VariantInit(&cameras);
    check(held.library->OpenCameras(folder, &cameras) == S_OK, "OpenCameras");
    SysFreeString(folder);
    if (cameras.vt == (VT_ARRAY | VT_DISPATCH)) {
        LONG index = 0;
        IDispatch* first = nullptr;
        check(SafeArrayGetElement(cameras.parray, &index, &first) == S_OK, "camera 0");
        if (first != nullptr) {
            first->QueryInterface(IID_IZICamera, reinterpret_cast<void**>(&held.camera));
            first->Release();
        }
    }
    VariantClear(&cameras);
    check(held.camera != nullptr, "a camera object");
    if (held.camera != nullptr) {
        LONG version = 0;
        check(held.camera->startTransport() == S_OK, "startTransport");
        check(held.camera->readRegister(0xBA, 0x00, &version) == S_OK && version == 0x1F01,
              "chip version");
    }
    // Returns with the server loaded, its cameras open and streaming possible.
    return failures == 0 ? 0 : 1;
}
