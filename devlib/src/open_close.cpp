// The exports that open and close every board: the board enumerator over the driver's named
// devices, and the library's list of the cameras it handed out.
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "board_ops.h"
#include "frame_ops.h"
#include "sensor_loader.h"
#include "transport.h"
#include "usbdrv/board_driver.h"

namespace zi {

namespace {

// The cameras of the last zi_OpenCameras, and those of earlier calls that were never closed:
// their callers may still hold them, so they stay valid until the library is unloaded.
class CameraRegistry {
public:
    // Closes every camera and gives the lists' memory back.
    void closeAll() {
        closeCurrent();
        for (_zi_camera_t* cam : forgotten_) {
            closeCamera(cam);
        }
        std::vector<_zi_camera_t*>().swap(current_);
        std::vector<_zi_camera_t*>().swap(forgotten_);
    }
    void replace(std::vector<_zi_camera_t*> cameras) {
        forgotten_.insert(forgotten_.end(), current_.begin(), current_.end());
        current_ = std::move(cameras);
    }
    int closeCurrent() {
        for (_zi_camera_t* cam : current_) {
            closeCamera(cam);
        }
        current_.clear();
        return ZI_CAMERA_SUCCESS;
    }

private:
    std::vector<_zi_camera_t*> current_;
    std::vector<_zi_camera_t*> forgotten_;
};

// The libraries and programs that use the cameras tear their own state down when the process
// exits, each among its own statics, and may disconnect cameras then (Ravicam's module, the
// automation server's objects). The registry is therefore no static object with a destructor
// of its own, whose place in that order would depend on which static happened to be built
// first: it is built in storage of the library's own on first use and never destroyed, and its
// cameras are closed by closeCamerasAtUnload below.
alignas(CameraRegistry) unsigned char registryStorage[sizeof(CameraRegistry)];
std::atomic<CameraRegistry*> builtRegistry{nullptr};

CameraRegistry& registry() {
    static CameraRegistry* const cameras = [] {
        auto* built = new (registryStorage) CameraRegistry;
        builtRegistry = built;
        return built;
    }();
    return *cameras;
}

// Runs when the library is unloaded, at process exit or at its last dlclose: after every static
// destructor of the process (and of the library's own module), and after every library that
// depends on this one has been finalised. The low priority orders it after the module's static
// destructors at dlclose too.
__attribute__((destructor(101))) void closeCamerasAtUnload() {
    if (CameraRegistry* cameras = builtRegistry.load()) {
        try {
            cameras->closeAll();
        } catch (...) {
        }
    }
}

// Opens every board that answers, in board-number order.
int enumerateBoards(std::vector<_zi_camera_t*>& opened, const char* sensorData) {
    int result = ZI_CAMERA_ERROR;
    for (int n = 0; n < usbdrv::kMaxBoards && opened.size() < ZI_MAX_CAMERAS; ++n) {
        const std::string name = usbdrv::boardName(n);
        std::unique_ptr<usbdrv::BoardDevice> device = usbdrv::openBoard(name);
        if (!device) {
            continue;
        }
        auto* cam = new _zi_camera_t{};
        result = openCamera(cam, std::move(device), name, sensorData);
        if (result != ZI_CAMERA_SUCCESS) {
            delete cam;
            continue;
        }
        installBoardOperations(cam);
        opened.push_back(cam);
        // Cameras come back with the transport stopped; startTransport opens the board again.
        cam->stopTransport(cam);
    }
    return result;
}

} // namespace

} // namespace zi

extern "C" {

ZIDLIB_API int zi_OpenCameras(_zi_camera_t** cameras, unsigned short* num_cameras,
                              const char* sensor_data) {
    if (num_cameras != nullptr) {
        *num_cameras = 0;
    }
    if (cameras == nullptr || num_cameras == nullptr) {
        return ZI_CAMERA_ERROR;
    }
    try {
        std::vector<_zi_camera_t*> opened;
        const int result = zi::enumerateBoards(opened, sensor_data != nullptr ? sensor_data : "");
        for (size_t i = 0; i < opened.size(); ++i) {
            cameras[i] = opened[i];
        }
        *num_cameras = static_cast<unsigned short>(opened.size());
        const bool any = !opened.empty();
        zi::registry().replace(std::move(opened));
        return any ? ZI_CAMERA_SUCCESS : result;
    } catch (...) {
        return ZI_CAMERA_ERROR;
    }
}

ZIDLIB_API void zi_CloseCameras(void) {
    try {
        zi::registry().closeCurrent();
    } catch (...) {
    }
}

ZIDLIB_API void zi_InvalidateRegCache(_zi_camera_t* cam) {
    if (cam == nullptr || cam->transport == nullptr) {
        return;
    }
    zi::TransportLock guard(cam->transport->lock);
    std::fill(cam->transport->regCache.begin(), cam->transport->regCache.end(),
              ZI_REG_CACHE_UNKNOWN);
}

} // extern "C"
