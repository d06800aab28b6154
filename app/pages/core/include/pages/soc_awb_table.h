// The on-chip white-balance pages: every control of the four pages bound to a register or a
// bitfield by one table, how each kind of control shows a value and reads a typed one, and the
// order in which "Default" restores the registers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zi::pages {

enum class AwbKind : uint32_t {
    Check = 1,         // checked when non-zero
    InvertedCheck = 2, // checked when zero
    Integer = 3,       // "%d"
    Gain128 = 4,       // value / 128, "%1.3f"
    Fraction256 = 5,   // value / 256, "%0.3f"
    Radio = 6,         // one button of a group, with its own value
};

struct SocAwbControl {
    uint32_t controlId;
    AwbKind kind;
    const char* reg;
    const char* bitfield; // "NULL": the whole register
    uint32_t radioValue;  // the value a radio button stands for
    bool readOnly;        // a measurement or internal state: shown, never written
};

inline constexpr int kSocAwbRowCount = 52;
std::span<const SocAwbControl> SocAwbControlTable();
bool IsWholeRegister(const SocAwbControl& row);

// The rows of page 0..3 ("White Balance" to "White Balance Developer Advanced").
inline constexpr int kSocAwbPageCount = 4;
struct RowRange {
    int first;
    int last; // inclusive
};
RowRange SocAwbPageRows(int page);

// The rows "Default" writes, in order; the developer rows only when the sensor has the
// internal-state register.
std::vector<int> SocAwbDefaultRows(bool hasInternalState);

// The shown text of an edit row's value (kinds 3, 4 and 5).
std::string AwbValueText(AwbKind kind, uint16_t value);

// A typed text read into a register value for an edit row; fieldMax is the largest value the
// field holds. Text that is not a number, and a negative number, are refused; a value beyond
// the field is limited to it.
struct AwbEntry {
    std::optional<uint32_t> value; // nullopt: refused, nothing is written
    bool limited = false;          // the value was limited to the field
};
AwbEntry ParseAwbEntry(AwbKind kind, std::string_view text, uint32_t fieldMax);

} // namespace zi::pages
