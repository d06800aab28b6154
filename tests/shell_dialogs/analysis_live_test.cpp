// The analysis graph in Vistrel on a streaming simulated board: the tab chosen at start, live
// histograms of a rectangle with the luminance statistics, the controls window with the
// histogram tab only, the right button's menu, and stopping on close and around format changes.
#include "dialogs_fixture.h"

#include "analysis_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabBar>
#include <QtTest>

namespace {

using namespace dialogtest;

class AnalysisLive : public DialogsLive {
protected:
    CAnalysisDlg& open() {
        frame().MenuAction(kCmdAnalysisGraphs)->trigger();
        CAnalysisDlg* dialog = frame().AnalysisDialog();
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }
    bool drawsFrames(CAnalysisDlg& dialog, uint64_t count) {
        const uint64_t start = dialog.FramesDrawn();
        return waitFor([&] { return dialog.FramesDrawn() >= start + count; });
    }
    static bool isWhite(const QImage& image) {
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return false;
        return true;
    }
};

TEST_F(AnalysisLive, ARectanglesHistogramsAndStatisticsAreLive) {
    useBoards({"ZI-S110"});
    ASSERT_TRUE(start());
    view().SetSelectionMode(3);
    // The rectangle a drag would make: 20 x 10 pixels.
    QTest::mousePress(&view(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&view(), QPoint(29, 19));
    QTest::mouseRelease(&view(), Qt::LeftButton, {}, QPoint(29, 19));
    ASSERT_EQ(view().selection().x1 - view().selection().x0 + 1, 20);

    CAnalysisDlg& dialog = open();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.IsRunning());
    EXPECT_TRUE(frame().MenuAction(kCmdAnalysisGraphs)->isChecked());
    // A rectangle has a profile: the graph opens on it, without the histogram's controls.
    EXPECT_EQ(dialog.CurrentTab(), static_cast<int>(AnalysisTab::Intensity));
    EXPECT_FALSE(dialog.Controls()->isVisible());
    QTest::mouseClick(dialog.Tabs(), Qt::LeftButton, {},
                      dialog.Tabs()->tabRect(static_cast<int>(AnalysisTab::Histogram)).center());
    EXPECT_EQ(dialog.CurrentTab(), static_cast<int>(AnalysisTab::Histogram));
    EXPECT_TRUE(dialog.Controls()->isVisible());
    ASSERT_TRUE(drawsFrames(dialog, 2));
    EXPECT_EQ(dialog.GraphImage().size(), QSize(kGraphWidth, kGraphHeight));
    EXPECT_FALSE(isWhite(dialog.GraphImage()));

    // Luminance: the statistics of the rectangle's 200 pixels.
    CAnalysisCtrl* controls = dialog.Controls();
    EXPECT_EQ(controls->MeanField()->text(), QStringLiteral("-"));
    EXPECT_FALSE(controls->MeanField()->isEnabled());
    QTest::mouseClick(controls->LuminanceButton(), Qt::LeftButton, {},
                      QPoint(6, controls->LuminanceButton()->height() / 2));
    EXPECT_TRUE(controls->MeanField()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return controls->PixelsField()->text() == QStringLiteral("200"); }));
    EXPECT_NE(controls->MeanField()->text(), QStringLiteral("-"));
    bool number = false;
    const double mean = controls->MeanField()->text().toDouble(&number);
    EXPECT_TRUE(number && mean >= 0.0 && mean <= 255.0) << mean;

    // Bar and Grid exclude each other; the set one clicked again leaves neither.
    EXPECT_TRUE(controls->GridBox()->isChecked());
    QTest::mouseClick(controls->BarBox(), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(controls->Style(), GraphStyle::Bar);
    EXPECT_FALSE(controls->GridBox()->isChecked());
    QTest::mouseClick(controls->BarBox(), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(controls->Style(), GraphStyle::Plain);

    // Another tab: the controls go, the profile of the rectangle draws.
    dialog.Tabs()->setCurrentIndex(static_cast<int>(AnalysisTab::Intensity));
    EXPECT_FALSE(controls->isVisible());
    ASSERT_TRUE(drawsFrames(dialog, 2));
    EXPECT_FALSE(isWhite(dialog.GraphImage()));

    // The right button's menu: guides on the profile tabs, the indicator once one is set.
    std::unique_ptr<QMenu> menu(dialog.BuildContextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->actions()[0]->trigger();
    EXPECT_TRUE(dialog.GuidesOn());
    QTest::mousePress(dialog.Graph(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(dialog.Graph(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(dialog.IndicatorSet());
    menu.reset(dialog.BuildContextMenu());
    menu->actions()[1]->trigger();
    EXPECT_FALSE(dialog.IndicatorSet());

    // Closing stops the worker and the display's copying.
    dialog.close();
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_FALSE(view().display().AnalysisAttached());
    EXPECT_FALSE(dialog.GuidesOn());
    EXPECT_FALSE(controls->isVisible());
    EXPECT_FALSE(frame().MenuAction(kCmdAnalysisGraphs)->isChecked());
}

TEST_F(AnalysisLive, TheStartTabFollowsTheSelection) {
    useBoards({"ZI-S110"});
    ASSERT_TRUE(start());
    CAnalysisDlg* dialog = frame().AnalysisDialog();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        int mode;
        AnalysisTab before;
        AnalysisTab chosen;
    };
    const Case cases[] = {
        {0, AnalysisTab::Intensity, AnalysisTab::Histogram},
        {4, AnalysisTab::CumulativeIntensity, AnalysisTab::Noise},
        {1, AnalysisTab::Intensity, AnalysisTab::Intensity},
        {2, AnalysisTab::CumulativeHistogram, AnalysisTab::CumulativeHistogram},
    };
    for (const Case& c : cases) {
        view().SetSelectionMode(c.mode);
        dialog->SetTab(static_cast<int>(c.before));
        frame().MenuAction(kCmdAnalysisGraphs)->trigger();
        EXPECT_EQ(dialog->CurrentTab(), static_cast<int>(c.chosen)) << c.mode;
        EXPECT_EQ(dialog->Tabs()->currentIndex(), static_cast<int>(c.chosen));
        // The controls come only with the histogram tabs.
        EXPECT_EQ(dialog->Controls()->isVisible(), c.chosen == AnalysisTab::Histogram ||
                                                       c.chosen == AnalysisTab::CumulativeHistogram)
            << c.mode;
        ASSERT_TRUE(drawsFrames(*dialog, 1));
        frame().MenuAction(kCmdAnalysisGraphs)->trigger();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->IsRunning());
    }
    // Without a profile selection the profile tabs say what to do.
    view().SetSelectionMode(4);
    frame().MenuAction(kCmdAnalysisGraphs)->trigger();
    dialog->SetTab(static_cast<int>(AnalysisTab::Intensity));
    ASSERT_TRUE(drawsFrames(*dialog, 2));
    EXPECT_FALSE(isWhite(dialog->GraphImage())); // the text
}

// A format change stops the analysis and starts it again; closing the camera stops it for good.
TEST_F(AnalysisLive, FormatChangesPauseTheAnalysis) {
    useBoards({"ZI-S110"});
    ASSERT_TRUE(start());
    CAnalysisDlg& dialog = open();
    ASSERT_TRUE(dialog.IsRunning());
    EXPECT_TRUE(view().pauseAnalysisIfRunning());
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_FALSE(view().display().AnalysisAttached());
    view().resumeAnalysis();
    EXPECT_TRUE(dialog.IsRunning());
    ASSERT_TRUE(drawsFrames(dialog, 1));
    document().CloseCamera();
    EXPECT_EQ(frame().AnalysisDialog(), nullptr);
}

} // namespace
