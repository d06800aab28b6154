// The presets and options windows of Vistrel on a simulated ZI-S110 board: listing, running,
// saving, making, renaming and deleting presets with their refusals, the save options' choice of
// one; the options' clock, size, warnings, formats, speed test and Reset All.
#include "dialogs_fixture.h"

#include "options_dlg.h"
#include "presets_dlg.h"
#include "register_dlg.h"
#include "save_options_dlg.h"

#include "shell/preset_file.h"
#include "shell/register_dump.h"
#include "shell/text_helpers.h"
#include "shell/warnings.h"

#include "imaging/pipe_params.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <fstream>

namespace {

using namespace dialogtest;
namespace param = imaging::param;

// Names in the order the list shows them, so comparing the result checks order as well as content.
QStringList listed(const CPresetsDlg& dialog) {
    QStringList names;
    for (int i = 0; i < dialog.SectionList()->count(); ++i)
        names << dialog.SectionList()->item(i)->text();
    return names;
}

// A click on a box or radio lands on its indicator, as a person's does (a click beside the text
// of a stretched box does nothing).
void click(QAbstractButton* box) {
    // Six pixels in from the left edge, at half height, is where the indicator is drawn.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Exactly one entry must carry the name, so a missing or doubled section fails here. Making it the
// current item also selects it, which is what the buttons act on. A failed ASSERT leaves only this
// helper, and the test goes on.
void select(CPresetsDlg& dialog, const QString& name) {
    const auto items = dialog.SectionList()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    dialog.SectionList()->setCurrentItem(items.front());
}

// Starts the program on a preset file the test wrote itself and keeps the presets window at hand.
// The tests press its buttons, answer its questions through hooks, and then read the file back.
class PresetsLive : public DialogsLive {
protected:
    // The ZI-S110's preset file replaced by these sections before the start.
    void startWithPresets(const std::string& text) {
        // useBoards comes first because it copies the stock preset file over whatever is there.
        // The test's text then replaces that copy, and the program starts after both.
        useBoards({"ZI-S110"});
        std::ofstream(presetFile("ZI-S110")) << text;
        // The stream stays off, so the registers are changed only by what the test does.
        ASSERT_TRUE(start({{kOptPlayOnStart, 0}}));
        dialog_ = frame().PresetsDialog();
        ASSERT_NE(dialog_, nullptr);
    }
    // The latest text given to the scripted prompt, or an empty string before the first one.
    std::string lastText() const { return prompt_->texts.empty() ? "" : prompt_->texts.back(); }

    CPresetsDlg* dialog_ = nullptr;
};

// Reserved sections the commands run are not listed at first; after Browse every one is.
TEST_F(PresetsLive, TheListLeavesTheCommandsSectionsOutUntilBrowse) {
    // One section of each kind: Reset is hidden at first, while Default Registers and Init are
    // listed from the start.
    startWithPresets("[Reset]\nREG=0x20,0x10\n[Default Registers]\nREG=0x20,0x20\n[Init]\n"
                     "REG=0x2B,0x10\n");
    QAction* item = frame().MenuAction(kCmdPresetDialog);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(frame().MenuAction(kCmdPresetDialog)->isChecked());
    EXPECT_EQ(listed(*dialog_), (QStringList{"Default Registers", "Init"}));
    EXPECT_EQ(dialog_->PathLabel()->text(), QStringLiteral("apps_data/ZI-S110.ini"));

    // Takes the place of the file chooser. It returns the file already in use, now by its full
    // path, so the longer list comes from browsing and not from other content.
    dialog_->chooseFile = [this](const std::string& current) -> std::optional<std::string> {
        EXPECT_EQ(current, "apps_data/ZI-S110.ini");
        return presetFile("ZI-S110");
    };
    QTest::mouseClick(dialog_->BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(listed(*dialog_), (QStringList{"Reset", "Default Registers", "Init"}));

    // Closing hides the window and clears the menu's check.
    dialog_->close();
    EXPECT_TRUE(dialog_->isHidden());
    // The menu check must follow the window when it is closed by itself, not through the menu.
    EXPECT_FALSE(frame().MenuAction(kCmdPresetDialog)->isChecked());
}

// Load runs the selected section with LOAD lines five levels below it.
TEST_F(PresetsLive, LoadRunsASectionThatNestsFiveLevels) {
    // Level0 reaches Level5 through five LOAD lines, and only Level5 writes a register. Finding
    // 0x0033 on the board therefore shows that the whole chain ran.
    startWithPresets("[Level0]\nLOAD=Level1\n[Level1]\nLOAD=Level2\n[Level2]\nLOAD=Level3\n"
                     "[Level3]\nLOAD=Level4\n[Level4]\nLOAD=Level5\n[Level5]\n"
                     "REG=0x2B,0x0033\n");
    // Nothing is selected yet, so Load must answer with a message.
    QTest::mouseClick(dialog_->LoadButton(), Qt::LeftButton);
    EXPECT_EQ(lastText(), "Please select the preset you would like to load, then click load");

    select(*dialog_, "Level0");
    QTest::mouseClick(dialog_->LoadButton(), Qt::LeftButton);
    EXPECT_EQ(board().sensorRegister("GREEN1_GAIN_REG"), 0x0033);
    // Holds taken on the stream while the preset ran have all been given back.
    EXPECT_EQ(view().holdDepth(), 0u);
}

// Three cases in turn: a reserved section, no selection, and an ordinary preset. The first two
// must leave the file alone, and the last must replace the section's content.
TEST_F(PresetsLive, SaveRefusesReservedTargetsAndWritesRegistersAndStates) {
    startWithPresets("[Default Registers]\nREG=0x2B,0x20\n[Last Session]\nREG=0x2B,0x21\n"
                     "[Mine]\nREG=0x2B,0x22\n");
    // Read before the attempts, so the comparison afterwards shows whether a refused Save still
    // wrote something.
    const auto before = ReadPresetSection(presetFile("ZI-S110"), "Last Session");
    for (const char* reserved : {"Last Session", "Default Registers"}) {
        select(*dialog_, QString::fromLatin1(reserved));
        QTest::mouseClick(dialog_->SaveButton(), Qt::LeftButton);
        EXPECT_EQ(lastText(), "We do not allow overwriting the default presets. Please select a "
                              "different preset or click NEW to add a new preset");
    }
    EXPECT_EQ(ReadPresetSection(presetFile("ZI-S110"), "Last Session"), before);
    EXPECT_EQ(ReadPresetSection(presetFile("ZI-S110"), "Default Registers"),
              std::vector<std::string>{"REG=0x2B,0x20"});

    // clearSelection leaves the list's current item in place, so this also checks that Save goes
    // by the selection.
    dialog_->SectionList()->clearSelection();
    QTest::mouseClick(dialog_->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(lastText(), "Please select the preset name you would like to save to, or click NEW "
                          "to add a new preset");

    // The value is set on the board directly, past the program, so the saved line must hold what
    // the sensor has now.
    board().setSensorRegister("GREEN1_GAIN_REG", 0x0045);
    view().colorPipe().SetParam(CColorPipe::StateIdFromName("Noise Frames"), 12);
    select(*dialog_, "Mine");
    QTest::mouseClick(dialog_->SaveButton(), Qt::LeftButton);
    const auto lines = ReadPresetSection(presetFile("ZI-S110"), "Mine");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        FormatRegisterLine(false, 0x2B, 0x0045, "GREEN1_GAIN_REG")),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), FormatStateLine("Noise Frames", 12)),
              lines.end());
    // The old line is gone, so Save replaces the section and does not append to it.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "REG=0x2B,0x22"), lines.end());
}

// A refused name must leave the file as it was; an accepted one creates the section, fills it and
// selects it in one step.
TEST_F(PresetsLive, NewRefusesReservedExistingAndEmptyNamesAndSavesIntoANewOne) {
    startWithPresets("[Default Registers]\nREG=0x2B,0x20\n[Mine]\nREG=0x2B,0x22\n");
    std::string typed;
    // typed is captured by reference, so each round below changes the answer without setting the
    // hook again.
    dialog_->askName = [&typed](const QString&) -> std::optional<std::string> { return typed; };
    struct Refusal {
        const char* name;
        const char* message;
    };
    // "last session" and "MINE" show that case does not matter, and two spaces count as no name.
    // Reset and Last Session are not in this file, so a name is reserved whether or not its
    // section exists.
    const Refusal refusals[] = {
        {"Reset", "This is a reserved section name, please pick a different name for your new "
                  "preset"},
        {"last session", "This is a reserved section name, please pick a different name for your "
                         "new preset"},
        {"MINE", "This section name allready exists, please pick a different name for your new "
                 "preset"},
        {"  ", "Please enter a name for the preset"},
    };
    for (const Refusal& refusal : refusals) {
        typed = refusal.name;
        QTest::mouseClick(dialog_->NewButton(), Qt::LeftButton);
        EXPECT_EQ(lastText(), refusal.message) << refusal.name;
    }
    // Checked after all the refusals together: none of them added or removed a section.
    EXPECT_EQ(PresetSectionNames(presetFile("ZI-S110")),
              (std::vector<std::string>{"Default Registers", "Mine"}));

    typed = "Evening";
    QTest::mouseClick(dialog_->NewButton(), Qt::LeftButton);
    // The new preset goes to the end of the list and becomes the current one, ready for a further
    // Save.
    EXPECT_EQ(listed(*dialog_), (QStringList{"Default Registers", "Mine", "Evening"}));
    EXPECT_EQ(dialog_->SectionList()->currentItem()->text(), QStringLiteral("Evening"));
    // The section already holds the registers, although Save was not pressed.
    const auto lines = ReadPresetSection(presetFile("ZI-S110"), "Evening");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        FormatRegisterLine(false, 0x2B, board().sensorRegister("GREEN1_GAIN_REG"),
                                           "GREEN1_GAIN_REG")),
              lines.end());
}

// Renaming onto an existing preset replaces its lines once the user agrees; every line of the
// renamed section goes along, however long it is.
TEST_F(PresetsLive, RenameOntoAnExistingPresetReplacesItAfterConfirmation) {
    // 2000 lines of more than 55 characters make a section of over 110,000 characters, which a
    // reader with a fixed buffer would cut short.
    std::string big = "[Long]\n";
    for (int i = 0; i < 2000; ++i)
        big += "DELAY=1 // a comment that makes the section long, line " + std::to_string(i) + "\n";
    startWithPresets("[Default Registers]\nREG=0x2B,0x20\n[Other]\nREG=0x2B,0x11\n" + big +
                     "[Short]\nREG=0x2B,0x12\n");
    const auto longLines = ReadPresetSection(presetFile("ZI-S110"), "Long");
    // Makes sure the reference is whole; otherwise two lists cut at the same place would compare
    // as equal below.
    ASSERT_EQ(longLines.size(), 2000u);
    std::string typed = "Other";
    dialog_->askName = [&typed](const QString&) -> std::optional<std::string> { return typed; };

    // The source is refused for being reserved, whatever new name the hook would give.
    select(*dialog_, "Default Registers");
    QTest::mouseClick(dialog_->RenameButton(), Qt::LeftButton);
    EXPECT_EQ(lastText(), "We do not allow renaming the default presets.");

    // Declined: nothing changes.
    prompt_->answers[0] = kWarningNo;
    select(*dialog_, "Long");
    QTest::mouseClick(dialog_->RenameButton(), Qt::LeftButton);
    // Both sides are checked after the refusal: the target keeps its line and the source still has
    // all of its own.
    EXPECT_EQ(ReadPresetSection(presetFile("ZI-S110"), "Other"),
              std::vector<std::string>{"REG=0x2B,0x11"});
    EXPECT_EQ(ReadPresetSection(presetFile("ZI-S110"), "Long"), longLines);

    // The confirmation is asked with id 0, so changing that one answer turns the same steps into
    // an agreed rename.
    prompt_->answers[0] = kWarningYes;
    select(*dialog_, "Long");
    QTest::mouseClick(dialog_->RenameButton(), Qt::LeftButton);
    EXPECT_EQ(ReadPresetSection(presetFile("ZI-S110"), "Other"), longLines);
    EXPECT_FALSE(PresetSectionExists(presetFile("ZI-S110"), "Long"));
    // The replaced preset keeps its place between the others, and the old name has left the list.
    EXPECT_EQ(listed(*dialog_), (QStringList{"Default Registers", "Other", "Short"}));

    // A reserved name is refused as the target too, not only as the source.
    typed = "Reset";
    select(*dialog_, "Short");
    QTest::mouseClick(dialog_->RenameButton(), Qt::LeftButton);
    EXPECT_EQ(lastText(),
              "This is a reserved section name, please pick a different name for your new preset");
    // Short is still selected after the refusal, so a new name and a second click are enough.
    typed = "Shorter";
    QTest::mouseClick(dialog_->RenameButton(), Qt::LeftButton);
    EXPECT_EQ(ReadPresetSection(presetFile("ZI-S110"), "Shorter"),
              std::vector<std::string>{"REG=0x2B,0x12"});
    EXPECT_EQ(listed(*dialog_), (QStringList{"Default Registers", "Other", "Shorter"}));

    // Deleting is tried on an ordinary preset first and then on a reserved one, which must stay in
    // both the file and the list.
    select(*dialog_, "Shorter");
    QTest::mouseClick(dialog_->DeleteButton(), Qt::LeftButton);
    EXPECT_FALSE(PresetSectionExists(presetFile("ZI-S110"), "Shorter"));
    select(*dialog_, "Default Registers");
    QTest::mouseClick(dialog_->DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(lastText(), "We do not allow removing the reserved presets");
    EXPECT_EQ(listed(*dialog_), (QStringList{"Default Registers", "Other"}));
}

// The three register boxes are a choice of one; what is chosen reaches the register dump.
TEST_F(PresetsLive, TheSaveOptionsAreAChoiceOfOne) {
    startWithPresets("[Mine]\nREG=0x2B,0x22\n");
    // Runs in place of the modal options window. It first checks the starting state, colour pipe
    // and writable registers on, and then clicks through the changes.
    dialog_->runSaveOptions = [](CSaveOptionsDlg& options) {
        EXPECT_TRUE(options.ColorPipeBox()->isChecked());
        EXPECT_TRUE(options.WritableBox()->isChecked());
        click(options.TouchedBox());
        EXPECT_TRUE(options.TouchedBox()->isChecked());
        EXPECT_FALSE(options.WritableBox()->isChecked());
        click(options.WritableBox());
        EXPECT_FALSE(options.TouchedBox()->isChecked());
        EXPECT_TRUE(options.WritableBox()->isChecked());
        // Clicking the box that is on clears it, so "none of the three" is a state as well, unlike
        // with radio buttons.
        click(options.WritableBox());
        EXPECT_FALSE(options.TouchedBox()->isChecked() || options.WritableBox()->isChecked() ||
                     options.AllBox()->isChecked());
        // The hook leaves "all registers" on and the colour pipe off, the two settings checked
        // after the window closes.
        click(options.AllBox());
        click(options.ColorPipeBox());
    };
    QTest::mouseClick(dialog_->OptionsButton(), Qt::LeftButton);
    EXPECT_EQ(frame().GetRegisterDump()->GetMode(), kDumpAllRegisters);
    EXPECT_FALSE(dialog_->SaveParameters());

    // Read-only registers now go in, states do not.
    select(*dialog_, "Mine");
    QTest::mouseClick(dialog_->SaveButton(), Qt::LeftButton);
    const auto lines = ReadPresetSection(presetFile("ZI-S110"), "Mine");
    // The chip version register appears only because every register is now dumped; with the
    // writable choice it would be left out.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        FormatRegisterLine(false, 0x00, board().sensorRegister("CHIP_VERSION_REG"),
                                           "CHIP_VERSION_REG")),
              lines.end());
    // The register found above shows that the section is not empty, so this loop has lines to look
    // at.
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind("STATE=", 0), 0u) << line;
}

// Opens the options window through its menu item, as a user does, and works its controls. Results
// are read where they take effect: the settings file, the colour pipe, the sensor or the register
// window.
class OptionsLive : public DialogsLive {
protected:
    // Without an argument the stream stays off. Passing an empty list keeps the default of Play on
    // start, which is on, so the program then streams.
    void startOptions(const std::vector<std::pair<int, int>>& options = {{kOptPlayOnStart, 0}}) {
        useBoards({"ZI-S110"});
        ASSERT_TRUE(start(options));
        frame().MenuAction(kCmdOptions)->trigger();
        dialog_ = frame().OptionsDialog();
        ASSERT_NE(dialog_, nullptr);
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_TRUE(frame().MenuAction(kCmdOptions)->isChecked());
    }
    // Goes through the Apply button, because setting the text alone does not change the clock.
    void applyClock(const char* text) {
        dialog_->ClockEdit()->setText(QString::fromLatin1(text));
        QTest::mouseClick(dialog_->ClockApply(), Qt::LeftButton);
    }
    // In hertz and read from the colour pipe, so it shows what was applied and not what the field
    // says.
    int clock() { return view().colorPipe().GetParam(param::MasterClock); }

    COptionsDlg* dialog_ = nullptr;
};

TEST_F(OptionsLive, TheClockTakesMegahertzAbove0UpTo100) {
    startOptions();
    const int before = clock();
    // The field is in megahertz with three decimals: 13500000 Hz would read "13.500".
    EXPECT_EQ(dialog_->ClockEdit()->text().toStdString(), FormatString("%.3f", before * 1e-6));
    // A refused entry leaves the clock alone and gives exactly one notice.
    for (const char* ignored : {"0", "100.5", "13,5"}) {
        const size_t told = notices();
        applyClock(ignored);
        EXPECT_EQ(clock(), before) << ignored;
        EXPECT_EQ(notices(), told + 1) << ignored;
    }
    // The upper limit itself is allowed.
    applyClock("100");
    EXPECT_EQ(clock(), 100000000);
    applyClock("13.5");
    EXPECT_EQ(clock(), 13500000);
    // The field follows the parameter, whoever set it.
    view().colorPipe().SetParam(param::MasterClock, 24000000);
    // Waits with the event loop running, since the field need not have changed when SetParam
    // returns.
    ASSERT_TRUE(waitFor([&] { return dialog_->ClockEdit()->text() == QStringLiteral("24.000"); }));
}

TEST_F(OptionsLive, TheSizeReachesTheCameraAndSizesOf0OrBelowAreRefused) {
    startOptions();
    const uint32_t width = sensor().width;
    const uint32_t height = sensor().height;
    EXPECT_EQ(dialog_->WidthEdit()->text(), QString::number(width));
    EXPECT_EQ(dialog_->HeightEdit()->text(), QString::number(height));
    // Each pair has one bad field and one good one. Width and height must both stay, so a size is
    // not applied by halves.
    for (const auto& [w, h] :
         {std::pair{"0", "240"}, std::pair{"320", "-1"}, std::pair{"abc", "240"}}) {
        const size_t told = notices();
        dialog_->WidthEdit()->setText(QString::fromLatin1(w));
        dialog_->HeightEdit()->setText(QString::fromLatin1(h));
        QTest::mouseClick(dialog_->SizeApply(), Qt::LeftButton);
        EXPECT_EQ(sensor().width, width) << w;
        EXPECT_EQ(sensor().height, height) << h;
        EXPECT_EQ(notices(), told + 1);
    }
    dialog_->WidthEdit()->setText(QStringLiteral("320"));
    dialog_->HeightEdit()->setText(QStringLiteral("240"));
    QTest::mouseClick(dialog_->SizeApply(), Qt::LeftButton);
    EXPECT_EQ(sensor().width, 320u);
    EXPECT_EQ(sensor().height, 240u);
    // The sensor has its new size at once, while the view still has the change of format ahead of
    // it.
    EXPECT_TRUE(view().formatChangePending());
}

// The steps build on each other: boxes changed in the middle give Reset All something to undo, and
// the list at the end shows the values after that reset.
TEST_F(OptionsLive, BoxesRadiosAndResetsActAtOnce) {
    startOptions({{kOptPlayOnStart, 0}, {kOptRegisterDlgShow, 1}});
    // "Reset Warning Dialogs": a warning suppressed for good shows again.
    CIniSettings(folder_ / "Vistrel.ini")
        .SetProfileIntByKey(kSectionWarningDlg, "Warning[61227]", kWarningYes);
    prompt_->asked.clear();
    // The stored Yes answers the question: Ask returns true and the prompt is not reached.
    EXPECT_TRUE(document().Ask(kWarningSuppressible, kMsgUnsupportedValue));
    EXPECT_TRUE(prompt_->asked.empty());
    QTest::mouseClick(dialog_->ResetWarningsButton(), Qt::LeftButton);
    document().Ask(kWarningSuppressible, kMsgUnsupportedValue);
    // After the reset the same question gets through to the prompt, once.
    EXPECT_EQ(prompt_->asked, std::vector<unsigned>{kMsgUnsupportedValue});

    // The format radios: the register dock's headers follow.
    CRegisterDlg* registers = frame().RegisterDialog();
    ASSERT_NE(registers, nullptr);
    click(dialog_->AddressHex());
    // Read back through a settings object of the test's own, so the option must have been stored
    // and not only shown.
    EXPECT_EQ(settings().GetOption(kOptFormatAddress), kNumberFormatHex);
    EXPECT_EQ(registers->List()->headerItem()->text(kColumnAddress),
              QStringLiteral("Address (hex)"));
    click(dialog_->ValueDec());
    EXPECT_EQ(settings().GetOption(kOptFormatValue), kNumberFormatDecimal);
    EXPECT_EQ(registers->List()->headerItem()->text(kColumnValue), QStringLiteral("Value (dec)"));

    // Auto refresh.
    dialog_->AutoRefreshEdit()->setText(QStringLiteral("7"));
    // The period is typed before the box is switched on; 7 seconds become a timer of 7000 ms.
    click(dialog_->AutoRefreshBox());
    EXPECT_TRUE(registers->AutoRefreshRunning());
    EXPECT_EQ(registers->AutoRefreshIntervalMs(), 7000);
    click(dialog_->AutoRefreshBox());
    EXPECT_FALSE(registers->AutoRefreshRunning());

    // Boxes store their options; the debug box is the grab thread's.
    click(dialog_->PlayOnStartBox());
    EXPECT_TRUE(settings().GetOptionBool(kOptPlayOnStart));
    click(dialog_->SaveLastSessionBox());
    EXPECT_TRUE(settings().GetOptionBool(kOptSaveLastSession));
    // This warning is on by default, so the click switches it off, the other way round from its
    // neighbours.
    click(dialog_->BadSequenceBox());
    EXPECT_FALSE(settings().GetOptionBool(kOptWarningBadSequence));
    click(dialog_->DirectDrawBox());
    EXPECT_TRUE(settings().GetOptionBool(kOptDirectDrawAcceleration));
    click(dialog_->DebugModeBox());
    // The flag is atomic because the grab thread reads it while the window sets it.
    EXPECT_TRUE(view().grabber().acceptFailedFrames.load());

    // Reset All: every option reads its default again, and the controls show it.
    QTest::mouseClick(dialog_->ResetAllButton(), Qt::LeftButton);
    // Exactly the options changed above, compared with the defaults the settings class itself
    // reports.
    for (int option : {kOptPlayOnStart, kOptSaveLastSession, kOptWarningBadSequence,
                       kOptDirectDrawAcceleration, kOptFormatAddress, kOptFormatValue})
        EXPECT_EQ(settings().GetOption(option), CIniSettings::GetOptionDefault(option)) << option;
    // Now checked, although the test started with this option at 0: the reset goes to the built-in
    // default, not to the value at start.
    EXPECT_TRUE(dialog_->PlayOnStartBox()->isChecked());
    EXPECT_FALSE(dialog_->SaveLastSessionBox()->isChecked());
    EXPECT_TRUE(dialog_->BadSequenceBox()->isChecked());
    EXPECT_TRUE(dialog_->AddressDec()->isChecked());
    EXPECT_TRUE(dialog_->ValueHex()->isChecked());

    // ">>>" shows the list of all 39 options with their defaults.
    EXPECT_TRUE(dialog_->OptionList()->isHidden());
    QTest::mouseClick(dialog_->WideButton(), Qt::LeftButton);
    // isHidden asks about the list's own state, whatever its parent window is doing.
    EXPECT_FALSE(dialog_->OptionList()->isHidden());
    ASSERT_EQ(dialog_->OptionList()->topLevelItemCount(), 39);
    const QTreeWidgetItem* first = dialog_->OptionList()->topLevelItem(0);
    EXPECT_EQ(first->text(0), QStringLiteral("Application Pos X"));
    // Column 0 is the name, column 1 the present value and column 2 the default.
    EXPECT_EQ(first->text(2), QStringLiteral("50"));
    // A box changed beside it shows in the list at once.
    const auto rows =
        dialog_->OptionList()->findItems(QStringLiteral("Play on start"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front()->text(1), QStringLiteral("1"));
    click(dialog_->PlayOnStartBox());
    // Looked up again after the click, so the check does not depend on the earlier item still
    // being in the list.
    const auto after =
        dialog_->OptionList()->findItems(QStringLiteral("Play on start"), Qt::MatchExactly);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.front()->text(1), QStringLiteral("0"));
    // Only the value column moved; the default stays at 1.
    EXPECT_EQ(after.front()->text(2), QStringLiteral("1"));
}

// The empty option list lets the program stream, so the test has to pause the stream for its reads
// and let it go on afterwards.
TEST_F(OptionsLive, TheSpeedTestShowsARateWithTheStreamHeld) {
    startOptions({});
    ASSERT_TRUE(view().IsRunning());
    const size_t told = notices();
    QTest::mouseClick(dialog_->TestReadsButton(), Qt::LeftButton);
    // A notice here would mean that reads failed, and its text is printed with the failure.
    EXPECT_EQ(notices(), told) << prompt_->texts.back(); // no read failed
    EXPECT_TRUE(dialog_->ReadRateLabel()->text().endsWith(QStringLiteral(" regs/sec")))
        << dialog_->ReadRateLabel()->text().toStdString();
    EXPECT_TRUE(view().IsRunning());
    // A hold left over would keep the stream from going on later, so the depth must be back at 0.
    EXPECT_EQ(view().holdDepth(), 0u);
}

} // namespace
