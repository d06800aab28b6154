// The display surface of the view: the display thread's finished picture becomes a QImage that
// the view paints on the user-interface thread. The display thread only copies into an image of
// its own and hands it over under a lock; the repaint is asked for by a posted event, so no
// widget is touched off the user-interface thread. (Whether "DirectDraw Acceleration" is set
// makes no difference: there is one way of drawing.)
#pragma once

#include "shell/display_surface.h"
#include "shell/messages.h"

#include <QImage>

#include <atomic>
#include <mutex>

namespace zi::shell {

// The program's own message to the view: a new picture is ready.
inline constexpr uint32_t kPictureReadyMessage = 0x1516;

class CDisplaySurface : public DisplaySurface {
public:
    // Posts kPictureReadyMessage to `window` through `sink` when a frame is complete.
    CDisplaySurface(MessageSink* sink, WindowHandle window) : sink_(sink), window_(window) {}

    PicturePoint ScrollPosition() const override;
    // The view's scroll position in picture pixels; user-interface thread.
    void SetScrollPosition(int x, int y);
    void Blit(const uint8_t* pixels, uint32_t width, uint32_t height) override;
    void DrawText(const std::string& text, int x, int y) override;
    void EndFrame() override;

    // The picture last completed (null before the first); user-interface thread.
    QImage Front() const;
    void Clear();
    // The view has painted: the next frame may ask for a repaint again.
    void RepaintDone() { repaintPending_ = false; }

private:
    MessageSink* sink_;
    WindowHandle window_;
    QImage back_;             // display thread only
    mutable std::mutex lock_; // guards front_
    QImage front_;
    std::atomic<bool> repaintPending_{false};
    // Written by the user-interface thread, read by the display thread; a text one frame off
    // its corner while the picture scrolls is of no concern.
    std::atomic<int> scrollX_{0};
    std::atomic<int> scrollY_{0};
};

} // namespace zi::shell
