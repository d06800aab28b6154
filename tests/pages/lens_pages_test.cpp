// The lens pages through their widgets on the offscreen platform, on simulated boards through a
// real document and colour pipe: the ZI-S110 in front of a flat white field (software mode) and
// the ZI-S108SOC and ZI-S105SOC on Tundra boards (sensor mode: the lens registers).
#include "lens_buddy_page.h"
#include "lens_correction_page.h"
#include "lens_curve_page.h"
#include "page_sim_session.h"
#include "sensor_ctrl_dlg.h"
#include "tree_prop_sheet.h"

#include "device_services.h"
#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"
#include "imaging/raw_unpack.h"
#include "imaging/sensor_control_link.h"
#include "pages/lens_buddy.h"
#include "sensorctl/register_access.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/shell_prompt.h"
#include "shell_message_event.h"
#include "sim/board_config.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "testsupport/qt_number_convention.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

using namespace zi::pages;
using zi::shell::WindowHandle;

namespace {

using EventSink = zi::pages::test::PostSink;
using QuietPrompt = zi::pages::test::NoPrompt;

// One simulated board (without defects, looking at the flat field when asked), a document on
// it, the colour pipe and the context a view would build.
struct Session {
    Session(const char* board, const char* sensorFile, bool flat = false) {
        zi::sim::BoardConfig config;
        config.productId = *zi::sim::productIdFromName(board);
        config.sdatPath = std::string(ZI_SOURCE_DIR) + "/sensor_data/" + sensorFile;
        config.defects.emplace();
        if (flat)
            config.scene = {.flat = true, .level = 0.6, .vignetting = true};
        std::string error;
        std::shared_ptr<zi::sim::SimBoard> sim = zi::sim::SimBoard::create(config, error);
        if (!sim)
            qFatal("simulated board: %s", error.c_str());
        boards = std::make_shared<zi::sim::BoardSet>();
        boards->install(0, sim);
        zi::usbdrv::setBackendOverride(boards);
        previous = std::filesystem::current_path();
        folder =
            std::filesystem::temp_directory_path() / ("lens_pages_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder / "sensor_data");
        std::filesystem::current_path(folder);
        settings = std::make_unique<zi::shell::CIniSettings>(folder / "Vistrel.ini");
        document = std::make_unique<zi::shell::CImageDoc>(
            zi::shell::CImageDoc::Services{library, hook, prompt, *settings, sink});
        if (!document->OnNewDocument())
            qFatal("no camera on the simulated board");
        camera = document->GetCamera();
        pipe.SetCamera(camera, nullptr, std::make_unique<imaging::SensorControlLink>());
        pipe.SetParam(imaging::param::TrueBlackEnable, 0);
        pipe.SetParam(imaging::param::ColorCorrection, 0);
        context.camera = camera;
        context.colorPipe = &pipe;
        context.watchList = document->GetWatchList();
        context.pfnReadRegister = [this](const char* reg, bool cache) {
            return document->ReadRegisterValue(FindSensorRegister(camera, reg), cache);
        };
        context.pfnWriteRegister = [this](const char* reg, uint16_t value) {
            return document->WriteRegisterByName(reg, value);
        };
        context.pfnGetVideoState = [this](int kind) {
            return kind == 0 ? int(paused) : kind == 1 ? int(running) : int(!running);
        };
        context.pfnSetVideoState = [this](int kind, int value) {
            if (kind == 0)
                paused = value != 0;
            else
                running = kind == 1;
        };
    }
    ~Session() {
        document.reset();
        std::error_code error;
        std::filesystem::current_path(previous, error);
        zi::usbdrv::setBackendOverride(nullptr);
        std::filesystem::remove_all(folder, error);
    }

    SensorCtrlServices services() {
        SensorCtrlServices s;
        s.context = &context;
        s.settings = settings.get();
        s.registerReceiver = [this](QObject* receiver) { return sink.registerReceiver(receiver); };
        return s;
    }
    uint16_t boardValue(const char* reg) { return boards->board(0)->sensorRegister(reg); }
    uint16_t boardField(const char* reg, const char* field) {
        const zi_bitfield_t* f = FindRegisterBitfield(FindSensorRegister(camera, reg), field);
        if (f == nullptr)
            qFatal("no field %s.%s", reg, field);
        uint16_t mask = f->bitmask;
        uint16_t value = boardValue(reg) & mask;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            value >>= 1;
        }
        return value;
    }
    // One frame grabbed and through the pipeline's stages up to the lens correction; the
    // working samples.
    std::vector<int16_t> frame() {
        const zi_sensor_t& sensor = *camera->sensor;
        const imaging::FrameGeometry geometry{sensor.width, sensor.height,
                                              static_cast<uint32_t>(sensor.imageType)};
        std::vector<uint8_t> raw(sensor.bufferSize);
        if (camera->grabFrame(camera, raw.data(), static_cast<uint32_t>(raw.size())) != 0)
            return {};
        pipe.Reconfigure(&geometry);
        std::vector<int16_t> samples(size_t{imaging::PaddedRowSamples(sensor.width)} *
                                     sensor.height);
        imaging::FrameBuffer working{samples.data(), samples.size() * 2, {}};
        if (!pipe.UnpackFrame({raw.data(), raw.size(), geometry}, working))
            return {};
        pipe.CorrectLensShading(working);
        return samples;
    }
    // The darkest corner's 16 x 16 block against the middle one, black taken off.
    double cornerRatio(const std::vector<int16_t>& samples) const {
        const uint32_t w = camera->sensor->width, h = camera->sensor->height;
        const uint32_t stride = imaging::PaddedRowSamples(w);
        const auto block = [&](uint32_t x, uint32_t y) {
            double sum = 0;
            for (uint32_t j = y; j < y + 16; ++j)
                for (uint32_t i = x; i < x + 16; ++i)
                    sum += samples[size_t{j} * stride + i];
            return sum / 256;
        };
        const double black = boards->board(0)->rawBlackLevel() * 4095.0 / 255.0;
        const double middle = block(w / 2 - 8, h / 2 - 8) - black;
        double lowest = 2;
        for (const auto& [x, y] : {std::pair{8u, 8u}, {w - 24, 8u}, {8u, h - 24}, {w - 24, h - 24}})
            lowest = std::min(lowest, (block(x, y) - black) / middle);
        return lowest;
    }

    std::shared_ptr<zi::sim::BoardSet> boards;
    std::filesystem::path previous;
    std::filesystem::path folder;
    zi::shell::ZidlibCameraLibrary library;
    zi::shell::SensorControlHook hook;
    QuietPrompt prompt;
    EventSink sink;
    std::unique_ptr<zi::shell::CIniSettings> settings;
    std::unique_ptr<zi::shell::CImageDoc> document;
    _zi_camera_t* camera = nullptr;
    CColorPipe pipe;
    zi::shell::SensorControlContext context;
    bool paused = false;
    bool running = true;
};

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

QStringList titlesOf(CSensorCtrlDlg& dialog) {
    QStringList titles;
    for (int i = 0; i < dialog.Sheet()->GetPageCount(); ++i)
        titles << dialog.Sheet()->GetPage(i)->Title();
    return titles;
}

// The graph pixel of a graph point on the page's graph control.
QPoint pixelOf(CSC_LensCorrection* page, LensPoint point) {
    const std::optional<LensPoint> p =
        LensGraphToPixel(point, page->graph()->width(), page->graph()->height());
    return p ? QPoint(p->x, p->y) : QPoint();
}

void dragKnee(CSC_LensCorrection* page, LensPoint from, QPoint to) {
    QWidget* graph = page->graph();
    QTest::mousePress(graph, Qt::LeftButton, {}, pixelOf(page, from));
    QTest::mouseMove(graph, (pixelOf(page, from) + to) / 2);
    QTest::mouseMove(graph, to);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, to);
}

} // namespace

class LensPagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testsupport::AdoptProgramNumberConvention(); }
    void rowsFollowTheSensor();
    void kneeTableRegistersExistInEachDescription();
    void softwareModeDetectsCorrectsFitsAndDrags();
    void sensorModeDetectionRestoresOnEveryEnd();
    void sensorModeDetectionFlattensTheProcessedPicture();
    void sensorModeWritesTheRegistersAndTellsOwnFromForeign();
    void familyFourteenEchoesAreTheOwnWrites();
    void curveFitBeforeTheLensPageWasShown();
    void lensBuddyScrollsWritesAndLimits();
    void leavingDuringADetectionIsNotedOnReturn();
    void kneeSquaresSitOnTheirKnees();
};

void LensPagesTest::rowsFollowTheSensor() {
    struct Case {
        const char* board;
        const char* file;
        bool lensPage, buddy;
    };
    const Case cases[] = {
        {"KOTA2", "ZI-S110.sdat", true, false},     {"Tundra", "ZI-S108SOC.sdat", true, true},
        {"Tundra", "ZI-S105SOC.sdat", true, true},  {"Tundra", "ZI-S104SOC.sdat", true, true},
        // An SOC without the knee registers: its "Lens Correction" is the chip's own page of
        // lens factors, with no curve fit under it.
        {"KOTA2", "ZI-S102SOC.sdat", false, false},
    };
    for (const Case& c : cases) {
        Session session(c.board, c.file);
        CSensorCtrlDlg dialog;
        QVERIFY(dialog.OnInitDialog(session.services()));
        const QStringList titles = titlesOf(dialog);
        bool lensPageOnSheet = false;
        for (int i = 0; i < dialog.Sheet()->GetPageCount(); ++i)
            lensPageOnSheet |= dialog.Sheet()->GetPage(i) == dialog.PageOfRow("11");
        QCOMPARE(lensPageOnSheet, c.lensPage);
        QCOMPARE(titles.contains("Lens Correction::Lens Buddy"), c.buddy);
        QCOMPARE(titles.contains("Lens Correction::Curve Fit"), c.lensPage);
        if (c.lensPage) {
            // Buddy and Curve Fit follow their parent row.
            const qsizetype at = titles.indexOf("Lens Correction");
            QCOMPARE(titles.at(at + (c.buddy ? 2 : 1)), QString("Lens Correction::Curve Fit"));
        }
    }
}

// Every register and bitfield the knee table reaches with each family's counts exists.
void LensPagesTest::kneeTableRegistersExistInEachDescription() {
    for (const char* file :
         {"ZI-S108SOC.sdat", "ZI-S108SOC-R1.sdat", "ZI-S104SOC.sdat", "ZI-S105SOC.sdat"}) {
        Session session("Tundra", file);
        const std::optional<LensBuddyLayout> layout =
            LensBuddyLayoutOf(session.camera->sensor->sensorType);
        QVERIFY2(layout, file);
        for (bool vertical : {false, true}) {
            const int count = vertical ? layout->verticalCount : layout->horizontalCount;
            for (int channel = 0; channel < 3; ++channel) {
                for (int k = -1; k <= count - 2; ++k) {
                    const std::optional<LensKneeRegister> knee =
                        LensKneeRegisterOf(channel, vertical, k);
                    QVERIFY(knee);
                    const zi_reg_t* reg = FindSensorRegister(session.camera, knee->reg.c_str());
                    QVERIFY2(reg != nullptr, (std::string(file) + " " + knee->reg).c_str());
                    const zi_bitfield_t* field = FindRegisterBitfield(reg, knee->field.c_str());
                    QVERIFY2(field != nullptr,
                             (std::string(file) + " " + knee->reg + "." + knee->field).c_str());
                    // Entries low byte first, both of a two-entry register writable (the
                    // records are packed: copies, not references).
                    const uint16_t mask = field->bitmask, registerMask = reg->bitmask;
                    QVERIFY(mask == 0x00FF || mask == 0xFF00);
                    QCOMPARE(registerMask & mask, int(mask));
                }
            }
        }
    }
}

void LensPagesTest::softwareModeDetectsCorrectsFitsAndDrags() {
    Session session("KOTA2", "ZI-S110.sdat", true);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.resize(700, 600);
    dialog.show();
    auto* page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    QVERIFY(!page->Control().SensorMode());
    QVERIFY(page->menuAction(1001) != nullptr && !page->menuAction(1001)->isVisible());

    const double before = session.cornerRatio(session.frame());
    QVERIFY(before < 0.8);

    // Detect: the page shows it runs, the next frame measures, the page takes the curves in
    // even while another page is shown.
    page->detectButton()->click();
    QCOMPARE(session.pipe.GetParam(imaging::param::DetectLensShadingReq), 1);
    QVERIFY(!page->graph()->isEnabled());
    QCOMPARE(page->detectButton()->text(), QString("Cancel Detection"));
    session.frame();
    QCOMPARE(session.pipe.GetParam(imaging::param::DetectLensShadingReq), 0);
    dialog.RefreshAfterPipeChange();
    QCOMPARE(page->Control().Detection(), LensDetection::Idle);
    QVERIFY(page->DetectionMessage().isEmpty());
    QVERIFY(page->Control().Model().Curve(0)[0].y < 250); // the corners want more gain

    page->enableBox()->click();
    QCOMPARE(session.pipe.GetParam(imaging::param::LensCorrectionEnable), 1);
    QVERIFY(page->graph()->isEnabled());
    QCOMPARE(page->detectButton()->text(), QString("Detect Lens Shading"));
    const double corrected = session.cornerRatio(session.frame());
    QVERIFY2(corrected >= 0.93, QByteArray::number(corrected));

    // Curve Fit's default text: all three channels one curve, shown on the lens page.
    auto* fit = ShowPage<CSC_LensCurve>(dialog, "11b");
    QVERIFY(fit);
    QCOMPARE(fit->curveEdit()->toPlainText().remove('\r'),
             QString("0\t100\n0.1\t99.16\n0.2\t96.03\n0.3\t91.34\n0.4\t85.85\n0.5\t80.54\n"
                     "0.6\t75.68\n0.7\t70.61\n0.8\t63.94\n0.9\t55.18\n1\t46.35"));
    fit->makeButton()->click();
    QVERIFY2(fit->resultLabel()->text().startsWith("All three"),
             qPrintable(fit->resultLabel()->text()));
    const LensCurveModel& model = page->Control().Model();
    QCOMPARE(model.Curve(2), model.Curve(0));
    QCOMPARE(model.Curve(4), model.Curve(0));
    QCOMPARE(model.Curve(5), model.Curve(1));
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < kLensKneeCount; ++i)
            QCOMPARE(session.pipe.GetParam(LensKneeYParam(k, i)),
                     model.Curve(k)[static_cast<size_t>(i)].y);
    QVERIFY(model.Curve(0)[0].y < 200); // 100 / 46.35 - 1 at the corner, less on the edge
    // A line that cannot be a curve: named, nothing changed.
    fit->curveEdit()->setPlainText("0 100\n0.5 nan\n1 40");
    fit->makeButton()->click();
    QVERIFY(fit->resultLabel()->text().contains("Line 2"));
    QCOMPARE(page->Control().Model().Curve(2), model.Curve(0));

    // Dragging P0 of the red, green and blue horizontal curves reshapes the correction live.
    page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    QVERIFY(page->graph()->isEnabled());
    const double cornerBefore = session.cornerRatio(session.frame());
    const LensPoint p0 = page->Control().Model().Working()[0];
    dragKnee(page, p0, pixelOf(page, {0, p0.y + 150}));
    QCOMPARE(page->SelectedKnee(), -1);
    const int y = page->Control().Model().Curve(0)[0].y;
    QVERIFY(y > p0.y + 100);
    QCOMPARE(session.pipe.GetParam(LensKneeYParam(4, 0)), y);
    const double cornerAfter = session.cornerRatio(session.frame());
    QVERIFY2(cornerAfter < cornerBefore - 0.05,
             qPrintable(QString("%1 %2").arg(cornerBefore).arg(cornerAfter)));

    // The context menu's flat shape: the working curve as the menu gives it.
    page->menuAction(1003)->trigger();
    QCOMPARE(page->Control().Model().Curve(0), kLensFlatShape);
    QCOMPARE(session.pipe.GetParam(LensKneeYParam(0, 3)), 250);
}

void LensPagesTest::sensorModeDetectionRestoresOnEveryEnd() {
    Session session("Tundra", "ZI-S108SOC.sdat", true);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.show();
    auto* page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    QVERIFY(page->Control().SensorMode());
    QVERIFY(page->menuAction(1001)->isVisible());
    const char* bypass = "FORMAT_OUTPUT_CONTROL2A";
    QCOMPARE(session.boardField("SENSOR_CONTEXT_CONTROL", "READ_MODE_CONTEXT"), uint16_t(0));

    // The sensor's exposure on, its pipeline in use, as the user had them.
    {
        PauseGuard pause(page->Core());
        page->Core().WriteBitfield("MODE_CONTROL", "AUTO_EXPOSURE", 1);
    }
    const auto started = [&] {
        QCOMPARE(session.boardField(bypass, "BYPASS_IP"), uint16_t(1));
        QCOMPARE(session.boardField("MODE_CONTROL", "AUTO_EXPOSURE"), uint16_t(0));
        QCOMPARE(session.pipe.GetParam(imaging::param::DetectLensShadingReq), 22);
    };
    const auto restored = [&] {
        QCOMPARE(page->Control().Detection(), LensDetection::Idle);
        QCOMPARE(session.boardField(bypass, "BYPASS_IP"), uint16_t(0));
        QCOMPARE(session.boardField("MODE_CONTROL", "AUTO_EXPOSURE"), uint16_t(1));
        QVERIFY(session.pipe.GetParam(imaging::param::DetectLensShadingReq) < 1);
        // The pipeline's own exposure, forced while it counted down, is back too.
        QCOMPARE(session.pipe.GetParam(imaging::param::AutoExposure), 0);
    };

    // A few frames of the countdown (raw Bayer now), then the cancel button. The exposure and
    // gains the pipeline's own exposure set meanwhile go back as well.
    const _zi_sensorControl_t* rec = session.pipe.sensorControl();
    QVERIFY(rec != nullptr && rec->green1GainReg[0] != 0);
    const uint16_t gain = session.boardValue(rec->green1GainReg);
    page->detectButton()->click();
    started();
    QVERIFY(session.document->WriteRegisterByName(rec->green1GainReg, uint16_t(gain + 5)));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!session.frame().empty());
    QCOMPARE(session.pipe.GetParam(imaging::param::AutoExposure), 1);
    page->detectButton()->click();
    restored();
    QCOMPARE(session.boardValue(rec->green1GainReg), gain);

    // A time-out: no frame comes.
    page->SetDetectionTimeout(50);
    page->detectButton()->click();
    started();
    // Bounded only so that a failure cannot hang.
    QTRY_VERIFY_WITH_TIMEOUT(page->Control().Detection() == LensDetection::Idle, 60000);
    restored();
    QVERIFY(page->DetectionMessage().contains("No frame arrived"));
    page->SetDetectionTimeout(CSC_LensCorrection::kDetectionTimeoutMs);

    // Leaving the page.
    page->detectButton()->click();
    started();
    QVERIFY(ShowPage<CSC_LensBuddy>(dialog, "11a") != nullptr);
    restored();

    // Closing the dialog.
    page = ShowPage<CSC_LensCorrection>(dialog, "11");
    page->detectButton()->click();
    started();
    dialog.close();
    restored();

    // The whole countdown on the bypassed sensor's raw frames of the flat field: found, taken
    // in wherever the sheet stands, written to every channel's registers, the cross coefficient
    // left 0, and the curves in effect after the echoes of the page's own writes.
    dialog.show();
    QVERIFY(ShowPage<CSC_LensCorrection>(dialog, "11") == page);
    page->detectButton()->click();
    started();
    for (int i = 0; i < 30 && session.pipe.GetParam(imaging::param::DetectLensShadingReq) > 0; ++i)
        QVERIFY(!session.frame().empty());
    QCOMPARE(session.pipe.GetParam(imaging::param::DetectLensShadingReq), 0);
    // The engine's post has not reached the page when the user moves on: the result is still
    // taken in, not thrown away with the detection.
    QVERIFY(ShowPage<CSC_LensBuddy>(dialog, "11a") != nullptr);
    restored();
    QVERIFY(page->DetectionMessage().isEmpty());
    QCOMPARE(session.boardField("LENS_ADJ_PARAM_0_5", "KXY"), uint16_t(0));
    for (const char* colour : {"RED", "GREEN", "BLUE"})
        QVERIFY(session.boardField((std::string("LENS_ADJ_HORIZ_") + colour + "_0").c_str(),
                                   (std::string(colour) + "_INITIAL").c_str()) != 0);
    QCoreApplication::processEvents();
    QVERIFY(page->Control().PendingEchoes().empty());
    for (bool inEffect : page->Control().Model().inEffect)
        QVERIFY(inEffect);
    page = ShowPage<CSC_LensCorrection>(dialog, "11");

    // Closing the camera while one runs.
    page->detectButton()->click();
    started();
    dialog.DestroyPages();
    QCOMPARE(session.boardField(bypass, "BYPASS_IP"), uint16_t(0));
    QCOMPARE(session.boardField("MODE_CONTROL", "AUTO_EXPOSURE"), uint16_t(1));
}

// The whole round on the ZI-S108SOC in front of the flat field: the detection measures the raw
// frames, the page writes the curves it found to the sensor's knee registers, and the sensor's
// processed picture comes out with its corners lifted towards its middle.
void LensPagesTest::sensorModeDetectionFlattensTheProcessedPicture() {
    Session session("Tundra", "ZI-S108SOC.sdat", true);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.show();
    auto* page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    QVERIFY(page->Control().SensorMode());
    QCOMPARE(session.boardField("MODE_CONTROL", "LENS_CORRECTION"), uint16_t(1));

    // The processed (YCbCr 4:2:2: Cb Y0 Cr Y1) picture's darkest corner block of luma against
    // its middle one.
    const auto processedCornerRatio = [&]() {
        const zi_sensor_t& sensor = *session.camera->sensor;
        std::vector<uint8_t> bytes(sensor.bufferSize);
        if (session.camera->grabFrame(session.camera, bytes.data(), uint32_t(bytes.size())) != 0)
            return -1.0;
        const uint32_t w = sensor.width, h = sensor.height;
        const auto block = [&](uint32_t x, uint32_t y) {
            double sum = 0;
            for (uint32_t j = y; j < y + 16; ++j)
                for (uint32_t i = x; i < x + 16; ++i)
                    sum += bytes[2 * (size_t{j} * w + i) + 1];
            return sum / 256 - 16;
        };
        const double middle = block(w / 2 - 8, h / 2 - 8);
        double lowest = 2;
        for (const auto& [x, y] : {std::pair{8u, 8u}, {w - 24, 8u}, {8u, h - 24}, {w - 24, h - 24}})
            lowest = std::min(lowest, block(x, y) / middle);
        return lowest;
    };
    const double before = processedCornerRatio();
    QVERIFY2(before > 0 && before < 0.9, qPrintable(QString::number(before)));

    page->detectButton()->click();
    for (int i = 0; i < 30 && session.pipe.GetParam(imaging::param::DetectLensShadingReq) > 0; ++i)
        QVERIFY(!session.frame().empty());
    QCOMPARE(session.pipe.GetParam(imaging::param::DetectLensShadingReq), 0);
    // Moving on to the next page takes the result in.
    QVERIFY(ShowPage<CSC_LensBuddy>(dialog, "11a") != nullptr);
    QCoreApplication::processEvents();
    QCOMPARE(page->Control().Detection(), LensDetection::Idle);
    QCOMPARE(session.boardField("FORMAT_OUTPUT_CONTROL2A", "BYPASS_IP"), uint16_t(0));
    QVERIFY(session.boardField("LENS_ADJ_HORIZ_GREEN_0", "GREEN_INITIAL") != 0);

    const double after = processedCornerRatio();
    qInfo("corner over middle: %.3f before, %.3f after", before, after);
    QVERIFY2(after > before + 0.03, qPrintable(QString("%1 %2").arg(before).arg(after)));
}

void LensPagesTest::sensorModeWritesTheRegistersAndTellsOwnFromForeign() {
    Session session("Tundra", "ZI-S108SOC.sdat");
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.resize(700, 600);
    dialog.show();
    auto* page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    // The sensor starts with its correction on; off and on again through the box.
    QVERIFY(page->enableBox()->isChecked());
    page->enableBox()->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "LENS_CORRECTION"), uint16_t(0));
    QVERIFY(!page->graph()->isEnabled());
    page->enableBox()->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "LENS_CORRECTION"), uint16_t(1));
    QVERIFY(page->graph()->isEnabled());
    QCoreApplication::processEvents();
    QVERIFY(page->Control().Model().WorkingSolid()); // loaded from the sensor

    // Dragging P0 writes the lens registers, released above the graph too: at its edge.
    const uint16_t before = session.boardValue("LENS_ADJ_HORIZ_GREEN_0");
    const LensPoint p0 = page->Control().Model().Working()[0];
    dragKnee(page, p0, QPoint(pixelOf(page, p0).x(), -40));
    QCOMPARE(page->Control().Model().Working()[0].y, 0);
    QVERIFY(session.boardValue("LENS_ADJ_HORIZ_GREEN_0") != before);
    QVERIFY(!page->Control().PendingEchoes().empty());
    QCoreApplication::processEvents(); // the echoes of the page's own writes
    QVERIFY(page->Control().PendingEchoes().empty());
    QVERIFY(page->Control().Model().WorkingSolid());

    // Lens Buddy shows the values the drag wrote.
    auto* buddy = ShowPage<CSC_LensBuddy>(dialog, "11a");
    QVERIFY(buddy);
    QCOMPARE(buddy->kneeLabel(0)->text(), QString("Initial"));
    QCOMPARE(buddy->valueLabel(0)->text(),
             QString::number(session.boardField("LENS_ADJ_HORIZ_RED_0", "RED_INITIAL")));
    QCOMPARE(buddy->valueLabel(2)->text(),
             QString::number(int8_t(session.boardField("LENS_ADJ_HORIZ_RED_1_2", "RED_KNEE_1"))));

    // A knee moved there is a foreign write: that curve turns dashed on the lens page.
    buddy->colourBox(1)->click();
    buddy->colourBox(2)->click(); // red only
    buddy->upButton(3)->click();
    QCoreApplication::processEvents();
    const auto& inEffect = page->Control().Model().inEffect;
    QVERIFY(!inEffect[static_cast<size_t>(LensCurveIndex(0, false))]);
    QVERIFY(inEffect[static_cast<size_t>(LensCurveIndex(1, false))]);
    page = ShowPage<CSC_LensCorrection>(dialog, "11");
    // Shown again, the curves are loaded from the sensor: in effect once more.
    QVERIFY(page->Control().Model().WorkingSolid());
}

// Family 14 has the short layout: the ids of the registers it lacks are never watched, and
// the page's own writes still come back as its own.
void LensPagesTest::familyFourteenEchoesAreTheOwnWrites() {
    Session session("Tundra", "ZI-S105SOC.sdat");
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.resize(700, 600);
    dialog.show();
    auto* page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    page->enableBox()->click();
    QCoreApplication::processEvents();
    page->menuAction(1004)->trigger(); // the default shape, written
    QCoreApplication::processEvents();
    QVERIFY(page->Control().PendingEchoes().empty());
    QVERIFY(page->Control().Model().WorkingSolid());
    // The same shape again changes no register: nothing is waited for.
    page->menuAction(1004)->trigger();
    QVERIFY(page->Control().PendingEchoes().empty());
    // Then another tool's write is foreign.
    {
        PauseGuard pause(page->Core());
        page->Core().WriteBitfield("LENS_ADJ_VERT_BLUE_3_4", "BLUE_KNEE_4", 0x22);
    }
    QCoreApplication::processEvents();
    QVERIFY(!page->Control().Model().inEffect[static_cast<size_t>(LensCurveIndex(2, true))]);
    QVERIFY(page->Control().Model().inEffect[static_cast<size_t>(LensCurveIndex(2, false))]);
}

// Curve Fit sets the curves through the lens page, whose window does not exist yet: the
// pipeline's parameters and, in sensor mode, the lens registers of all three channels.
void LensPagesTest::curveFitBeforeTheLensPageWasShown() {
    Session session("Tundra", "ZI-S108SOC.sdat");
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.show();
    auto* fit = ShowPage<CSC_LensCurve>(dialog, "11b");
    QVERIFY(fit);
    QVERIFY(!dialog.PageOfRow("11")->HasWindow());
    QCOMPARE(session.boardField("LENS_ADJ_HORIZ_BLUE_0", "BLUE_INITIAL"), uint16_t(0));
    QVERIFY(fit->MakeLensCurve());
    QVERIFY(session.pipe.GetParam(LensKneeYParam(0, 0)) < 250); // more gain at the edge
    QCOMPARE(session.pipe.GetParam(LensKneeYParam(4, 0)),
             session.pipe.GetParam(LensKneeYParam(0, 0)));
    for (const char* colour : {"RED", "GREEN", "BLUE"})
        QVERIFY(session.boardField((std::string("LENS_ADJ_HORIZ_") + colour + "_0").c_str(),
                                   (std::string(colour) + "_INITIAL").c_str()) != 0);
    QVERIFY(!dialog.PageOfRow("11")->HasWindow());
}

void LensPagesTest::lensBuddyScrollsWritesAndLimits() {
    Session session("Tundra", "ZI-S108SOC.sdat");
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.show();
    auto* buddy = ShowPage<CSC_LensBuddy>(dialog, "11a");
    QVERIFY(buddy);
    QCOMPARE(buddy->scaleCombo()->currentText(), QString("3 Low*")); // KX_KY 3
    QCOMPARE(buddy->cornerCombo()->currentIndex(), -1);              // KXY 0x21 matches no item

    // Family 8: 12 horizontal knees, the window stops with knee 10 in its last slot.
    QCOMPARE(buddy->scrollBar()->maximum(), 7);
    buddy->scrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(buddy->FirstKnee(), 6);
    QCOMPARE(buddy->kneeLabel(4)->text(), QString("Knee 10"));
    buddy->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(buddy->FirstKnee(), 6);
    buddy->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(buddy->FirstKnee(), 2);
    buddy->verticalRadio()->click();
    QCOMPARE(buddy->scrollBar()->maximum(), 5);
    QCOMPARE(buddy->FirstKnee(), 2);
    buddy->scrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(buddy->kneeLabel(4)->text(), QString("Knee 8"));

    // A slider moved in knee 8's slot writes red, green and blue; -5 is the byte 0xFB.
    buddy->slider(4)->setValue(LensKneeSliderPosition(8, -5));
    QCOMPARE(buddy->valueLabel(4)->text(), QString("-5"));
    for (const char* colour : {"RED", "GREEN", "BLUE"})
        QCOMPARE(session.boardField((std::string("LENS_ADJ_VERT_") + colour + "_7_8").c_str(),
                                    (std::string(colour) + "_KNEE_8").c_str()),
                 uint16_t(0xFB));
    // Up-down ceilings and floors.
    buddy->slider(4)->setValue(LensKneeSliderPosition(8, 127));
    buddy->upButton(4)->click();
    QCOMPARE(buddy->valueLabel(4)->text(), QString("127"));
    buddy->scrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(buddy->kneeLabel(0)->text(), QString("Initial"));
    buddy->slider(0)->setValue(LensKneeSliderPosition(-1, 0));
    buddy->downButton(0)->click();
    QCOMPARE(buddy->valueLabel(0)->text(), QString("0"));
    QCOMPARE(session.boardField("LENS_ADJ_VERT_GREEN_0", "GREEN_INITIAL"), uint16_t(0));
    QCOMPARE(buddy->slider(0)->value(), 255);

    // Combos write their bitfields; the enable box gates the choices, not the knees.
    buddy->enableBox()->click();
    const bool on = buddy->enableBox()->isChecked();
    QCOMPARE(session.boardField("MODE_CONTROL", "LENS_CORRECTION"), uint16_t(on ? 1 : 0));
    QCOMPARE(buddy->scaleCombo()->isEnabled(), on);
    QVERIFY(buddy->slider(0)->isEnabled());
    if (!on)
        buddy->enableBox()->click();
    buddy->scaleCombo()->setCurrentIndex(3);
    emit buddy->scaleCombo()->activated(3);
    QCOMPARE(session.boardField("LENS_ADJ_PARAM_0_5", "KX_KY"), uint16_t(0));
}

// Leaving the page cancels a running detection; the user is told when back on the page.
void LensPagesTest::leavingDuringADetectionIsNotedOnReturn() {
    Session session("KOTA2", "ZI-S110.sdat", true);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.show();
    auto* page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    page->detectButton()->click();
    QCOMPARE(page->detectButton()->text(), QString("Cancel Detection"));
    QVERIFY(ShowPage<CSC_LensCurve>(dialog, "11b"));
    QCOMPARE(page->Control().Detection(), LensDetection::Idle);
    QVERIFY(page->DetectionMessage().isEmpty()); // not on another page
    QVERIFY(ShowPage<CSC_LensCorrection>(dialog, "11"));
    QVERIFY2(page->DetectionMessage().contains("cancelled"), qPrintable(page->DetectionMessage()));
    QCOMPARE(page->detectButton()->text(), QString("Detect Lens Shading"));
    // Said once: coming back again says nothing new.
    const QString told = page->DetectionMessage();
    QVERIFY(ShowPage<CSC_LensCurve>(dialog, "11b"));
    QVERIFY(ShowPage<CSC_LensCorrection>(dialog, "11"));
    QCOMPARE(page->DetectionMessage(), told);
}

// Each knee's square is centred on its knee: on a flat curve the line runs through the middle
// of every square, none hangs below it.
void LensPagesTest::kneeSquaresSitOnTheirKnees() {
    Session session("KOTA2", "ZI-S110.sdat", true);
    CSensorCtrlDlg dialog;
    QVERIFY(dialog.OnInitDialog(session.services()));
    dialog.show();
    auto* page = ShowPage<CSC_LensCorrection>(dialog, "11");
    QVERIFY(page);
    page->enableBox()->click();
    LensCurve flat = page->Control().Model().Working();
    for (LensPoint& knee : flat)
        knee.y = kLensGraphZero + 60;
    page->SetKneePoints(flat);
    QWidget* graph = page->graph();
    const QImage image = graph->grab().toImage();
    const QColor square(0, 0, 255); // an unselected knee
    const LensCurve& knees = page->Control().Model().Working();
    for (size_t i = 0; i < knees.size(); ++i) {
        const std::optional<LensPoint> centre =
            LensGraphToPixel(knees[i], graph->width(), graph->height());
        QVERIFY(centre);
        for (const QPoint corner : {QPoint(-2, -2), QPoint(2, -2), QPoint(-2, 2), QPoint(2, 2)}) {
            const QPoint at = QPoint(centre->x, centre->y) + corner;
            QVERIFY2(image.pixelColor(at) == square,
                     qPrintable(QString("knee %1 at (%2, %3): %4")
                                    .arg(i)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(image.pixelColor(at).name())));
        }
    }
}

QTEST_MAIN(LensPagesTest)
#include "lens_pages_test.moc"
