// A simulated board with a real document and colour pipe, and the context a view builds for
// the sensor-control pages, for the page tests. The pipe's parameter posts reach a view stand-in
// that follows a bit-depth change as the view does; frames are grabbed and measured as the
// display thread measures them.
#pragma once

#include "device_services.h"
#include "imaging/color_pipe.h"
#include "imaging/image_format.h"
#include "imaging/message_sink.h"
#include "imaging/pipe_params.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/register_access.h"
#include "shell/frame_exchange.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/messages.h"
#include "shell/shell_prompt.h"
#include "shell_message_event.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "sensor_ctrl_dlg.h"
#include "tree_prop_sheet.h"

#include <QCoreApplication>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace zi::pages::test {

// Gives out handles starting at 1, so 0 is not a valid one here. Because a QPointer turns null
// with its object, a post to a destroyed receiver returns false, just like one to an unknown
// handle.
class PostSink : public shell::MessageSink {
public:
    shell::WindowHandle registerReceiver(QObject* receiver) {
        const shell::WindowHandle handle = next_++;
        receivers_[handle] = receiver;
        return handle;
    }
    bool postMessage(shell::WindowHandle window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam) override {
        const auto it = receivers_.find(window);
        if (it == receivers_.end() || it->second.isNull())
            return false;
        // The event queue takes ownership of the event. The receiver sees it only once events are
        // processed, so a test must call processEvents before checking what a post changed.
        QCoreApplication::postEvent(it->second.data(),
                                    new shell::ShellMessageEvent(message, wParam, lParam));
        return true;
    }

private:
    std::map<shell::WindowHandle, QPointer<QObject>> receivers_;
    shell::WindowHandle next_ = 1;
};

// Answers the shell's questions without a user, so no test waits on a dialog: a default warning
// answer, no file, camera index 0.
class NoPrompt : public shell::ShellPrompt {
public:
    shell::WarningAnswer showWarning(const shell::WarningRequest&) override { return {}; }
    std::optional<std::string> chooseSensorDataFile(const std::string&) override {
        return std::nullopt;
    }
    int chooseCamera(const std::vector<const _zi_camera_t*>&) override { return 0; }
};

// What the view does with the pipe's posts that matter here: a new bit depth reaches the board.
class ViewStandIn : public imaging::MessageSink {
public:
    void post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        // Other messages and parameters are dropped. The camera is null until the session has
        // opened its document, so it is tested first; lParam carries the new depth, narrowed to a
        // byte.
        if (message == shell::WM_PIPE_PARAM_CHANGED &&
            wParam == uintptr_t(imaging::param::BitDepth) && camera != nullptr &&
            camera->updateFrameSize != nullptr)
            camera->updateFrameSize(camera, 0, 0, static_cast<uint8_t>(lParam), 0);
    }
    _zi_camera_t* camera = nullptr;
};

// Builds its parts in dependency order: work folder, board, settings, document, pipe, context. It
// replaces the process-wide camera backend and the current directory and names its folder by
// process id, so two sessions must not live at once in one process: the second would delete the
// first one's folder.
struct PageSimSession {
    // `sdatFile` under sensor_data, or a description text written to the work folder, on a
    // board of this kind.
    explicit PageSimSession(const char* sdatFile, const std::string& sdatText = {},
                            const char* boardKind = "KOTA2") {
        folder = std::filesystem::temp_directory_path() / ("page_sim_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string path = std::string(ZI_SOURCE_DIR) + "/sensor_data/" + sdatFile;
        // With a text, sdatFile only names the new file in the work folder. Without one, the
        // description comes from the source tree, and the link lets the relative path sensor_data
        // resolve once the work folder is the current directory.
        if (!sdatText.empty()) {
            path = (folder / sdatFile).string();
            FILE* file = std::fopen(path.c_str(), "w");
            std::fwrite(sdatText.data(), 1, sdatText.size(), file);
            std::fclose(file);
        } else {
            std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                      folder / "sensor_data");
        }
        std::string error;
        boards = sim::BoardSet::fromSpec(std::string("0=") + boardKind + ":" + path, error);
        if (!boards)
            qFatal("simulated board: %s", error.c_str());
        // The backend must be in place before OnNewDocument looks for a camera, or the document
        // would not find the simulated board.
        usbdrv::setBackendOverride(boards);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        settings = std::make_unique<shell::CIniSettings>(folder / "Vistrel.ini");
        document = std::make_unique<shell::CImageDoc>(
            shell::CImageDoc::Services{library, hook, prompt, *settings, sink});
        if (!document->OnNewDocument())
            qFatal("no camera on the simulated board");
        camera = document->GetCamera();
        // Set before the pipe gets its camera, so that a bit-depth post made during SetCamera
        // would already reach the board.
        view.camera = camera;
        pipe.SetCamera(camera, &view, std::make_unique<imaging::SensorControlLink>());
        context.camera = camera;
        context.colorPipe = &pipe;
        context.watchList = document->GetWatchList();
        context.pfnReadRegister = [this](const char* reg, bool cache) -> std::optional<uint16_t> {
            // Counts each request, also those that failReads turns away without touching the
            // document, so a test can check how often a page tried to read.
            ++reads;
            if (failReads)
                return std::nullopt;
            return document->ReadRegisterValue(FindSensorRegister(camera, reg), cache);
        };
        context.pfnWriteRegister = [this](const char* reg, uint16_t value) {
            // Counted before the write, so the number is of attempts, whether or not the document
            // accepted them.
            ++writesTo[reg];
            return document->WriteRegisterByName(reg, value);
        };
        context.pfnTrackRegister = [](const char*, const char*) {};
        context.pfnGetVideoState = [this](int kind) {
            return kind == 0 ? int(paused) : kind == 1 ? 1 : 0;
        };
        context.pfnSetVideoState = [this](int kind, int value) {
            if (kind == 0)
                paused = value != 0;
        };
    }
    ~PageSimSession() {
        // The document goes while the board backend is still installed. The old directory is
        // restored before the folder that was current is removed, and the error_code overloads
        // keep a failure from throwing out of the destructor.
        document.reset();
        std::error_code error;
        std::filesystem::current_path(previous, error);
        usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder, error);
    }

    // The services point into this session and the receiver callback captures it, so the session
    // must outlive the dialog that gets them.
    SensorCtrlServices services() {
        SensorCtrlServices s;
        s.context = &context;
        s.settings = settings.get();
        s.registerReceiver = [this](QObject* receiver) { return sink.registerReceiver(receiver); };
        return s;
    }
    // Asks the simulated board itself, past the document and its cache, and does not add to the
    // count in reads.
    uint16_t boardValue(const char* reg) { return boards->board(0)->sensorRegister(reg); }

    // Grabs a frame of the sensor's present size; false when none came.
    bool Grab() {
        const zi_sensor_t& sensor = *camera->sensor;
        if (!raw.Reserve(sensor.bufferSize))
            return false;
        raw.geometry = {sensor.width, sensor.height, static_cast<uint32_t>(sensor.imageType)};
        for (int attempt = 0; attempt < 3; ++attempt)
            if (camera->grabFrame(camera, raw.bytes.get(), sensor.bufferSize) == 0)
                return true;
        return false;
    }
    // One frame through the display thread's black-level measurement.
    bool MeasureFrame() {
        if (!Grab())
            return false;
        const size_t needed =
            imaging::FrameBytes(ZI_BAYER_S12, raw.geometry.width, raw.geometry.height);
        // The buffer only grows, so smaller frames reuse it. Its size is computed for ZI_BAYER_S12
        // at the frame's dimensions, not for the raw frame's own format.
        if (samples.size() < needed)
            samples.resize(needed);
        pipe.Reconfigure(&raw.geometry);
        imaging::FrameBuffer unpacked{samples.data(), samples.size(), {}};
        const imaging::ConstFrameBuffer rawInput{raw.bytes.get(), raw.capacity, raw.geometry};
        if (!pipe.UnpackFrame(rawInput, unpacked))
            return false;
        pipe.MeasureBlackLevel(unpacked, &rawInput);
        return true;
    }

    std::shared_ptr<sim::BoardSet> boards;
    std::filesystem::path folder;
    std::filesystem::path previous;
    shell::ZidlibCameraLibrary library;
    shell::SensorControlHook hook;
    NoPrompt prompt;
    PostSink sink;
    ViewStandIn view;
    std::unique_ptr<shell::CIniSettings> settings;
    std::unique_ptr<shell::CImageDoc> document;
    _zi_camera_t* camera = nullptr;
    CColorPipe pipe;
    shell::SensorControlContext context;
    shell::RawFrame raw;
    std::vector<uint8_t> samples;
    int reads = 0;
    // The pages' register writes, by register name.
    std::map<std::string, int> writesTo;
    bool failReads = false;
    bool paused = false;
};

// The dialog on the session's sensor with the page of `row` active, shown at its natural size;
// null when the dialog has no such page.
template <typename Page = CSC_SensorControl>
Page* ShowDialogPage(CSensorCtrlDlg& dialog, PageSimSession& session, const char* row) {
    if (!dialog.OnInitDialog(session.services()))
        return nullptr;
    // The cast also gives null when the row's page is of another class than Page.
    auto* page = dynamic_cast<Page*>(dialog.PageOfRow(row));
    if (page == nullptr)
        return nullptr;
    CSCPropSheet* sheet = dialog.Sheet();
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        if (sheet->GetPage(i) == page)
            sheet->SetActivePage(i);
    dialog.show();
    // Delivers what showing the dialog and earlier posts have queued, so the caller finds the page
    // up to date.
    QCoreApplication::processEvents();
    return page;
}

} // namespace zi::pages::test
