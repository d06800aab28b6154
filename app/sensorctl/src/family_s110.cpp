// Family 15 (ZI-S110): a raw Bayer sensor with two read-mode contexts whose window registers
// hold the frame size itself.
#include <sensorctl/family_s110.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/sensor_readers.h>

#include "family_module.h"
#include "written_register.h"

namespace {

using sensorctl::WrittenRegister;

// A size the frame geometry can take: positive and within 16 bits.
bool usableSize(int32_t size) {
    return size > 0 && size <= 0xFFFF;
}

class S110Handler {
public:
    S110Handler(_zi_camera_t* cam, uint32_t pass) : cam_(cam), apply_(pass == REGCHG_PASS_APPLY) {}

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

private:
    uint16_t cached(const char* reg, const char* field = "") const {
        return GetBitfieldValue(cam_, reg, field, true);
    }
    // The active read-mode context, from the sensor itself.
    uint16_t activeContext() const {
        return GetBitfieldValue(cam_, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", false);
    }
    int32_t width(uint16_t colFactor, uint16_t darkCols, bool border) const {
        return SkippedSize(cached("COL_WINDOW_SIZE_REG"), colFactor, darkCols, border);
    }
    int32_t height(uint16_t rowFactor, uint16_t darkRows, bool border) const {
        return SkippedSize(cached("ROW_WINDOW_SIZE_REG"), rowFactor, darkRows, border);
    }
    // Applies the sizes that are usable; a size of 0 or below, or one that does not fit 16
    // bits, is never passed on (0 would mean "keep" and leave a stale size in force).
    void applySize(int32_t w, int32_t h) const {
        if (!apply_)
            return;
        const uint32_t width = usableSize(w) ? static_cast<uint32_t>(w) : 0;
        const uint32_t height = usableSize(h) ? static_cast<uint32_t>(h) : 0;
        if ((width == 0 && height == 0) || cam_->updateFrameSize == nullptr)
            return;
        cam_->updateFrameSize(cam_, width, height, 0, 0);
    }
    void applyFullSize(uint16_t context) const {
        uint16_t rowFactor = 0;
        uint16_t colFactor = 0;
        ReadModeSkipFactors(cam_, &rowFactor, &colFactor, context);
        const bool border = BorderShown(cam_);
        applySize(width(colFactor, DarkColumnCount(cam_), border),
                  height(rowFactor, DarkRowCount(cam_), border));
    }

    uint16_t rowWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        uint16_t rowFactor = 0;
        ReadModeSkipFactors(cam_, &rowFactor, nullptr, activeContext());
        const int32_t h = SkippedSize(w.value(), rowFactor, DarkRowCount(cam_), BorderShown(cam_));
        applySize(0, h);
        return REGCHG_FORMAT_CHANGE | (usableSize(h) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION);
    }

    uint16_t colWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        uint16_t colFactor = 0;
        ReadModeSkipFactors(cam_, nullptr, &colFactor, activeContext());
        const int32_t wd =
            SkippedSize(w.value(), colFactor, DarkColumnCount(cam_), BorderShown(cam_));
        applySize(wd, 0);
        // A zero width is not flagged (only never applied); a wrapped one is.
        return REGCHG_FORMAT_CHANGE | (wd > 0xFFFF ? REGCHG_WARN_UNSUPPORTED_COMBINATION : 0);
    }

    uint16_t reset(const WrittenRegister& w) const {
        uint16_t flags = 0;
        if (w.changed("RESET")) {
            if (w.after("RESET") != 0) {
                flags |= REGCHG_NO_OUTPUT;
            } else {
                flags |= REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE;
                if (apply_) {
                    zi_sensor_t* sensor = cam_->sensor;
                    sensor->zoomFactor = 1;
                    // An unzoomed sensor sends plain Bayer frames.
                    if (sensor->imageType == ZI_BAYER_8_ZOOM2 ||
                        sensor->imageType == ZI_BAYER_8_ZOOM4)
                        sensor->imageType = ZI_BAYER_8;
                    applyFullSize(activeContext());
                }
            }
        }
        if (w.changed("STANDBY") || w.changed("OUTPUT_DISABLE"))
            flags |= (w.setInNewWritable("STANDBY") || w.setInNewWritable("OUTPUT_DISABLE"))
                         ? REGCHG_NO_OUTPUT
                         : REGCHG_APPLY_AFTER_WRITE;
        if (w.changed("CHIP_ENABLE"))
            flags |=
                w.setInNewWritable("CHIP_ENABLE") ? REGCHG_APPLY_AFTER_WRITE : REGCHG_NO_OUTPUT;
        return flags;
    }

    uint16_t readModeA(const WrittenRegister& w) const {
        uint16_t flags = 0;
        const bool contextA = activeContext() == 0;
        const bool border = BorderShown(cam_);
        if (w.changed("COLUMN_SKIP") && contextA) {
            const uint16_t factor = w.after("COLUMN_SKIP") != 0
                                        ? 2
                                        : (cached("READ_MODE_B", "COLUMN_SKIP_4X") != 0 ? 4 : 0);
            const int32_t wd = width(factor, DarkColumnCount(cam_), border);
            flags |=
                REGCHG_FORMAT_CHANGE | (usableSize(wd) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION);
            applySize(wd, 0);
        }
        if (w.changed("ROW_SKIP") && contextA) {
            const uint16_t factor =
                w.after("ROW_SKIP") != 0 ? 2 : (cached("READ_MODE_B", "ROW_SKIP_4X") != 0 ? 4 : 0);
            const int32_t h = height(factor, DarkRowCount(cam_), border);
            flags |=
                REGCHG_FORMAT_CHANGE | (usableSize(h) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION);
            applySize(0, h);
        }
        if (w.changedAnyBit("SNAPSHOT_MODE"))
            flags |= w.setInNew("SNAPSHOT_MODE") ? REGCHG_NO_OUTPUT : REGCHG_APPLY_AFTER_WRITE;
        return flags;
    }

    uint16_t readModeB(const WrittenRegister& w) const {
        uint16_t flags = 0;
        const bool contextB = activeContext() == 1;
        const bool colSkip =
            contextB ? w.after("COLUMN_SKIP") != 0 : cached("READ_MODE_A", "COLUMN_SKIP") != 0;
        const bool rowSkip =
            contextB ? w.after("ROW_SKIP") != 0 : cached("READ_MODE_A", "ROW_SKIP") != 0;
        const uint16_t colFactor = colSkip ? 2 : (w.after("COLUMN_SKIP_4X") != 0 ? 4 : 0);
        const uint16_t rowFactor = rowSkip ? 2 : (w.after("ROW_SKIP_4X") != 0 ? 4 : 0);
        const bool border = w.after("OVER_SIZED") != 0 && w.after("SHOW_BORDER") != 0;

        if ((w.changed("COLUMN_SKIP") && contextB) || w.changed("COLUMN_SKIP_4X")) {
            const int32_t wd = width(colFactor, DarkColumnCount(cam_), border);
            flags |=
                REGCHG_FORMAT_CHANGE | (usableSize(wd) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION);
            applySize(wd, 0);
        }
        if ((w.changed("ROW_SKIP") && contextB) || w.changed("ROW_SKIP_4X")) {
            const int32_t h = height(rowFactor, DarkRowCount(cam_), border);
            flags |=
                REGCHG_FORMAT_CHANGE | (usableSize(h) ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION);
            applySize(0, h);
        }
        if (w.changed("OVER_SIZED") || w.changed("SHOW_BORDER")) {
            const int32_t wd = width(colFactor, DarkColumnCount(cam_), border);
            const int32_t h = height(rowFactor, DarkRowCount(cam_), border);
            flags |= REGCHG_FORMAT_CHANGE;
            if (!usableSize(wd) || !usableSize(h))
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            applySize(wd, h);
        }
        if (w.changed("DIGITAL_ZOOM_BY2") || w.changed("DIGITAL_ZOOM_BY4")) {
            const bool by2Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY2") || w.setInOld("DIGITAL_ZOOM_BY2");
            const bool by4Counts =
                w.setInNewWritable("DIGITAL_ZOOM_BY4") || w.setInOld("DIGITAL_ZOOM_BY4");
            if (by2Counts && by4Counts)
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
                if (cam_->updateFrameSize != nullptr)
                    cam_->updateFrameSize(cam_, 0, 0, 0, 0);
            }
        }
        return flags;
    }

    uint16_t darkRowsCols(const WrittenRegister& w) const {
        const bool rowsShow = w.after("DARK_ROWS_SHOW") != 0;
        const bool triggered = w.changed("DARK_ROWS_SHOW") || w.changed("DARK_ROWS_ENABLE") ||
                               w.changed("DARK_COLS_SHOW") || w.changed("DARK_COLS_ENABLE") ||
                               (w.changed("DARK_ROWS_NUM") && rowsShow);
        if (!triggered)
            return 0;
        const uint16_t darkRows = (rowsShow && w.after("DARK_ROWS_ENABLE") != 0)
                                      ? static_cast<uint16_t>(w.after("DARK_ROWS_NUM") + 1)
                                      : 0;
        const uint16_t darkCols =
            (w.after("DARK_COLS_SHOW") != 0 && w.after("DARK_COLS_ENABLE") != 0) ? 20 : 0;
        uint16_t rowFactor = 0;
        uint16_t colFactor = 0;
        ReadModeSkipFactors(cam_, &rowFactor, &colFactor, activeContext());
        const bool border = BorderShown(cam_);
        const int32_t wd = width(colFactor, darkCols, border);
        const int32_t h = height(rowFactor, darkRows, border);
        applySize(wd, h);
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        if (FrameExceedsTransfer(cam_, wd, h))
            flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
        return flags;
    }

    uint16_t contextControl(const WrittenRegister& w) const {
        if (!w.changed("READ_MODE_CONTEXT"))
            return 0;
        if (apply_)
            applyFullSize(w.after("READ_MODE_CONTEXT"));
        return REGCHG_FORMAT_CHANGE;
    }

    _zi_camera_t* cam_;
    bool apply_;
};

bool flashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float /*red*/,
                       float /*blue*/, zi_regList_t* list) {
    return S110_SetFlashWhiteBalance(cam, enable != 0 ? 1 : 0, static_cast<uint8_t>(lampType),
                                     list);
}

} // namespace

uint16_t S110_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    S110Handler handler(cam, pass);
    return handler.run(reg, WrittenRegister(reg, oldValue, newValue, writableMask));
}

bool S110_IsReducedReadout(_zi_camera_t* cam) {
    return GetBitfieldValue(cam, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", true) == 0;
}

bool S110_SetFlashWhiteBalance(_zi_camera_t* cam, uint8_t enable, uint8_t /*lampType*/,
                               zi_regList_t* list) {
    if (list == nullptr)
        return false;
    // A flash picture is taken in context B; the sensor returns to context A afterwards.
    if (!enable)
        return RegListAdd(list, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", 0, 0) ==
               RegListAddStatus::Added;
    if (GetBitfieldValue(cam, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", true) == 0)
        return RegListAdd(list, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1, 0) ==
               RegListAddStatus::Added;
    return true;
}

const FamilyModule kS110Module = {
    .name = "ZI-S110",
    .onRegisterChanged = S110_OnRegisterChanged,
    .setFlashWhiteBalance = flashWhiteBalance,
    .setFlash = nullptr,
    .setBaseMatrix = nullptr,
    .saveAutoState = nullptr,
    .grabStillFrames = nullptr,
    .getAwbZoneSize = nullptr,
    .readDefectBuffer = nullptr,
    .writeDefectBuffer = nullptr,
    .getSkipFlags = nullptr,
    .isReducedReadout = S110_IsReducedReadout,
    .boardFixups = nullptr,
};
