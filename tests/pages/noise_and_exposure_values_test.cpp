// The auto-exposure, noise-and-defects and noise-measurement pages without widgets: how their
// values are shown and read, which image data a noise run offers, what the measurement page
// enables, its progress, and the saved report.
#include "pages/auto_exposure_values.h"
#include "pages/noise_pages_values.h"
#include "pages/page_table.h"
#include "shell/output_space.h"

#include "zidlib.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zi::pages;

TEST(AutoExposureValues, ExposureLimitText) {
    EXPECT_EQ(ExposureLimitText(0), "Max.");
    EXPECT_EQ(ExposureLimitText(1), "1 sec");
    EXPECT_EQ(ExposureLimitText(15), "1/15 sec");
    EXPECT_EQ(ExposureLimitText(30), "1/30 sec");
}

TEST(AutoExposureValues, SoftGainLimitBothWays) {
    struct Case {
        int position, stored;
        const char* shown;
    };
    // Five tenths of a gain per position; shown as tenths in "%4.1f".
    const Case cases[] = {{2, 10, " 1.0"}, {7, 35, " 3.5"}, {20, 100, "10.0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SoftGainLimitFromPosition(c.position), c.stored) << c.position;
        EXPECT_EQ(SoftGainLimitText(c.stored), c.shown) << c.stored;
        EXPECT_EQ(SoftGainLimitPosition(c.stored), c.position) << c.stored;
    }
    // A stored value between positions goes to the lower one: 37 x 2 / 10 = 7.
    EXPECT_EQ(SoftGainLimitPosition(37), 7);
    // Whatever a preset stored does not overflow on the way to the slider.
    EXPECT_EQ(SoftGainLimitPosition(INT_MAX), int(int64_t{INT_MAX} * 2 / 10));
}

TEST(AutoExposureValues, FlickerItemsAndAStoredValueNoItemHas) {
    ASSERT_EQ(kFlickerFilterItems.size(), 3u);
    EXPECT_STREQ(kFlickerFilterItems[1].text, "60Hz filter");
    EXPECT_EQ(FlickerFilterItemOf(0), 0);
    EXPECT_EQ(FlickerFilterItemOf(60), 1);
    EXPECT_EQ(FlickerFilterItemOf(50), 2);
    EXPECT_EQ(FlickerFilterItemOf(55), std::nullopt);
}

TEST(AutoExposureValues, PageFitsSoftwareColourSensorsButNotFamily13) {
    EXPECT_TRUE(AutoExposurePageFits(ZI_S110, false, 0));
    EXPECT_FALSE(AutoExposurePageFits(ZI_S103, false, 0));
    EXPECT_FALSE(AutoExposurePageFits(ZI_S108_SOC, true, 0));
    EXPECT_TRUE(AutoExposurePageFits(ZI_S108_SOC, true, 1));
}

TEST(NoisePageValues, MaximumDefectsTyped) {
    struct Case {
        const char* text;
        std::optional<int> stored;
        bool negative, showStored;
    };
    const Case cases[] = {
        {"-5", 0, true, true},
        {"20000", 10000, false, true},
        {"128", 128, false, false},
        {"0x20", 32, false, false},
        {"", 0, false, false},
        {"abc", std::nullopt, false, false},
        {"12x", std::nullopt, false, false},
        {"99999999999", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const std::optional<MaxDefectsEntry> entry = ReadMaxDefects(c.text);
        ASSERT_EQ(entry.has_value(), c.stored.has_value()) << c.text;
        if (!entry)
            continue;
        EXPECT_EQ(entry->value, *c.stored) << c.text;
        EXPECT_EQ(entry->negative, c.negative) << c.text;
        EXPECT_EQ(entry->showStored, c.showStored) << c.text;
    }
}

TEST(NoisePageValues, FrameCountTyped) {
    struct Case {
        const char* text;
        std::optional<int> stored;
        bool showStored;
    };
    const Case cases[] = {
        {"1", 2, false},
        {"20000", 10000, true},
        {"2", 2, false},
        {"10000", 10000, false},
        {"30", 30, false},
        {"-4", 2, false},
        {"abc", std::nullopt, false},
        {"3.5", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::optional<NoiseFramesEntry> entry = ReadNoiseFrames(c.text);
        ASSERT_EQ(entry.has_value(), c.stored.has_value()) << c.text;
        if (!entry)
            continue;
        EXPECT_EQ(entry->value, *c.stored) << c.text;
        EXPECT_EQ(entry->showStored, c.showStored) << c.text;
    }
}

TEST(NoisePageValues, SourceListPerInputType) {
    struct Case {
        bool tiled, bayer;
        uint32_t imageType;
        std::vector<std::pair<std::string, int>> items;
    };
    const Case cases[] = {
        // The tiled converter first, whatever else holds.
        {true, true, ZI_BAYER_S12, {{"Raw", 0}, {"Processed", 2}}},
        {false,
         true,
         ZI_BAYER_S12,
         {{"Raw Color (Bayer)", 0}, {"Raw Monochrome", 1}, {"RGB (Processed)", 2}}},
        {false, false, ZI_RGB565, {{"RGB (Processed)", 2}}},
        {false, false, ZI_YCBCR, {{"Raw (YCbCr)", 0}, {"RGB (Processed)", 2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int>> items;
        for (const NoiseSourceItem& item : NoiseSourceItems(c.tiled, c.bayer, c.imageType))
            items.emplace_back(item.text, item.value);
        EXPECT_EQ(items, c.items) << c.imageType;
    }
    const std::vector<NoiseSourceItem> ycbcr = NoiseSourceItems(false, false, ZI_YCBCR);
    EXPECT_EQ(NoiseSourceItemOf(ycbcr, 2), 1);
    EXPECT_EQ(NoiseSourceItemOf(ycbcr, 1), std::nullopt); // the page then takes item 0's value
}

TEST(NoisePageValues, ControlsFollowTheRunAndTheReport) {
    const NoiseMeasureControls idle = NoiseMeasureControlsFor(false, false);
    EXPECT_TRUE(idle.inputs);
    EXPECT_FALSE(idle.results);
    EXPECT_STREQ(idle.goCaption, "Go");
    EXPECT_TRUE(NoiseMeasureControlsFor(false, true).results);
    const NoiseMeasureControls running = NoiseMeasureControlsFor(true, true);
    EXPECT_FALSE(running.inputs);
    EXPECT_FALSE(running.results); // no saving while a run may replace the report
    EXPECT_STREQ(running.goCaption, "Stop");
}

TEST(NoisePageValues, ProgressNeverDividesByNothingNorPassesAHundred) {
    EXPECT_EQ(NoiseProgressPercent(15, 30), 50);
    EXPECT_EQ(NoiseProgressPercent(1, 3), 33);
    EXPECT_EQ(NoiseProgressPercent(5, 0), 0); // "Noise Frames" 0 from a preset
    EXPECT_EQ(NoiseProgressPercent(5, -3), 0);
    EXPECT_EQ(NoiseProgressPercent(40, 30), 100); // the count was lowered during a run
    EXPECT_EQ(NoiseProgressPercent(INT_MAX, 2), 100);
}

class SavedReport : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("noise_report_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(SavedReport, BytesAsGivenAndEveryFailureReported) {
    const std::string report = "Noise Levels (std. dev.) Signal Full Range = 255\r\n"
                               "Channel\tSignal\r\nBayerR\t 40.0\r\n";
    const std::string file = (folder_ / "noise.txt").string();
    EXPECT_EQ(SaveNoiseReport(file, report), std::nullopt);
    std::ifstream in(file, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, report); // CR LF kept, no terminator

    // A folder that does not exist, and a device that is always full (the write or the close
    // fails, never silently).
    EXPECT_NE(SaveNoiseReport((folder_ / "missing" / "noise.txt").string(), report), std::nullopt);

    // A disk that fills up during the write: the report saved before stays whole under its name
    // and nothing else is left in the folder.
    zi::shell::LimitOutputSpace(report.size() / 2);
    const std::optional<std::string> partial = SaveNoiseReport(file, report + report);
    zi::shell::LimitOutputSpace(std::nullopt);
    ASSERT_NE(partial, std::nullopt);
    EXPECT_NE(partial->find("space"), std::string::npos) << *partial;
    std::ifstream again(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
              report);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              1);
    if (std::filesystem::exists("/dev/full")) {
        const std::optional<std::string> full = SaveNoiseReport("/dev/full", report);
        ASSERT_NE(full, std::nullopt);
        EXPECT_NE(full->find("space"), std::string::npos) << *full;
    }
}

// The line under a report says what its figures are in: the picture's 0..255, or the sensor's
// codes with their full range, and with True Black on that the black was taken off and the rest
// stretched.
TEST(NoiseScale, TheReportSaysWhatItsFiguresAreIn) {
    struct Case {
        NoiseNoteFigures figures;
        int fullRange;
        bool trueBlack;
        std::vector<std::string> holds;
        std::vector<std::string> lacks;
    };
    const Case cases[] = {
        {NoiseNoteFigures::Picture, 255, false, {"processed picture", "0 to 255."},
         {"sensor", "True Black", "65535"}},
        {NoiseNoteFigures::SensorCodes, 1023, false, {"sensor's codes", "0 to 1023."},
         {"True Black", "stretched"}},
        {NoiseNoteFigures::SensorCodes, 255, true,
         {"sensor's codes", "True Black", "stretched", "0 to 255", "black subtracted"},
         {}},
        {NoiseNoteFigures::SensorCodes, 4095, true, {"0 to 4095", "True Black"}, {}},
        // A system-on-chip sensor's YCbCr bytes: the report's 255, and no offset claimed.
        {NoiseNoteFigures::YCbCrCodes, 255, true, {"YCbCr codes", "0 to 255."},
         {"True Black", "stretched", "65535"}},
    };
    for (const Case& c : cases) {
        const std::string note = NoiseScaleNote(c.figures, c.fullRange, c.trueBlack);
        for (const std::string& part : c.holds)
            EXPECT_NE(note.find(part), std::string::npos) << note << " lacks " << part;
        for (const std::string& part : c.lacks)
            EXPECT_EQ(note.find(part), std::string::npos) << note << " holds " << part;
    }
}

} // namespace
