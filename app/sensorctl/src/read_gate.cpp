#include "sensorctl/read_gate.h"

namespace sensorctl {
namespace {

thread_local ReadGate* threadGate = nullptr;

} // namespace

ScopedReadGate::ScopedReadGate(ReadGate& gate) : previous_(threadGate) {
    threadGate = &gate;
}

ScopedReadGate::~ScopedReadGate() {
    threadGate = previous_;
}

ReadGate* CurrentReadGate() {
    return threadGate;
}

} // namespace sensorctl
