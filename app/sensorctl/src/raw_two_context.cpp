/*
 * Turns a register write on the three two-context families into flags for the caller and, in the
 * apply pass, into a new frame size, zoom factor and image type on the camera record.
 * OnRegisterChanged wraps the write and gives it to a Handler, which picks a rule by register
 * name. A rule takes the fields being written from the write itself and the other registers'
 * fields from the cache, except the active context, which is asked of the sensor. RefreshFormat
 * runs the same size arithmetic with no write at hand, from the cached registers alone.
 */
#include "raw_two_context.h"

#include <sensorctl/family_s110.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/sensor_readers.h>

#include "window_rules.h"
#include "written_register.h"

namespace sensorctl::raw2 {

const Variant kFamily15 = {
    .name = "ZI-S110",
    .rounding = SkipRounding::WholePairs,
    .darkColumns = 20,
    .darkColumnsUnshownBorder = 0,
    .darkRowsBase = 1,
    .darkRowsUnshownBorder = 0,
    .darkRowsNeedEnable = true,
    .followsDarkRowsEnable = true,
    .warnsTwoZoomBits = true,
    .reducedReadoutFromSensor = false,
};

// Counts as kFamily15 does except for hidden-border rows: DARK_ROWS_NUM 3 gives 3 + 1 = 4 dark
// rows, and 8 in an over-sized window whose border is not shown.
const Variant kFamily11 = {
    .name = "ZI-S108",
    .rounding = SkipRounding::WholePairs,
    .darkColumns = 20,
    .darkColumnsUnshownBorder = 0,
    .darkRowsBase = 1,
    .darkRowsUnshownBorder = 4,
    .darkRowsNeedEnable = true,
    .followsDarkRowsEnable = true,
    .warnsTwoZoomBits = true,
    .reducedReadoutFromSensor = false,
};

// DARK_ROWS_SHOW alone brings the dark rows here, so darkRowsNeedEnable and followsDarkRowsEnable
// are both false: a change of DARK_ROWS_ENABLE cannot alter the count. The two must stay in step.
const Variant kFamily4 = {
    .name = "ZI-S105",
    .rounding = SkipRounding::EvenWidth,
    .darkColumns = 22,
    .darkColumnsUnshownBorder = 4,
    .darkRowsBase = 5,
    .darkRowsUnshownBorder = 8,
    .darkRowsNeedEnable = false,
    .followsDarkRowsEnable = false,
    .warnsTwoZoomBits = false,
    .reducedReadoutFromSensor = true,
};

namespace {

using window::usableSize;

// READ_MODE_B's OVER_SIZED and SHOW_BORDER.
struct BorderBits {
    bool overSized = false;
    bool showBorder = false;
    // SHOW_BORDER without OVER_SIZED is neither shown nor unshown, so it adds no border and no
    // extra dark pixels.
    bool shown() const { return overSized && showBorder; }
    bool unshown() const { return overSized && !showBorder; }
};

// The fields of DARK_ROWS_COLS_REG.
struct DarkBits {
    // cachedDark and darkRowsCols fill these fields by position. Swapping two of the flags would
    // still compile and quietly mix up rows and columns.
    bool rowsShow = false;
    bool rowsEnable = false;
    bool colsShow = false;
    bool colsEnable = false;
    uint16_t rowsNum = 0;
};

// Needs both column bits in each family. kFamily4 gives 22 columns, or 22 + 4 = 26 when the window
// is over-sized with its border hidden.
uint16_t darkColumnCount(const Variant& v, const DarkBits& dark, const BorderBits& border) {
    if (!dark.colsShow || !dark.colsEnable)
        return 0;
    return static_cast<uint16_t>(v.darkColumns +
                                 (border.unshown() ? v.darkColumnsUnshownBorder : 0));
}

uint16_t darkRowCount(const Variant& v, const DarkBits& dark, const BorderBits& border) {
    if (!dark.rowsShow || (v.darkRowsNeedEnable && !dark.rowsEnable))
        return 0;
    return static_cast<uint16_t>(dark.rowsNum + v.darkRowsBase +
                                 (border.unshown() ? v.darkRowsUnshownBorder : 0));
}

// A factor of 0 means no skip, hence the test before dividing. With EvenWidth, a window of 1283 at
// factor 2 gives 641, rounded up to 642; a shown border then makes it 650 before dark columns.
int32_t skippedWidth(const Variant& v, uint16_t size, uint16_t factor, uint16_t darkCols,
                     bool border) {
    if (v.rounding == SkipRounding::WholePairs)
        return SkippedSize(size, factor, darkCols, border);
    int32_t w = factor != 0 ? size / factor : size;
    // Rounding comes before the border and dark columns are added. With kFamily4 those are even
    // (8, and 0, 22 or 26), so the sum stays even.
    if (w & 1)
        ++w;
    return w + (border ? 8 : 0) + darkCols;
}

// Unlike the width, an EvenWidth height keeps an odd result: 963 rows at factor 2 stay 481, or 489
// with the border.
int32_t skippedHeight(const Variant& v, uint16_t size, uint16_t factor, uint16_t darkRows,
                      bool border) {
    if (v.rounding == SkipRounding::WholePairs)
        return SkippedSize(size, factor, darkRows, border);
    const int32_t h = factor != 0 ? size / factor : size;
    return h + (border ? 8 : 0) + darkRows;
}

// Lives for one write or one refresh and owns neither the variant nor the camera. It does not test
// the camera or its sensor for null; the two entry points do so first. Flags are worked out in
// both passes, while apply_ decides whether the rules may change the camera record.
class Handler {
public:
    Handler(const Variant& variant, _zi_camera_t* cam, uint32_t pass)
        : v_(variant), cam_(cam), apply_(pass == REGCHG_PASS_APPLY) {}

    // Names are matched without regard to case. A register with no rule returns 0 and leaves the
    // camera record as it is.
    uint16_t run(const zi_reg_t* reg, const WrittenRegister& w) {
        const char* name = reg->unique_desc;
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return rowWindow(w);
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return colWindow(w);
        if (NamesEqual(name, "RESET_REG"))
            return reset(w);
        if (NamesEqual(name, "READ_MODE_A"))
            return readModeA(w);
        if (NamesEqual(name, "READ_MODE_B"))
            return readModeB(w);
        if (NamesEqual(name, "DARK_ROWS_COLS_REG"))
            return darkRowsCols(w);
        if (NamesEqual(name, "CONTEXT_CONTROL"))
            return contextControl(w);
        return 0;
    }

    // Order matters: zoom factor and image type are set first, then the zero-sized update is made,
    // then the real size is applied. A false result therefore does not mean that nothing changed,
    // since the zoom state is already on the record. If both zoom bits are set, DIGITAL_ZOOM_BY2
    // wins.
    bool refresh() const {
        zi_sensor_t* sensor = cam_->sensor;
        if (window::cached(cam_, "READ_MODE_B", "DIGITAL_ZOOM_BY2") != 0) {
            sensor->zoomFactor = 2;
            sensor->imageType = ZI_BAYER_8_ZOOM2;
        } else if (window::cached(cam_, "READ_MODE_B", "DIGITAL_ZOOM_BY4") != 0) {
            sensor->zoomFactor = 4;
            sensor->imageType = ZI_BAYER_8_ZOOM4;
        } else {
            sensor->zoomFactor = 1;
            sensor->imageType = ZI_BAYER_8;
        }
        uint16_t rowFactor = 0;
        uint16_t colFactor = 0;
        ReadModeSkipFactors(cam_, &rowFactor, &colFactor, activeContext());
        const DarkBits dark = cachedDark();
        const BorderBits border = cachedBorder();
        const int32_t wd = width(colFactor, dark, border);
        const int32_t h = height(rowFactor, dark, border);
        // The image type above follows the pixel depth only through a size update, which a
        // frame without a pixel would not make.
        if (cam_->updateFrameSize != nullptr)
            cam_->updateFrameSize(cam_, 0, 0, 0, 0);
        applySize(wd, h);
        return usableSize(wd) && usableSize(h);
    }

private:
    // The active read-mode context, from the sensor itself.
    uint16_t activeContext() const {
        // The false asks for the sensor's value instead of the cached one. GetBitfieldValue
        // returns 0 when the read fails, so a failed read counts as context A.
        return GetBitfieldValue(cam_, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", false);
    }
    BorderBits cachedBorder() const {
        return {window::cached(cam_, "READ_MODE_B", "OVER_SIZED") != 0,
                window::cached(cam_, "READ_MODE_B", "SHOW_BORDER") != 0};
    }
    DarkBits cachedDark() const {
        const char* r = "DARK_ROWS_COLS_REG";
        return {window::cached(cam_, r, "DARK_ROWS_SHOW") != 0,
                window::cached(cam_, r, "DARK_ROWS_ENABLE") != 0,
                window::cached(cam_, r, "DARK_COLS_SHOW") != 0,
                window::cached(cam_, r, "DARK_COLS_ENABLE") != 0,
                window::cached(cam_, r, "DARK_ROWS_NUM")};
    }
    // The dark and border bits come in as arguments so that a rule can pass the values being
    // written; only the window size is always taken from the cache here.
    int32_t width(uint16_t colFactor, const DarkBits& dark, const BorderBits& border) const {
        return skippedWidth(v_, window::cached(cam_, "COL_WINDOW_SIZE_REG"), colFactor,
                            darkColumnCount(v_, dark, border), border.shown());
    }
    int32_t height(uint16_t rowFactor, const DarkBits& dark, const BorderBits& border) const {
        return skippedHeight(v_, window::cached(cam_, "ROW_WINDOW_SIZE_REG"), rowFactor,
                             darkRowCount(v_, dark, border), border.shown());
    }
    void applySize(int32_t w, int32_t h) const { window::applySize(cam_, apply_, w, h); }
    // The context is an argument because contextControl needs the one being written, while reset
    // uses the one active now.
    void applyFullSize(uint16_t context) const {
        uint16_t rowFactor = 0;
        uint16_t colFactor = 0;
        ReadModeSkipFactors(cam_, &rowFactor, &colFactor, context);
        const DarkBits dark = cachedDark();
        const BorderBits border = cachedBorder();
        applySize(width(colFactor, dark, border), height(rowFactor, dark, border));
    }
    static uint16_t zeroFlag(int32_t size) {
        return usableSize(size) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION;
    }

    // The height comes from the written value, not from the cached window. With kFamily4, 960 rows
    // at factor 2 with a shown border and no dark rows give 480 + 8 = 488. The width is passed as
    // 0 because this register does not touch it.
    uint16_t rowWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        uint16_t rowFactor = 0;
        ReadModeSkipFactors(cam_, &rowFactor, nullptr, activeContext());
        const BorderBits border = cachedBorder();
        const int32_t h = skippedHeight(v_, w.value(), rowFactor,
                                        darkRowCount(v_, cachedDark(), border), border.shown());
        applySize(0, h);
        return REGCHG_FORMAT_CHANGE | zeroFlag(h);
    }

    uint16_t colWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        uint16_t colFactor = 0;
        ReadModeSkipFactors(cam_, nullptr, &colFactor, activeContext());
        const BorderBits border = cachedBorder();
        const int32_t wd = skippedWidth(v_, w.value(), colFactor,
                                        darkColumnCount(v_, cachedDark(), border), border.shown());
        applySize(wd, 0);
        // A window that yields no column is asked about as a row window is: the sensor would
        // send frames without a pixel.
        return REGCHG_FORMAT_CHANGE | zeroFlag(wd);
    }

    // Setting RESET only stops the output; the size and zoom are restored when the bit is cleared
    // again. The STANDBY, OUTPUT_DISABLE and CHIP_ENABLE tests below add their flags to the same
    // result.
    uint16_t reset(const WrittenRegister& w) const {
        uint16_t flags = 0;
        if (w.changed("RESET")) {
            if (w.after("RESET") != 0) {
                flags |= REGCHG_NO_OUTPUT;
            } else {
                flags |= REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE;
                if (apply_) {
                    zi_sensor_t* sensor = cam_->sensor;
                    // The image type is changed only if it is one of the two zoomed types; another
                    // type stays as it was.
                    sensor->zoomFactor = 1;
                    // An unzoomed sensor sends plain Bayer frames.
                    if (sensor->imageType == ZI_BAYER_8_ZOOM2 ||
                        sensor->imageType == ZI_BAYER_8_ZOOM4)
                        sensor->imageType = ZI_BAYER_8;
                    applyFullSize(activeContext());
                }
            }
        }
        // The two bits are judged together, as either one is enough to stop the output. Clearing
        // STANDBY while OUTPUT_DISABLE stays set still yields REGCHG_NO_OUTPUT.
        if (w.changed("STANDBY") || w.changed("OUTPUT_DISABLE"))
            flags |= (w.setInNewWritable("STANDBY") || w.setInNewWritable("OUTPUT_DISABLE"))
                         ? REGCHG_NO_OUTPUT
                         : REGCHG_APPLY_AFTER_WRITE;
        // The sense is the reverse of the bits above: here a set bit lets the output run.
        if (w.changed("CHIP_ENABLE"))
            flags |=
                w.setInNewWritable("CHIP_ENABLE") ? REGCHG_APPLY_AFTER_WRITE : REGCHG_NO_OUTPUT;
        return flags;
    }

    // This register's skip bits shape the frame only while context A is active, so in context B
    // their changes bring neither a flag nor a size. SNAPSHOT_MODE is followed in both contexts.
    uint16_t readModeA(const WrittenRegister& w) const {
        uint16_t flags = 0;
        const bool contextA = activeContext() == 0;
        const DarkBits dark = cachedDark();
        const BorderBits border = cachedBorder();
        if (w.changed("COLUMN_SKIP") && contextA) {
            // The skip bit beats the 4X bit held in READ_MODE_B. Clearing COLUMN_SKIP while
            // COLUMN_SKIP_4X is set thus moves the factor from 2 to 4, and with kFamily4 a 1280
            // window goes from 640 down to 320 columns.
            const uint16_t factor =
                w.after("COLUMN_SKIP") != 0
                    ? 2
                    : (window::cached(cam_, "READ_MODE_B", "COLUMN_SKIP_4X") != 0 ? 4 : 0);
            const int32_t wd = width(factor, dark, border);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(wd);
            applySize(wd, 0);
        }
        if (w.changed("ROW_SKIP") && contextA) {
            const uint16_t factor =
                w.after("ROW_SKIP") != 0
                    ? 2
                    : (window::cached(cam_, "READ_MODE_B", "ROW_SKIP_4X") != 0 ? 4 : 0);
            const int32_t h = height(factor, dark, border);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(h);
            applySize(0, h);
        }
        if (w.changedAnyBit("SNAPSHOT_MODE"))
            flags |= w.setInNew("SNAPSHOT_MODE") ? REGCHG_NO_OUTPUT : REGCHG_APPLY_AFTER_WRITE;
        return flags;
    }

    // The skip bits here belong to context B, but the 4X, border and zoom bits count in both
    // contexts. When B is not active, the plain skips are therefore looked up in READ_MODE_A, and
    // the factors are settled before any size is worked out.
    uint16_t readModeB(const WrittenRegister& w) const {
        uint16_t flags = 0;
        const bool contextB = activeContext() == 1;
        const bool colSkip = contextB ? w.after("COLUMN_SKIP") != 0
                                      : window::cached(cam_, "READ_MODE_A", "COLUMN_SKIP") != 0;
        const bool rowSkip = contextB ? w.after("ROW_SKIP") != 0
                                      : window::cached(cam_, "READ_MODE_A", "ROW_SKIP") != 0;
        const uint16_t colFactor = colSkip ? 2 : (w.after("COLUMN_SKIP_4X") != 0 ? 4 : 0);
        const uint16_t rowFactor = rowSkip ? 2 : (w.after("ROW_SKIP_4X") != 0 ? 4 : 0);
        // The dark-pixel counts of an over-sized window follow the border bits being written.
        const BorderBits border{w.after("OVER_SIZED") != 0, w.after("SHOW_BORDER") != 0};
        const DarkBits dark = cachedDark();

        // A 4X change is reported in either context, even when the plain skip is on and holds the
        // factor at 2, which leaves the size unchanged.
        if ((w.changed("COLUMN_SKIP") && contextB) || w.changed("COLUMN_SKIP_4X")) {
            const int32_t wd = width(colFactor, dark, border);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(wd);
            applySize(wd, 0);
        }
        if ((w.changed("ROW_SKIP") && contextB) || w.changed("ROW_SKIP_4X")) {
            const int32_t h = height(rowFactor, dark, border);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(h);
            applySize(0, h);
        }
        // A border change moves both sides: a shown border adds 8 to each, and a hidden one can
        // add dark pixels. If a skip changed in the same write, this repeats its size with the
        // same factor, so the results agree.
        if (w.changed("OVER_SIZED") || w.changed("SHOW_BORDER")) {
            const int32_t wd = width(colFactor, dark, border);
            const int32_t h = height(rowFactor, dark, border);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(wd) | zeroFlag(h);
            applySize(wd, h);
        }
        if (w.changed("DIGITAL_ZOOM_BY2") || w.changed("DIGITAL_ZOOM_BY4")) {
            // A bit counts if it was set before the write or is being set by it. Going from BY2 to
            // BY4 in one write therefore counts both and warns on families with warnsTwoZoomBits.
            const bool by2Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY2") || w.setInOld("DIGITAL_ZOOM_BY2");
            const bool by4Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY4") || w.setInOld("DIGITAL_ZOOM_BY4");
            if (by2Counts && by4Counts && v_.warnsTwoZoomBits)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            flags |= REGCHG_FORMAT_CHANGE;
            if (apply_) {
                zi_sensor_t* sensor = cam_->sensor;
                if (w.after("DIGITAL_ZOOM_BY2") != 0) {
                    sensor->zoomFactor = 2;
                    sensor->imageType = ZI_BAYER_8_ZOOM2;
                } else if (w.after("DIGITAL_ZOOM_BY4") != 0) {
                    sensor->zoomFactor = 4;
                    sensor->imageType = ZI_BAYER_8_ZOOM4;
                } else {
                    sensor->zoomFactor = 1;
                    sensor->imageType = ZI_BAYER_8;
                }
                // The zoom leaves the applied width and height alone; this call is made for the
                // new image type, as in refresh.
                if (cam_->updateFrameSize != nullptr)
                    cam_->updateFrameSize(cam_, 0, 0, 0, 0);
            }
        }
        return flags;
    }

    uint16_t darkRowsCols(const WrittenRegister& w) const {
        const DarkBits dark{w.after("DARK_ROWS_SHOW") != 0, w.after("DARK_ROWS_ENABLE") != 0,
                            w.after("DARK_COLS_SHOW") != 0, w.after("DARK_COLS_ENABLE") != 0,
                            w.after("DARK_ROWS_NUM")};
        // DARK_ROWS_NUM matters only while DARK_ROWS_SHOW is set in the new value, because
        // darkRowCount is 0 without it.
        const bool triggered = w.changed("DARK_ROWS_SHOW") ||
                               (v_.followsDarkRowsEnable && w.changed("DARK_ROWS_ENABLE")) ||
                               w.changed("DARK_COLS_SHOW") || w.changed("DARK_COLS_ENABLE") ||
                               (w.changed("DARK_ROWS_NUM") && dark.rowsShow);
        if (!triggered)
            return 0;
        uint16_t rowFactor = 0;
        uint16_t colFactor = 0;
        ReadModeSkipFactors(cam_, &rowFactor, &colFactor, activeContext());
        const BorderBits border = cachedBorder();
        const int32_t wd = width(colFactor, dark, border);
        const int32_t h = height(rowFactor, dark, border);
        applySize(wd, h);
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        // Dark pixels enlarge the frame, so this rule asks whether it still fits the transfer,
        // where the window rules warn about an unusable size.
        if (FrameExceedsTransfer(cam_, wd, h))
            flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
        return flags;
    }

    // The context is taken from the write, so the size does not depend on whether the sensor
    // already holds the new bit.
    uint16_t contextControl(const WrittenRegister& w) const {
        if (!w.changed("READ_MODE_CONTEXT"))
            return 0;
        if (apply_)
            applyFullSize(w.after("READ_MODE_CONTEXT"));
        return REGCHG_FORMAT_CHANGE;
    }

    const Variant& v_;
    _zi_camera_t* cam_;
    bool apply_;
};

} // namespace

uint16_t OnRegisterChanged(const Variant& variant, _zi_camera_t* cam, const zi_reg_t* reg,
                           uint32_t oldValue, uint32_t newValue, uint32_t writableMask,
                           uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    Handler handler(variant, cam, pass);
    return handler.run(reg, WrittenRegister(reg, oldValue, newValue, writableMask));
}

bool RefreshFormat(const Variant& variant, _zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    return Handler(variant, cam, REGCHG_PASS_APPLY).refresh();
}

// The negation turns "from the sensor" into the useCache argument: kFamily4 asks the sensor, the
// other two the cache. An unreadable field or a null camera gives 0, and so the answer true.
bool IsReducedReadout(const Variant& variant, _zi_camera_t* cam) {
    return GetBitfieldValue(cam, "CONTEXT_CONTROL", "READ_MODE_CONTEXT",
                            !variant.reducedReadoutFromSensor) == 0;
}

} // namespace sensorctl::raw2
