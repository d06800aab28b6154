// The capture file writers that still capture, the snapshot and the recorder share: BMP, raw,
// description text, raw TIFF, 48-bit colour TIFF and JPEG. Each writes one file, replaces a file
// of that name, and returns what went wrong in words for the user instead of showing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace zi::shell {

// The system's texts for a writer that failed; the file and the cause follow them.
inline constexpr const char* kMsgBmpCreate = "Unable to create the capture bitmap file";
inline constexpr const char* kMsgWrite = "Unable to write to the file";
inline constexpr const char* kMsgClose = "Unable to close the file";
inline constexpr const char* kMsgRawCreate = "Unable to create the raw data capture file";
inline constexpr const char* kMsgTextCreate = "Unable to create the capture description txt file";
inline constexpr const char* kMsgTiffCreate = "Unable to create the TIFF capture file";
inline constexpr const char* kMsgJpegOpen = "can't open";
inline constexpr const char* kMsgJpegWrite = "Unable to write the JPEG file";

struct WriteOutcome {
    bool ok = true;
    std::string problem; // empty on success
    static WriteOutcome Failure(std::string problem) { return {false, std::move(problem)}; }
};

// A 24-bit BMP: `rows` holds height rows of width x 3 bytes (blue, green, red), the bottom row
// first; each row is padded to 4 bytes in the file. A non-empty `text` follows the pixels after
// "\n" (the file-size field counts the pixels only).
WriteOutcome WriteBmpFile(const std::string& fileName, const uint8_t* rows, int width, int height,
                          std::string_view text);

// The raw bytes without a header, into a file this writer owns: the first write creates the file
// anew, later writes append to it until a write with `close` set (or Close) ends it. A failed
// write cuts the file back to what the writes before it put there (so a sequence keeps whole
// frames only) and closes it. Each writer (a recording) has its own, so one never appends to or
// cuts another's file.
class RawFileWriter {
public:
    RawFileWriter();
    ~RawFileWriter();
    RawFileWriter(const RawFileWriter&) = delete;
    RawFileWriter& operator=(const RawFileWriter&) = delete;

    WriteOutcome Write(const std::string& fileName, const void* data, size_t bytes, bool close);
    WriteOutcome Close();
    bool IsOpen() const;
    // The file open now (empty when none).
    const std::string& FileName() const { return fileName_; }
    // The last file this writer opened was made by it (the one open now, or the last closed).
    bool CreatedFile() const { return created_; }

private:
    struct File;
    std::string fileName_;
    bool created_ = false;
    std::unique_ptr<File> file_; // while a file is open
};

// One whole raw file (written beside its name and renamed: whole or not at all).
WriteOutcome WriteRawFile(const std::string& fileName, const void* data, size_t bytes);

// The text with every "\n" written as "\r\n".
WriteOutcome WriteTextFile(const std::string& fileName, std::string_view text);

// A greyscale TIFF of raw samples: up to 8 bits per pixel one byte per sample, 9 to 16 bits two
// bytes (little-endian) shifted up so that they fill 16 bits. `samples` holds width x height
// samples of that size; `when` is the DateTime tag (local time). Refused above 16 bits.
WriteOutcome WriteRawTiff(const std::string& fileName, std::string_view description,
                          const void* samples, int width, int height, int bitsPerPixel,
                          std::time_t when);

// An RGB TIFF of 16-bit red, green, blue samples (little-endian, as the pipe's 48-bit image
// holds them), written as they are.
WriteOutcome WriteColorTiff48(const std::string& fileName, std::string_view description,
                              const uint16_t* samples, int width, int height, std::time_t when);

// A baseline JPEG of width x height pixels, 3 bytes each (red, green, blue), the top row first;
// quality 1 to 100 (values outside are clamped). libjpeg's failures come back as a problem.
WriteOutcome WriteJpegFile(const std::string& fileName, int quality, const uint8_t* rgbRows,
                           int width, int height);

} // namespace zi::shell
