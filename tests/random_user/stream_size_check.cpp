#include "stream_size_check.h"

#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"

#include "shell/image_doc.h"

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "testsupport/run_events_until.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace randomuser {
namespace {

// Long enough for the program to find 30 grabs in a row that do not fit, wait out a pause of a
// board that did not answer, and read the sensor; a bound on a failing run, not a measure.
constexpr int kSettleMs = 60000;
constexpr uint64_t kFramesToSee = 3;
constexpr uint8_t kBurstRead = 0xF2; // the sensor-register reads

std::string size(uint32_t width, uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Whether two paths name the same description file (by its name, in any case).
bool sameDescription(const std::string& a, const std::string& b) {
    const auto stem = [](const std::string& path) {
        std::string name = std::filesystem::path(path).stem().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name;
    };
    return stem(a) == stem(b);
}

bool readsHang(const zi::sim::SimBoard& board) {
    const auto& hangs = board.config().faults.hangs;
    return std::any_of(hangs.begin(), hangs.end(), [&](const zi::sim::FaultPlan::Hang& hang) {
        return hang.request == kBurstRead && board.framesSent() >= hang.afterFrames;
    });
}

} // namespace

StreamSizeCheck CheckStreamSize(zi::shell::CImageApp& app, const zi::sim::BoardSet& boards) {
    StreamSizeCheck check;
    zi::shell::CImageDoc* document = app.GetDocument();
    zi::shell::CMainFrame* frame = app.GetMainFrame();
    _zi_camera_t* camera = document != nullptr ? document->GetCamera() : nullptr;
    zi::shell::CImageView* view = frame != nullptr ? frame->GetView() : nullptr;
    if (camera == nullptr || camera->sensor == nullptr || view == nullptr) {
        check.note = "no camera open: the stream's frame was not checked";
        return check;
    }
    std::array<std::shared_ptr<zi::sim::SimBoard>, zi::usbdrv::kMaxBoards> present{};
    std::array<uint64_t, zi::usbdrv::kMaxBoards> sentBefore{};
    for (int n = 0; n < zi::usbdrv::kMaxBoards; ++n) {
        const auto index = static_cast<size_t>(n);
        present[index] = boards.board(n);
        if (present[index] != nullptr)
            sentBefore[index] = present[index]->framesSent();
    }
    if (!view->grabber().outputEnabled.load()) {
        check.note = "the program holds the sensor's output stopped: not checked";
        return check;
    }
    // The user's Play.
    if (!view->IsRunning())
        view->StartStreaming();
    else if (view->IsPaused())
        view->PauseStreaming();
    if (!view->IsRunning()) {
        check.note = "the stream did not start: not checked";
        return check;
    }

    // The board the stream reads from is the one whose frames go out now.
    const auto streamingBoard = [&]() -> zi::sim::SimBoard* {
        zi::sim::SimBoard* busiest = nullptr;
        uint64_t most = 0;
        for (size_t i = 0; i < present.size(); ++i) {
            if (present[i] == nullptr)
                continue;
            const uint64_t sent = present[i]->framesSent() - sentBefore[i];
            if (sent > most) {
                most = sent;
                busiest = present[i].get();
            }
        }
        return busiest;
    };
    zi::sim::SimBoard* board = nullptr;
    testsupport::RunEventsUntil([&] { return (board = streamingBoard()) != nullptr; }, kSettleMs);
    if (board == nullptr) {
        check.note = "no board put frames on the wire (gone, or its sensor sends nothing): not "
                     "checked";
        return check;
    }
    if (!board->present() || !board->streamLayout().sending) {
        check.note = "the board is gone or its sensor sends nothing: not checked";
        return check;
    }
    // A description of another sensor opened over the board (File > Open) decodes frames the
    // sensor does not send: the user's choice, which no register read can correct.
    const std::string described(
        camera->sensor->sensorFileName,
        strnlen(camera->sensor->sensorFileName, sizeof camera->sensor->sensorFileName));
    if (!sameDescription(described, board->config().sdatPath)) {
        check.note = "the open description (" + described + ") is not the board's sensor's (" +
                     board->config().sdatPath + "): not checked";
        return check;
    }
    if (readsHang(*board)) {
        check.note = "the board's register reads hang, so the program cannot ask the sensor: "
                     "not checked";
        return check;
    }
    // A question that comes up meanwhile (the program's own, modal) is answered as a user who
    // wants the picture back would: closed.
    int questionsClosed = 0;
    QTimer closeQuestions;
    QObject::connect(&closeQuestions, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
            ++questionsClosed;
        }
    });
    closeQuestions.start(100);
    const auto agree = [&] {
        const zi::sim::StreamLayout sent = board->streamLayout();
        return camera->sensor->width == sent.width && camera->sensor->height == sent.height;
    };
    uint64_t framesAtAgreement = 0;
    const bool settled = testsupport::RunEventsUntil(
        [&] {
            if (!agree()) {
                framesAtAgreement = 0;
                return false;
            }
            const uint64_t handed = view->grabber().framesHandedOver.load();
            if (framesAtAgreement == 0)
                framesAtAgreement = handed + 1;
            return handed >= framesAtAgreement + kFramesToSee;
        },
        kSettleMs);
    const zi::sim::StreamLayout sent = board->streamLayout();
    const std::string expected = size(camera->sensor->width, camera->sensor->height);
    closeQuestions.stop();
    check.note =
        "the stream expects " + expected + ", the sensor sends " + size(sent.width, sent.height);
    if (questionsClosed > 0)
        check.note += " (" + std::to_string(questionsClosed) + " question(s) closed meanwhile)";
    if (!settled) {
        check.fault = "after the run the stream expects " + expected +
                      " frames while the simulated sensor sends " + size(sent.width, sent.height) +
                      (agree() ? ", and no frame of that size arrived" : "");
    }
    return check;
}

} // namespace randomuser
