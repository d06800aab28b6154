// The view's selection as the display thread uses it, and the small mailbox through which the
// view hands it over: the view publishes every change on the user-interface thread, the display
// thread takes one copy per round, so a frame is processed with one selection throughout.
#pragma once

#include <mutex>

namespace zi::shell {

struct FrameSelection {
    bool set = false;       // any selection mode but off
    bool rectangle = false; // rectangle mode
    // Corners in frame pixels, inclusive, left <= right and top <= bottom.
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const FrameSelection&) const = default;
};

// The view's selection record (mode 0 off, 1 row, 2 column, 3 rectangle, 4 point; two corners
// in either order) as the display thread wants it.
FrameSelection SelectionFromView(int mode, int x0, int y0, int x1, int y1);

class SelectionMailbox {
public:
    void Publish(const FrameSelection& selection);
    FrameSelection Latest() const;

private:
    mutable std::mutex lock_; // guards selection_
    FrameSelection selection_;
};

} // namespace zi::shell
