// A new document on a board that answers no register read from power-up: the search of the
// sensor-description folders asks the board once in all, since it is the same board for every
// description of every folder, and the question that follows names the board at once.
#include "device_services.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/warnings.h"

#include "sim_fixture.h"
#include "test_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace zi::shell;
using namespace std::chrono_literals;

TEST(DocumentOnASilentBoard, TheFoldersAreSearchedWithOneUnansweredRead) {
    shelltest::SimulatedWorkspace workspace("shell_document_silent_search");
    ZidlibCameraLibrary library;
    SensorControlHook hook;
    shelltest::ScriptedPrompt prompt;
    shelltest::RecordingSink sink;
    CIniSettings settings{workspace.folder() / "Vistrel.ini"};
    CImageDoc document{CImageDoc::Services{library, hook, prompt, settings, sink}};
    zi::sim::SimBoard& board = workspace.board();
    board.setTimeout(CImageDoc::kUnansweredRead + 100ms);
    board.hangRequests(0xF2, -1);
    prompt.answers[kMsgLocateSensorData] = kWarningNo;
    board.startRequestLog();

    EXPECT_FALSE(document.OnNewDocument());
    const std::vector<zi::sim::LoggedRequest> log = board.takeRequestLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const zi::sim::LoggedRequest& r) { return r.request == 0xF2; }),
              1);
    EXPECT_EQ(document.GetCamera(), nullptr);
    ASSERT_EQ(prompt.asked, std::vector<unsigned>{kMsgLocateSensorData});
    const std::string said = "The board Zephal Imaging KOTA2 (ZIusb-0) did not answer: request "
                             "0xF2 (register burst read) went unanswered while the sensor's "
                             "version register was read, so no sensor description in "
                             "\"sensor_data\" can match it.";
    EXPECT_EQ(prompt.texts[0].substr(0, said.size()), said) << prompt.texts[0];
    EXPECT_EQ(document.OpenProblem(), said);
    board.hangRequests(0xF2, 0);
}

} // namespace
