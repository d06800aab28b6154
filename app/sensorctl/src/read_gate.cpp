/*
 * Puts register reads and writes behind a gate that may refuse them and is told how they went, and
 * keeps track of which gate is in force on each thread. A scoped gate takes precedence over
 * standing ones, of which the newest counts.
 */
#include "sensorctl/read_gate.h"

#include "zidlib_unanswered_requests.h"

#include <cstdio>
#include <cstring>

namespace sensorctl {
namespace {

thread_local ReadGate* threadGate = nullptr;
// The newest standing gate of this thread; each knows the one before and after it.
thread_local StandingReadGate* newestStanding = nullptr;

} // namespace

// A refused read returns an error without calling ask or readDone. The watch must exist before ask
// runs, so that it covers the requests made there.
uint16_t ReadGate::read(std::string_view what, bool cacheMayAnswer,
                        const std::function<uint16_t()>& ask) {
    if (!mayRead(what))
        return ZI_CAMERA_ERROR;
    const zi::UnansweredRequestWatch unanswered;
    const uint16_t result = ask();
    readDone(what, result == ZI_CAMERA_SUCCESS, unanswered.anyUnanswered(), cacheMayAnswer);
    return result;
}

uint16_t ReadGate::write(std::string_view what, const std::function<uint16_t()>& ask) {
    if (!mayWrite(what))
        return ZI_CAMERA_ERROR;
    const zi::UnansweredRequestWatch unanswered;
    const uint16_t result = ask();
    writeDone(what, result == ZI_CAMERA_SUCCESS, unanswered.anyUnanswered());
    return result;
}

ScopedReadGate::ScopedReadGate(ReadGate& gate) : previous_(threadGate) {
    threadGate = &gate;
}

ScopedReadGate::~ScopedReadGate() {
    threadGate = previous_;
}

StandingReadGate::StandingReadGate(ReadGate& gate) : gate_(gate), older_(newestStanding) {
    if (older_ != nullptr)
        older_->newer_ = this;
    newestStanding = this;
}

// Links in both directions let standing gates end in any order, not just newest first.
StandingReadGate::~StandingReadGate() {
    if (older_ != nullptr)
        older_->newer_ = newer_;
    if (newer_ != nullptr)
        newer_->older_ = older_;
    else
        newestStanding = older_;
}

ReadGate* CurrentReadGate() {
    if (threadGate != nullptr)
        return threadGate;
    return newestStanding != nullptr ? &newestStanding->gate_ : nullptr;
}

// The length is bounded in case the name fills its array without a terminator. The view points
// into reg and must not outlive it.
std::string_view RegisterName(const zi_reg_t& reg) {
    return {reg.unique_desc, strnlen(reg.unique_desc, sizeof reg.unique_desc)};
}

std::string BusRegisterName(uint8_t device, uint8_t reg) {
    char text[48];
    std::snprintf(text, sizeof text, "register 0x%02X of bus device 0x%02X", reg, device);
    return text;
}

} // namespace sensorctl
