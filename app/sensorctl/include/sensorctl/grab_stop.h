// Lets the thread whose stream is being stopped end the series of grabs a still takes early: the
// families' still grabs look between two attempts whether the stream still runs, so whoever stops
// it waits for the attempt in progress, not for every try of the series (up to five a frame, each
// as long as the board takes to fail it).
#pragma once

#include <atomic>

namespace sensorctl {

// While it lives, this thread's still grabs end at the next attempt once `running` is false.
// Scopes nest; the one before comes back when this one goes.
class ScopedGrabStop {
public:
    explicit ScopedGrabStop(const std::atomic<bool>& running);
    ~ScopedGrabStop();
    ScopedGrabStop(const ScopedGrabStop&) = delete;
    ScopedGrabStop& operator=(const ScopedGrabStop&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Whether this thread's still grabs are to end now; false where no scope stands.
bool GrabsStopped();

} // namespace sensorctl
