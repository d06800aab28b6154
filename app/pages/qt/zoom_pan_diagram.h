// The zoom-and-pan page's diagram: the array scaled into the control with a grid, the zoom and
// output windows and their handles, painted from the page's state. Mouse presses, moves and
// releases go to the page, which owns the state.
#pragma once

#include "pages/zoom_pan_geometry.h"

#include <QWidget>

#include <functional>

namespace zi::pages {

class ZoomPanDiagram : public QWidget {
    Q_OBJECT
public:
    enum class MouseAction { Press, Move, Release };
    using MouseHandler = std::function<void(MouseAction, QPoint)>;

    ZoomPanDiagram(const ZoomPanState& state, QWidget* parent = nullptr);
    void SetMouseHandler(MouseHandler handler) { mouse_ = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const ZoomPanState& state_;
    MouseHandler mouse_;
};

// The room the page gives the diagram: the diagram sits in it with the array's shape, centred.
class ZoomPanDiagramRoom : public QWidget {
    Q_OBJECT
public:
    ZoomPanDiagramRoom(ZoomPanDiagram* diagram, const ZoomPanState& state,
                       QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Places the diagram again, after the array's size was read.
    void PlaceDiagram();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ZoomPanDiagram* diagram_;
    const ZoomPanState& state_;
};

} // namespace zi::pages
