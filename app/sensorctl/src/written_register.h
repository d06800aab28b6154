// The register being written, as the family handlers see it: its fields before and after the
// write under the rule "a field's state after the write is its new bits where a writable bit of
// it changes, else its old bits".
#pragma once

#include <sensorctl/register_access.h>
#include <zidlib.h>

#include <cstdint>

namespace sensorctl {

class WrittenRegister {
public:
    WrittenRegister(const zi_reg_t* reg, uint32_t oldValue, uint32_t newValue,
                    uint32_t writableMask)
        : reg_(reg), old_(oldValue), new_(newValue), writable_(writableMask) {}

    const zi_reg_t* reg() const { return reg_; }
    uint32_t oldValue() const { return old_; }
    uint32_t newValue() const { return new_; }
    uint32_t writableMask() const { return writable_; }

    uint16_t fieldMask(const char* field) const { return GetBitfieldMask(reg_, field); }
    bool changed(const char* field) const {
        return ChangedBits(old_, new_, fieldMask(field) & writable_) != 0;
    }
    // Changed in any bit, writable or not.
    bool changedAnyBit(const char* field) const {
        return ChangedBits(old_, new_, fieldMask(field)) != 0;
    }
    uint16_t after(const char* field) const {
        return MaskShift(changed(field) ? new_ : old_, fieldMask(field));
    }
    bool setInNew(const char* field) const { return (new_ & fieldMask(field)) != 0; }
    bool setInNewWritable(const char* field) const {
        return (new_ & fieldMask(field) & writable_) != 0;
    }
    bool setInOld(const char* field) const { return (old_ & fieldMask(field)) != 0; }
    bool registerBitsChanged() const { return ChangedBits(old_, new_, reg_->bitmask & writable_); }
    // The register's defined bits after the write.
    uint16_t value() const {
        return static_cast<uint16_t>(((new_ & writable_) | (old_ & ~writable_)) & reg_->bitmask);
    }

private:
    const zi_reg_t* reg_;
    uint32_t old_;
    uint32_t new_;
    uint32_t writable_;
};

// Runs a family's rules (a Handler built from the camera, the written register and the pass,
// with run() giving the flags) on one write; 0 for a null camera, sensor or register.
template <typename Handler>
uint16_t RunRegisterRules(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                          uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    const WrittenRegister written(reg, oldValue, newValue, writableMask);
    return Handler(cam, written, pass).run();
}

} // namespace sensorctl
