// The files Ravicam writes: raw frames and 24-bit BMP pictures, their names, and the bitmap block
// that describes a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ravicam {

// The bitmap-information block of a picture (a 40-byte header and its colour table), bottom-up
// unless topDown; `headerAndTable` is what a BMP file holds of it. Nothing for another depth
// than 8, 16, 24 or 32 bits.
struct BitmapInfo {
    std::vector<uint8_t> block;
    size_t headerAndTable = 0;
};
std::optional<BitmapInfo> MakeBitmapInfo(int width, int height, int bpp, bool topDown);

// The file name an export writes: trimmed of blanks, with `extension` (".raw", ".bmp")
// appended unless the name ends in it (in any case); nothing for a name that ends up empty (a
// short one beginning with a dot). Backslashes separate folders like slashes.
std::optional<std::string> exportFileName(const char* name, std::string_view extension);
// The same for wide text, stored as UTF-8; nothing for text that is no Unicode.
std::optional<std::string> exportFileName(const wchar_t* name, std::string_view extension);

// Writes the parts one after another to a temporary file in the target's folder and renames it
// to `path`. False, with no file left behind, when any step fails.
bool writeFileReplacing(const std::string& path, std::span<const std::span<const uint8_t>> parts);

// A BMP file of `bpp` (8, 16, 24; 32 is stored as 24) bits per pixel from rows of width pixels
// without gaps, bottom row first unless `flip` (then `data` holds the top row first). The file
// holds the width rounded down to a multiple of 4; false when that leaves nothing.
bool WriteBmpFile(const uint8_t* data, const std::string& path, int width, int height, int bpp,
                  bool flip);

} // namespace ravicam
