// JPEG capture files through libjpeg's compress sequence, with an error manager that returns to
// the writer instead of ending the program.
#include "shell/capture_writers.h"

#include "shell/output_file.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace zi::shell {
namespace {

struct ReturningErrorManager {
    jpeg_error_mgr base; // first, so libjpeg's pointer is ours
    std::jmp_buf resume;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ReturnToWriter(j_common_ptr info) {
    auto* manager = reinterpret_cast<ReturningErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->resume, 1);
}

// Warnings (corrupt input, which a compressor does not meet) are not failures here.
void KeepQuiet(j_common_ptr, int) {}

// Only plain C objects live between setjmp and a longjmp into it: nothing needs destroying.
// The compressed file into `out`, which libjpeg allocates and the caller frees.
bool Compress(unsigned char** out, unsigned long* outBytes, int quality, const uint8_t* rows,
              int width, int height, char* message) {
    jpeg_compress_struct info{};
    ReturningErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ReturnToWriter;
    errors.base.emit_message = KeepQuiet;
    if (setjmp(errors.resume) != 0) {
        jpeg_destroy_compress(&info);
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outBytes);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + info.next_scanline * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

WriteOutcome WriteJpegFile(const std::string& fileName, int quality, const uint8_t* rgbRows,
                           int width, int height) {
    const std::string native = NativeFileName(fileName);
    if (rgbRows == nullptr || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION) {
        return WriteOutcome::Failure(std::string(kMsgJpegWrite) + ": " + native +
                                     " (no image of a size JPEG can hold)");
    }
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* compressed = nullptr;
    unsigned long compressedBytes = 0;
    const bool made = Compress(&compressed, &compressedBytes, std::clamp(quality, 1, 100), rgbRows,
                               width, height, message);
    const std::unique_ptr<unsigned char, void (*)(void*)> owned(compressed, std::free);
    if (!made)
        return WriteOutcome::Failure(std::string(kMsgJpegWrite) + ": " + native + " (" + message +
                                     ")");
    // Compressed first, then written whole: a file that cannot be finished never shows.
    OutputFile file;
    if (!file.CreateWhole(fileName)) {
        return WriteOutcome::Failure(std::string(kMsgJpegOpen) + " " + native + " (" +
                                     file.ErrorText() + ")");
    }
    if (!file.Write(compressed, compressedBytes) || !file.Close()) {
        return WriteOutcome::Failure(std::string(kMsgJpegWrite) + ": " + native + " (" +
                                     file.ErrorText() + ")");
    }
    return {};
}

} // namespace zi::shell
