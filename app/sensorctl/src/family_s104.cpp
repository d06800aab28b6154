// Families 3 (ZI-S104) and 17 (ZI-S106): one handler. The window is decimated by 2, 4 or 8 or
// skipped by 2, and the digital zoom doubles or quadruples the frame it gives.
#include <sensorctl/family_raw_window.h>

#include "family_module.h"
#include "window_rules.h"

namespace {

using sensorctl::WrittenRegister;
namespace window = sensorctl::window;

struct S104Bits {
    bool colSkip = false, rowSkip = false, darkRows = false;      // READ_MODE_REG
    bool decimate2 = false, decimate4 = false, decimate8 = false; // ZOOM_DECIMATE
    bool zoomBy2 = false, zoomBy4 = false;

    uint16_t decimation() const { return decimate8 ? 8 : decimate4 ? 4 : decimate2 ? 2 : 0; }
    int zoom() const { return zoomBy2 ? 2 : zoomBy4 ? 4 : 1; }
};

int64_t skippedSize(uint16_t windowRegister, uint16_t factor, const S104Bits& b) {
    const int64_t n = window::windowPixels(windowRegister);
    int64_t m = factor == 0 ? n : 2 * (n / (2 * factor));
    if (b.zoom() != 1)
        m = (m + 1) / 2 * 2 * b.zoom();
    return m;
}

class S104Handler {
public:
    S104Handler(_zi_camera_t* cam, uint32_t pass) : cam_(cam), apply_(pass == REGCHG_PASS_APPLY) {}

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
        if (NamesEqual(name, "ZOOM_DECIMATE"))
            return zoomDecimate(w);
        if (NamesEqual(name, "READ_MODE_REG"))
            return readMode(w);
        return 0;
    }

private:
    uint16_t cached(const char* reg, const char* field = "") const {
        return GetBitfieldValue(cam_, reg, field, true);
    }
    S104Bits cachedBits() const {
        S104Bits b;
        b.colSkip = cached("READ_MODE_REG", "COLUMN_SKIP") != 0;
        b.rowSkip = cached("READ_MODE_REG", "ROW_SKIP") != 0;
        b.darkRows = cached("READ_MODE_REG", "DARK_ROWS") != 0;
        b.decimate2 = cached("ZOOM_DECIMATE", "DECIMATE_2") != 0;
        b.decimate4 = cached("ZOOM_DECIMATE", "DECIMATE_4") != 0;
        b.decimate8 = cached("ZOOM_DECIMATE", "DECIMATE_8") != 0;
        b.zoomBy2 = cached("ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = cached("ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4") != 0;
        return b;
    }
    int64_t width(uint16_t windowRegister, const S104Bits& b) const {
        return skippedSize(windowRegister, b.colSkip ? 2 : b.decimation(), b);
    }
    int64_t height(uint16_t windowRegister, const S104Bits& b) const {
        return skippedSize(windowRegister, b.rowSkip ? 2 : b.decimation(), b) +
               (b.darkRows ? 4 : 0);
    }
    int64_t cachedWidth(const S104Bits& b) const { return width(cached("COL_WINDOW_SIZE_REG"), b); }
    int64_t cachedHeight(const S104Bits& b) const {
        return height(cached("ROW_WINDOW_SIZE_REG"), b);
    }

    uint16_t rowWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const S104Bits b = cachedBits();
        const int64_t h = height(w.value(), b);
        window::applySize(cam_, apply_, 0, h);
        return REGCHG_FORMAT_CHANGE | window::sizeFlags(cam_, cachedWidth(b), h);
    }

    uint16_t colWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const S104Bits b = cachedBits();
        const int64_t wd = width(w.value(), b);
        window::applySize(cam_, apply_, wd, 0);
        return REGCHG_FORMAT_CHANGE | window::sizeFlags(cam_, wd, cachedHeight(b));
    }

    uint16_t reset(const WrittenRegister& w) const {
        const uint16_t flags = window::resetFlags(w);
        if (apply_ && (flags & REGCHG_APPLY_AFTER_WRITE)) {
            const S104Bits b = cachedBits();
            window::applySize(cam_, true, cachedWidth(b), cachedHeight(b));
            window::setUnzoomedBayer(cam_);
        }
        return flags;
    }

    uint16_t zoomDecimate(const WrittenRegister& w) const {
        const bool zoomChanged = w.changed("DIGITAL_ZOOM_BY2") || w.changed("DIGITAL_ZOOM_BY4");
        const bool decimationChanged =
            w.changed("DECIMATE_2") || w.changed("DECIMATE_4") || w.changed("DECIMATE_8");
        if (!zoomChanged && !decimationChanged)
            return 0;
        S104Bits b = cachedBits();
        b.decimate2 = w.after("DECIMATE_2") != 0;
        b.decimate4 = w.after("DECIMATE_4") != 0;
        b.decimate8 = w.after("DECIMATE_8") != 0;
        b.zoomBy2 = w.after("DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = w.after("DIGITAL_ZOOM_BY4") != 0;
        const int64_t wd = cachedWidth(b);
        const int64_t h = cachedHeight(b);
        uint16_t flags = REGCHG_FORMAT_CHANGE | window::sizeFlags(cam_, wd, h);
        if (zoomChanged) {
            const bool by2Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY2") || w.setInOld("DIGITAL_ZOOM_BY2");
            const bool by4Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY4") || w.setInOld("DIGITAL_ZOOM_BY4");
            if (by2Counts && by4Counts)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            if (apply_)
                window::setZoom(cam_, b.zoom());
        }
        if (decimationChanged && (int{b.decimate2} + b.decimate4 + b.decimate8) > 1)
            flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
        window::applySize(cam_, apply_, wd, h);
        return flags;
    }

    uint16_t readMode(const WrittenRegister& w) const {
        S104Bits b = cachedBits();
        b.colSkip = w.after("COLUMN_SKIP") != 0;
        b.rowSkip = w.after("ROW_SKIP") != 0;
        b.darkRows = w.after("DARK_ROWS") != 0;
        const bool decimating = b.decimation() != 0;
        uint16_t flags = 0;
        if (w.changed("COLUMN_SKIP")) {
            const int64_t wd = cachedWidth(b);
            if (b.colSkip && decimating)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            flags |= REGCHG_FORMAT_CHANGE | window::zeroFlag(wd);
            window::applySize(cam_, apply_, wd, 0);
        }
        if (w.changed("ROW_SKIP")) {
            const int64_t h = cachedHeight(b);
            if (b.rowSkip && decimating)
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

uint16_t S104_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    S104Handler handler(cam, pass);
    return handler.run(reg, oldValue, newValue, writableMask, pass);
}

const FamilyModule kS104Module = {
    .name = "ZI-S104",
    .onRegisterChanged = S104_OnRegisterChanged,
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
