/*
 * Draws the sensor area with the zoom and output windows and their handles, and passes mouse
 * events on to a callback. The diagram changes no state itself: paintEvent reads the ZoomPanState
 * and SensorToDiagram turns sensor coordinates into widget pixels. A surrounding room widget gives
 * the diagram its place and shape whenever the room is resized.
 */
#include "zoom_pan_diagram.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace zi::pages {

namespace {

const QColor kBackground(224, 224, 224);
const QColor kGrid(192, 192, 192);
const QColor kZoomColour(0, 0, 255);
const QColor kZoomCentreColour(0, 143, 0);
const QColor kOutputColour(128, 0, 0);
const QColor kSelectedColour(255, 0, 0);

} // namespace

ZoomPanDiagram::ZoomPanDiagram(const ZoomPanState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("zoomPanDiagram3130");
    // Tells Qt not to clear the background, so paintEvent has to fill the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are delivered with no button held as well.
    setMouseTracking(true);
}

void ZoomPanDiagram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    const ZoomPanState& s = state_;
    const int w = width();
    const int h = height();
    // The result is empty when the point cannot be mapped. One corner is tested below, and all
    // later uses dereference the result without a test, so nothing may be mapped before that
    // return.
    const auto map = [&](int32_t x, int32_t y) { return SensorToDiagram(s, w, h, {x, y}); };
    if (!map(s.sensor.left, s.sensor.top))
        return; // too small to draw the array (before layout)

    painter.setPen(QPen(kGrid, 1));
    // A tenth of the width, but at least 1: a width of 1000 gives steps of 100 and eleven lines,
    // while a width of 5 would give 0 and a loop that never ends.
    const int32_t stepX = std::max((s.sensor.right - s.sensor.left) / 10, 1);
    const int32_t stepY = std::max((s.sensor.bottom - s.sensor.top) / 10, 1);
    for (int32_t x = s.sensor.left; x <= s.sensor.right; x += stepX) {
        const ZoomPoint a = *map(x, s.sensor.top);
        const ZoomPoint b = *map(x, s.sensor.bottom);
        painter.drawLine(a.x, a.y, b.x, b.y);
    }
    for (int32_t y = s.sensor.top; y <= s.sensor.bottom; y += stepY) {
        const ZoomPoint a = *map(s.sensor.left, y);
        const ZoomPoint b = *map(s.sensor.right, y);
        painter.drawLine(a.x, a.y, b.x, b.y);
    }

    const auto square = [&](ZoomPoint p, const QColor& colour) {
        const ZoomPoint d = *map(p.x, p.y);
        // Five pixels each way, centred on the handle: d.x - 2 to d.x + 2.
        painter.fillRect(d.x - 2, d.y - 2, 5, 5, colour);
    };
    for (int i = 0; i < kZoomCentreHandle; ++i)
        if (s.zoomHandleEnabled[i])
            square(s.zoomHandles[i], kZoomColour);
    // The centre handle is drawn whether or not it is enabled.
    square(s.zoomHandles[kZoomCentreHandle], kZoomCentreColour);
    for (int i = 0; i < kOutputHandles; ++i)
        if (s.outputHandleEnabled[i])
            square(s.outputHandles[i], kOutputColour);
    // Painted after the ordinary squares, so the selected colour covers the handle's own. The
    // index is checked against the handle count of its own window.
    if (s.handleSelected && s.selectedHandle >= 0) {
        const bool zoom = s.selectedWindow == ZoomWindowKind::Zoom;
        if (zoom && s.selectedHandle < kZoomHandles)
            square(s.zoomHandles[s.selectedHandle], kSelectedColour);
        else if (!zoom && s.selectedHandle < kOutputHandles)
            square(s.outputHandles[s.selectedHandle], kSelectedColour);
    }

    // Handles 0 to 3 are joined in order, and the modulo closes the shape: i = 3 draws from handle
    // 3 back to handle 0.
    const auto outline = [&](const ZoomPoint* handles, const QColor& colour) {
        painter.setPen(QPen(colour, 1));
        for (int i = 0; i < 4; ++i) {
            const ZoomPoint a = *map(handles[i].x, handles[i].y);
            const ZoomPoint b = *map(handles[(i + 1) % 4].x, handles[(i + 1) % 4].y);
            painter.drawLine(a.x, a.y, b.x, b.y);
        }
    };
    outline(s.zoomHandles, kZoomColour);
    outline(s.outputHandles, kOutputColour);
}

void ZoomPanDiagram::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && mouse_)
        mouse_(MouseAction::Press, event->position().toPoint());
}

// The button is not checked, so the callback also gets moves without a preceding press and has to
// tell them apart.
void ZoomPanDiagram::mouseMoveEvent(QMouseEvent* event) {
    // Qt grabs the mouse for the widget that took the press, so moves outside still arrive.
    if (mouse_)
        mouse_(MouseAction::Move, event->position().toPoint());
}

void ZoomPanDiagram::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && mouse_)
        mouse_(MouseAction::Release, event->position().toPoint());
}

// The diagram must not be null. It becomes a child of the room, which then owns it and whose
// coordinates setGeometry uses.
ZoomPanDiagramRoom::ZoomPanDiagramRoom(ZoomPanDiagram* diagram, const ZoomPanState& state,
                                       QWidget* parent)
    : QWidget(parent), diagram_(diagram), state_(state) {
    diagram_->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize ZoomPanDiagramRoom::sizeHint() const {
    return {300, 240};
}

QSize ZoomPanDiagramRoom::minimumSizeHint() const {
    return {170, 118};
}

// No layout manages the diagram. A change of fullWidth or fullHeight alone causes no resize event,
// so it needs its own call here.
void ZoomPanDiagramRoom::PlaceDiagram() {
    const DiagramPlace place =
        ShapedDiagramPlace(width(), height(), state_.fullWidth, state_.fullHeight);
    diagram_->setGeometry(place.x, place.y, place.width, place.height);
}

void ZoomPanDiagramRoom::resizeEvent(QResizeEvent*) {
    PlaceDiagram();
}

} // namespace zi::pages
