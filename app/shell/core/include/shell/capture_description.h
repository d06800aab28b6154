// The text description written beside a capture (and into BMP and TIFF files): when it was
// taken, the sensor's format, what the files hold, and at the end the program's system report.
#pragma once

#include "zidlib.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>

class CColorPipe;

namespace zi::shell {

// The program's file name, as descriptions and reports name it.
inline constexpr const char* kProgramFileName = "Vistrel";

// Which capture files are written: the colour pipe's save parameters, read once per capture so
// that one capture is consistent throughout.
struct CaptureFormats {
    bool bmp = false;        // "Save 24bpp BMP"
    bool raw = false;        // "Save RAW"
    bool text = false;       // "Save TXT"
    bool rawTiff = false;    // "Save RAW TIFF"
    bool colourTiff = false; // "Save 48bpp COLOR TIFF"
    bool jpeg = false;       // "Save JPEG"
    bool bmpInfo = false;    // "Save BMP Info"
    int jpegQuality = 100;   // "JPEG Quality (1-100)"
    static CaptureFormats FromPipe(const CColorPipe& pipe);
};

// What the system report at the end of a description is built for. A capture never wants the
// report's register write tests: captures run beside the stream (snapshots on the display
// thread), where only the register road may write.
struct SystemReportRequest {
    _zi_camera_t* camera = nullptr;
    const CColorPipe* colorPipe = nullptr;
    std::string programFile;
    bool forCapture = true;
};
using SystemReportHook = std::function<std::string(const SystemReportRequest&)>;

// The report maker, set once by the part of the program that builds reports; until then (and
// with an empty hook) descriptions end after their format lines. Any thread.
void SetSystemReportHook(SystemReportHook hook);

// The format of the frames a file holds, for a description written after the sensor may have
// changed (the end of a recording): the format lines then tell what the file holds, not what
// the sensor does now.
struct DescribedFormat {
    int width = 0;
    int height = 0;
    int imageType = 0;
    int pixelBits = 0;
    int pixelBytes = 0;
};

struct DescriptionInputs {
    _zi_camera_t* camera = nullptr;        // its sensor gives the format lines
    std::optional<DescribedFormat> format; // when set, the format lines come from it instead
    const CColorPipe* colorPipe = nullptr; // for the system report
    CaptureFormats formats;
    int width = 0; // of the BMP image
    int height = 0;
    std::string programFile = kProgramFileName;
    int frameNumber = 1;
    int frameCount = 1;
    std::time_t when = 0; // the capture time, local
};

std::string BuildCaptureDescription(const DescriptionInputs& inputs);

} // namespace zi::shell
