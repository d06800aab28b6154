// The sensor-control dialog, its tree sheet, the value-entry box and the exposure page, driven
// through their widgets on the offscreen platform. The exposure page works on a simulated
// KOTA2 board with the ZI-S110 sensor, through a real document and colour pipe.
#include "auto_exposure_page.h"
#include "awb_zones_page.h"
#include "capture_page.h"
#include "color_pipe_page.h"
#include "defect_page.h"
#include "demosaicing_page.h"
#include "exposure_page.h"
#include "noise_measure_page.h"
#include "page_sim_session.h"
#include "sensor_control_page.h"
#include "sensor_ctrl_dlg.h"
#include "still_photo_page.h"
#include "tree_prop_sheet.h"
#include "value_entry_dlg.h"
#include "video_cap_page.h"
#include "white_balance_page.h"

#include "device_services.h"
#include "imaging/color_pipe.h"
#include "imaging/converter.h"
#include "imaging/pipe_params.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_access.h"
#include "sensorctl/sensor_control.h"
#include "shell/frame_sequence.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/register_watch_list.h"
#include "shell/shell_prompt.h"
#include "shell/still_capture.h"
#include "shell/text_helpers.h"
#include "shell_message_event.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "testsupport/chart_defects.h"
#include "testsupport/qt_number_convention.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <unistd.h>

using namespace zi::pages;
using zi::shell::WindowHandle;

namespace {

// Posts become ShellMessageEvents for the registered objects, as in the program.
using EventSink = zi::pages::test::PostSink;

class YesPrompt : public zi::shell::ShellPrompt {
public:
    zi::shell::WarningAnswer showWarning(const zi::shell::WarningRequest&) override { return {}; }
    std::optional<std::string> chooseSensorDataFile(const std::string&) override {
        return std::nullopt;
    }
    int chooseCamera(const std::vector<const _zi_camera_t*>&) override { return 0; }
};

// One simulated board, a document on it, the colour pipe and the context a view would build.
struct SimSession {
    explicit SimSession(const char* board = "KOTA2", const char* sensorFile = "ZI-S110.sdat",
                        int bypassOption = 0)
        : SimSession(boardsFromSpec(board, sensorFile), bypassOption) {}
    // A KOTA2 board with the ZI-S110 as the configuration makes it (defects, scene, noise).
    explicit SimSession(zi::sim::BoardConfig config)
        : SimSession(boardsFromConfig(std::move(config)), 0) {}
    SimSession(std::shared_ptr<zi::sim::BoardSet> boardSet, int bypassOption) {
        boards = std::move(boardSet);
        zi::usbdrv::setBackendOverride(boards);
        previous = std::filesystem::current_path();
        folder =
            std::filesystem::temp_directory_path() / ("pages_widget_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder / "sensor_data");
        std::filesystem::current_path(folder);
        settings = std::make_unique<zi::shell::CIniSettings>(folder / "Vistrel.ini");
        settings->SetOption(zi::shell::kOptSocBypassDemonstrationMode, bypassOption);
        document = std::make_unique<zi::shell::CImageDoc>(
            zi::shell::CImageDoc::Services{library, hook, prompt, *settings, sink});
        if (!document->OnNewDocument())
            qFatal("no camera on the simulated board");
        camera = document->GetCamera();
        pipe.SetCamera(camera, nullptr, std::make_unique<imaging::SensorControlLink>());

        context.camera = camera;
        context.colorPipe = &pipe;
        context.watchList = document->GetWatchList();
        context.pfnReadRegister = [this](const char* reg, bool cache) {
            return document->ReadRegisterValue(FindSensorRegister(camera, reg), cache);
        };
        context.pfnWriteRegister = [this](const char* reg, uint16_t value) {
            writes.push_back(reg);
            return document->WriteRegisterByName(reg, value);
        };
        context.pfnTrackRegister = [this](const char* reg, const char*) { tracked.push_back(reg); };
        context.pfnGetVideoState = [this](int kind) {
            return kind == 0   ? int(paused)
                   : kind == 1 ? int(running)
                   : kind == 2 ? int(!running)
                               : 0;
        };
        context.pfnSetVideoState = [this](int kind, int value) {
            if (kind == 0)
                paused = value != 0;
            else
                running = kind == 1;
        };
    }
    ~SimSession() {
        document.reset();
        std::error_code error;
        std::filesystem::current_path(previous, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder, error);
    }

    static std::shared_ptr<zi::sim::BoardSet> boardsFromSpec(const char* board,
                                                             const char* sensorFile) {
        std::string error;
        auto set = zi::sim::BoardSet::fromSpec(
            std::string("0=") + board + ":" + ZI_SOURCE_DIR + "/sensor_data/" + sensorFile, error);
        if (!set)
            qFatal("simulated board: %s", error.c_str());
        return set;
    }
    static std::shared_ptr<zi::sim::BoardSet> boardsFromConfig(zi::sim::BoardConfig config) {
        config.sdatPath = std::string(ZI_SOURCE_DIR) + "/sensor_data/ZI-S110.sdat";
        std::string error;
        std::shared_ptr<zi::sim::SimBoard> board = zi::sim::SimBoard::create(config, error);
        if (!board)
            qFatal("simulated board: %s", error.c_str());
        auto set = std::make_shared<zi::sim::BoardSet>();
        set->install(0, board);
        return set;
    }

    // One frame from the board through the display thread's sequence (selection: the view's
    // rectangle for the noise run and focus); false when no picture came of it.
    bool RunFrame(const zi::shell::FrameSelection& selection = {}) {
        const zi_sensor_t* sensor = camera->sensor;
        if (!raw.Reserve(sensor->bufferSize) || !buffers.Fit(sensor->width, sensor->height))
            return false;
        raw.geometry = {sensor->width, sensor->height, static_cast<uint32_t>(sensor->imageType)};
        bool grabbed = false;
        for (int attempt = 0; attempt < 3 && !grabbed; ++attempt)
            grabbed = camera->grabFrame(camera, raw.bytes.get(), sensor->bufferSize) == 0;
        if (!grabbed)
            return false;
        zi::shell::FrameSequenceOptions options;
        options.automaticSteps = false;
        options.selection = selection;
        return zi::shell::RunFrameSequence(pipe, raw, buffers, options) != nullptr;
    }

    uint16_t boardValue(const char* reg) { return boards->board(0)->sensorRegister(reg); }
    _zi_sensorControl_t* record() { return pipe.sensorControl(); }
    SensorCtrlServices services() {
        SensorCtrlServices s;
        s.context = &context;
        s.settings = settings.get();
        s.registerReceiver = [this](QObject* receiver) { return sink.registerReceiver(receiver); };
        return s;
    }

    std::shared_ptr<zi::sim::BoardSet> boards;
    std::filesystem::path previous;
    std::filesystem::path folder;
    zi::shell::ZidlibCameraLibrary library;
    zi::shell::SensorControlHook hook;
    YesPrompt prompt;
    EventSink sink;
    std::unique_ptr<zi::shell::CIniSettings> settings;
    std::unique_ptr<zi::shell::CImageDoc> document;
    _zi_camera_t* camera = nullptr;
    CColorPipe pipe;
    zi::shell::SensorControlContext context;
    zi::shell::RawFrame raw;
    zi::shell::ProcessingBuffers buffers;
    std::vector<std::string> writes;
    std::vector<std::string> tracked;
    bool paused = false;
    bool running = true;
};

QString gainText(_zi_sensorControl_t* rec, uint16_t code) {
    return QString::fromStdString(zi::shell::FloatToString(rec->codeToGain(rec, code), 4, 2));
}

QStringList asList(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& item : items)
        list << QString::fromStdString(item);
    return list;
}

// Makes the page of a table row the sheet's active page and gives it, or null when the row's
// page is not on the sheet.
template <class Page> Page* ShowPage(CSensorCtrlDlg& dialog, const char* row) {
    CSC_SensorControl* page = dialog.PageOfRow(row);
    CSCPropSheet* sheet = dialog.Sheet();
    for (int i = 0; page != nullptr && i < sheet->GetPageCount(); ++i) {
        if (sheet->GetPage(i) == page) {
            if (!sheet->SetActivePage(i))
                return nullptr;
            return dynamic_cast<Page*>(sheet->GetActivePage());
        }
    }
    return nullptr;
}

// A page that only records how the sheet treats it.
class ProbePage : public CSC_SensorControl {
public:
    explicit ProbePage(const char* title) : CSC_SensorControl(1) { SetTitle(title); }
    bool OnKillActive() override { return !refuseToLeave; }
    bool OnSetActive() override {
        ++activations;
        return CSC_SensorControl::OnSetActive();
    }
    bool refuseToLeave = false;
    int activations = 0;
};

// The user replaces what the edit shows and presses Enter.
void typeAndEnter(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Keeps a still in the capture, as the display thread does for a screen capture: the frame as
// grabbed and the picture made of it.
void keepStill(zi::shell::CStillCapture& capture, const _zi_camera_t* camera) {
    const zi_sensor_t* sensor = camera->sensor;
    zi::shell::RawFrame raw;
    QVERIFY(raw.Reserve(sensor->bufferSize));
    std::fill_n(raw.bytes.get(), raw.capacity, uint8_t{0x40});
    raw.geometry = {sensor->width, sensor->height, static_cast<uint32_t>(sensor->imageType)};
    QVERIFY(capture.AllocateBuffers());
    QVERIFY(capture.TakeScreenStill(raw));
    std::vector<uint8_t> picture(size_t{sensor->width} * sensor->height * 4, 0x80);
    capture.StoreCapture(
        {picture.data(), picture.size(), {sensor->width, sensor->height, ZI_RGB32}}, raw, nullptr);
    QVERIFY(capture.HasCapture());
}

} // namespace

class PagesWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        testsupport::AdoptProgramNumberConvention();
        // The data-interpretation page lists the converters of the program's plug-in folder.
        setenv(imaging::kPluginDirVariable, ZI_TEST_PLUGIN_ROOT "/mixed", 1);
    }
    void dialogBuildsTheTreeForTheSensorAndFallsBackToTheFirstPage();
    void dialogRefreshAltF4AndClose();
    void pagesForEachSensor();
    void colorPipePageDrivesTheColourStage();
    void toneCurveGraphDrawsThePipesCurve();
    void whiteBalanceModesEnableTheirControls();
    void whiteBalanceTypedCoefficientsAndCopyCurrent();
    void whiteBalanceManualControlsFollowThePipe();
    void dataInterpretationListsConvertersAndOffsets();
    void dataInterpretationFocusFigure();
    void awbZonesPageSwitchesTheOverlay();
    void sensorWithoutTheExposurePageKeepsTheCapturePages();
    void gainSlidersWriteTheirSetsInOrder();
    void typedGainsAreClampedAndEscapeWritesNothing();
    void exposureTimeTypedKeptAndFollowed();
    void masterClockChangesAreShownAndZeroIsHarmless();
    void trueBlackIsLimitedBothWays();
    void failedReadsGiveOneNonModalNotice();
    void socSensorSwitchesAutoExposureOnTheChipOrInThePipe();
    void sheetTreeBlankNodesRefusalAndCtrlTab();
    void valueEntryCoversItsEditAndEscapeReverts();
    void valueEntryTakesKeysTypedBeforeItShows();
    void stillPhotoPageStoresAndShowsItsValues();
    void videoPageKeepsTheRecordsNameAndFormat();
    void capturePageFormatsPathAndButtons();
    void capturePageSavesTheStillOrSaysWhyNot();
    void autoExposurePageShowsAndStoresItsParameters();
    void defectPageLimitsDetectionAndCount();
    void noiseMeasurementPageRunsShowsAndSaves();
    void noiseReportNoteGivesTheReportsOwnScale();
    void noiseMeasurementReportFollowsTheBoardsNoise();
};

void PagesWidgetTest::dialogBuildsTheTreeForTheSensorAndFallsBackToTheFirstPage() {
    SimSession session;
    // An index from a run that had more pages.
    QVERIFY(session.settings->SetProfileIntByKey(zi::shell::kSectionVistrel,
                                                 "ActivePage for ZI-S110", 20));
    session.pipe.socBypassActive = 1; // the dialog decides it afresh
    auto dialog = std::make_unique<CSensorCtrlDlg>();
    QVERIFY(dialog->OnInitDialog(session.services()));
    QCOMPARE(dialog->windowTitle(), QString("Sensor Control"));
    QCOMPARE(session.pipe.socBypassActive.load(), 0);
    QCOMPARE(session.pipe.advancedPagesEnabled.load(), 1);
    QCOMPARE(dialog->ActivePageKey(), std::string("ActivePage for ZI-S110"));

    CSCPropSheet* sheet = dialog->Sheet();
    const QStringList topLevel = {"SW Color Correction", "Data Interpretation", "Exposure",
                                  "Auto Exposure",       "White Balance",       "Lens Correction",
                                  "Noise and Defects",   "Sensor Settings",     "Capture",
                                  "Diagnostics"};
    QCOMPARE(sheet->GetPageCount(), 14); // the pages of each sensor: pagesForEachSensor
    QCOMPARE(sheet->GetActiveIndex(), 0);
    QCOMPARE(sheet->Tree()->topLevelItemCount(), int(topLevel.size()));
    for (int i = 0; i < topLevel.size(); ++i)
        QCOMPARE(sheet->Tree()->topLevelItem(i)->text(0), topLevel[i]);
    QCOMPARE(sheet->CaptionText(), QString("SW Color Correction"));
    QVERIFY(dynamic_cast<CSC_ColorPipe*>(sheet->GetActivePage()) != nullptr);
    QVERIFY(sheet->GetActivePage()->HasWindow());
    // The page registered what it touches for the register dump.
    QVERIFY(session.tracked.size() >= 5);
    QCOMPARE(QString::fromStdString(session.tracked.front()), QString("INTEG_TIME_REG"));

    // The exposure page watches the sensor's gain and timing registers once shown, and stops
    // when it goes.
    QVERIFY(ShowPage<CSC_Exposure>(*dialog, "4") != nullptr);
    zi::shell::RegisterWatchList* watchList = session.document->GetWatchList();
    QVERIFY(watchList->watchers().size() >= 6);
    dialog->DestroyPages();
    QCOMPARE(watchList->watchers().size(), size_t{0});
    QCOMPARE(sheet->GetPageCount(), 0);
}

void PagesWidgetTest::dialogRefreshAltF4AndClose() {
    SimSession session;
    std::vector<std::string> calls;
    SensorCtrlServices services = session.services();
    services.holdStreaming = [&] { calls.push_back("hold"); };
    services.readAllRegisters = [&] {
        calls.push_back("read");
        session.document->ReadAllRegisters();
    };
    services.restoreStreaming = [&] { calls.push_back("restore"); };
    services.closeMainWindow = [&] { calls.push_back("close main"); };
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(services));
    dialog.show();

    // A change made behind the page's back shows after Refresh.
    QVERIFY(session.boards->board(0)->setSensorRegister("RED_GAIN_REG", 0x0030));
    auto* page = ShowPage<CSC_Exposure>(dialog, "4");
    QVERIFY(page);
    dialog.findChild<QPushButton*>("refresh1318")->click();
    QCOMPARE(asList(calls), QStringList({"hold", "read", "restore"}));
    QCoreApplication::processEvents();
    QCOMPARE(page->gainEdit(GainColor::Red)->text(), gainText(session.record(), 0x0030));

    calls.clear();
    QTest::keyClick(&dialog, Qt::Key_F4, Qt::AltModifier);
    QCOMPARE(asList(calls), QStringList({"close main"}));
    QVERIFY(dialog.isVisible());

    QSignalSpy closed(&dialog, &CSensorCtrlDlg::closedByUser);
    dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(closed.count(), 1);
    QVERIFY(dialog.Sheet()->GetActivePage() == page); // hidden, not destroyed
}

// The rows each simulated sensor gets, in table order. (An empty tree, for a sensor no page
// fits, is planned in page_table_test: "Data Interpretation" fits every sensor here.)
void PagesWidgetTest::pagesForEachSensor() {
    struct Case {
        const char* board;
        const char* sensor;
        int bypassOption;
        QStringList titles;
    };
    const QStringList capture = {"Capture::Still Image", "Capture::Video", "Capture::Capture Info"};
    const QStringList lens = {"Lens Correction", "Lens Correction::Curve Fit"};
    const QStringList socLens = {"Lens Correction", "Lens Correction::Lens Buddy",
                                 "Lens Correction::Curve Fit"};
    const QStringList outputSize = {"Sensor Settings::Output Size"};
    // The noise measurement and the watch page are there for every sensor.
    const QStringList diagnostics = {"Diagnostics::Noise Measurement", "Diagnostics::Watch Page"};
    const QStringList software =
        QStringList{"SW Color Correction", "Data Interpretation", "Exposure",
                    "Auto Exposure",       "White Balance"} +
        lens + QStringList{"Noise and Defects"} + outputSize + capture + diagnostics;
    const Case cases[] = {
        {"KOTA2", "ZI-S110.sdat", 0, software},
        // The SOC's own pipeline: its on-chip colour pages, the exposure (an advanced page), the
        // data interpretation, the contexts, the zoom and the zones of its white balance. Its
        // window is its contexts' business.
        {"Tundra", "ZI-S108SOC.sdat", 0,
         QStringList{"Color Correction", "Data Interpretation", "Exposure", "White Balance",
                     "White Balance::White Balance Advanced",
                     "White Balance::White Balance Developer",
                     "White Balance::White Balance Developer Advanced",
                     "White Balance::Color Correction Matrix", "Gamma and Saturation"} +
             socLens + QStringList{"Effects", "Context Control", "Zoom/Pan Control"} + capture +
             diagnostics +
             QStringList{"Debug::Tundra", "Debug::AWB Zones", "Debug::Defect Correction",
                         "Debug::Flicker"}},
        // Bypassed: the software colour pages beside the on-chip white-balance pages (the
        // on-chip one keeps "White Balance"), and the contexts; no zoom and no zones.
        {"Tundra", "ZI-S108SOC.sdat", 1,
         QStringList{"SW Color Correction", "Data Interpretation", "Exposure", "Auto Exposure",
                     "SW White Balance", "White Balance",
                     "White Balance::White Balance Advanced",
                     "White Balance::White Balance Developer",
                     "White Balance::White Balance Developer Advanced"} +
             socLens + QStringList{"Noise and Defects", "Effects", "Context Control"} + capture +
             diagnostics +
             QStringList{"Debug::Tundra", "Debug::Defect Correction", "Debug::Flicker"}},
        // The exposure pages refuse family 13, which has its own on-chip auto exposure.
        {"KOTA2", "ZI-S103.sdat", 0,
         QStringList{"SW Color Correction", "Data Interpretation", "White Balance"} + lens +
             QStringList{"Noise and Defects", "Color Processing::Auto Exposure",
                         "Color Processing::Auto Exposure::Tile Coordinates",
                         "Color Processing::Auto Exposure::Tile Weight and Gain"} +
             outputSize + capture + diagnostics},
        // The family-6 SOC: its colour pages, lens correction and noise reduction.
        {"Tundra", "ZI-S102SOC.sdat", 0,
         QStringList{"Color Correction", "Data Interpretation",
                     "White Balance::Color Correction Matrix", "Gamma and Saturation",
                     "Lens Correction", "Noise Reduction Settings"} +
             capture + diagnostics},
        // The raw sensor with calibration offsets gets the black level page too.
        {"KOTA2", "ZI-S108.sdat", 0,
         QStringList{"SW Color Correction", "Data Interpretation", "Exposure", "Auto Exposure",
                     "White Balance"} +
             lens + QStringList{"Noise and Defects", "Black Level"} + outputSize + capture +
             diagnostics},
    };
    for (const Case& c : cases) {
        SimSession session(c.board, c.sensor, c.bypassOption);
        CSensorCtrlDlg dialog;
        QVERIFY(dialog.OnInitDialog(session.services()));
        QStringList titles;
        for (int i = 0; i < dialog.Sheet()->GetPageCount(); ++i)
            titles << dialog.Sheet()->GetPage(i)->Title();
        QVERIFY2(titles == c.titles, qPrintable(titles.join(", ")));
    }
}

void PagesWidgetTest::sensorWithoutTheExposurePageKeepsTheCapturePages() {
    SimSession session("KOTA2", "ZI-S103.sdat");
    QCOMPARE(session.camera->sensor->sensorType, int(ZI_S103));
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    // The capture pages are there for every sensor, under one node without a page; the output
    // size and watch pages serve every family of theirs.
    CSCPropSheet* sheet = dialog.Sheet();
    QCOMPARE(sheet->GetPageCount(), 15);
    // The software colour and lens pages, and the on-chip auto exposure too.
    QCOMPARE(sheet->Tree()->topLevelItemCount(), 9);
    QCOMPARE(sheet->Tree()->topLevelItem(4)->text(0), QString("Noise and Defects"));
    QCOMPARE(sheet->Tree()->topLevelItem(6)->text(0), QString("Sensor Settings"));
    QTreeWidgetItem* capture = sheet->Tree()->topLevelItem(7);
    QCOMPARE(capture->text(0), QString("Capture"));
    QCOMPARE(capture->childCount(), 3);
    QCOMPARE(capture->child(0)->text(0), QString("Still Image"));
    QCOMPARE(capture->child(1)->text(0), QString("Video"));
    QCOMPARE(capture->child(2)->text(0), QString("Capture Info"));
    QCOMPARE(sheet->Tree()->topLevelItem(8)->text(0), QString("Diagnostics"));
    QCOMPARE(dialog.GetActivePageIndex(), 0);
    QVERIFY(ShowPage<CSC_StillPhoto>(dialog, "22") != nullptr);
    QVERIFY(dynamic_cast<CSC_CapturePage*>(dialog.CapturePage()) != nullptr);
    QCOMPARE(dialog.CapturePage(), dialog.PageOfRow("24"));
    // The refused page exists but is not on the sheet, and watches nothing.
    QVERIFY(dialog.PageOfRow("4") != nullptr);
    QVERIFY(!dialog.PageOfRow("4")->HasWindow());
    QVERIFY(ShowPage<CSC_Exposure>(dialog, "4") == nullptr);
    QVERIFY(session.document->GetWatchList()->watchers().empty());
    dialog.RefreshPages();
}

void PagesWidgetTest::gainSlidersWriteTheirSetsInOrder() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_Exposure>(dialog, "4");
    QVERIFY(page);
    _zi_sensorControl_t* rec = session.record();
    QSlider* green = page->gainSlider(GainColor::Green);

    // Unlocked: only the two green registers, inside the sensor's hold; the ratios follow.
    session.writes.clear();
    const uint16_t redBefore = session.boardValue("RED_GAIN_REG");
    green->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(asList(session.writes),
             QStringList({"RESET_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "RESET_REG"}));
    const float g = rec->gainIndexToGain(rec, green->sliderPosition());
    QCOMPARE(session.boardValue("GREEN1_GAIN_REG"), rec->gainToCode(rec, g));
    QCOMPARE(session.boardValue("GREEN2_GAIN_REG"), rec->gainToCode(rec, g));
    QCOMPARE(session.boardValue("RED_GAIN_REG"), redBefore);
    QCOMPARE(session.boardValue("RESET_REG") & 0x0080, 0); // hold released
    const double red = rec->codeToGain(rec, session.boardValue("RED_GAIN_REG"));
    const double blue = rec->codeToGain(rec, session.boardValue("BLUE_GAIN_REG"));
    QCOMPARE(session.pipe.GetParam(161), int(red / g * 1000 + 0.5));
    QCOMPARE(session.pipe.GetParam(162), int(blue / g * 1000 + 0.5));
    QCoreApplication::processEvents();
    QCOMPARE(page->gainEdit(GainColor::Green)->text(),
             gainText(rec, session.boardValue("GREEN1_GAIN_REG")));

    // Locked: all four, the other colours keeping their ratios to green.
    session.pipe.SetParam(161, 1500);
    session.pipe.SetParam(162, 900);
    page->lockRelativeGainBox()->click();
    session.writes.clear();
    green->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(asList(session.writes), QStringList({"RESET_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG",
                                                  "RED_GAIN_REG", "BLUE_GAIN_REG", "RESET_REG"}));
    const float g2 = rec->gainIndexToGain(rec, green->sliderPosition());
    QCOMPARE(session.boardValue("RED_GAIN_REG"), rec->gainToCode(rec, 1.5f * g2));
    QCOMPARE(session.boardValue("BLUE_GAIN_REG"), rec->gainToCode(rec, 0.9f * g2));
    QCOMPARE(session.pipe.GetParam(161), 1500);
    QCoreApplication::processEvents();
    QCOMPARE(page->gainEdit(GainColor::Red)->text(),
             gainText(rec, session.boardValue("RED_GAIN_REG")));

    // "Default Relative Gain": the family's ratios, locked, green at the minimum gain.
    session.pipe.SetParam(95, 1);
    page->lockRelativeGainBox()->setChecked(false);
    session.writes.clear();
    page->defaultRelativeGainButton()->click();
    QVERIFY(page->lockRelativeGainBox()->isChecked());
    QCOMPARE(session.pipe.GetParam(95), 1);
    QCOMPARE(session.pipe.GetParam(161), int(rec->defaultRelRedGain * 1000 + 0.5));
    QCOMPARE(session.boardValue("GREEN1_GAIN_REG"), rec->gainToCode(rec, rec->getMinGain(rec)));
    QCOMPARE(session.writes.size(), size_t{6});
}

void PagesWidgetTest::typedGainsAreClampedAndEscapeWritesNothing() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_Exposure>(dialog, "4");
    QVERIFY(page);
    _zi_sensorControl_t* rec = session.record();

    struct Typed {
        const char* answer; // null: Escape
        float expectedGain;
        bool writes;
    };
    const float maxGain = rec->maxGain;
    const float minGain = rec->minGain;
    const Typed cases[] = {{"2.5", 2.5f, true},
                           {"999", maxGain, true},
                           {"0.01", minGain, true},
                           {nullptr, 0, false},
                           {"abc", 0, false}};
    for (const Typed& c : cases) {
        std::optional<QString> answer;
        if (c.answer)
            answer = QString(c.answer);
        QString revertShown;
        page->SetValueEntryRunner([&](QLineEdit* source, const QString& revert) {
            revertShown = revert;
            source->setText(answer.value_or(revert));
            return answer;
        });
        const QString before = page->gainEdit(GainColor::Blue)->text();
        session.writes.clear();
        QTest::keyClick(page->gainEdit(GainColor::Blue), Qt::Key_7);
        QCoreApplication::processEvents();
        QCOMPARE(revertShown, before); // the text before the keystroke
        if (c.writes) {
            QCOMPARE(session.boardValue("BLUE_GAIN_REG"), rec->gainToCode(rec, c.expectedGain));
            QCOMPARE(page->gainEdit(GainColor::Blue)->text(),
                     gainText(rec, session.boardValue("BLUE_GAIN_REG")));
        } else {
            QVERIFY2(std::find(session.writes.begin(), session.writes.end(), "BLUE_GAIN_REG") ==
                         session.writes.end(),
                     c.answer ? c.answer : "Escape");
            QCOMPARE(page->gainEdit(GainColor::Blue)->text(), before);
        }
    }
}

void PagesWidgetTest::exposureTimeTypedKeptAndFollowed() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_Exposure>(dialog, "4");
    QVERIFY(page);
    _zi_sensorControl_t* rec = session.record();
    const uint32_t clock = static_cast<uint32_t>(session.pipe.GetParam(173));
    QVERIFY(page->Range().valid);
    QCOMPARE(page->Range().minTime, double(rec->shutterToExposure(rec, clock, rec->shutterMin, 0)));
    QCOMPARE(page->exposureSlider()->maximum(),
             5 * int(std::floor(std::log2(page->Range().maxTime / page->Range().minTime) + 0.5)));

    // What the sensor holds is what the page shows.
    const uint16_t shutter = session.boardValue("INTEG_TIME_REG");
    const uint16_t delay = session.boardValue("SHUTTER_DELAY_REG");
    QVERIFY(page->ShownTime().has_value());
    QCOMPARE(*page->ShownTime(), double(rec->shutterToExposure(rec, clock, shutter, delay)));

    // Typed 10 ms without an exposure writer yet: shown and kept, nothing written.
    page->SetValueEntryRunner([](QLineEdit* source, const QString&) {
        source->setText("10");
        return std::optional<QString>("10");
    });
    session.writes.clear();
    QTest::keyClick(page->timeEdit(), Qt::Key_1);
    QVERIFY(session.writes.empty());
    QCOMPARE(*page->ShownTime(), 0.01);
    QCOMPARE(page->timeEdit()->text(), QString("10.0"));
    QCOMPARE(page->timeUnit()->text(), QString("ms"));
    QCOMPARE(page->exposureSlider()->value(), ExposureTimeToPosition(0.01, page->Range()));

    // Beyond the longest exposure: limited to it.
    page->SetValueEntryRunner(
        [](QLineEdit*, const QString&) { return std::optional<QString>("999999"); });
    QTest::keyClick(page->timeEdit(), Qt::Key_9);
    QCOMPARE(*page->ShownTime(), page->Range().maxTime);

    // With a writer: the time asked for goes to it and the page follows the register.
    std::vector<double> asked;
    page->SetExposureSetter([&](double seconds, zi_regList_t* list) {
        asked.push_back(seconds);
        return RegListAdd(list, "INTEG_TIME_REG", "", 0x0123, 0) == RegListAddStatus::Added;
    });
    page->SetValueEntryRunner(
        [](QLineEdit*, const QString&) { return std::optional<QString>("20"); });
    session.writes.clear();
    QTest::keyClick(page->timeEdit(), Qt::Key_2);
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0], 0.02);
    QCOMPARE(asList(session.writes), QStringList({"RESET_REG", "INTEG_TIME_REG", "RESET_REG"}));
    QCOMPARE(session.boardValue("INTEG_TIME_REG"), 0x0123);
    QCoreApplication::processEvents();
    QCOMPARE(*page->ShownTime(), double(rec->shutterToExposure(rec, clock, 0x0123, delay)));

    // A change made elsewhere reaches the page through its watcher.
    QVERIFY(session.document->WriteRegisterByName("INTEG_TIME_REG", 0x0200));
    QCoreApplication::processEvents();
    QCOMPARE(*page->ShownTime(), double(rec->shutterToExposure(rec, clock, 0x0200, delay)));
    const ExposureText text = FormatExposureTime(*page->ShownTime());
    QCOMPARE(page->timeEdit()->text(), QString::fromStdString(text.value));

    // The slider sets the time of its position.
    asked.clear();
    page->exposureSlider()->setValue(10);
    QVERIFY(asked.empty()); // a programmatic change writes nothing
    page->exposureSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0], ExposurePositionToTime(11, page->Range()));
}

void PagesWidgetTest::masterClockChangesAreShownAndZeroIsHarmless() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_Exposure>(dialog, "4");
    QVERIFY(page);
    _zi_sensorControl_t* rec = session.record();
    const uint16_t shutter = session.boardValue("INTEG_TIME_REG");
    const uint16_t delay = session.boardValue("SHUTTER_DELAY_REG");
    const int clock = session.pipe.GetParam(173);

    session.pipe.SetParam(173, clock / 2);
    page->OnRefresh();
    QCOMPARE(*page->ShownTime(),
             double(rec->shutterToExposure(rec, uint32_t(clock / 2), shutter, delay)));
    QCOMPARE(page->Range().minTime,
             double(rec->shutterToExposure(rec, uint32_t(clock / 2), rec->shutterMin, 0)));

    session.pipe.SetParam(173, 0);
    page->OnRefresh();
    QVERIFY(!page->Range().valid);
    QVERIFY(!page->ShownTime().has_value());
    QCOMPARE(page->timeEdit()->text(), QString("-"));
    QCOMPARE(page->exposureSlider()->maximum(), 0);
    page->exposureSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QVERIFY(page->OnSetActive());
}

void PagesWidgetTest::trueBlackIsLimitedBothWays() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_Exposure>(dialog, "4");
    QVERIFY(page);
    struct Case {
        const char* typed;
        int stored;
        const char* shown;
    };
    for (const Case& c : {Case{"5000", 1023, "1023"}, Case{"-5", 0, "0"}, Case{"64", 64, "64"}}) {
        page->trueBlackEdit()->clear();
        QTest::keyClicks(page->trueBlackEdit(), c.typed);
        QCOMPARE(session.pipe.GetParam(109), c.stored);
        QCOMPARE(page->trueBlackEdit()->text(), QString(c.shown));
    }
    page->trueBlackBox()->click();
    QCOMPARE(session.pipe.GetParam(108), page->trueBlackBox()->isChecked() ? 1 : 0);
    page->freezeGainsBox()->click();
    QCOMPARE(session.pipe.GetParam(103), page->freezeGainsBox()->isChecked() ? 1 : 0);

    // Software gain: the slider's position sets parameter 107 and the text.
    page->softwareGainSlider()->setValue(0);
    page->softwareGainSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(session.pipe.GetParam(107), int(std::pow(10.0, 10 / 50.0) * 1000.0));
    QCOMPARE(page->softwareGainLabel()->text(), QString("1.585"));
}

void PagesWidgetTest::failedReadsGiveOneNonModalNotice() {
    SimSession session;
    session.context.pfnReadRegister = [](const char*, bool) { return std::optional<uint16_t>(); };
    CSC_Exposure page;
    QVERIFY(page.Init(&session.context));
    page.SetTitle("Exposure");
    page.EnsureWindow();
    for (int i = 0; i < 5; ++i)
        page.OnSetActive(); // many failed reads in a row
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCoreApplication::processEvents();
    const auto notices = page.findChildren<QMessageBox*>();
    QCOMPARE(notices.size(), 1);
    QVERIFY(page.NoticeVisible());
    QVERIFY(!notices[0]->isModal());
    QVERIFY(page.NoticeText().contains("INTEG_TIME_REG"));
    QVERIFY(page.NoticeText().contains("more"));
    QVERIFY(!page.Core().HasFailures());
}

void PagesWidgetTest::socSensorSwitchesAutoExposureOnTheChipOrInThePipe() {
    for (const int bypassOption : {0, 1}) {
        SimSession session("Tundra", "ZI-S108SOC.sdat", bypassOption);
        QCOMPARE(session.camera->sensor->sensorType, int(ZI_S108_SOC));
        CSensorCtrlDlg dialog;
        QVERIFY(dialog.OnInitDialog(session.services()));
        // Version 1 of the description with the demonstration option: the pipe is bypassed.
        QCOMPARE(session.pipe.socBypassActive.load(), bypassOption);
        auto* page = ShowPage<CSC_Exposure>(dialog, "4");
        QVERIFY(page);
        QVERIFY(page->HasWindow());
        // A YCbCr sensor has no software gain or true black.
        QVERIFY(page->softwareGainSlider()->isHidden());
        QVERIFY(page->trueBlackEdit()->isHidden());

        session.pipe.SetParam(95, 0);
        page->OnSetActive();
        const bool onChip = bypassOption == 0;
        // The chip starts with its auto exposure on; the pipe's was switched off above.
        QCOMPARE(page->autoExposureBox()->isChecked(), onChip);
        QCOMPARE(page->exposureSlider()->isEnabled(), !onChip);

        page->autoExposureBox()->click();
        const uint16_t mode = session.boardValue("MODE_CONTROL");
        if (onChip) {
            QCOMPARE(mode & 0x4000, 0);
            QCOMPARE(session.pipe.GetParam(95), 0);
        } else {
            QCOMPARE(mode & 0x4000, 0x4000); // the chip is left alone
            QCOMPARE(session.pipe.GetParam(95), 1);
        }
        QCOMPARE(page->exposureSlider()->isEnabled(), onChip);
    }
}

void PagesWidgetTest::sheetTreeBlankNodesRefusalAndCtrlTab() {
    QWidget host;
    auto* sheet = new CSCPropSheet("Preferences", &host);
    sheet->SetBlankPageText("Please select a child item of '%s'.");
    QVERIFY(sheet->EnableTreeMode(true, true, false));
    ProbePage top("Top"), sub("Top::Sub"), item("Group::Item");
    for (ProbePage* page : {&top, &sub, &item})
        sheet->AddPage(page);
    sheet->Create();
    QVERIFY(!sheet->SetTreePaneWidth(200)); // too late
    host.show();

    QTreeWidget* tree = sheet->Tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* topItem = tree->topLevelItem(0);
    QTreeWidgetItem* groupItem = tree->topLevelItem(1);
    QCOMPARE(topItem->text(0), QString("Top"));
    QCOMPARE(topItem->child(0)->text(0), QString("Sub"));
    QCOMPARE(groupItem->text(0), QString("Group"));
    QCOMPARE(groupItem->child(0)->text(0), QString("Item"));
    QCOMPARE(sheet->GetActiveIndex(), 0);
    QVERIFY(top.HasWindow());
    QVERIFY(!item.HasWindow()); // pages get their controls when first shown

    // A node without a page: the page goes and the message names the node.
    tree->setCurrentItem(groupItem);
    QVERIFY(sheet->MessageShown());
    QCOMPARE(sheet->MessageText(), QString("Please select a child item of 'Group'."));
    QCOMPARE(sheet->CaptionText(), QString("Group"));

    tree->setCurrentItem(groupItem->child(0));
    QCOMPARE(sheet->GetActivePage(), &item);
    QVERIFY(!sheet->MessageShown());

    // A page that refuses to go keeps its node.
    item.refuseToLeave = true;
    tree->setCurrentItem(topItem);
    QCOMPARE(tree->currentItem(), groupItem->child(0));
    QCOMPARE(sheet->GetActivePage(), &item);
    item.refuseToLeave = false;

    // Ctrl+Tab from the last node wraps to the first root; Ctrl+Shift+Tab goes back.
    QTest::keyClick(tree, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tree->currentItem(), topItem);
    QCOMPARE(sheet->GetActivePage(), &top);
    QTest::keyClick(tree, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(sheet->GetActivePage(), &sub);
    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(sheet->GetActivePage(), &top);

    // Pages go before the sheet here: the sheet forgets them.
    sheet->RemovePage(&sub);
    QCOMPARE(sheet->GetPageCount(), 2);
}

void PagesWidgetTest::valueEntryCoversItsEditAndEscapeReverts() {
    QWidget host;
    host.setGeometry(100, 100, 300, 200);
    auto* source = new QLineEdit(&host);
    source->setGeometry(40, 30, 90, 26);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    struct Case {
        int key; // Enter or Escape
        const char* typed;
        std::optional<QString> result;
        QString sourceAfter;
    };
    const Case cases[] = {
        {Qt::Key_Return, "3", QString("1.253"), "1.253"}, // typing continues after the caret
        {Qt::Key_Escape, "99", std::nullopt, "1.00"},
        {Qt::Key_Return, "1234567", QString("1.2512"), "1.2512"}, // at most six characters
    };
    for (const Case& c : cases) {
        source->setText("1.25"); // the text with the keystroke that opened the box
        QRect boxEdit;
        QRect sourceRect(source->mapToGlobal(QPoint(0, 0)), source->size());
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<CValueEntryDlg*>(QApplication::activeModalWidget());
            QVERIFY(box);
            boxEdit = QRect(box->Edit()->mapToGlobal(QPoint(0, 0)), box->Edit()->size());
            QTest::keyClicks(box->Edit(), c.typed);
            QTest::keyClick(box->Edit(), static_cast<Qt::Key>(c.key));
        });
        const std::optional<QString> result = CValueEntryDlg::Run(source, "1.00");
        QCOMPARE(boxEdit, sourceRect);
        QCOMPARE(result, c.result);
        QCOMPARE(source->text(), c.sourceAfter);
    }
}

// Keys the user typed on right after the keystroke that opens the box are still aimed at the
// page's window: those already queued before the box shows, and those the window system hands to
// the page's window before the box has the focus, all reach the box in order, and the first
// Enter closes it with the whole value.
void PagesWidgetTest::valueEntryTakesKeysTypedBeforeItShows() {
    QWidget host;
    host.setGeometry(100, 100, 300, 200);
    auto* source = new QLineEdit(&host);
    source->setGeometry(40, 30, 90, 26);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    source->setFocus();

    const auto postKey = [source](Qt::Key key, const QString& text) {
        QCoreApplication::postEvent(source, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(source,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    };
    // Should Enter not close the box, it is dismissed after the keys so that the case fails
    // instead of waiting; this call is queued behind every key.
    const auto dismissAfterTheKeys = [] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (auto* box = qobject_cast<CValueEntryDlg*>(QApplication::activeModalWidget()))
                    box->reject();
            },
            Qt::QueuedConnection);
    };

    // Queued before the box shows: ".875" and Enter after the "0" that opened it.
    source->setText("0");
    postKey(Qt::Key_Period, ".");
    for (const char* digit : {"8", "7", "5"})
        postKey(static_cast<Qt::Key>(Qt::Key_0 + (digit[0] - '0')), digit);
    postKey(Qt::Key_Return, "\r");
    dismissAfterTheKeys();
    QCOMPARE(CValueEntryDlg::Run(source, "1.00"), std::optional<QString>("0.875"));
    QCOMPARE(source->text(), QString("0.875"));
    QCoreApplication::processEvents();

    // Through the window system to the page's window while the box is up but not yet focused.
    source->setText("1");
    QTimer::singleShot(0, &host, [&host, dismissAfterTheKeys] {
        QWindow* pageWindow = host.windowHandle();
        for (char key : {'.', '2', '5'})
            QTest::keyClick(pageWindow, key);
        QTest::keyClick(pageWindow, Qt::Key_Return);
        dismissAfterTheKeys();
    });
    QCOMPARE(CValueEntryDlg::Run(source, "1.00"), std::optional<QString>("1.25"));
    QCoreApplication::processEvents(); // the dismissal queued behind the keys finds no box

    // Escape typed ahead still reverts, and the page's window takes keys again afterwards.
    source->setText("7");
    postKey(Qt::Key_9, "9");
    postKey(Qt::Key_Escape, QString());
    dismissAfterTheKeys();
    QCOMPARE(CValueEntryDlg::Run(source, "1.00"), std::nullopt);
    QCOMPARE(source->text(), QString("1.00"));
    source->setFocus();
    source->end(false);
    QTest::keyClicks(source, "5");
    QCOMPARE(source->text(), QString("1.005"));
}

// The colour stage's settings go to the pipe as slider positions, their texts show what the pipe
// keeps with "." as decimal point whatever the locale, and "Color Correction and White Balance"
// enables the gamma, black and saturation controls but leaves the aperture alone.
void PagesWidgetTest::colorPipePageDrivesTheColourStage() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_ColorPipe>(dialog, "2");
    QVERIFY(page);
    namespace param = imaging::param;

    page->gammaSlider()->setValue(20);
    QCOMPARE(session.pipe.GetParam(param::Gamma), 20);
    QCOMPARE(page->gammaText()->text(), QString("1.00"));
    page->saturationSlider()->setValue(15);
    QCOMPARE(session.pipe.GetParam(param::Saturation), 15);
    QCOMPARE(page->saturationText()->text(), QString(" 1.5"));
    page->blackSlider()->setValue(7);
    QCOMPARE(session.pipe.GetParam(param::BlackCorrect), 7);
    QCOMPARE(page->blackText()->text(), QString("7"));
    page->apertureSlider()->setValue(9);
    QCOMPARE(session.pipe.GetParam(param::Aperture), 9);
    QCOMPARE(page->apertureText()->text(), QString("9"));
    // Below 0 the pipe keeps 0, and the text says so.
    page->apertureSlider()->setValue(-3);
    QCOMPARE(page->apertureText()->text(), QString("0"));
    // The smallest gamma sits at the top of its vertical slider.
    QVERIFY(page->gammaSlider()->invertedAppearance());

    // Unchecked: gamma, black and saturation off; the aperture stays.
    QCOMPARE(page->colorCorrectionBox()->isChecked(),
             session.pipe.GetParam(param::ColorCorrection) != 0);
    if (!page->colorCorrectionBox()->isChecked())
        page->colorCorrectionBox()->click();
    QCOMPARE(session.pipe.GetParam(param::ColorCorrection), 1);
    page->colorCorrectionBox()->click();
    QCOMPARE(session.pipe.GetParam(param::ColorCorrection), 0);
    for (QWidget* control : std::initializer_list<QWidget*>{
             page->gammaSlider(), page->blackSlider(), page->saturationSlider(), page->graph(),
             page->gammaText(), page->blackText(), page->saturationText()})
        QVERIFY(!control->isEnabled());
    QVERIFY(page->apertureSlider()->isEnabled());
    QVERIFY(page->apertureBox()->isEnabled());
    page->colorCorrectionBox()->click();
    QCOMPARE(session.pipe.GetParam(param::ColorCorrection), 1);
    QVERIFY(page->gammaSlider()->isEnabled());

    // While the page sets its own controls a click changes nothing.
    const int aperture = session.pipe.GetParam(param::ApertureEnable);
    {
        UpdatingGuard updating(page->Core());
        page->apertureBox()->click();
        page->colorCorrectionBox()->click();
        page->gammaSlider()->setValue(6);
    }
    QCOMPARE(session.pipe.GetParam(param::ApertureEnable), aperture);
    QCOMPARE(session.pipe.GetParam(param::ColorCorrection), 1);
    QCOMPARE(session.pipe.GetParam(param::Gamma), 20);
    page->OnSetActive(); // the boxes show the parameters again
    page->apertureBox()->click();
    QCOMPARE(session.pipe.GetParam(param::ApertureEnable), 1 - aperture);

    // Changed elsewhere, shown on activation.
    session.pipe.SetParam(param::Gamma, 10);
    page->OnSetActive();
    QCOMPARE(page->gammaSlider()->value(), 10);
    QCOMPARE(page->gammaText()->text(), QString("0.50"));
}

namespace {

// Pixels of the graph drawn in a colour.
std::vector<QPoint> pixelsOf(const QImage& image, const QColor& color) {
    std::vector<QPoint> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                found.emplace_back(x, y);
    return found;
}

} // namespace

// At gamma 1.0 without black correction the curve is the diagonal of the frame, within a pixel;
// without a gamma table in the pipe only the grid and the frame are drawn.
void PagesWidgetTest::toneCurveGraphDrawsThePipesCurve() {
    SimSession session;
    session.pipe.SetParam(imaging::param::ColorCorrection, 1);
    session.pipe.SetParam(imaging::param::Gamma, 20);
    session.pipe.SetParam(imaging::param::BlackCorrect, 0);
    const QColor curveColor(0x33, 0x77, 0x44);
    const QColor gridColor(0xC0, 0xC0, 0xC0);
    {
        CSC_ColorPipe page;
        QVERIFY(page.Init(&session.context));
        page.EnsureWindow();
        page.OnSetActive();
        ToneCurveGraph* graph = page.graph();
        QVERIFY(graph->HasCurve());
        const QImage image = graph->grab().toImage();
        // The frame's diagonal from (3, H - 4) to (W - 4, 3).
        const double w = image.width() - 7, h = image.height() - 7;
        const std::vector<QPoint> curve = pixelsOf(image, curveColor);
        QVERIFY(curve.size() > 100);
        for (const QPoint& p : curve) {
            const double onDiagonal = image.height() - 4 - (p.x() - 3) * h / w;
            QVERIFY2(std::abs(p.y() - onDiagonal) <= 1.0 + h / w,
                     qPrintable(QString("%1,%2").arg(p.x()).arg(p.y())));
        }
    }
    // A pipe that has not been configured for a camera has no table.
    CColorPipe unconfigured;
    unconfigured.SetParam(imaging::param::ColorCorrection, 1);
    zi::shell::SensorControlContext context = session.context;
    context.colorPipe = &unconfigured;
    CSC_ColorPipe page;
    QVERIFY(page.Init(&context));
    page.EnsureWindow();
    page.OnSetActive();
    QVERIFY(!page.graph()->HasCurve());
    const QImage image = page.graph()->grab().toImage();
    QVERIFY(pixelsOf(image, curveColor).empty());
    QVERIFY(!pixelsOf(image, gridColor).empty());
    QVERIFY(!pixelsOf(image, QColor(0x80, 0x80, 0x80)).empty()); // the frame
}

void PagesWidgetTest::whiteBalanceModesEnableTheirControls() {
    SimSession session;
    session.pipe.SetParam(imaging::param::ColorCorrection, 1);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_WhiteBalance>(dialog, "6");
    QVERIFY(page);
    QVERIFY(page->macbethOverlayBox()->isHidden());
    QVERIFY(page->zoneOverlayBox()->isHidden());
    QCOMPARE(page->leftCombo()->count(), 4);
    QCOMPARE(page->leftCombo()->itemText(3), QString("Sun"));

    for (int mode = 0; mode < 4; ++mode) {
        page->modeButton(mode)->click();
        QCOMPARE(session.pipe.GetParam(imaging::param::WhiteBalance), mode);
        QVERIFY(page->modeButton(mode)->isChecked());
        QCOMPARE(page->adjustGainBox()->isEnabled(), mode == 1);
        QCOMPARE(page->positionSlider()->isEnabled(), mode == 2);
        QCOMPARE(page->leftCombo()->isEnabled(), mode == 2);
        QCOMPARE(page->redText()->isEnabled(), mode == 2);
        QCOMPARE(page->customEdit(4)->isEnabled(), mode == 3);
        QVERIFY(page->copyCurrentButton()->isEnabled());
    }
    // Switched off: every mode control, the radios too; on again: the mode's group.
    page->colorCorrectionBox()->click();
    QCOMPARE(session.pipe.GetParam(imaging::param::ColorCorrection), 0);
    QVERIFY(!page->modeButton(0)->isEnabled());
    QVERIFY(!page->customEdit(0)->isEnabled());
    QVERIFY(page->colorCorrectionBox()->isEnabled());
    QVERIFY(page->copyCurrentButton()->isEnabled());
    page->colorCorrectionBox()->click();
    QVERIFY(page->modeButton(0)->isEnabled());
    QVERIFY(page->customEdit(0)->isEnabled());

    page->adjustGainBox()->click();
    QCOMPARE(session.pipe.GetParam(imaging::param::WbAdjustGains),
             page->adjustGainBox()->isChecked() ? 1 : 0);
}

void PagesWidgetTest::whiteBalanceTypedCoefficientsAndCopyCurrent() {
    SimSession session;
    session.pipe.SetParam(imaging::param::ColorCorrection, 1);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_WhiteBalance>(dialog, "6");
    QVERIFY(page);
    namespace param = imaging::param;
    page->modeButton(3)->click();
    session.pipe.SetParam(param::WbCustomFirst + 1, 12);
    page->OnSetActive();
    QCOMPARE(page->customEdit(1)->text(), QString("0.12"));

    struct Case {
        const char* typed;
        int stored; // in the parameter afterwards
        const char* shown;
    };
    const Case cases[] = {
        {"25", 1000, "10.00"},                                            // held to +-10
        {"-0.5", -50, "-0.50"}, {"0.29", 28, "0.28"},                     // truncated, not rounded
        {"abc", 28, "0.28"},    {"nan", 28, "0.28"},  {"1e", 28, "0.28"}, // nothing written
        {"1,5", 28, "0.28"},
    };
    for (const Case& c : cases) {
        page->SetValueEntryRunner([&](QLineEdit* source, const QString&) {
            source->setText(c.typed);
            return std::optional<QString>(c.typed);
        });
        QTest::keyClick(page->customEdit(1), Qt::Key_1);
        QCOMPARE(session.pipe.GetParam(param::WbCustomFirst + 1), c.stored);
        QCOMPARE(page->customEdit(1)->text(), QString(c.shown));
    }
    // The custom matrix is what runs: "Current" shows it.
    QCOMPARE(page->currentText(1)->text(), QString("0.28"));

    // "Copy Current" takes the final matrix of manual white balance; "Custom" then keeps it.
    page->modeButton(2)->click();
    session.pipe.SetParam(param::WbManualLeft, 0);
    session.pipe.SetParam(param::WbManualRight, 3);
    session.pipe.SetParam(param::WbManualPosition, 40);
    session.pipe.SetParam(param::WbManualRedGreen, 120);
    std::array<float, 9> manual{};
    session.pipe.WithColorCorrect([&](const CZipCCorrect* cc) {
        QVERIFY(cc);
        for (int i = 0; i < 9; ++i)
            manual[size_t(i)] = (*cc->GetFinalCCM())[i / 3][i % 3];
    });
    page->copyCurrentButton()->click();
    QCOMPARE(session.pipe.GetParam(param::WhiteBalance), 2); // the mode is left as it is
    QCOMPARE(session.pipe.GetParam(param::WbCustomFirst), int(std::trunc(manual[0] * 100.0)));
    QCOMPARE(page->customEdit(0)->text(),
             QString::fromStdString(zi::shell::FormatString(
                 "%4.2f", session.pipe.GetParam(param::WbCustomFirst) / 100.0)));
    page->modeButton(3)->click();
    // The custom matrix runs at once (no frame has passed), and is the copied one.
    session.pipe.WithColorCorrect([&](const CZipCCorrect* cc) {
        for (int i = 0; i < 9; ++i) {
            const float final = (*cc->GetFinalCCM())[i / 3][i % 3];
            QVERIFY(std::abs(final - manual[size_t(i)]) <= 0.01f);
            QCOMPARE(final, float(session.pipe.GetParam(param::WbCustomFirst + i) * 0.01));
        }
    });
    QCOMPARE(page->currentText(0)->text(), page->customEdit(0)->text());
    QVERIFY(page->currentText(0)->text().contains('.'));
}

void PagesWidgetTest::whiteBalanceManualControlsFollowThePipe() {
    SimSession session;
    session.pipe.SetParam(imaging::param::ColorCorrection, 1);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_WhiteBalance>(dialog, "6");
    QVERIFY(page);
    namespace param = imaging::param;
    page->modeButton(2)->click();

    session.pipe.SetParam(param::WbManualRedGreen, 100);
    session.pipe.SetParam(param::WbManualLeft, 3);
    session.pipe.SetParam(param::WbManualRight, 1);
    page->OnRefresh();
    QCOMPARE(page->redText()->text(), QString("1.00"));
    QCOMPARE(page->redSlider()->value(), 100);
    QCOMPARE(page->leftCombo()->currentIndex(), 3);
    QCOMPARE(page->rightCombo()->currentIndex(), 1);
    // A value no item stands for (a preset may hold one): no item selected.
    session.pipe.SetParam(param::WbManualLeft, 7);
    page->OnRefresh();
    QCOMPARE(page->leftCombo()->currentIndex(), -1);
    // Choosing an item writes its illuminant.
    page->leftCombo()->setCurrentIndex(2);
    emit page->leftCombo()->activated(2);
    QCOMPARE(session.pipe.GetParam(param::WbManualLeft), 2);

    // One slider moved writes all three: values set behind the page's back are replaced by the
    // sliders' positions.
    session.pipe.SetParam(param::WbManualRedGreen, 250);
    session.pipe.SetParam(param::WbManualBlueGreen, 40);
    page->positionSlider()->setValue(70);
    QCOMPARE(session.pipe.GetParam(param::WbManualPosition), 70);
    QCOMPARE(session.pipe.GetParam(param::WbManualRedGreen), 100);
    QCOMPARE(session.pipe.GetParam(param::WbManualBlueGreen), page->blueSlider()->value());
    QCOMPARE(page->blueText()->text(), QString::fromStdString(zi::shell::FormatString(
                                           "%4.2f", page->blueSlider()->value() / 100.0)));
}

void PagesWidgetTest::dataInterpretationListsConvertersAndOffsets() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_Demosaicing>(dialog, "3");
    QVERIFY(page);
    namespace param = imaging::param;

    // The eleven built-in Bayer converters, then the plug-ins' in module order.
    QComboBox* filter = page->filterCombo();
    QCOMPARE(filter->count(), 11 + 3 + 2);
    QCOMPARE(filter->itemText(0), QString("RGB (Pattern Recognition)"));
    QCOMPARE(filter->itemText(11), QString("three #0"));
    QCOMPARE(filter->itemText(14), QString("two #0"));
    QCOMPARE(filter->currentIndex(), session.pipe.GetParam(param::Filter));
    filter->setCurrentIndex(14);
    emit filter->activated(14);
    QCOMPARE(session.pipe.GetParam(param::Filter), 14);
    // An index beyond the list runs entry 0, and entry 0 is shown.
    session.pipe.SetParam(param::Filter, 40);
    page->OnSetActive();
    QCOMPARE(filter->currentIndex(), 0);
    session.pipe.SetParam(param::Filter, 0);

    // With "Automatic" checked the skips are neither enabled nor written.
    QVERIFY(page->automaticBox()->isChecked());
    QVERIFY(!page->horizontalSkipBox()->isEnabled());
    const int x = session.pipe.GetParam(param::XOffset), y = session.pipe.GetParam(param::YOffset);
    page->horizontalSkipBox()->setEnabled(true);
    page->horizontalSkipBox()->click();
    QCOMPARE(session.pipe.GetParam(param::XOffset), x);
    QCOMPARE(session.pipe.GetParam(param::YOffset), y);
    QVERIFY(!page->horizontalSkipBox()->isEnabled()); // the page was refreshed
    page->automaticBox()->click();
    QVERIFY(page->horizontalSkipBox()->isEnabled());
    page->horizontalSkipBox()->setChecked(x != 0);
    page->horizontalSkipBox()->click();
    QCOMPARE(session.pipe.GetParam(param::XOffset), x != 0 ? 0 : 1);

    page->channelCombo()->setCurrentIndex(2);
    emit page->channelCombo()->activated(2);
    QCOMPARE(session.pipe.GetParam(param::OutputChannel), 2);
    page->colorCombo()->setCurrentIndex(1);
    emit page->colorCombo()->activated(1);
    QCOMPARE(session.pipe.GetParam(param::OutputBwColor), 1);
}

// The figure shows only while "Calculate" is on: the view refreshes the page on other notices
// too, which must not put a figure over "[disabled]".
void PagesWidgetTest::dataInterpretationFocusFigure() {
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_Demosaicing>(dialog, "3");
    QVERIFY(page);
    QVERIFY(!page->calculateBox()->isChecked());
    QCOMPARE(page->focusText()->text(), QString("[disabled]"));
    page->OnRefresh();
    QCOMPARE(page->focusText()->text(), QString("[disabled]"));

    page->calculateBox()->click();
    QCOMPARE(session.pipe.GetParam(imaging::param::CalculateFocus), 1);
    page->OnRefresh();
    QCOMPARE(page->focusText()->text(), QString("0"));
    // A figure of 0 keeps a bar with a range, not a busy one.
    QVERIFY(page->focusBar()->maximum() > page->focusBar()->minimum());
    QVERIFY(!page->FocusBarRising());
    page->resetButton()->click();
    page->OnRefresh();
    QVERIFY(page->focusBar()->maximum() > page->focusBar()->minimum());

    page->calculateBox()->click();
    QCOMPARE(page->focusText()->text(), QString("[disabled]"));
    page->OnRefresh();
    QCOMPARE(page->focusText()->text(), QString("[disabled]"));
}

void PagesWidgetTest::awbZonesPageSwitchesTheOverlay() {
    SimSession session("Tundra", "ZI-S108SOC.sdat");
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_SOC_AWB_Zones>(dialog, "28");
    QVERIFY(page);
    QCOMPARE(page->Title(), QString("Debug::AWB Zones"));
    QVERIFY(!page->viewZonesBox()->isChecked());
    page->viewZonesBox()->click();
    QCOMPARE(session.pipe.GetParam(imaging::param::AwbZonesEnabled), 1);
    // Changed elsewhere: shown when the page is next activated.
    session.pipe.SetParam(imaging::param::AwbZonesEnabled, 0);
    page->OnSetActive();
    QVERIFY(!page->viewZonesBox()->isChecked());
}

void PagesWidgetTest::stillPhotoPageStoresAndShowsItsValues() {
    namespace param = imaging::param;
    SimSession session("KOTA2", "ZI-S104SOC.sdat");
    CSC_StillPhoto page;
    QVERIFY(page.Init(&session.context));
    QVERIFY(session.tracked.empty()); // the page touches no register
    page.EnsureWindow();
    page.show();
    // This family has a flash lamp with a matrix and gain adjustments.
    QVERIFY(!page.flashLampGroup()->isHidden());
    QVERIFY(!page.matrixGroup()->isHidden());
    QVERIFY(!page.gainGroup()->isHidden());

    session.pipe.SetParam(param::StillScreenCapture, 0);
    session.pipe.SetParam(param::FlashLamp, 1);
    session.pipe.SetParam(param::WbXenonRedGain, 1900);
    session.pipe.SetParam(param::WbXenonBlueGain, 5000);
    QVERIFY(page.OnSetActive());
    QVERIFY(page.lampRadio(FlashLamp::Xenon)->isChecked());
    QCOMPARE(page.redGainSlider()->value(), 30);
    QCOMPARE(page.blueGainSlider()->value(), 64);
    QCOMPARE(page.redGainText()->text(), QString("1.855"));

    struct Typed {
        QLineEdit* edit;
        const char* text;
        int id;
        int stored;
        const char* shown;
    };
    const Typed cases[] = {
        {.edit = page.framesEdit(),
         .text = "0",
         .id = param::NumCaptureFrames,
         .stored = 1,
         .shown = "1"},
        {.edit = page.framesEdit(),
         .text = "300",
         .id = param::NumCaptureFrames,
         .stored = 255,
         .shown = "255"},
        {.edit = page.framesEdit(),
         .text = "abc",
         .id = param::NumCaptureFrames,
         .stored = 255,
         .shown = "255"},
        {.edit = page.framesEdit(),
         .text = "-3",
         .id = param::NumCaptureFrames,
         .stored = 1,
         .shown = "1"},
        {.edit = page.matrixEdit(0),
         .text = "1.25",
         .id = param::WbCustomXenonFirst,
         .stored = 1250,
         .shown = "1.250"},
        {.edit = page.matrixEdit(1),
         .text = "-0.1",
         .id = param::WbCustomXenonFirst + 1,
         .stored = -100,
         .shown = "-0.100"},
        {.edit = page.matrixEdit(1),
         .text = "x",
         .id = param::WbCustomXenonFirst + 1,
         .stored = -100,
         .shown = "-0.100"},
        {.edit = page.matrixEdit(8),
         .text = "40",
         .id = param::WbCustomXenonFirst + 8,
         .stored = 15999,
         .shown = "15.999"},
    };
    for (const Typed& c : cases) {
        typeAndEnter(c.edit, c.text);
        QCOMPARE(session.pipe.GetParam(c.id), c.stored);
        QCOMPARE(c.edit->text(), QString(c.shown));
    }
    // The LED matrix is not the xenon one.
    session.pipe.SetParam(param::WbCustomLedFirst, 2000);
    page.lampRadio(FlashLamp::Led)->click();
    QCOMPARE(session.pipe.GetParam(param::FlashLamp), 2);
    QCOMPARE(page.matrixEdit(0)->text(), QString("2.000"));
    page.lampRadio(FlashLamp::Xenon)->click();
    QVERIFY(page.OnSetActive()); // the next activation shows what is stored
    QCOMPARE(page.matrixEdit(0)->text(), QString("1.250"));

    // Slider position 24 is a gain of 1.5.
    page.redGainSlider()->setValue(23);
    page.redGainSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(session.pipe.GetParam(param::WbXenonRedGain), 1536);
    QCOMPARE(page.redGainText()->text(), QString("1.500"));
    QCOMPARE(session.pipe.GetParam(param::WbLedRedGain), 1024);

    // A screen capture changes no register: no frames, no flash.
    page.screenCaptureBox()->click();
    QCOMPARE(session.pipe.GetParam(param::StillScreenCapture), 1);
    for (QWidget* control : std::initializer_list<QWidget*>{
             page.framesEdit(), page.flashLampGroup(), page.matrixGroup(), page.gainGroup()})
        QVERIFY(!control->isEnabled());
    page.screenCaptureBox()->click();
    QVERIFY(page.framesEdit()->isEnabled());
    QVERIFY(page.redGainSlider()->isEnabled());

    // No lamp: an empty matrix, nothing to change, and slider moves write nothing.
    page.lampRadio(FlashLamp::None)->click();
    QCOMPARE(session.pipe.GetParam(param::FlashLamp), 0);
    QVERIFY(!page.matrixEdit(4)->isEnabled());
    QCOMPARE(page.matrixEdit(4)->text(), QString());
    QCOMPARE(page.redGainText()->text(), QString("1.000"));
    page.redGainSlider()->triggerAction(QAbstractSlider::SliderToMaximum);
    page.blueGainSlider()->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(session.pipe.GetParam(param::WbXenonRedGain), 1536);
    QCOMPARE(session.pipe.GetParam(param::WbXenonBlueGain), 5000);
    QCOMPARE(session.pipe.GetParam(param::WbLedRedGain), 1024);
    QCOMPARE(session.pipe.GetParam(param::WbLedBlueGain), 1024);
}

void PagesWidgetTest::videoPageKeepsTheRecordsNameAndFormat() {
    namespace param = imaging::param;
    SimSession session;
    zi::shell::CStillCapture capture(session.camera, &session.pipe);
    zi::shell::CaptureSettings& record = capture.settings;
    record.videoBaseName = "/data/clip";
    record.videoFormat = 1;
    record.videoIncrement = false;
    CSC_VideoCap page;
    QVERIFY(page.Init(&session.context, &capture));
    std::vector<SaveFileRequest> asked;
    std::optional<QString> answer;
    page.SetFileChooser([&](QWidget*, const SaveFileRequest& request) {
        asked.push_back(request);
        return answer;
    });
    page.EnsureWindow();
    page.show();
    QVERIFY(page.OnSetActive());
    QCOMPARE(page.formatList()->currentText(), QString("Raw"));
    QCOMPARE(page.fileNameEdit()->text(), QString("/data/clip"));
    QVERIFY(!page.autoAdvanceBox()->isChecked());
    typeAndEnter(page.fileNameEdit(), "/data/clip"); // leaving the name keeps the format
    QCOMPARE(record.videoFormat, 1u);
    // A stored name whose extension disagrees with the stored format: passing through the edit
    // without typing in it keeps both.
    record.videoBaseName = "/data/video.avi";
    QVERIFY(page.OnSetActive());
    page.fileNameEdit()->setFocus();
    QTest::keyClick(page.fileNameEdit(), Qt::Key_Return);
    QCOMPARE(record.videoFormat, 1u);
    QCOMPARE(page.formatList()->currentText(), QString("Raw"));

    struct Step {
        const char* typed; // null: "Raw" chosen from the list instead
        const char* name;
        unsigned format;
    };
    const Step steps[] = {
        {"/data/video.avi", "/data/video.avi", 0},
        {nullptr, "/data/video.raw", 1},
        {"/data/clips/run1.AVI", "/data/clips/run1.AVI", 0},
        {"/data/clips/run1.RAW", "/data/clips/run1.RAW", 1},
        {"", "/data/clips/run1.RAW", 1}, // a cleared name keeps the stored one
        {"/data/v1.2/clip", "/data/v1.2/clip", 1},
    };
    for (const Step& step : steps) {
        if (step.typed != nullptr) {
            typeAndEnter(page.fileNameEdit(), step.typed);
        } else {
            page.formatList()->setFocus();
            QTest::keyClick(page.formatList(), Qt::Key_Down); // AVI -> Raw
        }
        QCOMPARE(QString::fromStdString(record.videoBaseName), QString(step.name));
        QCOMPARE(record.videoFormat, step.format);
        QCOMPARE(page.fileNameEdit()->text(), QString(step.name));
        QCOMPARE(page.formatList()->currentIndex(), int(step.format));
    }
    page.formatList()->setCurrentIndex(0); // the list alone changes nothing
    QCOMPARE(record.videoFormat, 1u);
    page.formatList()->setCurrentIndex(1);
    QTest::keyClick(page.formatList(), Qt::Key_Up); // Raw -> AVI
    QCOMPARE(QString::fromStdString(record.videoBaseName), QString("/data/v1.2/clip.avi"));
    QCOMPARE(record.videoFormat, 0u);

    // Browse: cancelled changes nothing; a chosen raw file is taken with its format.
    page.autoAdvanceBox()->click();
    QVERIFY(record.videoIncrement);
    page.browseButton()->click();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].folder, QString("/data/v1.2"));
    QCOMPARE(asked[0].fileName, QString("clip.avi"));
    QCOMPARE(asked[0].filters, QStringList({"AVI files (*.avi)", "RAW files (*.raw)"}));
    QCOMPARE(asked[0].selectedFilter, QString("AVI files (*.avi)"));
    QCOMPARE(asked[0].defaultSuffix, QString("avi"));
    QCOMPARE(QString::fromStdString(record.videoBaseName), QString("/data/v1.2/clip.avi"));
    QCOMPARE(page.fileNameEdit()->text(), QString("/data/v1.2/clip.avi"));
    answer = QString("/rec/night.raw");
    page.browseButton()->click();
    QCOMPARE(QString::fromStdString(record.videoBaseName), QString("/rec/night.raw"));
    QCOMPARE(record.videoFormat, 1u);
    QCOMPARE(page.formatList()->currentText(), QString("Raw"));
    answer.reset();
    page.browseButton()->click(); // the dialog opens on the raw files now
    QCOMPARE(asked.back().selectedFilter, QString("RAW files (*.raw)"));
    QCOMPARE(asked.back().defaultSuffix, QString("raw"));

    for (int click = 0; click < 2; ++click) {
        page.screenCaptureBox()->click();
        QCOMPARE(session.pipe.GetParam(param::VideoScreenCapture),
                 page.screenCaptureBox()->isChecked() ? 1 : 0);
    }

    // Without the display's capture object there is nothing to edit.
    CSC_VideoCap lonely;
    QVERIFY(lonely.Init(&session.context, nullptr));
    lonely.EnsureWindow();
    QVERIFY(lonely.OnSetActive());
    QVERIFY(!lonely.fileNameEdit()->isEnabled());
    QVERIFY(!lonely.browseButton()->isEnabled());
    lonely.browseButton()->click();
}

void PagesWidgetTest::capturePageFormatsPathAndButtons() {
    namespace param = imaging::param;
    SimSession session;
    zi::shell::CStillCapture capture(session.camera, &session.pipe);
    capture.settings.baseName = "/data/caps/shot";
    capture.settings.increment = false;
    CSC_CapturePage page;
    QVERIFY(page.Init(&session.context, &capture));
    std::optional<QString> answer;
    std::vector<SaveFileRequest> asked;
    page.SetFileChooser([&](QWidget*, const SaveFileRequest& request) {
        asked.push_back(request);
        return answer;
    });
    page.EnsureWindow();
    page.show();
    for (int id : {param::Save24bppBmp, param::SaveRaw, param::SaveTxt, param::SaveRawTiff,
                   param::Save48bppColorTiff, param::SaveBmpInfo})
        session.pipe.SetParam(id, 0);
    QVERIFY(page.OnSetActive());
    QCOMPARE(page.counterText()->text(), QString("0/0"));
    for (QPushButton* button :
         {page.saveButton(), page.previousButton(), page.nextButton(), page.cancelButton()})
        QVERIFY(!button->isEnabled());
    QCOMPARE(page.pathEdit()->text(), QString("/data/caps/shot"));
    QVERIFY(!page.autoIncrementBox()->isChecked());

    // "w/ Info" goes with the BMP.
    QVERIFY(!page.bmpInfoBox()->isEnabled());
    page.bmpBox()->click();
    QCOMPARE(session.pipe.GetParam(param::Save24bppBmp), 1);
    QVERIFY(page.bmpInfoBox()->isEnabled());
    page.bmpInfoBox()->click();
    page.textBox()->click();
    QCOMPARE(session.pipe.GetParam(param::SaveBmpInfo), 1);
    QCOMPARE(session.pipe.GetParam(param::SaveTxt), 1);
    page.bmpBox()->click();
    QVERIFY(!page.bmpInfoBox()->isEnabled());
    QCOMPARE(session.pipe.GetParam(param::Save24bppBmp), 0);

    // One TIFF kind at a time.
    page.rawTiffBox()->click();
    QCOMPARE(session.pipe.GetParam(param::SaveRawTiff), 1);
    page.colourTiffBox()->click();
    QCOMPARE(session.pipe.GetParam(param::Save48bppColorTiff), 1);
    QCOMPARE(session.pipe.GetParam(param::SaveRawTiff), 0);
    QVERIFY(!page.rawTiffBox()->isChecked());
    page.rawTiffBox()->click();
    QVERIFY(!page.colourTiffBox()->isChecked());
    QCOMPARE(session.pipe.GetParam(param::Save48bppColorTiff), 0);

    // The path: an emptied one is not taken; a chosen capture file gives its base name.
    page.autoIncrementBox()->click();
    QVERIFY(capture.settings.increment);
    typeAndEnter(page.pathEdit(), "/data/other/still");
    QCOMPARE(QString::fromStdString(capture.settings.baseName), QString("/data/other/still"));
    typeAndEnter(page.pathEdit(), "");
    QCOMPARE(QString::fromStdString(capture.settings.baseName), QString("/data/other/still"));
    QCOMPARE(page.pathEdit()->text(), QString("/data/other/still"));
    page.browseButton()->click(); // cancelled
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].folder, QString("/data/other"));
    QCOMPARE(asked[0].fileName, QString("still"));
    QCOMPARE(QString::fromStdString(capture.settings.baseName), QString("/data/other/still"));
    answer = QString("/data/chosen/take.bmp");
    page.browseButton()->click();
    QCOMPARE(QString::fromStdString(capture.settings.baseName), QString("/data/chosen/take"));
    QCOMPARE(page.pathEdit()->text(), QString("/data/chosen/take"));

    // A still waits: one image, nowhere to step.
    keepStill(capture, session.camera);
    session.pipe.SetParam(param::CaptureMode, 8);
    page.OnRefresh();
    QCOMPARE(page.counterText()->text(), QString("1/1"));
    QVERIFY(page.counterText()->isEnabled());
    QVERIFY(!page.previousButton()->isEnabled());
    QVERIFY(!page.nextButton()->isEnabled());
    QVERIFY(page.saveButton()->isEnabled());
    QVERIFY(page.cancelButton()->isEnabled());

    // The buttons act only while the still waits: here the state moved on behind the page.
    session.pipe.SetParam(param::CaptureMode, 3);
    for (QPushButton* button : {page.saveButton(), page.cancelButton()}) {
        button->click();
        QCOMPARE(session.pipe.GetParam(param::CaptureMode), 3);
    }
    session.pipe.SetParam(param::CaptureMode, 8);
    page.cancelButton()->click();
    QCOMPARE(session.pipe.GetParam(param::CaptureMode), 7);

    // Without the display's capture object nothing can be used.
    CSC_CapturePage lonely;
    QVERIFY(lonely.Init(&session.context, nullptr));
    lonely.EnsureWindow();
    session.pipe.SetParam(param::CaptureMode, 8);
    QVERIFY(lonely.OnSetActive());
    for (QWidget* control : std::initializer_list<QWidget*>{
             lonely.pathEdit(), lonely.browseButton(), lonely.bmpBox(), lonely.saveButton(),
             lonely.cancelButton(), lonely.nextButton()})
        QVERIFY(!control->isEnabled());
    session.pipe.SetParam(param::CaptureMode, 6);
    lonely.OnRefresh(); // nothing to save with
    QCOMPARE(session.pipe.GetParam(param::CaptureMode), 6);

    // A YCbCr sensor makes no 48-bit colour TIFF.
    SimSession soc("Tundra", "ZI-S108SOC.sdat");
    CSC_CapturePage socPage;
    QVERIFY(socPage.Init(&soc.context, nullptr));
    socPage.EnsureWindow();
    QVERIFY(socPage.OnSetActive());
    QVERIFY(!socPage.colourTiffBox()->isEnabled());

    // Nor a raw TIFF: its frame is no raw Bayer frame. The box is off and shows no tick even
    // where the parameter (from a preset or an earlier sensor) asks for one; the raw Bayer
    // sensor's page offers it.
    zi::shell::CStillCapture socCapture(soc.camera, &soc.pipe);
    CSC_CapturePage socCapturePage;
    QVERIFY(socCapturePage.Init(&soc.context, &socCapture));
    socCapturePage.EnsureWindow();
    soc.pipe.SetParam(param::SaveRawTiff, 1);
    QVERIFY(socCapturePage.OnSetActive());
    QVERIFY(!socCapturePage.rawTiffBox()->isEnabled());
    QVERIFY(!socCapturePage.rawTiffBox()->isChecked());
    QVERIFY(socCapturePage.rawBox()->isEnabled());
    // A kept still is offered the formats of its own frame: a YCbCr still makes no raw TIFF,
    // even once the sensor sends raw Bayer frames (as its bypass mode would).
    keepStill(socCapture, soc.camera);
    soc.pipe.SetParam(param::CaptureMode, 8);
    const int socOutput = soc.camera->sensor->imageType;
    soc.camera->sensor->imageType = ZI_BAYER_10;
    QVERIFY(socCapturePage.OnSetActive());
    QVERIFY(!socCapturePage.rawTiffBox()->isEnabled());
    QVERIFY(!socCapturePage.rawTiffBox()->isChecked());
    soc.camera->sensor->imageType = socOutput;
    session.pipe.SetParam(param::SaveRawTiff, 1);
    QVERIFY(page.OnSetActive());
    QVERIFY(page.rawTiffBox()->isEnabled());
    QVERIFY(page.rawTiffBox()->isChecked());
}

void PagesWidgetTest::capturePageSavesTheStillOrSaysWhyNot() {
    namespace param = imaging::param;
    namespace fs = std::filesystem;
    SimSession session;
    zi::shell::CStillCapture capture(session.camera, &session.pipe);
    capture.settings.increment = true;
    for (int id : {param::Save24bppBmp, param::SaveRaw})
        session.pipe.SetParam(id, 1);
    for (int id :
         {param::SaveTxt, param::SaveRawTiff, param::Save48bppColorTiff, param::SaveBmpInfo})
        session.pipe.SetParam(id, 0);
    CSC_CapturePage page;
    QVERIFY(page.Init(&session.context, &capture));
    page.EnsureWindow();
    page.show();
    keepStill(capture, session.camera);
    session.pipe.SetParam(param::CaptureMode, 8);
    QVERIFY(page.OnSetActive());

    // A path below a plain file cannot be made, whoever runs the program.
    const fs::path plain = session.folder / "plain";
    { std::ofstream(plain) << "x"; }
    typeAndEnter(page.pathEdit(), QString::fromStdString((plain / "shot").string()));
    page.saveButton()->click();
    QCOMPARE(session.pipe.GetParam(param::CaptureMode), 6);
    QVERIFY(!page.saveButton()->isEnabled());
    page.OnRefresh();                                       // the view, told of the change
    QCOMPARE(session.pipe.GetParam(param::CaptureMode), 8); // the still still waits
    page.OnRefresh();
    QVERIFY(
        page.fileList()->toPlainText().contains("There was a problem finding the capture path"));
    QCoreApplication::processEvents();
    QVERIFY(page.NoticeText().contains("could not be saved"));
    QVERIFY(page.NoticeText().contains((plain / "shot").string().c_str()));
    QVERIFY(page.saveButton()->isEnabled());
    QVERIFY(!fs::exists(plain / "shot0000.bmp"));

    // Put right and saved: the files this save wrote, and the capture finishes.
    const fs::path folder = session.folder / "stills";
    typeAndEnter(page.pathEdit(), QString::fromStdString((folder / "shot").string()));
    page.saveButton()->click();
    page.OnRefresh();
    QCOMPARE(session.pipe.GetParam(param::CaptureMode), 7);
    QCOMPARE(page.fileList()->toPlainText(), QString("shot0000.bmp\nshot0000.raw\n"));
    const zi_sensor_t* sensor = session.camera->sensor;
    QCOMPARE(fs::file_size(folder / "shot0000.raw"),
             static_cast<uintmax_t>(sensor->pixelBytes) * sensor->width * sensor->height);
    QCOMPARE(fs::file_size(folder / "shot0000.bmp"),
             uintmax_t{54} + uintmax_t{sensor->height} * ((sensor->width * 3 + 3) / 4 * 4));
    QVERIFY(!fs::exists(folder / "shot0000.txt"));

    // The next still, saved as RAW only, lists no name of the one before.
    session.pipe.SetParam(param::Save24bppBmp, 0);
    session.pipe.SetParam(param::CaptureMode, 8);
    page.OnRefresh();
    QCOMPARE(page.fileList()->toPlainText(), QString());
    page.saveButton()->click();
    page.OnRefresh();
    QCOMPARE(page.fileList()->toPlainText(), QString("shot0001.raw\n"));
}

namespace {

// The colour pipe's announcements, as the view would receive them.
class PipePosts : public imaging::MessageSink {
public:
    void post(uint32_t, uintptr_t wParam, intptr_t lParam) override {
        posts.emplace_back(int(wParam), int(lParam));
    }
    std::vector<std::pair<int, int>> posts;
};

// The user selects what an edit shows and types over it, key by key.
void typeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Both context-B skips by 4 (the context the sensor streams at power-up): a 320 x 256 frame of
// the whole chart, quick to render.
bool quarterSize(SimSession& session) {
    return session.document->WriteRegisterByName("READ_MODE_B", 0x0018) &&
           session.camera->sensor->width == 320 && session.camera->sensor->height == 256;
}

// Runs frames until the pipe's noise run has ended (at most `limit` frames), refreshing the page
// as the view does on the run's announcements.
bool runNoiseFrames(SimSession& session, CSC_NoiseMeasure& page,
                    const zi::shell::FrameSelection& selection, int limit) {
    for (int i = 0; i < limit && session.pipe.NoiseMeasurementBusy(); ++i) {
        if (!session.RunFrame(selection))
            return false;
        page.OnRefresh();
    }
    page.OnRefresh();
    return !session.pipe.NoiseMeasurementBusy();
}

} // namespace

void PagesWidgetTest::autoExposurePageShowsAndStoresItsParameters() {
    namespace param = imaging::param;
    SimSession session;
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_AutoExposure>(dialog, "5");
    QVERIFY(page);
    CColorPipe& pipe = session.pipe;

    const struct {
        int limit;
        const char* text;
    } limits[] = {{0, "Max."}, {1, "1 sec"}, {15, "1/15 sec"}};
    for (const auto& c : limits) {
        pipe.SetParam(param::AutoExposureMinimumFps, c.limit);
        QVERIFY(page->OnSetActive());
        QCOMPARE(page->exposureLimitSlider()->value(), c.limit);
        QCOMPARE(page->exposureLimitText()->text(), QString(c.text));
    }

    // Off: nothing but the switch can be used. The click takes target and stability from
    // their sliders.
    pipe.SetParam(param::AutoExposure, 0);
    page->OnSetActive();
    QVERIFY(page->autoExposureBox()->isEnabled());
    QCOMPARE(page->switchedControls().size(), 19);
    for (QWidget* control : page->switchedControls())
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    page->targetSlider()->setValue(60); // set, not moved by the user: nothing stored
    QCOMPARE(pipe.GetParam(param::AutoExposureTarget) == 60, false);
    page->autoExposureBox()->click();
    QCOMPARE(pipe.GetParam(param::AutoExposure), 1);
    QCOMPARE(pipe.GetParam(param::AutoExposureTarget), 60);
    QCOMPARE(page->targetText()->text(), QString("60"));
    for (QWidget* control : page->switchedControls())
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));

    // The user moves the sliders.
    page->targetSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(pipe.GetParam(param::AutoExposureTarget), 61);
    QCOMPARE(page->targetText()->text(), QString("61"));
    page->stabilitySlider()->setValue(12);
    page->stabilitySlider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(pipe.GetParam(param::AutoExposureStability), 11);
    page->exposureLimitSlider()->setValue(14);
    page->exposureLimitSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(pipe.GetParam(param::AutoExposureMinimumFps), 15);
    QCOMPARE(page->exposureLimitText()->text(), QString("1/15 sec"));
    page->softGainLimitSlider()->setValue(3);
    page->softGainLimitSlider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(pipe.GetParam(param::AutoExposureSoftGainLimit), 10);
    QCOMPARE(page->softGainLimitText()->text(), QString(" 1.0"));
    pipe.SetParam(param::AutoExposureSoftGainLimit, 37);
    page->OnSetActive();
    QCOMPARE(page->softGainLimitSlider()->value(), 7);
    QCOMPARE(page->softGainLimitText()->text(), QString(" 3.7"));

    // The flicker filter: the item of the stored value; none for a value no item has.
    QCOMPARE(page->flickerCombo()->count(), 3);
    pipe.SetParam(param::AutoExposureFlickerFilter, 50);
    page->OnSetActive();
    QCOMPARE(page->flickerCombo()->currentIndex(), 2);
    pipe.SetParam(param::AutoExposureFlickerFilter, 55);
    page->OnSetActive();
    QCOMPARE(page->flickerCombo()->currentIndex(), -1);
    emit page->flickerCombo()->activated(1);
    QCOMPARE(pipe.GetParam(param::AutoExposureFlickerFilter), 60);

    // The fades.
    const int fade = pipe.GetParam(param::AutoExposureFadeTarget);
    page->fadeTargetBox()->click();
    QCOMPARE(pipe.GetParam(param::AutoExposureFadeTarget), 1 - fade);
    page->fadeSaturationBox()->click();
    QCOMPARE(pipe.GetParam(param::AutoExposureFadeSaturation),
             int(page->fadeSaturationBox()->isChecked()));

    // While the page sets its own controls a click or a move changes nothing.
    const int fadeAperture = pipe.GetParam(param::AutoExposureFadeAperture);
    {
        UpdatingGuard updating(page->Core());
        page->autoExposureBox()->click();
        page->fadeApertureBox()->click();
        page->targetSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        emit page->flickerCombo()->activated(2);
    }
    QCOMPARE(pipe.GetParam(param::AutoExposure), 1);
    QCOMPARE(pipe.GetParam(param::AutoExposureFadeAperture), fadeAperture);
    QCOMPARE(pipe.GetParam(param::AutoExposureTarget), 61);
    QCOMPARE(pipe.GetParam(param::AutoExposureFlickerFilter), 60);
}

void PagesWidgetTest::defectPageLimitsDetectionAndCount() {
    namespace param = imaging::param;
    zi::sim::BoardConfig config;
    config.defects = testsupport::DefectsOnBrightPatches(1280, 1024);
    SimSession session(config);
    PipePosts posts;
    session.pipe.SetCamera(session.camera, &posts, std::make_unique<imaging::SensorControlLink>());
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_DefectPage>(dialog, "13");
    QVERIFY(page);
    QStringList messages;
    page->SetMessageBoxRunner(
        [&](QWidget*, const MessageBoxRequest& request) { messages << request.text; });
    CColorPipe& pipe = session.pipe;
    QCOMPARE(page->maxDefectsEdit()->text(), QString("1000"));

    typeOver(page->maxDefectsEdit(), "-5");
    QCOMPARE(messages, QStringList({"Invalid value. Please use positive integers for maximum "
                                    "number of defects."}));
    QCOMPARE(page->maxDefectsEdit()->text(), QString("0"));
    QCOMPARE(pipe.GetParam(param::DefectMax), 0);
    typeOver(page->maxDefectsEdit(), "20000");
    QCOMPARE(pipe.GetParam(param::DefectMax), 10000);
    QCOMPARE(page->maxDefectsEdit()->text(), QString("10000"));
    typeOver(page->maxDefectsEdit(), "abc");
    QCOMPARE(pipe.GetParam(param::DefectMax), 10000);
    QCOMPARE(messages.size(), 1);
    typeOver(page->maxDefectsEdit(), "500");
    QCOMPARE(pipe.GetParam(param::DefectMax), 500);

    // "Detect Defects" with the box unchecked: correction off, and still a new detection.
    pipe.SetParam(param::DefectEnable, 1);
    page->OnSetActive();
    QVERIFY(page->defectCorrectionBox()->isChecked());
    page->defectCorrectionBox()->click();
    posts.posts.clear();
    page->detectButton()->click();
    QCOMPARE(pipe.GetParam(param::DefectEnable), 0);
    const std::vector<std::pair<int, int>> expected = {{param::DefectEnable, 0},
                                                       {param::DefectDetectDirty, 1}};
    QCOMPARE(posts.posts, expected);
    page->noiseRemovalBox()->click();
    QCOMPARE(pipe.GetParam(param::NoiseRemoval), 1);
    page->noiseRemovalBox()->click();
    page->autoDetectionBox()->click();
    QCOMPARE(pipe.GetParam(param::DefectAutoDefectCorrection), 1);

    // The count the detection found is the board's, and a refresh shows only it.
    typeOver(page->maxDefectsEdit(), "7");
    QVERIFY(session.RunFrame());
    QCOMPARE(pipe.GetParam(param::DefectCount), 7); // no more than the limit
    typeOver(page->maxDefectsEdit(), "1000");
    QVERIFY(session.RunFrame());
    // Controls in the middle of the user's work: a refresh shows the count and nothing else.
    page->autoDetectionBox()->setChecked(false);
    page->maxDefectsEdit()->setText("12");
    page->OnRefresh();
    QCOMPARE(page->defectCountText()->text(), QString::number(config.defects->size()));
    QVERIFY(!page->autoDetectionBox()->isChecked());
    QCOMPARE(page->maxDefectsEdit()->text(), QString("12"));
}

void PagesWidgetTest::noiseMeasurementPageRunsShowsAndSaves() {
    namespace param = imaging::param;
    SimSession session;
    const uint16_t readModeAtStart = session.boardValue("READ_MODE_B");
    QVERIFY(quarterSize(session));
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    // Before the first frame the sensor's format gives the list (a Bayer sensor here).
    auto* page = ShowPage<CSC_NoiseMeasure>(dialog, "25");
    QVERIFY(page);
    QCOMPARE(dialog.NoiseMeasurePage(), page);
    QCOMPARE(page->sourceCombo()->count(), 3);
    QCOMPARE(session.pipe.GetParam(param::NoiseImageType), 0);
    QVERIFY(session.RunFrame());
    CColorPipe& pipe = session.pipe;

    // The list of a Bayer image; a stored type it lacks becomes the first item's.
    pipe.SetParam(param::NoiseImageType, 5);
    page->OnSetActive();
    QStringList items;
    for (int i = 0; i < page->sourceCombo()->count(); ++i)
        items << page->sourceCombo()->itemText(i);
    QCOMPARE(items, QStringList({"Raw Color (Bayer)", "Raw Monochrome", "RGB (Processed)"}));
    QCOMPARE(pipe.GetParam(param::NoiseImageType), 0);
    QCOMPARE(page->sourceCombo()->currentIndex(), 0);
    emit page->sourceCombo()->activated(1);
    QCOMPARE(pipe.GetParam(param::NoiseImageType), 1);
    emit page->sourceCombo()->activated(0);
    QVERIFY(!page->saveButton()->isEnabled()); // no report yet
    QCOMPARE(page->framesEdit()->text(), QString("30"));

    // Typed frame counts.
    typeOver(page->framesEdit(), "1");
    QCOMPARE(pipe.GetParam(param::NoiseFrames), 2);
    QCOMPARE(page->framesEdit()->text(), QString("1"));
    typeOver(page->framesEdit(), "20000");
    QCOMPARE(pipe.GetParam(param::NoiseFrames), 10000);
    QCOMPARE(page->framesEdit()->text(), QString("10000"));
    // Refused text stores nothing and stays as typed until the user is done with the field.
    typeOver(page->framesEdit(), "abc");
    QCOMPARE(pipe.GetParam(param::NoiseFrames), 10000);
    QCOMPARE(page->framesEdit()->text(), QString("abc"));
    QTest::keyClick(page->framesEdit(), Qt::Key_Return);
    QCOMPARE(pipe.GetParam(param::NoiseFrames), 10000);
    QCOMPARE(page->framesEdit()->text(), QString("10000"));
    // A new count restarts the progress.
    pipe.noiseFramesDone = 4000;
    page->OnRefresh();
    QCOMPARE(page->progressBar()->value(), 40);
    typeOver(page->framesEdit(), "4");
    QCOMPARE(pipe.GetParam(param::NoiseFrames), 4);
    QCOMPARE(pipe.noiseFramesDone.load(), 0);
    QCOMPARE(page->progressBar()->value(), 0);
    // "Noise Frames" 0 from a preset divides by nothing.
    pipe.noiseFramesDone = 3;
    pipe.SetParam(param::NoiseFrames, 0);
    page->OnRefresh();
    QCOMPARE(page->progressBar()->value(), 0);
    pipe.SetParam(param::NoiseFrames, 4);

    // "Go" with the stream stopped: busy at once, and a refresh before the first measured frame
    // (the view refreshes on other changes too) shows no report.
    page->goButton()->click();
    QCOMPARE(page->goButton()->text(), QString("Stop"));
    QCOMPARE(pipe.GetParam(param::BeginNoiseMeasurement), 0); // not running yet
    page->OnRefresh();
    QVERIFY(page->ResultPending());
    QVERIFY(!page->ResultShown());
    QCOMPARE(page->goButton()->text(), QString("Stop"));
    QVERIFY(!page->framesEdit()->isEnabled());
    QVERIFY(!page->saveButton()->isEnabled());
    // "Stop" before any frame: idle, nothing pending.
    page->goButton()->click();
    QCOMPARE(page->goButton()->text(), QString("Go"));
    QVERIFY(!page->ResultPending());
    QVERIFY(session.RunFrame());
    page->OnRefresh();
    QVERIFY(!page->ResultShown());

    // A run over a rectangle, to its end.
    page->goButton()->click();
    const zi::shell::FrameSelection rectangle = zi::shell::SelectionFromView(3, 100, 80, 179, 159);
    QVERIFY(session.RunFrame(rectangle));
    page->OnRefresh();
    QCOMPARE(pipe.GetParam(param::BeginNoiseMeasurement), 1);
    QVERIFY(!page->saveButton()->isEnabled()); // not while running
    QVERIFY(runNoiseFrames(session, *page, rectangle, 10));
    QVERIFY(page->ResultShown());
    QVERIFY(!page->ResultPending());
    QCOMPARE(page->progressBar()->value(), 100);
    QCOMPARE(page->goButton()->text(), QString("Go"));
    QVERIFY(page->saveButton()->isEnabled());
    const std::string report = page->Report();
    QVERIFY(
        QString::fromStdString(report).startsWith("Noise Levels (std. dev.) Signal Full Range = "));
    QCOMPARE(std::count(report.begin(), report.end(), '\n'), 6); // range, header, four channels
    QVERIFY(report.find("\r\n") != std::string::npos);
    QVERIFY(page->resultsBox()->toPlainText().startsWith("Noise Levels"));

    // "Save As...": offered the file of the last run, the report written byte for byte.
    const std::string folder = session.folder.string();
    pipe.noiseResultFileName = folder + "\\capture\\noise.txt"; // as the view fills it
    zi::pages::SaveFileRequest asked;
    std::optional<QString> answer = QString::fromStdString(folder + "/result.txt");
    page->SetFileChooser([&](QWidget*, const zi::pages::SaveFileRequest& request) {
        asked = request;
        return answer;
    });
    QStringList messages;
    page->SetMessageBoxRunner([&](QWidget*, const MessageBoxRequest& request) {
        messages << request.caption + ": " + request.text;
    });
    page->saveButton()->click();
    QCOMPARE(asked.folder, QString::fromStdString(folder + "/capture"));
    QCOMPARE(asked.fileName, QString("noise.txt"));
    QCOMPARE(asked.filters, QStringList({"Text files (*.txt)"}));
    QCOMPARE(pipe.noiseResultFileName, folder + "/result.txt");
    {
        std::ifstream in(folder + "/result.txt", std::ios::binary);
        const std::string saved((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        QCOMPARE(saved, report);
    }
    QVERIFY(messages.isEmpty());
    // Cancelled: nothing changes.
    answer.reset();
    page->saveButton()->click();
    QCOMPARE(pipe.noiseResultFileName, folder + "/result.txt");
    // A folder that cannot be written: the message, and the report stays.
    answer = QString::fromStdString(folder + "/missing/result.txt");
    page->saveButton()->click();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(
        messages.front().startsWith("Save Noise Measurement Results: Could not open the file \"" +
                                    QString::fromStdString(folder) + "/missing/result.txt\""),
        qPrintable(messages.front()));
    QVERIFY(page->ResultShown());
    QCOMPARE(page->Report(), report);

    // A run the engine abandons (the frame size changed under it) brings no table of zeros:
    // the page is idle again and keeps the last report.
    page->goButton()->click();
    QVERIFY(session.RunFrame(rectangle));
    QCOMPARE(pipe.GetParam(param::BeginNoiseMeasurement), 1);
    QVERIFY(session.document->WriteRegisterByName("READ_MODE_B", readModeAtStart));
    QVERIFY(session.RunFrame(rectangle));
    page->OnRefresh();
    QVERIFY(!pipe.NoiseMeasurementBusy());
    QVERIFY(!page->ResultPending());
    QCOMPARE(page->goButton()->text(), QString("Go"));
    QCOMPARE(page->Report(), report);
    QVERIFY(page->resultsBox()->toPlainText().startsWith("Noise Levels"));
}

// The line under a report gives the scale the report's header gives ("Signal Full Range"): on a
// Bayer sensor its codes, less the True Black offset only when the unpacking took one away; on a
// system-on-chip sensor's YCbCr output its 8-bit codes, 255, and no True Black offset.
void PagesWidgetTest::noiseReportNoteGivesTheReportsOwnScale() {
    namespace param = imaging::param;
    struct Case {
        const char* board;
        const char* sensor;
        bool trueBlack;
        const char* range;
        bool offsetClaimed;
    };
    for (const Case& c : {Case{"KOTA2", "ZI-S110.sdat", false, "255", false},
                          Case{"KOTA2", "ZI-S110.sdat", true, "255", true},
                          Case{"Tundra", "ZI-S108SOC.sdat", true, "255", false}}) {
        const QString label = QString("%1, True Black %2").arg(c.sensor).arg(c.trueBlack);
        SimSession session(c.board, c.sensor);
        CSensorCtrlDlg dialog;
        QVERIFY(dialog.OnInitDialog(session.services()));
        auto* page = ShowPage<CSC_NoiseMeasure>(dialog, "25");
        QVERIFY2(page, qPrintable(label));
        CColorPipe& pipe = session.pipe;
        pipe.SetParam(param::TrueBlackEnable, c.trueBlack ? 1 : 0);
        pipe.SetParam(param::TrueBlackLevel, 4);
        QVERIFY(session.RunFrame());
        page->OnSetActive();
        page->sourceCombo()->setCurrentIndex(0); // the raw data (Bayer or YCbCr)
        emit page->sourceCombo()->activated(0);
        QCOMPARE(pipe.GetParam(param::NoiseImageType), 0);
        pipe.SetParam(param::NoiseFrames, 2);
        page->OnSetActive();
        page->goButton()->click();
        QVERIFY2(runNoiseFrames(session, *page, {}, 6), qPrintable(label));
        QVERIFY2(page->ResultShown(), qPrintable(label));
        const QString report = QString::fromStdString(page->Report());
        const QString header = report.section("\r\n", 0, 0);
        QCOMPARE(header, QString("Noise Levels (std. dev.) Signal Full Range = ") + c.range);
        const QString note = page->findChild<QLabel*>("reportScale")->text();
        QVERIFY2(note.contains(QString("0 to %1.").arg(c.range)) ||
                     note.contains(QString("0 to %1 ").arg(c.range)),
                 qPrintable(label + ": " + note));
        QVERIFY2(!note.contains("65535") && !note.contains("1023"), qPrintable(label + ": " + note));
        QVERIFY2(note.contains("True Black") == c.offsetClaimed, qPrintable(label + ": " + note));
    }
}

// Temporal noise of the four Bayer channels against the board's model: read and shot noise in
// codes of the sample depth, and the rounding to codes; over a grey patch and over the whole
// frame (no rectangle). A coarse check of the page's flow; the engine's accuracy has its own.
void PagesWidgetTest::noiseMeasurementReportFollowsTheBoardsNoise() {
    namespace param = imaging::param;
    zi::sim::BoardConfig config;
    config.noise.read = 16; // 10-bit codes: well above one code, far from the clip at black
    config.defects.emplace();
    SimSession session(config);
    QVERIFY(quarterSize(session));
    CColorPipe& pipe = session.pipe;
    pipe.SetParam(param::TrueBlackEnable, 0); // the samples keep the sensor's scale
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    auto* page = ShowPage<CSC_NoiseMeasure>(dialog, "25");
    QVERIFY(page);
    QVERIFY(session.RunFrame());
    page->OnSetActive();
    constexpr int kFrames = 8;
    typeOver(page->framesEdit(), QString::number(kFrames));

    const unsigned bits = session.camera->sensor->pixelBits;
    const double codeScale = std::ldexp(1.0, int(bits) - 10);
    const double black = session.boards->board(0)->rawBlackLevel();
    const double tableVariance = zi::sim::SceneRenderer(config.seed).noiseTableVariance();
    // The middle grey of the chart's bottom row, with a margin of 6 pixels inside it.
    const zi::sim::ChartRect grey = zi::sim::colourChartPatchRect(21);
    const zi::shell::FrameSelection patch =
        zi::shell::SelectionFromView(3, int(grey.left * 320) + 6, int(grey.top * 256) + 6,
                                     int(grey.right * 320) - 6, int(grey.bottom * 256) - 6);
    for (const zi::shell::FrameSelection& selection : {patch, zi::shell::FrameSelection{}}) {
        page->goButton()->click();
        QVERIFY(runNoiseFrames(session, *page, selection, 3 * kFrames));
        QVERIFY(page->ResultShown());
        const QStringList lines =
            QString::fromStdString(page->Report()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        for (int channel = 0; channel < 4; ++channel) {
            const QStringList fields = lines[2 + channel].split('\t');
            QCOMPARE(fields.size(), 9);
            const double signal = fields[1].trimmed().toDouble() - black;
            const double temporal = (std::pow(config.noise.read * codeScale, 2) +
                                     config.noise.shot * codeScale * signal) *
                                        tableVariance +
                                    1.0 / 12;
            // Population variance over the frames: (F - 1) / F of the pixels' variance.
            const double expected = std::sqrt(temporal * (kFrames - 1) / kFrames);
            const double measured = fields[2].trimmed().toDouble();
            QVERIFY2(std::fabs(measured / expected - 1) < 0.10,
                     qPrintable(QString("%1 %2: %3 against %4")
                                    .arg(selection.rectangle ? "patch" : "frame")
                                    .arg(fields[0])
                                    .arg(measured)
                                    .arg(expected)));
        }
    }
}

QTEST_MAIN(PagesWidgetTest)
#include "pages_widget_test.moc"
