// The black level, output size and register watch pages on simulated boards, through a real
// document and colour pipe, driven through their widgets on the offscreen platform.
#include "page_sim_session.h"

#include "black_level_page.h"
#include "size_page.h"
#include "tree_prop_sheet.h"
#include "watch_page.h"

#include "imaging/raw_unpack.h"
#include "sim/scene_renderer.h"
#include "imaging/pipe_params.h"

#include "testsupport/qt_field_room.h"
#include "testsupport/qt_number_convention.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>
#include <sstream>

using namespace zi::pages;
using zi::pages::test::PageSimSession;

namespace {

void activate(CSensorCtrlDlg& dialog, CSC_SensorControl* page) {
    CSCPropSheet* sheet = dialog.Sheet();
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        if (sheet->GetPage(i) == page)
            sheet->SetActivePage(i);
}

// The dialog on the session's sensor, with the page of `row` shown.
template <typename Page>
Page* showPage(CSensorCtrlDlg& dialog, PageSimSession& session, const char* row) {
    return zi::pages::test::ShowDialogPage<Page>(dialog, session, row);
}

void typeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

uint16_t fieldMask(_zi_camera_t* camera, const char* reg, const char* field) {
    const zi_bitfield_t* bitfield = zi_FindBitfield(camera, reg, field);
    return bitfield ? bitfield->bitmask : 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page's averages after `frames` measured frames, each refresh handled as the view does.
BlackAverages measured(PageSimSession& session, CSC_BlackLevel& page, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (!session.MeasureFrame())
            qFatal("no frame");
        page.OnRefresh();
    }
    const auto value = [&page](BlackChannel c) { return page.averageEdit(c)->text().toInt(); };
    return {.g1 = value(BlackChannel::G1),
            .g2 = value(BlackChannel::G2),
            .r = value(BlackChannel::R),
            .b = value(BlackChannel::B)};
}

// Measures frames, each refresh handled as the view does, until the pipe has stopped measuring;
// false when it still measures after the longest measurement the page can ask for.
bool measuredUntilIdle(PageSimSession& session, CSC_BlackLevel& page) {
    for (int i = 0; i <= kMaxBlackFrames + 2; ++i) {
        if (!session.MeasureFrame())
            return false;
        page.OnRefresh();
        if (session.pipe.GetParam(imaging::param::BlackLevelFrames) == 0) {
            // One more frame: nothing is measured and the page shows nothing left to measure.
            session.pipe.blackLevelMeasured = 0;
            if (!session.MeasureFrame())
                return false;
            page.OnRefresh();
            return session.pipe.blackLevelMeasured.load() == 0 &&
                   session.pipe.GetParam(imaging::param::BlackLevelFrames) == 0 &&
                   page.framesLeftEdit()->text() == "0";
        }
    }
    return false;
}

} // namespace

class LevelSizeWatchPagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testsupport::AdoptProgramNumberConvention(); }
    void blackLevelOffsetsMoveTheirOwnChannelAndTheWindowComesBack();
    void blackLevelSeekReachesTheTarget();
    void blackLevelReadsTheSensorsCodesWithTrueBlackOn();
    void blackLevelRefusesWhatItCannotServe();
    void outputSizePresetsAndSkipsChangeThePicture();
    void outputSizeRefusesPresetsOutsideTheArrayAndFollowsBitDepth();
    void watchPageListsPollsAndTellsFailuresOnce();
};

void LevelSizeWatchPagesTest::blackLevelOffsetsMoveTheirOwnChannelAndTheWindowComesBack() {
    PageSimSession session("ZI-S108.sdat");
    _zi_camera_t* camera = session.camera;
    camera->updateFrameSize(camera, 0, 0, 8, 0);
    QCOMPARE(camera->sensor->imageType, int(ZI_BAYER_8));
    // The user's window: the default one, skipped by 2 in context A.
    const uint16_t skip2 = fieldMask(camera, "READ_MODE_A", "ROW_SKIP") |
                           fieldMask(camera, "READ_MODE_A", "COLUMN_SKIP");
    QVERIFY(skip2 != 0);
    QVERIFY(session.document->WriteRegisterByName(
        "READ_MODE_A", uint16_t(session.boardValue("READ_MODE_A") | skip2)));
    const uint16_t userWindow[4] = {
        session.boardValue("COL_WINDOW_SIZE_REG"), session.boardValue("ROW_WINDOW_SIZE_REG"),
        session.boardValue("ROW_WINDOW_START_REG"), session.boardValue("COL_WINDOW_START_REG")};
    const uint16_t userReadModeA = session.boardValue("READ_MODE_A");

    auto dialog = std::make_unique<CSensorCtrlDlg>();
    auto* page = showPage<CSC_BlackLevel>(*dialog, session, "14");
    QVERIFY(page);
    QCOMPARE(dialog->BlackLevelPage(), static_cast<CSC_SensorControl*>(page));
    page->manualBox()->click();
    QCoreApplication::processEvents(); // the watchers' posts of the page's own writes
    QVERIFY(page->InManualMode());
    QCOMPARE(session.boardValue("COL_WINDOW_START_REG"), uint16_t(0));
    QCOMPARE(session.boardValue("READ_MODE_A") & skip2, 0);
    QVERIFY(page->offsetEdit(BlackChannel::R)->isEnabled());

    // All four lifted off the floor first, so a rise is not hidden where the black is clipped.
    page->linkBox()->click();
    typeInto(page->offsetEdit(BlackChannel::G1), "20");
    page->linkBox()->click();
    const BlackAverages before = measured(session, *page, 3);
    QVERIFY(before.r > 0 && before.g1 > 0);
    typeInto(page->offsetEdit(BlackChannel::R), "60");
    QCOMPARE(session.boardValue("CAL_R"), uint16_t(60));
    const BlackAverages after = measured(session, *page, 3);
    // The averages are the sensor's codes: the offset's rise of 40 codes, whatever the pipe
    // takes away for true black afterwards.
    const double rise = 40;
    QVERIFY2(std::abs(after.r - before.r - rise) <= 1,
             qPrintable(QString("R %1 -> %2").arg(before.r).arg(after.r)));
    QVERIFY(std::abs(after.g1 - before.g1) <= 1);
    QVERIFY(std::abs(after.g2 - before.g2) <= 1);
    QVERIFY(std::abs(after.b - before.b) <= 1);

    // A measurement ends after its frames and measures nothing more until asked again.
    typeInto(page->framesEdit(), "-5");
    QCOMPARE(page->framesEdit()->text(), QString("0"));
    QVERIFY(measuredUntilIdle(session, *page));
    typeInto(page->framesEdit(), "1000");
    QCOMPARE(page->framesEdit()->text(), QString("256"));
    QCOMPARE(session.pipe.GetParam(imaging::param::BlackLevelFrames), 257);
    typeInto(page->framesEdit(), "4");
    QVERIFY(measuredUntilIdle(session, *page));

    // Linked: one edit sets all four.
    page->linkBox()->click();
    typeInto(page->offsetEdit(BlackChannel::G2), "10");
    for (BlackChannel channel : kBlackChannels) {
        QCOMPARE(page->offsetEdit(channel)->text(), QString("10"));
        QCOMPARE(page->offsetSlider(channel)->value(), 10);
        QCOMPARE(session.boardValue(CalibrationRegister(channel)), uint16_t(10));
    }
    // Out of range is clamped, not wrapped.
    typeInto(page->offsetEdit(BlackChannel::R), "300");
    QCOMPARE(page->offsetEdit(BlackChannel::R)->text(), QString("127"));
    QCOMPARE(session.boardValue("CAL_G1"), uint16_t(127));

    page->manualBox()->click();
    QVERIFY(!page->InManualMode());
    QCOMPARE(session.boardValue("CAL_CTRL") & 1, 0);
    const char* const windowRegs[4] = {"COL_WINDOW_SIZE_REG", "ROW_WINDOW_SIZE_REG",
                                       "ROW_WINDOW_START_REG", "COL_WINDOW_START_REG"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(session.boardValue(windowRegs[i]), userWindow[i]);
    QCOMPARE(session.boardValue("READ_MODE_A"), userReadModeA);

    // Closing the dialog in manual mode gives the window back as well.
    page->manualBox()->click();
    QCoreApplication::processEvents();
    QVERIFY(page->InManualMode());
    dialog->close();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(session.boardValue(windowRegs[i]), userWindow[i]);
    QCOMPARE(session.boardValue("READ_MODE_A"), userReadModeA);
}

void LevelSizeWatchPagesTest::blackLevelSeekReachesTheTarget() {
    struct Case {
        const char* name;
        bool calG1ReadOnly;
        int target;
        bool dropEverySecondPost;
        const char* status;
    };
    const Case cases[] = {
        {"reachable", false, 40, false, "Found"},
        {"every second post lost", false, 40, true, "Found"},
        {"above the level at +127", false, 250, false, "Too big"},
        {"CAL_G1 keeps its value", true, 40, false, "ERROR 1"},
    };
    const std::string s107 = readFile(std::string(ZI_SOURCE_DIR) + "/sensor_data/ZI-S107.sdat");
    for (const Case& c : cases) {
        std::string text = s107;
        if (c.calG1ReadOnly) {
            const std::string rw = "CAL_G1 = {0x60, SENSOR, 0x07FF, RW,";
            const size_t at = text.find(rw);
            QVERIFY(at != std::string::npos);
            text.replace(at, rw.size(), "CAL_G1 = {0x60, SENSOR, 0x07FF, RO,");
        }
        PageSimSession session("ZI-S107.sdat", text);
        _zi_camera_t* camera = session.camera;
        session.pipe.SetParam(imaging::param::BitDepth, 8); // as "Output Size" sets it
        QCOMPARE(camera->sensor->imageType, int(ZI_BAYER_8));
        CSensorCtrlDlg dialog;
        auto* page = showPage<CSC_BlackLevel>(dialog, session, "14");
        QVERIFY(page);
        page->manualBox()->click();
        QCoreApplication::processEvents();
        QVERIFY(page->seekBox()->isEnabled());
        page->seekBox()->click();
        typeInto(page->targetEdit(), QString::number(c.target));
        page->sampleButton()->click();
        QCOMPARE(page->statusEdit()->text(), QString("Seeking..."));
        int frames = 0;
        while (page->statusEdit()->text() == "Seeking..." && frames < 600) {
            QVERIFY(session.MeasureFrame());
            if (!c.dropEverySecondPost || frames % 2 == 1)
                page->OnRefresh();
            ++frames;
        }
        QCOMPARE(page->statusEdit()->text(), QString(c.status));
        if (std::string_view(c.status) != "Found")
            continue;
        // The dark level it leaves: the two measured rows (5 and 6, above the default window's
        // start) of the next frame, in the sensor's 8-bit codes as the board sent them.
        QCOMPARE(session.boardValue("ROW_WINDOW_START_REG"), uint16_t(0));
        QVERIFY(session.MeasureFrame());
        const uint32_t width = session.raw.geometry.width;
        const uint8_t* codes = session.raw.bytes.get();
        // Over the centred strip of 512 the page measures; the seek stops within a code of the
        // target on the averages it shows (each rounded, their mean truncated), so the codes'
        // own mean lies from half a code below that band to just under one and a half above it.
        const uint32_t start = ((width - 512) / 2) & ~1u;
        double sum = 0;
        for (uint32_t y = 5; y < 7; ++y)
            for (uint32_t x = start; x < start + 512; ++x)
                sum += codes[y * width + x];
        const double mean = sum / (512.0 * 2);
        QVERIFY2(mean - c.target >= -1.5 && mean - c.target < 2.5, qPrintable(QString::number(mean)));
    }
}

// True Black takes the sensor's black off the picture; the page still reads the black the
// sensor delivers (the simulated ZI-S108's, with no calibration offset), with it on and off.
void LevelSizeWatchPagesTest::blackLevelReadsTheSensorsCodesWithTrueBlackOn() {
    namespace param = imaging::param;
    PageSimSession session("ZI-S108.sdat");
    _zi_camera_t* camera = session.camera;
    camera->updateFrameSize(camera, 0, 0, 8, 0);
    QCOMPARE(session.pipe.GetParam(param::TrueBlackEnable), 1);
    QVERIFY(session.pipe.GetParam(param::TrueBlackLevel) > 0); // an offset really taken away
    auto dialog = std::make_unique<CSensorCtrlDlg>();
    auto* page = showPage<CSC_BlackLevel>(*dialog, session, "14");
    QVERIFY(page);
    page->manualBox()->click();
    QCoreApplication::processEvents();
    QVERIFY(page->InManualMode());
    page->sampleButton()->click();
    const BlackAverages on = measured(session, *page, 3);
    session.pipe.SetParam(param::TrueBlackEnable, 0);
    const BlackAverages off = measured(session, *page, 3);
    // The black the sensor's dark target (ROW_NOISE_CONSTANT 10 of 256) puts its 8-bit codes at.
    const double black = session.boards->board(0)->rawBlackLevel();
    QCOMPARE(black, 10.0);
    for (BlackChannel channel : kBlackChannels) {
        const QString name = QString::fromLatin1(CalibrationRegister(channel));
        QVERIFY2(std::abs(on.Of(channel) - off.Of(channel)) <= 1,
                 qPrintable(name + QString(": on %1, off %2").arg(on.Of(channel)).arg(off.Of(channel))));
        QVERIFY2(std::abs(on.Of(channel) - black) <= 2,
                 qPrintable(name + QString(": %1 against %2").arg(on.Of(channel)).arg(black)));
    }
    // In hexadecimal each average reads whole in its field.
    page->hexBox()->click();
    for (BlackChannel channel : kBlackChannels) {
        QLineEdit* edit = page->averageEdit(channel);
        QCOMPARE(edit->text(), QString::asprintf("0x%04x", unsigned(off.Of(channel))));
        QVERIFY2(testsupport::ShowsWholeText(edit),
                 qPrintable(QString("%1 px for \"%2\"").arg(testsupport::TextRoom(edit)).arg(edit->text())));
    }
}

void LevelSizeWatchPagesTest::blackLevelRefusesWhatItCannotServe() {
    {
        // At 10 bits manual mode is refused with one message and the check box stays clear.
        PageSimSession session("ZI-S107.sdat");
        CSensorCtrlDlg dialog;
        auto* page = showPage<CSC_BlackLevel>(dialog, session, "14");
        QVERIFY(page);
        QStringList messages;
        page->SetMessageRunner([&messages](const QString& text) { messages << text; });
        page->manualBox()->click();
        QCOMPARE(messages,
                 QStringList({"RUDEV does not currently support 10-bit sensor configuration."}));
        QVERIFY(!page->manualBox()->isChecked());
        QVERIFY(!session.pipe.blackLevelEnabled.load());
    }
    {
        // A description without CAL_B (it goes by another name): no page.
        std::string text = readFile(std::string(ZI_SOURCE_DIR) + "/sensor_data/ZI-S108.sdat");
        const size_t at = text.find("CAL_B = ");
        QVERIFY(at != std::string::npos);
        text.replace(at, 5, "CAL_X");
        PageSimSession session("ZI-S108.sdat", text);
        CSC_BlackLevel page;
        QVERIFY(!page.Init(&session.context));
    }
}

void LevelSizeWatchPagesTest::outputSizePresetsAndSkipsChangeThePicture() {
    struct Case {
        const char* sdat;
        int skipItems;
    };
    for (const Case& c : {Case{"ZI-S110.sdat", 3}, Case{"ZI-S108.sdat", 3}}) {
        PageSimSession session(c.sdat);
        _zi_camera_t* camera = session.camera;
        CSensorCtrlDlg dialog;
        auto* page = showPage<CSC_SizePage>(dialog, session, "20");
        QVERIFY(page);
        QCOMPARE(page->skipCombo()->count(), c.skipItems);
        QVERIFY(page->sizeRadio(kSizeDefault)->isChecked());
        const uint32_t centreColumn = page->GetDefaultWindow(2);
        const uint32_t centreRow = page->GetDefaultWindow(3);

        page->sizeRadio(kSizeQvga)->click();
        QCOMPARE(page->SizeRadioId(), kSizeQvga);
        QCOMPARE(page->PositionRadioId(), kPositionCentre);
        QCOMPARE(uint32_t(session.boardValue("COL_WINDOW_START_REG")), centreColumn - 160);
        QCOMPARE(uint32_t(session.boardValue("ROW_WINDOW_START_REG")), centreRow - 120);
        QCOMPARE(page->widthEdit()->text(), QString("320"));
        QCOMPARE(camera->sensor->width, 320u);
        QCOMPARE(camera->sensor->height, 240u);
        QVERIFY(session.Grab());

        page->skipCombo()->setCurrentIndex(1);
        emit page->skipCombo()->activated(1);
        QCOMPARE(camera->sensor->width, 160u);
        QCOMPARE(camera->sensor->height, 120u);
        QVERIFY(session.Grab());
        page->OnSetActive();
        QCOMPARE(page->skipCombo()->currentIndex(), 1);

        page->sizeRadio(kSizeDefault)->click();
        QCOMPARE(page->SizeRadioId(), kSizeDefault);
    }
}

void LevelSizeWatchPagesTest::outputSizeRefusesPresetsOutsideTheArrayAndFollowsBitDepth() {
    {
        // A default window of 352 x 288 from (4, 4): VGA around its centre would start before
        // the array's corner.
        std::string text = readFile(std::string(ZI_SOURCE_DIR) + "/sensor_data/ZI-S110.sdat");
        const auto setDefault = [&text](const std::string& reg, const char* value) {
            const size_t at = text.find(reg + " = {");
            QVERIFY(at != std::string::npos);
            const size_t field = text.find("0x", text.find("RW,", at));
            text.replace(field, 6, value);
        };
        setDefault("COL_WINDOW_SIZE_REG", "0x0160");
        setDefault("ROW_WINDOW_SIZE_REG", "0x0120");
        setDefault("COL_WINDOW_START_REG", "0x0004");
        setDefault("ROW_WINDOW_START_REG", "0x0004");
        PageSimSession session("ZI-S110.sdat", text);
        CSensorCtrlDlg dialog;
        auto* page = showPage<CSC_SizePage>(dialog, session, "20");
        QVERIFY(page);
        QCOMPARE(page->GetDefaultWindow(0), 352u);
        const uint16_t before = session.boardValue("COL_WINDOW_START_REG");
        QVERIFY(!page->sizeRadio(kSizeVga)->isEnabled());
        page->sizeRadio(kSizeVga)->click();
        QCOMPARE(session.boardValue("COL_WINDOW_START_REG"), before);
        QCOMPARE(session.boardValue("COL_WINDOW_SIZE_REG"), uint16_t(0x160));
        QVERIFY(page->sizeRadio(kSizeQcif)->isEnabled());
    }
    {
        // The 12-bit sensor can go down to 8 bits and back.
        PageSimSession session("ZI-S111.sdat");
        CSensorCtrlDlg dialog;
        auto* page = showPage<CSC_SizePage>(dialog, session, "20");
        QVERIFY(page);
        QCOMPARE(page->depthCombo()->count(), 3);
        QCOMPARE(page->depthCombo()->currentIndex(), 2);
        page->depthCombo()->setCurrentIndex(0);
        emit page->depthCombo()->activated(0);
        QCOMPARE(session.camera->sensor->pixelBits, 8u);
        page->OnRefresh();
        QCOMPARE(page->depthCombo()->currentIndex(), 0);
        page->depthCombo()->setCurrentIndex(2);
        emit page->depthCombo()->activated(2);
        QCOMPARE(session.camera->sensor->pixelBits, 12u);
    }
}

void LevelSizeWatchPagesTest::watchPageListsPollsAndTellsFailuresOnce() {
    PageSimSession session("ZI-S110.sdat");
    CSensorCtrlDlg dialog;
    QStringList notices;
    SensorCtrlServices services = session.services();
    services.postNotice = [&notices](const QString& text) { notices << text; };
    QVERIFY(dialog.OnInitDialog(services));
    auto* page = dynamic_cast<CSC_WatchPage*>(dialog.PageOfRow("26"));
    QVERIFY(page);
    std::vector<uint32_t> started;
    int stops = 0;
    page->SetTimerRunner(
        {[&started](uint32_t ms) { started.push_back(ms); }, [&stops] { ++stops; }});
    activate(dialog, page);
    dialog.show();
    QCoreApplication::processEvents();
    QCOMPARE(page->list()->columnWidth(0), 220);
    QCOMPARE(page->list()->columnWidth(1), 58);

    // A rate chosen with an empty list starts a timer whose ticks read nothing.
    page->rateCombo()->setCurrentIndex(2);
    emit page->rateCombo()->activated(2);
    QCOMPARE(started, std::vector<uint32_t>{250});
    session.reads = 0;
    page->OnTimer(CSC_WatchPage::kTimerId);
    QCOMPARE(session.reads, 0);

    const int gain = page->registerCombo()->findText("GAIN", Qt::MatchContains);
    QVERIFY(gain >= 0);
    page->registerCombo()->setCurrentIndex(gain);
    for (int i = 0; i < 101; ++i)
        page->addButton()->click();
    QCOMPARE(page->list()->topLevelItemCount(), 100);
    QCOMPARE(page->list()->topLevelItem(0)->text(1), QString("--"));
    QCOMPARE(started.size(), size_t{1}); // already running

    const zi_reg_t* reg = page->Model().Rows().front().reg;
    QVERIFY(session.boards->board(0)->setSensorRegister(reg->unique_desc, 0x3A));
    page->OnTimer(CSC_WatchPage::kTimerId);
    QCOMPARE(page->list()->topLevelItem(99)->text(1), QString("0x003A"));
    // A change made elsewhere shows at the next tick.
    QVERIFY(session.document->WriteRegisterByName(reg->unique_desc, 0x3B));
    page->OnTimer(CSC_WatchPage::kTimerId);
    QCOMPARE(page->list()->topLevelItem(0)->text(1), QString("0x003B"));

    // Failing reads: "error" in every row and one notice, however many ticks.
    session.failReads = true;
    page->OnTimer(CSC_WatchPage::kTimerId);
    page->OnTimer(CSC_WatchPage::kTimerId);
    QCoreApplication::processEvents();
    page->OnTimer(CSC_WatchPage::kTimerId);
    QCoreApplication::processEvents();
    QCOMPARE(page->list()->topLevelItem(0)->text(1), QString("error"));
    QCOMPARE(notices.size(), 1);
    session.failReads = false;

    // Hidden, the page reads nothing.
    page->hide();
    session.reads = 0;
    page->OnTimer(CSC_WatchPage::kTimerId);
    QCOMPARE(session.reads, 0);
    page->show();

    // Remove without a selection takes row 0; removing the last row stops the polling.
    page->list()->clearSelection();
    page->list()->topLevelItem(0)->setText(0, "first");
    page->removeButton()->click();
    QCOMPARE(page->list()->topLevelItemCount(), 99);
    QVERIFY(page->list()->topLevelItem(0)->text(0) != "first");
    page->addButton()->click();
    QCOMPARE(page->list()->topLevelItemCount(), 100);
    while (page->list()->topLevelItemCount() > 0)
        page->removeButton()->click();
    QCOMPARE(stops, 1);
    QCOMPARE(page->TimerId(), 0);
    page->addButton()->click();
    QCOMPARE(started.back(), 250u);
}

QTEST_MAIN(LevelSizeWatchPagesTest)
#include "level_size_watch_pages_test.moc"
