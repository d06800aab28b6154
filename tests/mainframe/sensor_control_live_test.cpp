// Vistrel started offscreen on a simulated KOTA2 board with the ZI-S110 sensor, as a user meets
// it: the Sensor Control dialog opens with the pages that fit the sensor, the page in use when
// the program closes is kept in Vistrel.ini for that sensor and looked up on the next start, and
// the gains set on the exposure page reach the sensor and make the live picture brighter and
// darker again.
#include "auto_exposure_page.h"
#include "exposure_page.h"
#include "image_app.h"
#include "image_view.h"
#include "main_frame.h"
#include "noise_measure_page.h"
#include "sensor_ctrl_dlg.h"
#include "size_page.h"
#include "tree_prop_sheet.h"
#include "value_entry_dlg.h"
#include "white_balance_page.h"

#include "shell/ini_settings.h"

#include "sim_fixture.h"
#include "test_doubles.h"
#include "testsupport/qt_test_application.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace zi::shell;
using zi::pages::CSC_Exposure;
using zi::pages::CSC_SizePage;
using zi::pages::CSC_WhiteBalance;
using zi::pages::CSensorCtrlDlg;
using zi::pages::GainColor;

constexpr const char* kActivePageKey = "ActivePage for ZI-S110";
// Bounds for waits on the streaming threads; a healthy run needs a small part of them.
constexpr int kFrameWaitMs = 60000;
constexpr int kEntryBoxWaitMs = 20000;

[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("sensor_control_live_tests"));

// The gain a ZI-S110 gain register holds, in units of its default code 0x20: the linear
// value field, doubled for each doubling bit set (as the sensor's description lays it out).
double gainOfCode(uint16_t code) {
    double gain = (code & 0x007F) / 32.0;
    if (code & 0x0080)
        gain *= 2.0;
    if (code & 0x0100)
        gain *= 2.0;
    return gain;
}

// Mean red, green and blue of the picture, over a grid of samples.
std::array<double, 3> channelMeans(const QImage& picture) {
    std::array<double, 3> sum{0, 0, 0};
    int count = 0;
    for (int y = 2; y < picture.height(); y += 7) {
        for (int x = 3; x < picture.width(); x += 7) {
            const QRgb pixel = picture.pixel(x, y);
            sum[0] += qRed(pixel);
            sum[1] += qGreen(pixel);
            sum[2] += qBlue(pixel);
            ++count;
        }
    }
    for (double& value : sum)
        value /= count > 0 ? count : 1;
    return sum;
}

std::string describe(const std::array<double, 3>& means) {
    return "(" + std::to_string(means[0]) + ", " + std::to_string(means[1]) + ", " +
           std::to_string(means[2]) + ")";
}

// The value of a key in one section of an ini file, read as text.
std::optional<std::string> iniValue(const std::filesystem::path& file, const std::string& section,
                                    const std::string& key) {
    std::ifstream in(file);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        if (inSection && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

class SensorControlLive : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_ = std::make_unique<shelltest::SimulatedWorkspace>("sensor_control_live");
        // The program finds the sensor's presets beside its descriptions, as it is delivered.
        std::filesystem::create_directories(workspace_->folder() / "apps_data");
        std::filesystem::copy_file(std::string(ZI_SOURCE_DIR) + "/apps_data/ZI-S110.ini",
                                   workspace_->folder() / "apps_data" / "ZI-S110.ini");
    }
    void TearDown() override {
        if (app_ != nullptr && app_->GetMainFrame() != nullptr)
            app_->GetMainFrame()->close();
        app_.reset();
        workspace_.reset();
    }

    CMainFrame& start() {
        app_ = std::make_unique<CImageApp>();
        app_->SetPrompt(std::make_unique<shelltest::ScriptedPrompt>());
        EXPECT_TRUE(app_->InitInstance({}));
        return *app_->GetMainFrame();
    }
    void closeProgram() {
        app_->GetMainFrame()->close();
        app_.reset();
    }
    std::filesystem::path iniFile() const { return workspace_->folder() / "Vistrel.ini"; }
    uint16_t boardRegister(const char* name) { return workspace_->board().sensorRegister(name); }

    // The user clicks a node of the page tree.
    static void clickTreeItem(QTreeWidget* tree, QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        const QRect itemRect = tree->visualItemRect(item);
        ASSERT_FALSE(itemRect.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemRect.center());
    }
    // The page with this title, chosen in the tree as the user would.
    template <typename Page> static Page* openPage(CSensorCtrlDlg* dialog, const QString& title) {
        if (dialog == nullptr)
            return nullptr;
        QTreeWidget* tree = dialog->Sheet()->Tree();
        const QList<QTreeWidgetItem*> items =
            tree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
        if (items.size() != 1)
            return nullptr;
        if (QTreeWidgetItem* parent = items.front()->parent())
            tree->expandItem(parent);
        clickTreeItem(tree, items.front());
        return dynamic_cast<Page*>(dialog->Sheet()->GetActivePage());
    }

    // Waits (bounded) until the view has shown `frames` more pictures.
    static bool waitForFrames(CImageView& view, uint64_t frames) {
        const uint64_t target = view.display().framesShown.load() + frames;
        return QTest::qWaitFor([&] { return view.display().framesShown.load() >= target; },
                               kFrameWaitMs);
    }

    // Waits (bounded) until the picture's channel means satisfy `holds` for every colour; `means`
    // keeps the last ones measured.
    template <typename Holds>
    static bool waitForPicture(CImageView& view, std::array<double, 3>& means, Holds holds) {
        return QTest::qWaitFor(
            [&] {
                means = channelMeans(view.Picture());
                return holds(0) && holds(1) && holds(2);
            },
            kFrameWaitMs);
    }

    // The user types a value into a gain or time edit: the keystroke opens the entry box over
    // the edit, the user finishes the value there and presses Enter.
    static void typeValue(QLineEdit* edit, const QString& firstKey, const QString& rest) {
        auto boxSeen = std::make_shared<bool>(false);
        QTimer::singleShot(0, edit, [boxSeen, rest] {
            auto* box = qobject_cast<zi::pages::CValueEntryDlg*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            *boxSeen = true;
            QTest::keyClicks(box->Edit(), rest);
            QTest::keyClick(box->Edit(), Qt::Key_Return);
        });
        // Should Enter not close it, the box is dismissed so that the test fails instead of
        // hanging.
        QTimer::singleShot(kEntryBoxWaitMs, edit, [] {
            if (auto* box =
                    qobject_cast<zi::pages::CValueEntryDlg*>(QApplication::activeModalWidget()))
                box->reject();
        });
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); // select what the edit shows
        QTest::keyClicks(edit, firstKey);
        EXPECT_TRUE(*boxSeen) << "no entry box opened over " << edit->objectName().toStdString();
    }

    std::unique_ptr<shelltest::SimulatedWorkspace> workspace_;
    std::unique_ptr<CImageApp> app_;
};

// The dialog shows the tree of the pages for the sensor; the page in use when the program closes
// is stored for the sensor and opens again on the next start, and a stored page that no longer
// exists gives the first one.
TEST_F(SensorControlLive, TheDialogOpensWithTheSensorsPagesAndKeepsThePageLastUsed) {
    {
        CIniSettings settings(iniFile());
        ASSERT_TRUE(settings.SetProfileIntByKey(kSectionVistrel, kActivePageKey, 20));
    }

    CMainFrame& frame = start();
    CSensorCtrlDlg* dialog = qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible()); // "SensorCtrl Show" defaults to 1
    EXPECT_TRUE(frame.MenuAction(kCmdSensorControl)->isChecked());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sensor Control"));
    EXPECT_EQ(dialog->ActivePageKey(), kActivePageKey);
    zi::pages::CSCPropSheet* sheet = dialog->Sheet();
    ASSERT_NE(sheet, nullptr);
    QTreeWidget* tree = sheet->Tree();
    // The raw Bayer sensor gets the software colour pages, the exposure pages, the lens pages,
    // the noise and defects page, the output size page, the capture pages, the noise
    // measurement and the watch page, in table order.
    const QStringList topLevel = {"SW Color Correction", "Data Interpretation", "Exposure",
                                  "Auto Exposure",       "White Balance",       "Lens Correction",
                                  "Noise and Defects",   "Sensor Settings",     "Capture",
                                  "Diagnostics"};
    ASSERT_EQ(tree->topLevelItemCount(), topLevel.size());
    for (int i = 0; i < topLevel.size(); ++i)
        EXPECT_EQ(tree->topLevelItem(i)->text(0), topLevel[i]);
    QTreeWidgetItem* capture = tree->topLevelItem(8);
    ASSERT_EQ(capture->childCount(), 3);
    EXPECT_EQ(sheet->GetPageCount(), 14);
    // Index 20 came from a run with more pages: the first page opens instead.
    EXPECT_EQ(dialog->GetActivePageIndex(), 0);
    EXPECT_EQ(sheet->CaptionText(), QStringLiteral("SW Color Correction"));
    ASSERT_NE(sheet->GetActivePage(), nullptr);
    EXPECT_TRUE(sheet->GetActivePage()->isVisible());

    // The user opens "Capture" and picks "Video"; that is the page stored at the close.
    tree->expandItem(capture);
    QTreeWidgetItem* video = capture->child(1);
    ASSERT_EQ(video->text(0), QStringLiteral("Video"));
    clickTreeItem(tree, video);
    zi::pages::CSC_SensorControl* videoPage = dialog->PageOfRow("23");
    ASSERT_NE(videoPage, nullptr);
    EXPECT_EQ(sheet->GetActivePage(), videoPage);
    EXPECT_TRUE(videoPage->isVisible());
    EXPECT_EQ(dialog->GetActivePageIndex(), 10);
    closeProgram();
    EXPECT_EQ(iniValue(iniFile(), "Vistrel", kActivePageKey), std::optional<std::string>("10"));

    // Next start: the dialog looks the page up again and opens on it.
    CMainFrame& again = start();
    dialog = qobject_cast<zi::pages::CSensorCtrlDlg*>(again.SensorControlDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->Sheet()->GetPageCount(), 14);
    EXPECT_EQ(dialog->GetActivePageIndex(), 10);
    EXPECT_EQ(dialog->Sheet()->GetActivePage(), dialog->PageOfRow("23"));
    EXPECT_EQ(dialog->Sheet()->CaptionText(), QStringLiteral("Video"));
    closeProgram();
    EXPECT_EQ(iniValue(iniFile(), "Vistrel", kActivePageKey), std::optional<std::string>("10"));
}

// An output size preset stops the stream for the new window and starts it again: the picture
// takes the preset's size, and the toolbar shows the stream playing, as it is.
TEST_F(SensorControlLive, OutputSizePresetGivesThePictureItsSizeAndTheStreamPlaysOn) {
    CMainFrame& frame = start();
    CImageView& view = *frame.GetView();
    ASSERT_TRUE(view.IsRunning());
    ASSERT_TRUE(waitForFrames(view, 2));
    auto* page = openPage<CSC_SizePage>(
        qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog()), "Output Size");
    ASSERT_NE(page, nullptr);
    QRadioButton* qvga = page->sizeRadio(zi::pages::kSizeQvga);
    ASSERT_NE(qvga, nullptr);
    QTest::mouseClick(qvga, Qt::LeftButton, {}, QPoint(8, qvga->height() / 2));
    EXPECT_EQ(page->SizeRadioId(), zi::pages::kSizeQvga);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.Picture().size() == QSize(320, 240); }, kFrameWaitMs))
        << view.Picture().width() << " x " << view.Picture().height();
    EXPECT_TRUE(view.IsRunning());
    EXPECT_TRUE(frame.ToolbarAction(kCmdPlay)->isChecked());
    EXPECT_FALSE(frame.ToolbarAction(kCmdStop)->isChecked());
}

// Gains typed on the exposure page raise the four colour gains on the sensor and the live picture
// grows brighter in every colour; the gain sliders taken to their lowest position lower them to
// the sensor's minimum gain and the picture grows darker. The menu's Default brings the sensor's
// own gains back, and the picture with them.
TEST_F(SensorControlLive, ExposurePageGainsMakeTheLivePictureBrighterAndDarker) {
    const char* const gainRegisters[] = {"RED_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG",
                                         "BLUE_GAIN_REG"};
    const GainColor colors[] = {GainColor::Red, GainColor::Green, GainColor::Blue};
    CMainFrame& frame = start();
    CImageView& view = *frame.GetView();
    ASSERT_TRUE(view.IsRunning()); // "Play on start" defaults to 1
    for (const char* reg : gainRegisters)
        ASSERT_EQ(boardRegister(reg), 0x0020) << reg; // the description's default
    auto* page = openPage<CSC_Exposure>(
        qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog()), "Exposure");
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->lockRelativeGainBox()->isChecked());
    ASSERT_TRUE(page->gainEdit(GainColor::Green)->isEnabled()); // manual exposure

    ASSERT_TRUE(waitForFrames(view, 3));
    const std::array<double, 3> atDefault = channelMeans(view.Picture());
    for (double mean : atDefault)
        ASSERT_GT(mean, 10.0) << describe(atDefault); // a picture to compare with, not black

    // Brighter: 2 typed for each colour, twice the default gain.
    for (GainColor color : colors)
        typeValue(page->gainEdit(color), "2", ".0");
    for (const char* reg : gainRegisters)
        EXPECT_DOUBLE_EQ(gainOfCode(boardRegister(reg)), 2.0) << reg;
    for (GainColor color : colors)
        EXPECT_DOUBLE_EQ(page->gainEdit(color)->text().toDouble(), 2.0);
    // Twice the signal shows as at least a fifth more in every colour, however many bright
    // patches clip.
    std::array<double, 3> atDouble{};
    EXPECT_TRUE(
        waitForPicture(view, atDouble, [&](int c) { return atDouble[c] > atDefault[c] * 1.2; }))
        << describe(atDefault) << " at gain 1, " << describe(atDouble) << " at gain 2";

    // Darker: each gain slider dragged to its lowest position, this sensor family's minimum gain
    // of 1.5.
    for (GainColor color : colors)
        page->gainSlider(color)->triggerAction(QAbstractSlider::SliderToMinimum);
    for (const char* reg : gainRegisters)
        EXPECT_DOUBLE_EQ(gainOfCode(boardRegister(reg)), 1.5) << reg;
    QCoreApplication::processEvents();
    for (GainColor color : colors)
        EXPECT_DOUBLE_EQ(page->gainEdit(color)->text().toDouble(), 1.5);
    // Three quarters of the signal: clearly darker than at 2, clearly brighter than at 1.
    std::array<double, 3> atMinimum{};
    EXPECT_TRUE(waitForPicture(view, atMinimum,
                               [&](int c) {
                                   return atMinimum[c] < atDouble[c] * 0.92 &&
                                          atMinimum[c] > atDefault[c] * 1.1;
                               }))
        << describe(atDefault) << " at gain 1, " << describe(atDouble) << " at gain 2, "
        << describe(atMinimum) << " at gain 1.5";

    // Default: the sensor's own gains, and the picture as it was at the start.
    frame.MenuAction(kCmdDefault)->trigger();
    for (const char* reg : gainRegisters)
        EXPECT_EQ(boardRegister(reg), 0x0020) << reg;
    std::array<double, 3> again{};
    EXPECT_TRUE(waitForPicture(
        view, again,
        [&](int c) { return std::abs(again[c] - atDefault[c]) < atDefault[c] * 0.03; }))
        << describe(atDefault) << " at the start, " << describe(again) << " after Default";
    QCoreApplication::processEvents();
    for (GainColor color : colors)
        EXPECT_DOUBLE_EQ(page->gainEdit(color)->text().toDouble(), 1.0);
    EXPECT_TRUE(view.IsRunning());
    EXPECT_EQ(view.holdDepth(), size_t{0});
}

} // namespace

namespace {

// The ZI-S110's row time in pixel clocks as the sensor's timing defines it (family 15, context
// A, output width = window width): the column count rounded down to even after the skip, plus the
// horizontal blanking but at least the sample phase's minimum, times the pixel-clock divider.
double s110RowTime(const std::function<uint16_t(const char*)>& reg) {
    const uint32_t columnSize = reg("COL_WINDOW_SIZE_REG") - 1u;
    const uint32_t columns = ((columnSize + 1) + 1) & ~1u; // no skip: the output is the window
    const uint32_t sampleDone = (reg("SAMP_DONE_REG") + 1u) & ~1u;
    const bool lowPower = (reg("READ_MODE_A") & 0x0004) != 0;
    const uint32_t darkColumns = (reg("DARK_ROWS_COLS_REG") & 0x0100) != 0 ? 1 : 0;
    const uint32_t minimumBlank =
        (lowPower ? sampleDone + 56 : sampleDone / 2 + 31) + darkColumns * 20;
    const uint32_t pixelClock = reg("PIXCLK_SPEED_CTRL_REG") & 0x001F;
    const uint32_t divider = (lowPower ? 2 : 1) * (pixelClock == 0 ? 1 : pixelClock);
    return double(std::max<uint32_t>(reg("HORZ_BLANK_A"), minimumBlank) + columns) * divider;
}

} // namespace

// A time typed on the exposure page goes through the colour pipe's exposure object to the sensor:
// INTEG_TIME_REG holds the rows that make at least the typed time at the family's 27 MHz clock
// (the exposure in clocks plus the shutter overhead of 64, over the row time, rounded up), the
// shutter delay trims the rest, and the page shows the time the sensor now has.
TEST_F(SensorControlLive, TypedExposureTimeReachesTheSensor) {
    CMainFrame& frame = start();
    CImageView& view = *frame.GetView();
    auto* page = openPage<CSC_Exposure>(
        qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog()), "Exposure");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->timeEdit()->isEnabled()); // manual exposure
    ASSERT_TRUE(waitForFrames(view, 2));

    struct Case {
        const char* first;
        const char* rest;
        double seconds;
    };
    for (const Case& c : {Case{"1", "0", 0.010}, Case{"4", "5.5", 0.0455}}) {
        SCOPED_TRACE(std::string(c.first) + c.rest);
        typeValue(page->timeEdit(), QString::fromUtf8(c.first), QString::fromUtf8(c.rest));

        const double clock = 27000000.0;
        const double rowTime =
            s110RowTime([this](const char* name) { return boardRegister(name); });
        const double rows = std::ceil((std::trunc(clock * c.seconds) + 64.0) / rowTime);
        EXPECT_EQ(boardRegister("INTEG_TIME_REG"), uint16_t(rows)) << rowTime;
        QCoreApplication::processEvents();
        const double shown = (rows * rowTime - 64.0 - boardRegister("SHUTTER_DELAY_REG")) / clock;
        ASSERT_TRUE(page->ShownTime().has_value());
        EXPECT_NEAR(*page->ShownTime(), shown, 1e-7); // the record computes in single precision
        // The shutter delay takes up what the whole rows add: within one row of the typed time.
        EXPECT_NEAR(shown, c.seconds, rowTime / clock);
    }
    EXPECT_TRUE(view.IsRunning());
    EXPECT_EQ(view.holdDepth(), size_t{0});
}

// Automatic white balance on the live picture: the white-balance page follows the steps as they
// come (manual position and relative gains, and the final matrix under "Current"), without the
// user touching it.
TEST_F(SensorControlLive, AutomaticWhiteBalanceMovesTheManualControls) {
    CMainFrame& frame = start();
    CImageView& view = *frame.GetView();
    ASSERT_TRUE(view.IsRunning());
    auto* page = openPage<CSC_WhiteBalance>(
        qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog()), "White Balance");
    ASSERT_NE(page, nullptr);
    if (!page->colorCorrectionBox()->isChecked())
        page->colorCorrectionBox()->click();
    page->modeButton(1)->click();
    ASSERT_TRUE(page->modeButton(1)->isChecked());

    CColorPipe& pipe = view.display().colorPipe();
    auto finalText = [&pipe] {
        QString text;
        pipe.WithColorCorrect([&text](const CZipCCorrect* cc) {
            if (cc != nullptr)
                text = QString::asprintf("%4.2f %4.2f", double((*cc->GetFinalCCM())[0][0]),
                                         double((*cc->GetFinalCCM())[2][2]));
        });
        return text;
    };
    // The steps move the settings away from their defaults, and the page shows what they set.
    const bool followed = QTest::qWaitFor(
        [&] {
            const int red = pipe.GetParam(120), blue = pipe.GetParam(121);
            return (red != 100 || blue != 100) && page->redSlider()->value() == red &&
                   page->blueSlider()->value() == blue &&
                   page->positionSlider()->value() == pipe.GetParam(119) &&
                   page->currentText(0)->text() + " " + page->currentText(8)->text() == finalText();
        },
        kFrameWaitMs);
    EXPECT_TRUE(followed) << "red " << pipe.GetParam(120) << " shown " << page->redSlider()->value()
                          << ", current " << page->currentText(0)->text().toStdString() << " of "
                          << finalText().toStdString();
    EXPECT_TRUE(page->redText()->text().contains('.'));
}

// "Noise Measurement" on the live stream: "Go" without a rectangle measures the whole frame and
// the view's refreshes bring the table in when the run ends; "Save As..." offers the file of the
// last run of the program, which Vistrel.ini keeps across a restart.
TEST_F(SensorControlLive, NoiseMeasurementRunsOnTheLiveStreamAndKeepsItsFile) {
    CMainFrame& frame = start();
    CImageView& view = *frame.GetView();
    ASSERT_TRUE(view.IsRunning());
    CColorPipe& pipe = view.colorPipe();
    const std::string folder = workspace_->folder().string();
    EXPECT_EQ(pipe.noiseResultFileName, folder + "/capture/noise.txt");
    // The user opens "Diagnostics" and picks "Noise Measurement".
    CSensorCtrlDlg* dialog = qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog());
    ASSERT_NE(dialog, nullptr);
    QTreeWidget* tree = dialog->Sheet()->Tree();
    const QList<QTreeWidgetItem*> diagnostics =
        tree->findItems(QStringLiteral("Diagnostics"), Qt::MatchExactly);
    ASSERT_EQ(diagnostics.size(), 1);
    tree->expandItem(diagnostics.front());
    clickTreeItem(tree, diagnostics.front()->child(0));
    auto* page = dynamic_cast<zi::pages::CSC_NoiseMeasure*>(dialog->Sheet()->GetActivePage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(
        qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog())->NoiseMeasurePage(),
        page);
    EXPECT_EQ(view.selection().mode, 0);
    page->framesEdit()->selectAll();
    QTest::keyClicks(page->framesEdit(), "5");
    ASSERT_EQ(pipe.GetParam(175), 5);

    QTest::mouseClick(page->goButton(), Qt::LeftButton);
    EXPECT_EQ(page->goButton()->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->ResultShown(); }, kFrameWaitMs));
    EXPECT_EQ(page->goButton()->text(), QStringLiteral("Go"));
    EXPECT_EQ(page->progressBar()->value(), 100);
    EXPECT_TRUE(page->saveButton()->isEnabled());
    // The four Bayer channels of the whole frame.
    const QStringList lines =
        QString::fromStdString(page->Report()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Bayer")));
    const QSize picture = view.Picture().size();
    pipe.WithNoiseStats([&](const CNoiseStats* stats, int left, int top, int right, int bottom) {
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(QRect(left, top, right - left, bottom - top), QRect(QPoint(0, 0), picture));
    });

    const std::string chosen = folder + "/noise_run.txt";
    zi::pages::SaveFileRequest asked;
    page->SetFileChooser([&](QWidget*, const zi::pages::SaveFileRequest& request) {
        asked = request;
        return std::optional<QString>(QString::fromStdString(chosen));
    });
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    EXPECT_EQ(asked.fileName, QStringLiteral("noise.txt"));
    EXPECT_EQ(asked.folder, QString::fromStdString(folder + "/capture"));
    std::ifstream in(chosen, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, page->Report());
    closeProgram();
    EXPECT_EQ(iniValue(iniFile(), "Vistrel", "Noise Measurement File"),
              std::optional<std::string>(chosen));

    CMainFrame& again = start();
    EXPECT_EQ(again.GetView()->colorPipe().noiseResultFileName, chosen);
}

// "Auto Exposure" switched on brings the dark live picture up to its target; a lower "Target:"
// set with the keyboard makes it darker again.
TEST_F(SensorControlLive, AutoExposurePageBringsThePictureToItsTarget) {
    CMainFrame& frame = start();
    CImageView& view = *frame.GetView();
    ASSERT_TRUE(view.IsRunning());
    auto* page = openPage<zi::pages::CSC_AutoExposure>(
        qobject_cast<zi::pages::CSensorCtrlDlg*>(frame.SensorControlDialog()), "Auto Exposure");
    ASSERT_NE(page, nullptr);
    CColorPipe& pipe = view.colorPipe();
    ASSERT_EQ(pipe.GetParam(95), 0);
    EXPECT_FALSE(page->targetSlider()->isEnabled());
    ASSERT_TRUE(waitForFrames(view, 3));
    const double atStart = channelMeans(view.Picture())[1];

    // On the box itself: the check box is wider than its indicator and text.
    QTest::mouseClick(page->autoExposureBox(), Qt::LeftButton, {},
                      QPoint(8, page->autoExposureBox()->height() / 2));
    ASSERT_EQ(pipe.GetParam(95), 1);
    ASSERT_EQ(pipe.GetParam(96), 50);
    EXPECT_TRUE(page->targetSlider()->isEnabled());
    std::array<double, 3> means{};
    // Brighter by half at least, and held there.
    ASSERT_TRUE(waitForPicture(view, means, [&](int) { return means[1] > 1.5 * atStart; }))
        << atStart << " " << describe(means);
    ASSERT_TRUE(waitForFrames(view, 10));
    const double atTarget50 = channelMeans(view.Picture())[1];
    EXPECT_GT(atTarget50, 1.5 * atStart);

    // "Target:" down by three page steps to 20: the picture follows down.
    page->targetSlider()->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(page->targetSlider(), Qt::Key_PageDown);
    ASSERT_EQ(pipe.GetParam(96), 20);
    EXPECT_EQ(page->targetText()->text(), QStringLiteral("20"));
    EXPECT_TRUE(waitForPicture(view, means, [&](int) { return means[1] < 0.7 * atTarget50; }))
        << atTarget50 << " " << describe(means);
}
