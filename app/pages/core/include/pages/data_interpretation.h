// The data-interpretation page without widgets: which filter item stands for the converter in
// use, and the range the focus bar tracks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zi::pages {

// The filter item to select for parameter 3 "Filter" in a list of `count` converters. A value
// beyond the list (the input type changed and the list with it) makes the pipe run entry 0, so
// that is the item shown; -1 for an empty list.
int FilterItemToSelect(int filterParam, size_t count);

// The focus bar: its range, its position and whether it shows the figure rising above the range.
struct FocusBar {
    int minimum = 0;
    int maximum = 1; // always above the minimum: an empty range would show a busy bar
    int position = 0;
    bool rising = false; // the bar is drawn green
};

// Tracks the range of the focus figure (an edge count: a window of a megapixel frame holds a
// hundred thousand and more, so the range is kept in 64 bits and shown within the int range).
// A reset starts a range of -5 % to +5 % around the next figure; a figure below the range
// lowers it; a figure above it raises it and turns the bar green until a figure falls inside
// the range again.
class FocusRangeTracker {
public:
    void RequestReset() { reset_ = true; }
    bool ResetPending() const { return reset_; }
    FocusBar Update(int64_t figure);
    int64_t low() const { return low_; }
    int64_t high() const { return high_; }

private:
    int64_t low_ = 0;
    int64_t high_ = 0;
    bool reset_ = true;
    bool rising_ = false;
};

} // namespace zi::pages
