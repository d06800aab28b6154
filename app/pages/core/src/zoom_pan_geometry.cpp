/*
 * Keeps the zoom window, the output window inside it and their drag handles consistent in a shared
 * ZoomPanState. Pan and sizes are the source values; PlaceZoom derives the origin, array edges and
 * zoom corners from them, and PlaceOutput then centres the output window and refreshes the handle
 * points. PickHandle must choose a handle before DragTo can move it. The typed-value and preset
 * functions adjust sizes or pan but do not call PlaceOutput, so the caller has to do so before
 * using output corners or handles.
 */
#include "pages/zoom_pan_geometry.h"

#include "zidlib.h"

#include <algorithm>
#include <cmath>

namespace zi::pages {

namespace {

constexpr ZoomSizePreset kS108Presets[] = {
    {"1280x1024", 1280, 1024}, {"640x512", 640, 512}, {"VGA", 640, 480},   {"320x256", 320, 256},
    {"QVGA", 320, 240},        {"160x128", 160, 128}, {"QQVGA", 160, 120}, {"CIF", 352, 288},
    {"QCIF", 176, 144},        {"QQCIF", 88, 72},
};

constexpr ZoomSizePreset kSmallSocPresets[] = {
    {"VGA", 640, 480}, {"QVGA", 320, 240}, {"QQVGA", 160, 120},
    {"CIF", 352, 288}, {"QCIF", 176, 144}, {"QQCIF", 88, 72},
};

// The order is a contract with DragTo and SetHandles: corners clockwise from the top left, then
// the top, right, bottom and left midpoints, then the centre. count takes a leading part of that
// list and must not exceed kZoomHandles.
void setHandlePoints(const ZoomRect& r, ZoomPoint* points, int count) {
    const ZoomPoint all[kZoomHandles] = {
        {r.x0, r.y0},
        {r.x1, r.y0},
        {r.x1, r.y1},
        {r.x0, r.y1},
        {r.x0 + r.width / 2, r.y0},
        {r.x1, r.y0 + r.height / 2},
        {r.x0 + r.width / 2, r.y1},
        {r.x0, r.y0 + r.height / 2},
        {r.x0 + r.width / 2, r.y0 + r.height / 2},
    };
    std::copy(all, all + count, points);
}

int32_t distance(ZoomPoint a, ZoomPoint b) {
    // Doubles keep the squares from overflowing 32 bits. The root is truncated, so distances that
    // differ by less than a pixel can tie.
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

int32_t centredOriginX(const ZoomPanState& s, int32_t width) {
    // An odd width rounds its half up and an odd height, in centredOriginY, rounds down: 641 gives
    // -321, 481 gives -240.
    return s.centred ? -((width + 1) / 2) : 0;
}

int32_t centredOriginY(const ZoomPanState& s, int32_t height) {
    return s.centred ? -(height / 2) : 0;
}

void sizesFromEdges(ZoomRect& r) {
    r.width = r.x1 - r.x0 + 1;
    r.height = r.y1 - r.y0 + 1;
}

// The output window never needs more than the zoom window gives at the ratio.
void limitOutput(ZoomPanState& s) {
    const int32_t ratio = std::max(s.ratio, 1);
    // At ratio 2 a zoom width of 640 leaves room for 320, so an output width of 400 is cut to 320.
    // The later floor of 1 covers a zoom window smaller than the ratio.
    if (s.output.width * ratio > s.zoom.width)
        s.output.width = s.zoom.width / ratio;
    if (s.output.height * ratio > s.zoom.height)
        s.output.height = s.zoom.height / ratio;
    s.output.width = std::max(s.output.width, 1);
    s.output.height = std::max(s.output.height, 1);
}

// Moves the pan so that the zoom window of the present size lies inside the array.
void fitZoomInside(ZoomPanState& s) {
    PlaceZoom(s);
    const SensorRect& a = s.sensor;
    if (s.zoom.x0 < a.left) {
        s.zoom.x0 = a.left;
        s.panX = a.left - s.originX;
    }
    if (s.zoom.x0 + s.zoom.width - 1 > a.right) {
        // If the window is wider than the array, the left edge wins. The pan is rewritten with the
        // corner because the closing PlaceZoom recomputes corners from pan and origin.
        s.zoom.x0 = std::max(a.right - s.zoom.width + 1, a.left);
        s.panX = s.zoom.x0 - s.originX;
    }
    if (s.zoom.y0 < a.top) {
        s.zoom.y0 = a.top;
        s.panY = a.top - s.originY;
    }
    if (s.zoom.y0 + s.zoom.height - 1 > a.bottom) {
        s.zoom.y0 = std::max(a.bottom - s.zoom.height + 1, a.top);
        s.panY = s.zoom.y0 - s.originY;
    }
    PlaceZoom(s);
}

} // namespace

ZoomPanFamily ZoomPanFamilyOf(int sensorFamily) {
    switch (sensorFamily) {
    case ZI_S104_SOC:
        return ZoomPanFamily::Decimation;
    case ZI_S108_SOC:
    case ZI_S105_SOC:
        return ZoomPanFamily::TwoContext;
    default:
        return ZoomPanFamily::Other;
    }
}

float ZoomPanAspect(int32_t fullWidth, int32_t fullHeight) {
    // Below 2 the divisor could be zero or negative, so a square aspect stands in.
    if (fullWidth < 2 || fullHeight < 2)
        return 1.0f;
    return static_cast<float>(fullWidth - 1) / static_cast<float>(fullHeight - 1);
}

void PlaceZoom(ZoomPanState& s) {
    if (!s.centred) {
        s.originX = 0;
        s.originY = 0;
        s.sensor = {0, 0, s.fullWidth - 1, s.fullHeight - 1};
    } else {
        s.originX = centredOriginX(s, s.zoom.width);
        s.originY = centredOriginY(s, s.zoom.height);
        // For a full width of 1280 the centred array runs from -640 to 639.
        const int32_t halfWidth = static_cast<int32_t>(static_cast<uint32_t>(s.fullWidth) >> 1);
        const int32_t halfHeight = static_cast<int32_t>(static_cast<uint32_t>(s.fullHeight) >> 1);
        s.sensor = {-halfWidth, -halfHeight, halfWidth - 1, halfHeight - 1};
    }
    s.zoom.x0 = s.panX + s.originX;
    s.zoom.y0 = s.panY + s.originY;
    s.zoom.x1 = s.zoom.x0 + s.zoom.width - 1;
    s.zoom.y1 = s.zoom.y0 + s.zoom.height - 1;
}

void PlaceOutput(ZoomPanState& s) {
    s.output.x0 = s.zoom.x0 + (s.zoom.width - s.output.width) / 2;
    s.output.y0 = s.zoom.y0 + (s.zoom.height - s.output.height) / 2;
    s.output.x1 = s.output.x0 + s.output.width - 1;
    s.output.y1 = s.output.y0 + s.output.height - 1;
    setHandlePoints(s.zoom, s.zoomHandles, kZoomHandles);
    setHandlePoints(s.output, s.outputHandles, kOutputHandles);
}

void SetHandles(ZoomPanState& s) {
    std::fill(std::begin(s.zoomHandleEnabled), std::end(s.zoomHandleEnabled), true);
    std::fill(std::begin(s.outputHandleEnabled), std::end(s.outputHandleEnabled), true);
    // These handles move the left or top edge. Uncentred, that edge equals the pan, so PlaceZoom
    // would put it back and the drag would grow the far side instead.
    if (!s.centred)
        for (int handle : {0, 1, 3, 4, 7})
            s.zoomHandleEnabled[handle] = false;
}

void PickHandle(ZoomPanState& s, ZoomPoint p) {
    s.selectedWindow = ZoomWindowKind::Zoom;
    int pick = 0;
    // Finding an enabled zoom handle first gives the search a real starting distance; with none,
    // nothing is selected, whatever the output handles allow.
    while (pick < kZoomHandles && !s.zoomHandleEnabled[pick])
        ++pick;
    if (pick == kZoomHandles) {
        s.selectedWindow = ZoomWindowKind::None;
        s.selectedHandle = -1;
        s.handleSelected = false;
        return;
    }
    int32_t best = distance(s.zoomHandles[pick], p);
    for (int h = 0; h < kZoomHandles; ++h) {
        if (s.zoomHandleEnabled[h] && distance(s.zoomHandles[h], p) < best) {
            best = distance(s.zoomHandles[h], p);
            pick = h;
        }
    }
    // The strict comparison leaves ties with the zoom handle, as when both windows coincide.
    for (int h = 0; h < kOutputHandles; ++h) {
        if (s.outputHandleEnabled[h] && distance(s.outputHandles[h], p) < best) {
            best = distance(s.outputHandles[h], p);
            pick = h;
            s.selectedWindow = ZoomWindowKind::Output;
        }
    }
    s.selectedHandle = pick;
    s.handleSelected = true;
}

void DragTo(ZoomPanState& s, ZoomPoint p) {
    if (s.selectedWindow == ZoomWindowKind::None || s.selectedHandle < 0)
        return;
    ZoomRect& r = s.selectedWindow == ZoomWindowKind::Zoom ? s.zoom : s.output;
    const SensorRect& a = s.sensor;
    const int handle = s.selectedHandle;
    const bool movesX0 = handle == 0 || handle == 3 || handle == 7;
    const bool movesX1 = handle == 1 || handle == 2 || handle == 5;
    const bool movesY0 = handle == 0 || handle == 1 || handle == 4;
    const bool movesY1 = handle == 2 || handle == 3 || handle == 6;
    if (movesX0)
        r.x0 = std::min(p.x, r.x1 - 1);
    if (movesX1)
        r.x1 = std::max(p.x, r.x0 + 1);
    if (movesY0)
        r.y0 = std::min(p.y, r.y1 - 1);
    if (movesY1)
        r.y1 = std::max(p.y, r.y0 + 1);

    // Width leads and height follows, so the width is cut to the array first. A width of 640 at
    // aspect 1.25 gives a height of 512; the edge opposite the dragged one stays put.
    if (handle <= 3 && s.aspectLock && s.aspect > 0.0f) {
        if (movesX0)
            r.x0 = std::max(r.x0, a.left);
        if (movesX1)
            r.x1 = std::min(r.x1, a.right);
        const int32_t width = r.x1 - r.x0 + 1;
        const int32_t height = r.y1 - r.y0 + 1;
        if (static_cast<float>(width) / static_cast<float>(height) != s.aspect) {
            const auto locked = static_cast<int32_t>(static_cast<float>(width) / s.aspect + 0.5f);
            const int32_t newHeight = std::max(locked, 1);
            if (movesY0)
                r.y0 = r.y1 - newHeight + 1;
            else
                r.y1 = r.y0 + newHeight - 1;
        }
    }

    if (handle == kZoomCentreHandle && s.selectedWindow == ZoomWindowKind::Zoom) {
        // The shift is limited so that neither side leaves the array: with x1 at 1200 and right at
        // 1279, a pull of 100 moves 79. Pan and corners shift together, leaving the size alone.
        int32_t dx = p.x - s.zoomHandles[kZoomCentreHandle].x;
        dx = std::min(dx, a.right - r.x1);
        dx = std::max(dx, a.left - r.x0);
        int32_t dy = p.y - s.zoomHandles[kZoomCentreHandle].y;
        dy = std::min(dy, a.bottom - r.y1);
        dy = std::max(dy, a.top - r.y0);
        s.panX += dx;
        s.panY += dy;
        r.x0 += dx;
        r.x1 += dx;
        r.y0 += dy;
        r.y1 += dy;
    }

    r.x0 = std::max(r.x0, a.left);
    r.x1 = std::min(r.x1, a.right);
    r.y0 = std::max(r.y0, a.top);
    r.y1 = std::min(r.y1, a.bottom);
    sizesFromEdges(r);
    r.width = std::max(r.width, 1);
    r.height = std::max(r.height, 1);

    // The output limit needs the new zoom size, and PlaceOutput needs the final zoom corners,
    // hence this order. Dragging the output window keeps just its size, as it is centred again.
    limitOutput(s);
    // With centring the window grows about its centre and may reach past an edge.
    fitZoomInside(s);
    PlaceOutput(s);
}

std::optional<ZoomPoint> SensorToDiagram(const ZoomPanState& s, int w, int h, ZoomPoint p) {
    const int64_t spanX = int64_t{s.sensor.right} - s.sensor.left;
    const int64_t spanY = int64_t{s.sensor.bottom} - s.sensor.top;
    const int64_t drawX = int64_t{w} - 2 * kDiagramMargin;
    const int64_t drawY = int64_t{h} - 2 * kDiagramMargin;
    if (spanX <= 0 || spanY <= 0 || drawX <= 0 || drawY <= 0)
        return std::nullopt;
    // The array's first column falls on the near margin and its last on the far one; multiplying
    // before dividing keeps the fraction.
    return ZoomPoint{static_cast<int32_t>(kDiagramMargin + (p.x - s.sensor.left) * drawX / spanX),
                     static_cast<int32_t>(kDiagramMargin + (p.y - s.sensor.top) * drawY / spanY)};
}

std::optional<ZoomPoint> DiagramToSensor(const ZoomPanState& s, int w, int h, ZoomPoint p) {
    const int64_t spanX = int64_t{s.sensor.right} - s.sensor.left;
    const int64_t spanY = int64_t{s.sensor.bottom} - s.sensor.top;
    const int64_t drawX = int64_t{w} - 2 * kDiagramMargin;
    const int64_t drawY = int64_t{h} - 2 * kDiagramMargin;
    if (spanX <= 0 || spanY <= 0 || drawX <= 0 || drawY <= 0)
        return std::nullopt;
    // Inverse of SensorToDiagram up to truncation. A point in the margin can map outside the
    // array, which DragTo clips.
    return ZoomPoint{static_cast<int32_t>(s.sensor.left + spanX * (p.x - kDiagramMargin) / drawX),
                     static_cast<int32_t>(s.sensor.top + spanY * (p.y - kDiagramMargin) / drawY)};
}

std::span<const ZoomSizePreset> ZoomSizePresets(int sensorFamily) {
    if (sensorFamily == ZI_S108_SOC)
        return kS108Presets;
    if (sensorFamily == ZI_S104_SOC || sensorFamily == ZI_S105_SOC)
        return kSmallSocPresets;
    return {};
}

bool ZoomPresetFits(const ZoomPanState& s, const ZoomSizePreset& preset) {
    return preset.width >= s.ratio * s.output.width && preset.height >= s.ratio * s.output.height &&
           preset.width <= s.fullWidth && preset.height <= s.fullHeight;
}

bool OutputPresetFits(const ZoomPanState& s, const ZoomSizePreset& preset) {
    return s.ratio * preset.width <= s.zoom.width && s.ratio * preset.height <= s.zoom.height;
}

void ApplyZoomPreset(ZoomPanState& s, int32_t width, int32_t height) {
    s.zoom.width = LimitSize(width, s.fullWidth);
    s.zoom.height = LimitSize(height, s.fullHeight);
    fitZoomInside(s);
    limitOutput(s);
}

namespace {

// One direction of the zoom window: its size, its pan, its origin and the array's edges.
struct ZoomAxis {
    // size and pan refer into the state, while the other members are copies that go stale once
    // PlaceZoom runs; typeZoomSize therefore builds its axis twice.
    int32_t& size;
    int32_t& pan;
    int32_t origin;
    int32_t low;
    int32_t high;
    int32_t outputSize;
};

ZoomAxis horizontalAxis(ZoomPanState& s) {
    return {s.zoom.width, s.panX, s.originX, s.sensor.left, s.sensor.right, s.output.width};
}

ZoomAxis verticalAxis(ZoomPanState& s) {
    return {s.zoom.height, s.panY, s.originY, s.sensor.top, s.sensor.bottom, s.output.height};
}

void typePan(ZoomAxis a, int32_t value) {
    int32_t start = a.origin + value;
    if (start < a.low) {
        start = a.low;
        a.pan = a.low - a.origin;
    } else {
        a.pan = value;
    }
    // With origin 0, high 1279 and size 640, a typed 800 would end at 1439, so the pan becomes
    // 640.
    if (start + a.size - 1 > a.high) {
        start = a.high - a.size + 1;
        a.pan = start - a.origin;
    }
}

// A window that reaches past the far edge moves back to end there; the origin follows the new
// size so that PlaceZoom reproduces the moved window.
void typeZoomSize(ZoomPanState& s, bool horizontal, int32_t value) {
    const int32_t full = horizontal ? s.fullWidth : s.fullHeight;
    {
        const ZoomAxis a = horizontal ? horizontalAxis(s) : verticalAxis(s);
        // The output window's need is a lower bound, but the array size is applied last and wins.
        a.size = std::min(std::max({value, 1, s.ratio * a.outputSize}), full);
    }
    PlaceZoom(s);
    const ZoomAxis a = horizontal ? horizontalAxis(s) : verticalAxis(s);
    const int32_t end = horizontal ? s.zoom.x1 : s.zoom.y1;
    if (end > a.high) {
        // Centred with full width 1280, pan 400 and size 640, the window would end at 719, beyond
        // 639; it starts at 0 instead, and the pan becomes 320.
        const int32_t start = std::max(a.high - a.size + 1, a.low);
        a.size = a.high - start + 1;
        a.pan = start - (horizontal ? centredOriginX(s, a.size) : centredOriginY(s, a.size));
        PlaceZoom(s);
    }
    limitOutput(s);
}

} // namespace

void TypePanX(ZoomPanState& s, int32_t value) {
    typePan(horizontalAxis(s), value);
    PlaceZoom(s);
}

void TypePanY(ZoomPanState& s, int32_t value) {
    typePan(verticalAxis(s), value);
    PlaceZoom(s);
}

void TypeZoomWidth(ZoomPanState& s, int32_t value) {
    typeZoomSize(s, true, value);
}

void TypeZoomHeight(ZoomPanState& s, int32_t value) {
    typeZoomSize(s, false, value);
}

void TypeOutputWidth(ZoomPanState& s, int32_t value) {
    s.output.width = std::max(value, 1);
    limitOutput(s);
}

void TypeOutputHeight(ZoomPanState& s, int32_t value) {
    s.output.height = std::max(value, 1);
    limitOutput(s);
}

int32_t EvenOutputWidth(int32_t width, int32_t zoomWidth, int32_t ratio) {
    // An odd width goes up if the zoom window has room and down otherwise: 321 at ratio 2 gives
    // 322 for a zoom width of 650 but 320 for 640.
    if (width % 2 != 0)
        width = ratio * (width + 1) <= zoomWidth ? width + 1 : width - 1;
    return std::max(width, 2);
}

int32_t LimitSize(int32_t value, int32_t full) {
    // The inner max keeps the bounds ordered, since clamp is undefined when the upper is below the
    // lower.
    return std::clamp(value, 1, std::max(full, 1));
}

int32_t SignExtendPan(uint16_t fieldValue, uint16_t fieldMaximum) {
    // Assumes fieldMaximum is a run of low one bits. With 0x7FF the span is 2048 and the sign bit
    // 1024, so 2047 reads as -1 and 1023 stays.
    const int32_t span = int32_t{fieldMaximum} + 1;
    const int32_t topBit = span >> 1;
    const int32_t value = fieldValue & fieldMaximum;
    return topBit != 0 && (value & topBit) != 0 ? value - span : value;
}

DiagramPlace ShapedDiagramPlace(int roomW, int roomH, int32_t fullWidth, int32_t fullHeight) {
    const int innerW = roomW - 2 * kDiagramMargin;
    const int innerH = roomH - 2 * kDiagramMargin;
    if (fullWidth <= 0 || fullHeight <= 0 || innerW <= 0 || innerH <= 0)
        return {0, 0, std::max(roomW, 0), std::max(roomH, 0)};
    // Tries the full width first. A 1280x1024 array in an inner room of 400x200 would need a
    // height of 320, so the height is held to 200 and the width becomes 250.
    int width = innerW;
    int height = static_cast<int>(int64_t{innerW} * fullHeight / fullWidth);
    if (height > innerH) {
        height = innerH;
        width = static_cast<int>(int64_t{innerH} * fullWidth / fullHeight);
    }
    width += 2 * kDiagramMargin;
    height += 2 * kDiagramMargin;
    return {(roomW - width) / 2, (roomH - height) / 2, width, height};
}

} // namespace zi::pages
