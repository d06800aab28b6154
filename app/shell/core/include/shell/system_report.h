// The system report: the program's version, the camera, the operating system, the processor and
// memory, the USB host controllers, the camera driver, every sensor register and every
// colour-pipe parameter as plain text. Capture descriptions end with it, and the bug-report
// dialog shows it under the user's description. Qt-free: the screen is handed in.
#pragma once

#include "zidlib.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CColorPipe;

namespace zi::shell {

// Where bug reports are mailed.
inline constexpr const char* kSupportMailAddress = "vistrel-support@example.com";

struct DisplayInfo {
    int width = 0;
    int height = 0;
    int depth = 0; // bits per pixel
};

// Where the report finds what it says about the machine. The files are read below `root`
// (/etc/os-release, /proc/cpuinfo, /proc/meminfo, /sys/bus/usb/devices), so a test can hand in
// a tree of its own.
struct SystemInfoSources {
    std::filesystem::path root = "/";
    std::optional<DisplayInfo> display; // none: "no display"
    std::string kernelRelease;          // uname: release
    std::string machine;                // uname: machine
    std::string libusbVersion;          // empty: not known
    bool simulatedBoards = false;       // the boards are simulated (ZIUSB_SIM is set)

    // This machine, with `display` left to the caller.
    static SystemInfoSources FromSystem();
};

class CSystemReport {
public:
    CSystemReport(_zi_camera_t* camera, const CColorPipe* colorPipe, std::string applicationName);

    void SetSources(SystemInfoSources sources) { sources_ = std::move(sources); }
    // One sensor's report writes a test value into a register and back. That is only done where
    // nothing else talks to the sensor (the bug report, with streaming stopped), and under the
    // camera's lock; without this call the test is left out.
    void EnableRegisterTest(std::mutex* cameraLock) {
        registerTest_ = true;
        cameraLock_ = cameraLock;
    }

    // Appends every section in order.
    void Build();
    const std::string& Text() const { return text_; }

    // printf-style, any length.
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void applicationSection();
    void cameraSection();
    void registerTest();
    void operatingSystemSection();
    void processorSection();
    void hostControllerSection();
    void cameraDriverSection();
    void registerSection();
    void colorPipeSection();
    std::filesystem::path below(std::string_view absolute) const;

    _zi_camera_t* camera_;
    const CColorPipe* colorPipe_;
    std::string applicationName_;
    SystemInfoSources sources_;
    bool registerTest_ = false;
    std::mutex* cameraLock_ = nullptr;
    std::string text_;
};

// The bug report's text: the mail address, then the description and the reproduction text under
// their headers (each left out when empty), then the report.
std::string ComposeBugReport(std::string_view mailAddress, std::string_view description,
                             std::string_view reproduction, std::string_view report);

} // namespace zi::shell
