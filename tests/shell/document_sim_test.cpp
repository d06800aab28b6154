#include "device_services.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/register_lookup.h"
#include "shell/warnings.h"

#include "document_on_board.h"
#include "sim_fixture.h"
#include "test_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zi::shell;

using shelltest::DocumentOnBoard;

TEST(DocumentOnSimulatedBoard, WritesReachTheSensorAndItsWatchers) {
    shelltest::SimulatedWorkspace workspace("shell_document_sim");
    ZidlibCameraLibrary library;
    SensorControlHook hook;
    shelltest::ScriptedPrompt prompt;
    shelltest::RecordingSink sink;
    shelltest::Trace trace;
    shelltest::RecordingHost host(&trace);
    CIniSettings settings(workspace.folder() / "Vistrel.ini");
    CImageDoc document(CImageDoc::Services{library, hook, prompt, settings, sink});
    document.SetHost(&host);

    ASSERT_TRUE(document.OnNewDocument());
    _zi_camera_t* camera = document.GetCamera();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->sensor, nullptr);
    EXPECT_STREQ(camera->sensor->sensorName, "ZI-S110");
    EXPECT_EQ(document.GetTitle(), std::string(camera->productName) + " [ZI-S110]");
    document.CheckAllRegisters();
    EXPECT_TRUE(prompt.asked.empty());

    // A whole register, named in another case.
    ASSERT_TRUE(
        AddRegisterWatcher(document.GetWatchList(), 0, camera, "GLOBAL_GAIN_REG", 0x20, 77, 5));
    ASSERT_TRUE(document.WriteRegisterByName("global_gain_reg", 0x0040));
    EXPECT_EQ(workspace.board().sensorRegister("GLOBAL_GAIN_REG"), 0x0040);
    ASSERT_EQ(sink.posts.size(), 1u);
    EXPECT_EQ(sink.posts[0].window, 77u);
    EXPECT_EQ(sink.posts[0].message, WM_REGISTER_CHANGED);
    EXPECT_EQ(sink.posts[0].wParam, 5u);
    EXPECT_EQ(sink.posts[0].lParam, 0x0040);

    // A change made on the sensor itself is seen by a read that bypasses the cache.
    ASSERT_TRUE(workspace.board().setSensorRegister("GLOBAL_GAIN_REG", 0x0051));
    EXPECT_EQ(document.ReadRegisterByName("GLOBAL_GAIN_REG", false), 0x0051);
    ASSERT_EQ(sink.posts.size(), 2u);
    EXPECT_EQ(sink.posts[1].lParam, 0x0051);

    // One field of a register, leaving its neighbours (read from the register cache, which
    // the document's own writes keep current).
    ASSERT_TRUE(document.WriteRegisterByName("READ_MODE_B", 0x0003));
    ASSERT_TRUE(document.WriteBitfieldByName("read_mode_b", "mirror_rows", 1));
    EXPECT_EQ(workspace.board().sensorRegister("READ_MODE_B"), 0x0203);
    EXPECT_EQ(document.ReadBitfield("READ_MODE_B", "ROW_SKIP"), 1);

    // A window change runs the hook's passes: the sensor record follows the new size and the
    // stream was held around it.
    ASSERT_TRUE(document.WriteRegisterByName("ROW_WINDOW_SIZE_REG", 0x0200));
    EXPECT_EQ(workspace.board().sensorRegister("ROW_WINDOW_SIZE_REG"), 0x0200);
    EXPECT_EQ(camera->sensor->height, 512u);
    EXPECT_EQ(host.depth, 0u);
    EXPECT_TRUE(prompt.asked.empty());

    document.CloseCamera();
    EXPECT_EQ(document.GetCamera(), nullptr);
}

size_t readRequests(const std::vector<zi::sim::LoggedRequest>& log) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const auto& r) {
        return r.request == 0xF2 || r.request == 0xFC;
    }));
}

// A write on a board whose reads stop answering (Default, a preset, the register dialog): the
// register-change hook's own reads of other registers wait out one time-out in all, not one
// each, and the one notice names the board; the writes still reach it.
TEST(DocumentOnSimulatedBoard, AWriteWaitsOnOneUnansweredReadOfTheHook) {
    DocumentOnBoard on("shell_document_hook_reads");
    CImageDoc& document = on.document;
    shelltest::ScriptedPrompt& prompt = on.prompt;
    zi::sim::SimBoard& board = on.workspace.board();
    ASSERT_TRUE(document.OnNewDocument());
    zi_reg_t* rowWindow = FindSensorRegister(document.GetCamera(), "ROW_WINDOW_SIZE_REG");
    zi_reg_t* readMode = FindSensorRegister(document.GetCamera(), "READ_MODE_A");
    ASSERT_NE(rowWindow, nullptr);
    ASSERT_NE(readMode, nullptr);
    ASSERT_TRUE(document.ReadRegisterValue(rowWindow, false).has_value());
    ASSERT_TRUE(document.ReadRegisterValue(readMode, false).has_value());

    board.setTimeout(std::chrono::milliseconds(600));
    board.hangRequests(0xF2, -1);
    board.hangRequests(0xFC, -1);
    prompt.asked.clear();
    prompt.texts.clear();
    board.startRequestLog();
    for (int i = 0; i < 3; ++i) {
        document.WriteRegister(rowWindow, static_cast<uint16_t>(rowWindow->default_val));
        document.WriteRegister(readMode, static_cast<uint16_t>(readMode->default_val));
    }
    const std::vector<zi::sim::LoggedRequest> log = board.takeRequestLog();
    EXPECT_EQ(readRequests(log), 1u);
    EXPECT_GT(log.size(), 1u); // the writes went out
    ASSERT_EQ(prompt.asked, std::vector<unsigned>{0});
    EXPECT_NE(prompt.texts[0].find(document.GetCamera()->productName), std::string::npos)
        << prompt.texts[0];
    board.hangRequests(0xF2, 0);
    board.hangRequests(0xFC, 0);
    document.CloseCamera();
}

size_t writeRequests(const std::vector<zi::sim::LoggedRequest>& log) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const auto& r) {
        return r.request == 0xF1 || r.request == 0xFB;
    }));
}

// What the register cache holds for a register, asked without reaching the board (nullopt when
// the cache does not know it and the read went to the board).
std::optional<uint16_t> cachedValue(_zi_camera_t* camera, zi::sim::SimBoard& board,
                                    const zi_reg_t& reg) {
    int32_t saved = 0;
    camera->getMode(camera, ZI_USE_REG_CACHE, &saved);
    camera->setMode(camera, ZI_USE_REG_CACHE, 1);
    board.startRequestLog();
    uint16_t value = 0;
    const bool read =
        camera->readSensorRegisters(camera, reg.reg_space, reg.reg_addr, 1, &value) == 0;
    const bool fromCache = board.takeRequestLog().empty();
    camera->setMode(camera, ZI_USE_REG_CACHE, saved);
    if (!read || !fromCache)
        return std::nullopt;
    return value;
}

// A board that does not answer register writes (Default on a board whose writes hang): the
// window waits out the one write, one notice names board and register, and the writes after it
// skip the board as reads do: they fail at once, reach nothing, ask nothing and leave the host's
// copy (register cache, sensor record) as the board last had it. A board that went silent on a
// read is skipped by writes the same way.
TEST(DocumentOnSimulatedBoard, WritesSkipABoardThatDidNotAnswer) {
    struct Case {
        const char* what;
        bool silentOnWrite; // else on a read
    };
    for (const Case& c : {Case{"write", true}, Case{"read", false}}) {
        SCOPED_TRACE(c.what);
        DocumentOnBoard on(std::string("shell_document_unanswered_write_") + c.what);
        CImageDoc& document = on.document;
        shelltest::ScriptedPrompt& prompt = on.prompt;
        zi::sim::SimBoard& board = on.workspace.board();
        ASSERT_TRUE(document.OnNewDocument());
        _zi_camera_t* camera = document.GetCamera();
        zi_reg_t* gain = FindSensorRegister(camera, "GLOBAL_GAIN_REG");
        zi_reg_t* rowWindow = FindSensorRegister(camera, "ROW_WINDOW_SIZE_REG");
        zi_reg_t* readMode = FindSensorRegister(camera, "READ_MODE_A");
        ASSERT_NE(gain, nullptr);
        ASSERT_NE(rowWindow, nullptr);
        ASSERT_NE(readMode, nullptr);
        const uint16_t gainBefore = board.sensorRegister("GLOBAL_GAIN_REG");
        ASSERT_TRUE(document.ReadRegisterValue(rowWindow, false).has_value());
        ASSERT_TRUE(document.ReadRegisterValue(readMode, false).has_value());
        board.setTimeout(std::chrono::milliseconds(600));
        prompt.asked.clear();
        prompt.texts.clear();

        if (c.silentOnWrite) {
            board.hangRequests(0xF1, -1); // burst writes
            board.hangRequests(0xFB, -1); // single writes
            board.startRequestLog();
            EXPECT_FALSE(document.WriteRegister(gain, static_cast<uint16_t>(gainBefore ^ 0x10)));
            EXPECT_EQ(writeRequests(board.takeRequestLog()), 1u);
        } else {
            board.hangRequests(0xF2, -1);
            board.hangRequests(0xFC, -1);
            board.startRequestLog();
            EXPECT_FALSE(document.ReadRegisterValue(gain, false).has_value());
            EXPECT_EQ(board.takeRequestLog().size(), 1u);
        }
        ASSERT_EQ(prompt.asked, std::vector<unsigned>{0}); // one notice, no question
        EXPECT_NE(prompt.texts[0].find("GLOBAL_GAIN_REG"), std::string::npos) << prompt.texts[0];
        EXPECT_NE(prompt.texts[0].find(c.what), std::string::npos) << prompt.texts[0];
        EXPECT_NE(prompt.texts[0].find(camera->productName), std::string::npos);

        // The host's copy of the registers about to be written, as the board has them.
        if (c.silentOnWrite) {
            // Reads still answer on this board: the cache learns them outside the document.
            for (const zi_reg_t* reg : {rowWindow, readMode}) {
                uint16_t value = 0;
                ASSERT_EQ(
                    camera->readSensorRegisters(camera, reg->reg_space, reg->reg_addr, 1, &value),
                    0);
            }
        }
        const auto rowWindowCached = cachedValue(camera, board, *rowWindow);
        const auto readModeCached = cachedValue(camera, board, *readMode);
        ASSERT_TRUE(rowWindowCached.has_value());
        ASSERT_TRUE(readModeCached.has_value());
        const uint32_t heightBefore = camera->sensor->height;

        board.startRequestLog();
        for (int i = 0; i < 3; ++i) {
            // A window change (the hook would change the sensor record) and a plain register.
            EXPECT_FALSE(
                document.WriteRegister(rowWindow, static_cast<uint16_t>(*rowWindowCached / 2)));
            EXPECT_FALSE(
                document.WriteRegister(readMode, static_cast<uint16_t>(*readModeCached ^ 1)));
            EXPECT_FALSE(document.WriteRegisterByName("GLOBAL_GAIN_REG", 0x0033));
        }
        EXPECT_TRUE(board.takeRequestLog().empty());
        EXPECT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(cachedValue(camera, board, *rowWindow), rowWindowCached);
        EXPECT_EQ(cachedValue(camera, board, *readMode), readModeCached);
        EXPECT_EQ(camera->sensor->height, heightBefore);

        // Once the pause is over and the board answers, writes reach it again.
        for (uint8_t request : {0xF1, 0xFB, 0xF2, 0xFC})
            board.hangRequests(request, 0);
        on.now += CImageDoc::kUnansweredBoardPause;
        EXPECT_TRUE(document.WriteRegisterByName("GLOBAL_GAIN_REG", 0x0033));
        EXPECT_EQ(board.sensorRegister("GLOBAL_GAIN_REG"), 0x0033);
        EXPECT_EQ(prompt.asked.size(), 1u);
        document.CloseCamera();
    }
}

// A frame-changing write the board does not take (it leaves the write unanswered, refuses it, or
// is skipped for the pause after an unanswered request): the program's frame stays the one the
// sensor sends, so a grab at the program's size still takes a whole frame. Once the board
// answers again, the same write takes, and the program follows it.
TEST(DocumentOnSimulatedBoard, AFrameChangeTheBoardDidNotTakeLeavesTheFrameAsSent) {
    using Writes = std::vector<std::pair<const char*, uint16_t>>;
    struct Change {
        const char* what;
        const char* sdat;
        Writes prepare = {}; // taken by the board first; they leave the frame as it is
        const char* reg;
        uint16_t value;
        const char* gain; // a register whose write changes no frame
    };
    const Change changes[] = {
        {.what = "read mode skips (the preview)",
         .sdat = "ZI-S110.sdat",
         .reg = "READ_MODE_A",
         .value = 0x0003,
         .gain = "GLOBAL_GAIN_REG"},
        {.what = "the context switch",
         .sdat = "ZI-S110.sdat",
         .prepare = {{"READ_MODE_B", 0x0003}},
         .reg = "CONTEXT_CONTROL",
         .value = 0x0008,
         .gain = "GLOBAL_GAIN_REG"},
        {.what = "the column window",
         .sdat = "ZI-S110.sdat",
         .reg = "COL_WINDOW_SIZE_REG",
         .value = 0x0280,
         .gain = "GLOBAL_GAIN_REG"},
        {.what = "the digital zoom",
         .sdat = "ZI-S110.sdat",
         .prepare = {{"CONTEXT_CONTROL", 0x0008}},
         .reg = "READ_MODE_B",
         .value = 0x0020,
         .gain = "GLOBAL_GAIN_REG"},
        {.what = "a system-on-chip context switch",
         .sdat = "ZI-S108SOC.sdat",
         .reg = "CONTEXT_CONTROL",
         .value = 0x00C8,
         .gain = "GREEN1_GAIN_REG"},
    };
    enum class Miss { Unanswered, Refused, Skipped };
    const std::pair<Miss, const char*> misses[] = {
        {Miss::Unanswered, "unanswered"}, {Miss::Refused, "refused"}, {Miss::Skipped, "skipped"}};
    constexpr uint8_t kWrites[] = {0xF1, 0xFB}; // burst and single writes

    for (const Change& change : changes) {
        for (const auto& [miss, missName] : misses) {
            SCOPED_TRACE(testing::Message() << change.what << ", " << missName);
            shelltest::SimulatedWorkspace workspace("shell_document_frame_not_taken", change.sdat);
            ZidlibCameraLibrary library;
            SensorControlHook hook;
            shelltest::ScriptedPrompt prompt;
            shelltest::RecordingSink sink;
            shelltest::RecordingHost host(nullptr);
            CIniSettings settings(workspace.folder() / "Vistrel.ini");
            CImageDoc document(CImageDoc::Services{library, hook, prompt, settings, sink});
            std::chrono::steady_clock::time_point now{};
            document.pauseClock = [&now] { return now; };
            document.SetHost(&host);
            zi::sim::SimBoard& board = workspace.board();
            ASSERT_TRUE(document.OnNewDocument());
            document.CheckAllRegisters();
            _zi_camera_t* camera = document.GetCamera();
            for (const auto& [reg, value] : change.prepare)
                ASSERT_TRUE(document.WriteRegisterByName(reg, value));
            board.setTimeout(std::chrono::milliseconds(600));
            const zi_sensor_t before = *camera->sensor;

            switch (miss) {
            case Miss::Unanswered:
                for (uint8_t request : kWrites)
                    board.hangRequests(request, -1);
                break;
            case Miss::Refused:
                for (uint8_t request : kWrites)
                    board.failRequests(request, 1);
                break;
            case Miss::Skipped:
                for (uint8_t request : kWrites)
                    board.hangRequests(request, -1);
                ASSERT_FALSE(document.WriteRegisterByName(change.gain, 0x0033));
                ASSERT_TRUE(document.BoardSkipped());
                for (uint8_t request : kWrites)
                    board.hangRequests(request, 0); // the board answers; the pause goes on
                break;
            }
            EXPECT_FALSE(document.WriteRegisterByName(change.reg, change.value));
            for (uint8_t request : kWrites) {
                board.hangRequests(request, 0);
                board.failRequests(request, 0);
            }

            const zi::sim::StreamLayout sent = board.streamLayout();
            EXPECT_EQ(camera->sensor->width, sent.width);
            EXPECT_EQ(camera->sensor->height, sent.height);
            EXPECT_EQ(camera->sensor->zoomFactor, static_cast<int32_t>(sent.zoom));
            EXPECT_EQ(camera->sensor->width, before.width);
            EXPECT_EQ(camera->sensor->height, before.height);
            EXPECT_EQ(camera->sensor->imageType, before.imageType);
            EXPECT_EQ(camera->sensor->bufferSize, before.bufferSize);
            ASSERT_EQ(camera->setMode(camera, ZI_ERROR_CHECK_MODE, 1), 0);
            std::vector<uint8_t> frame(camera->sensor->bufferSize);
            EXPECT_EQ(camera->grabFrame(camera, frame.data(), static_cast<uint32_t>(frame.size())),
                      0);
            // Nothing said the sensor took the change.
            for (const std::string& text : prompt.texts)
                EXPECT_EQ(text.find("set to"), std::string::npos) << text;

            // The board answers again: the change takes, and the frame follows it.
            now += CImageDoc::kUnansweredBoardPause;
            EXPECT_TRUE(document.WriteRegisterByName(change.reg, change.value));
            const zi::sim::StreamLayout taken = board.streamLayout();
            EXPECT_EQ(camera->sensor->width, taken.width);
            EXPECT_EQ(camera->sensor->height, taken.height);
            EXPECT_EQ(camera->sensor->zoomFactor, static_cast<int32_t>(taken.zoom));
            EXPECT_TRUE(taken.width != before.width || taken.zoom != 1u);
            frame.assign(camera->sensor->bufferSize, 0);
            EXPECT_EQ(camera->grabFrame(camera, frame.data(), static_cast<uint32_t>(frame.size())),
                      0);
            document.CloseCamera();
        }
    }
}

// A preset section's writes on a board that refuses them (one that is gone): "Continue anyway?"
// is asked once for the whole section, and the answer stands for its other writes; outside a
// section each refused write asks.
TEST(DocumentOnSimulatedBoard, ASectionOfRefusedWritesAsksOnce) {
    DocumentOnBoard on("shell_document_refused_writes");
    CImageDoc& document = on.document;
    shelltest::ScriptedPrompt& prompt = on.prompt;
    zi::sim::SimBoard& board = on.workspace.board();
    ASSERT_TRUE(document.OnNewDocument());
    zi_reg_t* gain = FindSensorRegister(document.GetCamera(), "GLOBAL_GAIN_REG");
    ASSERT_NE(gain, nullptr);
    board.failRequests(0xF1, -1); // burst writes
    board.failRequests(0xFB, -1); // single writes
    const uint16_t value = static_cast<uint16_t>(gain->default_val);

    struct Case {
        const char* what;
        int answer;
        bool inSection;
        size_t asked;
    } cases[] = {
        {"a section, continue", kWarningYes, true, 1},
        {"a section, stop", kWarningNo, true, 1},
        {"single writes", kWarningYes, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        prompt.answers[kMsgRegisterWriteError] = c.answer;
        std::vector<bool> results;
        {
            std::optional<CImageDoc::RegisterWriteBatch> section;
            if (c.inSection)
                section.emplace(document);
            for (int i = 0; i < 3; ++i)
                results.push_back(document.WriteRegister(gain, value));
        }
        EXPECT_EQ(std::count(prompt.asked.begin(), prompt.asked.end(), kMsgRegisterWriteError),
                  static_cast<std::ptrdiff_t>(c.asked));
        EXPECT_EQ(results, std::vector<bool>(3, false)); // every write failed, asked or not
    }
    board.failRequests(0xF1, 0);
    board.failRequests(0xFB, 0);
    document.CloseCamera();
}

// A board that stops answering register reads: the window's read waits out one driver time-out,
// one notice names the board and the register, and further reads do not reach the board until
// the pause is over; then the board is asked again, and a board that answers is read as ever.
TEST(DocumentOnSimulatedBoard, AnUnansweredReadIsWaitedForOnceAndToldOnce) {
    DocumentOnBoard on("shell_document_unanswered");
    CImageDoc& document = on.document;
    shelltest::ScriptedPrompt& prompt = on.prompt;
    zi::sim::SimBoard& board = on.workspace.board();
    auto& now = on.now;
    ASSERT_TRUE(document.OnNewDocument());
    const zi_reg_t* gain = FindSensorRegister(document.GetCamera(), "GLOBAL_GAIN_REG");
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(document.ReadRegisterValue(gain, false).has_value());

    board.setTimeout(std::chrono::milliseconds(600));
    board.hangRequests(0xF2, -1); // burst reads
    board.hangRequests(0xFC, -1); // single reads
    prompt.asked.clear();
    board.startRequestLog();
    EXPECT_FALSE(document.ReadRegisterValue(gain, false).has_value());
    EXPECT_EQ(board.takeRequestLog().size(), 1u);
    ASSERT_EQ(prompt.asked, std::vector<unsigned>{0}); // one notice, no read warning
    EXPECT_NE(prompt.texts[0].find("GLOBAL_GAIN_REG"), std::string::npos) << prompt.texts[0];
    EXPECT_NE(prompt.texts[0].find(document.GetCamera()->productName), std::string::npos);

    // Within the pause: no request, no word.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(document.ReadRegisterValue(gain, false).has_value());
    EXPECT_TRUE(board.takeRequestLog().empty());
    EXPECT_EQ(prompt.asked.size(), 1u);

    // After it the board is asked again; still silent, nothing more is said.
    now += CImageDoc::kUnansweredBoardPause;
    EXPECT_FALSE(document.ReadRegisterValue(gain, false).has_value());
    EXPECT_EQ(board.takeRequestLog().size(), 1u);
    EXPECT_EQ(prompt.asked.size(), 1u);

    // Answering again: read as ever once the pause is over.
    board.hangRequests(0xF2, 0);
    board.hangRequests(0xFC, 0);
    EXPECT_FALSE(document.ReadRegisterValue(gain, false).has_value());
    EXPECT_TRUE(board.takeRequestLog().empty());
    now += CImageDoc::kUnansweredBoardPause;
    EXPECT_TRUE(document.ReadRegisterValue(gain, false).has_value());
    EXPECT_EQ(prompt.asked.size(), 1u);
    document.CloseCamera();
}

// The passes over every register (Default reads them all, opening checks them all) on a board
// whose reads go wrong: on a board that does not answer, the one notice that names the board and
// register stands for every read of the passes, the register-change hook's own reads included
// (they skip the board as the document's do); a board that refuses its reads gets the read
// warning, once a pass.
TEST(DocumentOnSimulatedBoard, RegisterPassesOnASilentBoardAddNoSecondWarning) {
    struct Case {
        const char* what;
        bool hang; // else the reads fail at once
        bool checkPass; // the second pass checks rather than reads
        std::vector<unsigned> asked;
    };
    const std::vector<Case> cases = {
        {"no answer, Default twice", true, false, {0}},
        {"no answer, Default and check", true, true, {0}},
        {"refused, Default twice", false, false, {kMsgRegisterReadError, kMsgRegisterReadError}},
        {"refused, Default and check", false, true,
         {kMsgRegisterReadError, kMsgRegisterReadError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentOnBoard on("shell_document_passes");
        CImageDoc& document = on.document;
        shelltest::ScriptedPrompt& prompt = on.prompt;
        zi::sim::SimBoard& board = on.workspace.board();
        ASSERT_TRUE(document.OnNewDocument());

        board.setTimeout(std::chrono::milliseconds(600));
        for (uint8_t request : {uint8_t{0xF2}, uint8_t{0xFC}}) { // burst and single reads
            if (c.hang)
                board.hangRequests(request, -1);
            else
                board.failRequests(request, -1);
        }
        zi_InvalidateRegCache(document.GetCamera());
        prompt.asked.clear();
        prompt.texts.clear();
        board.startRequestLog();
        document.ReadAllRegisters();
        if (c.checkPass)
            document.CheckAllRegisters();
        else
            document.ReadAllRegisters();
        EXPECT_EQ(prompt.asked, c.asked);
        if (c.hang) { // one read waited out the time-out; every other one skipped the board
            EXPECT_EQ(readRequests(board.takeRequestLog()), 1u);
        }
        if (c.hang) {
            ASSERT_FALSE(prompt.texts.empty());
            EXPECT_NE(prompt.texts[0].find(document.GetCamera()->productName), std::string::npos)
                << prompt.texts[0];
        }
        board.hangRequests(0xF2, 0);
        board.hangRequests(0xFC, 0);
        board.failRequests(0xF2, 0);
        board.failRequests(0xFC, 0);
        document.CloseCamera();
    }
}

// A board that refuses every register read from power-up: the new document's search of the
// folders matches no description, and the question that follows says first that the board did
// not answer, naming it and the request, in place of sending the user looking for files alone.
TEST(DocumentOnSimulatedBoard, ABoardThatNeverAnswersIsNamedBeforeTheQuestion) {
    DocumentOnBoard on("shell_document_silent_board");
    zi::sim::SimBoard& board = on.workspace.board();
    board.failRequests(0xF2, -1);
    on.prompt.answers[kMsgLocateSensorData] = kWarningNo;
    EXPECT_FALSE(on.document.OnNewDocument());
    EXPECT_EQ(on.document.GetCamera(), nullptr);
    ASSERT_EQ(on.prompt.asked, std::vector<unsigned>{kMsgLocateSensorData});
    const std::string& text = on.prompt.texts[0];
    const std::string said =
        "The board Zephal Imaging KOTA2 (ZIusb-0) did not answer: request 0xF2 (register burst "
        "read) went unanswered while the sensor's version register was read, for every sensor "
        "description in \"sensor_data\".";
    EXPECT_EQ(text.substr(0, said.size()), said) << text;
    EXPECT_TRUE(text.ends_with(MessageText(kMsgLocateSensorData))) << text;
    EXPECT_EQ(on.document.OpenProblem(), said);
    board.failRequests(0xF2, 0);
}

// The document opened again on a sensor that kept its registers (another description opened,
// as File > Open does; a program started again against a powered board is the same to the
// sensor): after the session set-up pass the camera decodes what the board sends. The set-up
// pass alone follows each register from its default, and cannot see a program the sensor runs.
TEST(DocumentOnSimulatedBoard, ASecondOpenDecodesWhatTheSensorKept) {
    struct Case {
        const char* sdat;
        std::vector<std::pair<const char*, uint16_t>> writes;
        uint32_t width, height;
        int32_t imageType;
    };
    const std::vector<Case> cases = {
        // Snapshot program (contexts B, 1280 x 1024) advanced while CONTEXT_CONTROL names A:
        // nothing on the sensor tells, so the set-up ends the program and both sides are on
        // context A's 640 x 480 again.
        {"ZI-S108SOC.sdat", {{"PROGRAM_SELECT", 0}, {"PROGRAM_ADVANCE", 1}}, 640, 480, ZI_YCBCR},
        {"ZI-S108SOC.sdat", {{"CONTEXT_CONTROL", 0x00C8}}, 1280, 1024, ZI_YCBCR},
        {"ZI-S110.sdat", {{"READ_MODE_B", 0x0020}}, 1280, 1024, ZI_BAYER_8_ZOOM2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sdat << " " << c.writes.front().first);
        shelltest::SimulatedWorkspace workspace("shell_document_reopen", c.sdat);
        ZidlibCameraLibrary library;
        SensorControlHook hook;
        shelltest::ScriptedPrompt prompt;
        shelltest::RecordingSink sink;
        shelltest::Trace trace;
        shelltest::RecordingHost host(&trace);
        CIniSettings settings(workspace.folder() / "Vistrel.ini");
        CImageDoc document(CImageDoc::Services{library, hook, prompt, settings, sink});
        document.SetHost(&host);
        ASSERT_TRUE(document.OnNewDocument());
        document.CheckAllRegisters();
        for (const auto& [reg, value] : c.writes)
            ASSERT_TRUE(document.WriteRegisterByName(reg, value));
        EXPECT_EQ(document.GetCamera()->sensor->width, 1280u);

        ASSERT_TRUE(document.OnOpenDocument("sensor_data/" + std::string(c.sdat)));
        document.CheckAllRegisters();
        _zi_camera_t* camera = document.GetCamera();
        ASSERT_NE(camera, nullptr);
        const zi::sim::StreamLayout sent = workspace.board().streamLayout();
        EXPECT_EQ(camera->sensor->width, sent.width);
        EXPECT_EQ(camera->sensor->height, sent.height);
        EXPECT_EQ(camera->sensor->width, c.width);
        EXPECT_EQ(camera->sensor->height, c.height);
        EXPECT_EQ(camera->sensor->imageType, c.imageType);
        EXPECT_EQ(camera->sensor->zoomFactor, sent.zoom);
        ASSERT_EQ(camera->setMode(camera, ZI_ERROR_CHECK_MODE, 1), 0);
        std::vector<uint8_t> frame(camera->sensor->bufferSize);
        EXPECT_EQ(camera->grabFrame(camera, frame.data(), static_cast<uint32_t>(frame.size())), 0);
        EXPECT_TRUE(prompt.asked.empty());
        document.CloseCamera();
    }
}

} // namespace
