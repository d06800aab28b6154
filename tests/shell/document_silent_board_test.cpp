// A board that does not answer, met by the document: the search of the sensor-description
// folders for a board that answers no register read from power-up, and a read of the window
// that meets another thread's unanswered one, and a refusal that came as late as a time-out.
// Requests are counted where they reach the board.
#include "sensorctl/read_gate.h"
#include "sensorctl/register_access.h"
#include "shell/register_lookup.h"
#include "shell/warnings.h"

#include "document_on_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zi::shell;
using namespace std::chrono_literals;

size_t burstReads(const std::vector<zi::sim::LoggedRequest>& log) {
    return static_cast<size_t>(std::count_if(
        log.begin(), log.end(), [](const zi::sim::LoggedRequest& r) { return r.request == 0xF2; }));
}

// A new document on a board whose reads hang from power-up: it is the same board for every
// description of every folder, so it is asked once in all, and the question that follows names
// it at once.
TEST(DocumentOnASilentBoard, TheFoldersAreSearchedWithOneUnansweredRead) {
    shelltest::DocumentOnBoard on("shell_document_silent_search");
    CImageDoc& document = on.document;
    shelltest::ScriptedPrompt& prompt = on.prompt;
    zi::sim::SimBoard& board = on.workspace.board();
    board.setTimeout(600ms);
    board.hangRequests(0xF2, -1);
    prompt.answers[kMsgLocateSensorData] = kWarningNo;
    board.startRequestLog();

    EXPECT_FALSE(document.OnNewDocument());
    EXPECT_EQ(burstReads(board.takeRequestLog()), 1u);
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

// The window reads while the display thread's read of the same board is on its way and goes
// unanswered: the window's read waited for it, and is skipped rather than sent after it, so the
// window waits on one time-out, not two.
TEST(DocumentOnASilentBoard, AReadThatWaitedForAnUnansweredOneIsSkipped) {
    shelltest::DocumentOnBoard on("shell_document_silent_overlap");
    CImageDoc& document = on.document;
    ASSERT_TRUE(document.OnNewDocument());
    _zi_camera_t* camera = document.GetCamera();
    const zi_reg_t* gain = FindSensorRegister(camera, "GLOBAL_GAIN_REG");
    ASSERT_NE(gain, nullptr);
    zi::sim::SimBoard& board = on.workspace.board();
    board.setTimeout(600ms);
    board.hangRequests(0xF2, -1);
    board.holdNextRequest(0xF2);
    board.startRequestLog();

    // The display thread's read through its own gate on the same rule, held on its way.
    std::vector<std::string> toldByDisplay;
    UnansweredBoardGate displayGate(document.GetUnansweredBoard(), [&](const std::string& text) {
        toldByDisplay.push_back(text);
    });
    std::thread display([&] {
        const sensorctl::ScopedReadGate gate(displayGate);
        uint16_t value = 0;
        ReadBitfieldValue(camera, "GLOBAL_GAIN_REG", "", false, &value);
    });
    ASSERT_TRUE(board.waitForHeldRequest(std::chrono::steady_clock::now() + 60s));
    // Let go once the window's read is waiting behind it.
    std::thread release([&board] {
        std::this_thread::sleep_for(200ms);
        board.releaseHeldRequest();
    });
    EXPECT_FALSE(document.ReadRegisterValue(gain, false).has_value());
    release.join();
    display.join();
    EXPECT_EQ(burstReads(board.takeRequestLog()), 1u);
    // The one notice came with the display thread's read; the window adds no word.
    EXPECT_EQ(toldByDisplay.size(), 1u);
    EXPECT_TRUE(on.prompt.asked.empty());
    board.hangRequests(0xF2, 0);
    document.CloseCamera();
}

// A board that refuses a write has answered it, however late the refusal came (a busy machine
// takes as long over one as a time-out): no notice says it did not answer, and the requests
// after it still reach the board.
TEST(DocumentOnASilentBoard, ALateRefusalIsNoSilence) {
    shelltest::DocumentOnBoard on("shell_document_late_refusal");
    CImageDoc& document = on.document;
    ASSERT_TRUE(document.OnNewDocument());
    zi::sim::SimBoard& board = on.workspace.board();
    board.setTimeout(600ms);
    board.startRequestLog();
    ASSERT_TRUE(document.WriteRegisterByName("GLOBAL_GAIN_REG", 0x0020));
    const std::vector<zi::sim::LoggedRequest> log = board.takeRequestLog();
    ASSERT_FALSE(log.empty());
    const uint8_t writeRequest = log.back().request;

    board.failRequests(writeRequest, 1);
    board.holdNextRequest(writeRequest);
    std::thread releaseLate([&board] {
        EXPECT_TRUE(board.waitForHeldRequest(std::chrono::steady_clock::now() + 60s));
        std::this_thread::sleep_for(2 * 600ms);
        board.releaseHeldRequest();
    });
    EXPECT_FALSE(document.WriteRegisterByName("GLOBAL_GAIN_REG", 0x0033));
    releaseLate.join();
    for (const std::string& text : on.prompt.texts)
        EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
    EXPECT_FALSE(document.GetUnansweredBoard().Skipping());

    EXPECT_TRUE(document.WriteRegisterByName("GLOBAL_GAIN_REG", 0x0033));
    EXPECT_EQ(board.sensorRegister("GLOBAL_GAIN_REG"), 0x0033);
    document.CloseCamera();
}

} // namespace
