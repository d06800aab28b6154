// A still kept for saving while the sensor's readout changes (Preview mode pressed while it
// waits): the files and the description written on saving are of the still, whatever the sensor
// reads by then.
#include "shell/still_capture.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"

#include "read_back.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zi::shell;
using namespace capturetest;
namespace param = imaging::param;

TEST(KeptStill, SavedInItsOwnFormatAfterTheReadoutChanged) {
    ScratchFolder folder("kept_still");
    zi_sensor_t sensor{};
    sensor.width = 200;
    sensor.height = 120;
    sensor.pixelBytes = 1;
    sensor.pixelBits = 8;
    sensor.imageType = ZI_BAYER_8;
    sensor.bufferSize = 200 * 120;
    _zi_camera_t camera{};
    camera.sensor = &sensor;
    CColorPipe pipe;
    pipe.SetParam(param::NumCaptureFrames, 1);
    for (int id : {param::SaveRaw, param::SaveTxt})
        pipe.SetParam(id, 1);
    for (int id :
         {param::Save24bppBmp, param::SaveRawTiff, param::Save48bppColorTiff, param::SaveJpeg})
        pipe.SetParam(id, 0);
    CStillCapture capture(&camera, &pipe);
    capture.settings.baseName = folder.file("shot");
    capture.settings.increment = false;

    // The still of the full readout, as the display keeps it.
    ASSERT_TRUE(capture.AllocateBuffers());
    RawFrame raw;
    ASSERT_TRUE(raw.Reserve(sensor.bufferSize));
    for (size_t i = 0; i < sensor.bufferSize; ++i)
        raw.bytes[i] = static_cast<uint8_t>(i * 7);
    raw.geometry = {200, 120, ZI_BAYER_8};
    ASSERT_TRUE(capture.TakeScreenStill(raw));
    std::vector<uint8_t> picture(size_t{200} * 120 * 4, 0x80);
    capture.StoreCapture({picture.data(), picture.size(), {200, 120, ZI_RGB32}}, raw, nullptr);
    ASSERT_TRUE(capture.HasCapture());

    // The sensor now reads a quarter of that, with two bytes a pixel.
    sensor.width = 100;
    sensor.height = 60;
    sensor.pixelBytes = 2;
    sensor.pixelBits = 10;
    sensor.imageType = ZI_BAYER_10;

    const CaptureResult result = capture.CaptureStill();
    ASSERT_TRUE(result.ok()) << result.failures[0];
    const std::vector<uint8_t> file = ReadFile(folder.file("shot.raw"));
    ASSERT_EQ(file.size(), size_t{200} * 120);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), raw.bytes.get()));
    const std::vector<uint8_t> bytes = ReadFile(folder.file("shot.txt"));
    const std::string text(bytes.begin(), bytes.end());
    for (const char* line :
         {"\twidth          = 200\r\n", "\theight         = 120\r\n",
          "\tImage Format   = Bayer 8\r\n", "\tsensor output  = 8 bits per pixel\r\n",
          "\tsize of file   = 24000\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}
