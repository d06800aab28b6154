// Family 15 (ZI-S110): a raw Bayer sensor with two read-mode contexts whose window registers
// hold the frame size itself. Its rules, shared with families 11 and 4, are in
// raw_two_context.cpp.
#include <sensorctl/family_s110.h>
#include <sensorctl/register_access.h>

#include "family_module.h"
#include "raw_two_context.h"

namespace {

// Adapts S110_SetFlashWhiteBalance to the signature used in the module table. The two gains are
// dropped because this family answers a flash with a context switch alone. Any nonzero enable is
// turned into 1 before narrowing; a plain cast to uint8_t would turn 256 into 0 and so switch the
// flash handling off.
bool flashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float /*red*/,
                       float /*blue*/, zi_regList_t* list) {
    return S110_SetFlashWhiteBalance(cam, enable != 0 ? 1 : 0, static_cast<uint8_t>(lampType),
                                     list);
}

} // namespace

uint16_t S110_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return sensorctl::raw2::OnRegisterChanged(sensorctl::raw2::kFamily15, cam, reg, oldValue,
                                              newValue, writableMask, pass);
}

bool S110_RefreshFormat(_zi_camera_t* cam) {
    return sensorctl::raw2::RefreshFormat(sensorctl::raw2::kFamily15, cam);
}

bool S110_IsReducedReadout(_zi_camera_t* cam) {
    return sensorctl::raw2::IsReducedReadout(sensorctl::raw2::kFamily15, cam);
}

// Queues the context switch on the caller's list and writes nothing to the sensor itself. A null
// list is a failure, and so is a write that RegListAdd does not report as Added. Disabling queues
// context 0 without looking at the current context.
bool S110_SetFlashWhiteBalance(_zi_camera_t* cam, uint8_t enable, uint8_t /*lampType*/,
                               zi_regList_t* list) {
    if (list == nullptr)
        return false;
    // A flash picture is taken in context B; the sensor returns to context A afterwards.
    if (!enable)
        return RegListAdd(list, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", 0, 0) ==
               RegListAddStatus::Added;
    // When the field already reads nonzero there is nothing to queue, and that counts as success.
    if (GetBitfieldValue(cam, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", true) == 0)
        return RegListAdd(list, "CONTEXT_CONTROL", "READ_MODE_CONTEXT", 1, 0) ==
               RegListAddStatus::Added;
    return true;
}

// The designators must stay in the declaration order of FamilyModule, or the initializer does not
// compile. A null entry means this family supplies no function of its own for that operation.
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
    .traits = {.gainGroup = sensorctl::GainGroup::Three,
               .gainLimits = sensorctl::GainLimits{15.875f, 1.5f, 0.92f, 2.0f},
               .timing = {.model = sensorctl::TimingModel::SampleDone, .shutterOverhead = 64},
               .readers = {.pixelClockDivider = sensorctl::PixelClockDivider::PowerAndSpeed,
                           .contextBlanking = true,
                           .windowSizeMinusOne = true},
               .syncHold = {.reg = "RESET_REG", .field = "SYNC_CHANGES"}},
    .refreshFormat = S110_RefreshFormat,
};
