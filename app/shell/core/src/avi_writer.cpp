/*
 * Records pictures as an uncompressed 24-bit AVI file that may grow past the size of one RIFF
 * part. AviOpen writes headers with placeholders and opens the first part; AviWriteFrame appends
 * frames and, when the next one would overfill the part, finishes it and starts another. Finishing
 * a part writes its indexes and sizes, and AviClose then fills in the totals at the remembered
 * header positions. Without AviClose the counts and the index of parts stay zero.
 */
#include "shell/avi_writer.h"

#include "shell/output_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zi::shell {
namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyFrame = 0x10;
// 72 / 0.0254 = 2834.6, rounded.
constexpr uint32_t kPixelsPerMeter = 2835; // 72 dots per inch
constexpr char kStreamName[] = "Zephal Image Sensor Recording";
// Four letters and a 32-bit size; the size counts only what follows these 8 bytes.
constexpr size_t kChunkHeader = 8;
constexpr size_t kStandardIndexHeader = 24; // "ix00" fields before the entries
constexpr size_t kSuperIndexHeader = 24;
constexpr size_t kOdmlHeaderBytes = 248;

// Lowest byte first whatever the machine's own order. The four bytes must already exist in the
// vector.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

// Frames per second x 1000, rounded to a tenth of a frame: 14.96 becomes 150 tenths and then
// 15000.
uint32_t AviRateFromFps(double framesPerSecond) {
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0.0)
        return AviWriter::kMinimumRate;
    const double tenths = std::round(framesPerSecond * 10.0);
    // Limited before the conversion, because a double beyond the range of uint32_t has no defined
    // result.
    const double rate = std::min(tenths * 100.0, 4.0e9);
    return std::max(static_cast<uint32_t>(rate), AviWriter::kMinimumRate);
}

AviWriter::~AviWriter() = default;

// Always returns a writer, also on failure; the caller learns of that through IsOpen, and problem_
// holds the reason. The sizes have to be set before WriteHeaders, which stores them.
std::unique_ptr<AviWriter> AviWriter::AviOpen(const std::string& fileName, int width, int height,
                                              uint32_t rate, Limits limits) {
    std::unique_ptr<AviWriter> writer(new AviWriter());
    writer->fileName_ = fileName;
    writer->limits_ = limits;
    writer->rate_ = std::max(rate, kMinimumRate);
    if (fileName.empty()) {
        writer->problem_ = "no file name";
        return writer;
    }
    // At this limit a frame takes 98304 * 32768 = 3221225472 bytes, which still fits the 32-bit
    // sizes used throughout.
    constexpr int kMaxSide = 1 << 15;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        writer->problem_ = "no picture to record";
        return writer;
    }
    writer->width_ = width;
    writer->height_ = height;
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in 16.
    writer->rowBytes_ = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    writer->frameBytes_ = writer->rowBytes_ * static_cast<uint32_t>(height);
    // One buffer serves all frames. Its header never changes and its row padding stays zero, so
    // AviWriteFrame has only the pixels to fill in.
    writer->chunk_.assign(kChunkHeader + writer->frameBytes_, 0);
    std::memcpy(writer->chunk_.data(), "00db", 4);
    PutU32(writer->chunk_, 4, writer->frameBytes_);

    auto file = std::make_unique<OutputFile>();
    if (!file->Create(fileName)) {
        writer->problem_ = NativeFileName(fileName) + " (" + file->ErrorText() + ")";
        return writer;
    }
    writer->file_ = std::move(file);
    if (!writer->WriteHeaders() || !writer->StartPart()) {
        // Called before the file goes, since Fail takes the error text from it.
        writer->Fail("the file headers could not be written");
        writer->file_.reset();
    }
    return writer;
}

bool AviWriter::IsOpen() const {
    return file_ && file_->IsOpen();
}

void AviWriter::Fail(const std::string& what) {
    problem_ = NativeFileName(fileName_) + ": " + what;
    if (file_ && !file_->ErrorText().empty())
        problem_ += " (" + file_->ErrorText() + ")";
}

// Collects the headers in memory and writes them in one go at the start of the file, so an offset
// in the buffer is also the position in the file that AviClose patches. The microseconds field,
// for example, lies at 12 + 12 + 8 = 32.
bool AviWriter::WriteHeaders() {
    // Room for every part the limits allow is reserved now, because nothing can be inserted once
    // frames follow.
    const uint32_t superIndexBytes =
        static_cast<uint32_t>(kSuperIndexHeader + 16 * limits_.riffParts);
    LittleEndianBytes h;
    h.FourCC("RIFF");
    h.U32(0); // patched with the part
    h.FourCC("AVI ");

    h.FourCC("LIST");
    const size_t hdrlSizeAt = h.size();
    h.U32(0);
    h.FourCC("hdrl");
    h.FourCC("avih");
    h.U32(56);
    microSecondsAt_ = h.size();
    h.U32(0);
    maxBytesPerSecondAt_ = h.size();
    h.U32(0);
    h.U32(0); // padding granularity
    h.U32(kAvifHasIndex | kAvifIsInterleaved);
    mainFramesAt_ = h.size();
    h.U32(0);
    h.U32(0); // initial frames
    h.U32(1); // streams
    h.U32(frameBytes_ + static_cast<uint32_t>(kChunkHeader));
    h.I32(width_);
    h.I32(height_);
    h.Zeros(16);

    h.FourCC("LIST");
    const size_t strlSizeAt = h.size();
    h.U32(0);
    h.FourCC("strl");
    h.FourCC("strh");
    h.U32(56);
    h.FourCC("vids");
    h.U32(0);    // no compressor: the frames are stored as they are
    h.U32(0);    // flags
    h.U16(0);    // priority
    h.U16(0);    // language
    h.U32(0);    // initial frames
    h.U32(1000); // scale: rate is frames per second x 1000
    rateAt_ = h.size();
    h.U32(rate_);
    h.U32(0); // start
    lengthAt_ = h.size();
    h.U32(0);
    h.U32(frameBytes_ + static_cast<uint32_t>(kChunkHeader)); // suggested buffer size
    h.U32(0xFFFFFFFFu);                                       // default quality
    h.U32(0);                                                 // sample size: varies
    h.U16(0);
    h.U16(0);
    h.U16(static_cast<uint16_t>(width_));
    h.U16(static_cast<uint16_t>(height_));

    h.FourCC("strf");
    h.U32(40);
    h.U32(40);
    h.I32(width_);
    h.I32(height_); // positive: bottom row first
    h.U16(1);
    h.U16(24);
    h.U32(0); // uncompressed
    h.U32(frameBytes_);
    h.U32(kPixelsPerMeter);
    h.U32(kPixelsPerMeter);
    h.U32(0);
    h.U32(0);

    h.FourCC("strn");
    h.U32(sizeof(kStreamName));
    h.Bytes(kStreamName, sizeof(kStreamName));
    // Chunks start at even positions; the filler byte is not counted in the chunk's size.
    if (sizeof(kStreamName) % 2 != 0)
        h.U8(0);

    superIndexAt_ = h.size();
    h.FourCC("indx");
    h.U32(superIndexBytes);
    h.U16(4); // longs per entry
    h.U8(0);  // sub type
    h.U8(0);  // an index of indexes
    h.U32(0); // entries in use, patched
    h.FourCC("00db");
    h.Zeros(12);
    h.Zeros(16 * limits_.riffParts);
    // A list's size leaves out its own four bytes and what precedes them.
    h.PatchU32(strlSizeAt, static_cast<uint32_t>(h.size() - strlSizeAt - 4));

    h.FourCC("LIST");
    h.U32(4 + kChunkHeader + kOdmlHeaderBytes);
    h.FourCC("odml");
    h.FourCC("dmlh");
    h.U32(kOdmlHeaderBytes);
    odmlFramesAt_ = h.size();
    h.Zeros(kOdmlHeaderBytes);
    h.PatchU32(hdrlSizeAt, static_cast<uint32_t>(h.size() - hdrlSizeAt - 4));
    return file_->Write(h.bytes());
}

// An empty parts_ marks the first part, so the previous part must be finished before this is
// called. The sizes written as 0 are filled in by WritePartEnd.
bool AviWriter::StartPart() {
    partStart_ = file_->Position();
    partFrames_.clear();
    LittleEndianBytes h;
    if (parts_.empty()) {
        // The first part's "RIFF" and "AVI " came with the headers.
        partStart_ = 0;
    } else {
        h.FourCC("RIFF");
        h.U32(0);
        h.FourCC("AVIX");
    }
    // Where the list is going to be: in a later part 12 bytes after its start, behind "RIFF", the
    // size and "AVIX".
    moviListAt_ = file_->Position() + h.size();
    h.FourCC("LIST");
    h.U32(0);
    h.FourCC("movi");
    partOpen_ = file_->Write(h.bytes());
    return partOpen_;
}

// Counting the indexes in advance keeps a part within its limit once it is finished. A later part
// with one frame of 640 by 480 needs 12 + 12 + 921608 + 40 = 921672 bytes.
uint64_t AviWriter::PartBytesWith(size_t frames) const {
    // The part's chunks so far, the frames to come, the part's "ix00", and in the first part the
    // AVI 1.0 "idx1".
    const uint64_t chunks = uint64_t{frames} * (kChunkHeader + frameBytes_);
    const uint64_t start = moviListAt_ - partStart_;
    const uint64_t standardIndex = kChunkHeader + kStandardIndexHeader + 8 * uint64_t{frames};
    const uint64_t legacyIndex = parts_.empty() ? kChunkHeader + 16 * uint64_t{frames} : 0;
    return start + 12 + chunks + standardIndex + legacyIndex;
}

bool AviWriter::FinishPart() {
    if (!partOpen_)
        return true;
    // A disk that filled up may have no room left for the indexes: the last frames give up
    // theirs until the part can be finished, so the file stays whole with the frames before.
    while (!WritePartEnd()) {
        // Cutting at the last frame's chunk frees its space, and its index entries are no longer
        // needed either. With no frame left to give up, the part has failed.
        if (partFrames_.empty() || !file_->Truncate(partFrames_.back().chunkPosition)) {
            partOpen_ = false;
            return false;
        }
        partFrames_.pop_back();
        --totalFrames_;
    }
    partOpen_ = false;
    return true;
}

// Either completes the part or cuts the file back to where the indexes began, so that FinishPart
// can try again with fewer frames.
bool AviWriter::WritePartEnd() {
    const uint64_t moviFourCC = moviListAt_ + 8;
    const uint64_t indexAt = file_->Position();
    LittleEndianBytes index;
    index.FourCC("ix00");
    index.U32(static_cast<uint32_t>(kStandardIndexHeader + 8 * partFrames_.size()));
    index.U16(2); // longs per entry
    index.U8(0);
    index.U8(1); // an index of chunks
    index.U32(static_cast<uint32_t>(partFrames_.size()));
    index.FourCC("00db");
    // A 64-bit base with 32-bit offsets lets the index reach frames beyond 4 GB in the file.
    index.U64(moviFourCC); // the base the entries count from
    index.U32(0);
    for (const IndexEntry& frame : partFrames_) {
        // Points at the frame's data, whereas "idx1" below points at its chunk header: for the
        // first frame 12 here and 4 there.
        index.U32(static_cast<uint32_t>(frame.chunkPosition + kChunkHeader - moviFourCC));
        index.U32(frameBytes_); // bit 31 clear: a key frame
    }
    bool written = file_->Write(index.bytes());
    // Taken before "idx1" is written, as that index lies outside the "movi" list but inside the
    // RIFF part.
    const uint64_t moviEnd = file_->Position();
    if (written && parts_.empty()) {
        LittleEndianBytes legacy;
        legacy.FourCC("idx1");
        legacy.U32(static_cast<uint32_t>(16 * partFrames_.size()));
        for (const IndexEntry& frame : partFrames_) {
            legacy.FourCC("00db");
            legacy.U32(kAviifKeyFrame);
            legacy.U32(static_cast<uint32_t>(frame.chunkPosition - moviFourCC));
            legacy.U32(frameBytes_);
        }
        written = file_->Write(legacy.bytes());
    }
    if (written) {
        LittleEndianBytes size;
        size.U32(static_cast<uint32_t>(moviEnd - moviListAt_ - 8));
        LittleEndianBytes riffSize;
        riffSize.U32(static_cast<uint32_t>(file_->Position() - partStart_ - 8));
        written = file_->WriteAt(moviListAt_ + 4, size.bytes().data(), 4) &&
                  file_->WriteAt(partStart_ + 4, riffSize.bytes().data(), 4);
    }
    if (!written) {
        file_->Truncate(indexAt);
        return false;
    }
    // Must precede the push_back, after which parts_ is no longer empty.
    if (parts_.empty())
        firstPartFrames_ = static_cast<uint32_t>(partFrames_.size());
    parts_.push_back(
        {indexAt, static_cast<uint32_t>(index.size()), static_cast<uint32_t>(partFrames_.size())});
    return true;
}

// Frames must come in sequence, each index equal to the number written so far. firstPixel is the
// top row, and sourceStride is the distance in bytes to the row below. Full leaves the file open,
// with all earlier frames intact, for AviClose to finish.
AviWriter::FrameResult AviWriter::AviWriteFrame(uint32_t frameIndex, const uint8_t* firstPixel,
                                                std::ptrdiff_t sourceStride) {
    if (!IsOpen() || !partOpen_ || firstPixel == nullptr || frameIndex != totalFrames_)
        return FrameResult::Failed;
    if (PartBytesWith(partFrames_.size() + 1) > limits_.riffBytes) {
        if (partFrames_.empty())
            return FrameResult::Full; // not even one frame fits a part
        // The open part is not in parts_ yet, hence the + 1: with a limit of 4 parts, three
        // finished ones and the open one leave no room for another.
        if (parts_.size() + 1 >= limits_.riffParts)
            return FrameResult::Full;
        if (!FinishPart() || !StartPart()) {
            Fail("the file could not be continued");
            return FrameResult::Failed;
        }
    }
    // Bottom row first, each pixel's blue, green and red.
    for (int y = 0; y < height_; ++y) {
        const uint8_t* source = firstPixel + static_cast<std::ptrdiff_t>(y) * sourceStride;
        // The top row goes last: in a picture 480 high, row 0 is stored as row 479.
        uint8_t* row =
            chunk_.data() + kChunkHeader + size_t{rowBytes_} * static_cast<size_t>(height_ - 1 - y);
        for (int x = 0; x < width_; ++x) {
            row[3 * x] = source[4 * x];
            row[3 * x + 1] = source[4 * x + 1];
            row[3 * x + 2] = source[4 * x + 2];
        }
    }
    // Read before the write, as it serves both as the index entry and as the point to cut back to.
    const uint64_t chunkAt = file_->Position();
    if (!file_->Write(chunk_)) {
        Fail("a frame could not be written");
        // Nothing of a half-written frame stays: the file can still be finished.
        file_->Truncate(chunkAt);
        return FrameResult::Failed;
    }
    partFrames_.push_back({chunkAt});
    ++totalFrames_;
    return FrameResult::Written;
}

// A finalRate of 0 keeps the rate given at opening. The file is closed even when finishing failed,
// and a second call returns false.
bool AviWriter::AviClose(uint32_t finalRate) {
    if (!IsOpen())
        return false;
    if (finalRate != 0)
        rate_ = std::max(finalRate, kMinimumRate);
    bool finished = FinishPart();
    // Without a single finished part there is no index to refer to.
    if (parts_.empty())
        finished = false;

    auto patch = [this](uint64_t at, uint32_t value) {
        LittleEndianBytes bytes;
        bytes.U32(value);
        return file_->WriteAt(at, bytes.bytes().data(), 4);
    };
    // The rate is per 1000 seconds, so 30000 gives 1e9 / 30000 = 33333 microseconds per frame.
    const uint32_t microSeconds =
        static_cast<uint32_t>(std::llround(1.0e9 / static_cast<double>(rate_)));
    const uint64_t bytesPerSecond = uint64_t{frameBytes_ + kChunkHeader} * rate_ / 1000;
    // The main header gets the first part's frames only, as "idx1" covers no others; the stream
    // length and the "dmlh" field get the total.
    finished = finished && patch(microSecondsAt_, microSeconds) &&
               patch(maxBytesPerSecondAt_,
                     static_cast<uint32_t>(std::min<uint64_t>(bytesPerSecond, 0xFFFFFFFFu))) &&
               patch(mainFramesAt_, firstPartFrames_) && patch(rateAt_, rate_) &&
               patch(lengthAt_, totalFrames_) && patch(odmlFramesAt_, totalFrames_);
    LittleEndianBytes entries;
    for (const SuperIndexEntry& part : parts_) {
        entries.U64(part.indexPosition);
        entries.U32(part.indexBytes);
        entries.U32(part.frames);
    }
    // The count of entries lies 12 bytes into the chunk, the entries themselves start at 8 + 24 =
    // 32.
    finished = finished && patch(superIndexAt_ + 12, static_cast<uint32_t>(parts_.size())) &&
               file_->WriteAt(superIndexAt_ + kChunkHeader + kSuperIndexHeader,
                              entries.bytes().data(), entries.size());
    // An earlier problem is kept, being closer to the cause.
    if (!finished && problem_.empty())
        Fail("the file could not be finished");
    if (!file_->Close()) {
        Fail("the file could not be closed");
        finished = false;
    }
    file_.reset();
    return finished;
}

} // namespace zi::shell
