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
    return entry;
}

} // namespace

std::optional<LimitedEntry> LimitedDecimalEntry(std::string_view typed, int minimum, int maximum) {
    return limited(shell::ParseIntStrict(typed), minimum, maximum);
}

std::optional<LimitedEntry> LimitedNumberEntry(std::string_view typed, int maximum) {
    return limited(shell::ParseNumberText(typed), 0, maximum);
}

} // namespace zi::pages
