// Waiting in a test for the display thread to show more frames, with the user-interface thread's
// events processed meanwhile (the view's notifications and repaints).
#pragma once

#include "image_view.h"

#include "testsupport/run_events_until.h"

#include <cstdint>

namespace shelltest {

// False when `frames` more were not shown within the time-out.
inline bool WaitForFrames(zi::shell::CImageView& view, uint64_t frames, int timeoutMs = 60000) {
    const uint64_t target = view.display().framesShown.load() + frames;
    return testsupport::RunEventsUntil(
        [&view, target] { return view.display().framesShown.load() >= target; }, timeoutMs);
}

} // namespace shelltest
