// The capture writers' file, closed on every path. Failures keep the system's error code so a
// message can say why.
//
// A file made with CreateWhole is written beside its name and takes the name only when Close
// succeeds: until then (and for good after a failure) whatever stood under the name stays, and
// the part written is removed. A file made with Create (a recording that grows frame by frame)
// is written under its name from the start, so that what it holds is there even if the program
// never gets to close it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zi::shell {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates (or truncates) the file; "\" in the name separates folders like "/".
    bool Create(std::string_view fileName);
    // Creates a hidden file beside the name for a file that appears whole or not at all.
    bool CreateWhole(std::string_view fileName);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends all bytes; false (with the error kept) when not all of them were written.
    bool Write(const void* data, size_t bytes);
    bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
    // Overwrites bytes at an offset (patching sizes); the append position is kept.
    bool WriteAt(uint64_t offset, const void* data, size_t bytes);
    // Cuts the file to `size` bytes and appends from there.
    bool Truncate(uint64_t size);
    uint64_t Position() const { return position_; }
    // False when closing reported an error (data may not have reached the disk). A file made
    // with CreateWhole reaches the disk and then takes its name here; after any failed write it
    // is removed instead (false).
    bool Close();

    // The system's text for the last failure ("No space left on device").
    std::string ErrorText() const;

private:
    // Appends (at null) or writes at *at, all bytes or false.
    bool WriteAll(const void* data, size_t bytes, const uint64_t* at);

    // Removes a file made with CreateWhole that did not get its name.
    void Discard();
    // Lets go of any file (unfinished) and clears the state for the next.
    void StartNew();

    int fd_ = -1;
    uint64_t position_ = 0;
    uint64_t end_ = 0; // bytes in the file
    int error_ = 0;
    bool failed_ = false;      // a write failed: a whole file must not take its name
    std::string partName_;     // CreateWhole: the file being written
    std::string finalName_;    // CreateWhole: the name it takes
};

// Little-endian fields for the headers of the capture formats.
class LittleEndianBytes {
public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    // Four characters of a RIFF chunk or list id.
    void FourCC(const char (&code)[5]);
    void Bytes(const void* data, size_t count);
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // Overwrites four bytes written before (a size known only later).
    void PatchU32(size_t at, uint32_t value);
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// The name with every "\" turned into "/", as files are opened.
std::string NativeFileName(std::string_view fileName);

} // namespace zi::shell
