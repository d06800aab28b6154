// Families 11 (ZI-S108) and 4 (ZI-S105): two lines of the family table over the rules of the
// two-context raw sensors. Family 11 takes its feature operations from family 15; family 4 has
// no flash white balance.
#include <sensorctl/family_s108_s105.h>
#include <sensorctl/family_s110.h>

#include "family_module.h"
#include "raw_two_context.h"

namespace raw2 = sensorctl::raw2;

// Binds the shared handler to the family 11 rules. The arguments and the returned flags pass
// through untouched, so a change in behaviour belongs in the engine or in kFamily11, not here.
uint16_t S108_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return raw2::OnRegisterChanged(raw2::kFamily11, cam, reg, oldValue, newValue, writableMask,
                                   pass);
}

uint16_t S105_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return raw2::OnRegisterChanged(raw2::kFamily4, cam, reg, oldValue, newValue, writableMask,
                                   pass);
}

// Family 4 answers from its own rules, while the family 11 table line points straight at
// S110_IsReducedReadout.
bool S105_IsReducedReadout(_zi_camera_t* cam) {
    return raw2::IsReducedReadout(raw2::kFamily4, cam);
}

namespace {

// Adapts the table's wider signature to the S110 operation. Any nonzero enable becomes 1, lampType
// keeps its low eight bits, so callers must stay within 0..255, and the two gains are dropped
// because the S110 operation takes none.
bool s108FlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float /*red*/,
                           float /*blue*/, zi_regList_t* list) {
    return S110_SetFlashWhiteBalance(cam, enable != 0 ? 1 : 0, static_cast<uint8_t>(lampType),
                                     list);
}

// The table's refreshFormat pointer takes just the camera, so the family's rules have to be bound
// in a function of their own.
bool s108RefreshFormat(_zi_camera_t* cam) {
    return sensorctl::raw2::RefreshFormat(sensorctl::raw2::kFamily11, cam);
}

bool s105RefreshFormat(_zi_camera_t* cam) {
    return sensorctl::raw2::RefreshFormat(sensorctl::raw2::kFamily4, cam);
}

} // namespace

// The designated initializers must keep the order in which FamilyModule declares its members. A
// null entry means the family supplies no such operation, and stillFrameBytes, not named here,
// keeps its default.
const FamilyModule kS108Module = {
    .name = "ZI-S108",
    .onRegisterChanged = S108_OnRegisterChanged,
    .setFlashWhiteBalance = s108FlashWhiteBalance,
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
    .refreshFormat = s108RefreshFormat,
};

// The traits match those of kS105SocModule except for the lens layout. Against family 11, the
// timing model is Divided with a delay offset and an extra delay register, the pixel clock divider
// comes from SpeedField, and the second gain limit is 1.0 instead of 1.5.
const FamilyModule kS105Module = {
    .name = "ZI-S105",
    .onRegisterChanged = S105_OnRegisterChanged,
    .setFlashWhiteBalance = nullptr,
    .setFlash = nullptr,
    .setBaseMatrix = nullptr,
    .saveAutoState = nullptr,
    .grabStillFrames = nullptr,
    .getAwbZoneSize = nullptr,
    .readDefectBuffer = nullptr,
    .writeDefectBuffer = nullptr,
    .getSkipFlags = nullptr,
    .isReducedReadout = S105_IsReducedReadout,
    .boardFixups = nullptr,
    .traits = {.gainGroup = sensorctl::GainGroup::Three,
               .gainLimits = sensorctl::GainLimits{15.875f, 1.0f, 0.92f, 2.0f},
               .timing = {.model = sensorctl::TimingModel::Divided,
                          .delayOffset = 111,
                          .shutterOverhead = 112,
                          .extraDelayRegister = true},
               .readers = {.pixelClockDivider = sensorctl::PixelClockDivider::SpeedField,
                           .contextBlanking = true,
                           .windowSizeMinusOne = true},
               .syncHold = {.reg = "RESET_REG", .field = "SYNC_CHANGES"}},
    .refreshFormat = s105RefreshFormat,
};
