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
#include <string>
#include <string_view>

namespace sensorctl {

class ReadGate {
public:
    virtual ~ReadGate() = default;
    // False: the read fails at once, without reaching the board. `what` names what is read: a
    // register of the description by its name (RegisterName), or a register of a device on the
    // board's bus (BusRegisterName).
    virtual bool mayRead(std::string_view what) = 0;
    // After a read: whether it succeeded, how long it took, and whether the register cache may
    // have answered it (a success then says nothing of the board).
    virtual void readDone(std::string_view what, bool succeeded,
                          std::chrono::steady_clock::duration took, bool cacheMayAnswer) = 0;
    // The same for writes: a board that did not answer a write is skipped by the requests after
    // it as by reads. A write that is skipped fails at once and leaves the register cache as it
    // was.
    virtual bool mayWrite(std::string_view /*what*/) { return true; }
    virtual void writeDone(std::string_view /*what*/, bool /*succeeded*/,
                           std::chrono::steady_clock::duration /*took*/) {}
    // Whether requests skip the board now. A request that failed while it does was skipped or
    // left unanswered: the gate's owner has told of it, and its caller adds nothing.
    virtual bool skipping() { return false; }

    // A register of the description, by its name.
    bool mayRead(const zi_reg_t& reg);
    void readDone(const zi_reg_t& reg, bool succeeded, std::chrono::steady_clock::duration took,
                  bool cacheMayAnswer);
    bool mayWrite(const zi_reg_t& reg);
    void writeDone(const zi_reg_t& reg, bool succeeded, std::chrono::steady_clock::duration took);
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

    ReadGate& gate() const { return gate_; }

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

// One read through `gate` (null: none): `ask` makes the request and gives the device library's
// result code (0 success), unless the gate skips the board; then nothing is asked and the result
// is ZI_CAMERA_ERROR. The gate is told after `ask` returned, outside any lock `ask` takes.
template <class Ask>
uint16_t GatedRead(ReadGate* gate, std::string_view what, bool cacheMayAnswer, Ask&& ask) {
    if (gate != nullptr && !gate->mayRead(what))
        return ZI_CAMERA_ERROR;
    const auto asked = std::chrono::steady_clock::now();
    const uint16_t result = ask();
    if (gate != nullptr)
        gate->readDone(what, result == ZI_CAMERA_SUCCESS, std::chrono::steady_clock::now() - asked,
                       cacheMayAnswer);
    return result;
}

// The same for a write.
template <class Ask> uint16_t GatedWrite(ReadGate* gate, std::string_view what, Ask&& ask) {
    if (gate != nullptr && !gate->mayWrite(what))
        return ZI_CAMERA_ERROR;
    const auto asked = std::chrono::steady_clock::now();
    const uint16_t result = ask();
    if (gate != nullptr)
        gate->writeDone(what, result == ZI_CAMERA_SUCCESS,
                        std::chrono::steady_clock::now() - asked);
    return result;
}

// Through this thread's gate.
template <class Ask> uint16_t GatedRead(std::string_view what, bool cacheMayAnswer, Ask&& ask) {
    return GatedRead(CurrentReadGate(), what, cacheMayAnswer, static_cast<Ask&&>(ask));
}
template <class Ask> uint16_t GatedWrite(std::string_view what, Ask&& ask) {
    return GatedWrite(CurrentReadGate(), what, static_cast<Ask&&>(ask));
}

} // namespace sensorctl
