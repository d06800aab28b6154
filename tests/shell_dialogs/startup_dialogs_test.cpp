// The start-up and navigation dialogs' decisions: the chooser's lines, the colour-pipe buttons'
// pages for system-on-chip and other sensors, and what the wizard's answers store and run.
#include "shell/ini_settings.h"
#include "shell/startup_dialogs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace zi::shell;

// The firmware number packs two fields, so the test sets stray high bits as well, to show that
// they stay out of the text.
TEST(CameraChooser, LinesNameSensorVersionBoardAndFirmware) {
    zi_sensor_t sensor{};
    std::strcpy(sensor.sensorName, "ZI-S108SOC");
    sensor.sensorVersion = 2;
    // The camera only points at the sensor, so the sensor is declared first and outlives it. The
    // braces zero every field the test does not set.
    _zi_camera_t camera{};
    camera.sensor = &sensor;
    std::strcpy(camera.productName, "Zephal Imaging KOTA2");
    // The top digit F is dropped, bits 16 to 27 hold 0x007 and give "7", and the low half 0x0034
    // is written in hex as "34", not as decimal 52.
    camera.firmwareVersion = 0xF007'0034; // bits above 27 are not the product's
    EXPECT_EQ(CameraChoiceLine(1, camera),
              "1) ZI-S108SOC ES2 on Zephal Imaging KOTA2 firmware 7.34");
}

TEST(ColorPipeButtonsTest, EachButtonOpensItsPage) {
    struct Case {
        int id;
        const char* soc;
        const char* other;
    };
    // Several buttons share a page: 1327, 1332 and 1329 all lead to CSC_ColorProcessing on a
    // system-on-chip, while 1329 and 1330 share CSC_ColorPipe on other sensors.
    const Case cases[] = {
        {1331, "CSC_SizePage", "CSC_SizePage"},
        {1327, "CSC_ColorProcessing", "CSC_DefectPage"},
        {1335, "CSC_SOC_LensCorrection", "CSC_LensCorrection"},
        {1328, "CSC_Demosaicing", "CSC_Demosaicing"},
        {1332, "CSC_ColorProcessing", "CSC_Exposure"},
        {1333, "CSC_MatrixPage", "CSC_WhiteBalance"},
        {1329, "CSC_ColorProcessing", "CSC_ColorPipe"},
        {1330, "CSC_GammaPage", "CSC_ColorPipe"},
    };
    // The loop below visits only the ids listed here, so a button added to or removed from the
    // real list must change this table too.
    ASSERT_EQ(ColorPipeButtons().size(), std::size(cases));
    for (const Case& c : cases) {
        // The names are C strings, so their text is compared rather than their addresses. The id
        // is printed on failure because the loop would otherwise not show which row broke.
        EXPECT_STREQ(ColorPipePageClass(c.id, true), c.soc) << c.id;
        EXPECT_STREQ(ColorPipePageClass(c.id, false), c.other) << c.id;
    }
    // An id that belongs to no button yields null, not a fallback page.
    EXPECT_EQ(ColorPipePageClass(1400, false), nullptr);
}

// All three conditions must hold together. Each false case changes just one argument of the true
// one: the option, then the version, then the sensor.
TEST(StartupWizardPlan, TheBypassPageIsForOneSensorVersionWithTheOption) {
    EXPECT_TRUE(ShowsBypassPage(ZI_S108_SOC, 1, true));
    EXPECT_FALSE(ShowsBypassPage(ZI_S108_SOC, 1, false));
    EXPECT_FALSE(ShowsBypassPage(ZI_S108_SOC, 2, true));
    EXPECT_FALSE(ShowsBypassPage(ZI_S104_SOC, 1, true));
}

TEST(StartupWizardPlan, AnswersStoreTheirOptionsAndRunTheirCommands) {
    using A = StartupAction;
    using Options = std::vector<std::pair<int, int>>;
    // The bypassSection flag goes only to the plan of actions, since storing options does not
    // depend on whether there is a section to run.
    struct Case {
        StartupWizardChoices choices;
        bool bypassSection;
        Options options;
        std::vector<A> actions;
    };
    // Continuing the last session overrides the other answers: the first row has both other boxes
    // true, yet stores one option and runs neither command. Otherwise each answer is stored, as 0
    // or 1. The bypass option is stored only when its page was shown, and its command also needs
    // the mode on and a section to run.
    const Case cases[] = {
        {.choices = {.continueLastSession = true, .loadDefaults = true, .fullAutomatic = true},
         .bypassSection = true,
         .options = {{kOptLoadLastSession, 1}},
         .actions = {A::RunLastSession, A::StartStreaming}},
        {.choices = {.continueLastSession = false, .loadDefaults = true, .fullAutomatic = false},
         .bypassSection = true,
         .options = {{kOptLoadLastSession, 0},
                     {kOptLoadDefaultOnStart, 1},
                     {kOptEnableFullAutoOnStart, 0}},
         .actions = {A::RunDefault}},
        {.choices = {.continueLastSession = false, .loadDefaults = false, .fullAutomatic = true},
         .bypassSection = false,
         .options = {{kOptLoadLastSession, 0},
                     {kOptLoadDefaultOnStart, 0},
                     {kOptEnableFullAutoOnStart, 1}},
         .actions = {A::RunFullAutomatic}},
        {.choices = {.continueLastSession = false,
                     .loadDefaults = true,
                     .fullAutomatic = true,
                     .bypassPageShown = true,
                     .bypassMode = true},
         .bypassSection = true,
         .options = {{kOptLoadLastSession, 0},
                     {kOptLoadDefaultOnStart, 1},
                     {kOptEnableFullAutoOnStart, 1},
                     {kOptSocBypassDemonstrationMode, 1}},
         .actions = {A::RunDefault, A::RunFullAutomatic, A::RunBypassModeOn}},
        {.choices = {.continueLastSession = false,
                     .loadDefaults = false,
                     .fullAutomatic = false,
                     .bypassPageShown = true,
                     .bypassMode = true},
         .bypassSection = false, // no section: nothing to run
         .options = {{kOptLoadLastSession, 0},
                     {kOptLoadDefaultOnStart, 0},
                     {kOptEnableFullAutoOnStart, 0},
                     {kOptSocBypassDemonstrationMode, 1}},
         .actions = {}},
        {.choices = {.continueLastSession = false,
                     .loadDefaults = false,
                     .fullAutomatic = false,
                     .bypassPageShown = true,
                     .bypassMode = false},
         .bypassSection = true,
         .options = {{kOptLoadLastSession, 0},
                     {kOptLoadDefaultOnStart, 0},
                     {kOptEnableFullAutoOnStart, 0},
                     {kOptSocBypassDemonstrationMode, 0}},
         .actions = {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Both results are compared as ordered lists, so the order of storing and running is part
        // of the contract: defaults first, then full automatic, then bypass.
        EXPECT_EQ(StartupWizardOptions(cases[i].choices), cases[i].options) << i;
        EXPECT_EQ(PlanStartupWizard(cases[i].choices, cases[i].bypassSection), cases[i].actions)
            << i;
    }
}

} // namespace
