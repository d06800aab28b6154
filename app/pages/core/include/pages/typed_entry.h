// A number the user typed into a page's edit, read strictly and limited to what the register
// field holds: text that is no number writes nothing, a number beyond the range is written as
// the nearest end of it and the page says so.
#pragma once

#include <optional>
#include <string_view>

namespace zi::pages {

struct LimitedEntry {
    int value = 0;
    bool limited = false; // the typed number lay outside the range
    // Not negative and under the range's low end: more digits may still bring it in.
    bool mayGrowIntoRange = false;
};

// Decimal with an optional sign, limited to minimum..maximum.
std::optional<LimitedEntry> LimitedDecimalEntry(std::string_view typed, int minimum, int maximum);
// "0x" hexadecimal, else decimal; limited to 0..maximum. Empty text (or a lone sign or "0x") is
// no number: nullopt.
std::optional<LimitedEntry> LimitedNumberEntry(std::string_view typed, int maximum);
// The same limited to minimum..maximum.
std::optional<LimitedEntry> LimitedNumberEntry(std::string_view typed, int minimum, int maximum);

} // namespace zi::pages
