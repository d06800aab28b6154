/*
 * Puts a set holding one simulated board in place of the driver layer's backend, then opens it
 * through the library's public calls. The override and zi_CloseCameras name no instance, so keep
 * one SimulatedCamera alive at a time.
 */
#include "testsupport/simulated_camera.h"

#include "usbdrv/board_driver.h"

namespace zi::testsupport {

std::string SensorDataFolder() {
    return ZI_SOURCE_DIR "/sensor_data";
}

std::unique_ptr<SimulatedCamera>
SimulatedCamera::Open(const std::string& sdatFile, std::string& error, sim::BoardConfig config) {
    // The constructor is private, out of make_unique's reach. Owning the object from here makes
    // each early return run the destructor.
    std::unique_ptr<SimulatedCamera> opened(new SimulatedCamera);
    config.sdatPath = SensorDataFolder() + "/" + sdatFile;
    opened->board_ = sim::SimBoard::create(config, error);
    if (!opened->board_)
        return nullptr;
    opened->boards_ = std::make_shared<sim::BoardSet>();
    opened->boards_->install(0, opened->board_);
    usbdrv::setBackendOverride(opened->boards_);

    _zi_camera_t* list[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    const int result = zi_OpenCameras(list, &count, SensorDataFolder().c_str());
    // The count is tested first, so list[0] is only dereferenced once a camera is there.
    if (result != ZI_CAMERA_SUCCESS || count != 1 || list[0]->sensor == nullptr) {
        error = "zi_OpenCameras gave " + std::to_string(result) + " with " + std::to_string(count) +
                " cameras for " + sdatFile;
        return nullptr; // the destructor closes whatever did open
    }
    opened->camera_ = list[0];
    if (opened->camera_->startTransport(opened->camera_) != ZI_CAMERA_SUCCESS) {
        error = "startTransport failed for " + sdatFile;
        return nullptr;
    }
    return opened;
}

SimulatedCamera::~SimulatedCamera() {
    // The cameras close while their simulated board is still the backend; only then is the
    // override cleared.
    zi_CloseCameras();
    usbdrv::setBackendOverride(nullptr);
}

std::vector<uint8_t> SimulatedCamera::Grab() const {
    std::vector<uint8_t> frame(camera_->sensor->bufferSize);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (camera_->grabFrame(camera_, frame.data(), static_cast<uint32_t>(frame.size())) == 0)
            return frame;
    }
    return {};
}

} // namespace zi::testsupport
