// The capture description byte for byte with a fixed clock, for 8-, 10- and 12-bit sensors and
// each ticked format; the system report hook at its end.
#include "shell/capture_description.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zi::shell;

namespace {

constexpr std::time_t kWhen = 1709647629; // 2024-03-05 14:07:09 UTC, a Tuesday

// One row of the table: the sensor and format settings fed to the builder, and the full text it
// must return for them.
struct DescriptionCase {
    const char* name;
    // Significant bits per pixel, while pixelBytes is the storage. A 10-bit pixel takes 2 bytes,
    // so a 640 x 480 raw file is 640 * 480 * 2 = 614400 bytes, against 307200 at 1 byte per pixel.
    uint32_t bits;
    int32_t imageType;
    int32_t pixelBytes;
    CaptureFormats formats;
    int frameNumber;
    // With a count of 1 the expected text has no frame line; 3 of 5 adds "Frame 3 of 5 frames"
    // before the sensor info.
    int frameCount;
    const char* expected;
};

// Text is ticked in every row, so a row with the four file formats off still expects the sensor
// block.
CaptureFormats Formats(bool bmp, bool raw, bool rawTiff, bool colourTiff, bool bmpInfo) {
    CaptureFormats f;
    f.bmp = bmp;
    f.raw = raw;
    f.text = true;
    f.rawTiff = rawTiff;
    f.colourTiff = colourTiff;
    f.bmpInfo = bmpInfo;
    return f;
}

// The rows differ in which lines appear. The size line comes with RAW, but the "stored as" and
// "valid data" lines only for the 10- and 12-bit raw rows. In "xxxxBA98 76543210" the hex digits
// number the bits that carry data, 11 down to 0, and x marks the unfilled ones. The last row ticks
// bmpInfo without bmp and expects no BMP block.
const DescriptionCase kCases[] = {
    {.name = "8-bit BMP with info and raw",
     .bits = 8,
     .imageType = ZI_BAYER_8,
     .pixelBytes = 1,
     .formats = Formats(true, true, false, false, true),
     .frameNumber = 1,
     .frameCount = 1,
     .expected = "captured 14:07:09 - Tuesday, March 05, 2024\n\n"
                 "Sensor info:\n"
                 "\twidth          = 640\n"
                 "\theight         = 480\n"
                 "\tImage Format   = Bayer 8\n"
                 "\tsensor output  = 8 bits per pixel\n"
                 "\tsize of file   = 307200\n"
                 "\n"
                 "Capture.bmp (24-bit windows bitmap file)\n"
                 "\twidth          = 320\n"
                 "\theight         = 240\n"
                 "\tincludes embedded info\n"
                 "\n"},
    {.name = "10-bit raw and raw TIFF",
     .bits = 10,
     .imageType = ZI_BAYER_10,
     .pixelBytes = 2,
     .formats = Formats(false, true, true, false, false),
     .frameNumber = 1,
     .frameCount = 1,
     .expected = "captured 14:07:09 - Tuesday, March 05, 2024\n\n"
                 "Sensor info:\n"
                 "\twidth          = 640\n"
                 "\theight         = 480\n"
                 "\tImage Format   = Bayer 10\n"
                 "\tsensor output  = 10 bits per pixel\n"
                 "\t.raw file info:\n"
                 "\tstored as      = 16 bits unsigned short\n"
                 "\tvalid data     = xxxxxx98 76543210\n"
                 "\tsize of file   = 614400\n"
                 "\n"
                 "Capture.tif (Bayer 10)\n"
                 "\n"},
    {.name = "12-bit raw, BMP without info, colour TIFF, frame 3 of 5",
     .bits = 12,
     .imageType = ZI_BAYER_12,
     .pixelBytes = 2,
     .formats = Formats(true, true, false, true, false),
     .frameNumber = 3,
     .frameCount = 5,
     .expected = "captured 14:07:09 - Tuesday, March 05, 2024\n\n"
                 "Frame 3 of 5 frames\n"
                 "Sensor info:\n"
                 "\twidth          = 640\n"
                 "\theight         = 480\n"
                 "\tImage Format   = Bayer 12\n"
                 "\tsensor output  = 12 bits per pixel\n"
                 "\t.raw file info:\n"
                 "\tstored as      = 16 bits unsigned short\n"
                 "\tvalid data     = xxxxBA98 76543210\n"
                 "\tsize of file   = 614400\n"
                 "\n"
                 "Capture.bmp (24-bit windows bitmap file)\n"
                 "\twidth          = 320\n"
                 "\theight         = 240\n"
                 "\n"
                 "Capture.tif (RGB 48Bpp)\n"
                 "\n"},
    {.name = "12-bit text only: no raw lines without RAW",
     .bits = 12,
     .imageType = ZI_BAYER_12,
     .pixelBytes = 2,
     .formats = Formats(false, false, false, false, true),
     .frameNumber = 1,
     .frameCount = 1,
     .expected = "captured 14:07:09 - Tuesday, March 05, 2024\n\n"
                 "Sensor info:\n"
                 "\twidth          = 640\n"
                 "\theight         = 480\n"
                 "\tImage Format   = Bayer 12\n"
                 "\tsensor output  = 12 bits per pixel\n"},
};

class CaptureDescription : public ::testing::TestWithParam<DescriptionCase> {
protected:
    // Runs once before the first row. The zone is pinned so that a local-time conversion of kWhen
    // gives 14:07:09 on any machine; tzset makes the C library take up the changed variable.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // The hook set in the test body holds a reference to a local of that body, so it must not
    // outlive the test. Clearing it also lets the next row's first comparison run without a
    // report.
    void TearDown() override { SetSystemReportHook(nullptr); }
};

} // namespace

TEST_P(CaptureDescription, MatchesTheFixedText) {
    const DescriptionCase& c = GetParam();
    zi_sensor_t sensor{};
    sensor.width = 640;
    sensor.height = 480;
    sensor.pixelBits = c.bits;
    sensor.pixelBytes = c.pixelBytes;
    sensor.imageType = c.imageType;
    _zi_camera_t camera{};
    camera.sensor = &sensor;
    DescriptionInputs inputs;
    inputs.camera = &camera;
    inputs.formats = c.formats;
    // Half the sensor's width and height, so the expected text shows which size is used where: 640
    // x 480 in the sensor block, 320 x 240 in the BMP block.
    inputs.width = 320;
    inputs.height = 240;
    inputs.frameNumber = c.frameNumber;
    inputs.frameCount = c.frameCount;
    inputs.when = kWhen;
    // Must run before the hook is installed, as the expected text has no system report. The
    // comparison is by content, since the left side is a std::string.
    EXPECT_EQ(BuildCaptureDescription(inputs), c.expected);

    // The system report comes last, asked for a capture (no register write tests).
    SystemReportRequest seen;
    // Copies the request out, so its fields can be checked after the build returns.
    SetSystemReportHook([&seen](const SystemReportRequest& request) {
        seen = request;
        return std::string("Application version info:\n");
    });
    // Same inputs as before, so the appended report is the only difference allowed.
    EXPECT_EQ(BuildCaptureDescription(inputs),
              std::string(c.expected) + "Application version info:\n");
    EXPECT_EQ(seen.camera, &camera);
    EXPECT_EQ(seen.programFile, kProgramFileName);
    EXPECT_TRUE(seen.forCapture);
}

// Tests are labelled by zero-based index because GoogleTest accepts only letters, digits and
// underscores there, and the row names hold spaces and hyphens. The "frame 3 of 5" row is case2.
INSTANTIATE_TEST_SUITE_P(Sensors, CaptureDescription, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });
