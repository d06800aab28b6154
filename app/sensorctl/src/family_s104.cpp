// Families 3 (ZI-S104) and 17 (ZI-S106): one handler. The window is decimated by 2, 4 or 8 or
// skipped by 2, and the digital zoom doubles or quadruples the frame it gives.
#include <sensorctl/family_raw_window.h>

#include "family_module.h"
#include "raw_window_handler.h"
#include "window_rules.h"

namespace {

using sensorctl::WrittenRegister;
namespace window = sensorctl::window;

// A snapshot of two registers, since a frame size needs both. A rule for one of them takes the
// other's bits from the cache.
struct S104Bits {
    bool colSkip = false, rowSkip = false, darkRows = false;      // READ_MODE_REG
    bool decimate2 = false, decimate4 = false, decimate8 = false; // ZOOM_DECIMATE
    bool zoomBy2 = false, zoomBy4 = false;

    // The largest factor wins when several bits are set, and 0 stands for no decimation. zoom
    // below differs: by 2 wins over by 4, and no zoom is 1, so it can be used as a multiplier.
    uint16_t decimation() const { return decimate8 ? 8 : decimate4 ? 4 : decimate2 ? 2 : 0; }
    int zoom() const { return zoomBy2 ? 2 : zoomBy4 ? 4 : 1; }
};

int64_t skippedSize(uint16_t windowRegister, uint16_t factor, const S104Bits& b) {
    const int64_t n = window::windowPixels(windowRegister);
    // Pixels are kept in pairs, so the division is by twice the factor: 1030 pixels at factor 4
    // give 2 * (1030 / 8) = 256.
    int64_t m = factor == 0 ? n : 2 * (n / (2 * factor));
    if (b.zoom() != 1)
        m = (m + 1) / 2 * 2 * b.zoom();
    return m;
}

// The rules particular to this sensor, as static members that the shared RawWindowHandler template
// is instantiated with. The handler passes itself to zoomRegister, which uses it for the cache,
// the camera and the pass.
struct S104 {
    using Bits = S104Bits;
    using Handler = window::RawWindowHandler<S104>;
    static constexpr const char* kZoomRegister = "ZOOM_DECIMATE";

    static S104Bits cachedBits(_zi_camera_t* cam) {
        S104Bits b;
        b.colSkip = window::cached(cam, "READ_MODE_REG", "COLUMN_SKIP") != 0;
        b.rowSkip = window::cached(cam, "READ_MODE_REG", "ROW_SKIP") != 0;
        b.darkRows = window::cached(cam, "READ_MODE_REG", "DARK_ROWS") != 0;
        b.decimate2 = window::cached(cam, "ZOOM_DECIMATE", "DECIMATE_2") != 0;
        b.decimate4 = window::cached(cam, "ZOOM_DECIMATE", "DECIMATE_4") != 0;
        b.decimate8 = window::cached(cam, "ZOOM_DECIMATE", "DECIMATE_8") != 0;
        b.zoomBy2 = window::cached(cam, "ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = window::cached(cam, "ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4") != 0;
        return b;
    }
    static int64_t width(uint16_t windowRegister, const S104Bits& b) {
        // A skip hides the decimation: with COLUMN_SKIP set the factor is 2 even if DECIMATE_8 is
        // set too.
        return skippedSize(windowRegister, b.colSkip ? 2 : b.decimation(), b);
    }
    static int64_t height(uint16_t windowRegister, const S104Bits& b) {
        // The 4 dark rows are added after the zoom and are not enlarged: 480 rows at zoom 2 give
        // 960 + 4 = 964.
        return skippedSize(windowRegister, b.rowSkip ? 2 : b.decimation(), b) +
               (b.darkRows ? 4 : 0);
    }
    // A skip cannot combine with a decimation.
    static bool skipConflicts(const S104Bits& b) { return b.decimation() != 0; }

    static uint16_t zoomRegister(const Handler& handler, const WrittenRegister& w) {
        const bool zoomChanged = w.changed("DIGITAL_ZOOM_BY2") || w.changed("DIGITAL_ZOOM_BY4");
        const bool decimationChanged =
            w.changed("DECIMATE_2") || w.changed("DECIMATE_4") || w.changed("DECIMATE_8");
        if (!zoomChanged && !decimationChanged)
            return 0;
        // Skip and dark-row bits come from READ_MODE_REG through the cache; the five bits of this
        // register are replaced by their written values before either size is worked out.
        S104Bits b = handler.cachedBits();
        b.decimate2 = w.after("DECIMATE_2") != 0;
        b.decimate4 = w.after("DECIMATE_4") != 0;
        b.decimate8 = w.after("DECIMATE_8") != 0;
        b.zoomBy2 = w.after("DIGITAL_ZOOM_BY2") != 0;
        b.zoomBy4 = w.after("DIGITAL_ZOOM_BY4") != 0;
        const int64_t wd = handler.cachedWidth(b);
        const int64_t h = handler.cachedHeight(b);
        uint16_t flags = REGCHG_FORMAT_CHANGE | window::sizeFlags(handler.cam(), wd, h);
        if (zoomChanged) {
            // A zoom bit counts if it is set before or after the write. Going straight from by 2
            // to by 4 therefore warns, although the new value holds just one of them.
            const bool by2Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY2") || w.setInOld("DIGITAL_ZOOM_BY2");
            const bool by4Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY4") || w.setInOld("DIGITAL_ZOOM_BY4");
            if (by2Counts && by4Counts)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            if (handler.apply())
                window::setZoom(handler.cam(), b.zoom());
        }
        // Here the values after the write alone decide, so moving from one decimation to another
        // does not warn. With two bits set the size still follows the larger factor.
        if (decimationChanged && (int{b.decimate2} + b.decimate4 + b.decimate8) > 1)
            flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
        window::applySize(handler.cam(), handler.apply(), wd, h);
        return flags;
    }
};

} // namespace

uint16_t S104_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return window::OnRawWindowRegisterChanged<S104>(cam, reg, oldValue, newValue, writableMask,
                                                    pass);
}

// Shares its gain limits and row timing numbers with the S103 table, but names a sync field and
// leaves noShutterDelay at its default.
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
    .traits = {.gainGroup = sensorctl::GainGroup::Three,
               .gainLimits = sensorctl::GainLimits{15.875f, 1.0f, 0.92f, 2.57f},
               .timing = {.model = sensorctl::TimingModel::RawWindow,
                          .delayOffset = 444,
                          .shutterOverhead = 224,
                          .rowExtra = 121},
               .readers = {},
               .syncHold = {.reg = "CONTROL_MODE_REG", .field = "SYNC"}},
};
