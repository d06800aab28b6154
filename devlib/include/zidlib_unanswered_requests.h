// For programs that link the device library (not an export of libzidlib.so): whether the board
// answered a request at all. A request the board refuses fails at once; one it does not answer
// fails only when the driver's control time-out runs out. A caller that treats the two apart (a
// board that does not answer is skipped for a while) asks this, never the time a call took: on
// a busy machine a refusal can take as long as a time-out.
#ifndef ZIDLIB_UNANSWERED_REQUESTS_H
#define ZIDLIB_UNANSWERED_REQUESTS_H

#include <cstdint>

namespace zi {

// How many requests to the boards the calling thread made that the board left unanswered until
// the driver's time-out, since the thread began. A call of the library left one unanswered when
// this grew across it.
uint64_t unansweredRequestCount();

// Counts the unanswered requests of the calling thread across a scope.
class UnansweredRequestWatch {
public:
    UnansweredRequestWatch() : before_(unansweredRequestCount()) {}
    bool anyUnanswered() const { return unansweredRequestCount() != before_; }

private:
    uint64_t before_;
};

} // namespace zi

#endif // ZIDLIB_UNANSWERED_REQUESTS_H
