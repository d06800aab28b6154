// The question whether to switch to 8-bit frames "because of a possible USB2.0 communication
// issue for this data size" is for frames that come and cannot be used at this data size, from a
// board that answers. It is not asked of a board that is gone, one whose stream stalls, one that
// leaves its register requests unanswered, nor for an 8-bit stream. Vistrel runs offscreen on a
// simulated board; the faults are the board's own.
#include "image_app.h"
#include "image_view.h"
#include "info_dlg.h"
#include "main_frame.h"

#include "shell/image_doc.h"
#include "shell/warnings.h"
#include "sim/sim_board.h"
#include "testsupport/qt_test_application.h"

#include "playing_program.h"
#include "sim_fixture.h"
#include "test_doubles.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zi::shell;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("dropped_frames_tests"));

namespace {

// Generous: only keeps a failing test from hanging.
constexpr int kWaitMs = 60000;
// The board's answer to the host's register read (vendor request 0xF2).
constexpr uint8_t kRegisterReadRequest = 0xF2;

bool Asked(const shelltest::ScriptedPrompt& prompt, unsigned message) {
    return std::find(prompt.asked.begin(), prompt.asked.end(), message) != prompt.asked.end();
}

} // namespace

TEST(DroppedFramesQuestion, OnlyForFramesThatComeFromABoardThatAnswers) {
    struct Case {
        const char* name;
        const char* sdat; // ZI-S103 streams 10-bit Bayer, ZI-S110 is switched to 8 bits
        // What the board does from a moment on; `document` may make a register request.
        std::function<void(zi::sim::SimBoard&, CImageDoc&)> fault;
        bool asked;
        // Where the frames come back: the program's frame is the one the board sends again.
        bool framesComeBack = false;
    };
    const std::vector<Case> cases = {
        {.name = "10-bit frames that end early",
         .sdat = "ZI-S103.sdat",
         .fault = [](zi::sim::SimBoard& board, CImageDoc&) { board.injectShortFrames(-1); },
         .asked = true},
        {.name = "10-bit frames with a wrong trailer",
         .sdat = "ZI-S103.sdat",
         .fault = [](zi::sim::SimBoard& board, CImageDoc&) { board.injectBadSignatures(-1); },
         .asked = true},
        // Frames of another size are a question to the sensor: the program takes the frame its
        // registers give, and the data size is not blamed.
        {.name = "10-bit frames of a size the sensor was set to past the program",
         .sdat = "ZI-S103.sdat",
         .fault =
             [](zi::sim::SimBoard& board, CImageDoc&) {
                 ASSERT_TRUE(board.setSensorRegister("COL_WINDOW_SIZE_REG", 640));
                 ASSERT_EQ(board.streamLayout().width, 640u);
             },
         .asked = false,
         .framesComeBack = true},
        {.name = "8-bit frames that end early",
         .sdat = "ZI-S110.sdat",
         .fault = [](zi::sim::SimBoard& board, CImageDoc&) { board.injectShortFrames(-1); },
         .asked = false},
        {.name = "a board unplugged",
         .sdat = "ZI-S103.sdat",
         .fault = [](zi::sim::SimBoard& board, CImageDoc&) { board.unplug(); },
         .asked = false},
        {.name = "a stream that stalls (no data at all)",
         .sdat = "ZI-S103.sdat",
         .fault =
             [](zi::sim::SimBoard& board, CImageDoc&) {
                 board.setTimeout(std::chrono::milliseconds(50));
                 board.stallBulkReads(-1);
             },
         .asked = false},
        {.name = "register reads hang, frames end early",
         .sdat = "ZI-S103.sdat",
         .fault =
             [](zi::sim::SimBoard& board, CImageDoc& document) {
                 board.hangRequests(kRegisterReadRequest, -1);
                 // A read of the window's waits out the time-out: the board does not answer.
                 _zi_camera_t* camera = document.GetCamera();
                 ASSERT_FALSE(
                     document.ReadRegisterValue(zi_FindRegister(camera, "CHIP_VERSION_REG"), false)
                         .has_value());
                 ASSERT_TRUE(document.GetUnansweredBoard().Silent());
                 board.injectShortFrames(-1);
             },
         .asked = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shelltest::SimulatedWorkspace workspace("dropped_frames", c.sdat);
        CImageApp app;
        auto scripted = std::make_unique<shelltest::ScriptedPrompt>();
        shelltest::ScriptedPrompt& prompt = *scripted;
        // No: the bit depth stays as the sensor has it.
        prompt.answers[kMsgFramesDropped] = kWarningNo;
        ASSERT_NO_FATAL_FAILURE(shelltest::StartPlaying(app, std::move(scripted), kWaitMs));
        CImageView* view = GetView();
        c.fault(workspace.board(), *app.GetDocument());

        if (c.asked) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return Asked(prompt, kMsgFramesDropped); }, kWaitMs));
        } else if (c.framesComeBack) {
            _zi_camera_t* camera = app.GetDocument()->GetCamera();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return camera->sensor->width == workspace.board().streamLayout().width; },
                kWaitMs));
            const uint64_t shown = view->display().framesShown.load();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return view->display().framesShown.load() >= shown + 3; }, kWaitMs));
            EXPECT_FALSE(Asked(prompt, kMsgFramesDropped));
        } else {
            // Every failed grab the thread will count: the board counts as silent, and the
            // statistics (which run the check) have looked at it for the last time.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return view->grabber().boardSilent.load(); }, kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !GetMainFrame()->InfoDialog()->StatisticsRunning(); }, kWaitMs));
            EXPECT_FALSE(Asked(prompt, kMsgFramesDropped));
        }
        view->StopStreaming();
    }
}
