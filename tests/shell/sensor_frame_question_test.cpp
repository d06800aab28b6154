// The sensor changes behind the program's back (as a register poked past the program, or a write
// the board took without answering, leaves it) while the stream runs on a simulated ZI-S110: its
// frames stop fitting the frame the program expects, the grab thread asks the window, and the
// window reads the sensor's frame from its registers and takes it. A board that does not answer
// register reads is asked again once its pause is over; a stream stopped before the question
// could be asked asks again when it runs.
#include "device_services.h"
#include "shell/image_doc.h"
#include "shell/sensor_frame_question.h"
#include "shell/stream_owner.h"

#include "document_on_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zi::shell;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds that keep a failing test from hanging; a healthy run needs a small part of them.
constexpr auto kFrameWait = 60s;

// The register reads among the board's requests (burst, single and list reads); the stream's
// own requests beside them are not counted.
size_t registerReads(const std::vector<zi::sim::LoggedRequest>& log) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const auto& request) {
        return request.request == 0xF2 || request.request == 0xFC || request.request == 0xE7;
    }));
}

// The stream's surroundings as the view gives them, the misfits the grab thread reports kept
// for the test, which stands for the window thread.
class DocumentStream : public StreamEnvironment {
public:
    explicit DocumentStream(CImageDoc& document) : document_(document) {}

    _zi_camera_t* streamCamera() override { return document_.GetCamera(); }
    std::recursive_mutex* registerRoad() override { return &document_.RegisterRoadLock(); }
    UnansweredBoard* unansweredBoard() override { return &document_.GetUnansweredBoard(); }
    void streamNotice(const std::string& text) override { notices.push_back(text); }
    void streamNoticeFromWorker(const std::string& text) override {
        std::lock_guard lock(mutex_);
        workerNotices_.push_back(text);
    }
    void framesMisfitFromWorker(const std::string& text, uint16_t result) override {
        {
            std::lock_guard lock(mutex_);
            misfits_.push_back({text, result});
        }
        changed_.notify_all();
    }

    struct Misfit {
        std::string text;
        uint16_t result = 0;
    };
    // The next misfit the grab thread reports, waited for up to `bound`.
    std::optional<Misfit> nextMisfit(Clock::duration bound) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, bound, [this] { return !misfits_.empty(); }))
            return std::nullopt;
        Misfit misfit = misfits_.front();
        misfits_.erase(misfits_.begin());
        return misfit;
    }
    std::vector<std::string> workerNotices() {
        std::lock_guard lock(mutex_);
        return workerNotices_;
    }

    std::vector<std::string> notices;

private:
    CImageDoc& document_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Misfit> misfits_;
    std::vector<std::string> workerNotices_;
};

class SensorFrameQuestionOnS110 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(on.document.OnNewDocument());
        on.document.CheckAllRegisters();
        SensorFrameQuestion::Actions actions;
        actions.notice = [this](const std::string& text) { told.push_back(text); };
        actions.askAgainAfter = [this](std::chrono::milliseconds delay) {
            askedAgainAfter.push_back(delay);
        };
        actions.refreshDialogs = [this] { ++refreshes; };
        question.emplace(on.document, owner, std::move(actions));
        on.prompt.asked.clear();
        on.prompt.texts.clear();
    }
    void TearDown() override {
        owner.Stop();
        on.document.CloseCamera();
    }

    _zi_camera_t* camera() { return on.document.GetCamera(); }
    zi::sim::SimBoard& board() { return on.workspace.board(); }
    // Waits (bounded) until `more` frames were handed over after the call.
    bool framesArrive(uint64_t more) {
        const uint64_t target = owner.grabber().framesHandedOver.load() + more;
        const auto deadline = Clock::now() + kFrameWait;
        while (owner.grabber().framesHandedOver.load() < target) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The sensor is switched to its reduced readout on the board's side, past the program.
    void sensorSkipsBehindTheProgram() {
        ASSERT_TRUE(board().setSensorRegister("READ_MODE_A", 0x0003));
        ASSERT_EQ(board().streamLayout().width, 640u);
    }
    void expectTheFrameTheSensorSends() {
        const zi::sim::StreamLayout sent = board().streamLayout();
        EXPECT_EQ(camera()->sensor->width, sent.width);
        EXPECT_EQ(camera()->sensor->height, sent.height);
    }

    shelltest::DocumentOnBoard on{"frame_question"};
    DocumentStream environment{on.document};
    StreamOwner owner{environment};
    std::optional<SensorFrameQuestion> question;
    std::vector<std::string> told;
    std::vector<std::chrono::milliseconds> askedAgainAfter;
    int refreshes = 0;
};

// The board answers: the sensor's frame is read once and taken, the stream goes on with frames
// of that size, and one notice names both frames.
TEST_F(SensorFrameQuestionOnS110, FramesThatDoNotFitAreTakenFromTheSensor) {
    ASSERT_TRUE(owner.Start());
    ASSERT_TRUE(framesArrive(2));
    ASSERT_EQ(camera()->sensor->width, 1280u);
    sensorSkipsBehindTheProgram();

    const auto misfit = environment.nextMisfit(kFrameWait);
    ASSERT_TRUE(misfit.has_value());
    EXPECT_TRUE(CCamera::FrameMisfit(misfit->result));
    EXPECT_TRUE(owner.grabber().framesMisfit.load());
    question->FramesMisfit(misfit->text, misfit->result);

    expectTheFrameTheSensorSends();
    EXPECT_EQ(camera()->sensor->width, 640u);
    EXPECT_TRUE(owner.Running());
    EXPECT_FALSE(question->Pending());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("1280 x 1024"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("640 x 512"), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find("set to"), std::string::npos) << told[0];
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(askedAgainAfter.empty());
    EXPECT_TRUE(framesArrive(3));
    EXPECT_FALSE(owner.grabber().framesMisfit.load());
    EXPECT_TRUE(environment.workerNotices().empty());
    EXPECT_TRUE(on.prompt.texts.empty()); // nothing else was said
}

// The board's register reads hang when the question comes: the window waits out one read, the
// board's notice says it did not answer, and the question waits for the pause; asked again
// while the board is still skipped it reaches nothing; once the board answers after the pause,
// the sensor's frame is taken.
TEST_F(SensorFrameQuestionOnS110, ABoardThatDoesNotAnswerIsAskedAfterItsPause) {
    ASSERT_TRUE(owner.Start());
    ASSERT_TRUE(framesArrive(2));
    sensorSkipsBehindTheProgram();
    const auto misfit = environment.nextMisfit(kFrameWait);
    ASSERT_TRUE(misfit.has_value());

    board().setTimeout(600ms);
    for (uint8_t request : {0xF2, 0xFC, 0xE7})
        board().hangRequests(request, -1);
    board().startRequestLog();
    question->FramesMisfit(misfit->text, misfit->result);
    EXPECT_EQ(camera()->sensor->width, 1280u);
    EXPECT_TRUE(question->Pending());
    ASSERT_EQ(askedAgainAfter.size(), 1u);
    EXPECT_EQ(askedAgainAfter[0], std::chrono::milliseconds(UnansweredBoard::kPause));
    EXPECT_TRUE(told.empty());
    ASSERT_EQ(on.prompt.texts.size(), 1u);
    EXPECT_NE(on.prompt.texts[0].find("did not answer"), std::string::npos);

    // The stream went on meanwhile over frames that still do not fit: its grab thread falls
    // silent again without asking again (the question waits), and a look within the pause
    // reaches nothing.
    CCamera& grabber = owner.grabber();
    const auto deadline = Clock::now() + kFrameWait;
    while (!grabber.framesMisfit.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(grabber.framesMisfit.load());
    EXPECT_FALSE(environment.nextMisfit(Clock::duration::zero()).has_value());
    EXPECT_GE(registerReads(board().takeRequestLog()), 1u);
    question->AskAgain();
    EXPECT_EQ(registerReads(board().takeRequestLog()), 0u);
    EXPECT_EQ(askedAgainAfter.size(), 2u);
    EXPECT_EQ(camera()->sensor->width, 1280u);

    // The pause is over and the board answers.
    for (uint8_t request : {0xF2, 0xFC, 0xE7})
        board().hangRequests(request, 0);
    on.now += CImageDoc::kUnansweredBoardPause;
    question->AskAgain();
    expectTheFrameTheSensorSends();
    EXPECT_EQ(camera()->sensor->width, 640u);
    EXPECT_FALSE(question->Pending());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("640 x 512"), std::string::npos) << told[0];
    EXPECT_TRUE(framesArrive(3));
    EXPECT_EQ(on.prompt.texts.size(), 1u); // the board's one notice
}

// The user stopped the stream before the window got to the question: nothing is read then, and
// once the stream plays again over frames that still do not fit, the grab thread asks again,
// although it had asked about this frame before.
TEST_F(SensorFrameQuestionOnS110, AQuestionThatFoundTheStreamStoppedIsAskedWhenItRunsAgain) {
    ASSERT_TRUE(owner.Start());
    ASSERT_TRUE(framesArrive(2));
    sensorSkipsBehindTheProgram();
    const auto misfit = environment.nextMisfit(kFrameWait);
    ASSERT_TRUE(misfit.has_value());

    ASSERT_TRUE(owner.Stop());
    board().startRequestLog();
    question->FramesMisfit(misfit->text, misfit->result);
    EXPECT_EQ(registerReads(board().takeRequestLog()), 0u);
    EXPECT_FALSE(question->Pending());
    EXPECT_EQ(camera()->sensor->width, 1280u);

    ASSERT_TRUE(owner.Start());
    const auto again = environment.nextMisfit(kFrameWait);
    ASSERT_TRUE(again.has_value());
    question->FramesMisfit(again->text, again->result);
    expectTheFrameTheSensorSends();
    EXPECT_EQ(camera()->sensor->width, 640u);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(framesArrive(3));
}

// The program's frame went wrong, not the sensor's (the record says 640 wide while the sensor
// sends 1280): the sensor's frame is taken back from its registers.
TEST_F(SensorFrameQuestionOnS110, AProgramFrameGoneWrongIsTakenFromTheSensorAgain) {
    ASSERT_TRUE(owner.Start());
    ASSERT_TRUE(framesArrive(2));
    {
        const StreamHold hold = StreamHold::Take(owner, HoldMode::Stop);
        ASSERT_EQ(camera()->updateFrameSize(camera(), 640, 0, 0, 0), 0);
        owner.SetFormatChangePending();
    }
    const auto misfit = environment.nextMisfit(kFrameWait);
    ASSERT_TRUE(misfit.has_value());
    question->FramesMisfit(misfit->text, misfit->result);
    expectTheFrameTheSensorSends();
    EXPECT_EQ(camera()->sensor->width, 1280u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("640 x 1024"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("1280 x 1024"), std::string::npos) << told[0];
    EXPECT_TRUE(framesArrive(3));
}

// Frames that fit neither the program's frame nor the one the registers give (every frame ends
// early): the registers are read, one notice says the frame is what they give, and the
// stream's restarts over the same frames ask nothing more.
TEST_F(SensorFrameQuestionOnS110, FramesThatFitNeitherAreToldOnce) {
    ASSERT_TRUE(owner.Start());
    ASSERT_TRUE(framesArrive(2));
    board().injectShortFrames(-1);
    const auto misfit = environment.nextMisfit(kFrameWait);
    ASSERT_TRUE(misfit.has_value());
    question->FramesMisfit(misfit->text, misfit->result);
    expectTheFrameTheSensorSends();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("registers give that frame too"), std::string::npos) << told[0];
    EXPECT_FALSE(question->Pending());

    // Played again: the board falls silent over the same frames, and a grab after that.
    ASSERT_TRUE(owner.Stop());
    ASSERT_TRUE(owner.Start());
    CCamera& grabber = owner.grabber();
    const auto deadline = Clock::now() + kFrameWait;
    while (!grabber.boardSilent.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(grabber.boardSilent.load());
    const uint64_t grabs = grabber.grabCount.load();
    while (grabber.grabCount.load() < grabs + 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(environment.nextMisfit(Clock::duration::zero()).has_value());
    board().injectShortFrames(0);
}

} // namespace
