/*
 * Normalises export file names and writes pictures and other byte parts to disk. A caller's name
 * goes through exportFileName, which hands back a usable path. WriteBmpFile lays out the pixel
 * rows, gets the matching header from MakeBitmapInfo and passes everything as byte spans to
 * writeFileReplacing, the one place here that touches the disk. The functions share no state, and
 * failure is reported by an empty optional or false rather than by an error code.
 */
#include "capture_files.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace ravicam {
namespace {

constexpr size_t kBitmapHeaderSize = 40;
constexpr size_t kFileHeaderSize = 14;
constexpr int32_t kPixelsPerMetre = 10000;
constexpr size_t kGreyBlockSize = 11264; // an 8-bit block: the header, 256 greys, spare room

// Little-endian whatever the machine, as BMP requires: 0x1234 is stored as 34 12. The caller must
// have sized `out` already.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

template <typename Char> bool isBlank(Char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <typename Char> Char lowerAscii(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// `extension` must come in lower case, since only the name's letters are lowered for the
// comparison. With ".bmp", " shot.BMP " becomes "shot.BMP" and "shot" becomes "shot.bmp".
template <typename Char>
std::optional<std::basic_string<Char>> withExtension(const Char* text, std::string_view extension) {
    if (text == nullptr)
        return std::nullopt;
    std::basic_string<Char> name(text);
    size_t first = 0, last = name.size();
    while (first < last && isBlank(name[first]))
        ++first;
    while (last > first && isBlank(name[last - 1]))
        --last;
    name = name.substr(first, last - first);
    const size_t extensionLength = extension.size();
    // Strictly longer, so that a bare ".bmp" does not pass as a name with an extension; the check
    // after the loop turns it away.
    bool hasExtension = name.size() > extensionLength;
    for (size_t i = 0; hasExtension && i < extensionLength; ++i)
        hasExtension =
            lowerAscii(name[name.size() - extensionLength + i]) == static_cast<Char>(extension[i]);
    // A text of blanks only is empty by now and stops here too. "a.b" is also short but has no
    // leading dot, so it goes on and becomes "a.b.bmp".
    if (name.size() <= extensionLength && (name.empty() || name.front() == '.'))
        return std::nullopt; // nothing but an extension would be left
    if (!hasExtension)
        for (const char c : extension)
            name.push_back(static_cast<Char>(c));
    for (Char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

// Wide text as UTF-8, through the C library's converter (no locale involved); nothing for text
// that is no Unicode (a lone surrogate, a value beyond U+10FFFF).
std::optional<std::string> utf8FromWide(const std::wstring& wide) {
    const iconv_t converter = iconv_open("UTF-8", "WCHAR_T");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // iconv takes a pointer to non-const input, hence the copy.
    std::wstring input = wide;
    // A Unicode character takes at most four bytes in UTF-8, so the output cannot run out of room.
    std::string output(input.size() * 4, '\0');
    char* in = reinterpret_cast<char*>(input.data());
    size_t inLeft = input.size() * sizeof(wchar_t);
    char* out = output.data();
    size_t outLeft = output.size();
    const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // Cuts the unused tail: a lone "é" reserves 4 bytes, leaves 2 over and ends as 2.
    output.resize(output.size() - outLeft);
    return output;
}

// write may take only part of the data or be interrupted by a signal; the loop carries on from
// where it stopped. An empty span succeeds without a write.
bool writeAll(int fd, std::span<const uint8_t> bytes) {
    const uint8_t* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

std::optional<BitmapInfo> MakeBitmapInfo(int width, int height, int bpp, bool topDown) {
    BitmapInfo info;
    uint32_t compression = 0, coloursUsed = 0;
    switch (bpp) {
    case 8:
        info.block.assign(kGreyBlockSize, 0);
        info.headerAndTable = kGreyBlockSize;
        coloursUsed = 256;
        // Entries are blue, green, red and a zero byte. Grey 128 sits at 40 + 4 * 128 = 552 as 80
        // 80 80 00 in hex.
        for (size_t i = 0; i < 256; ++i)
            for (size_t c = 0; c < 3; ++c)
                info.block[kBitmapHeaderSize + 4 * i + c] = static_cast<uint8_t>(i);
        break;
    case 16:
        info.block.assign(52, 0);
        info.headerAndTable = 52;
        compression = 3; // bit fields
        coloursUsed = 3;
        // The red, green and blue masks of 5-6-5 pixels; these three values fill bytes 40 to 51 of
        // the block.
        put32(info.block, kBitmapHeaderSize, 0xF800);
        put32(info.block, kBitmapHeaderSize + 4, 0x07E0);
        put32(info.block, kBitmapHeaderSize + 8, 0x001F);
        break;
    case 24:
    case 32:
        info.block.assign(44, 0);
        info.headerAndTable = kBitmapHeaderSize;
        break;
    default:
        return std::nullopt;
    }
    put32(info.block, 0, kBitmapHeaderSize);
    put32(info.block, 4, static_cast<uint32_t>(width));
    // In a bitmap header a negative height marks the top row as first.
    put32(info.block, 8, static_cast<uint32_t>(topDown ? -height : height));
    put16(info.block, 12, 1);
    put16(info.block, 14, static_cast<uint16_t>(bpp));
    put32(info.block, 16, compression);
    // The product is a bit count and needs 64 bits: 16384 x 16384 at 24 bits is 6442450944 bits,
    // yet only 805306368 bytes. Row padding is not counted, so the size is exact only for widths
    // that need none.
    put32(info.block, 20,
          static_cast<uint32_t>((static_cast<uint64_t>(bpp) * static_cast<uint32_t>(width) *
                                 static_cast<uint32_t>(height)) >>
                                3));
    put32(info.block, 24, kPixelsPerMetre);
    put32(info.block, 28, kPixelsPerMetre);
    put32(info.block, 32, coloursUsed);
    return info;
}

std::optional<std::string> exportFileName(const char* name, std::string_view extension) {
    return withExtension(name, extension);
}

std::optional<std::string> exportFileName(const wchar_t* name, std::string_view extension) {
    const std::optional<std::wstring> wide = withExtension(name, extension);
    return wide ? utf8FromWide(*wide) : std::nullopt;
}

// Until the rename the old file at `path` stays untouched, so a failed write does not damage it.
bool writeFileReplacing(const std::string& path, std::span<const std::span<const uint8_t>> parts) {
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // A hidden name beside the target: the rename stays within one file system.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp fills in the X's within the string itself, so `temporary` then holds the real name
    // that the rename and the unlink need.
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool written = true;
    for (const std::span<const uint8_t>& part : parts)
        written = written && writeAll(fd, part);
    // mkstemp makes a file only its owner may read; a picture is an ordinary file.
    written = fchmod(fd, 0644) == 0 && written;
    // close stands first so that the descriptor is released even after a failed write; its own
    // failure counts as well, as it can report a late write error.
    written = ::close(fd) == 0 && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

bool WriteBmpFile(const uint8_t* data, const std::string& path, int width, int height, int bpp,
                  bool flip) {
    if (data == nullptr || width < 1 || height < 1 ||
        (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return false;
    // Rows of a multiple of 4 pixels need no padding at any of the depths written.
    const int storedWidth = width & ~3;
    if (storedWidth == 0)
        return false;
    const int storedBpp = bpp == 32 ? 24 : bpp;
    const std::optional<BitmapInfo> info = MakeBitmapInfo(storedWidth, height, storedBpp, false);
    if (!info)
        return false;
    const size_t rowBytes = static_cast<size_t>(storedWidth) * static_cast<size_t>(storedBpp / 8);
    const size_t imageBytes = rowBytes * static_cast<size_t>(height);
    // The file size field has 32 bits, so a larger picture is refused before any rows are copied.
    if (imageBytes + kFileHeaderSize + info->headerAndTable > UINT32_MAX)
        return false;

    std::vector<uint8_t> fileHeader(kFileHeaderSize, 0);
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    put32(fileHeader, 2,
          static_cast<uint32_t>(imageBytes + kFileHeaderSize + info->headerAndTable));
    // Where the pixels start: 54 for 24-bit pictures, 66 for 16-bit and 11278 for 8-bit.
    put32(fileHeader, 10, static_cast<uint32_t>(kFileHeaderSize + info->headerAndTable));

    std::vector<uint8_t> rows;
    const uint8_t* pixels = data;
    // Rows already in the file's layout are written straight from `data`; the copy is made only
    // when bytes, order or width change.
    if (bpp == 32 || flip || storedWidth != width) {
        rows.resize(imageBytes);
        const size_t sourceBytesPerPixel = static_cast<size_t>(bpp / 8);
        // The source steps by its full width while the target steps by the stored one. At 8 bits
        // and width 642, rows are read 642 bytes apart and 640 are kept, dropping the rightmost
        // two pixels.
        const size_t sourceRow = static_cast<size_t>(width) * sourceBytesPerPixel;
        for (int y = 0; y < height; ++y) {
            const int from = flip ? height - 1 - y : y;
            const uint8_t* source = data + static_cast<size_t>(from) * sourceRow;
            uint8_t* target = rows.data() + static_cast<size_t>(y) * rowBytes;
            if (bpp == 32) {
                // Keeps the first three bytes of each pixel and drops the fourth.
                for (int x = 0; x < storedWidth; ++x)
                    std::memcpy(target + 3 * x, source + 4 * x, 3);
            } else {
                std::memcpy(target, source, rowBytes);
            }
        }
        pixels = rows.data();
    }
    const std::span<const uint8_t> parts[] = {
        fileHeader,
        std::span<const uint8_t>(info->block.data(), info->headerAndTable),
        std::span<const uint8_t>(pixels, imageBytes),
    };
    return writeFileReplacing(path, parts);
}

} // namespace ravicam
