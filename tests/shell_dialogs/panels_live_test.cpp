// Vistrel's bars and panels as an engineer uses them on a simulated ZI-S110 board: the info bar
// keeps its width however often it is refreshed and leaves the status line to itself while it is
// shown, the options' format radios follow the register dialog's headers, the register dialog
// shows what a page wrote, the stored-only option says so, and a clipped channel's noise reads
// "saturated".
#include "dialogs_fixture.h"

#include "analysis_graph.h"
#include "exposure_page.h"
#include "info_dlg.h"
#include "options_dlg.h"
#include "register_dlg.h"
#include "sensor_ctrl_dlg.h"
#include "tree_prop_sheet.h"

#include "shell/text_helpers.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

namespace {

using namespace dialogtest;

QString statusLine(CMainFrame& frame) {
    QString text;
    for (const QLabel* label : frame.statusBar()->findChildren<QLabel*>())
        text += label->text();
    return text;
}

class PanelsLive : public DialogsLive {
protected:
    void SetUp() override {
        DialogsLive::SetUp();
        useBoards({"ZI-S110"});
    }
};

// With "Auto Refresh Every" at one second the frame refreshes the bars again and again; the info
// bar keeps the width it opened with.
TEST_F(PanelsLive, TheInfoBarKeepsItsWidthAcrossRefreshes) {
    ASSERT_TRUE(start({{kOptInfoDlgShow, 1}, {kOptPlayOnStart, 0}}));
    QDockWidget* bar = frame().InfoBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
    frame().RefreshDialogs();
    QCoreApplication::processEvents();
    const int once = bar->width();
    const int picture = frame().GetView()->width();
    for (int i = 0; i < 100; ++i) {
        frame().RefreshDialogs();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(bar->width(), once);
    EXPECT_EQ(frame().GetView()->width(), picture);
    // Every label still whole in the list.
    QTreeWidget* list = frame().InfoDialog()->List();
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        EXPECT_LE(list->fontMetrics().horizontalAdvance(list->topLevelItem(row)->text(0)),
                  list->columnWidth(0))
            << list->topLevelItem(row)->text(0).toStdString();
}

// The status line carries the figures only while the bar is hidden.
TEST_F(PanelsLive, TheStatusLineLetsGoOfTheFiguresWhenTheBarReturns) {
    ASSERT_TRUE(start({{kOptInfoDlgShow, 1}, {kOptPlayOnStart, 0}}));
    CInfoDlg* info = frame().InfoDialog();
    ASSERT_NE(info, nullptr);
    frame().MenuAction(kCmdInfoDialog)->trigger(); // hidden
    ASSERT_TRUE(frame().InfoBar()->isHidden());
    EXPECT_TRUE(info->StatisticsTick());
    EXPECT_TRUE(statusLine(frame()).contains(QStringLiteral("FPS (sensor)")))
        << statusLine(frame()).toStdString();
    frame().MenuAction(kCmdInfoDialog)->trigger(); // shown again
    ASSERT_TRUE(waitFor([&] { return frame().InfoBar()->isVisible(); }));
    EXPECT_TRUE(info->StatisticsTick());
    EXPECT_FALSE(statusLine(frame()).contains(QStringLiteral("FPS"))) << statusLine(frame()).toStdString();
    EXPECT_FALSE(info->RowText(kInfoRowFrames).isEmpty());
}

// The settings hold the formats; a click on the register list's header shows in the options.
TEST_F(PanelsLive, TheOptionsFormatRadiosFollowTheRegisterHeaders) {
    ASSERT_TRUE(start({{kOptRegisterDlgShow, 1}, {kOptPlayOnStart, 0}}));
    CRegisterDlg* registers = frame().RegisterDialog();
    COptionsDlg* options = frame().OptionsDialog();
    ASSERT_NE(registers, nullptr);
    ASSERT_NE(options, nullptr);
    frame().MenuAction(kCmdOptions)->trigger();
    const auto radios = options->findChildren<QRadioButton*>();
    const auto checkedTexts = [&radios] {
        QStringList texts;
        for (const QRadioButton* radio : radios)
            if (radio->isChecked())
                texts << radio->text();
        return texts;
    };
    // Defaults: addresses decimal, values hexadecimal.
    ASSERT_EQ(checkedTexts(), (QStringList{"Dec", "Hex"}));
    QHeaderView* header = registers->List()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(kColumnValue) + 5, 5));
    EXPECT_EQ(settings().GetOption(kOptFormatValue), kNumberFormatDecimal);
    EXPECT_EQ(checkedTexts(), (QStringList{"Dec", "Dec"}));
    registers->OnHeaderClicked(kColumnAddress);
    EXPECT_EQ(checkedTexts(), (QStringList{"Hex", "Dec"}));
}

// A page writes the exposure; the register dialog's row shows the value the board now holds,
// the same a refill reads, without waiting for a refresh.
TEST_F(PanelsLive, TheRegisterDialogShowsWhatAPageWrote) {
    ASSERT_TRUE(start({{kOptRegisterDlgShow, 1}, {kOptPlayOnStart, 0}}));
    CRegisterDlg* registers = frame().RegisterDialog();
    zi::pages::CSensorCtrlDlg* control =
        qobject_cast<zi::pages::CSensorCtrlDlg*>(frame().SensorControlDialog());
    ASSERT_NE(registers, nullptr);
    ASSERT_NE(control, nullptr);
    auto* exposure = dynamic_cast<zi::pages::CSC_Exposure*>(control->PageOfRow("4"));
    ASSERT_NE(exposure, nullptr);
    zi::pages::CSCPropSheet* sheet = control->Sheet();
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        if (sheet->GetPage(i) == exposure)
            sheet->SetActivePage(i);
    control->show();
    QCoreApplication::processEvents();

    const zi_reg_t* integration = nullptr;
    for (uint16_t i = 0; i < sensor().num_regs; ++i)
        if (std::string_view(sensor().regs[i].unique_desc) == "INTEG_TIME_REG")
            integration = &sensor().regs[i];
    ASSERT_NE(integration, nullptr);
    const auto index = static_cast<uint16_t>(integration - sensor().regs);
    int row = -1;
    for (size_t r = 0; r < registers->Rows().size(); ++r)
        if (registers->Rows()[r].isRegister() && registers->Rows()[r].reg == index)
            row = static_cast<int>(r);
    ASSERT_GE(row, 0);
    const auto shown = [&] { return registers->List()->topLevelItem(row)->text(kColumnValue); };
    const uint16_t before = board().sensorRegister("INTEG_TIME_REG");

    // The exposure time typed on the page, through its value-entry dialog.
    auto* time = exposure->findChild<QLineEdit*>("exposureTime1070");
    ASSERT_NE(time, nullptr);
    const QString longer = QString::number(time->text().toDouble() * 2 + 5.0, 'f', 1);
    exposure->SetValueEntryRunner(
        [longer](QLineEdit*, const QString&) { return std::optional<QString>(longer); });
    QTest::keyClick(time, Qt::Key_1);
    QCoreApplication::processEvents();
    const uint16_t after = board().sensorRegister("INTEG_TIME_REG");
    ASSERT_NE(after, before);
    const QString written = shown();
    registers->Fill();
    EXPECT_EQ(written, shown());
}

// "DirectDraw Acceleration" is kept in the settings but changes nothing here, and says so.
TEST_F(PanelsLive, TheStoredOnlyOptionSaysItHasNoEffect) {
    ASSERT_TRUE(start({{kOptPlayOnStart, 0}}));
    COptionsDlg* options = frame().OptionsDialog();
    ASSERT_NE(options, nullptr);
    frame().MenuAction(kCmdOptions)->trigger();
    ASSERT_NE(options->DirectDrawNote(), nullptr);
    EXPECT_TRUE(options->DirectDrawNote()->isVisible());
    EXPECT_TRUE(options->DirectDrawNote()->text().contains(QStringLiteral("no effect")));
    // Beside its box, on the same line.
    const QRect box = options->DirectDrawBox()->geometry();
    const QRect note = options->DirectDrawNote()->geometry();
    EXPECT_GT(note.left(), box.left());
    EXPECT_TRUE(note.top() < box.bottom() && note.bottom() > box.top());
}

// The rectangle's line is black with white dots over the picture, so it shows on white as well
// as on black: every pixel of its top edge is one of the two, and there are both.
TEST_F(PanelsLive, TheRectangleSelectionIsDrawnInTwoTones) {
    ASSERT_TRUE(start({{kOptPlayOnStart, 1}}));
    view().SetSelectionMode(3);
    QTest::mousePress(&view(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&view(), QPoint(109, 59));
    QTest::mouseRelease(&view(), Qt::LeftButton, {}, QPoint(109, 59));
    ASSERT_EQ(view().selection().x1 - view().selection().x0 + 1, 100);
    int black = 0, white = 0, other = 0;
    const auto countTopEdge = [&] {
        view().repaint();
        const QImage image = view().grab().toImage();
        black = white = other = 0;
        for (int x = 10; x <= 109; ++x) {
            const QRgb pixel = image.pixel(x, 10) & 0xFFFFFF;
            black += pixel == 0x000000 ? 1 : 0;
            white += pixel == 0xFFFFFF ? 1 : 0;
            other += pixel != 0x000000 && pixel != 0xFFFFFF ? 1 : 0;
        }
        return other == 0 && black >= 25 && white >= 25;
    };
    // Once a picture is shown under it.
    EXPECT_TRUE(waitFor(countTopEdge))
        << black << " black, " << white << " white, " << other << " other";
}

// A clipped channel's signal to noise is no figure: the line says "saturated" there.
TEST(NoiseLineText, ClippedChannelsReadSaturated) {
    NoiseFigures noise;
    noise.red = 31.3;
    noise.green = kSnrCapDb;
    noise.blue = kSnrCapDb;
    noise.luma = 40.0;
    noise.saturated = {false, true, false, false};
    const QString line = NoiseLine(noise);
    EXPECT_TRUE(line.contains(QStringLiteral("Red: 31.3 dB"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Green:saturated"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Blue: 99.9 dB"))) << line.toStdString();
    EXPECT_EQ(line.count(QStringLiteral("saturated")), 1);
}

} // namespace
