// The still, video and capture-info pages without widgets: the values the still page stores and
// shows, the video file's name and format rules, and what the capture-info page offers for a
// capture state.
#include "pages/capture_info_state.h"
#include "pages/still_photo_values.h"
#include "pages/video_file_rules.h"

#include "zidlib.h"

#include <gtest/gtest.h>

namespace {

using namespace zi::pages;
using zi::shell::CaptureResult;
using zi::shell::CaptureSettings;
using zi::shell::CaptureState;

// The whole text must be a number, with blanks allowed around it: " 12 " gives 12 and "3abc" gives
// nothing. Numbers outside 1 to 255 move to the nearer end. A number too large for an int, such as
// 99999999999, is refused rather than limited.
TEST(StillPhotoValues, FramesAreHeldToWhatTheCaptureKeeps) {
    struct Case {
        const char* typed;
        std::optional<int> stored;
    };
    // The capture keeps the low 8 bits of the count: 256 would capture nothing.
    const Case cases[] = {{"0", 1}, {"-3", 1},    {"300", 255},       {"65536", 255},
                          {"3", 3}, {" 12 ", 12}, {"abc", {}},        {"3abc", {}},
                          {"", {}}, {"255", 255}, {"99999999999", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(CaptureFramesFromText(c.typed), c.stored) << '"' << c.typed << '"';
}

// The text is multiplied by 1000, rounded and held to ±15999. So 0.0005 becomes 0.5, is rounded up
// to 1 and is shown as "0.001", while 20 would be 20000 and stops at 15999. A huge value such as
// -1e300 must also end at the limit, although it fits no int. A decimal comma is refused.
TEST(StillPhotoValues, MatrixElementsAreThousandthsWithinWhatTheChipHolds) {
    struct Case {
        const char* typed;
        std::optional<int> stored;
        const char* shown; // the stored value as the page shows it again
    };
    const Case cases[] = {
        {"1.25", 1250, "1.250"},       {"-0.1", -100, "-0.100"},
        {"0.0005", 1, "0.001"},        {"20", 15999, "15.999"},
        {"-1e300", -15999, "-15.999"}, {"x", {}, nullptr},
        {"1,5", {}, nullptr},          {"", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<int> stored = MatrixParamFromText(c.typed);
        EXPECT_EQ(stored, c.stored);
        // Refused rows have no shown text. Testing `stored` as well keeps a wrongly refused row
        // from dereferencing an empty optional after the failed check above.
        if (stored && c.shown) {
            EXPECT_EQ(MatrixElementText(*stored), c.shown);
        }
    }
}

// Two scales meet here: slider position 24 is 24 / 16 = 1.5, and 1.5 x 1024 = 1536 is what gets
// stored. The text has three decimals, so 1900 / 1024 = 1.8555 shows as "1.855".
TEST(StillPhotoValues, GainSlidersInSixteenthsAndGainsInUnitsOf1024) {
    EXPECT_DOUBLE_EQ(GainFromSliderPosition(24), 1.5);
    EXPECT_EQ(GainParamFromGain(1.5), 1536);
    EXPECT_EQ(GainText(1.5), "1.500");
    EXPECT_EQ(GainText(GainFromParam(1900)), "1.855");
    struct Case {
        int param;
        int position;
    };
    // 1900 / 1024 x 16 = 29.7; above 4.0 and below 1.0 the slider stops at its ends.
    for (const Case& c : {Case{1900, 30}, Case{5000, 64}, Case{1024, 16}, Case{0, 16},
                          Case{4096, 64}, Case{1536, 24}})
        EXPECT_EQ(SliderPositionFromGain(GainFromParam(c.param)), c.position) << c.param;
}

// Covers three separate choices: which parameters belong to a lamp, which controls are enabled for
// it, and which are visible for a sensor family.
TEST(StillPhotoValues, LampsChooseTheirParametersAndControls) {
    struct Params {
        FlashLamp lamp;
        int matrixFirst, red, blue;
    };
    // Each lamp has its own matrix and gain parameters, so settings for one do not overwrite those
    // of the other. Without a lamp all three ids are 0.
    for (const Params& c :
         {Params{FlashLamp::Xenon, 131, 149, 150}, Params{FlashLamp::Led, 140, 151, 152},
          Params{FlashLamp::None, 0, 0, 0}}) {
        const FlashLampParams ids = FlashLampParamsFor(c.lamp);
        EXPECT_EQ(ids.matrixFirst, c.matrixFirst);
        EXPECT_EQ(ids.redGain, c.red);
        EXPECT_EQ(ids.blueGain, c.blue);
    }
    // A stored number that stands for no lamp is read as None instead of being cast to an
    // undefined lamp.
    EXPECT_EQ(FlashLampFromParam(7), FlashLamp::None);

    struct Case {
        bool screenOnly;
        FlashLamp lamp;
        bool frames, lampRadios, settings;
    };
    // Screen-only capture turns everything off, even with a lamp chosen. Otherwise the frame count
    // and the lamp choice are on, and the flash settings also need a lamp.
    const Case cases[] = {
        {.screenOnly = true,
         .lamp = FlashLamp::Xenon,
         .frames = false,
         .lampRadios = false,
         .settings = false},
        {.screenOnly = false,
         .lamp = FlashLamp::None,
         .frames = true,
         .lampRadios = true,
         .settings = false},
        {.screenOnly = false,
         .lamp = FlashLamp::Led,
         .frames = true,
         .lampRadios = true,
         .settings = true},
    };
    for (const Case& c : cases) {
        const StillPhotoEnables enables = StillPhotoEnablesFor(c.screenOnly, c.lamp);
        EXPECT_EQ(enables.frames, c.frames);
        EXPECT_EQ(enables.flashLamp, c.lampRadios);
        EXPECT_EQ(enables.flashSettings, c.settings);
    }

    struct Shown {
        int family;
        bool lamp, matrix, gains;
    };
    // The groups are decided separately: ZI_S108_SOC shows the lamp alone, and ZI_S107 shows lamp
    // and gains but no matrix. An unknown family, -1, shows none of them.
    for (const Shown& c :
         {Shown{ZI_S104_SOC, true, true, true}, Shown{ZI_S110, false, false, false},
          Shown{ZI_S108_SOC, true, false, false}, Shown{ZI_S107, true, false, true},
          Shown{-1, false, false, false}}) {
        const StillPhotoVisibility shown = StillPhotoVisibilityFor(c.family);
        EXPECT_EQ(shown.flashLamp, c.lamp) << c.family;
        EXPECT_EQ(shown.flashMatrix, c.matrix) << c.family;
        EXPECT_EQ(shown.flashGains, c.gains) << c.family;
    }
}

// Case does not matter in an extension, and both slash and backslash end a folder name. An
// extension other than the two known ones selects no format, which leaves the decision to the
// caller.
TEST(VideoFileRules, TheExtensionChoosesTheFormatAndTheFormatTheExtension) {
    EXPECT_EQ(SelectFormatFromName("/data/clips/run1.RAW"), VideoFileFormat::Raw);
    EXPECT_EQ(SelectFormatFromName("d:\\clips\\run1.Avi"), VideoFileFormat::Avi);
    EXPECT_EQ(SelectFormatFromName("/data/v1.raw/clip"), std::nullopt); // a dot in a folder
    EXPECT_EQ(SelectFormatFromName("/data/clip.mp4"), std::nullopt);

    EXPECT_EQ(NameForFormat("/data/video.avi", VideoFileFormat::Raw), "/data/video.raw");
    // The only dot is in the folder name, so there is no extension to replace and ".raw" is added
    // at the end. Cutting at the last dot of the whole path would damage the folder.
    EXPECT_EQ(NameForFormat("/data/v1.2/clip", VideoFileFormat::Raw), "/data/v1.2/clip.raw");
    EXPECT_EQ(NameForFormat("c:\\temp\\video.raw", VideoFileFormat::Avi), "c:\\temp\\video.avi");
    // An empty name stays empty, since adding an extension would produce a file called just
    // ".raw".
    EXPECT_EQ(NameForFormat("", VideoFileFormat::Raw), "");
}

// Walks one record through a series of edits, each starting from the state the previous one left,
// so the order of the steps matters. In the record 1 is the raw sequence and 0 is AVI.
TEST(VideoFileRules, TheRecordKeepsItsFormatAndItsName) {
    CaptureSettings record;
    record.videoBaseName = "/data/clip";
    record.videoFormat = 1;
    record.videoIncrement = false;

    // Shown as stored, and leaving a name without a known extension keeps the stored format.
    VideoPageFields fields = VideoFieldsFromRecord(record);
    EXPECT_EQ(fields.format, VideoFileFormat::Raw);
    EXPECT_FALSE(fields.autoAdvance);
    ApplyVideoFileName(fields, record);
    EXPECT_EQ(record.videoFormat, 1u);

    // A typed name with an extension decides the format.
    fields.fileName = "/data/clips/run1.avi";
    fields.autoAdvance = true;
    // This one call takes over the name, the format its extension implies and the auto-advance
    // setting.
    ApplyVideoFileName(fields, record);
    EXPECT_EQ(record.videoBaseName, "/data/clips/run1.avi");
    EXPECT_EQ(record.videoFormat, 0u);
    EXPECT_TRUE(record.videoIncrement);

    // A cleared name is not taken: the field shows the stored one again.
    fields.fileName.clear();
    // The format field is changed too, and the record must still hold 0 afterwards: a refused name
    // brings no format change with it.
    fields.format = VideoFileFormat::Raw;
    ApplyVideoFileName(fields, record);
    EXPECT_EQ(fields.fileName, "/data/clips/run1.avi");
    EXPECT_EQ(record.videoBaseName, "/data/clips/run1.avi");
    EXPECT_EQ(record.videoFormat, 0u);

    // Choosing a format updates both sides: the extension changes in the field and in the stored
    // name, and the stored format becomes 1.
    ApplyVideoFormat(fields, VideoFileFormat::Raw, record);
    EXPECT_EQ(fields.fileName, "/data/clips/run1.raw");
    EXPECT_EQ(record.videoBaseName, "/data/clips/run1.raw");
    EXPECT_EQ(record.videoFormat, 1u);

    // A format chosen while the name is empty gives no name of just an extension.
    fields.fileName.clear();
    // With an empty field only the stored format changes, here back to 0. The stored name stays as
    // it was.
    ApplyVideoFormat(fields, VideoFileFormat::Avi, record);
    EXPECT_EQ(fields.fileName, "");
    EXPECT_EQ(record.videoBaseName, "/data/clips/run1.raw");
    EXPECT_EQ(record.videoFormat, 0u);

    // Any stored format but the raw sequence is AVI.
    record.videoFormat = 5;
    EXPECT_EQ(VideoFieldsFromRecord(record).format, VideoFileFormat::Avi);
}

// The counter shows the index plus one. Previous needs an index above 0 and Next an index below
// the count minus one, so a single still has neither. All of these controls also need the waiting
// state, while the settings need only a capture object.
TEST(CaptureInfoState, ControlsFollowTheStateAndTheStills) {
    // The inputs carry the capture mode as a plain int, so the enumerator is converted once here.
    constexpr int kWaiting = static_cast<int>(CaptureState::Waiting);
    struct Case {
        const char* what;
        CaptureInfoInputs in;
        const char* counter;
        bool counterOn, previous, next, saveAndCancel, settings;
    };
    const Case cases[] = {
        {.what = "one still",
         .in = {.haveCapture = true, .captureMode = kWaiting, .stillCount = 1, .stillIndex = 0},
         .counter = "1/1",
         .counterOn = true,
         .previous = false,
         .next = false,
         .saveAndCancel = true,
         .settings = true},
        {.what = "first of three",
         .in = {.haveCapture = true, .captureMode = kWaiting, .stillCount = 3, .stillIndex = 0},
         .counter = "1/3",
         .counterOn = true,
         .previous = false,
         .next = true,
         .saveAndCancel = true,
         .settings = true},
        {.what = "second of three",
         .in = {.haveCapture = true, .captureMode = kWaiting, .stillCount = 3, .stillIndex = 1},
         .counter = "2/3",
         .counterOn = true,
         .previous = true,
         .next = true,
         .saveAndCancel = true,
         .settings = true},
        {.what = "last of three",
         .in = {.haveCapture = true, .captureMode = kWaiting, .stillCount = 3, .stillIndex = 2},
         .counter = "3/3",
         .counterOn = true,
         .previous = true,
         .next = false,
         .saveAndCancel = true,
         .settings = true},
        {.what = "saving",
         .in = {.haveCapture = true, .captureMode = 6, .stillCount = 3, .stillIndex = 1},
         .counter = "2/3",
         .counterOn = false,
         .previous = false,
         .next = false,
         .saveAndCancel = false,
         .settings = true},
        {.what = "live, nothing captured",
         .in = {.haveCapture = true, .captureMode = 0, .stillCount = 0, .stillIndex = 0},
         .counter = "0/0",
         .counterOn = false,
         .previous = false,
         .next = false,
         .saveAndCancel = false,
         .settings = true},
        {.what = "no capture object",
         .in = {.haveCapture = false, .captureMode = kWaiting, .stillCount = 3, .stillIndex = 0},
         .counter = "0/0",
         .counterOn = false,
         .previous = false,
         .next = false,
         .saveAndCancel = false,
         .settings = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CaptureInfoControls controls = CaptureInfoControlsFor(c.in);
        // The text and its enabled state are checked apart: while saving, the counter still reads
        // "2/3" but is disabled. Without a capture object it reads "0/0", whatever the still count
        // says.
        EXPECT_EQ(controls.counterText, c.counter);
        EXPECT_EQ(controls.counter, c.counterOn);
        EXPECT_EQ(controls.previous, c.previous);
        EXPECT_EQ(controls.next, c.next);
        EXPECT_EQ(controls.saveAndCancel, c.saveAndCancel);
        EXPECT_EQ(controls.settings, c.settings);
    }

    // The mode and the stills are left at their defaults, so neither control depends on a waiting
    // still. Both are on for a ticked BMP with a 10-bit Bayer image, and off once the tick is gone
    // and the image is YCbCr.
    CaptureInfoInputs in{.haveCapture = true, .bmpChecked = true, .imageType = ZI_BAYER_10};
    EXPECT_TRUE(CaptureInfoControlsFor(in).bmpInfo);
    EXPECT_TRUE(CaptureInfoControlsFor(in).colourTiff);
    in.bmpChecked = false;
    in.imageType = ZI_YCBCR;
    EXPECT_FALSE(CaptureInfoControlsFor(in).bmpInfo);
    EXPECT_FALSE(CaptureInfoControlsFor(in).colourTiff);
}

// "TIFF (raw)" is offered only for a raw Bayer frame: never for a system-on-chip sensor's colour
// output, whose every save would otherwise fail.
TEST(CaptureInfoState, RawTiffOnlyForRawBayerFrames) {
    // The zoomed 10-bit Bayer type counts as raw, while an unknown type does not.
    const struct {
        int imageType;
        bool rawTiff;
    } cases[] = {
        {ZI_BAYER_8, true},   {ZI_BAYER_10, true},   {ZI_BAYER_12, true},
        {ZI_BAYER_10_ZOOM2, true}, {ZI_YCBCR, false}, {ZI_RGB565, false},
        {ZI_RGB24, false},    {ZI_UNKNOWN_IMAGE_TYPE, false},
    };
    for (const auto& c : cases) {
        CaptureInfoInputs in{.haveCapture = true, .imageType = c.imageType};
        EXPECT_EQ(CaptureInfoControlsFor(in).rawTiff, c.rawTiff) << "type " << c.imageType;
    }
    // The image type alone is not enough: without a capture object the choice is off even for a
    // Bayer frame.
    EXPECT_FALSE(CaptureInfoControlsFor({.haveCapture = false, .imageType = ZI_BAYER_10}).rawTiff);
}

// A button is translated into the capture state to request. An empty result means that the click
// asks for nothing, which covers clicks arriving after the capture has moved on.
TEST(CaptureInfoState, ButtonsActOnlyOnAWaitingStill) {
    constexpr int kWaiting = static_cast<int>(CaptureState::Waiting);
    EXPECT_EQ(CaptureStateForButton(CaptureInfoButton::Save, kWaiting), CaptureState::Save);
    EXPECT_EQ(CaptureStateForButton(CaptureInfoButton::Previous, kWaiting),
              CaptureState::PreviousStill);
    EXPECT_EQ(CaptureStateForButton(CaptureInfoButton::Next, kWaiting), CaptureState::NextStill);
    // Cancel has no state of its own: it asks for Finish, which ends the still without going
    // through Save.
    EXPECT_EQ(CaptureStateForButton(CaptureInfoButton::Cancel, kWaiting), CaptureState::Finish);
    // These modes include 0 for live and 6 for saving, and the waiting mode must stay out of the
    // list. Every button is tried in each of them.
    for (int mode : {0, 1, 3, 4, 6, 7, 9})
        for (CaptureInfoButton button : {CaptureInfoButton::Save, CaptureInfoButton::Previous,
                                         CaptureInfoButton::Next, CaptureInfoButton::Cancel})
            EXPECT_EQ(CaptureStateForButton(button, mode), std::nullopt) << mode;
}

// A typed path is taken as it stands unless it is empty, whereas a path from the file dialog may
// lose its extension. Otherwise choosing "shot.BMP" would lead to a second extension being added
// on saving.
TEST(CaptureInfoState, CapturePathsTypedAndChosen) {
    EXPECT_EQ(CapturePathFromText(""), std::nullopt);
    EXPECT_EQ(CapturePathFromText("/data/shot"), "/data/shot");
    // The capture adds its own extensions: a chosen capture file gives its base name.
    EXPECT_EQ(CapturePathFromChosenFile("/data/shot.BMP"), "/data/shot");
    EXPECT_EQ(CapturePathFromChosenFile("c:\\data\\shot.raw"), "c:\\data\\shot");
    EXPECT_EQ(CapturePathFromChosenFile("/data/v1.2/shot"), "/data/v1.2/shot");
    // Only the capture's own extensions are cut off. Any other is treated as part of the name and
    // kept.
    EXPECT_EQ(CapturePathFromChosenFile("/data/shot.png"), "/data/shot.png");
}

// The list is fed from two sides, the result of a save and the capture modes that follow. Waiting
// alone does not clear it: a Finish seen since the save is what tells the next still from the one
// still on display.
TEST(CaptureInfoState, TheListShowsWhatTheLastSaveWrote) {
    constexpr int kWaiting = static_cast<int>(CaptureState::Waiting);
    CaptureFileList list;
    CaptureResult saved;
    saved.written = {"/data/shot0000.bmp", "c:\\data\\shot0000.raw"};
    list.ShowSave(saved);
    // Each written file gives one line with its folder removed, whichever separator the path uses.
    EXPECT_EQ(list.Text(), "shot0000.bmp\nshot0000.raw\n");
    list.OnCaptureMode(static_cast<int>(CaptureState::Finish));
    list.OnCaptureMode(0);
    EXPECT_EQ(list.Text(), "shot0000.bmp\nshot0000.raw\n"); // still shown while live
    list.OnCaptureMode(kWaiting);                           // the next still: the old names go
    EXPECT_EQ(list.Text(), "");

    // A failed save stays while its still waits, and goes with the next still.
    CaptureResult failed;
    failed.failures = {"There was a problem finding the capture path [/file/shot]."};
    list.ShowSave(failed);
    // No Finish has been seen since the failed save, so this is still the same still and the
    // message must remain readable.
    list.OnCaptureMode(kWaiting);
    EXPECT_TRUE(list.ShowsFailure());
    // Failure messages are shown whole. Shortening them like file paths would cut this one at the
    // slash inside the brackets.
    EXPECT_EQ(list.Text(), "There was a problem finding the capture path [/file/shot].\n");
    // Another attempt to save the same still also returns to waiting without a Finish, so the text
    // stays until a new result replaces it.
    list.OnCaptureMode(static_cast<int>(CaptureState::Save));
    list.OnCaptureMode(kWaiting);
    EXPECT_NE(list.Text(), "");
    // Finish closes this still, and the waiting mode after it belongs to the next one, which
    // clears the message.
    list.OnCaptureMode(static_cast<int>(CaptureState::Finish));
    list.OnCaptureMode(kWaiting);
    EXPECT_EQ(list.Text(), "");
}

} // namespace
