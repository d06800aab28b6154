// A stop waits for each worker only so long (StreamOwner::kStopWait), and the stream cannot
// start again until a worker it gave up on has left the board request it is in. A loaded
// machine may take longer than that bound: a test that plays again after a stop waits for the
// workers' end first, however long it takes, bounded only so that a failure cannot hang.
#pragma once

#include "image_view.h"

#include <QTest>

namespace shelltest {

inline constexpr int kStreamEndWaitMs = 60000;

inline bool WaitForStreamEnd(zi::shell::CImageView& view) {
    return QTest::qWaitFor(
        [&] { return !view.grabber().ThreadAlive() && !view.display().ThreadAlive(); },
        kStreamEndWaitMs);
}

} // namespace shelltest
