// Vistrel offscreen on simulated KOTA2 boards with a real document, in a working folder of its
// own that holds the sensor descriptions and copies of the preset files.
#pragma once

#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"

#include "shell/image_doc.h"
#include "shell/ini_settings.h"

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "test_doubles.h"
#include "testsupport/run_events_until.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dialogtest {

using namespace zi::shell;

// Bound of every wait for the streaming threads or a worker; a healthy run needs a small part.
constexpr int kWaitMs = 30000;

// Each test gets its own folder, boards and program, set up in a fixed order. SetUp enters a fresh
// folder, useBoards puts simulated boards behind the USB driver and copies their presets, and
// start writes the options and brings the program up on them. A test may change files between
// useBoards and start. The accessors dereference without a check, so they need a start that
// succeeded. TearDown goes backwards: program, working folder, driver backend, files.
class DialogsLive : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        // Process id and test name keep test processes running side by side apart, as in
        // shell_dialogs_4711_AStoppedStreamStaysStopped.
        folder_ = std::filesystem::temp_directory_path() /
                  ("shell_dialogs_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "apps_data");
        // A link is enough for the descriptions, and remove_all deletes the link without following
        // it into the source tree. Presets are copied instead, because tests write to them.
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder_ / "sensor_data");
        // Relative paths such as apps_data/ZI-S110.ini resolve in this folder from here on.
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // The window closes and the program goes while its boards and files still exist. The null
        // checks cover a test that failed before or during start.
        if (app_ != nullptr && app_->GetMainFrame() != nullptr)
            app_->GetMainFrame()->close();
        app_.reset();
        std::error_code error;
        // The folder is left before it is removed. The error_code forms keep a failed cleanup from
        // throwing out of TearDown.
        std::filesystem::current_path(previous_, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder_, error);
    }

    // KOTA2 boards 0, 1, ... carrying these sensors (names of sensor_data/), with their preset
    // files.
    void useBoards(const std::vector<std::string>& sensors, uint16_t release = 52) {
        // A new set on each call, so a second call replaces the boards instead of adding to them.
        boards_ = std::make_shared<zi::sim::BoardSet>();
        for (size_t i = 0; i < sensors.size(); ++i) {
            zi::sim::BoardConfig config;
            config.productId = zi::sim::kProductKota2;
            config.release = release;
            config.productVersion = 3;
            config.sdatPath = std::string(ZI_SOURCE_DIR) + "/sensor_data/" + sensors[i] + ".sdat";
            std::string error;
            auto board = zi::sim::SimBoard::create(config, error);
            // This returns from useBoards only: the caller goes on, with the backend override not
            // yet set.
            ASSERT_TRUE(board) << error;
            // The position in the list is the board number, so board(0) carries sensors[0].
            boards_->install(static_cast<int>(i), board);
            const std::filesystem::path presets =
                std::string(ZI_SOURCE_DIR) + "/apps_data/" + sensors[i] + ".ini";
            if (std::filesystem::exists(presets))
                std::filesystem::copy_file(presets, folder_ / "apps_data" / (sensors[i] + ".ini"),
                                           std::filesystem::copy_options::overwrite_existing);
        }
        zi::usbdrv::setBackendOverride(boards_);
    }

    // Starts the program with these options set first; the prompt is scripted.
    bool start(const std::vector<std::pair<int, int>>& options = {},
               const std::function<void(CImageApp&)>& beforeStart = {}) {
        // The options are written before the program object exists, so they are in place when
        // InitInstance runs.
        CIniSettings settings(folder_ / "Vistrel.ini");
        for (const auto& [id, value] : options)
            settings.SetOption(id, value);
        app_ = std::make_unique<CImageApp>();
        auto prompt = std::make_unique<shelltest::ScriptedPrompt>();
        // The program takes ownership of the prompt; this plain pointer serves the tests until
        // app_ is reset.
        prompt_ = prompt.get();
        app_->SetPrompt(std::move(prompt));
        if (beforeStart)
            beforeStart(*app_);
        return app_->InitInstance({});
    }

    CImageDoc& document() { return *app_->GetDocument(); }
    CMainFrame& frame() { return *app_->GetMainFrame(); }
    CImageView& view() { return *frame().GetView(); }
    CIniSettings settings() { return CIniSettings(folder_ / "Vistrel.ini"); }
    zi::sim::SimBoard& board(int number = 0) { return *boards_->board(number); }
    const zi_sensor_t& sensor() { return *document().GetCamera()->sensor; }
    std::string presetFile(const std::string& sensor) {
        return (folder_ / "apps_data" / (sensor + ".ini")).string();
    }

    // Runs the event loop until the condition holds or the bound passes.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = kWaitMs) {
        return testsupport::RunEventsUntil(condition, milliseconds);
    }
    // Counts the prompts asked with id 0: asked = {0, 5, 0} gives 2. Tests compare the count
    // before and after an action.
    size_t notices() const {
        size_t count = 0;
        for (unsigned id : prompt_->asked)
            count += id == 0 ? 1 : 0;
        return count;
    }

    std::filesystem::path folder_;
    std::unique_ptr<CImageApp> app_;
    shelltest::ScriptedPrompt* prompt_ = nullptr;

private:
    std::shared_ptr<zi::sim::BoardSet> boards_;
    std::filesystem::path previous_;
};

} // namespace dialogtest
