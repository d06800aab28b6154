// Family 5 (ZI-S101SOC): the register-change rules of a sensor whose frame has one of four fixed
// CIF-based sizes.
#include <sensorctl/family_s102soc.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include "family_module.h"
#include "soc_single_context.h"
#include "written_register.h"

namespace single = sensorctl::single;
namespace rules = sensorctl::window;
using sensorctl::WrittenRegister;

// Each mode looks at one bit only: raw output at borderFormat, processed output at outputControl.
// With raw clear, borderFormat set and outputControl clear, the answer is 352 x 288, because the
// border bit has no say there.
S101SOC_Size S101SOC_FrameSize(bool raw, bool borderFormat, bool outputControl) {
    if (raw)
        return borderFormat ? S101SOC_Size{360, 296} : S101SOC_Size{352, 288};
    return outputControl ? S101SOC_Size{356, 290} : S101SOC_Size{352, 288};
}

namespace {

using rules::cached;

// The three bits that decide the frame. The defaults describe processed output of 352 x 288, which
// is also what a handler holds until load() has run.
struct State {
    bool raw = false;
    bool borderFormat = false;
    bool outputControl = false;

    S101SOC_Size size() const { return S101SOC_FrameSize(raw, borderFormat, outputControl); }
};

// Takes all three bits from the register cache. While a write is being judged, load() replaces the
// bit that the write touches.
State readState(_zi_camera_t* cam) {
    State s;
    s.raw = cached(cam, "FORMAT_CONTROL", "BYPASS_IP") != 0;
    s.borderFormat = cached(cam, "OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT") != 0;
    s.outputControl = cached(cam, "MODE_CONTROL", "OUTPUT_CONTROL") != 0;
    return s;
}

// Stores the image type, size and clocks per pixel together, so that they describe the same frame:
// one clock for 8-bit Bayer, two for YCbCr. It stores without looking at the pass, so a caller
// inside the register rules has to test for the apply pass first.
void setupImageFormat(_zi_camera_t* cam, const State& s) {
    cam->sensor->imageType = s.raw ? ZI_BAYER_8 : ZI_YCBCR;
    const S101SOC_Size size = s.size();
    rules::applySize(cam, true, size.width, size.height, 0, s.raw ? 1 : 2);
}

// Judges one register write. run() picks the rule by register name, and the rules that need the
// frame state go through load() first. The written register is held by reference and must outlive
// the handler.
class S101SocHandler {
public:
    S101SocHandler(_zi_camera_t* cam, const WrittenRegister& w, uint32_t pass)
        : cam_(cam), w_(w), apply_(pass == REGCHG_PASS_APPLY) {}

    uint16_t run() {
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "OUTPUT_CTRL"))
            return load().outputFormat();
        // Both resets share one rule and skip load(), since a reset rebuilds the format from the
        // cache.
        if (NamesEqual(name, "RESET_REG") || NamesEqual(name, "SOFT_RESET"))
            return reset();
        if (NamesEqual(name, "CHIP_ENABLE_REG"))
            return single::ChipEnableFlags(cam_, w_, apply_);
        if (single::IsAddressSpaceSelect(name))
            return single::AddressSpaceFlags(
                w_, {"IP_ADDR_SPACE", "GAMMA_ADDR_SPACE", "CORE_ADDR_SPACE"});
        if (NamesEqual(name, "MODE_CONTROL"))
            return load().modeControl();
        if (NamesEqual(name, "FORMAT_CONTROL"))
            return load().formatControl();
        return 0;
    }

private:
    // The order matters: the cached state is read first, then the field of the written register is
    // laid over it, so the rules see the frame as it will be after the write. If the cache holds
    // OUTPUT_CONTROL 0 and the write sets it in processed mode, size() gives 356 x 290. Returning
    // the handler lets run() chain the rule.
    S101SocHandler& load() {
        s_ = readState(cam_);
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "OUTPUT_CTRL"))
            s_.borderFormat = w_.after("OUTPUT_CTRL_FORMAT") != 0;
        else if (NamesEqual(name, "MODE_CONTROL"))
            s_.outputControl = w_.after("OUTPUT_CONTROL") != 0;
        else if (NamesEqual(name, "FORMAT_CONTROL"))
            s_.raw = w_.after("BYPASS_IP") != 0;
        return *this;
    }

    void applySize() const { rules::applySize(cam_, apply_, s_.size().width, s_.size().height); }

    uint16_t outputFormat() const {
        if (!w_.changed("OUTPUT_CTRL_FORMAT"))
            return 0;
        applySize();
        // Clearing the border format is flagged as an unsupported combination while the output is
        // processed. The format change is reported in both modes, although only the raw size
        // depends on this bit.
        return REGCHG_FORMAT_CHANGE |
               (!s_.borderFormat && !s_.raw ? REGCHG_WARN_UNSUPPORTED_COMBINATION : 0);
    }

    // A reset puts the output format back to its default too: the type and clocks follow, not
    // only the size.
    uint16_t reset() const {
        const uint16_t flags = rules::resetFlags(w_);
        // s_ still holds its defaults here, so the public setup function is called to read the
        // state anew. It runs only in the apply pass and once the flags show that the reset is
        // released.
        if (apply_ && single::ResetReleased(flags))
            S101SOC_SetupImageFormat(cam_);
        return flags;
    }

    uint16_t modeControl() const {
        if (!w_.changed("OUTPUT_CONTROL"))
            return 0;
        // In raw mode this hands on the same size as before, because outputControl counts only for
        // processed output; the change is still reported.
        applySize();
        return REGCHG_FORMAT_CHANGE;
    }

    uint16_t formatControl() const {
        if (!w_.changed("BYPASS_IP"))
            return 0;
        // Leaving or entering the bypass changes type and clocks as well as size, hence the full
        // setup. With the border format set and outputControl clear, setting BYPASS_IP turns YCbCr
        // of 352 x 288 at two clocks into Bayer of 360 x 296 at one.
        if (apply_)
            setupImageFormat(cam_, s_);
        return REGCHG_FORMAT_CHANGE;
    }

    _zi_camera_t* cam_;
    const WrittenRegister& w_;
    bool apply_;
    State s_;
};

} // namespace

uint16_t S101SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return sensorctl::RunRegisterRules<S101SocHandler>(cam, reg, oldValue, newValue, writableMask,
                                                       pass);
}

// Rebuilds the whole format from the cache, for a refresh and after a reset. It fails only without
// a camera or sensor: the sizes are fixed and none is zero, so no size check is needed.
bool S101SOC_SetupImageFormat(_zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    setupImageFormat(cam, readState(cam));
    return true;
}

// Gain limits, timing numbers and sync hold equal those of family 1; the frame window reader
// differs, and refreshFormat lets the format be rebuilt in one call.
const FamilyModule kS101SocModule = {
    .name = "ZI-S101SOC",
    .onRegisterChanged = S101SOC_OnRegisterChanged,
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
               .readers = {.frameWindow = sensorctl::FrameWindow::FormatStart},
               .syncHold = {.reg = "CHIP_ENABLE_REG", .field = "SYNC", .holdsWithClear = true}},
    .refreshFormat = S101SOC_SetupImageFormat,
};
