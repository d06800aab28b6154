// The camera chooser with two simulated boards, the colour-pipe dialog's buttons opening the
// sensor-control pages that exist, and the startup wizard's buttons and each way it finishes.
#include "dialogs_fixture.h"

#include "camera_select_dlg.h"
#include "color_pipe_dlg.h"
#include "sensor_ctrl_dlg.h"
#include "startup_wizard.h"
#include "tree_prop_sheet.h"

#include "pages/page_table.h"
#include "shell/register_lookup.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <cstring>
#include <fstream>

namespace {

using namespace dialogtest;

// The scripted prompt, with the real chooser: it lists the cameras and the user double-clicks
// the second line.
class ChooserPrompt : public shelltest::ScriptedPrompt {
public:
    // The dialog is gone once chooseCamera returns, so its texts are copied here for the test to
    // check after start-up.
    QStringList lines;
    // Returns the index of the chosen camera, or -1 when the dialog was not accepted. It clicks
    // the second line, so it needs at least two cameras.
    int chooseCamera(const std::vector<const _zi_camera_t*>& cameras) override {
        CCameraSelectDlg dialog(cameras);
        // Shown without exec(), which would block in its own event loop before the clicks below
        // could be sent.
        dialog.show();
        for (int i = 0; i < dialog.List()->count(); ++i)
            lines << dialog.List()->item(i)->text();
        // The first line is preselected, so ending on the second proves that the clicks made the
        // choice.
        EXPECT_EQ(dialog.List()->currentRow(), 0);
        QListWidget* list = dialog.List();
        // Item rectangles are in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the list itself.
        const QPoint second = list->visualItemRect(list->item(1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
        return dialog.result() == QDialog::Accepted ? dialog.Chosen() : -1;
    }
};

using StartupLive = DialogsLive;

TEST_F(StartupLive, TheChooserListsTwoBoardsAndOpensTheSecond) {
    useBoards({"ZI-S110", "ZI-S108SOC"});
    ChooserPrompt* chooser = nullptr;
    // The application is built by hand here because the prompt must be in place before
    // InitInstance, which asks it for the camera.
    app_ = std::make_unique<CImageApp>();
    auto prompt = std::make_unique<ChooserPrompt>();
    // Both raw pointers are taken before the move below. Moving the unique_ptr hands over
    // ownership but leaves the object at the same address, so they stay usable while the
    // application keeps the prompt.
    chooser = prompt.get();
    prompt_ = prompt.get();
    app_->SetPrompt(std::move(prompt));
    ASSERT_TRUE(app_->InitInstance({}));
    // Stops the test here if the chooser was not asked or listed another number of boards, since
    // the lines are indexed next.
    ASSERT_EQ(chooser->lines.size(), 2);
    // KOTA2 (product 0x1007, of which bits 16 to 27 show) at device release 52 (0x34).
    EXPECT_EQ(chooser->lines[0],
              QStringLiteral("0) ZI-S110 ES1 on Zephal Imaging KOTA2 firmware 7.34"));
    EXPECT_EQ(chooser->lines[1],
              QStringLiteral("1) ZI-S108SOC ES1 on Zephal Imaging KOTA2 firmware 7.34"));
    ASSERT_NE(document().GetCamera(), nullptr);
    // The second board's sensor is the one opened, so the chosen index reached the document.
    EXPECT_STREQ(sensor().sensorName, "ZI-S108SOC");
}

// --- The colour-pipe dialog ---

class ColorPipeLive : public DialogsLive {
protected:
    zi::pages::CSensorCtrlDlg& sensorControl() {
        auto* dialog = qobject_cast<zi::pages::CSensorCtrlDlg*>(frame().SensorControlDialog());
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }
    // The page the dialog shows for that class (the first row of it), or null; a page the
    // sensor refused is kept by the dialog but not on its sheet.
    zi::pages::CSC_SensorControl* pageOf(const char* pageClass) {
        zi::pages::CSCPropSheet* sheet = sensorControl().Sheet();
        // Tells a page that is on the sheet from one the dialog merely keeps, by looking for the
        // same pointer among the sheet's pages.
        const auto onSheet = [sheet](zi::pages::CSC_SensorControl* page) {
            for (int i = 0; i < sheet->GetPageCount(); ++i)
                if (sheet->GetPage(i) == page)
                    return true;
            return false;
        };
        // Several rows may name the same class. A row whose page is missing or off the sheet is
        // passed over, and the search goes on to the next row of that class.
        for (const zi::pages::PageRow& row : zi::pages::SensorControlPageRows())
            if (std::strcmp(row.className, pageClass) == 0)
                if (auto* page = sensorControl().PageOfRow(row.row); page && onSheet(page))
                    return page;
        return nullptr;
    }
    // Returns how many buttons found their page.
    int checkButtons(bool soc) {
        // The flag picks which page column to compare with, so it must match the kind of sensor
        // the test started with.
        CColorPipeDlg* pipe = frame().ColorPipeDialog();
        // ASSERT_NE would not compile in a function that returns a value, so the null case is
        // reported here and left through the early return below.
        EXPECT_NE(pipe, nullptr);
        int opened = 0;
        if (pipe == nullptr)
            return opened;
        for (const ColorPipeButton& button : ColorPipeButtons()) {
            // Hidden before each click, so that being visible afterwards shows that this very
            // click brought the dialog up.
            sensorControl().hide();
            // Remembered for buttons whose page is not on the sheet: their click must leave the
            // active page as it was.
            zi::pages::CSC_SensorControl* before = sensorControl().Sheet()->GetActivePage();
            QTest::mouseClick(pipe->Button(button.id), Qt::LeftButton);
            EXPECT_TRUE(sensorControl().isVisible()) << button.text;
            zi::pages::CSC_SensorControl* page = pageOf(soc ? button.socPage : button.otherPage);
            if (page != nullptr) {
                EXPECT_EQ(sensorControl().Sheet()->GetActivePage(), page) << button.text;
                ++opened;
            } else {
                // Not built for this sensor: the dialog only comes up.
                EXPECT_EQ(sensorControl().Sheet()->GetActivePage(), before) << button.text;
            }
        }
        return opened;
    }
};

TEST_F(ColorPipeLive, ButtonsOpenTheirPagesOnARawSensor) {
    useBoards({"ZI-S110"});
    // The pipe dialog has to be both enabled and set to show in order to be visible right after
    // start-up.
    ASSERT_TRUE(start({{kOptPlayOnStart, 0}, {kOptColorPipeEnable, 1}, {kOptColorPipeShow, 1}}));
    CColorPipeDlg* pipe = frame().ColorPipeDialog();
    ASSERT_NE(pipe, nullptr);
    EXPECT_TRUE(pipe->isVisible());
    EXPECT_GT(checkButtons(false), 0); // the exposure page at least
    // "Gamma Correction" and "Color Correction" open the same page here.
    QTest::mouseClick(pipe->Button(1330), Qt::LeftButton);
    zi::pages::CSC_SensorControl* gamma = sensorControl().Sheet()->GetActivePage();
    // Button 1331 leads to CSC_SizePage. Where that page is on the sheet, it moves the sheet away,
    // so the next click has to bring the shared page back by itself.
    QTest::mouseClick(pipe->Button(1331), Qt::LeftButton);
    QTest::mouseClick(pipe->Button(1329), Qt::LeftButton);
    EXPECT_EQ(sensorControl().Sheet()->GetActivePage(), gamma);

    // It comes and goes with the sensor-control dialog while it is enabled.
    frame().MenuAction(kCmdSensorControl)->trigger();
    // The button clicks above left the sensor-control dialog visible, so the first trigger hides
    // it and the second shows it again.
    EXPECT_FALSE(sensorControl().isVisible());
    EXPECT_FALSE(pipe->isVisible());
    frame().MenuAction(kCmdSensorControl)->trigger();
    EXPECT_TRUE(pipe->isVisible());
    pipe->close();
    EXPECT_TRUE(pipe->isHidden());
}

TEST_F(ColorPipeLive, ButtonsOpenTheirPagesOnASystemOnChip) {
    useBoards({"ZI-S108SOC"});
    ASSERT_TRUE(start({{kOptPlayOnStart, 0}, {kOptColorPipeEnable, 1}, {kOptColorPipeShow, 1}}));
    // Each button is held to its system-on-chip page here, and buttons whose page is absent must
    // leave the active page alone.
    checkButtons(true);
}

// With "ColorPipe Enable" off it stays hidden in both directions of the toggle.
TEST_F(ColorPipeLive, DisabledItStaysHidden) {
    useBoards({"ZI-S110"});
    // The show option is on but the enable option is not given, so this also proves that showing
    // alone is not enough.
    ASSERT_TRUE(start({{kOptPlayOnStart, 0}, {kOptColorPipeShow, 1}}));
    CColorPipeDlg* pipe = frame().ColorPipeDialog();
    // Being disabled does not mean being absent: the dialog is still created and just never
    // becomes visible.
    ASSERT_NE(pipe, nullptr);
    for (int toggle = 0; toggle < 2; ++toggle) {
        frame().MenuAction(kCmdSensorControl)->trigger();
        EXPECT_FALSE(pipe->isVisible());
    }
}

// --- The startup wizard ---

class WizardLive : public DialogsLive {
protected:
    // Starts with the wizard run by `drive`; returns whether start-up went on.
    bool startWithWizard(const std::vector<std::pair<int, int>>& options,
                         std::function<bool(CStartupWizard&)> drive) {
        // The hook gets the application before the wizard is due, which is the moment to install
        // the runner.
        return start(options, [&](CImageApp& app) {
            // The runner takes its own copy of `drive`, so it does not depend on this function's
            // parameter after the call has returned.
            app.SetStartupWizardRunner([this, drive](CStartupWizard& wizard) {
                ++wizards_;
                // A button reports itself visible only when its window is shown, so `shown` would
                // be false for every button without this.
                wizard.show();
                return drive(wizard);
            });
        });
    }
    // Clicks Finish as a user would and reports whether the wizard accepted. Its signature fits
    // `drive`, so a test with nothing else to do can pass it directly.
    static bool finish(CStartupWizard& wizard) {
        wizard.button(QWizard::FinishButton)->click();
        return wizard.result() == QDialog::Accepted;
    }
    // A button counts only if the user could press it, so one that is visible but greyed out is
    // treated as not shown.
    static bool shown(CStartupWizard& wizard, QWizard::WizardButton which) {
        QAbstractButton* button = wizard.button(which);
        return button->isVisible() && button->isEnabled();
    }
    // Reads the simulated board's register by name, so the tests see what the commands really
    // wrote. Board 0 is the default.
    uint16_t reg(const char* name, int number = 0) { return board(number).sensorRegister(name); }

    int wizards_ = 0;
};

// The box starts checked from the stored option, which makes the first page the last one, so it
// offers Finish and no Next. The click has to swap the two buttons at once, before any page is
// turned.
TEST_F(WizardLive, UncheckingContinueLastSessionTurnsFinishIntoNext) {
    useBoards({"ZI-S110"});
    ASSERT_TRUE(startWithWizard(
        {{kOptPlayOnStart, 0}, {kOptLoadLastSession, 1}}, [&](CStartupWizard& wizard) {
            EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Startup Wizard for ZI-S110"));
            EXPECT_EQ(wizard.currentId(), CStartupWizard::kSessionPage);
            EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
            EXPECT_FALSE(shown(wizard, QWizard::NextButton));
            wizard.SessionPage()->ContinueBox()->click();
            EXPECT_TRUE(shown(wizard, QWizard::NextButton));
            EXPECT_FALSE(shown(wizard, QWizard::FinishButton));
            wizard.next();
            EXPECT_EQ(wizard.currentId(), CStartupWizard::kDefaultsPage);
            EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
            EXPECT_TRUE(shown(wizard, QWizard::BackButton));
            EXPECT_FALSE(shown(wizard, QWizard::NextButton));
            // This sensor is not the system-on-chip that has the bypass page, so the page is not
            // created and the defaults page ends the wizard.
            EXPECT_EQ(wizard.BypassPage(), nullptr);
            wizard.reject();
            // Returning false reports the cancel. Start-up still goes on, as the ASSERT_TRUE
            // around the call requires.
            return false;
        }));
    // The checks inside the lambda count only if it ran, so this makes sure that the wizard came
    // up, and just once.
    EXPECT_EQ(wizards_, 1);
    // Cancelled: nothing stored.
    EXPECT_TRUE(settings().GetOptionBool(kOptLoadLastSession));
}

TEST_F(WizardLive, ContinuingTheLastSessionRunsItAndStreams) {
    useBoards({"ZI-S110"});
    // Appending keeps the sections already in the preset file. The temporary stream closes at the
    // end of this statement, so the text is on disk before start-up reads it.
    std::ofstream(presetFile("ZI-S110"), std::ios::app)
        << "\r\n[Last Session]\r\nREG=0x2B,0x0044\r\n";
    ASSERT_TRUE(startWithWizard({{kOptPlayOnStart, 0}, {kOptLoadLastSession, 1}}, finish));
    // The section writes 0x0044 to register 0x2B, and the value read back shows that the section
    // ran.
    EXPECT_EQ(reg("GREEN1_GAIN_REG"), 0x0044);
    // Play on start is off, so the streaming comes from continuing the session.
    EXPECT_TRUE(view().IsRunning());
    EXPECT_TRUE(settings().GetOptionBool(kOptLoadLastSession));
}

// Default and Full Automatic follow options 32 and 33, and the boxes store them.
TEST_F(WizardLive, DefaultsAndFullAutomaticFollowTheirBoxes) {
    useBoards({"ZI-S110"});
    // Starts from a value other than the default 0x0020, so the check below can tell a register
    // that was reloaded from one that was left alone.
    board().setSensorRegister("GREEN1_GAIN_REG", 0x0055);
    ASSERT_TRUE(startWithWizard(
        {{kOptPlayOnStart, 0}, {kOptLoadDefaultOnStart, 1}, {kOptEnableFullAutoOnStart, 1}},
        [](CStartupWizard& wizard) {
            wizard.next();
            EXPECT_TRUE(wizard.DefaultsPage()->DefaultsBox()->isChecked());
            EXPECT_TRUE(wizard.DefaultsPage()->FullAutoBox()->isChecked());
            // Only this box is changed, so the two answers differ and a mix-up between them would
            // show in the results.
            wizard.DefaultsPage()->FullAutoBox()->click();
            return finish(wizard);
        }));
    EXPECT_EQ(reg("GREEN1_GAIN_REG"), 0x0020); // Default Registers ran
    EXPECT_FALSE(view().fullAutomatic());
    // Streaming is started only by the branch that continues the last session, which was not taken
    // here.
    EXPECT_FALSE(view().IsRunning());
    EXPECT_FALSE(settings().GetOptionBool(kOptLoadLastSession));
    EXPECT_TRUE(settings().GetOptionBool(kOptLoadDefaultOnStart));
    // Stored as 1 at the start and unchecked in the wizard, so 0 now shows that the box was
    // written back.
    EXPECT_FALSE(settings().GetOptionBool(kOptEnableFullAutoOnStart));
}

TEST_F(WizardLive, FullAutomaticWithoutDefaults) {
    useBoards({"ZI-S110"});
    board().setSensorRegister("GREEN1_GAIN_REG", 0x0055);
    ASSERT_TRUE(startWithWizard(
        {{kOptPlayOnStart, 0}, {kOptLoadDefaultOnStart, 0}, {kOptEnableFullAutoOnStart, 1}},
        [](CStartupWizard& wizard) {
            // Neither box is touched: the defaults box stays off and the full automatic box stays
            // on, as the options set them.
            wizard.next();
            return finish(wizard);
        }));
    EXPECT_TRUE(view().fullAutomatic());
}

TEST_F(WizardLive, BypassModeOnForTheVersion1SystemOnChip) {
    useBoards({"ZI-S108SOC"});
    // The page needs this option as well as version 1 of the sensor, which is what the simulated
    // board reports.
    ASSERT_TRUE(startWithWizard({{kOptPlayOnStart, 0},
                                 {kOptAllowBypassModeAtStartup, 1},
                                 {kOptLoadDefaultOnStart, 0},
                                 {kOptEnableFullAutoOnStart, 0}},
                                [](CStartupWizard& wizard) {
                                    wizard.next();
                                    // With the bypass page still to come, the defaults page offers
                                    // both ways on: finish now or look at one more page.
                                    EXPECT_TRUE(shown(wizard, QWizard::NextButton));
                                    EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
                                    wizard.next();
                                    EXPECT_EQ(wizard.currentId(), CStartupWizard::kBypassPage);
                                    // The box starts checked, so finishing without a click means
                                    // bypass mode on.
                                    EXPECT_TRUE(wizard.BypassPage()->BypassBox()->isChecked());
                                    return finish(wizard);
                                }));
    // The mask keeps bits 9 and 1, and the result must have bit 9 set and bit 1 clear: 0x0200
    // passes, 0x0202 and 0x0000 do not. Other bits of the register are ignored.
    EXPECT_EQ(reg("FORMAT_OUTPUT_CONTROL2A") & 0x0202, 0x0200);
    EXPECT_EQ(reg("FORMAT_OUTPUT_CONTROL2B") & 0x0202, 0x0200);
    EXPECT_TRUE(settings().GetOptionBool(kOptSocBypassDemonstrationMode));
}

TEST_F(WizardLive, NoBypassPageWithoutTheOption) {
    useBoards({"ZI-S108SOC"});
    ASSERT_TRUE(startWithWizard(
        {{kOptPlayOnStart, 0}, {kOptLoadDefaultOnStart, 0}, {kOptEnableFullAutoOnStart, 0}},
        [](CStartupWizard& wizard) {
            // Checked before any page is turned: whether the page exists is settled when the
            // wizard is built, not on the way through it.
            EXPECT_EQ(wizard.BypassPage(), nullptr);
            wizard.next();
            // The same sensor as in the test above, but the defaults page is now the last one, so
            // Next is gone.
            EXPECT_FALSE(shown(wizard, QWizard::NextButton));
            return finish(wizard);
        }));
    // Bit 9 is the one that bypass mode sets in the test above, so it must still be clear here.
    EXPECT_EQ(reg("FORMAT_OUTPUT_CONTROL2A") & 0x0200, 0);
}

} // namespace
