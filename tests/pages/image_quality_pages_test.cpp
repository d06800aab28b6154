// The on-chip image-quality pages driven through their widgets on the offscreen platform against
// simulated boards through a real document: effects, flicker and the defect buffer on ZI-S108SOC,
// lens correction and noise reduction on ZI-S102SOC, the on-chip auto exposure on ZI-S103.
#include "effects_page.h"
#include "noise_page.h"
#include "s103_ae_pages.h"
#include "soc_defect_page.h"
#include "soc_lens_page.h"

#include "soc_session.h"

#include "imaging/pipe_params.h"
#include "sim/output_model.h"

#include "testsupport/qt_number_convention.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

using namespace soctest;

namespace {

// YCbCr 4:2:2 (Cb, Y0, Cr, Y1): the mean luma and chroma of a block around (x, y).
struct BlockMeans {
    double y = 0, cb = 0, cr = 0;
};
BlockMeans blockAt(const std::vector<uint8_t>& frame, int width, int x, int y, int half = 3) {
    BlockMeans m;
    int n = 0;
    for (int j = y - half; j <= y + half; ++j)
        for (int i = (x - half) & ~1; i <= x + half; i += 2) {
            const size_t at = (static_cast<size_t>(j) * width + i) * 2;
            m.cb += frame[at];
            m.y += (frame[at + 1] + frame[at + 3]) / 2.0;
            m.cr += frame[at + 2];
            ++n;
        }
    m.y /= n;
    m.cb /= n;
    m.cr /= n;
    return m;
}

// A frame rendered after the last change (the one in flight may predate it).
std::vector<uint8_t> freshFrame(Session& s) {
    s.grab();
    return s.grab();
}

// Counts the register writes that reach the document, by register name.
void countWrites(Session& s, std::map<std::string, int>& counts) {
    auto write = s.context.pfnWriteRegister;
    s.context.pfnWriteRegister = [write, &counts](const char* reg, uint16_t value) {
        ++counts[reg];
        return write(reg, value);
    };
}

void commit(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The luma of the frame where the picture shows array pixel (column, row) of a processed picture.
int lumaOfArrayPixel(Session& s, const std::vector<uint8_t>& frame, const zi::sim::DefectPixel& d) {
    std::optional<zi::sim::FramePixel> at;
    s.board().withOutputModel([&](zi::sim::OutputModel& m) {
        at = zi::sim::framePixelOf(m.output().scene, d.column, d.row);
    });
    if (!at)
        return -1;
    return lumaAt(frame, static_cast<int>(s.camera->sensor->width), static_cast<int>(at->x),
                  static_cast<int>(at->y));
}

} // namespace

class ImageQualityPagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testsupport::AdoptProgramNumberConvention(); }
    void effectsChangeThePictureAndLimitTypedValues();
    void flickerShowsTheSensorsTable();
    void defectBufferReadMarkedCorrectedAndFiled();
    void defectBufferCountBeyondTheList();
    void lensCorrectionBrightensTheCorners();
    void noiseReductionQuietsAFlatPatch();
    void s103AutoExposureFollowsDesiredBinAndWeights();
};

void ImageQualityPagesTest::effectsChangeThePictureAndLimitTypedValues() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    CSC_S108SOC_Effects page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.show();
    page.OnSetActive();
    // Mode 0: "Off", neither group nor "Hex".
    QVERIFY(page.modeRadio(5)->isChecked());
    QVERIFY(!page.crMagnitudeEdit()->isEnabled());
    QVERIFY(!page.thresholdSlider()->isEnabled());
    QVERIFY(!page.hexBox()->isEnabled());

    const int width = static_cast<int>(s.camera->sensor->width);
    const std::vector<uint8_t> plain = freshFrame(s);
    QVERIFY(!plain.empty());

    page.modeRadio(0)->click(); // mono
    QCOMPARE(s.boardField("EFFECTS_MODE", "EFFECTS_MODE"), uint16_t(1));
    const std::vector<uint8_t> mono = freshFrame(s);
    QVERIFY(!mono.empty());
    const size_t pictureBytes = size_t(width) * s.camera->sensor->height * 2;
    QVERIFY(mono.size() >= pictureBytes);
    for (size_t i = 0; i < pictureBytes; i += 2)
        QVERIFY2(std::abs(int(mono[i]) - 128) <= 2,
                 qPrintable(QString("byte %1: %2").arg(i).arg(int(mono[i]))));

    page.modeRadio(2)->click(); // negative
    const std::vector<uint8_t> negative = freshFrame(s);
    QVERIFY(!negative.empty());
    for (int patch : {0, 12, 18, 23}) {
        const QPointF p = patchCentre(patch, 640, 480);
        const BlockMeans before = blockAt(plain, width, int(p.x()), int(p.y()));
        const BlockMeans after = blockAt(negative, width, int(p.x()), int(p.y()));
        QVERIFY2(std::abs(after.y - (255 - before.y)) <= 3,
                 qPrintable(QString("patch %1: %2 then %3").arg(patch).arg(before.y).arg(after.y)));
    }

    page.modeRadio(1)->click(); // sepia: the groups follow the radio
    QVERIFY(page.crMagnitudeEdit()->isEnabled());
    QVERIFY(page.hexBox()->isEnabled());
    QVERIFY(!page.thresholdSlider()->isEnabled());
    for (const auto& [typed, note] : {std::pair{"0x7F", false}, {"127", false}, {"200", true}}) {
        commit(page.crMagnitudeEdit(), typed);
        QCOMPARE(s.boardField("EFFECTS_SEPIA", "EFFECTS_CR_MAGNITUDE"), uint16_t(127));
        QCOMPARE(page.crMagnitudeEdit()->text(), QString("127"));
        QCOMPARE(!page.note()->text().isEmpty(), note);
    }
    commit(page.cbMagnitudeEdit(), "30");
    if (!page.cbSignBox()->isChecked())
        page.cbSignBox()->click(); // Cb -30
    if (page.crSignBox()->isChecked())
        page.crSignBox()->click(); // Cr +127
    const std::vector<uint8_t> sepia = freshFrame(s);
    const BlockMeans tint = blockAt(sepia, width, 320, 240);
    QVERIFY2(std::abs(tint.cb - 98) <= 2 && std::abs(tint.cr - 255) <= 2,
             qPrintable(QString("Cb %1 Cr %2").arg(tint.cb).arg(tint.cr)));
    page.hexBox()->click();
    QCOMPARE(page.crMagnitudeEdit()->text(), QString("0x007F"));

    page.modeRadio(3)->click(); // solarize
    QVERIFY(page.thresholdSlider()->isEnabled());
    commit(page.thresholdEdit(), "300");
    QCOMPARE(page.thresholdSlider()->value(), 255);
    QCOMPARE(s.boardField("EFFECTS_MODE", "SOLARIZATION_THRESHOLD"), uint16_t(255));
    QVERIFY(!page.note()->text().isEmpty());
    commit(page.thresholdEdit(), "-5");
    QCOMPARE(page.thresholdSlider()->value(), 0);
    QCOMPARE(s.boardField("EFFECTS_MODE", "SOLARIZATION_THRESHOLD"), uint16_t(0));
    // Threshold 0: every luma above it is inverted, as with the negative.
    const std::vector<uint8_t> solarized = freshFrame(s);
    const QPointF white = patchCentre(18, 640, 480);
    QVERIFY(blockAt(solarized, width, int(white.x()), int(white.y())).y < 60);
    // A refresh shows and writes nothing.
    std::map<std::string, int> writes;
    countWrites(s, writes);
    page.OnSetActive();
    QVERIFY(writes.empty());
}

void ImageQualityPagesTest::flickerShowsTheSensorsTable() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    CSC_S108SOC_FlickerDebug page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.OnSetActive();
    QCOMPARE(page.valueEdit(0)->text(), QString("0"));
    int32_t before = -1;
    s.camera->getMode(s.camera, ZI_WRITE_SYNC, &before);
    page.readButton()->click();
    const std::array<uint16_t, 30>& table = zi::sim::socFlickerTable();
    for (size_t i = 0; i < table.size(); ++i) {
        QCOMPARE(page.valueEdit(2 * i)->text(), QString::number(table[i] & 0xFF));
        QCOMPARE(page.valueEdit(2 * i + 1)->text(), QString::number(table[i] >> 8));
    }
    int32_t after = -1;
    s.camera->getMode(s.camera, ZI_WRITE_SYNC, &after);
    QCOMPARE(after, before);
}

void ImageQualityPagesTest::defectBufferReadMarkedCorrectedAndFiled() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    const std::vector<zi::sim::DefectPixel> planted = s.board().defectPixels();
    QCOMPARE(planted.size(), size_t(24));
    CSC_S108SOC_Defect page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.OnSetActive();
    QCOMPARE(page.contextEdit()->text(), QString("Context A"));
    // Correction on at power-up: no defect shows, the buffer buttons wait.
    QVERIFY(page.correctionBox()->isChecked());
    QVERIFY(!page.readBufferButton()->isEnabled());
    const auto hotShown = [&](const std::vector<uint8_t>& frame) {
        int shown = 0;
        for (const zi::sim::DefectPixel& d : planted)
            shown += d.hot && lumaOfArrayPixel(s, frame, d) == 235;
        return shown;
    };
    QCOMPARE(hotShown(freshFrame(s)), 0);

    page.correctionBox()->click();
    QCOMPARE(s.boardField("MODE_CONTROL", "DEFECT_CORRECTION"), uint16_t(0));
    QVERIFY(page.readBufferButton()->isEnabled());
    QCOMPARE(hotShown(freshFrame(s)), 12);

    page.readBufferButton()->click();
    QCOMPARE(page.readCountEdit()->text(), QString("24"));
    // Full-resolution coordinates from the first pixel of the power-up window (30, 12).
    std::vector<imaging::DefectMark> expected;
    for (const zi::sim::DefectPixel& d : planted)
        expected.push_back(
            {static_cast<uint16_t>(d.column - 30), static_cast<uint16_t>(d.row - 12)});
    QCOMPARE(s.pipe.DefectReadList(), expected);
    page.showDefectsBox()->click();
    QCOMPARE(s.pipe.GetParam(imaging::param::ShowDefects), 1);
    // Marked on the picture: a white square around each one, which the pipe scales.
    std::vector<uint8_t> rgb(640 * 480 * 4, 0);
    imaging::FrameBuffer buffer{rgb.data(), rgb.size(), {640, 480, ZI_RGB32}};
    s.pipe.DrawOverlays(buffer);
    const imaging::PicturePoint p =
        imaging::ArrayToPicture(expected[0].x, expected[0].y, 640, 480, 1280, 1024);
    const size_t corner = ((p.y - 2) * 640 + (p.x - 2)) * 4;
    QCOMPARE(int(rgb[corner]), 255);
    QCOMPARE(int(rgb[(p.y * 640 + p.x) * 4]), 0);

    page.saveFileButton()->click();
    std::ifstream saved("defects_out.txt");
    std::string header;
    std::getline(saved, header);
    QCOMPARE(QString::fromStdString(header), QString("24 defects found"));

    // Emptied, the buffer corrects nothing, though correction is on.
    page.clearBufferButton()->click();
    std::vector<zi::sim::DefectEntry> held;
    s.board().withOutputModel([&](zi::sim::OutputModel& m) { held = m.defectBuffer()->entries(); });
    QVERIFY(held.empty());
    page.correctionBox()->click();
    QCOMPARE(hotShown(freshFrame(s)), 12);

    // The saved list read back as the list to write, and written with correction off.
    std::filesystem::copy_file("defects_out.txt", "defects.txt");
    page.readFileButton()->click();
    QCOMPARE(page.writeCountEdit()->text(), QString("24"));
    page.correctionBox()->click();
    page.writeBufferButton()->click();
    QCOMPARE(page.writeCountEdit()->text(), QString("0"));
    s.board().withOutputModel([&](zi::sim::OutputModel& m) { held = m.defectBuffer()->entries(); });
    QCOMPARE(held.size(), size_t(24));
    page.correctionBox()->click();
    QCOMPARE(hotShown(freshFrame(s)), 0);

    // A bad file leaves the list as it was and names its line.
    std::ofstream("defects.txt") << "3 defects found\n0:\t1\t1\t(0)\n";
    page.readFileButton()->click();
    QVERIFY(page.note()->text().contains("line 3"));
    QCOMPARE(page.writeCountEdit()->text(), QString("0"));

    // Typed motion threshold: limited to its field.
    page.SetValueEntryRunner(answering("300"));
    page.motionEdit()->setText("3");
    emit page.motionEdit()->textEdited("3");
    QCOMPARE(s.boardField("DEFECT_CONTROL", "MOTION_THRESHOLD"), uint16_t(255));
    QCOMPARE(page.motionEdit()->text(), QString("255"));
    QVERIFY(!page.note()->text().isEmpty());
}

void ImageQualityPagesTest::defectBufferCountBeyondTheList() {
    Session s("Tundra", "ZI-S108SOC.sdat");
    std::vector<zi::sim::DefectEntry> many;
    for (uint16_t i = 0; i < 200; ++i)
        many.push_back({static_cast<uint16_t>(i * 5), static_cast<uint16_t>(i * 3), 1});
    s.board().withOutputModel([&](zi::sim::OutputModel& m) {
        m.defectBuffer()->load(many);
        m.defectBuffer()->reportCount(200);
    });
    CSC_S108SOC_Defect page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.OnSetActive();
    page.correctionBox()->click();
    page.readBufferButton()->click();
    QCOMPARE(page.readCountEdit()->text(), QString("128"));
    QVERIFY(page.note()->text().contains("200"));
    QCOMPARE(s.pipe.DefectReadList().size(), size_t(128));

    for (int i = 0; i < 128; ++i) {
        page.xEdit()->setText(QString::number(i));
        page.yEdit()->setText(QString::number(i));
        page.addButton()->click();
    }
    QCOMPARE(page.writeCountEdit()->text(), QString("128"));
    page.xEdit()->setText("5");
    page.yEdit()->setText("5");
    page.addButton()->click();
    QCOMPARE(page.writeCountEdit()->text(), QString("128"));
    QVERIFY(page.note()->text().contains("128"));
}

void ImageQualityPagesTest::lensCorrectionBrightensTheCorners() {
    Session s("Tundra", "ZI-S102SOC.sdat");
    CSC_SOC_LensCorrection page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.OnSetActive();
    const int width = static_cast<int>(s.camera->sensor->width);
    const int height = static_cast<int>(s.camera->sensor->height);
    // The background in the top-left and bottom-right corners against a grey patch in the middle.
    const auto cornerToCentre = [&] {
        const std::vector<uint8_t> frame = freshFrame(s);
        const double corners =
            blockAt(frame, width, 8, 8).y + blockAt(frame, width, width - 9, height - 9).y;
        const QPointF grey = patchCentre(21, width, height);
        return corners / 2 / blockAt(frame, width, int(grey.x()), int(grey.y())).y;
    };
    const double before = cornerToCentre();
    page.enableBox()->click();
    QCOMPARE(s.boardField("FORMAT_CONTROL", "LENS_CORRECTION"), uint16_t(1));
    page.lockLeftRightBox()->click();
    page.lockHorizontalRgbBox()->click();
    page.slider(LensSlider::RedLeft)->setValue(140);
    for (const char* reg : {"HORIZ_CORR_RED", "HORIZ_CORR_GREEN", "HORIZ_CORR_BLUE"}) {
        QCOMPARE(s.boardField(reg, "KLEFT"), uint16_t(140));
        QCOMPARE(s.boardField(reg, "KRIGHT"), uint16_t(140));
    }
    page.lockVerticalRgbBox()->click();
    page.slider(LensSlider::VerticalGreen)->setValue(80);
    QCOMPARE(s.boardValue("VERT_CORR_BLUE"), uint16_t(80));
    const double after = cornerToCentre();
    QVERIFY2(after > before * 1.1, qPrintable(QString("%1 then %2").arg(before).arg(after)));
    // Centre limits of the sliders.
    page.slider(LensSlider::CentreX)->setValue(10);
    QCOMPARE(s.boardField("CENTER_LENS_POS", "CENTER_LENS_POS_Xo"), uint16_t(64));
}

void ImageQualityPagesTest::noiseReductionQuietsAFlatPatch() {
    Session s("Tundra", "ZI-S102SOC.sdat");
    CSC_NoisePage page;
    QVERIFY(page.Init(&s.context));
    page.EnsureWindow();
    page.OnSetActive();
    const int width = static_cast<int>(s.camera->sensor->width);
    const int height = static_cast<int>(s.camera->sensor->height);
    // The frame-to-frame deviation of the luma over the middle of a grey patch.
    const auto sigma = [&] {
        const QPointF grey = patchCentre(20, width, height);
        const std::vector<uint8_t> a = s.grab();
        const std::vector<uint8_t> b = s.grab();
        double sum = 0, squares = 0;
        int n = 0;
        for (int y = int(grey.y()) - 6; y <= int(grey.y()) + 6; ++y)
            for (int x = int(grey.x()) - 6; x <= int(grey.x()) + 6; ++x) {
                const double d = lumaAt(a, width, x, y) - lumaAt(b, width, x, y);
                sum += d;
                squares += d * d;
                ++n;
            }
        return std::sqrt(squares / n - (sum / n) * (sum / n)) / std::sqrt(2.0);
    };
    const double noisy = sigma();
    page.noiseReductionBox()->click();
    QCOMPARE(s.boardField("MODE_CONTROL", "APERTURE_CORRECTION"), uint16_t(1));
    const double quiet = sigma();
    QVERIFY2(quiet < noisy * 0.8, qPrintable(QString("%1 then %2").arg(noisy).arg(quiet)));

    // The on-chip auto exposure, held below a target it cannot reach, raises the gain only up
    // to the upper limit the page sets.
    page.slider(0, 1)->setValue(0x20);
    QCOMPARE(s.boardField("GAIN_LIM_AE", "GAIN_UPPER_LIM_AE"), uint16_t(0x20));
    QVERIFY(s.context.pfnWriteRegister("AE_PRECISION_TARGET", 0x04F0));
    for (int i = 0; i < 30; ++i)
        QVERIFY(!s.grab().empty());
    for (const char* reg : {"GREEN1_GAIN_REG", "RED_GAIN_REG", "BLUE_GAIN_REG", "GREEN2_GAIN_REG"})
        QCOMPARE(s.boardValue(reg), uint16_t(0x20));

    // Typed 200: the slider's 127 is written and shown; no number writes nothing.
    page.SetValueEntryRunner(answering("200"));
    emit page.edit(0, 0)->textEdited("2");
    QCOMPARE(s.boardField("GAIN_LIM_AE", "GAIN_LOWER_LIM_AE"), uint16_t(127));
    QCOMPARE(page.edit(0, 0)->text(), QString("127"));
    page.SetValueEntryRunner(answering("many"));
    emit page.edit(1, 1)->textEdited("m");
    QCOMPARE(s.boardField("DIGITAL_GAIN_LIMITS_AE", "UPPER_LIMIT"), uint16_t(4));
    QCOMPARE(page.edit(1, 1)->text(), QString("4"));
    QVERIFY(!page.note()->text().isEmpty());
}

void ImageQualityPagesTest::s103AutoExposureFollowsDesiredBinAndWeights() {
    Session s("KOTA2", "ZI-S103.sdat");
    std::map<std::string, int> writes;
    countWrites(s, writes);
    CSC_S103_AutoExposure ae;
    CSC_S103_AE_ShowTiles tiles;
    CSC_S103_AE_TileCoord grid;
    QVERIFY(ae.Init(&s.context) && tiles.Init(&s.context) && grid.Init(&s.context));
    for (CSC_SensorControl* page : std::initializer_list<CSC_SensorControl*>{&ae, &tiles, &grid}) {
        page->EnsureWindow();
        page->show();
        page->OnSetActive();
    }
    // Activating the pages writes nothing, though every tile's gain reads 1 and a zero would
    // have been written back as 1.
    QVERIFY2(writes.empty(), writes.empty() ? "" : writes.begin()->first.c_str());

    // The mean the sensor settles at, in its own bins.
    const auto settle = [&] {
        for (int i = 0; i < 40; ++i)
            QVERIFY(!s.grab().empty());
    };
    ae.aecBox()->click();
    ae.agcBox()->click();
    QCOMPARE(s.boardValue("AUTO_BLOCK_CONTROL"), uint16_t(3));
    settle();
    const uint16_t desired = s.boardValue("DESIRED_BIN");
    QVERIFY(std::abs(int(s.boardValue("CURRENT_BIN")) - desired) <= 4);
    const uint16_t exposure = s.boardValue("AEC_EXPOSURE");

    // "Desired Bin" + 32, typed and committed once.
    writes.clear();
    commit(ae.edit("DESIRED_BIN"), QString::number(desired + 32));
    QCOMPARE(writes["DESIRED_BIN"], 1);
    settle();
    QVERIFY(std::abs(int(s.boardValue("CURRENT_BIN")) - (desired + 32)) <= 4);
    QVERIFY(s.boardValue("AEC_EXPOSURE") > exposure);
    ae.OnSetActive();
    QCOMPARE(ae.edit("AEC_EXPOSURE")->text(), QString::number(s.boardValue("AEC_EXPOSURE")));

    // Typed values limited: 300 into an 8-bit register.
    commit(ae.edit("EXP_LPF"), "300");
    QCOMPARE(s.boardValue("EXP_LPF"), uint16_t(255));
    QVERIFY(!ae.note()->text().isEmpty());
    commit(ae.edit("EXP_LPF"), "2");

    // Weight 1 everywhere, then 15 on the tile over the white patch: the sensor darkens.
    const auto weight = [&](size_t tile, const QString& text) {
        commit(tiles.tileEdit(tile, 0), text);
    };
    for (size_t t = 0; t < 25; ++t)
        weight(t, "1");
    settle();
    // The light the sensor gathers: its exposure times its gain.
    const auto light = [&] {
        return double(s.boardValue("AEC_EXPOSURE")) * s.boardValue("AGC_GAIN");
    };
    const double balanced = light();
    // White patch (18) at about 0.12 x 0.47 of the array: tile X0 Y2. Weighted 15 of 39, it
    // takes the light down by about a tenth, in gain codes of 1/16 (a code is 5 % at the gain of
    // about 1.4 the sensor needs at its longest exposure here).
    weight(10, "15");
    QCOMPARE(s.boardField("TILE_X0_Y2", "USE_TEST_DATA"), uint16_t(15));
    settle();
    QVERIFY2(light() < balanced * 0.95,
             qPrintable(QString("%1 then %2").arg(balanced).arg(light())));
    weight(0, "0");
    QCOMPARE(s.boardField("TILE_X0_Y0", "USE_TEST_DATA"), uint16_t(1));
    weight(0, "20");
    QCOMPARE(s.boardField("TILE_X0_Y0", "USE_TEST_DATA"), uint16_t(15));

    // "Show Tiles" switches the grid overlay; the soft reset is released by unchecking.
    tiles.showTilesBox()->click();
    QCOMPARE(s.pipe.GetParam(imaging::param::ShowSensorWindows), 1);
    ae.resetBox()->click();
    QCOMPARE(s.boardField("RESET_REG", "AUTO_BLOCK_RESET"), uint16_t(0)); // the sensor cleared it
    QCOMPARE(s.boardValue("AEC_EXPOSURE"), uint16_t(0x0419));
    writes.clear();
    ae.resetBox()->click();
    QCOMPARE(writes["RESET_REG"], 1);
    // "Default" leaves the read-only results alone.
    writes.clear();
    ae.defaultButton()->click();
    QCOMPARE(writes.count("AGC_GAIN") + writes.count("AEC_EXPOSURE") + writes.count("CURRENT_BIN"),
             size_t(0));
    QCOMPARE(s.boardValue("DESIRED_BIN"), desired);
}

QTEST_MAIN(ImageQualityPagesTest)
#include "image_quality_pages_test.moc"
