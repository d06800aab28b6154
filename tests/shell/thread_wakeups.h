// How often the calling thread gave up the processor of its own accord (to sleep or to wait):
// the tests count a thread's wake-ups with it over a stretch of time, a count whatever the
// machine's speed.
#pragma once

#include <sys/resource.h>

namespace shelltest {

inline long VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

} // namespace shelltest
