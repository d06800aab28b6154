// Whose turn it is to change a camera's format, take a snapshot or start a stream.
//
// A format change exchanges the frame cells that snapshots grab into and that a starting stream
// is sized by; these run one at a time, each on an application thread. Waits are bounded: the
// longest turn is a snapshot that waits out its trigger.
#pragma once

#include "clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ravicam {

// A snapshot waits at most 30 s for its trigger, a pause 5 s, a format change settles twice.
inline constexpr uint32_t kOperationTurnWaitMs = 40000;

class OperationTurn {
public:
    // Waits until no one else has the turn and takes it; false after `ms` without that, or once
    // `giveUp` holds (asked again at every wakeWaiters).
    bool take(Clock& clock, uint32_t ms, const std::function<bool()>& giveUp);
    // Takes the turn only when it is free at once.
    bool tryTake();
    void give();
    // Makes every waiter ask its giveUp again.
    void wakeWaiters();

private:
    std::mutex mutex_; // guards taken_
    std::condition_variable freed_;
    bool taken_ = false;
};

// Gives a turn back at the end of its scope, when it was taken.
class TurnHold {
public:
    TurnHold(OperationTurn& turn, bool taken) : turn_(turn), owns_(taken) {}
    ~TurnHold() {
        if (owns_)
            turn_.give();
    }
    TurnHold(const TurnHold&) = delete;
    TurnHold& operator=(const TurnHold&) = delete;
    bool owns() const { return owns_; }

private:
    OperationTurn& turn_;
    bool owns_;
};

class CameraRecord;

// Holds the camera's turn for its lifetime when it could take it. On one of the camera's own
// threads (in a callback) it does not wait: whoever has the turn may be waiting for that thread
// to park. A wait ends when the camera closes for a disconnect.
class OperationTurnHold : public TurnHold {
public:
    explicit OperationTurnHold(CameraRecord& record);
};

} // namespace ravicam
