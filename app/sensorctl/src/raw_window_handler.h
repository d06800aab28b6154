// The register rules shared by the single-context raw families whose frame is a window, skipped
// or reduced and then enlarged by a digital zoom: the window sizes, the chip enable, the pixel
// clock, the reset, the read mode's skip and dark rows. A family brings what differs between
// them as a traits type:
//   Bits                        the read mode and zoom state the sizes depend on
//   kZoomRegister               the register holding the zoom (and any decimation)
//   cachedBits(cam)             that state as the register cache holds it
//   width(reg, bits), height(reg, bits)   the frame size from a window register
//   skipConflicts(bits)         a skip cannot combine with the zoom state in bits
//   zoomRegister(handler, w)    the rule for a write to kZoomRegister
#pragma once

#include <sensorctl/register_change.h>
#include <zidlib.h>

#include "window_rules.h"
#include "written_register.h"

#include <cstdint>

namespace sensorctl::window {

template <typename Family> class RawWindowHandler {
public:
    using Bits = typename Family::Bits;

    RawWindowHandler(_zi_camera_t* cam, uint32_t pass)
        : cam_(cam), apply_(pass == REGCHG_PASS_APPLY) {}

    uint16_t run(const zi_reg_t* reg, uint32_t oldValue, uint32_t newValue, uint32_t writable,
                 uint32_t pass) const {
        const char* name = reg->unique_desc;
        const WrittenRegister w(reg, oldValue, newValue, writable);
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return rowWindow(w);
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return colWindow(w);
        if (NamesEqual(name, "CONTROL_MODE_REG") || NamesEqual(name, "CHIP_ENABLE_REG"))
            return static_cast<uint16_t>(
                OnChipEnableChanged(cam_, reg, oldValue, newValue, writable, pass));
        if (NamesEqual(name, "PIXCLK_SPEED_CTRL_REG"))
            return pixelClockFlags(w);
        if (NamesEqual(name, "RESET_REG"))
            return reset(w);
        if (NamesEqual(name, Family::kZoomRegister))
            return Family::zoomRegister(*this, w);
        if (NamesEqual(name, "READ_MODE_REG"))
            return readMode(w);
        return 0;
    }

    _zi_camera_t* cam() const { return cam_; }
    bool apply() const { return apply_; }
    Bits cachedBits() const { return Family::cachedBits(cam_); }
    int64_t cachedWidth(const Bits& b) const {
        return Family::width(cached(cam_, "COL_WINDOW_SIZE_REG"), b);
    }
    int64_t cachedHeight(const Bits& b) const {
        return Family::height(cached(cam_, "ROW_WINDOW_SIZE_REG"), b);
    }

private:
    uint16_t rowWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const Bits b = cachedBits();
        const int64_t h = Family::height(w.value(), b);
        applySize(cam_, apply_, 0, h);
        return REGCHG_FORMAT_CHANGE | sizeFlags(cam_, cachedWidth(b), h);
    }

    uint16_t colWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const Bits b = cachedBits();
        const int64_t wd = Family::width(w.value(), b);
        applySize(cam_, apply_, wd, 0);
        return REGCHG_FORMAT_CHANGE | sizeFlags(cam_, wd, cachedHeight(b));
    }

    uint16_t reset(const WrittenRegister& w) const {
        const uint16_t flags = resetFlags(w);
        if (apply_ && (flags & REGCHG_APPLY_AFTER_WRITE)) {
            const Bits b = cachedBits();
            applySize(cam_, true, cachedWidth(b), cachedHeight(b));
            setUnzoomedBayer(cam_);
        }
        return flags;
    }

    uint16_t readMode(const WrittenRegister& w) const {
        Bits b = cachedBits();
        b.colSkip = w.after("COLUMN_SKIP") != 0;
        b.rowSkip = w.after("ROW_SKIP") != 0;
        b.darkRows = w.after("DARK_ROWS") != 0;
        const bool skipConflicts = Family::skipConflicts(b);
        uint16_t flags = 0;
        if (w.changed("COLUMN_SKIP")) {
            const int64_t wd = cachedWidth(b);
            if (b.colSkip && skipConflicts)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(wd);
            applySize(cam_, apply_, wd, 0);
        }
        if (w.changed("ROW_SKIP")) {
            const int64_t h = cachedHeight(b);
            if (b.rowSkip && skipConflicts)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(h);
            applySize(cam_, apply_, 0, h);
        }
        if (w.changed("DARK_ROWS")) {
            const int64_t h = cachedHeight(b);
            flags |= REGCHG_FORMAT_CHANGE | sizeFlags(cam_, cachedWidth(b), h);
            applySize(cam_, apply_, 0, h);
        }
        return flags;
    }

    _zi_camera_t* cam_;
    bool apply_;
};

// The hook entry of such a family: nothing to say without a camera, sensor or register.
template <typename Family>
uint16_t OnRawWindowRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                    uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    const RawWindowHandler<Family> handler(cam, pass);
    return handler.run(reg, oldValue, newValue, writableMask, pass);
}

} // namespace sensorctl::window
