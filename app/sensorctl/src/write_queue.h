// Writes queued on a register-write list by a feature operation, which reports whether every
// one of them found room.
#pragma once

#include <sensorctl/reg_list.h>

#include <cstdint>

namespace sensorctl {

class WriteQueue {
public:
    explicit WriteQueue(zi_regList_t* list) : list_(list) {}
    // A whole register for an empty field name.
    WriteQueue& add(const char* reg, const char* field, uint16_t value) {
        ok_ = RegListAdd(list_, reg, field, value, 0) == RegListAddStatus::Added && ok_;
        return *this;
    }
    bool ok() const { return ok_; }

private:
    zi_regList_t* list_;
    bool ok_ = true;
};

} // namespace sensorctl
