/*
 * Turns two view points into an ordered selection and keeps the latest one under a lock for other
 * threads.
 */
#include "shell/view_selection.h"

#include <algorithm>

namespace zi::shell {

namespace {
constexpr int kSelectionRectangle = 3;
}

// The points may come in either order: x of 9 and 4 gives left 4, right 9.
FrameSelection SelectionFromView(int mode, int x0, int y0, int x1, int y1) {
    FrameSelection selection;
    selection.set = mode != 0;
    selection.rectangle = mode == kSelectionRectangle;
    selection.left = std::min(x0, x1);
    selection.right = std::max(x0, x1);
    selection.top = std::min(y0, y1);
    selection.bottom = std::max(y0, y1);
    return selection;
}

void SelectionMailbox::Publish(const FrameSelection& selection) {
    std::lock_guard lock(lock_);
    selection_ = selection;
}

FrameSelection SelectionMailbox::Latest() const {
    std::lock_guard lock(lock_);
    return selection_;
}

} // namespace zi::shell
