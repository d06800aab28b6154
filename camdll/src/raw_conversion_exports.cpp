// Raw frames the application holds, written as raw or BMP files or converted into its buffer,
// with the colour settings of the most recently connected camera.
#include "Ravicam.h"
#include "camera_dll_app.h"
#include "capture_files.h"
#include "display_thread.h"
#include "export_guard.h"
#include "pixel_conversion.h"
#include "raw_buffer_blocks.h"
#include "raw_format.h"

namespace ravicam {
namespace {

// The raw-to-colour conversions always take the best demosaic.
constexpr int kConversionQuality = 2;

// False when `raw` is a block of tvn_AllocRAWBuffer too small for a frame of this size and
// format (allocated before a change of format): it is not read past its end.
bool rawFrameFits(const uint8_t* raw, int width, int height, int rawFormat) {
    const uint32_t bytes = RawFormatByteSize(width, height, rawFormat);
    // A size of 0, from an unlisted format code or an out-of-range size, passes this test, so true
    // does not mean the format is valid. Memory outside the listed blocks passes too, as its size
    // is not known.
    return bytes == 0 || rawBufferBlocks().fits(raw, bytes);
}

// Writes the frame's bytes as they stand, with no header: 640 x 480 in code 82 makes a file of
// 614400 bytes.
template <typename Char>
int rawToRawFile(const uint8_t* raw, const Char* fileName, int width, int height, int rawFormat) {
    if (raw == nullptr || fileName == nullptr || width < 1 || height < 1)
        return 0;
    const std::optional<std::string> name = exportFileName(fileName, ".raw");
    const uint32_t bytes = RawFormatByteSize(width, height, rawFormat);
    // Here a size of 0 is refused, unlike in rawFrameFits, because this byte count sets the length
    // of the file.
    if (!name || bytes == 0 || !rawBufferBlocks().fits(raw, bytes))
        return 0;
    const std::span<const uint8_t> parts[] = {std::span<const uint8_t>(raw, bytes)};
    return writeFileReplacing(*name, parts) ? 1 : 0;
}

// Takes one of two routes: with gamma and colour both off, the frame goes directly to 24 bits;
// otherwise it goes through 32 bits, since the colour chain needs four-byte pixels, and is packed
// afterwards.
template <typename Char>
int rawToBmpFile(const uint8_t* raw, const Char* fileName, int width, int height, int rawFormat) {
    if (raw == nullptr || fileName == nullptr || width < 1 || height < 1 ||
        !rawFrameFits(raw, width, height, rawFormat))
        return 0;
    const std::optional<std::string> name = exportFileName(fileName, ".bmp");
    if (!name)
        return 0;
    CCameraDllApp& app = theApp();
    // One copy of the settings serves the whole call, so the choice of route and the colour chain
    // agree.
    const ColourSettings colour = app.colourSourceSettings();
    // Held until the file is written, because the pixels stay in work buffers that other calls
    // share.
    std::lock_guard lock(app.workLock);
    if (!app.growWorkBuffers(width, height))
        return 0;
    uint8_t* work1 = app.workBuffer1.get();
    if (!colour.gammaOn && !colour.colorOn) {
        // Straight to bottom-up rows of three bytes, as the file holds them.
        if (!app.ConvertRawFormat24(raw, work1, width, height, rawFormat, kConversionQuality, true))
            return 0;
        // The last argument is false because these rows are already bottom-up; the other route
        // passes true for its rows.
        return WriteBmpFile(work1, *name, width, height, 24, false) ? 1 : 0;
    }
    if (!app.ConvertRawFormat32(raw, work1, width, height, rawFormat, kConversionQuality))
        return 0;
    runColourChain(work1, width, height, colour);
    uint8_t* work2 = app.workBuffer2.get();
    // Rows are packed without padding: 5 pixels take 15 bytes, where surfaceStride would give 16.
    PackPixels(work1, work2, width, height, 24, width * 3);
    return WriteBmpFile(work2, *name, width, height, 24, true) ? 1 : 0;
}

} // namespace

} // namespace ravicam

using namespace ravicam;

// The A and W forms differ only in the type of the file name, which picks the instance of the
// shared template.
RAVICAM_EXPORT int tvn_RawImageToRawFileA(unsigned char* raw, const char* fileName, int width,
                                          int height, int rawFormat) {
    return guardedExport(0, [&] { return rawToRawFile(raw, fileName, width, height, rawFormat); });
}

RAVICAM_EXPORT int tvn_RawImageToRawFileW(unsigned char* raw, const wchar_t* fileName, int width,
                                          int height, int rawFormat) {
    return guardedExport(0, [&] { return rawToRawFile(raw, fileName, width, height, rawFormat); });
}

RAVICAM_EXPORT int tvn_RawImageToBmpRGB24FileA(unsigned char* raw, const char* fileName, int width,
                                               int height, int rawFormat) {
    return guardedExport(0, [&] { return rawToBmpFile(raw, fileName, width, height, rawFormat); });
}

RAVICAM_EXPORT int tvn_RawImageToBmpRGB24FileW(unsigned char* raw, const wchar_t* fileName,
                                               int width, int height, int rawFormat) {
    return guardedExport(0, [&] { return rawToBmpFile(raw, fileName, width, height, rawFormat); });
}

// Delivers bare pixels without a BMP header. The caller's buffer must hold width * height * outBpp
// / 8 bytes, as its size is not checked here: 5 x 2 pixels at 24 bits need 30.
RAVICAM_EXPORT int tvn_RawImageToBmpImage(unsigned char* raw, unsigned char* out, int width,
                                          int height, int outBpp, int rawFormat) {
    return guardedExport(0, [&] {
        if (raw == nullptr || out == nullptr || width < 1 || height < 1 ||
            (outBpp != 16 && outBpp != 24 && outBpp != 32) ||
            !rawFrameFits(raw, width, height, rawFormat))
            return 0;
        CCameraDllApp& app = theApp();
        const ColourSettings colour = app.colourSourceSettings();
        std::unique_lock lock(app.workLock);
        // Comes before the choice of depth, so a failure to grow the buffers ends a 32-bit call as
        // well.
        if (!app.growWorkBuffers(width, height))
            return 0;
        if (outBpp == 32) {
            // At 32 bits the caller's buffer takes the conversion and the colour chain in place,
            // so this path uses neither work buffer and lets other calls have them.
            lock.unlock();
            if (!app.ConvertRawFormat32(raw, out, width, height, rawFormat, kConversionQuality))
                return 0;
            runColourChain(out, width, height, colour);
            return 1;
        }
        uint8_t* work1 = app.workBuffer1.get();
        if (!app.ConvertRawFormat32(raw, work1, width, height, rawFormat, kConversionQuality))
            return 0;
        runColourChain(work1, width, height, colour);
        // The stride has no padding to four bytes: 5 pixels at 16 bits give rows of 10 bytes, not
        // 12.
        PackPixels(work1, out, width, height, outBpp, width * (outBpp / 8));
        return 1;
    });
}
