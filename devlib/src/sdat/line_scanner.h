// Reads one line of a description the way the C formatted-input patterns of the file format
// do, so that files keep meaning exactly what they always meant: a blank in a pattern takes
// any run of blanks (also none), a word stops at the first blank, a set conversion takes at
// least one character and does not skip leading blanks, and the first failing conversion ends
// the line with the fields converted so far.
#ifndef ZI_SDAT_LINE_SCANNER_H
#define ZI_SDAT_LINE_SCANNER_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zi::sdat {

class LineScanner {
public:
    explicit LineScanner(std::string_view line) : line_(line) {}

    // A blank in a pattern: skips any run of blanks, including none.
    void skipBlanks();
    // A literal character of the pattern; false when the next character differs.
    bool literal(char expected);
    // "%s": skips blanks, then one or more non-blank characters.
    std::optional<std::string> word();
    // "%[^...]": one or more characters up to (not including) any of stops or the line's end.
    std::optional<std::string> until(std::string_view stops);
    // "%d": skips blanks, optional sign, one or more decimal digits; saturates on overflow.
    std::optional<int64_t> decimal();
    // "%x": skips blanks, optional sign, optional 0x prefix, one or more hex digits; keeps the
    // low 32 bits as the C conversion does.
    std::optional<uint32_t> hex();

    bool atEnd() const { return pos_ >= line_.size(); }

private:
    std::string_view line_;
    size_t pos_ = 0;
};

// Where one conversion of a pattern stores its value: "%s" and "%[^...]" a text, "%d" a signed
// number, "%x" an unsigned one.
using ScanTarget = std::variant<std::string*, int64_t*, uint32_t*>;

// Runs a formatted-input pattern made of blanks, literal characters and the conversions %s,
// %d, %x and %[^...] over a line; returns how many conversions succeeded before the first one
// (or the first literal) that failed. Each conversion fills the next target, whose type must
// fit it.
int scanPattern(std::string_view line, std::string_view pattern,
                std::initializer_list<ScanTarget> targets);

bool isBlank(char c);

// "%s" on a captured text: its first word, or nothing when it holds only blanks.
std::optional<std::string> firstWord(std::string_view text);

// "\"%[^\"]": the text after an opening quote up to the next quote (or the end); nothing when
// the text does not begin with a quote or the quoted text is empty.
std::optional<std::string> quotedText(std::string_view text);

// "%d" and "%x" on a captured word.
std::optional<int64_t> parseDecimal(std::string_view text);
std::optional<uint32_t> parseHex(std::string_view text);

} // namespace zi::sdat

#endif // ZI_SDAT_LINE_SCANNER_H
