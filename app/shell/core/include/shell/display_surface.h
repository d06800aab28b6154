// Where the display thread puts each finished picture. The user-interface layer implements it
// (a QImage that the view paints); the display thread calls it, so an implementation may touch
// no widget: it copies the picture and asks the view to repaint.
#pragma once

#include <cstdint>
#include <string>

namespace zi::shell {

// A pixel of the picture.
struct PicturePoint {
    int x = 0;
    int y = 0;
};

class DisplaySurface {
public:
    virtual ~DisplaySurface() = default;
    // The picture pixel at the top left corner of what the view shows (its scroll position):
    // texts that belong to the window rather than to a place in the picture ("fps") go there.
    virtual PicturePoint ScrollPosition() const { return {}; }
    // The picture of the next frame: ZI_RGB32 pixels (blue, green, red, unused), rows of
    // width x 4 bytes.
    virtual void Blit(const uint8_t* pixels, uint32_t width, uint32_t height) = 0;
    // White text over that picture, its top left corner at (x, y) in picture pixels.
    virtual void DrawText(const std::string& text, int x, int y) = 0;
    // The frame is complete: it becomes the one shown.
    virtual void EndFrame() = 0;
};

} // namespace zi::shell
