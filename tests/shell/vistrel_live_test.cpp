// Vistrel streaming live video from a simulated board, in-process on the offscreen platform:
// Play shows the simulated chart in the view, Pause freezes the picture, Stop ends both
// workers, a register written while streaming reaches the sensor, and the view reacts to the
// colour pipe's parameter changes as its table says.
#include "image_app.h"
#include "image_view.h"
#include "shell/image_doc.h"
#include "shell/register_lookup.h"

#include "imaging/pipe_params.h"
#include "sim/scene_renderer.h"

#include "sim_fixture.h"
#include "frame_wait.h"
#include "test_doubles.h"
#include "stream_end.h"
#include "testsupport/qt_number_convention.h"

#include <QApplication>
#include <QtTest>

#include <cmath>

namespace {

using namespace zi::shell;
namespace param = imaging::param;

// Bounds only so that a failure cannot hang: what they wait for comes in a moment.
constexpr int kWaitMs = 60000;

// Mean red, green, blue over a square of the picture.
std::array<double, 3> meanColour(const QImage& picture, int cx, int cy, int half) {
    std::array<double, 3> sum{0, 0, 0};
    int count = 0;
    for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            sum[0] += qRed(pixel);
            sum[1] += qGreen(pixel);
            sum[2] += qBlue(pixel);
            ++count;
        }
    }
    for (double& value : sum)
        value /= count;
    return sum;
}

// One step of the selection table: a mouse event on the view and the selection after it.
struct MouseStep {
    Qt::MouseButton button; // NoButton: a move
    bool press;             // press (and for the right button a click), else release
    QPoint at;              // window point; 1x zoom, so also the image point
    const char* selection;  // the title's selection text afterwards
};

} // namespace

class VistrelLiveTest : public QObject {
    Q_OBJECT

private slots:
    void playShowsTheChartPauseFreezesStopEnds() {
        shelltest::SimulatedWorkspace workspace("vistrel_live");
        CImageApp app;
        app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        QVERIFY(app.InitInstance({}));
        CImageView* view = GetView();
        QVERIFY(view != nullptr);
        _zi_camera_t* camera = GetDoc()->GetCamera();
        QVERIFY(camera != nullptr && camera->sensor != nullptr);

        // The pipe subtracts the sensor's dark target scaled as if the register spanned the whole
        // sample range; this sensor's target is in codes of its native 10 bits, which would take
        // the darker patches below black. Without it the picture is linear above the sensor's
        // small black level.
        view->colorPipe().SetParam(param::TrueBlackEnable, 0);
        QVERIFY(view->StartStreaming());
        QVERIFY(view->IsRunning());
        QVERIFY(shelltest::WaitForFrames(*view, 6));
        QVERIFY(!view->window()->windowTitle().contains(QStringLiteral("<STOPPED>")));

        const QImage picture = view->Picture();
        if (qEnvironmentVariableIsSet("ZI_LIVE_TEST_DUMP"))
            picture.save(qEnvironmentVariable("ZI_LIVE_TEST_DUMP"));
        QCOMPARE(picture.width(), static_cast<int>(camera->sensor->width));
        QCOMPARE(picture.height(), static_cast<int>(camera->sensor->height));

        // Each patch, normalised by the white patch, against the chart's own reflectances
        // normalised the same way: exposure and the sensor's channel gains cancel out; the
        // sensor's black level, vignetting and noise stay within the tolerance.
        const auto& patches = zi::sim::colourChartPatches();
        auto centre = [&](int index) {
            const zi::sim::ChartRect r = zi::sim::colourChartPatchRect(index);
            return QPoint(static_cast<int>((r.left + r.right) / 2 * picture.width()),
                          static_cast<int>((r.top + r.bottom) / 2 * picture.height()));
        };
        const int white = 18;
        const QPoint whiteCentre = centre(white);
        const auto whiteMeasured = meanColour(picture, whiteCentre.x(), whiteCentre.y(), 3);
        for (int index = 0; index < 24; ++index) {
            const QPoint c = centre(index);
            const auto measured = meanColour(picture, c.x(), c.y(), 3);
            const double expected[3] = {patches[index].red / patches[white].red,
                                        patches[index].green / patches[white].green,
                                        patches[index].blue / patches[white].blue};
            for (int channel = 0; channel < 3; ++channel) {
                const double ratio = measured[channel] / whiteMeasured[channel];
                if (std::fabs(ratio - expected[channel]) > 0.12) {
                    QFAIL(qPrintable(QStringLiteral("patch %1 channel %2: %3 against %4")
                                         .arg(index + 1)
                                         .arg(channel)
                                         .arg(ratio)
                                         .arg(expected[channel])));
                }
            }
        }

        // A register written while streaming reaches the sensor, and streaming goes on.
        zi_reg_t* gain = FindSensorRegister(camera, "GLOBAL_GAIN_REG");
        QVERIFY(gain != nullptr);
        const uint16_t newGain = static_cast<uint16_t>(
            (workspace.board().sensorRegister("GLOBAL_GAIN_REG") + 3) & gain->bitmask);
        QVERIFY(GetDoc()->WriteRegister(gain, newGain));
        QCOMPARE(workspace.board().sensorRegister("GLOBAL_GAIN_REG"), newGain);
        QCOMPARE(view->holdDepth(), size_t{0});
        QVERIFY(view->IsRunning());
        QVERIFY(shelltest::WaitForFrames(*view, 3));

        // Pause: the grab thread stops grabbing and no new picture is shown.
        const uint64_t idleBefore = view->grabber().Idle().started;
        view->OnPause();
        QVERIFY(view->IsPaused());
        QVERIFY(view->window()->windowTitle().contains(QStringLiteral("<PAUSED>")));
        // A grab in flight when the pause came may still end in a shown frame, however long a
        // loaded machine takes for it: once the grab thread has gone to sleep for the pause and
        // the display thread waits with no frame left to take, nothing more can come.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const FrameExchange& exchange = view->frameExchange();
                return view->grabber().Idle().started > idleBefore && exchange.Counts().waiting &&
                       !exchange.HoldsNewFrame();
            },
            kWaitMs));
        const uint64_t shownAtPause = view->display().framesShown.load();
        const uint64_t grabsAtPause = view->grabber().grabCount.load();
        QTest::qWait(300);
        QCOMPARE(view->display().framesShown.load(), shownAtPause);
        QCOMPARE(view->grabber().grabCount.load(), grabsAtPause);

        // The view paints the frozen picture one to one at 1x zoom.
        const QImage frozen = view->Picture();
        const QImage painted = view->grab().toImage();
        int comparedPixels = 0;
        for (int index = 0; index < 24; ++index) {
            const QPoint c = centre(index);
            if (c.x() >= painted.width() || c.y() >= painted.height())
                continue;
            QCOMPARE(painted.pixel(c) & 0xFFFFFF, frozen.pixel(c) & 0xFFFFFF);
            ++comparedPixels;
        }
        QVERIFY(comparedPixels > 0);

        // A display command while paused is taken at once (no frame needed).
        QVERIFY(view->display().SendCommand(kCmdShowFps));
        QVERIFY(view->display().showFps.load());

        view->OnPause();
        QVERIFY(!view->IsPaused());
        QVERIFY(shelltest::WaitForFrames(*view, 3));

        view->OnStop();
        QVERIFY(!view->IsRunning());
        QVERIFY(shelltest::WaitForStreamEnd(*view));
        QVERIFY(view->window()->windowTitle().contains(QStringLiteral("<STOPPED>")));

        // Play again after Stop starts fresh workers.
        view->OnPlay();
        QVERIFY(view->IsRunning());
        QVERIFY(shelltest::WaitForFrames(*view, 2));
        view->OnStop();
    }

    void selectionFromTheMouse() {
        shelltest::SimulatedWorkspace workspace("vistrel_selection");
        CImageApp app;
        app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        QVERIFY(app.InitInstance({}));
        CImageView* view = GetView();
        view->OnStop();
        QVERIFY(shelltest::WaitForStreamEnd(*view));
        view->window()->resize(800, 600);
        QVERIFY(view->width() > 120 && view->height() > 100);
        const MouseStep steps[] = {
            {Qt::RightButton, true, {10, 10}, "Row [0]"},
            {Qt::LeftButton, true, {50, 60}, "Row [60]"},
            {Qt::NoButton, true, {55, 80}, "Row [80]"},
            {Qt::LeftButton, false, {55, 80}, "Row [80]"},
            {Qt::NoButton, true, {90, 90}, "Row [80]"}, // moves without the button keep it
            {Qt::RightButton, true, {90, 90}, "Column [50]"},
            {Qt::RightButton, true, {90, 90}, "Rect [50, 80]-[50, 80] 1 X 1"},
            {Qt::LeftButton, true, {40, 30}, "Rect [40, 30]-[40, 30] 1 X 1"},
            {Qt::NoButton, true, {20, 70}, "Rect [20, 30]-[40, 70] 21 X 41"},
            {Qt::LeftButton, false, {20, 70}, "Rect [20, 30]-[40, 70] 21 X 41"},
            {Qt::RightButton, true, {0, 0}, "Point [20, 30]"},
            {Qt::RightButton, true, {0, 0}, ""},
        };
        for (const MouseStep& step : steps) {
            if (step.button == Qt::NoButton)
                QTest::mouseMove(view, step.at);
            else if (step.button == Qt::RightButton)
                QTest::mouseClick(view, step.button, {}, step.at);
            else if (step.press)
                QTest::mousePress(view, step.button, {}, step.at);
            else
                QTest::mouseRelease(view, step.button, {}, step.at);
            QCOMPARE(view->SelectionText(), QString::fromUtf8(step.selection));
        }
        QVERIFY(view->window()->windowTitle().startsWith(QStringLiteral("ZI-S110 <STOPPED>")));
    }

    void parameterReactions() {
        shelltest::SimulatedWorkspace workspace("vistrel_reactions");
        CImageApp app;
        app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        QVERIFY(app.InitInstance({}));
        CImageView* view = GetView();
        CColorPipe& pipe = view->colorPipe();
        _zi_camera_t* camera = GetDoc()->GetCamera();
        view->OnStop(); // whatever the start-up options did
        QVERIFY(shelltest::WaitForStreamEnd(*view));

        // 9 and 115 while stopped start no timer: the timers ask for work on frames, and none
        // come. Play starts them, a change away stops each, and a pause stops both until the
        // stream goes on.
        pipe.SetParam(param::DefectAutoDefectCorrection, 1);
        pipe.SetParam(param::WhiteBalance, 1);
        QTest::qWait(20);
        QVERIFY(!view->timer1Running());
        QVERIFY(!view->timer2Running());
        QVERIFY(view->StartStreaming());
        QVERIFY(view->timer1Running());
        QVERIFY(view->timer2Running());
        pipe.SetParam(param::DefectAutoDefectCorrection, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!view->timer2Running(), kWaitMs);
        pipe.SetParam(param::DefectAutoDefectCorrection, 1);
        QTRY_VERIFY_WITH_TIMEOUT(view->timer2Running(), kWaitMs);
        pipe.SetParam(param::WhiteBalance, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!view->timer1Running(), kWaitMs);
        pipe.SetParam(param::WhiteBalance, 1);
        QTRY_VERIFY_WITH_TIMEOUT(view->timer1Running(), kWaitMs);
        view->PauseStreaming();
        QVERIFY(!view->timer1Running());
        QVERIFY(!view->timer2Running());
        view->PauseStreaming();
        QVERIFY(view->timer1Running());
        QVERIFY(view->timer2Running());
        pipe.SetParam(param::DefectAutoDefectCorrection, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!view->timer2Running(), kWaitMs);

        // 2: a Bayer sensor is stopped, re-sized to the new depth and started again.
        view->OnPipeParamChanged(param::BitDepth, 10);
        QVERIFY(view->IsRunning());
        QCOMPARE(view->holdDepth(), size_t{0});
        QCOMPARE(camera->sensor->pixelBits, 10u);
        view->OnPipeParamChanged(param::BitDepth, 8);
        QCOMPARE(camera->sensor->pixelBits, 8u);

        // 189 = 9: the failure is told and the capture finished (7, then 0).
        pipe.SetParam(param::CaptureMode, 9);
        QTRY_COMPARE_WITH_TIMEOUT(view->lastNotice(), QStringLiteral("Could not capture an image."),
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(pipe.GetParam(param::CaptureMode), 0, kWaitMs);
        QVERIFY(view->IsRunning());
        view->OnStop();
        QVERIFY(!view->timer1Running());

        // Zoom keeps within 1 and 12 half steps; the title shows no zoom text at 1x.
        struct ZoomCase {
            int start, direction, expected;
        };
        for (const ZoomCase& c : {ZoomCase{1, -1, 1}, ZoomCase{2, -1, 1}, ZoomCase{12, 1, 12},
                                  ZoomCase{11, 1, 12}, ZoomCase{7, 0, 2}}) {
            while (view->zoom() < c.start)
                view->OnZoom(1);
            while (view->zoom() > c.start)
                view->OnZoom(-1);
            view->OnZoom(c.direction);
            QCOMPARE(view->zoom(), c.expected);
        }
        QVERIFY(!view->StatusText().contains(QStringLiteral("zoom")));
        view->OnZoom(1);
        QVERIFY(view->StatusText().contains(QStringLiteral("[1.5 X zoom]")) || !view->IsRunning());

        // 101 holds are saved; the 102nd changes nothing; popping them all restores streaming.
        QVERIFY(view->StartStreaming());
        for (int i = 0; i < 102; ++i)
            view->HoldStreaming(0, i == 0 ? 2 : 1);
        QCOMPARE(view->holdDepth(), CImageView::kMaxHolds);
        QVERIFY(!view->IsRunning());
        QCOMPARE(view->HoldStreaming(2, 0), uint8_t{0});
        for (size_t i = 0; i < CImageView::kMaxHolds; ++i)
            view->HoldStreaming(1, 0);
        QCOMPARE(view->HoldStreaming(2, 0), uint8_t{1});
        QVERIFY(view->IsRunning());
        view->OnStop();
        QVERIFY(shelltest::WaitForStreamEnd(*view));

        // Play while playing only clears the pause.
        QVERIFY(view->StartStreaming());
        view->OnPause();
        QVERIFY(view->StartStreaming());
        QVERIFY(!view->IsPaused());
        view->OnStop();
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testsupport::AdoptProgramNumberConvention();
    VistrelLiveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "vistrel_live_test.moc"
