// Text, number, bit-mask and path helpers of the shell and the sensor-control pages. None keeps
// state or takes a lock; all may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zi::shell {

// --- Text from numbers ---
std::string IntToString(int value);
// A "%<width>.<decimals>f" conversion of the value.
std::string FloatToString(float value, int width, int decimals);
// printf-style formatting into a string of whatever length the result needs.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Decimal digits of a positive value; 0 and negative values give "0".
std::string DecimalToString(int value);
// "0x" and upper-case hexadecimal digits padded to a multiple of four; 0 and negative values
// give "0x0000".
std::string HexToString(int value);

// --- Numbers from text ---
// The lenient readers that stored files (presets, dumps) were written for: every digit anywhere
// is taken and every other character skipped, so "1-2" reads as 12. The value wraps in 32 bits.
// ParseInt: a '-' in the first position makes the result negative.
int ParseInt(std::string_view text);
// ParseHex: an optional leading "0x" or "0X", then every hexadecimal digit; no sign.
int ParseHex(std::string_view text);

// The strict readers for what a user types into an edit field: blanks around the number are
// allowed, anything else that is not part of the number is refused (nullopt), as is a value
// beyond the int range.
// Decimal with an optional sign.
std::optional<int> ParseIntStrict(std::string_view text);
// Hexadecimal digits with an optional "0x" or "0X" in front; no sign.
std::optional<int> ParseHexStrict(std::string_view text);
// Empty text is 0, text starting with "0x" or "0X" is hexadecimal, anything else decimal.
std::optional<int> ParseNumberText(std::string_view text);
// A number with a fraction, as every edit field of the program reads one ("1.5", "-0.25",
// "10", ".5", "2e-3"), whatever the user's locale: the decimal separator is always ".".
// Rules: blanks and tabs around the number are allowed; one optional sign ('+' or '-'); then
// digits with at most one ".", and an optional exponent ("e" or "E", an optional sign,
// digits). Refused (nullopt): empty text, anything else in or after the number ("1,5", "1.5x",
// "0x1A", "--1", "1 2"), "nan", "inf" and "infinity" in any case, and values beyond the range
// of a double.
std::optional<double> ParseFractionStrict(std::string_view text);

// --- Text in messages ---
// Text from a file or a device as a message quotes it: printable ASCII only (every other byte
// as \xNN), at most maxChars characters of it; longer text keeps its start and its last quarter
// around "..." and ends with its whole length, so a line of megabytes or of binary bytes still
// makes a readable message.
inline constexpr size_t kQuotedTextLength = 120;
std::string QuoteForMessage(std::string_view text, size_t maxChars = kQuotedTextLength);

// --- Register values in the user's number format (options "Format Value" and "Format
// Address": 0 hexadecimal, 1 decimal) ---
inline constexpr int kNumberFormatHex = 0;
inline constexpr int kNumberFormatDecimal = 1;
// Format 0: HexToString; 1: DecimalToString; any other: empty.
std::string FormatRegisterValue(int format, int value);
// The lenient reading of stored values: format 0: ParseHex; 1: ParseInt; any other format
// gives the format number itself.
int ParseRegisterValue(int format, std::string_view text);
// What the user typed into an edit field: format 0: ParseHexStrict; 1: ParseIntStrict;
// nullopt for garbage or another format.
std::optional<int> TryParseRegisterValue(int format, std::string_view text);

// --- Bit masks of 16-bit registers ---
// Position of the lowest set bit (0 to 15); 16 for a zero mask.
unsigned LowestMaskBit(uint16_t mask);
// True when the set bits of the mask form one run; false for a zero mask.
bool IsContiguousMask(uint16_t mask);
// insert false: value = (value & mask) >> lowest bit; insert true: value = (value << lowest
// bit) & mask.
void ExtractInsertBits(uint16_t mask, uint16_t& value, bool insert);
uint16_t ApplyBitfield(uint16_t mask, uint16_t value, bool insert);

// --- Lens-curve editor ---
struct CurvePoint {
    int32_t x = 0;
    int32_t y = 0;
};
// The point of the cubic Bezier curve at t, each coordinate truncated toward zero.
void BezierPoint(CurvePoint& out, const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2,
                 const CurvePoint& p3, double t);

// --- Reports ---
// "MMDDYY" of a compiler date text such as "Dec 12 2026"; an unknown month gives month 00.
std::string BuildDateCode(std::string_view compilerDate);
// BuildDateCode of this program's build date.
std::string GetBuildDateCode();

// --- Paths: "\" and "/" both separate folders; an extension is the text after the last "."
// of the file name (a dot in a folder name does not start one) ---
std::string GetPathFolder(std::string_view path);
std::string GetPathFileName(std::string_view path);
std::string GetPathExtension(std::string_view path);
// The path without its extension and the dot before it.
std::string MakeCapturePath(std::string_view path);
// The file name without its folder; names with a dot come back whole.
std::string GetPathBaseName(std::string_view path);
// True when folder/fileName names an existing file.
bool FileExists(std::string_view folder, std::string_view fileName);

} // namespace zi::shell
