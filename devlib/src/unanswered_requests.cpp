// The count of requests each thread left unanswered, kept apart from the request routines so
// that a program's register gates can ask it without the rest of the library.
#include "zidlib_unanswered_requests.h"

#include "unanswered_requests_count.h"

namespace zi {

namespace {
thread_local uint64_t unansweredRequests = 0;
} // namespace

uint64_t unansweredRequestCount() {
    return unansweredRequests;
}

void countUnansweredRequest() {
    ++unansweredRequests;
}

} // namespace zi
