// Windows placed from stored positions. A position kept from a screen that is no longer there
// (or from a larger one) would put a window out of reach while the View menu shows it open, so
// every stored position passes through here.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace zi::shell {

// True when a window of `size` at `topLeft` can be reached: its top left corner and the start
// of its top edge, where it is grabbed, lie in the available area of one screen.
bool IsOnAScreen(QPoint topLeft, QSize size);

// Where a window of `size` goes: `stored` when that is on a screen, else `fallback` (the
// table's default) when that is, else as near to the fallback as the primary screen's available
// area allows.
QPoint PlaceOnScreen(QPoint stored, QSize size, QPoint fallback);

// The available area of the screen a window at `topLeft` is on (the primary screen's when none).
QRect AvailableScreenArea(QPoint topLeft);

} // namespace zi::shell
