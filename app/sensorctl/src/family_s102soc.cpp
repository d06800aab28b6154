// Family 6 (ZI-S102SOC): the register-change rules that keep the host's image format in step
// with the decimated processed picture or the raw bypass.
#include <sensorctl/family_s102soc.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include "family_module.h"
#include "soc_single_context.h"
#include "written_register.h"

#include <algorithm>

namespace single = sensorctl::single;
namespace rules = sensorctl::window;
using sensorctl::WrittenRegister;

namespace {

// The pixels of a window register value read out: the window, or with the skip bit half of it
// rounded down to even.
int32_t readOut(uint16_t window, bool skip) {
    // The register holds the size minus one. The sum is cut to 16 bits, so 0xFFFF wraps to 0
    // pixels. A value of 357 means 358 pixels, or 178 with the skip: 179 rounded down to even.
    const uint16_t n = static_cast<uint16_t>(window + 1);
    return skip ? ((n >> 1) & 0xFFFE) : n;
}

} // namespace

// The decimation fractions are decimal ones (0.55, 0.275, 0.6, 0.3): exact integer arithmetic
// truncates them as the decimal value would, where a binary fraction can land just below a
// whole number.
int32_t S102SOC_Width(uint16_t window, bool skip, bool raw, bool border, uint16_t decimation) {
    const int32_t n = readOut(window, skip);
    // The bypass delivers the window as read out, so border and decimation do not count.
    if (raw)
        return n;
    // Processing costs 8 columns, or 4 with the border output. The clamp keeps a tiny window from
    // going negative: 4 columns less 8 count as 0, which callers then report as a zero size.
    const int32_t x = std::max(0, n - (border ? 4 : 8));
    switch (decimation) {
    case 1:
        return x / 2;
    case 2:
        // Multiplying before dividing keeps the fraction exact until the final truncation: 352
        // columns give 3872 / 20 = 193, and 96 in the next case.
        return x * 11 / 20;
    case 3:
        return x * 11 / 40;
    case 4:
        return x / 4;
    // Code 0 and codes from 5 up leave the width undecimated; decimation() warns about the latter.
    default:
        return x;
    }
}

// Follows the width rule with three differences: the border output costs 6 rows instead of 4,
// halves and quarters are rounded instead of cut, and the 7 dark rows are added in raw mode only.
int32_t S102SOC_Height(uint16_t window, bool skip, bool raw, bool border, uint16_t decimation,
                       bool darkRows) {
    const int32_t n = readOut(window, skip);
    if (raw)
        return n + (darkRows ? 7 : 0);
    const int32_t x = std::max(0, n - (border ? 6 : 8));
    switch (decimation) {
    case 1: // x / 2 + 0.5
        // Half a row is rounded up: 289 rows give 145, where the width rule would give 144.
        // Likewise 290 rows at code 4 give 292 / 4 = 73, not 72.
        return (x + 1) / 2;
    case 2:
        return x * 3 / 5;
    case 3:
        return x * 3 / 10;
    case 4: // x / 4 + 0.5
        return (x + 2) / 4;
    default: // x + 0.5
        return x;
    }
}

namespace {

using rules::cached;

// Everything that decides the frame, as plain values. Size, type and clocks are worked out on
// demand, so changing one field after readState() is enough to see the effect of a write.
struct State {
    uint16_t colWindow = 0;
    uint16_t rowWindow = 0;
    bool columnSkip = false;
    bool rowSkip = false;
    bool darkRows = false;
    bool raw = false;
    bool outputMode = false;
    bool border = false;
    uint16_t decimation = 0;
    bool zoom = false;

    int32_t width() const { return S102SOC_Width(colWindow, columnSkip, raw, border, decimation); }
    // Takes the dark row bit as an argument because readMode() needs the height with the old bit
    // while the rest of the state is already new.
    int32_t height(bool dark) const {
        return S102SOC_Height(rowWindow, rowSkip, raw, border, decimation, dark);
    }
    int32_t height() const { return height(darkRows); }
    // Zoom matters to the type only in raw mode and outputMode only in processed mode, so a change
    // of the other one leaves the type as it is.
    int32_t imageType() const {
        if (raw)
            return zoom ? ZI_BAYER_8_ZOOM2 : ZI_BAYER_8;
        return outputMode ? ZI_RGB565 : ZI_YCBCR;
    }
    uint8_t clocks() const { return raw ? 1 : 2; }
};

// Collects the state from the register cache. The windows and the decimation are whole register
// values, and a nonzero DIGITAL_ZOOM register counts as zoom on.
State readState(_zi_camera_t* cam) {
    State s;
    s.colWindow = cached(cam, "COL_WINDOW_SIZE_REG");
    s.rowWindow = cached(cam, "ROW_WINDOW_SIZE_REG");
    s.columnSkip = cached(cam, "READ_MODE_REG", "COLUMN_SKIP") != 0;
    s.rowSkip = cached(cam, "READ_MODE_REG", "ROW_SKIP") != 0;
    s.darkRows = cached(cam, "READ_MODE_REG", "DARK_ROWS") != 0;
    s.raw = cached(cam, "FORMAT_CONTROL", "BYPASS_IP") != 0;
    s.outputMode = cached(cam, "FORMAT_CONTROL", "OUTPUT_MODE") != 0;
    s.border = cached(cam, "MODE_CONTROL", "OUTPUT_CONTROL") != 0;
    s.decimation = cached(cam, "DECIMATION_CONTROL");
    s.zoom = cached(cam, "DIGITAL_ZOOM") != 0;
    return s;
}

// Stores type, size and clocks in one go, whatever the pass; the register rules must test for the
// apply pass before they call it.
void setupImageFormat(_zi_camera_t* cam, const State& s) {
    cam->sensor->imageType = s.imageType();
    rules::applySize(cam, true, s.width(), s.height(), 0, s.clocks());
}

// Judges one register write: run() finds the rule by name, load() supplies the state after the
// write, and the rule returns its flags. The written register is only referenced and must outlive
// the handler.
class S102SocHandler {
public:
    S102SocHandler(_zi_camera_t* cam, const WrittenRegister& w, uint32_t pass)
        : cam_(cam), w_(w), apply_(pass == REGCHG_PASS_APPLY) {}

    uint16_t run() {
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return load().window(false);
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return load().window(true);
        if (NamesEqual(name, "CONTROL_MODE_REG") || NamesEqual(name, "CHIP_ENABLE_REG"))
            return single::ChipEnableFlags(cam_, w_, apply_);
        // The argument tells the two resets apart: this one also puts the zoom factor back to 1,
        // while SOFT_RESET leaves it alone.
        if (NamesEqual(name, "RESET_REG"))
            return reset(true);
        if (NamesEqual(name, "DIGITAL_ZOOM"))
            return load().digitalZoom();
        if (NamesEqual(name, "READ_MODE_REG"))
            return load().readMode();
        if (single::IsAddressSpaceSelect(name))
            return single::AddressSpaceFlags(w_, {"IP_ADDR_SPACE", "CORE_ADDR_SPACE"});
        if (NamesEqual(name, "MODE_CONTROL"))
            return load().modeControl();
        if (NamesEqual(name, "SOFT_RESET"))
            return reset(false);
        if (NamesEqual(name, "FORMAT_CONTROL"))
            return load().formatControl();
        if (NamesEqual(name, "DECIMATION_CONTROL"))
            return load().decimation();
        return 0;
    }

private:
    // Cache first, then the written register on top; the other way round, the cached value would
    // hide the new one. Only fields of the register being written are replaced, so a rule that
    // depends on another register sees its cached value.
    S102SocHandler& load() {
        s_ = readState(cam_);
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG")) {
            s_.colWindow = w_.value();
        } else if (NamesEqual(name, "ROW_WINDOW_SIZE_REG")) {
            s_.rowWindow = w_.value();
        } else if (NamesEqual(name, "READ_MODE_REG")) {
            s_.columnSkip = w_.after("COLUMN_SKIP") != 0;
            s_.rowSkip = w_.after("ROW_SKIP") != 0;
            s_.darkRows = w_.after("DARK_ROWS") != 0;
        } else if (NamesEqual(name, "FORMAT_CONTROL")) {
            s_.raw = w_.after("BYPASS_IP") != 0;
            s_.outputMode = w_.after("OUTPUT_MODE") != 0;
        } else if (NamesEqual(name, "MODE_CONTROL")) {
            s_.border = w_.after("OUTPUT_CONTROL") != 0;
        } else if (NamesEqual(name, "DECIMATION_CONTROL")) {
            s_.decimation = w_.value();
        } else if (NamesEqual(name, "DIGITAL_ZOOM")) {
            s_.zoom = w_.value() != 0;
        }
        return *this;
    }

    void applySize(int32_t width, int32_t height) const {
        rules::applySize(cam_, apply_, width, height);
    }

    uint16_t window(bool columns) const {
        if (!w_.registerBitsChanged())
            return 0;
        const int32_t size = columns ? s_.width() : s_.height();
        // A window write affects one dimension; the other is passed as 0 because this write does
        // not concern it. A size that works out as 0 is reported through zeroFlag.
        columns ? applySize(size, 0) : applySize(0, size);
        return REGCHG_FORMAT_CHANGE | rules::zeroFlag(size);
    }

    uint16_t reset(bool wholeSensor) const {
        const uint16_t flags = rules::resetFlags(w_);
        // load() has not run for a reset, so s_ holds only defaults and the format is rebuilt from
        // the cache instead.
        if (apply_ && single::ResetReleased(flags)) {
            S102SOC_SetupImageFormat(cam_);
            if (wholeSensor)
                cam_->sensor->zoomFactor = 1;
        }
        return flags;
    }

    uint16_t digitalZoom() const {
        if (!w_.registerBitsChanged())
            return 0;
        // Only bits that are both writable and part of the register count, so a write whose zoom
        // bits are masked out does not turn the zoom on.
        const bool on = (w_.newValue() & w_.writableMask() & w_.reg()->bitmask) != 0;
        // Skipping and zooming together is not supported.
        const uint16_t flags =
            on && (s_.columnSkip || s_.rowSkip) ? REGCHG_WARN_UNSUPPORTED_COMBINATION : 0;
        // The frame size is left alone, since the width and height rules here do not depend on the
        // zoom. The type changes in raw mode only; processed output keeps its own.
        if (apply_) {
            cam_->sensor->zoomFactor = on ? 2 : 1;
            if (s_.raw)
                cam_->sensor->imageType = on ? ZI_BAYER_8_ZOOM2 : ZI_BAYER_8;
        }
        return flags | REGCHG_FORMAT_CHANGE;
    }

    // One write can change up to three fields, and each is judged in turn with its flags gathered.
    // All of s_ already holds the new values when the first is looked at.
    uint16_t readMode() const {
        uint16_t flags = 0;
        if (w_.changed("COLUMN_SKIP")) {
            const int32_t width = s_.width();
            if ((s_.columnSkip && s_.zoom) || width == 0)
                flags = REGCHG_WARN_UNSUPPORTED_COMBINATION;
            flags |= REGCHG_FORMAT_CHANGE;
            applySize(width, 0);
        }
        if (w_.changed("ROW_SKIP")) {
            // The row skip is judged with the dark rows as they were before the write, and the
            // DARK_ROWS step below then sets the final height. In raw mode with a window register
            // of 287, setting both bits gives 288 / 2 = 144 first and 144 + 7 = 151 after it.
            const bool darkBefore = MaskShift(w_.oldValue(), w_.fieldMask("DARK_ROWS")) != 0;
            const int32_t height = s_.height(darkBefore);
            if ((s_.rowSkip && s_.zoom) || height == 0)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            flags |= REGCHG_FORMAT_CHANGE;
            applySize(0, height);
        }
        if (w_.changed("DARK_ROWS")) {
            const int32_t height = s_.height();
            flags |= REGCHG_FORMAT_CHANGE | rules::zeroFlag(height);
            applySize(0, height);
        }
        return flags;
    }

    uint16_t modeControl() const {
        if (!w_.changed("OUTPUT_CONTROL"))
            return 0;
        // The border bit changes both dimensions, by 4 columns and 2 rows before decimation. In
        // raw mode both stay the same, yet the format change is still reported.
        const int32_t width = s_.width();
        const int32_t height = s_.height();
        applySize(width, height);
        return REGCHG_FORMAT_CHANGE | rules::zeroFlag(width, height);
    }

    uint16_t formatControl() const {
        uint16_t flags = 0;
        // Switching between YCbCr and RGB565 keeps size and clocks, so storing the type is enough.
        // In raw mode imageType() still answers with a Bayer type.
        if (w_.changed("OUTPUT_MODE")) {
            // Only the apply pass stores: a refused write must leave the format the sensor
            // sends.
            if (apply_)
                cam_->sensor->imageType = s_.imageType();
            flags = REGCHG_FORMAT_CHANGE;
        }
        // The bypass changes size and clocks too and needs the full setup. When one write changes
        // both fields, the setup stores the type again from the same state, so the two steps
        // agree.
        if (!w_.changed("BYPASS_IP"))
            return flags;
        flags |= REGCHG_FORMAT_CHANGE | rules::zeroFlag(s_.width(), s_.height());
        if (apply_)
            setupImageFormat(cam_, s_);
        return flags;
    }

    uint16_t decimation() const {
        if (!w_.registerBitsChanged())
            return 0;
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        // A code from 5 up is warned about but still sized, as an undecimated frame: 352 processed
        // columns stay 352.
        if (w_.value() >= 5)
            flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
        // The size goes to the camera, so that its buffer and transfer follow the frame.
        const int32_t width = s_.width();
        const int32_t height = s_.height();
        applySize(width, height);
        return flags | rules::zeroFlag(width, height);
    }

    _zi_camera_t* cam_;
    const WrittenRegister& w_;
    bool apply_;
    State s_;
};

} // namespace

uint16_t S102SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return sensorctl::RunRegisterRules<S102SocHandler>(cam, reg, oldValue, newValue, writableMask,
                                                       pass);
}

// A refresh can fail in two ways. Without a camera or sensor nothing is stored; with a width or
// height that is not usable, the format has already been stored when false is returned.
bool S102SOC_SetupImageFormat(_zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    const State s = readState(cam);
    setupImageFormat(cam, s);
    return rules::usableSize(s.width()) && rules::usableSize(s.height());
}

// This family states no gain limits and uses the timing model None, so no timing offsets are
// given. The refresh goes through S102SOC_SetupImageFormat, whose result also tells whether the
// size is usable.
const FamilyModule kS102SocModule = {
    .name = "ZI-S102SOC",
    .onRegisterChanged = S102SOC_OnRegisterChanged,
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
               .gainLimits = std::nullopt,
               .timing = {.model = sensorctl::TimingModel::None},
               .readers = {},
               .syncHold = {.reg = "CONTROL_MODE_REG", .field = "SYNC"}},
    .refreshFormat = S102SOC_SetupImageFormat,
};
