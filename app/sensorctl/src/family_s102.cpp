// Family 2 (ZI-S102): a window skipped by 2, or enlarged two or four times by the digital zoom
// (which then takes the place of the skip), and 7 dark rows.
#include <sensorctl/family_raw_window.h>

#include "family_module.h"
#include "window_rules.h"

namespace {

using sensorctl::WrittenRegister;
namespace window = sensorctl::window;

struct S102Bits {
    bool colSkip = false, rowSkip = false, darkRows = false; // READ_MODE_REG
    bool zoomBy2 = false, zoomBy4 = false;                   // DIGITAL_ZOOM

    int zoom() const { return zoomBy2 ? 2 : zoomBy4 ? 4 : 1; }
};

int64_t zoomedSize(uint16_t windowRegister, bool skip, const S102Bits& b) {
    const int64_t n = window::windowPixels(windowRegister);
    if (b.zoom() != 1)
        return n * b.zoom();
    return skip ? ((n >> 1) & ~int64_t{1}) : n;
}

class S102Handler {
public:
    S102Handler(_zi_camera_t* cam, uint32_t pass) : cam_(cam), apply_(pass == REGCHG_PASS_APPLY) {}

    uint16_t run(const zi_reg_t* reg, uint32_t oldValue, uint32_t newValue, uint32_t writable,
                 uint32_t pass) {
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
            return window::pixelClockFlags(w);
        if (NamesEqual(name, "RESET_REG"))
            return reset(w);
        if (NamesEqual(name, "DIGITAL_ZOOM"))
            return digitalZoom(w);
        if (NamesEqual(name, "READ_MODE_REG"))
            return readMode(w);
        return 0;
    }

private:
    uint16_t cached(const char* reg, const char* field = "") const {
        return GetBitfieldValue(cam_, reg, field, true);
    }
    S102Bits cachedBits() const {
        S102Bits b;
        b.colSkip = cached("READ_MODE_REG", "COLUMN_SKIP") != 0;
        b.rowSkip = cached("READ_MODE_REG", "ROW_SKIP") != 0;
        b.darkRows = cached("READ_MODE_REG", "DARK_ROWS") != 0;
        b.zoomBy2 = cached("DIGITAL_ZOOM", "DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = cached("DIGITAL_ZOOM", "DIGITAL_ZOOM_BY4") != 0;
        return b;
    }
    static int64_t width(uint16_t windowRegister, const S102Bits& b) {
        return zoomedSize(windowRegister, b.colSkip, b);
    }
    static int64_t height(uint16_t windowRegister, const S102Bits& b) {
        return zoomedSize(windowRegister, b.rowSkip, b) + (b.darkRows ? 7 : 0);
    }
    int64_t cachedWidth(const S102Bits& b) const { return width(cached("COL_WINDOW_SIZE_REG"), b); }
    int64_t cachedHeight(const S102Bits& b) const {
        return height(cached("ROW_WINDOW_SIZE_REG"), b);
    }

    uint16_t rowWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const S102Bits b = cachedBits();
        const int64_t h = height(w.value(), b);
        window::applySize(cam_, apply_, 0, h);
        return REGCHG_FORMAT_CHANGE | window::sizeFlags(cam_, cachedWidth(b), h);
    }

    uint16_t colWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const S102Bits b = cachedBits();
        const int64_t wd = width(w.value(), b);
        window::applySize(cam_, apply_, wd, 0);
        return REGCHG_FORMAT_CHANGE | window::sizeFlags(cam_, wd, cachedHeight(b));
    }

    uint16_t reset(const WrittenRegister& w) const {
        const uint16_t flags = window::resetFlags(w);
        if (apply_ && (flags & REGCHG_APPLY_AFTER_WRITE)) {
            const S102Bits b = cachedBits();
            window::applySize(cam_, true, cachedWidth(b), cachedHeight(b));
            window::setUnzoomedBayer(cam_);
        }
        return flags;
    }

    uint16_t digitalZoom(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        S102Bits b = cachedBits();
        b.zoomBy2 = w.after("DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = w.after("DIGITAL_ZOOM_BY4") != 0;
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        if (b.zoomBy2 && b.zoomBy4)
            flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
        if ((b.zoomBy2 || b.zoomBy4) && (b.colSkip || b.rowSkip))
            flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
        const int64_t wd = cachedWidth(b);
        const int64_t h = cachedHeight(b);
        flags |= window::sizeFlags(cam_, wd, h);
        if (apply_)
            window::setZoom(cam_, b.zoom());
        window::applySize(cam_, apply_, wd, h);
        return flags;
    }

    uint16_t readMode(const WrittenRegister& w) const {
        S102Bits b = cachedBits();
        b.colSkip = w.after("COLUMN_SKIP") != 0;
        b.rowSkip = w.after("ROW_SKIP") != 0;
        b.darkRows = w.after("DARK_ROWS") != 0;
        const bool zoomed = b.zoomBy2 || b.zoomBy4;
        uint16_t flags = 0;
        if (w.changed("COLUMN_SKIP")) {
            const int64_t wd = cachedWidth(b);
            if (b.colSkip && zoomed)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            flags |= REGCHG_FORMAT_CHANGE | window::zeroFlag(wd);
            window::applySize(cam_, apply_, wd, 0);
        }
        if (w.changed("ROW_SKIP")) {
            const int64_t h = cachedHeight(b);
            if (b.rowSkip && zoomed)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            flags |= REGCHG_FORMAT_CHANGE | window::zeroFlag(h);
            window::applySize(cam_, apply_, 0, h);
        }
        if (w.changed("DARK_ROWS")) {
            const int64_t h = cachedHeight(b);
            flags |= REGCHG_FORMAT_CHANGE | window::sizeFlags(cam_, cachedWidth(b), h);
            window::applySize(cam_, apply_, 0, h);
        }
        return flags;
    }

    _zi_camera_t* cam_;
    bool apply_;
};

} // namespace

uint16_t S102_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    S102Handler handler(cam, pass);
    return handler.run(reg, oldValue, newValue, writableMask, pass);
}

const FamilyModule kS102Module = {
    .name = "ZI-S102",
    .onRegisterChanged = S102_OnRegisterChanged,
    .setFlashWhiteBalance = nullptr,
    .setFlash = nullptr,
    .setBaseMatrix = nullptr,
    .saveAutoState = nullptr,
    .grabStillFrames = nullptr,
    .getAwbZoneSize = nullptr,
    .readDefectBuffer = nullptr,
    .writeDefectBuffer = nullptr,
    .getSkipFlags = nullptr,
    .isReducedReadout = nullptr,
    .boardFixups = nullptr,
};
