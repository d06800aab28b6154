/*
 * Makes numbered capture file names and finds the next number not yet used in a folder. A name is
 * split into folder, stem and extension, the folder is scanned for entries made of the stem and a
 * number, and the first free number from the caller's own upward is taken. Stills and sequences
 * share this scan but differ in which extensions count and in what follows the number. A number is
 * only looked up, not reserved: it stays free until a file with it exists.
 */
#include "shell/capture_names.h"

#include "shell/text_helpers.h"

#include "shell/output_file.h"

#include <filesystem>
#include <set>
#include <string_view>

namespace zi::shell {
namespace {

namespace fs = std::filesystem;

struct NameParts {
    std::string folder; // with its trailing separator; empty without one
    std::string stem;   // file name without extension
    std::string extension;
    // Tells "name." from "name": both have an empty extension, but only the first keeps its dot
    // when the name is put together again.
    bool hasExtension = false;
};

NameParts SplitName(const std::string& name) {
    NameParts parts;
    const size_t separator = name.find_last_of("\\/");
    const size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
    parts.folder = name.substr(0, fileStart);
    const std::string file = name.substr(fileStart);
    // Only the last dot of the file part counts: "shots/a.b.raw" gives the folder "shots/", the
    // stem "a.b" and the extension "raw".
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        parts.stem = file;
    } else {
        parts.stem = file.substr(0, dot);
        parts.extension = file.substr(dot + 1);
        parts.hasExtension = true;
    }
    return parts;
}

// Changes A to Z only, whatever the locale; other bytes must match exactly.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
    if (text.size() < start.size())
        return false;
    for (size_t i = 0; i < start.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(start[i]))
            return false;
    }
    return true;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           StartsWithIgnoringCase(text.substr(text.size() - end.size()), end);
}

// The number whose "%4.4d" text this is, or -1.
int NumberOfDigits(std::string_view digits) {
    // "%4.4d" pads to four digits and no further, so "0012" is 12 and "12345" is itself, but
    // "00012" cannot come from it. Nine digits at most keep the value within an int.
    if (digits.size() < 4 || digits.size() > 9 || (digits.size() > 4 && digits[0] == '0'))
        return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The folder to search (the current one for a name without folder); created when missing.
bool EnsureFolder(const NameParts& parts, fs::path& folder) {
    folder = parts.folder.empty() ? fs::path(".") : fs::path(NativeFileName(parts.folder));
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    // One level only: a wrong parent path is a mistake to report, not a tree to make.
    return fs::create_directory(folder, error) && !error;
}

// Every number that a folder entry carries for the stem; `between` characters follow the number
// and the extension (if any) ends the name.
std::set<int> NumbersInUse(const fs::path& folder, const NameParts& parts, size_t between,
                           bool anyShortExtension) {
    // A folder that cannot be read gives an empty set, and an error on the way ends the scan with
    // the numbers found so far.
    std::set<int> used;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!StartsWithIgnoringCase(name, parts.stem))
            continue;
        std::string_view rest = std::string_view(name).substr(parts.stem.size());
        // Stills may be saved in several formats under one number, so any extension of one to
        // three characters counts: "shot0007.bmp" and "shot0007.tif" both take 7, while
        // "shot0007.jpeg" is passed over.
        if (anyShortExtension) {
            const size_t dot = rest.rfind('.');
            if (dot == std::string_view::npos || rest.size() - dot - 1 < 1 ||
                rest.size() - dot - 1 > 3)
                continue;
            rest = rest.substr(0, dot);
        } else if (parts.hasExtension) {
            const std::string ending = "." + parts.extension;
            if (!EndsWithIgnoringCase(rest, ending))
                continue;
            rest = rest.substr(0, rest.size() - ending.size());
        } else if (rest.find('.') != std::string_view::npos) {
            continue;
        }
        if (rest.size() < between)
            continue;
        // With the stem "rec" and 4 characters between, "rec00120003.raw" leaves "00120003", and
        // without its last four characters "0012", so 12 is in use.
        const int number = NumberOfDigits(rest.substr(0, rest.size() - between));
        if (number >= 0)
            used.insert(number);
    }
    return used;
}

// Gaps are filled, but nothing below the start is tried: with 3, 4 and 6 in use, a start of 3
// gives 5.
int FirstFree(const std::set<int>& used, int number) {
    while (used.count(number) != 0)
        ++number;
    return number;
}

} // namespace

// Leaves out the trailing separator, unlike NameParts::folder.
std::string CaptureFolder(const std::string& name) {
    const size_t separator = name.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : name.substr(0, separator);
}

std::string MakeNumberedName(const std::string& name, int number, bool increment) {
    if (name.empty() || !increment)
        return name;
    const NameParts parts = SplitName(name);
    // The number goes between stem and extension: "out/rec.raw" with 12 becomes "out/rec0012.raw".
    std::string numbered = parts.folder + parts.stem + FormatString("%4.4d", number);
    if (parts.hasExtension)
        numbered += "." + parts.extension;
    return numbered;
}

bool NextFreeStillNumber(const std::string& baseName, int& number, bool increment) {
    if (baseName.empty())
        return false;
    if (!increment)
        return true;
    // The added ".x" shields dots in the base name: "shot.v2" keeps "shot.v2" as its stem instead
    // of losing "v2" as an extension. The "x" itself is not compared with anything.
    const NameParts parts = SplitName(baseName + ".x");
    fs::path folder;
    if (!EnsureFolder(parts, folder))
        return false;
    number = FirstFree(NumbersInUse(folder, parts, 0, true), number);
    return true;
}

bool NextFreeSequenceName(std::string& fileName, int& number, bool increment) {
    if (fileName.empty())
        return false;
    const NameParts parts = SplitName(fileName);
    fs::path folder;
    if (!EnsureFolder(parts, folder))
        return false;
    // Comes after the folder check, so the folder is made even when no number is wanted;
    // NextFreeStillNumber returns before touching it.
    if (!increment)
        return true;
    constexpr size_t kRecordingDigits = 4;
    number = FirstFree(NumbersInUse(folder, parts, kRecordingDigits, false), number);
    // The caller's name is overwritten, so the next call needs the plain name again: passing
    // "rec0012.raw" back in would add a second number after the first.
    fileName = MakeNumberedName(fileName, number, true);
    return true;
}

} // namespace zi::shell
