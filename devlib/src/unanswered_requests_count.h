// Inside the library: the request routines count a request the board left unanswered.
#pragma once

namespace zi {

// Counts one request of the calling thread that ran out the driver's time-out.
void countUnansweredRequest();

} // namespace zi
