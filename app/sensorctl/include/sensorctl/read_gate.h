// Lets the program that calls the register-change hook decide, read by read (and write by
// write), whether the sensor requests the hook makes still go to the board. A program that found
// its board not answering skips it for a while; without a gate every read of a register pass would
// wait out the driver's time-out on its own. A gate serves the thread that installs it, for a
// scope.
#pragma once

#include "zidlib.h"

#include <chrono>

namespace sensorctl {

class ReadGate {
public:
    virtual ~ReadGate() = default;
    // False: the read fails at once, without reaching the board.
    virtual bool mayRead(const zi_reg_t& reg) = 0;
    // After a read: whether it succeeded, how long it took, and whether the register cache may
    // have answered it (a success then says nothing of the board).
    virtual void readDone(const zi_reg_t& reg, bool succeeded,
                          std::chrono::steady_clock::duration took, bool cacheMayAnswer) = 0;
    // The same for the sensor writes the hook makes: a board that did not answer a write is
    // skipped by the writes after it as by reads. A write that is skipped fails at once and
    // leaves the register cache as it was.
    virtual bool mayWrite(const zi_reg_t& /*reg*/) { return true; }
    virtual void writeDone(const zi_reg_t& /*reg*/, bool /*succeeded*/,
                           std::chrono::steady_clock::duration /*took*/) {}
};

// The gate of this thread while it lives (gates nest); the one before it afterwards.
class ScopedReadGate {
public:
    explicit ScopedReadGate(ReadGate& gate);
    ~ScopedReadGate();
    ScopedReadGate(const ScopedReadGate&) = delete;
    ScopedReadGate& operator=(const ScopedReadGate&) = delete;

private:
    ReadGate* previous_;
};

// The gate installed on this thread; null when none.
ReadGate* CurrentReadGate();

} // namespace sensorctl
