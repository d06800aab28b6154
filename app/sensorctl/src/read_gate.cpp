#include "sensorctl/read_gate.h"

#include <cstdio>
#include <cstring>

namespace sensorctl {
namespace {

thread_local ReadGate* threadGate = nullptr;
// The newest standing gate of this thread; each knows the one before and after it.
thread_local StandingReadGate* newestStanding = nullptr;

} // namespace

bool ReadGate::mayRead(const zi_reg_t& reg) {
    return mayRead(RegisterName(reg));
}

void ReadGate::readDone(const zi_reg_t& reg, bool succeeded,
                        std::chrono::steady_clock::duration took, bool cacheMayAnswer) {
    readDone(RegisterName(reg), succeeded, took, cacheMayAnswer);
}

bool ReadGate::mayWrite(const zi_reg_t& reg) {
    return mayWrite(RegisterName(reg));
}

void ReadGate::writeDone(const zi_reg_t& reg, bool succeeded,
                         std::chrono::steady_clock::duration took) {
    writeDone(RegisterName(reg), succeeded, took);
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

std::string_view RegisterName(const zi_reg_t& reg) {
    return {reg.unique_desc, strnlen(reg.unique_desc, sizeof reg.unique_desc)};
}

std::string BusRegisterName(uint8_t device, uint8_t reg) {
    char text[48];
    std::snprintf(text, sizeof text, "register 0x%02X of bus device 0x%02X", reg, device);
    return text;
}

} // namespace sensorctl
