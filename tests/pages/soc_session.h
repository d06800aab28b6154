// One simulated board with a real document on it, the colour pipe and the view's context, for the
// tests that drive the system-on-chip pages through their widgets.
#pragma once

#include "sensor_control_page.h"
#include "value_entry_dlg.h"

#include "device_services.h"
#include "imaging/color_pipe.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/register_access.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/shell_prompt.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointF>
#include <QtGlobal>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace soctest {

using namespace zi::pages;

// Puts a simulated board behind the real camera library, opens a document on it and hands pages a
// context whose callbacks lead back to that document and to a traced video state. A page's
// register write thus travels through the document to the board, where a test reads it back
// directly, and grabs come from the same camera. The prompt and sink stand in for the user
// interface, so nothing waits for a person. Pages hold callbacks into the session, so declare the
// session before them.
class QuietPrompt : public zi::shell::ShellPrompt {
public:
    zi::shell::WarningAnswer showWarning(const zi::shell::WarningRequest&) override {
        ++warnings;
        return {};
    }
    std::optional<std::string> chooseSensorDataFile(const std::string&) override {
        return std::nullopt;
    }
    int chooseCamera(const std::vector<const _zi_camera_t*>&) override { return 0; }
    int warnings = 0;
};

class NoSink : public zi::shell::MessageSink {
public:
    bool postMessage(zi::shell::WindowHandle, uint32_t, uintptr_t, intptr_t) override {
        return false;
    }
};

// One simulated board with a document on it, the colour pipe and the view's context. The video
// state is a trace: every restart of the stream is counted.
struct Session {
    explicit Session(const char* board, const char* sensorFile, int bypass = 0) {
        std::string error;
        // The spec reads slot, board and sensor file, as in
        // "0=Tundra:<source>/sensor_data/ZI-S108SOC.sdat"; board() later asks for the same slot 0.
        boards = zi::sim::BoardSet::fromSpec(
            std::string("0=") + board + ":" + ZI_SOURCE_DIR + "/sensor_data/" + sensorFile, error);
        if (!boards)
            qFatal("simulated board: %s", error.c_str());
        // Must come before OnNewDocument, which looks for its camera through this backend.
        zi::usbdrv::setBackendOverride(boards);
        previous = std::filesystem::current_path();
        // The process id keeps test programs running side by side apart. Sessions within one
        // process share the name, so leftovers are removed first.
        folder = std::filesystem::temp_directory_path() / ("soc_pages_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder / "sensor_data");
        std::filesystem::current_path(folder);
        settings = std::make_unique<zi::shell::CIniSettings>(folder / "Vistrel.ini");
        document = std::make_unique<zi::shell::CImageDoc>(
            zi::shell::CImageDoc::Services{library, hook, prompt, *settings, sink});
        if (!document->OnNewDocument())
            qFatal("no camera on the simulated board");
        camera = document->GetCamera();
        pipe.SetCamera(camera, nullptr, std::make_unique<imaging::SensorControlLink>());
        pipe.socBypassActive = bypass;
        pipe.advancedPagesEnabled = 1;
        context.camera = camera;
        context.colorPipe = &pipe;
        context.watchList = document->GetWatchList();
        context.pfnReadRegister = [this](const char* reg, bool cache) {
            return document->ReadRegisterValue(FindSensorRegister(camera, reg), cache);
        };
        context.pfnWriteRegister = [this](const char* reg, uint16_t value) {
            return document->WriteRegisterByName(reg, value);
        };
        // Kind 0 asks for paused, 1 for running, and other kinds for stopped.
        context.pfnGetVideoState = [this](int kind) {
            return kind == 0 ? int(paused) : kind == 1 ? int(running) : int(!running);
        };
        // Only kind 0 looks at the value. Kind 1 starts the stream and other kinds stop it; a
        // start counts as a restart only from the stopped state, so stop, start, start adds one.
        context.pfnSetVideoState = [this](int kind, int value) {
            if (kind == 0) {
                paused = value != 0;
                return;
            }
            if (kind == 1 && !running)
                ++restarts;
            running = kind == 1;
        };
    }
    // The document closes while its backend and working folder still exist. The folder is left
    // before it is deleted, and the error codes keep file system failures from throwing out of a
    // destructor.
    ~Session() {
        document.reset();
        std::error_code error;
        std::filesystem::current_path(previous, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder, error);
    }

    zi::sim::SimBoard& board() { return *boards->board(0); }
    uint16_t boardValue(const char* reg) { return board().sensorRegister(reg); }
    uint16_t boardField(const char* reg, const char* field) {
        const zi_bitfield_t* f = FindRegisterBitfield(FindSensorRegister(camera, reg), field);
        if (f == nullptr)
            qFatal("no field %s.%s", reg, field);
        uint16_t mask = f->bitmask;
        uint16_t value = boardValue(reg) & mask;
        // Shifts the field down to bit 0: mask 0x0030 with register 0x0025 leaves 0x0020, and four
        // shifts give 2. The zero test ends the loop for an empty mask.
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            value >>= 1;
        }
        return value;
    }
    // A frame as the host expects it now; empty when the grab failed or came back short.
    std::vector<uint8_t> grab() {
        // The size is read afresh for each grab, because a page may have changed the frame's size
        // or format.
        std::vector<uint8_t> frame(camera->sensor->bufferSize);
        if (camera->grabFrame(camera, frame.data(), static_cast<uint32_t>(frame.size())) != 0)
            return {};
        return frame;
    }

    std::shared_ptr<zi::sim::BoardSet> boards;
    std::filesystem::path previous;
    std::filesystem::path folder;
    zi::shell::ZidlibCameraLibrary library;
    zi::shell::SensorControlHook hook;
    QuietPrompt prompt;
    NoSink sink;
    std::unique_ptr<zi::shell::CIniSettings> settings;
    std::unique_ptr<zi::shell::CImageDoc> document;
    _zi_camera_t* camera = nullptr;
    CColorPipe pipe;
    zi::shell::SensorControlContext context;
    bool paused = false;
    // Starts as running, so a page must stop the stream before a start is counted.
    bool running = true;
    int restarts = 0;
};

// The luma of a YCbCr 4:2:2 frame (Cb, Y0, Cr, Y1) at (x, y).
inline int lumaAt(const std::vector<uint8_t>& frame, int width, int x, int y) {
    // Two bytes a pixel with luma in the odd ones: width 640 at (3, 2) gives 2560 + 6 + 1 = 2567.
    // The point must lie inside the frame.
    return frame[static_cast<size_t>(y) * width * 2 + static_cast<size_t>(x) * 2 + 1];
}

// The array point at the middle of a chart patch, in pixels of the whole array.
inline QPointF patchCentre(int index, double arrayWidth, double arrayHeight) {
    // The rectangle is in fractions of the array: edges 0.25 and 0.35 on 1280 pixels give 384.
    const zi::sim::ChartRect r = zi::sim::colourChartPatchRect(index);
    return {(r.left + r.right) / 2 * arrayWidth, (r.top + r.bottom) / 2 * arrayHeight};
}

inline void activate(QComboBox* combo, int index) {
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The typed-value box answers from a script.
inline ValueEntryRunner answering(const QString& text) {
    return [text](QLineEdit*, const QString&) { return std::optional<QString>(text); };
}

} // namespace soctest
