#include "pages/typed_entry.h"

#include "shell/text_helpers.h"

#include <algorithm>

namespace zi::pages {

namespace {

std::optional<LimitedEntry> limited(std::optional<int> value, int minimum, int maximum) {
    if (!value)
        return std::nullopt;
    LimitedEntry entry;
    entry.value = std::clamp(*value, minimum, maximum);
    entry.limited = entry.value != *value;
    entry.mayGrowIntoRange = *value >= 0 && *value < minimum;
    return entry;
}

} // namespace

std::optional<LimitedEntry> LimitedDecimalEntry(std::string_view typed, int minimum, int maximum) {
    return limited(shell::ParseIntStrict(typed), minimum, maximum);
}

std::optional<LimitedEntry> LimitedNumberEntry(std::string_view typed, int maximum) {
    return LimitedNumberEntry(typed, 0, maximum);
}

std::optional<LimitedEntry> LimitedNumberEntry(std::string_view typed, int minimum, int maximum) {
    // An emptied field is no number the user typed: it stores nothing, where the text helper
    // would read it as 0.
    if (typed.find_first_not_of(" \t") == std::string_view::npos)
        return std::nullopt;
    return limited(shell::ParseNumberText(typed), minimum, maximum);
}

} // namespace zi::pages
