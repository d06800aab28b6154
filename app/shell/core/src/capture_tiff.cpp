// Raw and 48-bit colour TIFF capture files: little-endian, one image directory at offset 8, one
// strip, the description after the samples.
#include "shell/capture_writers.h"

#include "shell/output_file.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace zi::shell {
namespace {

// The type sets the unit of an entry's count: kAscii counts bytes with the terminating zero, and
// one kRational is two 32-bit numbers, 8 bytes in all.
enum TiffType : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// An entry takes 12 bytes in the file, and TiffHead writes it field by field, so padding in the
// struct would not matter. A single kShort may sit in the 32-bit value, because little-endian
// order puts its two bytes first, where readers look for them.
struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value; // the value itself, or the offset of the values
};

constexpr uint32_t kFirstDirectory = 8;
constexpr size_t kDateBytes = 20; // "YYYY:MM:DD HH:MM:SS" and its terminating zero

std::string TiffDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[kDateBytes] = {};
    std::strftime(text, sizeof(text), "%Y:%m:%d %H:%M:%S", &local);
    // The explicit length keeps the terminating zero in the string. Its size is then the 20 bytes
    // that entry 306 counts and OffsetsFor reserves.
    return std::string(text, kDateBytes);
}

// Everything of a TIFF but its samples: the header, the directory, then `afterDirectory` (the
// bytes the layout keeps between the directory and the rationals), the resolutions, the date and
// four zero bytes; the samples follow at the returned size.
struct TiffLayout {
    std::vector<TiffEntry> entries;
    std::vector<uint8_t> afterDirectory;
};

// The order and sizes written here must match the sums in OffsetsFor, since the entries already
// hold offsets worked out there. The entries are written in the order given, so the caller lists
// them by ascending tag, as TIFF demands.
std::vector<uint8_t> TiffHead(const TiffLayout& layout, std::time_t when) {
    LittleEndianBytes head;
    head.Bytes("II", 2);
    head.U16(42);
    head.U32(kFirstDirectory);
    head.U16(static_cast<uint16_t>(layout.entries.size()));
    for (const TiffEntry& entry : layout.entries) {
        head.U16(entry.tag);
        head.U16(entry.type);
        head.U32(entry.count);
        head.U32(entry.value);
    }
    head.U32(0); // no further directory
    head.Bytes(layout.afterDirectory.data(), layout.afterDirectory.size());
    for (int i = 0; i < 2; ++i) { // 72 dots per inch, across and down
        head.U32(72);
        head.U32(1);
    }
    const std::string date = TiffDate(when);
    head.Bytes(date.data(), date.size());
    // OffsetsFor counts these four bytes too; without them the samples would start before the
    // offset in entry 273.
    head.Zeros(4);
    return head.bytes();
}

// The offsets the layout gives for a directory of `entries` entries followed by `between` bytes.
struct TiffOffsets {
    uint32_t rationals;
    uint32_t date;
    uint32_t samples;
};
// The sum is the header, 2 bytes for the entry count, 12 for each entry, 4 for the next-directory
// offset and the bytes between. For 14 entries and 2 bytes between, the rationals are at 8 + 2 +
// 168 + 4 + 2 = 184, the date at 200 and the samples at 224.
constexpr TiffOffsets OffsetsFor(size_t entries, size_t between) {
    const uint32_t rationals =
        static_cast<uint32_t>(kFirstDirectory + 2 + entries * 12 + 4 + between);
    return {rationals, rationals + 16, static_cast<uint32_t>(rationals + 16 + kDateBytes + 4)};
}

// ImageDescription: its text goes after the samples; a text of up to 3 characters (with its zero)
// fits the entry itself, as TIFF readers require.
TiffEntry DescriptionEntry(std::string_view description, uint32_t offset) {
    TiffEntry entry{270, kAscii, static_cast<uint32_t>(description.size() + 1), offset};
    if (entry.count <= 4) {
        // The first character goes to the lowest byte, so the little-endian write restores the
        // text order: "abc" becomes 0x00636261 and is stored as 61 62 63 00. Unused bytes stay
        // zero and end the text; an empty description gives count 1 and value 0.
        uint32_t inline_value = 0;
        for (size_t i = 0; i < description.size(); ++i)
            inline_value |= uint32_t{static_cast<uint8_t>(description[i])} << (8 * i);
        entry.value = inline_value;
    }
    return entry;
}

// The description's offset is the samples' offset plus the image size, so `samples` must hold
// exactly the byte count given in entry 279.
WriteOutcome WriteTiff(const std::string& fileName, const TiffLayout& layout, std::time_t when,
                       const std::vector<uint8_t>& samples, std::string_view description) {
    OutputFile file;
    if (!file.CreateWhole(fileName)) {
        return WriteOutcome::Failure(std::string(kMsgTiffCreate) + ": " + NativeFileName(fileName) +
                                     " (" + file.ErrorText() + ")");
    }
    // The first zero ends the description and is included in its entry's count; the second lies
    // beyond that count.
    const char tail[2] = {0, 0};
    if (!file.Write(TiffHead(layout, when)) || !file.Write(samples) ||
        !file.Write(description.data(), description.size()) || !file.Write(tail, sizeof(tail))) {
        return WriteOutcome::Failure(std::string(kMsgWrite) + ": " + NativeFileName(fileName) +
                                     " (" + file.ErrorText() + ")");
    }
    // Closing is checked on its own, so an error reported only at that point is not returned as a
    // success.
    if (!file.Close()) {
        return WriteOutcome::Failure(std::string(kMsgClose) + ": " + NativeFileName(fileName) +
                                     " (" + file.ErrorText() + ")");
    }
    return {};
}

// TIFF offsets have 32 bits. The 512 bytes leave room for the head, 224 or 240 bytes here, and the
// two closing zeros. Both writers ask this before they allocate the buffer and narrow the image
// size to 32 bits.
bool FitsTiff(uint64_t imageBytes, std::string_view description) {
    return imageBytes + description.size() + 512 < std::numeric_limits<uint32_t>::max();
}

} // namespace

WriteOutcome WriteRawTiff(const std::string& fileName, std::string_view description,
                          const void* samples, int width, int height, int bitsPerPixel,
                          std::time_t when) {
    if (samples == nullptr || width <= 0 || height <= 0 || bitsPerPixel < 1 || bitsPerPixel > 16) {
        return WriteOutcome::Failure(std::string(kMsgTiffCreate) + ": " + fileName +
                                     " (no raw image of 1 to 16 bits per pixel)");
    }
    const size_t bytesPerSample = bitsPerPixel > 8 ? 2 : 1;
    // The product is taken in size_t, since a product of two ints could overflow for a large
    // image.
    const size_t count = size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    const uint64_t imageBytes = uint64_t{count} * bytesPerSample;
    if (!FitsTiff(imageBytes, description))
        return WriteOutcome::Failure(std::string(kMsgTiffCreate) + ": " + fileName +
                                     " (image too large)");

    std::vector<uint8_t> bytes(static_cast<size_t>(imageBytes));
    if (bytesPerSample == 1) {
        const auto* source = static_cast<const uint8_t*>(samples);
        std::copy_n(source, count, bytes.begin());
    } else {
        // The samples fill 16 bits, so readers show the whole range.
        const unsigned shift = 16u - static_cast<unsigned>(bitsPerPixel);
        // Reading byte by byte, low byte first, needs no alignment of the caller's buffer and does
        // not depend on the machine's byte order.
        const auto* source = static_cast<const uint8_t*>(samples);
        for (size_t i = 0; i < count; ++i) {
            const uint16_t value = static_cast<uint16_t>(source[2 * i] | source[2 * i + 1] << 8);
            // With 12 bits per pixel the shift is 4, so the largest sample 0x0FFF becomes 0xFFF0;
            // with 16 bits the shift is 0. Bits above the stated depth drop out in the cast.
            const uint16_t shifted = static_cast<uint16_t>(value << shift);
            bytes[2 * i] = static_cast<uint8_t>(shifted);
            bytes[2 * i + 1] = static_cast<uint8_t>(shifted >> 8);
        }
    }

    // The 14 must equal the number of entries listed below and the 2 the size of afterDirectory.
    // The assertion checks only the sum of these constants, not the list itself, so a new entry
    // means changing both.
    constexpr TiffOffsets at = OffsetsFor(14, 2);
    static_assert(at.samples == 224);
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    const auto image = static_cast<uint32_t>(imageBytes);
    TiffLayout layout;
    // The largest value for rows per strip (278) puts the whole image in one strip, whose offset
    // and byte count are in 273 and 279.
    layout.entries = {
        {254, kLong, 1, 0},
        {256, kLong, 1, w},
        {257, kLong, 1, h},
        {258, kShort, 1, bytesPerSample == 1 ? 8u : 16u},
        {259, kShort, 1, 1},
        {262, kShort, 1, 1}, // black is zero
        DescriptionEntry(description, at.samples + image),
        {273, kLong, 1, at.samples},
        {278, kLong, 1, 0xFFFFFFFFu},
        {279, kLong, 1, image},
        {282, kRational, 1, at.rationals},
        {283, kRational, 1, at.rationals + 8},
        {296, kShort, 1, 2}, // inches
        {306, kAscii, static_cast<uint32_t>(kDateBytes), at.date},
    };
    layout.afterDirectory.assign(2, 0);
    return WriteTiff(fileName, layout, when, bytes, description);
}

WriteOutcome WriteColorTiff48(const std::string& fileName, std::string_view description,
                              const uint16_t* samples, int width, int height, std::time_t when) {
    if (samples == nullptr || width <= 0 || height <= 0)
        return WriteOutcome::Failure(std::string(kMsgTiffCreate) + ": " + fileName +
                                     " (no colour image)");
    // This counts samples, not pixels: a 2 by 2 image has 12 samples and 24 bytes. They are stored
    // in the order given, so each pixel must come as red, green, blue.
    const size_t count = size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 3;
    const uint64_t imageBytes = uint64_t{count} * 2;
    if (!FitsTiff(imageBytes, description))
        return WriteOutcome::Failure(std::string(kMsgTiffCreate) + ": " + fileName +
                                     " (image too large)");
    std::vector<uint8_t> bytes(static_cast<size_t>(imageBytes));
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
    }

    constexpr TiffOffsets at = OffsetsFor(15, 6);
    static_assert(at.samples == 240);
    // This is the end of the directory, 8 + 2 + 15 * 12 + 4. The three 16-bit depths take 6 bytes,
    // too many for the entry's value, so entry 258 points here, where afterDirectory is written.
    constexpr uint32_t kBitsPerSampleAt = 194;
    const auto image = static_cast<uint32_t>(imageBytes);
    TiffLayout layout;
    layout.entries = {
        {254, kLong, 1, 0},
        {256, kLong, 1, static_cast<uint32_t>(width)},
        {257, kLong, 1, static_cast<uint32_t>(height)},
        {258, kShort, 3, kBitsPerSampleAt},
        {259, kShort, 1, 1},
        {262, kShort, 1, 2}, // RGB
        DescriptionEntry(description, at.samples + image),
        {273, kLong, 1, at.samples},
        {277, kShort, 1, 3},
        {278, kLong, 1, 0xFFFFFFFFu},
        {279, kLong, 1, image},
        {282, kRational, 1, at.rationals},
        {283, kRational, 1, at.rationals + 8},
        {296, kShort, 1, 2},
        {306, kAscii, static_cast<uint32_t>(kDateBytes), at.date},
    };
    LittleEndianBytes bits;
    for (int i = 0; i < 3; ++i)
        bits.U16(16);
    layout.afterDirectory = bits.bytes();
    return WriteTiff(fileName, layout, when, bytes, description);
}

} // namespace zi::shell
