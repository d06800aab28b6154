// Family 1 (ZI-S101): a CIF sensor of two fixed sizes, 360 x 296 with its border
// (OUTPUT_CTRL.OUTPUT_CTRL_FORMAT) or 352 x 288.
#include <sensorctl/family_raw_window.h>

#include "family_module.h"
#include "window_rules.h"

namespace {

using sensorctl::WrittenRegister;
namespace window = sensorctl::window;

// The border bit picks the pair: set gives 360 x 296, clear gives 352 x 288. The pass decision is
// handed on to window::applySize instead of being tested here, so a caller may use this on any
// pass.
void applyFormatSize(_zi_camera_t* cam, bool apply, bool border) {
    window::applySize(cam, apply, border ? 360 : 352, border ? 296 : 288);
}

} // namespace

uint16_t S101_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    // Without a camera, sensor or register there is nothing to judge, so no flags are raised; the
    // code below reads through these pointers without testing them again.
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    const bool apply = pass == REGCHG_PASS_APPLY;
    const WrittenRegister w(reg, oldValue, newValue, writableMask);
    const char* name = reg->unique_desc;
    if (NamesEqual(name, "OUTPUT_CTRL")) {
        // A write that leaves the format bit as it was raises no flag, even if other bits of
        // OUTPUT_CTRL change.
        if (!w.changed("OUTPUT_CTRL_FORMAT"))
            return 0;
        applyFormatSize(cam, apply, w.after("OUTPUT_CTRL_FORMAT") != 0);
        return REGCHG_FORMAT_CHANGE;
    }
    if (NamesEqual(name, "RESET_REG")) {
        const uint16_t flags = window::resetFlags(w);
        // The written register is not the one that holds the format bit, so the bit is looked up
        // in OUTPUT_CTRL. Without REGCHG_APPLY_AFTER_WRITE the size stays as it is and only the
        // flags go back.
        if (flags & REGCHG_APPLY_AFTER_WRITE)
            applyFormatSize(cam, apply,
                            GetBitfieldValue(cam, "OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT", true) != 0);
        return flags;
    }
    if (NamesEqual(name, "CHIP_ENABLE_REG"))
        return static_cast<uint16_t>(
            OnChipEnableChanged(cam, reg, oldValue, newValue, writableMask, pass));
    return 0;
}

// refreshFormat keeps its null default, so a refresh runs S101_OnRegisterChanged in its apply pass
// over every register. The initializers must stay in the order of the FamilyModule fields.
const FamilyModule kS101Module = {
    .name = "ZI-S101",
    .onRegisterChanged = S101_OnRegisterChanged,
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
               .gainLimits = sensorctl::GainLimits{7.875f, 1.0f, 1.0f, 1.5f},
               .timing = {.model = sensorctl::TimingModel::FixedRow,
                          .delayOffset = 276,
                          .shutterOverhead = 211,
                          .rowExtra = 1233},
               .readers = {.frameWindow = sensorctl::FrameWindow::FormatSized},
               .syncHold = {.reg = "CHIP_ENABLE_REG", .field = "SYNC", .holdsWithClear = true}},
};
