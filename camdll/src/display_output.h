// The display of a camera: a window bound to the record through a zi_xwindow surface, and the
// drawing of the converted frame (rgbBuffer at surfaceBpp, rows padded to 4 bytes) into it,
// scrolled and zoomed.
#pragma once

#include "Ravicam.h"

namespace ravicam {

class CameraRecord;

// Binds `window` with an off-screen picture of the sensor's current frame size. Returns false
// for window 0 or when the window cannot be used; the previous binding is released either way
// and `window` keeps its previous value on failure.
bool BindWindow(CameraRecord& record, TVN_HWND window);
// Follows a new frame size of the sensor.
bool ResizeOffscreen(CameraRecord& record);
void ReleaseDisplay(CameraRecord& record);
// Draws rgbBuffer; nothing unless a window is bound, no format change runs, width >= 4 and
// height >= 1.
void DrawFrame(CameraRecord& record, int width, int height);

} // namespace ravicam
