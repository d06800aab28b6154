/*
 * Checks window positions against the available areas of the present screens. PlaceOnScreen asks
 * IsOnAScreen about the stored position, then about the fallback, and only then moves the fallback
 * into the primary screen.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace zi::shell {
namespace {

// How much of the top edge must be on the screen to grab the window there.
constexpr int kGripWidth = 48;

} // namespace

bool IsOnAScreen(QPoint topLeft, QSize size) {
    // The last pixel of the grip: 47 to the right for a width of 48 or more, topLeft itself for a
    // width of 0.
    const QPoint gripEnd = topLeft + QPoint(std::clamp(size.width(), 1, kGripWidth) - 1, 0);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (area.contains(topLeft) && area.contains(gripEnd))
            return true;
    }
    return false;
}

QRect AvailableScreenArea(QPoint topLeft) {
    const QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QPoint PlaceOnScreen(QPoint stored, QSize size, QPoint fallback) {
    if (IsOnAScreen(stored, size))
        return stored;
    if (IsOnAScreen(fallback, size))
        return fallback;
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect area = primary != nullptr ? primary->availableGeometry() : QRect();
    if (area.isEmpty())
        return fallback;
    // On an area from x 0 to 1919, a window 400 wide gets at most x = 1520. For one wider than the
    // area, max() keeps the upper bound from falling below the lower, as std::clamp requires, and
    // the window starts at the left edge.
    return QPoint(std::clamp(fallback.x(), area.left(),
                             std::max(area.left(), area.right() - size.width() + 1)),
                  std::clamp(fallback.y(), area.top(),
                             std::max(area.top(), area.bottom() - size.height() + 1)));
}

} // namespace zi::shell
