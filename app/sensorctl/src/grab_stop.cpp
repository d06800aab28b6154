/*
 * Lets a thread's grabs follow a running flag for one scope; nested scopes restore the previous
 * flag, and without one grabs continue.
 */
#include "sensorctl/grab_stop.h"

namespace sensorctl {
namespace {

thread_local const std::atomic<bool>* threadRunning = nullptr;

} // namespace

ScopedGrabStop::ScopedGrabStop(const std::atomic<bool>& running) : previous_(threadRunning) {
    threadRunning = &running;
}

ScopedGrabStop::~ScopedGrabStop() {
    threadRunning = previous_;
}

bool GrabsStopped() {
    return threadRunning != nullptr && !threadRunning->load();
}

} // namespace sensorctl
