// The on-chip colour pages against simulated SOC boards: which pages each family gets, every
// control's write read back from the board's registers, watchers, and the refusals.
#include "color_processing_page.h"
#include "gamma_page.h"
#include "matrix_page.h"
#include "page_sim_session.h"
#include "sensor_ctrl_dlg.h"
#include "soc_white_balance_pages.h"
#include "tree_prop_sheet.h"

#include "device_services.h"
#include "imaging/color_pipe.h"
#include "imaging/sensor_control_link.h"
#include "pages/soc_colour_math.h"
#include "sensorctl/register_access.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/register_watch_list.h"
#include "shell/shell_prompt.h"
#include "shell_message_event.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "testsupport/qt_number_convention.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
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

// One simulated SOC board with a document, the colour pipe and the dialog over them.
struct SocSession {
    // Builds the session in dependency order: simulated board, temporary folder, settings,
    // document with its camera, colour pipe, context, and the dialog last. A step that fails ends
    // the run through qFatal, so a test that gets a session back need not check for a camera or a
    // dialog.
    SocSession(const char* board, const char* sensorFile, int bypassOption = 0) {
        std::string error;
        // For example "0=Tundra:<source dir>/sensor_data/ZI-S108SOC.sdat". The index 0 here is the
        // one board() asks for later with boards->board(0).
        boards = zi::sim::BoardSet::fromSpec(
            std::string("0=") + board + ":" + ZI_SOURCE_DIR + "/sensor_data/" + sensorFile, error);
        if (!boards)
            qFatal("simulated board: %s", error.c_str());
        // Has to come before OnNewDocument, which looks for the camera; the destructor takes the
        // override away again.
        zi::usbdrv::setBackendOverride(boards);
        previous = std::filesystem::current_path();
        // The process id keeps test programs that run at the same time apart. Sessions of one
        // process get the same path, so whatever an earlier one left is removed before the folder
        // is created anew.
        folder = std::filesystem::temp_directory_path() / ("soc_pages_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Makes the relative path "sensor_data" resolve once the working directory has moved into
        // the temporary folder.
        std::filesystem::create_directory_symlink(std::string(ZI_SOURCE_DIR) + "/sensor_data",
                                                  folder / "sensor_data");
        std::filesystem::current_path(folder);
        settings = std::make_unique<zi::shell::CIniSettings>(folder / "Vistrel.ini");
        // Set before the document and the dialog are built, because the option decides which pages
        // the sheet gets; pagesPerFamily passes 1 to see the other set.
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
        // The page names a register as text; the name is looked up in this camera's description
        // and read through the document, with the page's own choice about the cache passed on.
        context.pfnReadRegister = [this](const char* reg, bool cache) {
            return document->ReadRegisterValue(FindSensorRegister(camera, reg), cache);
        };
        // The name is logged before the write is tried, so a write that fails also appears in
        // writes. otherToolWrites goes to the document directly and leaves no entry, which lets a
        // test tell the page's own writes from the rest.
        context.pfnWriteRegister = [this](const char* reg, uint16_t value) {
            writes.push_back(reg);
            return document->WriteRegisterByName(reg, value);
        };
        context.pfnGetVideoState = [](int) { return 0; };
        context.pfnSetVideoState = [](int, int) {};
        // The lambdas here and above capture this, and the services point into the session, so a
        // session must stay where it was built. Its unique_ptr members rule out copying, and the
        // declared destructor keeps the compiler from adding a move.
        SensorCtrlServices services;
        services.context = &context;
        services.settings = settings.get();
        services.registerReceiver = [this](QObject* receiver) {
            return sink.registerReceiver(receiver);
        };
        services.postNotice = [this](const QString& text) { notices << text; };
        dialog = std::make_unique<CSensorCtrlDlg>();
        if (!dialog->OnInitDialog(services))
            qFatal("no dialog");
    }
    // The dialog goes first because it was given pointers to the context and the settings, then
    // the document, and the backend override after both. The working directory is restored before
    // the folder is deleted. The error_code overloads report failures without throwing, which a
    // destructor must not do.
    ~SocSession() {
        dialog.reset();
        document.reset();
        std::error_code error;
        std::filesystem::current_path(previous, error);
        zi::usbdrv::setBackendOverride(nullptr);
        // remove_all deletes the sensor_data symlink itself and does not follow it, so the files
        // in the source tree stay.
        std::filesystem::remove_all(folder, error);
    }

    // Reads the simulated board itself and not the document's cached value, so a check on it
    // proves that the write arrived.
    uint16_t board(const char* reg) { return boards->board(0)->sensorRegister(reg); }
    // A field of the board's register, by the mask the description gives it.
    int boardField(const char* reg, const char* field) {
        // An unknown register field gives -1. No field value can be negative, so a misspelt name
        // fails the comparison instead of passing as 0.
        const zi_bitfield_t* bf = FindRegisterBitfield(FindSensorRegister(camera, reg), field);
        if (bf == nullptr)
            return -1;
        const uint16_t mask = bf->bitmask;
        // mask & -mask isolates the lowest set bit, and dividing by it shifts the field down to
        // bit 0. With mask 0x00F0 and register 0x1253 the masked value is 0x50, the divisor 0x10
        // and the result 5.
        return (board(reg) & mask) / (mask & -mask);
    }
    // Another tool's write: through the document, so the watchers hear of it.
    void otherToolWrites(const char* reg, uint16_t value) {
        // A failing QVERIFY returns from this helper alone: the test is marked as failed, but its
        // next line still runs.
        QVERIFY(document->WriteRegisterByName(reg, value));
        // Runs the events the write has queued, so the caller can look at the controls straight
        // after the call.
        QCoreApplication::processEvents();
    }
    // Finds the page by its row name, makes it the active one in the sheet and returns it. The
    // result is null when the row has no page, when the page is of another type or when activating
    // it created no window, so callers check it with QVERIFY before use.
    template <class Page> Page* show(const char* row) {
        auto* page = dynamic_cast<Page*>(dialog->PageOfRow(row));
        if (page == nullptr)
            return nullptr;
        for (int i = 0; i < dialog->Sheet()->GetPageCount(); ++i)
            if (dialog->Sheet()->GetPage(i) == page)
                dialog->Sheet()->SetActivePage(i);
        QCoreApplication::processEvents();
        return page->HasWindow() ? page : nullptr;
    }
    // Titles in sheet order; pagesPerFamily relies on that order in its comparison.
    QStringList titles() const {
        QStringList list;
        for (int i = 0; i < dialog->Sheet()->GetPageCount(); ++i)
            list << dialog->Sheet()->GetPage(i)->Title();
        return list;
    }

    std::shared_ptr<zi::sim::BoardSet> boards;
    std::filesystem::path previous;
    std::filesystem::path folder;
    // The library, hook, prompt and sink are declared ahead of the document that is built from
    // them, so they are constructed earlier and destroyed later than it. Keep that order when
    // adding members.
    zi::shell::ZidlibCameraLibrary library;
    zi::shell::SensorControlHook hook;
    QuietPrompt prompt;
    EventSink sink;
    std::unique_ptr<zi::shell::CIniSettings> settings;
    std::unique_ptr<zi::shell::CImageDoc> document;
    _zi_camera_t* camera = nullptr;
    CColorPipe pipe;
    zi::shell::SensorControlContext context;
    std::unique_ptr<CSensorCtrlDlg> dialog;
    std::vector<std::string> writes;
    // Notice texts are collected here instead of being shown. The tests run processEvents before
    // they look for an expected text, since a notice may still be queued when the control's
    // handler returns.
    QStringList notices;
};

// Answers every value entry with the next scripted text (nullopt: Escape).
struct ScriptedEntry {
    std::vector<std::optional<QString>> answers;
    size_t next = 0;
    // Puts the answer into the field and also returns it. A scripted nullopt uses up its place
    // like any other answer, while a script that has run out keeps answering nullopt, so an
    // unexpected extra entry acts as Escape.
    std::optional<QString> operator()(QLineEdit* source, const QString&) {
        std::optional<QString> answer = next < answers.size() ? answers[next++] : std::nullopt;
        if (answer)
            source->setText(*answer);
        return answer;
    }
};

// The key press is what starts the value entry. The digit itself does not matter, because the text
// comes from the ScriptedEntry installed on the page: with "1.5" scripted the field ends at 1.500,
// not at 1.
void typeInto(QLineEdit* field) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_1);
}

} // namespace

// Each test slot builds its own session, so board registers, settings and logged writes do not
// carry over from one slot to the next.
class SocColourPagesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot before the first test. The comparisons further down expect a decimal
    // point in field texts such as "1.500".
    void initTestCase() { testsupport::AdoptProgramNumberConvention(); }
    void pagesPerFamily();
    void colourProcessingWritesAndFollows();
    void gammaSaturationAndMonochrome();
    void fullRangeRewritesBothTablesWithoutSwitchingContext();
    void gammaFollowsOtherToolsAndDefaultsRestore();
    void cifSocTableAndItsGammaControl();
    void matrixEncodesRefusesAndHolds();
    void matrixWithoutK1SignAndDefault();
    void whiteBalancePagesByKind();
};

void SocColourPagesTest::pagesPerFamily() {
    struct Case {
        const char* board;
        const char* file;
        int bypassOption;
        QStringList titles;
    };
    const QString wb = "White Balance::";
    // Titles are listed in the order of the sheet, and "::" separates a parent node from its page.
    // The number is the bypass option handed to SocSession.
    const Case cases[] = {
        {"Tundra",
         "ZI-S108SOC.sdat",
         0,
         {"Color Correction", "Exposure", "White Balance", wb + "White Balance Advanced",
          wb + "White Balance Developer", wb + "White Balance Developer Advanced",
          wb + "Color Correction Matrix", "Gamma and Saturation"}},
        // The bypass demonstration: the on-chip colour pages go, the exposure page stays, and the
        // software colour pages come (the on-chip white balance keeps its title).
        {"Tundra",
         "ZI-S108SOC.sdat",
         1,
         {"SW Color Correction", "Exposure", "SW White Balance", "White Balance",
          wb + "White Balance Advanced", wb + "White Balance Developer",
          wb + "White Balance Developer Advanced"}},
        {"KOTA2",
         "ZI-S105SOC.sdat",
         0,
         {"Color Correction", wb + "Color Correction Matrix", "Gamma and Saturation"}},
        {"KOTA2",
         "ZI-S104SOC.sdat",
         0,
         {"Color Correction", "Exposure", wb + "Color Correction Matrix", "Gamma and Saturation"}},
        {"KOTA2",
         "ZI-S102SOC.sdat",
         0,
         {"Color Correction", wb + "Color Correction Matrix", "Gamma and Saturation"}},
        {"KOTA2",
         "ZI-S101SOC.sdat",
         0,
         {"Color Correction", wb + "Color Correction Matrix", "Gamma and Saturation"}},
    };
    // Every sensor also gets the capture pages, after these; the pages of other parts of the
    // sheet (data interpretation, contexts, zoom, debugging) are left out of the comparison.
    const QStringList capture = {"Capture::Still Image", "Capture::Video", "Capture::Capture Info"};
    const QStringList others = {"Data Interpretation",
                                "Context Control",
                                "Zoom/Pan Control",
                                "Debug::Tundra",
                                "Debug::AWB Zones",
                                "Debug::Defect Correction",
                                "Debug::Flicker",
                                "Effects",
                                "Noise Reduction Settings",
                                "Diagnostics::Watch Page",
                                "Diagnostics::Noise Measurement",
                                "Auto Exposure",
                                "Noise and Defects",
                                "Black Level",
                                "Sensor Settings::Output Size",
                                "Lens Correction",
                                "Lens Correction::Lens Buddy",
                                "Lens Correction::Curve Fit"};
    for (const Case& c : cases) {
        // The session ends with each pass, which frees the folder and the backend override before
        // the next board is set up.
        SocSession session(c.board, c.file, c.bypassOption);
        QStringList titles = session.titles();
        for (const QString& other : others)
            titles.removeAll(other);
        // Compares content and order at once: the family's colour pages first, then the three
        // capture pages. A new page elsewhere in the sheet has to be added to others, or this
        // comparison fails for the sensors that show it.
        QCOMPARE(titles, c.titles + capture);
    }
    // ZI-S104SOC: the matrix sits under a "White Balance" node that has no page of its own.
    SocSession s104("KOTA2", "ZI-S104SOC.sdat");
    QTreeWidget* tree = s104.dialog->Sheet()->Tree();
    // Without Qt::MatchRecursive findItems searches top-level items, so this also proves that the
    // node is at the top of the tree.
    QList<QTreeWidgetItem*> nodes = tree->findItems("White Balance", Qt::MatchExactly);
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(nodes.front()->childCount(), 1);
    QCOMPARE(nodes.front()->child(0)->text(0), QString("Color Correction Matrix"));
}

void SocColourPagesTest::colourProcessingWritesAndFollows() {
    SocSession session("Tundra", "ZI-S108SOC.sdat");
    auto* page = session.show<CSC_ColorProcessing>("1");
    QVERIFY(page);
    // The flicker switch can sit in a different register on other families; here it shares
    // MODE_CONTROL with the bits checked below.
    QCOMPARE(QString(page->FlickerRegister()), QString("MODE_CONTROL"));

    // The bit works the other way round from the box. If the box starts checked, the click clears
    // it and COLOR_PROCESSING must read 1; if it starts clear, the click checks it and the bit
    // must read 0.
    const bool colourOn = page->colorCorrectionBox()->isChecked();
    page->colorCorrectionBox()->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "COLOR_PROCESSING"), colourOn ? 1 : 0);
    // Clears the box first so that the click ends in the checked state whatever the board's
    // default was. This bit is not inverted: checked gives 1.
    page->autoWhiteBalanceBox()->setChecked(false);
    page->autoWhiteBalanceBox()->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "AUTO_WHITE_BALANCE"), 1);

    // setValue gives a known starting point, and triggerAction then moves the slider as a key or a
    // click in its groove would. The result is compared with the slider's own value, so the test
    // does not depend on the size of a page step.
    page->targetSlider()->setValue(40);
    page->targetSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(session.boardField("AE_PRECISION_TARGET", "AE_TARGET_LUM"),
             page->targetSlider()->value());
    page->brightnessSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The brightness value is compared with the low byte of LUMA_OFFSET, so the upper byte is
    // masked off.
    QCOMPARE(int(session.board("LUMA_OFFSET") & 0xFF), page->brightnessSlider()->value());
    page->sharpnessSlider()->setValue(2);
    page->sharpnessSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(session.boardField("APERTURE_GAIN", "APERTURE_GAIN_VALUE"), 3);

    // "30 FPS" in both lists: high limit 4, low limit 0.
    for (QComboBox* combo : {page->minimumFpsCombo(), page->maximumFpsCombo()}) {
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the signal is emitted by hand.
        combo->setCurrentIndex(4);
        emit combo->activated(4);
    }
    QCOMPARE(session.boardField("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_HIGH_LIM"), 4);
    QCOMPARE(session.boardField("SHUTTER_WIDTH_LIM_AE", "SHUTTER_WIDTH_LOW_LIM"), 0);

    // Another tool: a high limit of 20 leaves "AE Minimum FPS" without selection, and the
    // flicker switch in MODE_CONTROL follows its own register.
    const zi_bitfield_t* high = FindRegisterBitfield(
        FindSensorRegister(session.camera, "SHUTTER_WIDTH_LIM_AE"), "SHUTTER_WIDTH_HIGH_LIM");
    QVERIFY(high);
    // The current value is read first so that the write replaces just the high limit. Multiplying
    // 20 by the lowest bit of the mask shifts it into the field, and the low limit stays 0, which
    // is why the maximum list must still show entry 4.
    const uint16_t limits = session.board("SHUTTER_WIDTH_LIM_AE");
    session.otherToolWrites(
        "SHUTTER_WIDTH_LIM_AE",
        uint16_t((limits & ~high->bitmask) | (20 * (high->bitmask & -high->bitmask))));
    QCOMPARE(page->minimumFpsCombo()->currentIndex(), -1);
    QCOMPARE(page->maximumFpsCombo()->currentIndex(), 4);
    const zi_bitfield_t* flicker =
        FindRegisterBitfield(FindSensorRegister(session.camera, "MODE_CONTROL"), "FLICKER_DETECT");
    QVERIFY(flicker);
    // The starting state is remembered because two changes follow: the XOR flips the bit and the
    // box has to follow, then the click flips it back, so the field must end at its first value.
    const bool flickerOn = page->flickerBox()->isChecked();
    session.otherToolWrites("MODE_CONTROL",
                            uint16_t(session.board("MODE_CONTROL") ^ flicker->bitmask));
    QCOMPARE(page->flickerBox()->isChecked(), !flickerOn);
    page->flickerBox()->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "FLICKER_DETECT"), flickerOn ? 1 : 0);
}

void SocColourPagesTest::gammaSaturationAndMonochrome() {
    SocSession session("KOTA2", "ZI-S104SOC.sdat");
    auto* page = session.show<CSC_GammaPage>("9");
    QVERIFY(page);
    // The description's knees were not written by this page.
    QVERIFY(!page->customGammaBox()->isChecked());
    QVERIFY(!page->gammaSlider()->isEnabled());
    // The slider counts in steps of 0.05 gamma: 12 stands for 0.60, as 9 does for 0.45, 16 for
    // 0.80 and 20 for 1.00 in the checks of this and the next tests.
    QCOMPARE(page->gammaSlider()->value(), 12);

    // Limited range with gamma 0.45: the knees of the curve land in GAMMA_Y*.
    page->limitedRangeButton()->click();
    // Starts one step above the target, so that the single step down reaches 9, which is gamma
    // 0.45, through the slider's action and not through setValue.
    page->gammaSlider()->setValue(10);
    page->gammaSlider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // The expected knees come from the shared calculation, so this test covers how they are packed
    // and written, not the shape of the curve.
    const GammaKnees expected = ComputeGammaKnees(0.45, false, ZI_S104_SOC);
    const char* regs[] = {"GAMMA_Y1_Y2", "GAMMA_Y3_Y4", "GAMMA_Y5_Y6", "GAMMA_Y7_Y8",
                          "GAMMA_Y9_Y10"};
    // Two knees share a register: k = 0 and 1 are Y1 and Y2 in regs[0], and k = 9 is Y10 in
    // regs[4].
    for (int k = 0; k < 10; ++k)
        QCOMPARE(session.boardField(regs[k / 2], ("Y" + std::to_string(k + 1)).c_str()),
                 expected[k]);
    // Limited range also sets the offset to 16 and the upper clipping limit to 240, next to the
    // knees.
    QCOMPARE(session.boardField("LUMA_OFFSET", "Y_OFFSET"), 16);
    QCOMPARE(session.boardField("CLIPPING_LIM_OUT_LUMA", "UPPER_LIMIT"), 240);
    QVERIFY(page->customGammaBox()->isChecked());
    QCOMPARE(page->gammaText()->text(), QString("0.45"));
    QVERIFY(page->limitedRangeButton()->isChecked());

    // Slider position and register code differ. Position 6 writes code 5 and shows 150%, while
    // position 0, reached below from 1, writes code 6 and shows "b/w".
    page->saturationSlider()->setValue(5);
    page->saturationSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(session.boardField("AWB_SPEED_SATURATION", "AWB_SPEED_SAT"), 5);
    QCOMPARE(page->saturationText()->text(), QString("150%"));
    page->saturationSlider()->setValue(1);
    page->saturationSlider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(session.boardField("AWB_SPEED_SATURATION", "AWB_SPEED_SAT"), 6);
    QCOMPARE(page->saturationText()->text(), QString("b/w"));
    page->monochromeBox()->setChecked(false);
    page->monochromeBox()->click();
    QCOMPARE(session.boardField("FORMAT_CONTROL", "MONOCHROME"), 1);

    // Another tool changes saturation: the slider follows.
    session.otherToolWrites("AWB_SPEED_SATURATION",
                            uint16_t((session.board("AWB_SPEED_SATURATION") & ~7) | 2));
    // Code 2 belongs to position 3, one above the code. The write kept the bits above the lowest
    // three as they were.
    QCOMPARE(page->saturationSlider()->value(), 3);
}

void SocColourPagesTest::fullRangeRewritesBothTablesWithoutSwitchingContext() {
    SocSession session("Tundra", "ZI-S108SOC.sdat");
    auto* page = session.show<CSC_GammaPage>("9");
    QVERIFY(page);
    // isVisible is false for a child whose page is not on screen, so the label is required to be
    // visible just when the page itself is.
    QVERIFY(page->contextLabel()->isVisible() || !page->isVisible());
    QCOMPARE(page->contextLabel()->text(), QString("Context A"));
    // Table A at 0.45 and table B at 1.00, both limited, written as this page would.
    const auto writeTable = [&](const char* prefix, double gamma, bool full) {
        // Fills a table directly on the board. Pair 0 of prefix "GAMMA_A_" is register
        // GAMMA_A_Y1_Y2 and pair 4 is GAMMA_A_Y9_Y10, with the odd knee in the low byte and the
        // even one in the high byte.
        const GammaKnees knees = ComputeGammaKnees(gamma, full, ZI_S108_SOC);
        for (int pair = 0; pair < 5; ++pair) {
            const std::string reg = std::string(prefix) + "Y" + std::to_string(2 * pair + 1) +
                                    "_Y" + std::to_string(2 * pair + 2);
            QVERIFY(session.boards->board(0)->setSensorRegister(
                reg, uint16_t(knees[2 * pair] | knees[2 * pair + 1] << 8)));
        }
    };
    writeTable("GAMMA_A_", 0.45, false);
    writeTable("GAMMA_B_", 1.00, false);
    // The tables were set on the board without the document, so it has to read the registers again
    // before OnSetActive lets the page work out the gamma from them.
    session.document->ReadAllRegisters();
    page->OnSetActive();
    // Position 9 is the 0.45 of table A, the table in use, and not the 1.00 of table B.
    QCOMPARE(page->gammaSlider()->value(), 9);

    // From here on writes holds what the click on full range causes.
    session.writes.clear();
    page->fullRangeButton()->click();
    const auto knees = [&](const char* prefix) {
        GammaKnees read{};
        for (int k = 0; k < 10; ++k) {
            // Integer division rounds k down to its pair: k = 5 gives 5 / 2 * 2 + 1 = 5, so the
            // register is Y5_Y6 and the field in it is Y6.
            const std::string reg = std::string(prefix) + "Y" + std::to_string(k / 2 * 2 + 1) +
                                    "_Y" + std::to_string(k / 2 * 2 + 2);
            read[k] = session.boardField(reg.c_str(), ("Y" + std::to_string(k + 1)).c_str());
        }
        return read;
    };
    // Each table has to keep its own gamma. The page shows 0.45 from table A, yet table B must be
    // recomputed at 1.00 and not be given the displayed value.
    QCOMPARE(knees("GAMMA_A_"), ComputeGammaKnees(0.45, true, ZI_S108_SOC));
    QCOMPARE(knees("GAMMA_B_"), ComputeGammaKnees(1.00, true, ZI_S108_SOC));
    QCOMPARE(knees("GAMMA_A_")[9], 254);
    // Switching CONTEXT_CONTROL to reach the other table would change the picture during the
    // rewrite, so its name must not appear among the writes.
    for (const std::string& reg : session.writes)
        QVERIFY2(reg != "CONTEXT_CONTROL", "the live table selection was switched");
    QVERIFY(page->fullRangeButton()->isChecked());
    QCOMPARE(page->gammaText()->text(), QString("0.45"));

    // Another tool selects table B: the page shows B's gamma and context.
    const zi_bitfield_t* context = FindRegisterBitfield(
        FindSensorRegister(session.camera, "CONTEXT_CONTROL"), "GAMMA_TABLE_CONTEXT");
    QVERIFY(context);
    session.otherToolWrites("CONTEXT_CONTROL",
                            uint16_t(session.board("CONTEXT_CONTROL") | context->bitmask));
    QCOMPARE(page->contextLabel()->text(), QString("Context B"));
    QCOMPARE(page->gammaSlider()->value(), 20);
}

void SocColourPagesTest::gammaFollowsOtherToolsAndDefaultsRestore() {
    SocSession session("KOTA2", "ZI-S102SOC.sdat");
    auto* page = session.show<CSC_GammaPage>("9");
    QVERIFY(page);
    page->limitedRangeButton()->click(); // writes gamma 0.60 at limited range
    QCOMPARE(page->gammaSlider()->value(), 12);
    QVERIFY(page->customGammaBox()->isChecked());
    QCOMPARE(session.boardField("GAMMA_Y1_Y2", "Y1"), 0); // the family's offset

    // A preset writes the knees of 0.80: the page recognises them.
    const GammaKnees knees = ComputeGammaKnees(0.80, false, ZI_S102_SOC);
    const char* regs[] = {"GAMMA_Y1_Y2", "GAMMA_Y3_Y4", "GAMMA_Y5_Y6", "GAMMA_Y7_Y8",
                          "GAMMA_Y9_Y10"};
    // The registers are written one by one and the page hears of each write, so in between it sees
    // a mix of old and new knees. The gamma is checked after the fifth, when the curve is
    // complete.
    for (int pair = 0; pair < 5; ++pair)
        session.otherToolWrites(regs[pair], uint16_t(knees[2 * pair] | knees[2 * pair + 1] << 8));
    QCOMPARE(page->gammaSlider()->value(), 16);
    QCOMPARE(page->gammaText()->text(), QString("0.80"));

    // Unchecking restores the seven registers' defaults.
    page->customGammaBox()->click();
    // Samples the defaults: the two range registers and the first and last pair of knees.
    for (const char* reg : {"LUMA_OFFSET", "CLIPPING_LIM_OUT_LUMA", "GAMMA_Y1_Y2", "GAMMA_Y9_Y10"})
        QCOMPARE(session.board(reg), FindSensorRegister(session.camera, reg)->default_val);
    QVERIFY(!page->customGammaBox()->isChecked());
}

void SocColourPagesTest::cifSocTableAndItsGammaControl() {
    SocSession session("KOTA2", "ZI-S101SOC.sdat");
    auto* page = session.show<CSC_GammaPage>("9");
    QVERIFY(page);
    // This sensor's slider ends one position earlier than the 6 reached on ZI-S104SOC above.
    QCOMPARE(page->saturationSlider()->maximum(), 5);
    QVERIFY(!page->customGammaBox()->isChecked());
    // GAMMA_CONTROL is inverted here: checking the box must leave it at 0, and unchecking it
    // further down must set it to 1.
    page->customGammaBox()->click();
    // The table went in and is in use; the page keeps the gamma it wrote.
    QCOMPARE(session.boardField("MODE_CONTROL", "GAMMA_CONTROL"), 0);
    QVERIFY(page->customGammaBox()->isChecked());
    QCOMPARE(page->gammaSlider()->value(), 12);
    QVERIFY(session.notices.isEmpty());
    page->customGammaBox()->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "GAMMA_CONTROL"), 1);
    QVERIFY(!page->customGammaBox()->isChecked());
}

void SocColourPagesTest::matrixEncodesRefusesAndHolds() {
    SocSession session("Tundra", "ZI-S108SOC.sdat");
    auto* page = session.show<CSC_MatrixPage>("8");
    QVERIFY(page);
    QVERIFY(page->defaultButton()->isVisibleTo(page));
    // Answers are used in order: 1.5 and -0.25 for K2 and its delta, then three entries that must
    // write nothing, then 15.9 for K3. More answers are put in later, so the order of the typeInto
    // calls matters.
    ScriptedEntry script{{QString("1.5"), QString("-0.25"), QString("16"), QString("abc"),
                          std::nullopt, QString("15.9")}};
    // std::ref makes the page call this very object. A copy would advance its own position, and
    // the answers added later would not reach it.
    page->SetValueEntryRunner(std::ref(script));

    typeInto(page->edit(MatrixGroup::Base, 2));
    // Drops the writes of the base entry, so the list below is that of the single delta entry.
    // Entering a delta writes the base's sign, scale and coefficient registers again too.
    session.writes.clear();
    typeInto(page->edit(MatrixGroup::Delta, 2));
    // The five writes of a coefficient sit inside the sensor's synchronised-change hold.
    const std::vector<std::string> inHold = {"RESET_REG",
                                             "BASE_MATRIX_SIGNS",
                                             "BASE_MATRIX_SCALE_K1_K5",
                                             "BASE_MATRIX_COEF_K2",
                                             "DELTA_COEFS_SIGNS",
                                             "DELTA_MATRIX_COEF_D2",
                                             "RESET_REG"};
    QVERIFY(session.writes == inHold);
    QCOMPARE(session.boardField("RESET_REG", "SYNC_CHANGES"), 0);
    // The stored number is the value times 16 times 2 to the power of the scale. At scale 3 that
    // is a factor of 128: 1.5 gives 192 and the delta 0.25 gives 32, with the signs kept in
    // separate registers.
    QCOMPARE(session.boardField("BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K2"), 3);
    QCOMPARE(int(session.board("BASE_MATRIX_COEF_K2")), 192);
    QCOMPARE(int(session.board("DELTA_MATRIX_COEF_D2")), 32);
    QCOMPARE(session.boardField("BASE_MATRIX_SIGNS", "BASE_MATRIX_SIGN_K2"), 0);
    QCOMPARE(session.boardField("DELTA_COEFS_SIGNS", "DELTA_COEFS_SIGN_D2"), 1);
    QCOMPARE(page->edit(MatrixGroup::Base, 2)->text(), QString("1.500"));
    QCOMPARE(page->edit(MatrixGroup::Delta, 2)->text(), QString("-0.250"));
    // Red-rich is the base minus half the delta and blue-rich the base plus half of it: 1.5 +
    // 0.125 = 1.625 and 1.5 - 0.125 = 1.375.
    QCOMPARE(page->edit(MatrixGroup::RedRich, 2)->text(), QString("1.625"));
    QCOMPARE(page->edit(MatrixGroup::BlueRich, 2)->text(), QString("1.375"));

    // 16 is refused with feedback, text that is no number and Escape write nothing.
    session.writes.clear();
    typeInto(page->edit(MatrixGroup::Base, 2));
    typeInto(page->edit(MatrixGroup::Base, 2));
    typeInto(page->edit(MatrixGroup::Base, 2));
    QVERIFY(session.writes.empty());
    QCOMPARE(page->edit(MatrixGroup::Base, 2)->text(), QString("1.500"));
    QCoreApplication::processEvents();
    QVERIFY(session.notices.join("\n").contains("between -16 and 16"));

    // 15.9 on K3 fits only at scale 0, after its delta is cleared.
    script.answers.insert(script.answers.begin() + int(script.next), QString("0"));
    typeInto(page->edit(MatrixGroup::Delta, 3));
    typeInto(page->edit(MatrixGroup::Base, 3));
    QCOMPARE(session.boardField("BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K3"), 0);
    // At scale 0 the factor is 16: 15.9 * 16 = 254.4 is stored as 254, and 254 / 16 reads back as
    // 15.875. The field shows the stored value, not the typed one.
    QCOMPARE(int(session.board("BASE_MATRIX_COEF_K3")), 254);
    QCOMPARE(page->edit(MatrixGroup::Base, 3)->text(), QString("15.875"));

    // A red-rich value keeps blue-rich and recomputes base and delta.
    const QString blueBefore = page->edit(MatrixGroup::BlueRich, 5)->text();
    // The script is used up at this point, so the answer added at the end is the next one taken.
    script.answers.push_back(QString("0.5"));
    typeInto(page->edit(MatrixGroup::RedRich, 5));
    QCOMPARE(page->edit(MatrixGroup::BlueRich, 5)->text(), blueBefore);

    // The switches write their bits.
    page->manualWhiteBalanceBox()->setChecked(false);
    page->manualWhiteBalanceBox()->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "MANUAL_WHITE_BALANCE"), 1);
}

void SocColourPagesTest::matrixWithoutK1SignAndDefault() {
    SocSession session("KOTA2", "ZI-S104SOC.sdat");
    auto* page = session.show<CSC_MatrixPage>("8");
    QVERIFY(page);
    // This family offers no "Default" button, which is why that part of the test needs a session
    // on the other sensor. isVisibleTo asks about the button relative to its page, whether or not
    // the page is on screen.
    QVERIFY(!page->defaultButton()->isVisibleTo(page));
    ScriptedEntry script{{QString("-0.5"), QString("0.5")}};
    page->SetValueEntryRunner(std::ref(script));
    // K1 has no sign bit on this sensor, so -0.5 must leave the register alone and produce a
    // notice naming K1. The positive 0.5 that follows is accepted.
    const uint16_t before = session.board("BASE_MATRIX_COEF_K1");
    session.writes.clear();
    typeInto(page->edit(MatrixGroup::Base, 1));
    QVERIFY(session.writes.empty());
    QCOMPARE(session.board("BASE_MATRIX_COEF_K1"), before);
    QCoreApplication::processEvents();
    QVERIFY(session.notices.join("\n").contains("K1"));
    typeInto(page->edit(MatrixGroup::Base, 1));
    QCOMPARE(page->edit(MatrixGroup::Base, 1)->text(), QString("0.500"));

    // "Default" on ZI-S108SOC: the description's values come back.
    SocSession tundra("Tundra", "ZI-S108SOC.sdat");
    auto* matrix = tundra.show<CSC_MatrixPage>("8");
    QVERIFY(matrix);
    // Moves one coefficient away on the board itself; the document then reads it back, so the
    // button starts from a value that has really changed.
    QVERIFY(tundra.boards->board(0)->setSensorRegister("BASE_MATRIX_COEF_K5", 3));
    tundra.document->ReadAllRegisters();
    matrix->defaultButton()->click();
    QCOMPARE(tundra.board("BASE_MATRIX_COEF_K5"),
             FindSensorRegister(tundra.camera, "BASE_MATRIX_COEF_K5")->default_val);
    QCOMPARE(tundra.board("BASE_MATRIX_SCALE_K6_K9"),
             FindSensorRegister(tundra.camera, "BASE_MATRIX_SCALE_K6_K9")->default_val);
}

void SocColourPagesTest::whiteBalancePagesByKind() {
    SocSession session("Tundra", "ZI-S108SOC.sdat");
    auto* page = session.show<CSC_SOC_WhiteBalance>("7");
    QVERIFY(page);
    ScriptedEntry script{{QString("1.5"), QString("3.0"), QString("-1"), QString("0.5")}};
    page->SetValueEntryRunner(std::ref(script));

    // control takes the row number of the page's table. The cast gives null if that row is a
    // different kind of control, hence the check.
    auto* red = qobject_cast<QLineEdit*>(page->control(4));
    QVERIFY(red);
    typeInto(red);
    // The gain is stored in units of 1/128: 1.5 * 128 = 192. The next entry, 3.0, would need 384,
    // so the 8-bit field takes 255, which reads back as 255 / 128 = 1.992.
    QCOMPARE(session.boardField("R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_R"), 192);
    QCOMPARE(red->text(), QString("1.500"));
    typeInto(red); // 3.0 is beyond the field: limited, with feedback
    QCOMPARE(session.boardField("R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_R"), 255);
    QCOMPARE(red->text(), QString("1.992"));
    typeInto(red); // negative: refused
    QCOMPARE(session.boardField("R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_R"), 255);
    QCOMPARE(red->text(), QString("1.992"));
    QCoreApplication::processEvents();
    // The limited value was written, and the notice says what: no failure.
    QVERIFY2(session.notices.join("\n").contains(
                 "R gain (R33:2): \"3.0\" is beyond what R_B_GAIN_MANUAL_WB.R_B_GAIN_MANUAL_WB_R "
                 "holds: 255 (1.992) was written."),
             qPrintable(session.notices.join("\n")));
    QVERIFY(session.notices.join("\n").contains("\"-1\""));
    auto* luma = qobject_cast<QLineEdit*>(page->control(12));
    typeInto(luma);
    // This field uses units of 1/256, not the 1/128 of the gains: 0.5 * 256 = 128.
    QCOMPARE(session.boardField("LUM_LIMITS_WB_STATS", "LUM_LOWER_LIMIT"), 128);

    // Inverted: unchecking "Enable Color Correction" writes 1.
    auto* colour = qobject_cast<QCheckBox*>(page->control(1));
    colour->setChecked(true);
    colour->click();
    QCOMPARE(session.boardField("MODE_CONTROL", "COLOR_PROCESSING"), 1);

    // "Default" restores the registers and shows them.
    page->defaultButton()->click();
    QCOMPARE(session.board("R_B_GAIN_MANUAL_WB"),
             FindSensorRegister(session.camera, "R_B_GAIN_MANUAL_WB")->default_val);
    // The expected text is formed from the field as it now stands on the board, so the check holds
    // whatever default the description gives.
    QCOMPARE(red->text(),
             QString::fromStdString(AwbValueText(
                 AwbKind::Gain128,
                 uint16_t(session.boardField("R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_R")))));

    // "White Balance Advanced": a whole number beyond its 4-bit field writes 15 and says so.
    auto* advancedBounds = session.show<CSC_SOC_WhiteBalance2>("7a");
    QVERIFY(advancedBounds);
    ScriptedEntry bounds{{QString("99")}};
    advancedBounds->SetValueEntryRunner(std::ref(bounds));
    // Forgets the notices of the first page, so the checks below judge this entry alone.
    session.notices.clear();
    typeInto(qobject_cast<QLineEdit*>(advancedBounds->control(14)));
    QCOMPARE(session.boardField("BOUND_AWB_WIN", "LEFT_BOUND_AWB_WIN"), 15);
    QCOMPARE(qobject_cast<QLineEdit*>(advancedBounds->control(14))->text(), QString("15"));
    QCoreApplication::processEvents();
    QVERIFY2(session.notices.join("\n").contains(
                 "\"99\" is beyond what BOUND_AWB_WIN.LEFT_BOUND_AWB_WIN holds: 15 was written."),
             qPrintable(session.notices.join("\n")));
    QVERIFY2(!session.notices.join("\n").contains("could not complete"),
             qPrintable(session.notices.join("\n")));

    // Radios: a value outside the group checks none; clicking writes the button's value.
    auto* developer = session.show<CSC_SOC_WhiteBalance3>("7b");
    QVERIFY(developer);
    // Clears bits 13 and 14. The resulting value belongs to none of the three radios in rows 34 to
    // 36, so all of them must be unchecked.
    session.otherToolWrites("AWB_ADVANCED_CONTROL_REG",
                            uint16_t(session.board("AWB_ADVANCED_CONTROL_REG") & ~0x6000));
    developer->OnSetActive();
    for (int row : {34, 35, 36})
        QVERIFY(!qobject_cast<QRadioButton*>(developer->control(row))->isChecked());
    auto* advanced = session.show<CSC_SOC_WhiteBalance4>("7c");
    QVERIFY(advanced);
    // The button's value and not its row goes into the register: row 47 writes 0 and row 49 writes
    // 2.
    qobject_cast<QRadioButton*>(advanced->control(47))->click();
    QCOMPARE(session.boardField("AWB_CR_CB_LIMITS", "REL_LIMIT"), 0);
    QVERIFY(qobject_cast<QRadioButton*>(advanced->control(47))->isChecked());
    qobject_cast<QRadioButton*>(advanced->control(49))->click();
    QCOMPARE(session.boardField("AWB_CR_CB_LIMITS", "REL_LIMIT"), 2);
    QVERIFY(!qobject_cast<QRadioButton*>(advanced->control(47))->isChecked());
    // Clicking the chosen radio again keeps it chosen: the group is never left with none.
    auto* chosen = qobject_cast<QRadioButton*>(advanced->control(49));
    // A real mouse press and release, 6 pixels from the left edge, so that it lands on the radio's
    // indicator and not on empty space beside a short label.
    QTest::mouseClick(chosen, Qt::LeftButton, {}, QPoint(6, chosen->height() / 2));
    QCOMPARE(session.boardField("AWB_CR_CB_LIMITS", "REL_LIMIT"), 2);
    QVERIFY(chosen->isChecked());
}

// Supplies main with the application object that widgets need. The class is declared in this .cpp,
// so the moc output has to be included after it.
QTEST_MAIN(SocColourPagesTest)
#include "soc_colour_pages_test.moc"
