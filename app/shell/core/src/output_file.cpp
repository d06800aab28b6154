#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zi::shell {

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_), position_(other.position_), error_(other.error_) {
    other.fd_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        position_ = other.position_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

bool OutputFile::Create(std::string_view fileName) {
    Close();
    error_ = 0;
    position_ = 0;
    const std::string native = NativeFileName(fileName);
    if (native.empty()) {
        error_ = ENOENT;
        return false;
    }
    fd_ = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, size_t bytes) {
    return WriteAll(data, bytes, nullptr);
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
    return WriteAll(data, bytes, &offset);
}

bool OutputFile::WriteAll(const void* data, size_t bytes, const uint64_t* at) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    uint64_t offset = at ? *at : 0;
    const auto* next = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t written =
            at ? ::pwrite(fd_, next, bytes, static_cast<off_t>(offset)) : ::write(fd_, next, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error_ = written < 0 ? errno : ENOSPC;
            return false;
        }
        next += written;
        bytes -= static_cast<size_t>(written);
        (at ? offset : position_) += static_cast<uint64_t>(written);
    }
    return true;
}

bool OutputFile::Truncate(uint64_t size) {
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    position_ = size;
    return true;
}

bool OutputFile::Close() {
    if (fd_ < 0)
        return true;
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

std::string OutputFile::ErrorText() const {
    return error_ != 0 ? std::strerror(error_) : std::string();
}

void LittleEndianBytes::U16(uint16_t value) {
    U8(static_cast<uint8_t>(value));
    U8(static_cast<uint8_t>(value >> 8));
}

void LittleEndianBytes::U32(uint32_t value) {
    U16(static_cast<uint16_t>(value));
    U16(static_cast<uint16_t>(value >> 16));
}

void LittleEndianBytes::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
}

void LittleEndianBytes::PatchU32(size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes_.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

void LittleEndianBytes::FourCC(const char (&code)[5]) {
    Bytes(code, 4);
}

void LittleEndianBytes::Bytes(const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + count);
}

std::string NativeFileName(std::string_view fileName) {
    std::string native(fileName);
    for (char& c : native) {
        if (c == '\\')
            c = '/';
    }
    return native;
}

} // namespace zi::shell
