// Lets the program decide, request by request, whether the register requests made on a thread
// (the register-change hook's, the family modules', and any the program makes itself through
// GatedRead and GatedWrite) still go to the board. A program that found its board not answering
// skips it for a while; without a gate every read of a register pass would wait out the driver's
// time-out on its own.
//
// A thread's gate is the scoped gate installed last on it, else its standing gate (one that
// stands for as long as its owner lives, such as the window thread's), else none.
#pragma once

#include "zidlib.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace sensorctl {

class ReadGate {
public:
    virtual ~ReadGate() = default;
    // False: the read fails at once, without reaching the board. `what` names what is read: a
    // register of the description by its name (RegisterName), or a register of a device on the
    // board's bus (BusRegisterName).
    virtual bool mayRead(std::string_view what) = 0;
    // After a read: whether it succeeded, whether the board left a request of it unanswered
    // until the driver's time-out (rather than refusing it), and whether the register cache may
    // have answered it (a success then says nothing of the board).
    virtual void readDone(std::string_view what, bool succeeded, bool unanswered,
                          bool cacheMayAnswer) = 0;
    // The same for writes: a board that did not answer a write is skipped by the requests after
    // it as by reads. A write that is skipped fails at once and leaves the register cache as it
    // was.
    virtual bool mayWrite(std::string_view /*what*/) { return true; }
    virtual void writeDone(std::string_view /*what*/, bool /*succeeded*/, bool /*unanswered*/) {}
    // Whether requests skip the board now. A request that failed while it does was skipped or
    // left unanswered: the gate's owner has told of it, and its caller adds nothing.
    virtual bool skipping() { return false; }

    // One read or write through the gate: `ask` makes the request and gives the device
    // library's result code (0 success), unless the gate skips the board; then nothing is asked
    // and the result is ZI_CAMERA_ERROR. The base asks mayRead (mayWrite), then tells readDone
    // (writeDone); a gate may also keep the requests of several threads from overlapping, so
    // that one that waited for another's unanswered request is skipped rather than sent.
    virtual uint16_t read(std::string_view what, bool cacheMayAnswer,
                          const std::function<uint16_t()>& ask);
    virtual uint16_t write(std::string_view what, const std::function<uint16_t()>& ask);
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

// The gate of the thread it is made on whenever no scoped gate is installed there, until it goes
// (on that same thread). Standing gates of one thread may come and go in any order; the newest
// one that is still there stands.
class StandingReadGate {
public:
    explicit StandingReadGate(ReadGate& gate);
    ~StandingReadGate();
    StandingReadGate(const StandingReadGate&) = delete;
    StandingReadGate& operator=(const StandingReadGate&) = delete;

private:
    friend ReadGate* CurrentReadGate();
    ReadGate& gate_;
    StandingReadGate* older_;
    StandingReadGate* newer_ = nullptr;
};

// The gate that serves this thread now; null when none.
ReadGate* CurrentReadGate();

// What a gate is told a request reads or writes: a register of the description by its name, and
// a register of a device on the board's bus ("register 0x05 of bus device 0x90").
std::string_view RegisterName(const zi_reg_t& reg);
std::string BusRegisterName(uint8_t device, uint8_t reg);

// One read through `gate` (null: none), as ReadGate::read.
template <class Ask>
uint16_t GatedRead(ReadGate* gate, std::string_view what, bool cacheMayAnswer, Ask&& ask) {
    if (gate == nullptr)
        return ask();
    return gate->read(what, cacheMayAnswer, std::function<uint16_t()>(std::forward<Ask>(ask)));
}

// The same for a write.
template <class Ask> uint16_t GatedWrite(ReadGate* gate, std::string_view what, Ask&& ask) {
    if (gate == nullptr)
        return ask();
    return gate->write(what, std::function<uint16_t()>(std::forward<Ask>(ask)));
}

// Through this thread's gate.
template <class Ask> uint16_t GatedRead(std::string_view what, bool cacheMayAnswer, Ask&& ask) {
    return GatedRead(CurrentReadGate(), what, cacheMayAnswer, std::forward<Ask>(ask));
}
template <class Ask> uint16_t GatedWrite(std::string_view what, Ask&& ask) {
    return GatedWrite(CurrentReadGate(), what, std::forward<Ask>(ask));
}

} // namespace sensorctl
