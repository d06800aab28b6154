// BMP, raw and description-text capture files.
#include "shell/capture_writers.h"

#include "shell/output_file.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace zi::shell {
namespace {

// 14 bytes of file header and the 40 bytes of the info header below; the pixels start right after
// them.
constexpr uint32_t kBmpHeaderBytes = 54;
constexpr uint32_t kBitmapInfoBytes = 40;

// Reads the cause from the file object, so it must be called before that object is closed for good
// or destroyed.
std::string Problem(const char* text, const std::string& fileName, const OutputFile& file) {
    std::string problem = std::string(text) + ": " + NativeFileName(fileName);
    const std::string cause = file.ErrorText();
    if (!cause.empty())
        problem += " (" + cause + ")";
    return problem;
}

} // namespace

WriteOutcome WriteBmpFile(const std::string& fileName, const uint8_t* rows, int width, int height,
                          std::string_view text) {
    if (rows == nullptr || width <= 0 || height <= 0)
        return WriteOutcome::Failure(std::string(kMsgBmpCreate) + ": " + fileName + " (no image)");
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes, and (15 + 3) with
    // the low two bits cleared is 16. The sum is done in 64 bits so that a large width cannot wrap
    // before the size check below.
    const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * 3 + 3) & ~uint64_t{3};
    const uint64_t imageBytes = rowBytes * static_cast<uint32_t>(height);
    if (imageBytes + kBmpHeaderBytes > std::numeric_limits<uint32_t>::max())
        return WriteOutcome::Failure(std::string(kMsgBmpCreate) + ": " + fileName +
                                     " (image too large)");

    OutputFile file;
    if (!file.CreateWhole(fileName))
        return WriteOutcome::Failure(Problem(kMsgBmpCreate, fileName, file));
    LittleEndianBytes header;
    header.Bytes("BM", 2);
    // Counts the header and the pixels only, not the text appended after them. It fits in 32 bits
    // because larger images were refused above.
    header.U32(static_cast<uint32_t>(kBmpHeaderBytes + imageBytes));
    header.U32(0);
    header.U32(kBmpHeaderBytes);
    header.U32(kBitmapInfoBytes);
    header.I32(width);
    // A positive height means that the bottom row comes first, so the caller's rows must be in
    // that order; they are written as they come.
    header.I32(height);
    header.U16(1);
    header.U16(24);
    // Six 32-bit fields left at zero, among them the compression (none), which bring the header to
    // 54 bytes.
    header.Zeros(24);
    bool written = file.Write(header.bytes());

    const size_t sourceRow = static_cast<size_t>(width) * 3;
    // Only the first sourceRow bytes are overwritten for each row, so the padding at the end stays
    // zero.
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0);
    for (int y = 0; written && y < height; ++y) {
        std::copy_n(rows + static_cast<size_t>(y) * sourceRow, sourceRow, row.begin());
        written = file.Write(row);
    }
    if (written && !text.empty())
        written = file.Write("\n", 1) && file.Write(text.data(), text.size());
    if (!written)
        return WriteOutcome::Failure(Problem(kMsgWrite, fileName, file));
    if (!file.Close())
        return WriteOutcome::Failure(Problem(kMsgClose, fileName, file));
    return {};
}

struct RawFileWriter::File {
    OutputFile output;
};

RawFileWriter::RawFileWriter() = default;

// Defaulted after File is complete, since an owner such as std::unique_ptr needs the full type to
// delete it.
RawFileWriter::~RawFileWriter() = default;

bool RawFileWriter::IsOpen() const {
    return file_ != nullptr;
}

// The name matters only when no file is open; later calls append to the open file whatever name
// they pass. With zero bytes the data may be null, and the file is still created.
WriteOutcome RawFileWriter::Write(const std::string& fileName, const void* data, size_t bytes,
                                  bool close) {
    if (file_ == nullptr) {
        created_ = false;
        auto file = std::make_unique<File>();
        if (!file->output.Create(fileName))
            return WriteOutcome::Failure(Problem(kMsgRawCreate, fileName, file->output));
        file_ = std::move(file);
        fileName_ = fileName;
        created_ = true;
    }
    // The mark to go back to: if two frames of 1000 bytes are in and the third fails after 300,
    // the file is cut back to 2000.
    const uint64_t wholeBytes = file_->output.Position();
    if (bytes > 0 && (data == nullptr || !file_->output.Write(data, bytes))) {
        // The message is made first, because truncating could replace the cause and Close() drops
        // the file and its name.
        WriteOutcome failure = WriteOutcome::Failure(Problem(kMsgWrite, fileName_, file_->output));
        // What was written before this call stays; nothing of this call's bytes does.
        file_->output.Truncate(wholeBytes);
        Close();
        return failure;
    }
    if (close)
        return Close();
    return {};
}

// Without an open file this succeeds. The file is let go even when closing fails, so the next
// Write starts a new one.
WriteOutcome RawFileWriter::Close() {
    if (file_ == nullptr)
        return {};
    WriteOutcome outcome;
    if (!file_->output.Close())
        outcome = WriteOutcome::Failure(Problem(kMsgClose, fileName_, file_->output));
    file_.reset();
    fileName_.clear();
    return outcome;
}

WriteOutcome WriteRawFile(const std::string& fileName, const void* data, size_t bytes) {
    OutputFile file;
    if (!file.CreateWhole(fileName))
        return WriteOutcome::Failure(Problem(kMsgRawCreate, fileName, file));
    if (bytes > 0 && (data == nullptr || !file.Write(data, bytes)))
        return WriteOutcome::Failure(Problem(kMsgWrite, fileName, file));
    if (!file.Close())
        return WriteOutcome::Failure(Problem(kMsgClose, fileName, file));
    return {};
}

// Each '\n' is written as "\r\n", so the text must come with bare line feeds: one that already has
// "\r\n" would end up with "\r\r\n".
WriteOutcome WriteTextFile(const std::string& fileName, std::string_view text) {
    OutputFile file;
    if (!file.CreateWhole(fileName))
        return WriteOutcome::Failure(Problem(kMsgTextCreate, fileName, file));
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    if (!file.Write(lines.data(), lines.size()))
        return WriteOutcome::Failure(Problem(kMsgWrite, fileName, file));
    if (!file.Close())
        return WriteOutcome::Failure(Problem(kMsgClose, fileName, file));
    return {};
}

} // namespace zi::shell
