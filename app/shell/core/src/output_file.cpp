/*
 * Writes output files through POSIX descriptors, charging their growth to one allowance shared by
 * the process, and builds little-endian byte buffers. Create writes straight to the target, while
 * CreateWhole writes a regular file under a temporary name that Close syncs and renames. Write and
 * WriteAt both end in WriteAll, which tracks the file's end to tell growth from overwriting. A
 * failed write makes Close drop a whole file, and so does destroying or reusing the object without
 * calling Close.
 */
#include "shell/output_file.h"

#include "shell/output_space.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zi::shell {

namespace {

// What the writers may still put on disk (bytes), or below 0 for no limit of ours.
std::atomic<int64_t> g_spaceLeft{-1};

// Takes up to `wanted` bytes of the space left; what may be written.
size_t TakeSpace(size_t wanted) {
    // The exchange loop lets several writers share the allowance without a lock: on a lost race,
    // left is reloaded and the grant worked out again. With 100 left and 300 wanted, 100 is
    // granted and 0 remains. A negative balance grants everything and is not charged.
    int64_t left = g_spaceLeft.load();
    while (left >= 0) {
        const auto granted = static_cast<int64_t>(std::min<uint64_t>(wanted, uint64_t(left)));
        if (g_spaceLeft.compare_exchange_weak(left, left - granted))
            return static_cast<size_t>(granted);
    }
    return wanted;
}

// Gives back what was taken but not written.
void ReturnSpace(size_t bytes) {
    // A negative balance must stay as it is: adding to it could turn "no limit" into a limit.
    int64_t left = g_spaceLeft.load();
    while (left >= 0 && !g_spaceLeft.compare_exchange_weak(left, left + int64_t(bytes))) {
    }
}

// Shared by all writers in the process, so two of them working on the same target get different
// temporary names.
std::atomic<uint32_t> g_partCounter{0};

} // namespace

// The balance is signed and negative means unlimited, so larger limits are clamped to INT64_MAX. A
// limit of 0 still allows overwriting, but no growth.
void LimitOutputSpace(std::optional<uint64_t> bytes) {
    g_spaceLeft = bytes ? static_cast<int64_t>(std::min<uint64_t>(*bytes, INT64_MAX)) : -1;
}

// Without a successful Close the temporary file is removed here. A file opened by Create has no
// temporary name, so what it holds stays on disk.
OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    Discard();
}

void OutputFile::StartNew() {
    // A file still open is let go as a failed one: a whole file does not take its name.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    Discard();
    error_ = 0;
    position_ = 0;
    end_ = 0;
    failed_ = false;
}

// An existing file is emptied at once, so a later failure leaves partial content under this name.
bool OutputFile::Create(std::string_view fileName) {
    StartNew();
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

bool OutputFile::CreateWhole(std::string_view fileName) {
    StartNew();
    const std::string native = NativeFileName(fileName);
    // A name that is no plain file (a device, a pipe) is written as it is: nothing may be
    // renamed over it.
    struct stat existing {};
    if (::stat(native.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return Create(fileName);
    // The name is split so that the temporary file lands in the target's own folder, as rename
    // cannot cross file systems. "shots/a.raw" gives a name like "shots/.a.raw.123-0.part", and
    // "shots/" has an empty base and is refused.
    const size_t slash = native.rfind('/');
    const std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
    if (base.empty()) {
        error_ = ENOENT;
        return false;
    }
    const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
    // Hidden, and unique to this process and write, so no reader takes it for a capture.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string part = folder + "." + base + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(g_partCounter.fetch_add(1)) + ".part";
        // O_EXCL refuses a name already in use instead of opening that file. Only this clash is
        // worth another attempt with the next counter value; other errors end the loop.
        fd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            partName_ = part;
            finalName_ = native;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, size_t bytes) {
    return WriteAll(data, bytes, nullptr);
}

// Leaves position_ alone, so a later Write carries on where the last sequential one ended.
bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
    return WriteAll(data, bytes, &offset);
}

// Repeats until all bytes are written, as the system may take fewer than asked. A null `at` means
// a sequential write that moves position_. On failure, bytes from earlier rounds stay in the file.
bool OutputFile::WriteAll(const void* data, size_t bytes, const uint64_t* at) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    uint64_t offset = at ? *at : position_;
    const auto* next = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        // Overwriting what the file holds takes no new space; growing it does.
        const size_t growth =
            offset + bytes > end_ ? static_cast<size_t>(offset + bytes - std::max(offset, end_)) : 0;
        const size_t granted = growth > 0 ? TakeSpace(growth) : 0;
        // Only growth can be held back. With end_ at 100, writing 50 bytes at 80 grows the file by
        // 30; if 10 are granted, 50 - (30 - 10) = 30 bytes may go out, 20 over old data and 10
        // new.
        const size_t allowed = bytes - (growth - granted);
        ssize_t written = 0;
        // An exhausted allowance is reported as a full disk, so it takes the same error path as a
        // real one.
        if (allowed == 0) {
            written = -1;
            errno = ENOSPC;
        } else {
            written = at ? ::pwrite(fd_, next, allowed, static_cast<off_t>(offset))
                         : ::write(fd_, next, allowed);
        }
        const int writeError = errno;
        const size_t done = written > 0 ? static_cast<size_t>(written) : 0;
        // Only real growth stays charged. If 25 of those 30 bytes are written, the file ends at
        // 105, has grown by 5, and the other 5 granted bytes go back.
        const size_t grown = offset + done > end_ ? static_cast<size_t>(offset + done - std::max(offset, end_)) : 0;
        if (granted > grown)
            ReturnSpace(granted - grown);
        // An interrupted call wrote nothing and its grant is already returned, so the retry does
        // not charge twice.
        if (written < 0 && writeError == EINTR)
            continue;
        // A result of 0 counts as a full disk, since retrying it could loop forever.
        if (written <= 0) {
            error_ = written < 0 ? writeError : ENOSPC;
            failed_ = true;
            return false;
        }
        next += done;
        bytes -= done;
        offset += done;
        end_ = std::max(end_, offset);
        if (!at)
            position_ = offset;
    }
    return true;
}

// ftruncate does not move the descriptor's offset, so the seek is needed for the next Write to
// continue at the new end. Cutting 500 bytes to 200 gives 300 back to the allowance.
bool OutputFile::Truncate(uint64_t size) {
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        return false;
    }
    if (size < end_)
        ReturnSpace(static_cast<size_t>(end_ - size));
    position_ = size;
    end_ = size;
    return true;
}

// Closing when nothing is open counts as success. Later steps run only while ok holds, so error_
// keeps the first failure met here.
bool OutputFile::Close() {
    if (fd_ < 0)
        return true;
    const bool whole = !partName_.empty();
    // A whole file reaches the disk before it takes its name, so the name never shows a part.
    bool ok = !(whole && failed_);
    if (ok && whole && ::fsync(fd_) != 0) {
        error_ = errno;
        ok = false;
    }
    if (::close(fd_) != 0 && ok) {
        error_ = errno;
        ok = false;
    }
    fd_ = -1;
    if (whole) {
        if (ok && ::rename(partName_.c_str(), finalName_.c_str()) != 0) {
            error_ = errno;
            ok = false;
        }
        // After a successful rename the name is cleared so that Discard has nothing to unlink.
        // After a failure it is still set, and Discard removes the temporary file.
        if (ok)
            partName_.clear();
        Discard();
    }
    return ok;
}

void OutputFile::Discard() {
    if (!partName_.empty())
        ::unlink(partName_.c_str());
    partName_.clear();
    finalName_.clear();
}

std::string OutputFile::ErrorText() const {
    return error_ != 0 ? std::strerror(error_) : std::string();
}

// The low byte goes first, so 0x1234 is stored as 34 12. U32 and U64 build on this by sending
// their low half first.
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

// Overwrites four bytes already in the buffer, for a value known only later. It does not extend
// the buffer: at() throws when the range runs past the end.
void LittleEndianBytes::PatchU32(size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes_.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// The parameter type takes a four-letter literal with its terminator, and the terminator is not
// stored.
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
