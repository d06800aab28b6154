/*
 * Converts between text and numbers, bit fields, curve points, dates and file paths, without any
 * state shared between calls. Number parsing comes in two kinds: ParseInt and ParseHex skip what
 * they cannot read and always return a value, while the strict ones return nullopt unless the
 * whole text is a number in range. The register functions choose between hex and decimal by a
 * format code and hand the work to these. The path functions work on the text alone and accept
 * both slashes; only FileExists asks the file system.
 */
#include "shell/text_helpers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace zi::shell {
namespace {

// Removes spaces and tabs only. A line break stays, so the strict parsers reject text that still
// ends in one.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hasHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

size_t lastSeparator(std::string_view path) {
    return path.find_last_of("\\/");
}

// Index of the dot that starts the extension, or npos.
size_t extensionDot(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return dot;
    // A dot before the last separator belongs to a folder: "shots.d/frame" has no extension.
    const size_t separator = lastSeparator(path);
    if (separator != std::string_view::npos && separator > dot)
        return std::string_view::npos;
    return dot;
}

int32_t truncateToInt32(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    if (value <= low)
        return std::numeric_limits<int32_t>::min();
    if (value >= high)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

} // namespace

std::string IntToString(int value) {
    return std::to_string(value);
}

// The width is a minimum, filled with blanks on the left: 3.14159 with width 6 and 2 decimals
// gives "  3.14". A longer number is not cut.
std::string FloatToString(float value, int width, int decimals) {
    return FormatString("%*.*f", width, decimals, static_cast<double>(value));
}

std::string FormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // The first pass only measures, on a copy because a va_list can be walked once. A formatting
    // error gives a negative length, and the result is then empty, as it is for empty output.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string result;
    if (length > 0) {
        result.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), format, args);
        result.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

// Negative values print as "0", unlike in IntToString, so they do not survive a round trip through
// ParseInt.
std::string DecimalToString(int value) {
    if (value <= 0)
        return "0";
    return std::to_string(value);
}

std::string HexToString(int value) {
    if (value <= 0)
        return "0x0000";
    std::string digits;
    for (auto rest = static_cast<uint32_t>(value); rest != 0; rest >>= 4)
        digits.insert(digits.begin(), "0123456789ABCDEF"[rest & 0xF]);
    // Pads to a multiple of four digits: 0x1F gives "0x001F" and 0x12345 gives "0x00012345". The
    // outer remainder keeps a length that already fits from gaining four more zeros.
    const size_t padding = (4 - digits.size() % 4) % 4;
    return "0x" + std::string(padding, '0') + digits;
}

// Characters other than digits are skipped, so "1,234" gives 1234 and text without digits gives 0.
// Unsigned arithmetic makes a too large number wrap around instead of overflowing a signed int.
int ParseInt(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    // The minus counts only as the very first character: " -5" with a leading blank gives 5.
    if (!text.empty() && text.front() == '-')
        value = 0u - value;
    return static_cast<int>(value);
}

// Skips characters that are not hex digits and keeps the low 32 bits of a long number, so
// "FFFFFFFF" gives -1.
int ParseHex(std::string_view text) {
    if (hasHexPrefix(text))
        text.remove_prefix(2);
    uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit >= 0)
            value = value * 16u + static_cast<uint32_t>(digit);
    }
    return static_cast<int>(value);
}

std::optional<int> ParseIntStrict(std::string_view text) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Allows one more than the largest int, because the sign is applied later and
        // "-2147483648" is valid. The same digits without a minus fail the range check after the
        // loop. Stopping here also keeps long input from overflowing the 64-bit value.
        if (value > int64_t{std::numeric_limits<int>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> ParseHexStrict(std::string_view text) {
    text = trimBlanks(text);
    if (hasHexPrefix(text))
        text.remove_prefix(2);
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
        // Text above 7FFFFFFF is refused instead of wrapping to a negative number as in ParseHex.
        // No sign is accepted.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return static_cast<int>(value);
}

// Blank text counts as 0 here, while the strict parsers refuse it. The prefix decides the base, so
// "10" is ten and "0x10" sixteen; "-0x10" goes to the decimal parser and fails on the x.
std::optional<int> ParseNumberText(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty())
        return 0;
    if (hasHexPrefix(text))
        return ParseHexStrict(text);
    return ParseIntStrict(text);
}

std::optional<double> ParseFractionStrict(std::string_view text) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a sign of its own and the words "nan" and "inf": a number starts with a
    // digit or a point here.
    if (text.empty() || !(text.front() == '.' || (text.front() >= '0' && text.front() <= '9')))
        return std::nullopt;
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // The whole text must be used up, so "1.5x" is refused, as is a number out of range. An
    // exponent is allowed: "1e3" gives 1000. from_chars ignores the locale, so the decimal mark is
    // always a point.
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::string QuoteForMessage(std::string_view text, size_t maxChars) {
    // Bytes outside printable ASCII become four characters, a line feed for example "\x0A". The
    // loops below add such a piece whole or not at all, so an escape is never cut in two.
    auto quoteByte = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F ? std::string(1, c) : FormatString("\\x%02X", byte);
    };
    std::string whole;
    for (char c : text) {
        whole += quoteByte(c);
        // One piece over the limit is enough to know that the text must be shortened, so long
        // input is not quoted to its end.
        if (whole.size() > maxChars)
            break;
    }
    if (whole.size() <= maxChars)
        return whole;
    // The start and the end: a line's tail (a comment, "is not a number") says as much as its
    // head.
    const size_t tailBudget = maxChars / 4;
    std::string tail;
    size_t tailStart = text.size();
    // The tail is gathered backwards first, up to a quarter of the limit, and the head then gets
    // what is left. With a limit of 40 the tail has at most 10 characters. The head stops at
    // tailStart, so no byte is shown twice.
    while (tailStart > 0) {
        const std::string quoted = quoteByte(text[tailStart - 1]);
        if (tail.size() + quoted.size() > tailBudget)
            break;
        tail.insert(0, quoted);
        --tailStart;
    }
    std::string head;
    for (size_t i = 0; i < tailStart; ++i) {
        const std::string quoted = quoteByte(text[i]);
        if (head.size() + quoted.size() + tail.size() > maxChars)
            break;
        head += quoted;
    }
    // The dots and the count come on top of maxChars. The count is that of the input bytes, before
    // escaping.
    return head + "..." + tail + FormatString(" (%zu characters)", text.size());
}

std::string FormatRegisterValue(int format, int value) {
    if (format == kNumberFormatHex)
        return HexToString(value);
    if (format == kNumberFormatDecimal)
        return DecimalToString(value);
    return {};
}

int ParseRegisterValue(int format, std::string_view text) {
    if (format == kNumberFormatHex)
        return ParseHex(text);
    if (format == kNumberFormatDecimal)
        return ParseInt(text);
    return format;
}

// Unlike ParseRegisterValue, this reports both unreadable text and an unknown format as nullopt.
std::optional<int> TryParseRegisterValue(int format, std::string_view text) {
    if (format == kNumberFormatHex)
        return ParseHexStrict(text);
    if (format == kNumberFormatDecimal)
        return ParseIntStrict(text);
    return std::nullopt;
}

// A mask of 0 gives 16, one past the last bit, so callers that need a real bit must rule it out
// first.
unsigned LowestMaskBit(uint16_t mask) {
    unsigned bit = 0;
    while (bit < 16 && (mask & (1u << bit)) == 0)
        ++bit;
    return bit;
}

bool IsContiguousMask(uint16_t mask) {
    if (mask == 0)
        return false;
    const unsigned low = LowestMaskBit(mask);
    unsigned high = 15;
    // Ends without a bound check because the mask is known to have a bit set.
    while ((mask & (1u << high)) == 0)
        --high;
    // A gap between the lowest and highest set bit fails: 0x0FF0 is contiguous, 0x0F0F is not.
    for (unsigned bit = low; bit <= high; ++bit) {
        if ((mask & (1u << bit)) == 0)
            return false;
    }
    return true;
}

void ExtractInsertBits(uint16_t mask, uint16_t& value, bool insert) {
    const unsigned shift = LowestMaskBit(mask);
    const uint32_t wide = value;
    // With mask 0x0F00, extracting from 0x1234 gives 0x2, and inserting 0x5 gives 0x0500. Inserted
    // bits that do not fit the mask are dropped, and the result holds the field alone, so the
    // caller merges it with the register's other bits. The 32-bit copy keeps the shift by 16 of an
    // empty mask defined, with the result 0.
    const uint32_t result = insert ? ((wide << shift) & mask) : ((wide & mask) >> shift);
    value = static_cast<uint16_t>(result);
}

uint16_t ApplyBitfield(uint16_t mask, uint16_t value, bool insert) {
    ExtractInsertBits(mask, value, insert);
    return value;
}

// The four weights add up to 1, so t = 0 gives p0 and t = 1 gives p3; at t = 0.5 they are 0.125,
// 0.375, 0.375 and 0.125. Coordinates are cut toward zero, not rounded.
void BezierPoint(CurvePoint& out, const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2,
                 const CurvePoint& p3, double t) {
    const double u = 1.0 - t;
    const double w0 = u * u * u;
    const double w1 = 3.0 * u * u * t;
    const double w2 = 3.0 * u * t * t;
    const double w3 = t * t * t;
    out.x = truncateToInt32(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x);
    out.y = truncateToInt32(w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y);
}

std::string BuildDateCode(std::string_view compilerDate) {
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string text(compilerDate);
    char month[4] = {};
    int day = 0;
    int year = 0;
    // Expects the layout of __DATE__: month name, day, year. %d skips the extra blank before a
    // one-digit day. The width of 3 leaves room for the terminator in month.
    if (std::sscanf(text.c_str(), "%3s %d %d", month, &day, &year) != 3)
        return "000000";
    int monthNumber = 0;
    for (size_t i = 0; i < months.size(); ++i) {
        if (months[i] == month)
            monthNumber = static_cast<int>(i) + 1;
    }
    // Month, day and the last two digits of the year, so March 7 starts with "0307". A month name
    // not in the table gives "00" for the month.
    return FormatString("%02d%02d%02d", monthNumber, day, year % 100);
}

std::string GetBuildDateCode() {
    // __DATE__ is the day this source was compiled, so a build that reuses its object file keeps
    // the older date.
    return BuildDateCode(__DATE__);
}

// The separator itself is dropped, so "/a.raw" gives an empty folder. A path without a separator
// comes back whole.
std::string GetPathFolder(std::string_view path) {
    const size_t separator = lastSeparator(path);
    if (separator == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(0, separator));
}

std::string GetPathFileName(std::string_view path) {
    const size_t separator = lastSeparator(path);
    if (separator == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(separator + 1));
}

// Takes what follows the last dot, without the dot: "a.tar.gz" gives "gz". A name that starts with
// its only dot counts as all extension.
std::string GetPathExtension(std::string_view path) {
    const size_t dot = extensionDot(path);
    if (dot == std::string_view::npos)
        return {};
    return std::string(path.substr(dot + 1));
}

std::string MakeCapturePath(std::string_view path) {
    const size_t dot = extensionDot(path);
    if (dot == std::string_view::npos)
        return std::string(path);
    return std::string(path.substr(0, dot));
}

std::string GetPathBaseName(std::string_view path) {
    return GetPathFileName(path);
}

bool FileExists(std::string_view folder, std::string_view fileName) {
    std::string joined(folder);
    if (!joined.empty())
        joined += '/';
    joined += fileName;
    // Backslashes become slashes so that paths written with either one resolve. An empty folder
    // leaves the name relative to the working directory.
    for (char& c : joined) {
        if (c == '\\')
            c = '/';
    }
    std::error_code error;
    // The error code form returns false instead of throwing when the path cannot be examined. A
    // directory of that name also gives false.
    return std::filesystem::is_regular_file(joined, error);
}

} // namespace zi::shell
