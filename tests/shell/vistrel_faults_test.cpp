// Vistrel under faults planned from outside the process: ZIUSB_SIM names a board whose frames
// stall one chunk every few frames, the driver layer loads the simulator module for it, and the
// offscreen program keeps a moving picture while its grab thread counts the dropped frames.
#include "image_app.h"
#include "image_view.h"
#include "notice_board.h"
#include "qt_shell_prompt.h"
#include "shell/image_doc.h"
#include "startup_wizard.h"

#include "test_doubles.h"
#include "working_folder.h"

#include "testsupport/run_events_until.h"

#include <QApplication>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace zi::shell;

// Runs the event loop until `done` holds, or gives up after `timeoutMs`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    return testsupport::RunEventsUntil(done, timeoutMs);
}

} // namespace

class VistrelFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void aPeriodicStallDropsFramesAndThePictureMovesOn() {
        // ZI-S111 frames come in three transfers on this board; every sixth frame one of them
        // stalls until the driver's time-out.
        const std::string boards =
            std::string("0=KOTA2@12/200+stall/6:") + ZI_SOURCE_DIR + "/sensor_data/ZI-S111.sdat";
        QVERIFY(setenv("ZIUSB_SIM", boards.c_str(), 1) == 0);
        shelltest::WorkingFolder workspace("vistrel_faults");
        CImageApp app;
        app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        QVERIFY(app.InitInstance({}));
        CImageView* view = GetView();
        QVERIFY(view != nullptr);
        _zi_camera_t* camera = GetDoc()->GetCamera();
        QVERIFY(camera != nullptr && camera->sensor != nullptr);
        QCOMPARE(camera->sensor->sensorType, static_cast<int32_t>(ZI_S111));

        QVERIFY(view->StartStreaming());
        CCamera& grabber = view->grabber();
        // Two stalls, and frames shown after the second one.
        QVERIFY(waitUntil([&] { return grabber.errorTimer.GetStampCount() >= 2; }));
        const uint64_t dropped = grabber.errorTimer.GetStampCount();
        const uint64_t shown = view->display().framesShown.load();
        QVERIFY(waitUntil([&] { return view->display().framesShown.load() >= shown + 3; }));
        QVERIFY(view->IsRunning());
        QVERIFY(grabber.framesHandedOver.load() > dropped);
        view->OnStop();
        QVERIFY(!view->IsRunning());
        unsetenv("ZIUSB_SIM");
    }

    // A board unplugged while streaming: the grab thread tells the window once, and the notice
    // reaches the window's own notice board (the program's prompt, not a scripted one) and its
    // window; the grabs that keep failing afterwards add nothing.
    void anUnpluggedBoardGivesOneNoticeOnTheNoticeBoard() {
        const std::string boards =
            std::string("0=KOTA2+unplug/20:") + ZI_SOURCE_DIR + "/sensor_data/ZI-S110.sdat";
        QVERIFY(setenv("ZIUSB_SIM", boards.c_str(), 1) == 0);
        shelltest::WorkingFolder workspace("vistrel_faults_unplug");
        CImageApp app;
        app.SetStartupWizardRunner([](CStartupWizard&) { return false; });
        QVERIFY(app.InitInstance({}));
        CImageView* view = GetView();
        QVERIFY(view != nullptr);
        NoticeBoard& notices = app.GetQtPrompt().noticeBoard();
        // What start-up had to say (no preset file in this folder) is not this test's.
        QCoreApplication::processEvents();
        if (notices.window() != nullptr)
            notices.window()->accept();
        QCOMPARE(notices.PostedCount(), 0);

        QVERIFY(view->StartStreaming());
        CCamera& grabber = view->grabber();
        QVERIFY(waitUntil([&] { return grabber.boardSilent.load(); }));
        QVERIFY(waitUntil(
            [&] { return notices.window() != nullptr && notices.window()->isVisible(); }));
        QVERIFY2(notices.text().contains(QStringLiteral("delivers no frames")),
                 qPrintable(notices.text()));
        // The grab thread goes on trying (and opening the board again) without a word more.
        const uint64_t restarts = grabber.transportRestarts.load();
        QVERIFY(waitUntil([&] { return grabber.transportRestarts.load() >= restarts + 2; }));
        QCoreApplication::processEvents();
        QCOMPARE(notices.PostedCount(), 1);
        view->OnStop();
        notices.window()->accept();
        unsetenv("ZIUSB_SIM");
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    VistrelFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "vistrel_faults_test.moc"
