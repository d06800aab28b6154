/*
 * Picks a valid filter item and fits a focus bar around the figures seen so far. The range only
 * widens between resets, and a figure above its top marks the bar as rising.
 */
#include "pages/data_interpretation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zi::pages {

int FilterItemToSelect(int filterParam, size_t count) {
    if (count == 0)
        return -1;
    return filterParam >= 0 && static_cast<size_t>(filterParam) < count ? filterParam : 0;
}

FocusBar FocusRangeTracker::Update(int64_t figure) {
    const int64_t v = std::max<int64_t>(figure, 0);
    if (reset_) {
        // A first figure of 1000 opens the range at 950 to 1050.
        low_ = static_cast<int64_t>(std::trunc(0.95 * static_cast<double>(v)));
        high_ = static_cast<int64_t>(std::trunc(1.05 * static_cast<double>(v)));
        reset_ = false;
    }
    if (v >= low_ && v <= high_) {
        rising_ = false;
    } else {
        if (v < low_)
            low_ = v;
        if (v > high_) {
            rising_ = true;
            high_ = v;
        }
    }
    constexpr int64_t kTop = std::numeric_limits<int>::max();
    FocusBar bar;
    // The bar needs int limits that differ: a first figure of 0 gives 0 to 1.
    bar.minimum = static_cast<int>(std::min(low_, kTop - 1));
    bar.maximum = static_cast<int>(std::clamp(high_, int64_t{bar.minimum} + 1, kTop));
    bar.position = static_cast<int>(std::clamp(v, int64_t{bar.minimum}, int64_t{bar.maximum}));
    bar.rising = rising_;
    return bar;
}

} // namespace zi::pages
