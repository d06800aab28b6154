/*
 * Parses single lines of text in the manner of sscanf, but into optionals and typed targets. A
 * LineScanner keeps a position in the line, and its methods move that position past what they
 * accept. The free functions each build a scanner of their own, so they start at the beginning of
 * the text and ignore whatever follows the part they need. scanPattern drives one scanner through
 * a whole pattern and reports how many fields it filled.
 */
#include "line_scanner.h"

#include <algorithm>
#include <limits>

namespace zi::sdat {

// A fixed set of six characters, so the result does not depend on the locale, and characters with
// negative values are handled as well.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void LineScanner::skipBlanks() {
    while (pos_ < line_.size() && isBlank(line_[pos_]))
        ++pos_;
}

// Does not skip blanks first, and moves on just when the character matches, so a failed attempt
// can be followed by another at the same place.
bool LineScanner::literal(char expected) {
    if (pos_ >= line_.size() || line_[pos_] != expected)
        return false;
    ++pos_;
    return true;
}

// Leading blanks stay consumed even when no word follows.
std::optional<std::string> LineScanner::word() {
    skipBlanks();
    const size_t start = pos_;
    while (pos_ < line_.size() && !isBlank(line_[pos_]))
        ++pos_;
    if (pos_ == start)
        return std::nullopt;
    return std::string(line_.substr(start, pos_ - start));
}

// Keeps leading blanks, unlike word(), and stops in front of the stop character without consuming
// it. An empty run counts as no match; without a stop character the rest of the line is taken.
std::optional<std::string> LineScanner::until(std::string_view stops) {
    const size_t start = pos_;
    while (pos_ < line_.size() && stops.find(line_[pos_]) == std::string_view::npos)
        ++pos_;
    if (pos_ == start)
        return std::nullopt;
    return std::string(line_.substr(start, pos_ - start));
}

std::optional<int64_t> LineScanner::decimal() {
    skipBlanks();
    // Works on a copy of the position, so a sign without digits is not consumed.
    size_t p = pos_;
    bool negative = false;
    if (p < line_.size() && (line_[p] == '+' || line_[p] == '-')) {
        negative = line_[p] == '-';
        ++p;
    }
    const size_t digitsStart = p;
    // Saturating keeps an absurd number absurd instead of wrapping it into a plausible one.
    constexpr int64_t limit = std::numeric_limits<int32_t>::max() + int64_t{1};
    int64_t value = 0;
    while (p < line_.size() && line_[p] >= '0' && line_[p] <= '9') {
        // Once the limit is reached further digits are consumed but not added, so the value cannot
        // overflow. 99999999999 yields 2147483647, and with a minus sign -2147483648.
        if (value < limit)
            value = value * 10 + (line_[p] - '0');
        ++p;
    }
    if (p == digitsStart)
        return std::nullopt;
    pos_ = p;
    if (negative)
        return -std::min(value, limit);
    return std::min(value, limit - 1);
}

std::optional<uint32_t> LineScanner::hex() {
    skipBlanks();
    size_t p = pos_;
    bool negative = false;
    if (p < line_.size() && (line_[p] == '+' || line_[p] == '-')) {
        negative = line_[p] == '-';
        ++p;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the 0 is the number.
    if (p + 2 < line_.size() && line_[p] == '0' && (line_[p + 1] == 'x' || line_[p + 1] == 'X') &&
        hexDigitValue(line_[p + 2]) >= 0)
        p += 2;
    const size_t digitsStart = p;
    uint64_t value = 0;
    while (p < line_.size() && hexDigitValue(line_[p]) >= 0) {
        // Keeps the low 32 bits, unlike decimal(), which saturates: 123456789 yields 0x23456789.
        value = (value << 4 | static_cast<uint64_t>(hexDigitValue(line_[p]))) & 0xFFFFFFFFu;
        ++p;
    }
    if (p == digitsStart)
        return std::nullopt;
    pos_ = p;
    const uint32_t low = static_cast<uint32_t>(value);
    // Negation wraps modulo 2^32, so -1 yields 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - low) : low;
}

std::optional<std::string> firstWord(std::string_view text) {
    LineScanner scanner(text);
    return scanner.word();
}

// The quote must be the very first character. A missing closing quote is accepted and the rest is
// taken, while an empty pair of quotes yields nothing.
std::optional<std::string> quotedText(std::string_view text) {
    LineScanner scanner(text);
    if (!scanner.literal('"'))
        return std::nullopt;
    return scanner.until("\"");
}

std::optional<int64_t> parseDecimal(std::string_view text) {
    LineScanner scanner(text);
    return scanner.decimal();
}

std::optional<uint32_t> parseHex(std::string_view text) {
    LineScanner scanner(text);
    return scanner.hex();
}

// Stops at the first mismatch and returns the number of fields filled until then; their targets
// keep the new values. The line "3, 0x1F" with the pattern "%d, %x" stores 3 and 31 and returns 2.
int scanPattern(std::string_view line, std::string_view pattern,
                std::initializer_list<ScanTarget> targets) {
    LineScanner in(line);
    auto target = targets.begin();
    int fields = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        const char c = pattern[p];
        // A blank in the pattern matches any run of blanks in the line, including none.
        if (isBlank(c)) {
            in.skipBlanks();
            continue;
        }
        // A % at the very end of the pattern is matched as an ordinary character.
        if (c != '%' || p + 1 >= pattern.size()) {
            if (!in.literal(c))
                return fields;
            continue;
        }
        if (target == targets.end())
            return fields; // more conversions than targets: a fault of the caller's pattern
        const char conversion = pattern[++p];
        bool converted = false;
        if (conversion == 's' || conversion == '[') {
            std::optional<std::string> text;
            if (conversion == 's') {
                text = in.word();
            } else {
                // "%[^stops]"
                const size_t close = pattern.find(']', p + 2);
                if (pattern.substr(p, 2) != "[^" || close == std::string_view::npos)
                    return fields;
                text = in.until(pattern.substr(p + 2, close - p - 2));
                // Leaves p on the bracket, so the loop's increment goes on behind it.
                p = close;
            }
            // The target must also hold the pointer type that fits the conversion; if not, the
            // scan ends here as it does on unreadable input.
            if (auto* out = std::get_if<std::string*>(&*target); out && text) {
                **out = std::move(*text);
                converted = true;
            }
        } else if (conversion == 'd') {
            auto value = in.decimal();
            if (auto* out = std::get_if<int64_t*>(&*target); out && value) {
                **out = *value;
                converted = true;
            }
        } else if (conversion == 'x') {
            auto value = in.hex();
            if (auto* out = std::get_if<uint32_t*>(&*target); out && value) {
                **out = *value;
                converted = true;
            }
        }
        if (!converted)
            return fields;
        ++fields;
        ++target;
    }
    return fields;
}

} // namespace zi::sdat
