// Families 8 (ZI-S108SOC, both description headers) and 14 (ZI-S105SOC): the three lines of the
// family table over the two-context geometry engine, and the feature operations they share.
#include <sensorctl/family_s108soc.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/register_access.h>

#include "family_module.h"
#include "lens_layout.h"
#include "soc_two_context.h"

#include <algorithm>
#include <cmath>

namespace soc = sensorctl::soc;

// Here the V2 suffix marks the newer header's rules, and the handler without a suffix uses the
// older ones. The frame-size and refresh functions below do the reverse: no suffix means newer, V1
// means older.
uint16_t S108SOC_OnRegisterChangedV2(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                     uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return soc::OnRegisterChanged(soc::kFamily8Newer, cam, reg, oldValue, newValue, writableMask,
                                  pass);
}

// Older-header rules in spite of the plain name. Swapping this with the V2 handler would still
// compile, since the signatures are equal, but would size frames with the other header's geometry.
uint16_t S108SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return soc::OnRegisterChanged(soc::kFamily8Older, cam, reg, oldValue, newValue, writableMask,
                                  pass);
}

uint16_t S105SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return soc::OnRegisterChanged(soc::kFamily14, cam, reg, oldValue, newValue, writableMask, pass);
}

// The three contexts are chosen separately, and the braces build the engine's argument in the
// order resize, read mode, output.
bool S108SOC_UpdateFrameSize(_zi_camera_t* cam, uint16_t resizeContext, uint16_t readModeContext,
                             uint16_t outputContext) {
    return soc::UpdateFrameSize(soc::kFamily8Newer, cam,
                                {resizeContext, readModeContext, outputContext});
}

// This one takes the output context first and the resize context last, the reverse of the newer
// function, and the braces put them back in the engine's order. All three are uint16_t, so the
// compiler will not notice a caller that mixes up the two orders.
bool S108SOC_UpdateFrameSizeV1(_zi_camera_t* cam, uint16_t outputContext, uint16_t readModeContext,
                               uint16_t resizeContext) {
    return soc::UpdateFrameSize(soc::kFamily8Older, cam,
                                {resizeContext, readModeContext, outputContext});
}

bool S105SOC_UpdateFrameSize(_zi_camera_t* cam, uint16_t resizeContext, uint16_t readModeContext,
                             uint16_t outputContext) {
    return soc::UpdateFrameSize(soc::kFamily14, cam,
                                {resizeContext, readModeContext, outputContext});
}

// Has the engine work from the context control state. The RefreshFromProgram functions instead
// take the program number from the caller.
bool S108SOC_RefreshFromContextControl(_zi_camera_t* cam) {
    return soc::RefreshFromContextControl(soc::kFamily8Newer, cam);
}

bool S108SOC_RefreshFromProgram(_zi_camera_t* cam, uint16_t program) {
    return soc::RefreshFromProgram(soc::kFamily8Newer, cam, program);
}

bool S108SOC_RefreshFromContextControlV1(_zi_camera_t* cam) {
    return soc::RefreshFromContextControl(soc::kFamily8Older, cam);
}

bool S108SOC_RefreshFromProgramV1(_zi_camera_t* cam, uint16_t program) {
    return soc::RefreshFromProgram(soc::kFamily8Older, cam, program);
}

bool S105SOC_RefreshFromContextControl(_zi_camera_t* cam) {
    return soc::RefreshFromContextControl(soc::kFamily14, cam);
}

bool S105SOC_RefreshFromProgram(_zi_camera_t* cam, uint16_t program) {
    return soc::RefreshFromProgram(soc::kFamily14, cam, program);
}

bool S108SOC_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType,
                                  float /*redGain*/, float /*blueGain*/, zi_regList_t* list) {
    // Each header recomputes with its own geometry.
    const soc::Variant* variant = soc::VariantOf(cam);
    // The null test must come first, because the sensor is dereferenced right after it. The type
    // test turns away a camera whose variant is not one of family 8's two, since VariantOf also
    // serves the family 14 table line.
    if (variant == nullptr || cam->sensor->sensorType != ZI_S108_SOC)
        return false;
    return soc::SetFlashWhiteBalance(*variant, cam, enable, lampType, list);
}

// Needs no lookup, as family 14 has a single variant. Both gains are ignored, so the lamp type
// alone selects the settings.
bool S105SOC_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType,
                                  float /*redGain*/, float /*blueGain*/, zi_regList_t* list) {
    return soc::SetFlashWhiteBalance(soc::kFamily14, cam, enable, lampType, list);
}

// Serves all three table lines, with the variant looked up at run time. The order is fixed: check
// the arguments, check the room, advance the sensor, let the host follow, then grab. After the
// advance a failed grab does not take the sensor back to the earlier program.
int32_t S105SOC_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                                uint8_t /*flashMode*/, uint8_t count, uint8_t* goodFrames) {
    // Cleared before any check, so that each early return reports zero good frames.
    if (goodFrames != nullptr)
        *goodFrames = 0;
    if (cam == nullptr || buffer == nullptr || count == 0)
        return ZI_CAMERA_ERROR;
    const soc::Variant* variant = soc::VariantOf(cam);
    if (variant == nullptr)
        return ZI_CAMERA_ERROR;
    // The program's frame may be larger than the frames the caller made room for: that is
    // found before the advance, so that a refused grab leaves the sensor as it was.
    if (soc::ProgramFrameBytes(*variant, cam) > frameBytes)
        return ZI_GRAB_BUFFER_TOO_SMALL;
    // The advance puts the selected program in force on the sensor, and the host follows it
    // from the moment the sensor took it: an advance the board did not take leaves the sensor,
    // and the frames the host expects, where they were.
    if (SetBitfieldByName(cam, "PROGRAM_ADVANCE", "ADVANCE_1", 1) != BitfieldWriteStatus::Ok)
        return ZI_CAMERA_ERROR;
    // The selected program is read after the advance succeeded, and the host's idea of the frame
    // is moved to it before the grab. Without this step the grab would run against the size of the
    // former program.
    soc::AdvancedToProgram(*variant, cam,
                           GetBitfieldValue(cam, "PROGRAM_SELECT", "PROGRAM_SELECT", false));
    return SensorGrabFrames(cam, buffer, frameBytes, count, goodFrames);
}

// Gives callers the size that S105SOC_GrabStillFrames compares with frameBytes, so a buffer of
// this many bytes per frame passes that check as long as the program does not change in between.
// Without a variant the answer is 0, which must not be taken for a frame size.
uint32_t S105SOC_StillFrameBytes(_zi_camera_t* cam) {
    const soc::Variant* variant = soc::VariantOf(cam);
    return variant != nullptr ? soc::ProgramFrameBytes(*variant, cam) : 0;
}

// Looks the variant up at run time, so one function can stand in all three table lines. False
// covers both an unknown variant and a refresh that failed.
bool S108SOC_RefreshFormat(_zi_camera_t* cam) {
    const soc::Variant* variant = soc::VariantOf(cam);
    return variant != nullptr && soc::RefreshFormat(*variant, cam);
}

// Resize context 0 is the reduced read-out and any other value is not. The null checks are needed
// here because no VariantOf call comes first.
bool S108SOC_IsReducedReadout(_zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    return soc::CurrentContexts(cam).resize == 0;
}

namespace {

// 2^(zone - shift + 3) within 1..128: the zone size is a power of two in pixels that callers
// divide by and that an 8-bit answer holds.
uint8_t zoneSide(uint16_t zone, uint16_t shift) {
    // The difference is taken as a signed int, so a shift larger than the zone goes negative and
    // is clamped instead of wrapping. Zone 4 with shift 2 gives exponent 5 and side 32; zone 0
    // with shift 5 gives -2, clamped to 0, so side 1; zone 9 with shift 0 gives 12, clamped to 7,
    // so side 128.
    const int exponent = std::clamp(int{zone} - int{shift} + 3, 0, 7);
    return static_cast<uint8_t>(1u << exponent);
}

} // namespace

// One zone field serves both axes, while the zoom shift is read per axis, so width and height can
// differ. A null output is skipped along with the read of its shift register.
void S108SOC_GetAwbZoneSize(_zi_camera_t* cam, uint8_t* width, uint8_t* height) {
    const uint16_t zone = GetBitfieldValue(cam, "AWB_INTERNAL_STATE_REG", "ZONE_SIZE", false);
    if (width != nullptr)
        *width = zoneSide(zone, GetBitfieldValue(cam, "ZOOM_XSIZE", "SHIFT", false));
    if (height != nullptr)
        *height = zoneSide(zone, GetBitfieldValue(cam, "ZOOM_YSIZE", "SHIFT", false));
}

void S108SOC_GetSkipFlags(_zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip) {
    const soc::Variant* variant = soc::VariantOf(cam);
    // With no variant found the newer family 8 rules are used, so the outputs are still handed to
    // the engine rather than left out.
    soc::GetSkipFlags(variant != nullptr ? *variant : soc::kFamily8Newer, cam, rowSkip, colSkip);
}

void S105SOC_GetSkipFlags(_zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip) {
    soc::GetSkipFlags(soc::kFamily14, cam, rowSkip, colSkip);
}

// Codes 0 to 3 are the values that S108SOC_SetOutputFormat writes to RGB_FORMAT. The two must stay
// in step, or a format would read back as another one. Any higher code gives
// ZI_UNKNOWN_IMAGE_TYPE.
int32_t RgbFormatToImageType(uint16_t rgbFormat) {
    switch (rgbFormat) {
    case 0:
        return ZI_RGB565;
    case 1:
        return ZI_RGB555;
    case 2:
        return ZI_RGB444X;
    case 3:
        return ZI_RGBX444;
    default:
        return ZI_UNKNOWN_IMAGE_TYPE;
    }
}

namespace {

// Context 0 is the 2A register, and any nonzero context, not just 1, is taken as 2B.
const char* formatRegister(uint16_t formatContext) {
    return formatContext == 0 ? "FORMAT_OUTPUT_CONTROL2A" : "FORMAT_OUTPUT_CONTROL2B";
}

uint16_t formatField(_zi_camera_t* cam, uint16_t formatContext, const char* field) {
    return GetBitfieldValue(cam, formatRegister(formatContext), field, true);
}

} // namespace

// The tests go from the widest choice to the narrowest: OUTPUT_MODE 0 means YCbCr whatever the
// other two fields hold, and RGB_FORMAT counts when BAYER_OUT is clear. The bypass bits are not
// looked at, so a caller that wants the real output must use S108SOC_GetOutputFormat.
int32_t S108SOC_ImageTypeFromFormat(_zi_camera_t* cam, uint16_t formatContext) {
    if (formatField(cam, formatContext, "OUTPUT_MODE") == 0)
        return ZI_YCBCR;
    if (formatField(cam, formatContext, "BAYER_OUT") != 0)
        return ZI_BAYER_8;
    return RgbFormatToImageType(formatField(cam, formatContext, "RGB_FORMAT"));
}

// The bypass bits are tested first because they override the format fields. Both bypasses are
// reported as ZI_BAYER_10, and twoClockRaw tells them apart: 0 for BYPASS_10, 1 for BYPASS_IP. If
// both bits are set, BYPASS_10 wins.
int32_t S108SOC_GetOutputFormat(_zi_camera_t* cam, uint16_t formatContext, uint8_t* twoClockRaw) {
    if (twoClockRaw != nullptr)
        *twoClockRaw = 0;
    if (formatField(cam, formatContext, "BYPASS_10") != 0)
        return ZI_BAYER_10;
    if (formatField(cam, formatContext, "BYPASS_IP") != 0) {
        if (twoClockRaw != nullptr)
            *twoClockRaw = 1;
        return ZI_BAYER_10;
    }
    return S108SOC_ImageTypeFromFormat(cam, formatContext);
}

// Queues the fields of one context's register and writes nothing itself, so the format changes
// when the caller flushes the list. It is the counterpart of S108SOC_GetOutputFormat and sets the
// fields that function would look at for the chosen type.
bool S108SOC_SetOutputFormat(_zi_camera_t* /*cam*/, uint16_t formatContext, int32_t imageType,
                             uint8_t twoClockRaw, zi_regList_t* list) {
    if (list == nullptr)
        return false;
    const char* reg = formatRegister(formatContext);
    bool queued = true;
    // RegListAdd stands to the left of the &&, so it runs even after an earlier failure. One
    // refused field therefore makes the result false while the remaining fields are still queued.
    auto add = [&](const char* field, uint16_t value) {
        queued = RegListAdd(list, reg, field, value, 0) == RegListAddStatus::Added && queued;
    };
    switch (imageType) {
    case ZI_BAYER_8:
        add("BYPASS_10", 0);
        add("BYPASS_IP", 0);
        add("OUTPUT_MODE", 1);
        add("BAYER_OUT", 1);
        break;
    // Exactly one bypass bit ends up set: twoClockRaw 0 gives BYPASS_10 = 1 and BYPASS_IP = 0, any
    // other value the reverse. OUTPUT_MODE can stay as it is, because the bypass is decided before
    // it on reading back.
    case ZI_BAYER_10:
        add("BYPASS_10", twoClockRaw == 0 ? 1 : 0);
        add("BYPASS_IP", twoClockRaw != 0 ? 1 : 0);
        add("BAYER_OUT", 0);
        break;
    case ZI_RGB565:
    case ZI_RGB555:
    case ZI_RGB444X:
    case ZI_RGBX444:
        add("BYPASS_10", 0);
        add("BYPASS_IP", 0);
        add("OUTPUT_MODE", 1);
        // The subtraction relies on the four RGB constants being consecutive in this order, so
        // that ZI_RGB565 gives 0 and ZI_RGBX444 gives 3. Renumbering them would break the match
        // with RgbFormatToImageType.
        add("RGB_FORMAT", static_cast<uint16_t>(imageType - ZI_RGB565));
        add("BAYER_OUT", 0);
        break;
    // Every type not named above, an unknown one included, ends as YCbCr. BAYER_OUT and RGB_FORMAT
    // are left alone, since OUTPUT_MODE 0 makes them irrelevant.
    default:
        add("BYPASS_10", 0);
        add("BYPASS_IP", 0);
        add("OUTPUT_MODE", 0);
        break;
    }
    return queued;
}

// The lens-correction layouts (family 8 has the long tables) and family 8's traits.
namespace {

// The order of the entries is part of the layout, and their number is repeated by hand in
// kS108SocLensLayout below.
constexpr sensorctl::CoefficientRegister kS108SocLensHorizontal[] = {
    {"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5", 1}, {"6_7", 2}, {"8_9", 2}, {"10", 1}};
constexpr sensorctl::CoefficientRegister kS108SocLensVertical[] = {
    {"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5_6", 2}, {"7_8", 2}};
// The 7 and the 5 are the lengths of the two tables before them. The layout holds no other record
// of the lengths, so adding or removing an entry means changing the number as well.
constexpr sensorctl::LensLayout kS108SocLensLayout = {
    "LENS_ADJ_PARAM_0_5", "KX_KY", "KXY", kS108SocLensHorizontal, 7, kS108SocLensVertical, 5};
// Family 14 uses the shared short tables, with 4 horizontal and 3 vertical registers, but the same
// three leading names as family 8.
constexpr sensorctl::LensLayout kS105SocLensLayout = {
    "LENS_ADJ_PARAM_0_5",          "KX_KY", "KXY", sensorctl::kShortLensHorizontal, 4,
    sensorctl::kShortLensVertical, 3};

// Both description headers describe the same sensor.
const sensorctl::FamilyTraits kS108SocTraits = {
    .gainGroup = sensorctl::GainGroup::Three,
    .gainLimits = sensorctl::GainLimits{15.875f, 1.5f, 0.92f, 2.0f},
    .timing = {.model = sensorctl::TimingModel::SampleDone,
               .shutterOverhead = 64,
               .doubleRow = true},
    .readers = {.pixelClockDivider = sensorctl::PixelClockDivider::PowerAndSpeed,
                .contextBlanking = true,
                .windowSizeMinusOne = true},
    .syncHold = {.reg = "RESET_REG", .field = "SYNC_CHANGES"},
    .lensLayout = &kS108SocLensLayout};

} // namespace

// The three lines of the family table.
const FamilyModule kS108SocNewerModule = {
    .name = "ZI-S108SOC (newer header)",
    .onRegisterChanged = S108SOC_OnRegisterChangedV2,
    .setFlashWhiteBalance = S108SOC_SetFlashWhiteBalance,
    .setFlash = nullptr,
    .setBaseMatrix = nullptr,
    .saveAutoState = nullptr,
    .grabStillFrames = S105SOC_GrabStillFrames,
    .getAwbZoneSize = S108SOC_GetAwbZoneSize,
    .readDefectBuffer = S108SOC_ReadDefectBuffer,
    .writeDefectBuffer = S108SOC_WriteDefectBuffer,
    .getSkipFlags = S108SOC_GetSkipFlags,
    .isReducedReadout = S108SOC_IsReducedReadout,
    .boardFixups = nullptr,
    .traits = kS108SocTraits,
    .refreshFormat = S108SOC_RefreshFormat,
    .stillFrameBytes = S105SOC_StillFrameBytes,
};

// Differs from the newer line in the name and the register handler alone. The shared operations
// that depend on the geometry find the right header through VariantOf, so the two lines should be
// kept equal elsewhere.
const FamilyModule kS108SocOlderModule = {
    .name = "ZI-S108SOC (older header)",
    .onRegisterChanged = S108SOC_OnRegisterChanged,
    .setFlashWhiteBalance = S108SOC_SetFlashWhiteBalance,
    .setFlash = nullptr,
    .setBaseMatrix = nullptr,
    .saveAutoState = nullptr,
    .grabStillFrames = S105SOC_GrabStillFrames,
    .getAwbZoneSize = S108SOC_GetAwbZoneSize,
    .readDefectBuffer = S108SOC_ReadDefectBuffer,
    .writeDefectBuffer = S108SOC_WriteDefectBuffer,
    .getSkipFlags = S108SOC_GetSkipFlags,
    .isReducedReadout = S108SOC_IsReducedReadout,
    .boardFixups = nullptr,
    .traits = kS108SocTraits,
    .refreshFormat = S108SOC_RefreshFormat,
    .stillFrameBytes = S105SOC_StillFrameBytes,
};

// Family 14 brings its own register handler, flash white balance, skip flags and traits, and
// borrows the rest from family 8. The borrowed functions work here because they look up the
// variant or read registers by name.
const FamilyModule kS105SocModule = {
    .name = "ZI-S105SOC",
    .onRegisterChanged = S105SOC_OnRegisterChanged,
    .setFlashWhiteBalance = S105SOC_SetFlashWhiteBalance,
    .setFlash = nullptr,
    .setBaseMatrix = nullptr,
    .saveAutoState = nullptr,
    .grabStillFrames = S105SOC_GrabStillFrames,
    .getAwbZoneSize = S108SOC_GetAwbZoneSize,
    .readDefectBuffer = S108SOC_ReadDefectBuffer,
    .writeDefectBuffer = S108SOC_WriteDefectBuffer,
    .getSkipFlags = S105SOC_GetSkipFlags,
    .isReducedReadout = S108SOC_IsReducedReadout,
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
               .syncHold = {.reg = "RESET_REG", .field = "SYNC_CHANGES"},
               .lensLayout = &kS105SocLensLayout},
    .refreshFormat = S108SOC_RefreshFormat,
    .stillFrameBytes = S105SOC_StillFrameBytes,
};
