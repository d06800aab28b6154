// The register-change hook: every register write passes it twice, once before the write to
// learn what the write will do (check pass) and once to follow it up (apply pass).
#pragma once

#include <zidlib.h>

#include <cstdint>

enum : uint16_t {
    REGCHG_FORMAT_CHANGE = 1,                 // the image format or size changes
    REGCHG_NO_OUTPUT = 2,                     // after the write the sensor outputs no image
    REGCHG_APPLY_AFTER_WRITE = 4,             // run the apply pass after the write, not before
    REGCHG_WARN_UNSUPPORTED_REG = 8,          // confirm an unsupported register
    REGCHG_WARN_UNSUPPORTED_COMBINATION = 16, // confirm an unsupported combination
    REGCHG_WARN_UNSUPPORTED_VALUE = 32,       // confirm an unsupported value
    REGCHG_INVALIDATE_CACHE = 64,             // the hook has invalidated the register cache
};

enum : uint32_t {
    REGCHG_PASS_APPLY = 0, // recompute and apply
    REGCHG_PASS_CHECK = 1, // report only: no register write, no record change, no size update
};

// Dispatches to the sensor family's handler; 0 for a null camera, register or sensor and for
// families without a handler. Any pass value other than REGCHG_PASS_APPLY is a check pass.
// On the apply pass of a write that invalidates the cache, the cache is invalidated before the
// handler recomputes, so that it reads the registers the write changed from the sensor.
uint16_t OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                           uint32_t newValue, uint32_t writableMask, uint32_t pass);

// Shared handling of a CHIP_ENABLE bitfield: 0 when it does not change within the writable mask,
// REGCHG_APPLY_AFTER_WRITE when it is being set, else REGCHG_NO_OUTPUT.
uint32_t OnChipEnableChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                             uint32_t newValue, uint32_t writableMask, uint32_t pass);

// What a caller does around one register write, from the check pass's flags.
struct RegisterWritePlan {
    bool askUnsupportedReg = false;         // flag 8
    bool askUnsupportedCombination = false; // flag 16
    bool askUnsupportedValue = false;       // flag 32
    bool pauseDisplay = false;              // format change
    bool applyBeforeWrite = false;
    bool applyAfterWrite = false;
    bool stopPlaying = false;
    // The sensor outputs images again after the write. A write that also leaves the sensor
    // without output (reset released while standby is set, for example) must not restart
    // streaming into a sensor that sends nothing, even though its apply pass runs after the write.
    bool restartPlaying = false;
};
RegisterWritePlan PlanRegisterWrite(uint16_t checkFlags);
