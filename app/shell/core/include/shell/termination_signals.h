// SIGINT (Ctrl+C in the terminal), SIGTERM (a stop by the system or a script) and SIGHUP (the
// terminal closed; left alone when it was ignored at start, as nohup does) made into
// something the program's event loop can wait for, so that they end the program the way Exit
// does: recordings finished, settings kept. The handler itself only writes the signal's number
// into a pipe, the one thing it may safely do; the loop reads it from ReadFd.
//
// A second SIGINT, SIGTERM or SIGHUP of the same kind, once the first has arrived, ends the program at
// once as it would have without this: a program that cannot finish is still stoppable.
#pragma once

#include <memory>

namespace zi::shell {

class TerminationSignals {
public:
    // Catches the signals for the process (one catcher at a time: a second Install gives
    // null). Null also when the pipe cannot be made; the signals then act as they did.
    static std::unique_ptr<TerminationSignals> Install();
    // Gives the signals their earlier actions back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once a signal arrived.
    int ReadFd() const { return readFd_; }
    // The signal that arrived (SIGINT, SIGTERM or SIGHUP), taken from the pipe; 0 when none is waiting.
    int TakeSignal();

private:
    TerminationSignals() = default;
    int readFd_ = -1;
    int writeFd_ = -1;
};

} // namespace zi::shell
