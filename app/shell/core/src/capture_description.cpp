/*
 * Builds the text that describes a capture: time, frame number, sensor format and a section for
 * some of the chosen file formats. The format switches are read from the colour pipe into a
 * CaptureFormats, which reaches the builder as part of its inputs. An optional hook, shared by the
 * whole program and guarded by a mutex, adds its own text at the end. It can be set or replaced
 * from another thread while a description is being built.
 */
#include "shell/capture_description.h"

#include "shell/text_helpers.h"

#include "imaging/color_pipe.h"
#include "imaging/pipe_params.h"

#include <array>
#include <mutex>

namespace zi::shell {
namespace {

namespace param = imaging::param;

std::mutex reportHookLock; // guards reportHook
SystemReportHook reportHook;

// "%H:%M:%S - %A, %B %d, %Y" with English names whatever the locale, as the files always said.
std::string CaptureTimeText(std::time_t when) {
    static constexpr std::array<const char*, 7> days = {
        "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static constexpr std::array<const char*, 12> months = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // Local time, with tm_year counted from 1900 and tm_mon from 0: a year of 124 and month 0 give
    // "09:05:03 - Monday, January 08, 2024".
    std::tm local{};
    localtime_r(&when, &local);
    return FormatString("%02d:%02d:%02d - %s, %s %02d, %d", local.tm_hour, local.tm_min,
                        local.tm_sec, days[static_cast<size_t>(local.tm_wday % 7)],
                        months[static_cast<size_t>(local.tm_mon % 12)], local.tm_mday,
                        local.tm_year + 1900);
}

} // namespace

CaptureFormats CaptureFormats::FromPipe(const CColorPipe& pipe) {
    CaptureFormats formats;
    formats.bmp = pipe.GetParam(param::Save24bppBmp) != 0;
    formats.raw = pipe.GetParam(param::SaveRaw) != 0;
    formats.text = pipe.GetParam(param::SaveTxt) != 0;
    formats.rawTiff = pipe.GetParam(param::SaveRawTiff) != 0;
    formats.colourTiff = pipe.GetParam(param::Save48bppColorTiff) != 0;
    formats.jpeg = pipe.GetParam(param::SaveJpeg) != 0;
    formats.bmpInfo = pipe.GetParam(param::SaveBmpInfo) != 0;
    // Taken as the pipe holds it, without a range check here; WriteJpegFile clamps the quality to
    // 1..100.
    formats.jpegQuality = pipe.GetParam(param::JpegQuality);
    return formats;
}

void SetSystemReportHook(SystemReportHook hook) {
    std::lock_guard lock(reportHookLock);
    reportHook = std::move(hook);
}

std::string BuildCaptureDescription(const DescriptionInputs& in) {
    std::string text = "captured " + CaptureTimeText(in.when) + "\n\n";
    if (in.frameCount > 1)
        text += FormatString("Frame %d of %d frames\n", in.frameNumber, in.frameCount);

    // A format given by the caller goes before the sensor's present one. With neither, the numbers
    // stay at the defaults of DescribedFormat and the format name is empty, but the section is
    // still written.
    const zi_sensor_t* sensor = in.camera ? in.camera->sensor : nullptr;
    DescribedFormat described;
    if (in.format) {
        described = *in.format;
    } else if (sensor) {
        described = {static_cast<int>(sensor->width), static_cast<int>(sensor->height),
                     static_cast<int>(sensor->imageType), static_cast<int>(sensor->pixelBits),
                     static_cast<int>(sensor->pixelBytes)};
    }
    const int sensorWidth = described.width;
    const int sensorHeight = described.height;
    const int pixelBits = described.pixelBits;
    const int pixelBytes = described.pixelBytes;
    char format[64] = {};
    if (sensor || in.format)
        zi_GetImageTypeStr(described.imageType, format);

    text += "Sensor info:\n";
    text += FormatString("\twidth          = %d\n", sensorWidth);
    text += FormatString("\theight         = %d\n", sensorHeight);
    text += FormatString("\tImage Format   = %s\n", format);
    text += FormatString("\tsensor output  = %d bits per pixel\n", pixelBits);
    const CaptureFormats& f = in.formats;
    // Only 10 and 12 bit data leave unused bits in a 16 bit word. The pattern shows the high byte
    // first, with x for a bit without data: six of them for 10 bits, four for 12.
    if (f.raw && (pixelBits == 10 || pixelBits == 12)) {
        text += "\t.raw file info:\n";
        text += FormatString("\tstored as      = %d bits unsigned short\n", pixelBytes * 8);
        text += pixelBits == 10 ? "\tvalid data     = xxxxxx98 76543210\n"
                                : "\tvalid data     = xxxxBA98 76543210\n";
    }
    if (f.raw || f.bmp) {
        // Widened before multiplying, as the product can pass the range of int: 2 bytes x 30000 x
        // 40000 is 2400000000.
        const long long fileBytes = static_cast<long long>(pixelBytes) * sensorHeight * sensorWidth;
        text += FormatString("\tsize of file   = %lld\n", fileBytes);
        text += "\n";
    }
    if (f.bmp) {
        text += "Capture.bmp (24-bit windows bitmap file)\n";
        // The picture's own size from the inputs, which may differ from the sensor size above.
        text += FormatString("\twidth          = %d\n", in.width);
        text += FormatString("\theight         = %d\n", in.height);
        if (f.bmpInfo)
            text += "\tincludes embedded info\n";
        text += "\n";
    }
    if (f.rawTiff)
        text += FormatString("Capture.tif (%s)\n\n", format);
    if (f.colourTiff)
        text += "Capture.tif (RGB 48Bpp)\n\n";

    SystemReportHook hook;
    {
        // The hook is copied under the lock and called outside it, so a slow hook holds up nobody
        // and one that calls SetSystemReportHook does not deadlock. In return, a hook just
        // replaced may still run once more, so what it uses must outlive that call.
        std::lock_guard lock(reportHookLock);
        hook = reportHook;
    }
    if (hook) {
        SystemReportRequest request;
        request.camera = in.camera;
        request.colorPipe = in.colorPipe;
        request.programFile = in.programFile;
        text += hook(request);
    }
    return text;
}

} // namespace zi::shell
