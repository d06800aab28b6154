// The display of a camera: a window bound to the record through a zi_xwindow surface, and the
// drawing of the converted frame (rgbBuffer at surfaceBpp, rows padded to 4 bytes) into it,
// scrolled and zoomed.
#pragma once

#include "Ravicam.h"

namespace ravicam {

class CameraRecord;

// Binds `window` with an off-screen picture of the camera's published frame size. Returns false
// for window 0 or when the window cannot be used; the previous binding is released either way
// and `window` keeps its previous value on failure.
bool BindWindow(CameraRecord& record, TVN_HWND window);
// The window argument of the stream and snapshot exports: 0 lets the bound window go, the
// bound window stays, any other must exist and is bound. False for a window that does not exist.
bool bindStreamWindow(CameraRecord& record, TVN_HWND window);
// Follows a new frame size of the sensor (width x height); true when nothing is bound.
bool ResizeOffscreen(CameraRecord& record, int width, int height);
void ReleaseDisplay(CameraRecord& record);
enum class DrawOutcome {
    Drawn,
    NotDrawn,   // no window, a format change, a frame too small, or a failed request
    WindowLost, // the bound window vanished: it is let go and nothing is drawn from now on
};

// Draws rgbBuffer; nothing unless a window is bound, no format change runs, width >= 4 and
// height >= 1. A window that no longer exists (its owner destroyed it, or its display went away)
// is released and cleared from the record, and the loss is reported once on stderr.
DrawOutcome DrawFrame(CameraRecord& record, int width, int height);

} // namespace ravicam
