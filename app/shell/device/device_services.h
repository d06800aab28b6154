// The document's services over the real device library and sensor control layer.
#pragma once

#include "shell/document_services.h"

#include <string>

namespace zi::shell {

// zi_OpenCameras / zi_CloseCameras.
class ZidlibCameraLibrary : public CameraLibrary {
public:
    int openCameras(_zi_camera_t** cameras, unsigned short* count, const char* sensorData) override;
    void closeCameras() override;
    // What the board driver layer reports about its boards (a malformed ZIUSB_SIM).
    std::string boardProblem() const override;
    std::string descriptionProblem() const override;
    std::string silentBoard() const override;
    void forgetCachedRegisters(_zi_camera_t* camera) override;

private:
    std::string descriptionProblem_; // the last failed open's first refused description
    std::string silentBoard_;        // the last failed open's board that did not answer
};

// The sensor control layer's OnRegisterChanged.
class SensorControlHook : public RegisterChangeHook {
public:
    uint16_t onRegisterChanged(_zi_camera_t* camera, const zi_reg_t* reg, uint32_t oldValue,
                               uint32_t newValue, uint32_t writableMask, uint32_t pass) override;
    bool refreshFormat(_zi_camera_t* camera) override;
};

// The version of the libusb that real boards are reached through ("1.0.26.11724").
std::string LibusbVersionText();

} // namespace zi::shell
