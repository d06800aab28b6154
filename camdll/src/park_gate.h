// Cooperative parking of a worker thread around changes made by an application thread.
//
// A park request hands out a ticket; the worker parks only while that ticket is current, so a
// request that reaches the worker after the requester gave up (and resumed) is ignored instead
// of parking the worker for good. A worker held by an option (display suspended) counts as
// parked once it has stopped in its hold; a resume leaves the hold in place.
#pragma once

#include "clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ravicam {

class ParkGate {
public:
    // --- requester side ---
    uint64_t requestPark();
    // True once the worker is parked, stopped in its hold, or gone; false after `ms` without
    // that.
    bool waitParked(Clock& clock, uint32_t ms);
    // Lets a parked worker run again and makes every outstanding ticket stale.
    void resume();
    void setHeld(bool held);
    bool held() const;
    // The worker is ending: nothing parks or holds it any more.
    void cancel();

    // --- worker side ---
    // Parks when `ticket` is still current; returns on resume or cancel.
    void parkIfCurrent(uint64_t ticket);
    // Blocks while held (until released or cancelled).
    void waitWhileHeld();

private:
    mutable std::mutex mutex_; // guards every member below
    std::condition_variable changed_;
    uint64_t generation_ = 0;
    bool parked_ = false;
    bool held_ = false;
    bool holding_ = false; // the worker waits in its hold
    bool cancelled_ = false;
};

} // namespace ravicam
