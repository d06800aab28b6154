// AviWriter: one recording as an uncompressed AVI file (RIFF "AVI ", a video stream of 24-bit
// bottom-up frames, "00db" chunks, an "idx1" index with every frame a key frame).
//
// RIFF sizes are 32-bit and AVI 1.0 readers stop at 1 GiB, so a recording that grows past
// that continues in OpenDML form: further RIFF "AVIX" parts, each with its own "ix00" index,
// found through an "indx" super-index in the stream header (an "odml" list gives the total
// frame count). The first part alone is a complete AVI 1.0 file for readers that know no more.
// When the super-index is full the writer refuses further frames and the file stays valid.
//
// Display thread only. Sizes, counts and indexes are written when the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zi::shell {

class OutputFile;

// Most bytes one RIFF part may hold (what AVI 1.0 readers can read) and how many parts the
// super-index has room for (each up to the limit, so about 256 GiB in all).
struct AviLimits {
    uint64_t riffBytes = uint64_t{1} << 30;
    size_t riffParts = 256;
};

class AviWriter {
public:
    // Stream rates are frames per second x 1000; this is the least a file gets (4 fps).
    static constexpr uint32_t kMinimumRate = 4000;

    using Limits = AviLimits;

    enum class FrameResult {
        Written,
        Failed, // the frame could not be written (nothing of it stays in the file)
        Full,   // the file holds all it can; later frames go to another file
    };

    // Creates the file for frames of width x height pixels at `rate` (frames per second x 1000;
    // at least kMinimumRate is written). The writer always exists: with an empty name or a file
    // that could not be made it is not open (problem() says why) and every frame fails.
    static std::unique_ptr<AviWriter> AviOpen(const std::string& fileName, int width, int height,
                                              uint32_t rate, Limits limits = {});
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    bool IsOpen() const;
    // Appends frame `frameIndex` (it must be the number of frames written so far): height rows
    // of width pixels of 4 bytes (blue, green, red, unused) from `firstPixel`, `sourceStride`
    // bytes from one row to the next, top row first.
    FrameResult AviWriteFrame(uint32_t frameIndex, const uint8_t* firstPixel,
                              std::ptrdiff_t sourceStride);
    // Writes the indexes, sizes and counts and closes the file. A rate (frames per second x
    // 1000, at least kMinimumRate) replaces the one given at opening, for the stream and the
    // main header's frame period. False when the file could not be finished (problem()).
    bool AviClose(uint32_t finalRate = 0);

    const std::string& fileName() const { return fileName_; }
    const std::string& problem() const { return problem_; }
    // Frames in the file (after closing: those its indexes hold).
    uint32_t framesWritten() const { return totalFrames_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Bytes of one frame in the file: rows of width x 3 bytes padded to 4.
    uint32_t frameBytes() const { return frameBytes_; }

private:
    struct IndexEntry {
        uint64_t chunkPosition; // of the chunk's "00db"
    };
    struct SuperIndexEntry {
        uint64_t indexPosition;
        uint32_t indexBytes;
        uint32_t frames;
    };

    AviWriter() = default;
    bool WriteHeaders();
    bool StartPart();
    bool FinishPart();
    // The part's indexes and sizes; false (nothing of them left in the file) when they did not
    // fit.
    bool WritePartEnd();
    uint64_t PartBytesWith(size_t frames) const;
    void Fail(const std::string& what);

    std::string fileName_;
    std::unique_ptr<OutputFile> file_;
    std::string problem_;
    Limits limits_;
    int width_ = 0;
    int height_ = 0;
    uint32_t rate_ = kMinimumRate;
    uint32_t rowBytes_ = 0;
    uint32_t frameBytes_ = 0;
    std::vector<uint8_t> chunk_; // "00db", size, and the frame's rows bottom-up

    // Where the fields patched at closing are.
    uint64_t microSecondsAt_ = 0;
    uint64_t maxBytesPerSecondAt_ = 0;
    uint64_t mainFramesAt_ = 0;
    uint64_t rateAt_ = 0;
    uint64_t lengthAt_ = 0;
    uint64_t superIndexAt_ = 0; // the "indx" chunk
    uint64_t odmlFramesAt_ = 0;

    // The part being written.
    uint64_t partStart_ = 0;  // its "RIFF"
    uint64_t moviListAt_ = 0; // its "movi" list's "LIST"
    std::vector<IndexEntry> partFrames_;
    std::vector<SuperIndexEntry> parts_;
    uint32_t firstPartFrames_ = 0;
    uint32_t totalFrames_ = 0;
    bool partOpen_ = false;
};

// The stream rate for a measured display rate: frames per second to one decimal, x 1000
// (12.34 gives 12300), at least AviWriter::kMinimumRate (3.2 gives 4000).
uint32_t AviRateFromFps(double framesPerSecond);

} // namespace zi::shell
