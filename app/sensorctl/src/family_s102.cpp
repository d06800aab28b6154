// Family 2 (ZI-S102): a window skipped by 2, or enlarged two or four times by the digital zoom
// (which then takes the place of the skip), and 7 dark rows.
#include <sensorctl/family_raw_window.h>

#include "family_module.h"
#include "raw_window_handler.h"
#include "window_rules.h"

namespace {

using sensorctl::WrittenRegister;
namespace window = sensorctl::window;

struct S102Bits {
    bool colSkip = false, rowSkip = false, darkRows = false; // READ_MODE_REG
    bool zoomBy2 = false, zoomBy4 = false;                   // DIGITAL_ZOOM

    // BY2 is tested first, so with both bits set the factor is 2; zoomRegister() warns about that
    // value.
    int zoom() const { return zoomBy2 ? 2 : zoomBy4 ? 4 : 1; }
};

// Turns one window register into output pixels. Any zoom multiplies the full window and the skip
// is ignored; otherwise the skip halves it and rounds down to even. A window of 358 pixels gives
// 716 at zoom 2, and 178 with the skip alone (179 with its lowest bit cleared).
int64_t zoomedSize(uint16_t windowRegister, bool skip, const S102Bits& b) {
    const int64_t n = window::windowPixels(windowRegister);
    if (b.zoom() != 1)
        return n * b.zoom();
    return skip ? ((n >> 1) & ~int64_t{1}) : n;
}

// The family's rules for the shared raw window handler, which is instantiated with this type. The
// members are static, so the state travels in the bits passed to them.
struct S102 {
    using Bits = S102Bits;
    using Handler = window::RawWindowHandler<S102>;
    static constexpr const char* kZoomRegister = "DIGITAL_ZOOM";

    static S102Bits cachedBits(_zi_camera_t* cam) {
        S102Bits b;
        b.colSkip = window::cached(cam, "READ_MODE_REG", "COLUMN_SKIP") != 0;
        b.rowSkip = window::cached(cam, "READ_MODE_REG", "ROW_SKIP") != 0;
        b.darkRows = window::cached(cam, "READ_MODE_REG", "DARK_ROWS") != 0;
        b.zoomBy2 = window::cached(cam, "DIGITAL_ZOOM", "DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = window::cached(cam, "DIGITAL_ZOOM", "DIGITAL_ZOOM_BY4") != 0;
        return b;
    }
    static int64_t width(uint16_t windowRegister, const S102Bits& b) {
        return zoomedSize(windowRegister, b.colSkip, b);
    }
    // The dark rows are added last and are neither skipped nor zoomed: a window of 288 rows at
    // zoom 2 gives 576 + 7 = 583.
    static int64_t height(uint16_t windowRegister, const S102Bits& b) {
        return zoomedSize(windowRegister, b.rowSkip, b) + (b.darkRows ? 7 : 0);
    }
    // The zoom takes the place of the skip.
    static bool skipConflicts(const S102Bits& b) { return b.zoomBy2 || b.zoomBy4; }

    // Judges a write to the zoom register. The skip and dark row bits and the window come from the
    // cache, the two zoom bits from the value being written, so the size is that of the frame
    // after the write.
    static uint16_t zoomRegister(const Handler& handler, const WrittenRegister& w) {
        if (!w.registerBitsChanged())
            return 0;
        S102Bits b = handler.cachedBits();
        b.zoomBy2 = w.after("DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = w.after("DIGITAL_ZOOM_BY4") != 0;
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        // A doubtful value only raises warnings. The size is still worked out, with factor 2 when
        // both bits are set, and the format change is still reported.
        if (b.zoomBy2 && b.zoomBy4)
            flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
        if ((b.zoomBy2 || b.zoomBy4) && (b.colSkip || b.rowSkip))
            flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
        const int64_t wd = handler.cachedWidth(b);
        const int64_t h = handler.cachedHeight(b);
        flags |= window::sizeFlags(handler.cam(), wd, h);
        // setZoom is not told the pass, so the test stands here; applySize gets the pass as an
        // argument and is called either way.
        if (handler.apply())
            window::setZoom(handler.cam(), b.zoom());
        window::applySize(handler.cam(), handler.apply(), wd, h);
        return flags;
    }
};

} // namespace

uint16_t S102_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return window::OnRawWindowRegisterChanged<S102>(cam, reg, oldValue, newValue, writableMask,
                                                    pass);
}

// Operations left null fall back to the dispatchers' neutral behaviour. With refreshFormat null
// too, a refresh depends on S102_OnRegisterChanged giving the right size in its apply pass.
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
    .traits = {.gainGroup = sensorctl::GainGroup::Four,
               .gainLimits = sensorctl::GainLimits{15.75f, 1.0f, 0.7f, 2.2f},
               .timing = {.model = sensorctl::TimingModel::RawWindow,
                          .delayOffset = 284,
                          .shutterOverhead = 124,
                          .rowExtra = 107},
               .readers = {},
               .syncHold = {.reg = "CONTROL_MODE_REG", .field = "SYNC"}},
};
