// Cooperative parking of a worker thread around changes made by application threads.
//
// Each requester counts itself in (requestPark) and out (release); the worker stays stopped
// while any requester is counted in, so two application threads that park the same worker
// (a snapshot and a format change, say) each find it parked until both have let go. A
// requester that gives up counts itself out, so a pause that reaches the worker after that is
// ignored instead of parking the worker for good. A worker held by an option (display
// suspended) counts as parked once it has stopped in its hold; letting go of a park leaves the
// hold in place, and releasing the hold leaves a park in place.
#pragma once

#include "clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ravicam {

class ParkGate {
public:
    // --- requester side ---
    void requestPark();
    // True once the worker is stopped (parked or in its hold) or gone; false after `ms` without
    // that, or once `giveUp` holds (asked again at every wakeRequesters).
    bool waitParked(Clock& clock, uint32_t ms, const std::function<bool()>& giveUp = nullptr);
    // Makes every requester that waits ask its giveUp again.
    void wakeRequesters();
    // Counts one requester out; the worker runs again once none is left (and no hold).
    void release();
    void setHeld(bool held);
    bool held() const;
    // The worker is ending: nothing parks or holds it any more.
    void cancel();

    // --- worker side ---
    // True while the worker is asked to stop here (a park or a hold).
    bool stopAsked() const;
    // Stops while a park or a hold is asked; returns once neither is, or on cancel.
    void stopWhileAsked();

private:
    bool stopAskedLocked() const { return (requests_ > 0 || held_) && !cancelled_; }

    mutable std::mutex mutex_; // guards every member below
    std::condition_variable changed_;
    int requests_ = 0;
    bool stopped_ = false; // the worker waits in stopWhileAsked
    bool held_ = false;
    bool cancelled_ = false;
};

} // namespace ravicam
