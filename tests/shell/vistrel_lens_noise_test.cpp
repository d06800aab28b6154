// Vistrel streaming from a simulated ZI-S110 in front of a flat white field, in-process on the
// offscreen platform, driven as a preset file drives it (STATE lines): "Detect Lens Shading Req."
// counts down and reads 0; with "Lens Correction Enable" on and colour correction off the
// picture's corners reach 0.93 of its middle; a noise run over a rectangle drawn with the mouse
// ends after "Noise Frames" frames, and its report agrees with the board's noise terms.
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "shell/image_doc.h"
#include "shell/preset_file.h"

#include "imaging/pipe_params.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "frame_wait.h"
#include "test_doubles.h"
#include "testsupport/qt_number_convention.h"

#include <QApplication>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

using namespace zi::shell;
namespace param = imaging::param;

constexpr double kLevel = 0.6; // of full scale in the middle of the array
constexpr double kRead = 32;   // temporal noise, 10-bit codes: 8 codes of this 8-bit sensor

// The board with its flat field and a working folder whose preset file has the sections the
// test runs.
class FlatFieldWorkspace {
public:
    FlatFieldWorkspace() {
        zi::sim::BoardConfig config;
        config.sdatPath = std::string(ZI_SOURCE_DIR) + "/sensor_data/ZI-S110.sdat";
        config.scene = {.flat = true, .level = kLevel, .vignetting = true};
        config.noise.read = kRead;
        config.defects.emplace();
        std::string error;
        board_ = zi::sim::SimBoard::create(config, error);
        if (!board_)
            throw std::runtime_error(error);
        boards_ = std::make_shared<zi::sim::BoardSet>();
        boards_->install(0, board_);
        zi::usbdrv::setBackendOverride(boards_);
        previous_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() / ("vistrel_flat_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "apps_data");
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder_ / "sensor_data");
        std::filesystem::current_path(folder_);
        const std::string presets = (folder_ / "apps_data" / "ZI-S110.ini").string();
        AppendPresetLines(presets, "Detect Shading",
                          {"STATE=True Black Enable,0", "STATE=Color Correction,0",
                           "STATE=Detect Lens Shading Req.,5"});
        AppendPresetLines(presets, "Correct Shading", {"STATE=Lens Correction Enable,1"});
        AppendPresetLines(presets, "Measure Noise",
                          {"STATE=Lens Correction Enable,0", "STATE=Noise Image Type,0",
                           "STATE=Noise Frames,30", "STATE=Begin Noise Measurement,1"});
    }
    ~FlatFieldWorkspace() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder_, error);
    }

    // The black the sensor draws its raw samples at.
    double black() const { return board_->rawBlackLevel(); }

private:
    std::shared_ptr<zi::sim::SimBoard> board_;
    std::shared_ptr<zi::sim::BoardSet> boards_;
    std::filesystem::path previous_, folder_;
};

// Mean green over a 32 x 32 square of the picture whose top left is (x, y), the sensor's black
// level taken off.
double GreenAbove(const QImage& picture, int x, int y, double black) {
    double sum = 0;
    for (int j = y; j < y + 32; ++j)
        for (int i = x; i < x + 32; ++i)
            sum += qGreen(picture.pixel(i, j));
    return sum / 1024 - black;
}

} // namespace

class VistrelFlatFieldTest : public QObject {
    Q_OBJECT

private slots:
    void lensShadingAndNoiseOnTheFlatField() {
        FlatFieldWorkspace workspace;
        CImageApp app;
        app.SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        QVERIFY(app.InitInstance({}));
        CImageView* view = GetView();
        CMainFrame* frame = GetMainFrame();
        QVERIFY(view != nullptr && frame != nullptr);
        CColorPipe& pipe = view->colorPipe();
        QVERIFY(view->StartStreaming());
        QVERIFY(shelltest::WaitForFrames(*view, 3));

        // The section starts a countdown of five frames that the display thread counts down at
        // its own pace, however soon this thread looks: the detection is judged by the picture
        // it corrects below. The waits are bounded only so that a failure cannot hang.
        QVERIFY(frame->RunPresetSection("Detect Shading"));
        QTRY_COMPARE_WITH_TIMEOUT(pipe.GetParam(param::DetectLensShadingReq), 0, 120000);
        QCOMPARE(pipe.GetParam(param::AutoExposure), 0);

        // The darkest corner of the picture against its middle, over three pictures (the board's
        // temporal noise is large, for the noise run below).
        auto cornerRatio = [&] {
            double middle = 0, corners[4] = {0, 0, 0, 0};
            for (int round = 0; round < 3; ++round) {
                if (!shelltest::WaitForFrames(*view, 1))
                    return 0.0;
                const QImage picture = view->Picture();
                const int w = picture.width(), h = picture.height();
                middle += GreenAbove(picture, w / 2 - 16, h / 2 - 16, workspace.black());
                const QPoint at[4] = {QPoint(16, 16), QPoint(w - 48, 16), QPoint(16, h - 48),
                                      QPoint(w - 48, h - 48)};
                for (int i = 0; i < 4; ++i)
                    corners[i] += GreenAbove(picture, at[i].x(), at[i].y(), workspace.black());
            }
            return *std::min_element(corners, corners + 4) / middle;
        };
        QVERIFY(shelltest::WaitForFrames(*view, 2));
        const double before = cornerRatio();
        QVERIFY2(before < 0.8, qPrintable(QString::number(before)));
        QVERIFY(frame->RunPresetSection("Correct Shading"));
        QVERIFY(shelltest::WaitForFrames(*view, 3));
        const double after = cornerRatio();
        QVERIFY2(after >= 0.93 && after <= 1.03, qPrintable(QString::number(after)));
        if (qEnvironmentVariableIsSet("ZI_FLAT_TEST_DUMP"))
            view->Picture().save(qEnvironmentVariable("ZI_FLAT_TEST_DUMP"));

        // A rectangle of 100 x 100 around the middle of the array, drawn with the mouse: the
        // right button steps to rectangle mode, the left one draws.
        view->window()->resize(800, 600);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(view, Qt::RightButton, {}, QPoint(560, 450));
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(560, 450));
        QTest::mouseMove(view, QPoint(659, 549));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(659, 549));
        QCOMPARE(view->SelectionText(), QStringLiteral("Rect [560, 450]-[659, 549] 100 X 100"));
        QVERIFY(shelltest::WaitForFrames(*view, 2));

        QVERIFY(frame->RunPresetSection("Measure Noise"));
        QTRY_COMPARE_WITH_TIMEOUT(pipe.noiseFramesDone.load(), 30, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(pipe.GetParam(param::BeginNoiseMeasurement), 0, 60000);
        QCOMPARE(pipe.noiseFramesDone.load(), 30);
        std::vector<char> text(20000, 0);
        const int length = pipe.NoiseReport(text.data(), 20000);
        QVERIFY(length > 0 && length < 20000);
        const QString report = QString::fromLatin1(text.data());
        QVERIFY(report.startsWith(
            QStringLiteral("Noise Levels (std. dev.) Signal Full Range = 255\r\n")));
        const QStringList lines = report.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6); // the range, the header, four Bayer channels

        // The board's model over the measured region (even start, 100 x 100: planes of 50 x 50):
        // the temporal read and shot noise and the rounding to codes; the fixed column, pixel and
        // response terms; and the lens's fall-off over the region, from the board's own formula.
        // At the power-up gains the sensor's red answers white with 1 / 0.92 of green and its
        // blue with 1 / 2.0 (the inverse of the family's relative gains).
        const double F = 30, w = 50, h = 50, n = w * h;
        const double codeScale = 0.25, maxCode = 255;
        const zi::sim::NoiseTerms terms; // the defaults, all but the read noise
        zi::sim::SceneGeometry array;
        array.fullWidth = 1280;
        array.fullHeight = 1024;
        const double columnStart = 30, rowStart = 12; // the power-on window on the array
        for (int channel = 0; channel < 4; ++channel) {
            const QStringList fields = lines[2 + channel].split(QLatin1Char('\t'));
            QCOMPARE(fields.size(), 9);
            // Channel 0 sits at odd columns of even rows (green-red first), and so on.
            const int columnOffset = channel == 0 || channel == 2 ? 1 : 0;
            const int rowOffset = channel >= 2 ? 1 : 0;
            const double response = channel == 0 ? 1 / 0.92 : channel == 3 ? 1 / 2.0 : 1.0;
            double meanSignal = 0, meanSquare = 0;
            for (int y = 0; y < 50; ++y) {
                for (int x = 0; x < 50; ++x) {
                    const double ax = columnStart + 560 + columnOffset + 2 * x + 0.5;
                    const double ay = rowStart + 450 + rowOffset + 2 * y + 0.5;
                    const double s =
                        response * kLevel * zi::sim::lensVignetting(array, ax, ay) * maxCode;
                    meanSignal += s / n;
                    meanSquare += s * s / n;
                }
            }
            const double fallOff = meanSquare - meanSignal * meanSignal;
            // The temporal terms in units of the board's table of deviates (made from its seed).
            const double temporal =
                (std::pow(kRead * codeScale, 2) + terms.shot * codeScale * meanSignal) *
                    zi::sim::SceneRenderer(zi::sim::BoardConfig{}.seed).noiseTableVariance() +
                1.0 / 12;
            const double column = std::pow(terms.column * codeScale, 2);
            const double pixel = std::pow(terms.pixel * codeScale, 2) +
                                 std::pow(terms.responseSpread * meanSignal, 2) + temporal / F;
            struct Check {
                int field;
                double expected, standard;
            };
            const Check checks[] = {
                {2, temporal * (F - 1) / F, temporal * std::sqrt(2 * (F - 1)) / F / std::sqrt(n)},
                {4, column + pixel + fallOff,
                 std::sqrt(2 * column * column / w + 2 * pixel * pixel / n)},
            };
            for (const Check& check : checks) {
                const double measured = fields[check.field].trimmed().toDouble();
                // The report rounds to 0.001. Eight figures are held against their expectation
                // in each run: at three standard errors one of them would stray in about one
                // run of fifty by chance alone, at four in about one of two thousand.
                const double tolerance =
                    4 * check.standard + 2 * 0.0005 * std::sqrt(check.expected);
                QVERIFY2(std::fabs(measured * measured - check.expected) <= tolerance,
                         qPrintable(QStringLiteral("%1 field %2: %3 against %4")
                                        .arg(fields[0])
                                        .arg(check.field)
                                        .arg(measured)
                                        .arg(std::sqrt(check.expected))));
            }
            const double signal = fields[1].trimmed().toDouble();
            QVERIFY(std::fabs(signal - (workspace.black() + meanSignal)) < 1.0);
        }
        view->OnStop();
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testsupport::AdoptProgramNumberConvention();
    VistrelFlatFieldTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "vistrel_lens_noise_test.moc"
