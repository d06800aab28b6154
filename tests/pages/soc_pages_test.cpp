// The system-on-chip pages (context control, zoom and pan, the Tundra debug page) driven through
// their widgets on the offscreen platform, against simulated boards through a real document:
// what they write, what the board then streams, and what they show.
#include "context_control_page.h"
#include "sensor_control_page.h"
#include "tundra_debug_page.h"
#include "zoom_pan_page.h"

#include "soc_session.h"

#include "device_services.h"
#include "imaging/color_pipe.h"
#include "imaging/sensor_control_link.h"
#include "sensorctl/register_access.h"
#include "shell/image_doc.h"
#include "shell/ini_settings.h"
#include "shell/shell_prompt.h"
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include "testsupport/qt_number_convention.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace soctest;

class SocPagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testsupport::AdoptProgramNumberConvention(); }
    void pagesFitTheirSensorsAndBoards();
    void contextPageShowsAndSwitchesContexts();
    void contextSwitchChangesTheFrame();
    void blankValuesAreReadStrictlyAndLimited();
    void zoomWindowMagnifiesWherePanSays();
    void dragWritesSeldomAndPresetsResize();
    void tundraPageDumpsTheLogAndAsksBeforeReset();
};

void SocPagesTest::pagesFitTheirSensorsAndBoards() {
    struct Row {
        const char* board;
        const char* file;
        int bypass;
        bool zoomPan, contextControl, tundra;
        bool centreShown, reducerShown;
    };
    const Row rows[] = {
        {"Tundra", "ZI-S108SOC.sdat", 0, true, true, true, true, true},
        {"Tundra", "ZI-S108SOC.sdat", 1, false, true, true, false, false},
        {"KOTA2", "ZI-S108SOC.sdat", 0, true, true, false, true, true},
        {"Tundra", "ZI-S105SOC.sdat", 0, true, true, true, true, true},
        {"Tundra", "ZI-S104SOC.sdat", 0, true, false, false, false, false},
        {"KOTA2", "ZI-S110.sdat", 0, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        const QString where = QString("%1 %2 bypass %3").arg(row.board, row.file).arg(row.bypass);
        Session s(row.board, row.file, row.bypass);
        CSC_SOC_ZoomPan zoomPan;
        CSC_S108SOC_ContextControl contextPage;
        CSC_Tundra_Debug tundra;
        QVERIFY2(zoomPan.Init(&s.context) == row.zoomPan, qPrintable(where));
        QVERIFY2(contextPage.Init(&s.context) == row.contextControl, qPrintable(where));
        QVERIFY2(tundra.Init(&s.context) == row.tundra, qPrintable(where));
        if (row.zoomPan) {
            zoomPan.EnsureWindow();
            QVERIFY2(!zoomPan.centreBox()->isHidden() == row.centreShown, qPrintable(where));
            QVERIFY2(!zoomPan.zoomInBox()->isHidden() == row.reducerShown, qPrintable(where));
            QVERIFY2(!zoomPan.zoomOutBox()->isHidden() == row.reducerShown, qPrintable(where));
        }
    }
}

void SocPagesTest::contextPageShowsAndSwitchesContexts() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    CSC_S108SOC_ContextControl page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    QVERIFY(page.OnSetActive());
    // Power-on: CONTEXT_CONTROL selects A everywhere.
    QVERIFY(page.radio(kResizeContext, 0)->isChecked());
    QVERIFY(page.horzBlankEdit(0)->isEnabled());
    QCOMPARE(page.horzBlankEdit(1)->text(), QString("132"));

    // The snapshot program's configuration (all B at power-on) without the blank selections.
    activate(page.configCombo(), 1);
    QCOMPARE(page.State().configRegister, std::string("SNAPSHOT_PROGRAM_CONFIG"));
    QVERIFY(!page.radio(kHBlankSelect, 0)->isEnabled());
    QVERIFY(!page.vertBlankEdit(1)->isEnabled());
    for (int row = kReadModeContext; row < kContextSelectionCount; ++row)
        QVERIFY2(page.radio(row, 1)->isChecked(), kContextSelectionFields[row]);
    activate(page.configCombo(), 0);

    // "Bayer 8+2" for B: the two-clock bypass of context B; read back it shows again.
    const int restartsBefore = s.restarts;
    activate(page.formatCombo(1), 7);
    QCOMPARE(s.boardField("FORMAT_OUTPUT_CONTROL2B", "BYPASS_IP"), uint16_t(1));
    QCOMPARE(s.boardField("FORMAT_OUTPUT_CONTROL2B", "BYPASS_10"), uint16_t(0));
    QCOMPARE(page.formatCombo(1)->currentText(), QString("Bayer 8+2"));
    QVERIFY(s.running);
    // Context A's format written: the stream restarts once, in the final format.
    activate(page.formatCombo(0), 1);
    QCOMPARE(s.restarts, restartsBefore + 2);
    QCOMPARE(s.boardField("FORMAT_OUTPUT_CONTROL2A", "OUTPUT_MODE"), uint16_t(1));
    QCOMPARE(s.boardField("FORMAT_OUTPUT_CONTROL2A", "RGB_FORMAT"), uint16_t(0));
    QCOMPARE(page.formatCombo(0)->currentText(), QString("RGB565"));

    // "B": every selection of CONTEXT_CONTROL, the defect context too, in one stream stop.
    const int beforeB = s.restarts;
    page.allBButton()->click();
    QCOMPARE(s.restarts, beforeB + 1);
    for (const char* field : kContextSelectionFields)
        QVERIFY2(s.boardField("CONTEXT_CONTROL", field) == 1, field);
    QVERIFY(page.radio(kDefectContext, 1)->isChecked());
    page.allAButton()->click();
    QCOMPARE(s.boardValue("CONTEXT_CONTROL"), uint16_t(0));

    // One radio: the read-mode context alone.
    page.radio(kReadModeContext, 1)->click();
    QCOMPARE(s.boardField("CONTEXT_CONTROL", "READ_MODE_CONTEXT"), uint16_t(1));
    QCOMPARE(s.boardField("CONTEXT_CONTROL", "RESIZE_CONTEXT"), uint16_t(0));

    // "Skip" of B: both skips of READ_MODE_B, the stream restarting once.
    const int beforeSkip = s.restarts;
    page.skipBox(1)->click();
    QCOMPARE(s.restarts, beforeSkip + 1);
    QCOMPARE(s.boardField("READ_MODE_B", "COLUMN_SKIP"), uint16_t(1));
    QCOMPARE(s.boardField("READ_MODE_B", "ROW_SKIP"), uint16_t(1));
    QVERIFY(!s.paused);
}

void SocPagesTest::contextSwitchChangesTheFrame() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    CSC_S108SOC_ContextControl page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.OnSetActive();
    QCOMPARE(s.camera->sensor->width, 640u);

    page.allBButton()->click();
    QCOMPARE(s.camera->sensor->width, 1280u);
    QCOMPARE(s.camera->sensor->height, 1024u);
    std::vector<uint8_t> full = s.grab();
    QVERIFY(!full.empty());
    // The whole chart: the white patch (18) bright and the black one (23) dark where the chart
    // puts them on the whole array.
    const QPointF white = patchCentre(18, 1280, 1024);
    const QPointF black = patchCentre(23, 1280, 1024);
    QVERIFY(lumaAt(full, 1280, int(white.x()), int(white.y())) >
            lumaAt(full, 1280, int(black.x()), int(black.y())) + 100);

    page.allAButton()->click();
    QCOMPARE(s.camera->sensor->width, 640u);
    QCOMPARE(s.camera->sensor->height, 480u);
    QVERIFY(!s.grab().empty());

    // RGB565 in context A (first byte RRRRRGGG): greys neutral, primaries dominant.
    activate(page.formatCombo(0), 1);
    QCOMPARE(s.camera->sensor->imageType, int32_t(ZI_RGB565));
    const std::vector<uint8_t> rgb = s.grab();
    QVERIFY(!rgb.empty());
    const auto colourAt = [&](int index) {
        const QPointF p = patchCentre(index, 640, 480);
        const size_t at = (static_cast<size_t>(p.y()) * 640 + static_cast<size_t>(p.x())) * 2;
        const uint16_t word = static_cast<uint16_t>(rgb[at] << 8 | rgb[at + 1]);
        return std::array<double, 3>{(word >> 11) / 31.0, ((word >> 5) & 63) / 63.0,
                                     (word & 31) / 31.0};
    };
    for (int grey : {19, 20, 21}) {
        const auto c = colourAt(grey);
        QVERIFY2(std::abs(c[0] - c[1]) < 0.1 && std::abs(c[2] - c[1]) < 0.1,
                 qPrintable(QString("grey %1: %2 %3 %4").arg(grey).arg(c[0]).arg(c[1]).arg(c[2])));
    }
    const std::vector<zi::sim::PatchColour>& patches = zi::sim::colourChartPatches();
    for (int primary : {12, 13, 14}) { // the blue, green and red patches of the chart's third row
        const zi::sim::PatchColour& p = patches[static_cast<size_t>(primary)];
        const double expected[3] = {p.red, p.green, p.blue};
        const int dominant = int(std::max_element(expected, expected + 3) - expected);
        const auto c = colourAt(primary);
        const int seen = int(std::max_element(c.begin(), c.end()) - c.begin());
        QCOMPARE(seen, dominant);
    }
}

void SocPagesTest::blankValuesAreReadStrictlyAndLimited() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    CSC_S108SOC_ContextControl page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.OnSetActive();
    QLineEdit* edit = page.horzBlankEdit(1);

    page.SetValueEntryRunner(answering("200"));
    QTest::keyClick(edit, Qt::Key_2);
    QCOMPARE(s.boardValue("HORZ_BLANK_B"), uint16_t(200));
    QCOMPARE(edit->text(), QString("200"));

    // 2048 does not fit the 11-bit register: limited to 2047 and said so (not masked to 0).
    page.SetValueEntryRunner(answering("2048"));
    QTest::keyClick(edit, Qt::Key_2);
    QCOMPARE(s.boardValue("HORZ_BLANK_B"), uint16_t(2047));
    QCOMPARE(edit->text(), QString("2047"));
    QVERIFY(page.blankNote()->text().contains("2047"));

    // Not a number, or Escape: nothing written, the field shows the register again.
    for (const std::optional<QString>& answer :
         {std::optional<QString>("12x"), std::optional<QString>()}) {
        page.SetValueEntryRunner([answer](QLineEdit*, const QString&) { return answer; });
        QTest::keyClick(edit, Qt::Key_1);
        QCOMPARE(s.boardValue("HORZ_BLANK_B"), uint16_t(2047));
        QCOMPARE(edit->text(), QString("2047"));
    }
}

void SocPagesTest::zoomWindowMagnifiesWherePanSays() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    // The chip's own auto exposure would answer the zoom window's other mean luma: off, so
    // the two views compare at one exposure.
    const zi_bitfield_t* autoExposure =
        FindRegisterBitfield(FindSensorRegister(s.camera, "MODE_CONTROL"), "AUTO_EXPOSURE");
    QVERIFY(autoExposure);
    const uint16_t exposureBit = autoExposure->bitmask;
    s.board().setSensorRegister("MODE_CONTROL", s.boardValue("MODE_CONTROL") & ~exposureBit);
    CSC_SOC_ZoomPan page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    QVERIFY(page.OnSetActive());
    QCOMPARE(page.State().zoom.width, 1280);
    QCOMPARE(page.State().output.width, 648);
    QCOMPARE(page.zoomCaption()->text(), QString("Zoom Window (R161,R164)"));
    const std::vector<uint8_t> whole = s.grab(); // 640 x 480 of the whole array
    QVERIFY(!whole.empty());

    // Typed values, as the user enters them: output 320 x 256 (a zoom never goes below its
    // output), then zoom 320 x 256 at (100, 80).
    const std::pair<QLineEdit*, const char*> steps[] = {
        {page.outputWidthEdit(), "320"}, {page.outputHeightEdit(), "256"},
        {page.zoomWidthEdit(), "320"},   {page.zoomHeightEdit(), "256"},
        {page.panXEdit(), "100"},        {page.panYEdit(), "80"},
    };
    for (const auto& [edit, text] : steps) {
        page.SetValueEntryRunner(answering(text));
        QTest::keyClick(edit, Qt::Key_1);
        QVERIFY2(!s.grab().empty(), text); // never a short frame after a write
    }
    QCOMPARE(s.boardValue("HORIZ_ZOOM_RESIZE_A"), uint16_t(320));
    QCOMPARE(s.boardValue("VERT_ZOOM_RESIZE_A"), uint16_t(256));
    QCOMPARE(s.boardValue("HORIZ_PAN_RESIZE_A"), uint16_t(100));
    QCOMPARE(s.boardValue("VERT_PAN_RESIZE_A"), uint16_t(80));
    QCOMPARE(s.boardValue("HORIZ_SIZE_RESIZE_A"), uint16_t(320));
    QCOMPARE(s.boardValue("VERT_SIZE_RESIZE_A"), uint16_t(256));
    QCOMPARE(s.prompt.warnings, 0); // no step broke the resizer's combination rule

    // The frame (the size less the 8 columns and 7 rows the colour pipe drops) is the zoom
    // window at full scale: each patch inside it sits where the pan puts it and is as bright as
    // in the whole-chart view at half scale.
    const int width = int(s.camera->sensor->width);
    QCOMPARE(width, 312);
    QCOMPARE(int(s.camera->sensor->height), 249);
    const std::vector<uint8_t> zoomed = s.grab();
    QVERIFY(!zoomed.empty());
    int compared = 0;
    for (int index = 0; index < 24; ++index) {
        const QPointF c = patchCentre(index, 1280, 1024);
        if (c.x() < 120 || c.x() > 400 || c.y() < 100 || c.y() > 310)
            continue;
        const int inZoom = lumaAt(zoomed, width, int(c.x()) - 100, int(c.y()) - 80);
        const int inWhole = lumaAt(whole, 640, int(c.x() / 2), int(c.y() / 2));
        QVERIFY2(std::abs(inZoom - inWhole) < 20,
                 qPrintable(
                     QString("patch %1: %2 zoomed, %3 whole").arg(index).arg(inZoom).arg(inWhole)));
        ++compared;
    }
    QVERIFY(compared > 0);
}

void SocPagesTest::dragWritesSeldomAndPresetsResize() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    CSC_SOC_ZoomPan page;
    QVERIFY(page.Init(&s.context));
    page.resize(700, 400);
    page.EnsureWindow();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.OnSetActive();

    // Output preset "QVGA": the frame follows.
    const int qvga = page.outputPresets()->findText("QVGA");
    QVERIFY(qvga >= 0);
    activate(page.outputPresets(), qvga);
    QCOMPARE(s.boardValue("HORIZ_SIZE_RESIZE_A"), uint16_t(320));
    QCOMPARE(int(s.camera->sensor->width), 312);
    QVERIFY(!s.grab().empty());
    // Zoom preset "VGA": the zoom shrinks to 640 x 480 at the pan.
    activate(page.zoomPresets(), page.zoomPresets()->findText("VGA"));
    QCOMPARE(s.boardValue("HORIZ_ZOOM_RESIZE_A"), uint16_t(640));
    QCOMPARE(s.boardValue("VERT_ZOOM_RESIZE_A"), uint16_t(480));
    QVERIFY(!s.grab().empty());

    // Dragging the centre handle 50 steps: drawn as it goes, written seldom and at the end.
    ZoomPanDiagram* diagram = page.diagram();
    const ZoomPoint centre = page.State().zoomHandles[kZoomCentreHandle];
    const auto at = SensorToDiagram(page.State(), diagram->width(), diagram->height(), centre);
    QVERIFY(at.has_value());
    const int restartsBefore = s.restarts;
    QElapsedTimer dragTime;
    dragTime.start();
    QTest::mousePress(diagram, Qt::LeftButton, {}, QPoint(at->x, at->y));
    for (int i = 1; i <= 50; ++i)
        QTest::mouseMove(diagram, QPoint(at->x + i, at->y + i / 2));
    QTest::mouseRelease(diagram, Qt::LeftButton, {}, QPoint(at->x + 50, at->y + 25));
    // One write per 200 ms of dragging at most, and the one at the release; a slow machine
    // takes longer, never more writes per time.
    const qint64 allowed = 1 + dragTime.elapsed() / CSC_SOC_ZoomPan::kDragWriteIntervalMs;
    const int dragRestarts = s.restarts - restartsBefore;
    QVERIFY(dragRestarts >= 1);
    QVERIFY2(dragRestarts <= allowed && dragRestarts < 50,
             qPrintable(QString("%1 restarts in %2 ms").arg(dragRestarts).arg(dragTime.elapsed())));
    // The pan the page shows is the one the sensor holds, moved right and down.
    QVERIFY(page.State().panX > 0);
    QVERIFY(page.State().panY > 0);
    QCOMPARE(int(s.boardField("HORIZ_PAN_RESIZE_A", "HORIZ_PAN")), page.State().panX);
    QCOMPARE(int(s.boardField("VERT_PAN_RESIZE_A", "VERT_PAN")), page.State().panY);
    QVERIFY(!s.grab().empty());

    // Centring: the pans count from the middle, and a negative one is stored in the field.
    page.centreBox()->click();
    QCOMPARE(s.boardField("HORIZ_PAN_RESIZE_A", "CENTER"), uint16_t(1));
    page.SetValueEntryRunner(answering("-8"));
    QTest::keyClick(page.panXEdit(), Qt::Key_Minus);
    QCOMPARE(s.boardField("HORIZ_PAN_RESIZE_A", "HORIZ_PAN"), uint16_t(0x7F8));
    QVERIFY(!s.grab().empty());
    page.OnSetActive();
    QCOMPARE(page.State().panX, -8);
    QCOMPARE(page.panXEdit()->text(), QString("-8"));
}

void SocPagesTest::tundraPageDumpsTheLogAndAsksBeforeReset() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    CSC_Tundra_Debug page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();

    page.restartButton()->click();
    QCOMPARE(page.resultLabel()->text(), QString("Event log started."));
    for (uint16_t value : {0x90, 0x91, 0x92})
        QVERIFY(s.document->WriteRegisterByName("HORZ_BLANK_B", value));
    page.dumpButton()->click();
    const std::filesystem::path log = std::filesystem::absolute("boardlog.txt");
    QVERIFY(page.resultLabel()->text().contains(QString::fromStdString(log.string())));
    std::ifstream file(log);
    QVERIFY(file.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (!line.empty())
            lines.push_back(line);
    QVERIFY(!lines.empty());
    QVERIFY(lines.back().find("END_LOG") != std::string::npos);
    int writes = 0;
    for (const std::string& line : lines)
        if (line.find("WRITE") != std::string::npos)
            ++writes;
    QVERIFY2(writes >= 3, qPrintable(QString::number(writes)));

    const auto resetRequests = [&] {
        int count = 0;
        for (const zi::sim::LoggedRequest& r : s.board().takeRequestLog())
            if (r.request == 0xF0) {
                ++count;
                if (r.direction != zi::usbdrv::Direction::DeviceToHost || r.value != 0 ||
                    r.index != 0 || r.length != 1)
                    return -1;
            }
        return count;
    };
    bool answer = false;
    page.SetConfirmAsker([&answer](QWidget*, const QString&) { return answer; });
    s.board().startRequestLog();
    page.resetButton()->click();
    QCOMPARE(resetRequests(), 0);
    QCOMPARE(page.resultLabel()->text(), QString("VR_RESET not sent."));
    answer = true;
    s.board().startRequestLog();
    page.resetButton()->click();
    QCOMPARE(resetRequests(), 1);
    QVERIFY(page.resultLabel()->text().contains("answered"));
    s.board().failRequests(0xF0, 1);
    page.resetButton()->click();
    QVERIFY(page.resultLabel()->text().contains("failed"));
}

QTEST_MAIN(SocPagesTest)
#include "soc_pages_test.moc"
