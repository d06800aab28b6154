#include "device_services.h"

#include "sensorctl/format_refresh.h"
#include "sensorctl/register_change.h"
#include "usbdrv/board_driver.h"
#include "report/report.h"
#include "zidlib_report_sources.h"

#include <libusb.h>

#include <cstdlib>

namespace zi::shell {

static_assert(regchg::kFormatChange == REGCHG_FORMAT_CHANGE);
static_assert(regchg::kNoOutput == REGCHG_NO_OUTPUT);
static_assert(regchg::kApplyAfterWrite == REGCHG_APPLY_AFTER_WRITE);
static_assert(regchg::kWarnUnsupportedReg == REGCHG_WARN_UNSUPPORTED_REG);
static_assert(regchg::kWarnUnsupportedCombination == REGCHG_WARN_UNSUPPORTED_COMBINATION);
static_assert(regchg::kWarnUnsupportedValue == REGCHG_WARN_UNSUPPORTED_VALUE);
static_assert(regchg::kInvalidateCache == REGCHG_INVALIDATE_CACHE);
static_assert(regchg::kPassApply == REGCHG_PASS_APPLY);
static_assert(regchg::kPassCheck == REGCHG_PASS_CHECK);

int ZidlibCameraLibrary::openCameras(_zi_camera_t** cameras, unsigned short* count,
                                     const char* sensorData) {
    // What the library says while it opens belongs to this open. When the open fails, the
    // document says why in its own message: the first refused description, a board that did
    // not answer and the simulated boards' setting are taken for it. Anything else (another
    // refused file beside the one that matched) is said as the capture ends, once, through the
    // program's channel.
    zi::report::ThreadCapture capture;
    const int result = zi_OpenCameras(cameras, count, sensorData);
    descriptionProblem_.clear();
    silentBoard_.clear();
    if (result != ZI_CAMERA_SUCCESS) {
        descriptionProblem_ = capture.takeFirst(kDescriptionReportSource);
        silentBoard_ = capture.takeFirst(kSilentBoardReportSource);
        const std::string boards = boardProblem();
        if (!boards.empty())
            capture.take(kLibraryReportSource, boards);
    }
    return result;
}

void ZidlibCameraLibrary::closeCameras() {
    zi_CloseCameras();
}

std::string ZidlibCameraLibrary::boardProblem() const {
    // The driver layer keeps its last complaint about the setting; it only counts while the
    // simulated boards are chosen.
    if (std::getenv("ZIUSB_SIM") == nullptr)
        return {};
    const std::string error = zi::usbdrv::lastBackendError();
    return error.empty() ? std::string() : "ZIUSB_SIM: " + error;
}

void ZidlibCameraLibrary::forgetCachedRegisters(_zi_camera_t* camera) {
    if (camera != nullptr && camera->transport != nullptr)
        zi_InvalidateRegCache(camera);
}

std::string ZidlibCameraLibrary::descriptionProblem() const {
    return descriptionProblem_;
}

std::string ZidlibCameraLibrary::silentBoard() const {
    return silentBoard_;
}

std::string LibusbVersionText() {
    const libusb_version* version = libusb_get_version();
    if (version == nullptr)
        return {};
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->micro) + "." + std::to_string(version->nano);
}

uint16_t SensorControlHook::onRegisterChanged(_zi_camera_t* camera, const zi_reg_t* reg,
                                              uint32_t oldValue, uint32_t newValue,
                                              uint32_t writableMask, uint32_t pass) {
    return OnRegisterChanged(camera, reg, oldValue, newValue, writableMask, pass);
}

bool SensorControlHook::refreshFormat(_zi_camera_t* camera) {
    return SensorRefreshFormat(camera);
}

} // namespace zi::shell
