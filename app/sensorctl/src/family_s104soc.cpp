// Family 10 (ZI-S104SOC): the register-change rules that keep the host's image format in step
// with the colour pipe's output or the raw bypass, and the flash, base-matrix, saved-state and
// still operations.
#include <sensorctl/family_s104soc.h>
#include <sensorctl/family_s108soc.h>
#include <sensorctl/grab_stop.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/sensor_control.h>
#include <sensorctl/sensor_readers.h>

#include "family_module.h"
#include "lens_layout.h"
#include "saved_auto_state.h"
#include "soc_single_context.h"
#include "write_queue.h"
#include "written_register.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace single = sensorctl::single;
namespace rules = sensorctl::window;
using sensorctl::WrittenRegister;

namespace {

using rules::cached;

// One axis of the colour pipe's scaler: pan, zoom window and output size, and whether the size
// register holds its last setting (FREEZE).
struct ScalerAxis {
    // Used by the scaler check alone; the picture the host receives has the output size, not the
    // zoom window.
    uint16_t zoom = 0;
    uint16_t size = 0;
    bool sizeFrozen = false;
};

// The register and field names of one axis, so that reading, overlaying and checking the scaler
// are written once for both directions.
struct ScalerRegisters {
    const char* pan;
    const char* zoom;
    const char* size;
    const char* panField;
    const char* zoomField;
    const char* sizeField;
};

// The scaler rule tells the axes apart by the address of this object, so pass this constant itself
// and not a copy.
constexpr ScalerRegisters kHorizontal = {"HORIZ_PAN_DECIMATION",
                                         "HORIZ_ZOOM_DECIMATION",
                                         "HORIZ_SIZE_DECIMATION",
                                         "HORIZ_PAN",
                                         "HORIZ_ZOOM",
                                         "HORIZ_SIZE"};
constexpr ScalerRegisters kVertical = {"VERT_PAN_DECIMATION",
                                       "VERT_ZOOM_DECIMATION",
                                       "VERT_SIZE_DECIMATION",
                                       "VERT_PAN",
                                       "VERT_ZOOM",
                                       "VERT_SIZE"};

// A raw size of a window register value: the window (the value + 1), or 2 x floor(window / 2f)
// for a skip or decimation factor f.
int32_t reducedSize(uint16_t window, uint16_t factor) {
    // Widened first, so a register value of 65535 gives 65536 and does not wrap. A value of 1279
    // is 1280 pixels, or 2 * (1280 / 4) = 640 at factor 2. A small window can vanish: 10 pixels at
    // factor 8 give 2 * (10 / 16) = 0.
    const int32_t n = int32_t{window} + 1;
    return factor == 0 ? n : 2 * (n / (2 * int32_t{factor}));
}

// The defaults describe processed output. outputType fills this by position, so a change in the
// order of the members must be repeated in its return statements.
struct OutputType {
    int32_t imageType = ZI_YCBCR;
    int32_t zoom = 1; // raw output only: the processed picture is scaled by the colour pipe
    uint8_t clocks = 2;
    bool raw = false;
    bool tenBit = false; // 10-bit samples as 8 + 2 bits in two clocks
};

// Everything the image format depends on, as the registers hold it (through the cache), with the
// written register at its effective value.
struct State {
    // Both windows hold the register value, one less than the number of pixels. Code that needs
    // the pixel count adds the one itself, as reducedSize does.
    uint16_t colWindow = 0;
    uint16_t rowWindow = 0;
    bool bypassTest = false;
    bool bypassIp = false;
    bool outputMode = false;
    uint16_t rgbFormat = 0;
    bool decimate2 = false;
    bool decimate4 = false;
    bool decimate8 = false;
    bool zoomBy2 = false;
    bool zoomBy4 = false;
    bool columnSkip = false;
    bool rowSkip = false;
    bool darkRows = false;
    ScalerAxis horizontal;
    ScalerAxis vertical;

    // Either bypass takes the colour pipe out of the path. This decides whether the window and its
    // reductions or the scaler's size registers give the frame size.
    bool raw() const { return bypassTest || bypassIp; }
    uint16_t decimation() const { return decimate8 ? 8 : decimate4 ? 4 : decimate2 ? 2 : 0; }
    // A skip replaces the decimation and does not multiply with it: with COLUMN_SKIP and
    // DECIMATE_8 both set the factor is 2.
    uint16_t columnFactor() const { return columnSkip ? 2 : decimation(); }
    uint16_t rowFactor() const { return rowSkip ? 2 : decimation(); }
    int32_t rawWidth() const { return reducedSize(colWindow, columnFactor()); }
    // The dark setting is a parameter because readMode also needs the height with the setting from
    // before the write. The 4 rows are added after the reduction: a row window of 1023 at factor 2
    // gives 512 + 4 = 516.
    int32_t rawHeight(bool dark) const {
        return reducedSize(rowWindow, rowFactor()) + (dark ? 4 : 0);
    }
    int32_t rawHeight() const { return rawHeight(darkRows); }
    // The processed size the sensor puts out; a frozen size register holds a size the host
    // cannot read, which is the one in force already (-1: keep it).
    int32_t processedWidth() const { return horizontal.sizeFrozen ? -1 : horizontal.size; }
    int32_t processedHeight() const { return vertical.sizeFrozen ? -1 : vertical.size; }
    int32_t processedType() const {
        if (!outputMode)
            return ZI_YCBCR;
        // An RGB format the host has no image type for is treated as RGB565, so processed output
        // has a type whatever the register holds.
        const int32_t rgb = RgbFormatToImageType(rgbFormat);
        return rgb == ZI_UNKNOWN_IMAGE_TYPE ? ZI_RGB565 : rgb;
    }
    // The one answer to "what does the sensor put out" for the format rule and the set-up.
    OutputType outputType() const {
        if (!raw())
            return {processedType(), 1, 2, false, false};
        // By 2 wins when both zoom bits are set. zoomDecimate repeats this choice, and the two
        // must agree or the stored zoom would depend on which register was written last.
        const int32_t zoom = zoomBy2 ? 2 : zoomBy4 ? 4 : 1;
        // The test bypass is looked at first, so it decides when both bypass bits are set: 8-bit
        // samples, one clock each.
        if (bypassTest) {
            static constexpr int32_t kTypes[] = {ZI_BAYER_8, ZI_BAYER_8_ZOOM2, ZI_BAYER_8_ZOOM4};
            // Halving the zoom gives the table index: 1, 2 and 4 become 0, 1 and 2.
            return {kTypes[zoom / 2], zoom, 1, true, false};
        }
        static constexpr int32_t kTypes[] = {ZI_BAYER_10, ZI_BAYER_10_ZOOM2, ZI_BAYER_10_ZOOM4};
        return {kTypes[zoom / 2], zoom, 2, true, true};
    }
};

// The pan value is not read, because no size or check depends on it. FREEZE is taken from the size
// register, since a held size is what the host has to know about.
ScalerAxis readAxis(_zi_camera_t* cam, const ScalerRegisters& r) {
    ScalerAxis axis;
    axis.zoom = cached(cam, r.zoom, r.zoomField);
    axis.size = cached(cam, r.size, r.sizeField);
    axis.sizeFrozen = cached(cam, r.size, "FREEZE") != 0;
    return axis;
}

// Takes the complete state from the cache. For a register that is just being written, load then
// lays the written fields over it; S104SOC_SetupImageFormat uses it as it stands.
State readState(_zi_camera_t* cam) {
    State s;
    s.colWindow = cached(cam, "COL_WINDOW_SIZE_REG");
    s.rowWindow = cached(cam, "ROW_WINDOW_SIZE_REG");
    s.bypassTest = cached(cam, "FORMAT_CONTROL", "BYPASS_TEST") != 0;
    s.bypassIp = cached(cam, "FORMAT_CONTROL", "BYPASS_IP") != 0;
    s.outputMode = cached(cam, "FORMAT_CONTROL", "OUTPUT_MODE") != 0;
    s.rgbFormat = cached(cam, "FORMAT_OUTPUT_CONTROL", "RGB_FORMAT");
    s.decimate2 = cached(cam, "ZOOM_DECIMATE", "DECIMATE_2") != 0;
    s.decimate4 = cached(cam, "ZOOM_DECIMATE", "DECIMATE_4") != 0;
    s.decimate8 = cached(cam, "ZOOM_DECIMATE", "DECIMATE_8") != 0;
    s.zoomBy2 = cached(cam, "ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2") != 0;
    s.zoomBy4 = cached(cam, "ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4") != 0;
    s.columnSkip = cached(cam, "READ_MODE_REG", "COLUMN_SKIP") != 0;
    s.rowSkip = cached(cam, "READ_MODE_REG", "ROW_SKIP") != 0;
    s.darkRows = cached(cam, "READ_MODE_REG", "DARK_ROWS") != 0;
    s.horizontal = readAxis(cam, kHorizontal);
    s.vertical = readAxis(cam, kVertical);
    return s;
}

// Stores the type (and, for raw output, the zoom) and applies a size at the type's clocks; 10-bit
// raw samples arrive in two 8-bit clocks and are 10 bits deep.
void applyOutput(_zi_camera_t* cam, const OutputType& type, int32_t width, int32_t height) {
    // Stores without looking at the pass, so callers on a register change must test for the apply
    // pass first.
    cam->sensor->imageType = type.imageType;
    // Processed output leaves the stored zoom factor alone. A caller that wants it back at 1 has
    // to set it, as reset does for the whole sensor.
    if (type.raw)
        cam->sensor->zoomFactor = type.zoom;
    rules::applySize(cam, true, width, height, 0, type.clocks);
    // Comes after applySize, so that 10 is the depth that stands when the function returns.
    if (type.tenBit)
        cam->sensor->pixelBits = 10;
}

// The scaler's window check: the output size at most the zoom window, both at most the sensor
// window less 8.
uint16_t scalerCheck(int32_t window, int32_t size, int32_t zoom) {
    // The window is in pixels, not the register value. With 1280 pixels the limit is 1272: a zoom
    // window and size of 1272 pass, a zoom window of 1280 warns, and so does a size of 640 from a
    // zoom window of 512. The result is a flag only; callers still work out and apply the size.
    return size > zoom || size > window - 8 || zoom > window - 8
               ? REGCHG_WARN_UNSUPPORTED_COMBINATION
               : 0;
}

// Runs the rule for one register write. run picks the rule by register name and, where the rule
// depends on the image state, calls load first to fill s_. A new rule that reads s_ must go
// through load too, or it sees the defaults of State. Flags are worked out in both passes, while
// the stored format changes in the apply pass only.
class S104SocHandler {
public:
    S104SocHandler(_zi_camera_t* cam, const WrittenRegister& w, uint32_t pass)
        : cam_(cam), w_(w), apply_(pass == REGCHG_PASS_APPLY) {}

    uint16_t run() {
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return load().window(false);
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return load().window(true);
        if (NamesEqual(name, "CONTROL_MODE_REG") || NamesEqual(name, "CHIP_ENABLE_REG"))
            return single::ChipEnableFlags(cam_, w_, apply_);
        // RESET_REG counts as a reset of the whole sensor and also takes the zoom factor back to
        // 1; SOFT_RESET further down keeps it.
        if (NamesEqual(name, "RESET_REG"))
            return reset(true);
        if (NamesEqual(name, "ZOOM_DECIMATE"))
            return load().zoomDecimate();
        if (NamesEqual(name, "READ_MODE_REG"))
            return load().readMode();
        // The two address-space selects change no input of the image format, so the state is not
        // loaded for them.
        if (single::IsAddressSpaceSelect(name))
            return single::AddressSpaceFlags(w_, {"IP_ADDR_SPACE", "CORE_ADDR_SPACE"});
        if (NamesEqual(name, "SOFT_RESET"))
            return reset(false);
        if (NamesEqual(name, "FORMAT_CONTROL"))
            return load().formatControl();
        if (NamesEqual(name, "FORMAT_OUTPUT_CONTROL"))
            return load().rgbFormat();
        // Both axes go through the same rule. The field that goes with the register is passed
        // along, so the rule can tell whether that value changed. A name that matches nothing here
        // gives no flags.
        for (const ScalerRegisters* axis : {&kHorizontal, &kVertical}) {
            if (NamesEqual(name, axis->pan))
                return load().scaler(*axis, axis->panField);
            if (NamesEqual(name, axis->zoom))
                return load().scaler(*axis, axis->zoomField);
            if (NamesEqual(name, axis->size))
                return load().scaler(*axis, axis->sizeField);
        }
        return 0;
    }

private:
    // Builds the state as it will be after the write: cached values first, then the written
    // register's own fields. The order matters, because the cache read fills those same fields.
    // Returns the handler so that a rule can be chained to it.
    S104SocHandler& load() {
        s_ = readState(cam_);
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG")) {
            s_.colWindow = w_.value();
        } else if (NamesEqual(name, "ROW_WINDOW_SIZE_REG")) {
            s_.rowWindow = w_.value();
        } else if (NamesEqual(name, "FORMAT_CONTROL")) {
            s_.bypassTest = w_.after("BYPASS_TEST") != 0;
            s_.bypassIp = w_.after("BYPASS_IP") != 0;
            s_.outputMode = w_.after("OUTPUT_MODE") != 0;
        } else if (NamesEqual(name, "FORMAT_OUTPUT_CONTROL")) {
            s_.rgbFormat = w_.after("RGB_FORMAT");
        } else if (NamesEqual(name, "ZOOM_DECIMATE")) {
            s_.decimate2 = w_.after("DECIMATE_2") != 0;
            s_.decimate4 = w_.after("DECIMATE_4") != 0;
            s_.decimate8 = w_.after("DECIMATE_8") != 0;
            s_.zoomBy2 = w_.after("DIGITAL_ZOOM_BY2") != 0;
            s_.zoomBy4 = w_.after("DIGITAL_ZOOM_BY4") != 0;
        } else if (NamesEqual(name, "READ_MODE_REG")) {
            s_.columnSkip = w_.after("COLUMN_SKIP") != 0;
            s_.rowSkip = w_.after("ROW_SKIP") != 0;
            s_.darkRows = w_.after("DARK_ROWS") != 0;
        } else {
            // The pairs hold pointers, so the assignments below land in s_ and not in a copy. A
            // pan register matches neither name and leaves the cached state as it is.
            for (const auto& [regs, axis] :
                 {std::pair{&kHorizontal, &s_.horizontal}, std::pair{&kVertical, &s_.vertical}}) {
                if (NamesEqual(name, regs->zoom))
                    axis->zoom = w_.after(regs->zoomField);
                if (NamesEqual(name, regs->size)) {
                    axis->size = w_.after(regs->sizeField);
                    axis->sizeFrozen = w_.after("FREEZE") != 0;
                }
            }
        }
        return *this;
    }

    void applySize(int32_t width, int32_t height) const {
        rules::applySize(cam_, apply_, width, height);
    }

    // One rule for both window registers. In raw output the window sets the frame size; in
    // processed output the scaler's size does, and a new window can only make the scaler settings
    // invalid.
    uint16_t window(bool columns) const {
        if (!w_.registerBitsChanged())
            return 0;
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        int32_t size = 0;
        if (s_.raw()) {
            size = columns ? s_.rawWidth() : s_.rawHeight();
        } else {
            const ScalerAxis& axis = columns ? s_.horizontal : s_.vertical;
            // The scaler check works in pixels, so the one is added here; the raw branch gets it
            // from reducedSize.
            const int32_t window = int32_t{columns ? s_.colWindow : s_.rowWindow} + 1;
            flags |= scalerCheck(window, axis.size, axis.zoom);
            // A frozen size comes back as -1, which keeps the size in force.
            size = columns ? s_.processedWidth() : s_.processedHeight();
        }
        flags |= rules::zeroFlag(size);
        // The axis that was not written is passed as 0, because its size does not follow from this
        // register.
        columns ? applySize(size, 0) : applySize(0, size);
        return flags;
    }

    uint16_t reset(bool wholeSensor) const {
        const uint16_t flags = rules::resetFlags(w_);
        // The format is rebuilt once the reset is released, and in the apply pass only; setting
        // the reset bit just returns its flags.
        if (apply_ && single::ResetReleased(flags)) {
            // Needed because S104SOC_SetupImageFormat writes the zoom factor for raw output only.
            // Without this line an earlier raw zoom would survive a reset into processed output.
            if (wholeSensor)
                cam_->sensor->zoomFactor = 1;
            S104SOC_SetupImageFormat(cam_);
        }
        return flags;
    }

    uint16_t zoomDecimate() const {
        uint16_t flags = 0;
        // Zoom and decimation share the register but are judged apart, so a write that changes one
        // does not bring up warnings about the other.
        if (w_.changed("DIGITAL_ZOOM_BY2") || w_.changed("DIGITAL_ZOOM_BY4")) {
            if (s_.zoomBy4)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            // Zoom shows in the frame in raw output alone. It changes the stored factor and the
            // image type but not the size, since rawWidth and rawHeight do not use it.
            if (s_.raw()) {
                flags |= REGCHG_FORMAT_CHANGE;
                if (apply_) {
                    const int32_t zoom = s_.zoomBy2 ? 2 : s_.zoomBy4 ? 4 : 1;
                    cam_->sensor->zoomFactor = zoom;
                    cam_->sensor->imageType = rules::zoomedImageType(cam_->sensor->imageType, zoom);
                }
            }
        }
        if (w_.changed("DECIMATE_2") || w_.changed("DECIMATE_4") || w_.changed("DECIMATE_8")) {
            // Tests the values after the write. With more than one bit set the write is flagged,
            // and the size below still follows the largest factor.
            if (int{s_.decimate2} + int{s_.decimate4} + int{s_.decimate8} > 1)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            if (!s_.raw()) {
                // The colour pipe scales what it gets: decimating under it is not supported.
                if (s_.decimation() != 0)
                    flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
                // In processed output the scaler's size registers give the frame size, so a
                // decimation leaves nothing to apply.
                return flags;
            }
            const int32_t width = s_.rawWidth();
            const int32_t height = s_.rawHeight();
            // A frame that is too large for the transfer is flagged but still applied, so the
            // host's size matches the sensor if the write goes ahead.
            if (FrameExceedsTransfer(cam_, width, height))
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            // A decimation that leaves no pixel is no frame either.
            flags |= rules::zeroFlag(width, height) | REGCHG_FORMAT_CHANGE;
            applySize(width, height);
        }
        return flags;
    }

    uint16_t readMode() const {
        uint16_t flags = 0;
        if (w_.changed("COLUMN_SKIP")) {
            if (s_.raw()) {
                const int32_t width = s_.rawWidth();
                flags = REGCHG_FORMAT_CHANGE | rules::zeroFlag(width);
                applySize(width, 0);
            } else if (s_.columnFactor() != 0) {
                flags = REGCHG_WARN_UNSUPPORTED_COMBINATION;
            }
        }
        if (w_.changed("ROW_SKIP")) {
            if (s_.raw()) {
                // The skip is first worked out with the dark rows from before the write; the
                // DARK_ROWS block below then applies the final height. With a row window of 1023,
                // setting the skip and the dark rows together gives 512 here and 516 there. Keep
                // the blocks in this order, or the height without the new dark rows would stand
                // last.
                const bool darkBefore = MaskShift(w_.oldValue(), w_.fieldMask("DARK_ROWS")) != 0;
                const int32_t height = s_.rawHeight(darkBefore);
                flags |= REGCHG_FORMAT_CHANGE | rules::zeroFlag(height);
                applySize(0, height);
            } else if (s_.rowFactor() != 0) {
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            }
        }
        // Dark rows count in raw output only; the processed height comes from the scaler and does
        // not change with them.
        if (w_.changed("DARK_ROWS") && s_.raw()) {
            const int32_t height = s_.rawHeight();
            flags |= REGCHG_FORMAT_CHANGE | rules::zeroFlag(height);
            applySize(0, height);
        }
        return flags;
    }

    uint16_t formatControl() const {
        uint16_t flags = 0;
        if (w_.changed("OUTPUT_MODE")) {
            // Only the apply pass stores: a refused write must leave the format the sensor
            // sends.
            if (!s_.raw() && apply_)
                cam_->sensor->imageType = s_.processedType();
            // Raised in raw output too, although the stored type then stays: processedType
            // describes the picture after the colour pipe and would be wrong for raw samples.
            flags = REGCHG_FORMAT_CHANGE;
        }
        // From here on the rule is about entering, leaving or changing a bypass, where type,
        // clocks and both sizes may change together.
        if (!w_.changed("BYPASS_TEST") && !w_.changed("BYPASS_IP"))
            return flags;
        int32_t width = 0;
        int32_t height = 0;
        if (s_.raw()) {
            // The first KOTA boards are not meant for raw output: the user is asked, and a
            // write that goes ahead is followed like any other, so host and sensor agree.
            if (cam_->productID == ZI_KOTA_1 || cam_->productID == ZI_KOTA_1A)
                flags |= REGCHG_WARN_UNSUPPORTED_REG;
            width = s_.rawWidth();
            height = s_.rawHeight();
        } else {
            // Skips and decimations are meant for raw output. Leaving the bypass with one still
            // set puts the colour pipe on a reduced picture, so it warns.
            if (s_.columnSkip || s_.rowSkip || s_.decimation() != 0)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            // A frozen scaler shows a size the host cannot read back.
            if (s_.horizontal.sizeFrozen || s_.vertical.sizeFrozen)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            // Uses the size registers directly and not processedWidth. That would give -1 for a
            // frozen axis and keep the size in force, which at this point is still the raw one.
            width = s_.horizontal.size;
            height = s_.vertical.size;
        }
        flags |= rules::zeroFlag(width, height) | REGCHG_FORMAT_CHANGE;
        // applyOutput stores unconditionally, so the pass is tested here.
        if (apply_)
            applyOutput(cam_, s_.outputType(), width, height);
        return flags;
    }

    uint16_t rgbFormat() const {
        // The RGB format matters only while the colour pipe puts out RGB. In raw or YCbCr output
        // it has no effect yet, and formatControl picks it up when the mode changes.
        if (!w_.changed("RGB_FORMAT") || s_.raw() || !s_.outputMode)
            return 0;
        if (apply_)
            cam_->sensor->imageType = s_.processedType();
        return REGCHG_FORMAT_CHANGE;
    }

    // A pan, zoom or size register of the scaler. A write that holds the scaler (FREEZE set)
    // changes nothing yet; one that releases it puts the held values in force, whether or not
    // its own field changes.
    uint16_t scaler(const ScalerRegisters& regs, const char* field) const {
        const bool released = w_.changed("FREEZE") && w_.after("FREEZE") == 0;
        // A raw frame does not pass the scaler, so its registers have no say in the size then.
        // Going back to processed output reads them again in formatControl.
        if (w_.after("FREEZE") != 0 || (!w_.changed(field) && !released) || s_.raw())
            return 0;
        // Compares addresses, which works because run passes the two file constants themselves.
        const bool horizontal = &regs == &kHorizontal;
        const ScalerAxis& axis = horizontal ? s_.horizontal : s_.vertical;
        const int32_t window = int32_t{horizontal ? s_.colWindow : s_.rowWindow} + 1;
        // Tests the complete axis, not just the written field: a new zoom window can turn out too
        // small for a size that has not changed.
        const uint16_t flags = scalerCheck(window, axis.size, axis.zoom) |
                               rules::zeroFlag(axis.size) | REGCHG_FORMAT_CHANGE;
        // Both axes are handed over. If the other axis is still frozen it goes in as -1 and keeps
        // its size.
        applySize(s_.processedWidth(), s_.processedHeight());
        return flags;
    }

    _zi_camera_t* cam_;
    // Held by reference, so the WrittenRegister must outlive the handler.
    const WrittenRegister& w_;
    bool apply_;
    // Holds defaults until load has run.
    State s_;
};

} // namespace

uint16_t S104SOC_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                   uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return sensorctl::RunRegisterRules<S104SocHandler>(cam, reg, oldValue, newValue, writableMask,
                                                       pass);
}

// Rebuilds the host's format from the cache alone. It serves a released reset and the module's
// refreshFormat operation, where no single written register is at hand. The result tells whether
// both sizes are usable, but the format is stored even when they are not.
bool S104SOC_SetupImageFormat(_zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    const State s = readState(cam);
    // Takes a frozen size at its register value: with the complete format being rebuilt, no
    // earlier size can be relied on to keep.
    const int32_t width = s.raw() ? s.rawWidth() : s.horizontal.size;
    const int32_t height = s.raw() ? s.rawHeight() : s.vertical.size;
    applyOutput(cam, s.outputType(), width, height);
    return rules::usableSize(width) && rules::usableSize(height);
}

bool S104SOC_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType,
                                  float redGain, float blueGain, zi_regList_t* list) {
    // With the flash white balance off or no lamp there is nothing to set, and that counts as
    // success. A missing camera gets the same answer.
    if (cam == nullptr || cam->sensor == nullptr || enable == 0 || lampType == 0)
        return true;
    // Used for its gain conversion only.
    _zi_sensorControl_t control;
    InitSensorControl(cam, &control);
    // Tested before anything is queued, so this failure leaves the caller's list as it was.
    if (control.gainToCode == nullptr)
        return false;
    sensorctl::WriteQueue queue(list);
    // The automatic controls go off ahead of the fixed gains, because left running they would
    // overwrite them. 0x8080 packs 128 for red in the high byte and 128 for blue in the low one,
    // the code measureFlash works out when a channel equals the luma.
    queue.add("MODE_CONTROL", "AUTO_EXPOSURE", 0)
        .add("MODE_CONTROL", "AUTO_WHITE_BALANCE", 0)
        .add("MODE_CONTROL", "MANUAL_WHITE_BALANCE", 1)
        .add("MODE_CONTROL", "AWB_MATRIX_CONTROL", 1)
        .add("R_B_GAIN_MANUAL_WB", "", 0x8080)
        .add("AWB_SPEED_SATURATION", "AWB_SPEED_AUTO", 0);
    // Lamp type 1 also puts the shutter back to its default; other lamp types leave it as it is.
    if (lampType == 1)
        queue.add("INTEG_TIME_REG", "", GetRegisterDefault(cam, "INTEG_TIME_REG"));
    // Both greens get the code of the lowest gain, so red and blue are balanced against an equal
    // pair.
    const uint16_t green = control.gainToCode(&control, control.minGain);
    queue.add("RED_GAIN_REG", "", control.gainToCode(&control, redGain))
        .add("GREEN1_GAIN_REG", "", green)
        .add("GREEN2_GAIN_REG", "", green)
        .add("BLUE_GAIN_REG", "", control.gainToCode(&control, blueGain))
        .add("VREG_DACS_REG", "", GetRegisterDefault(cam, "VREG_DACS_REG"))
        .add("AE_DIG_GAIN_REG", "", GetRegisterDefault(cam, "AE_DIG_GAIN_REG"));
    return queue.ok();
}

bool S104SOC_SetFlash(_zi_camera_t* /*cam*/, bool on, uint32_t flashMode, zi_regList_t* list) {
    sensorctl::WriteQueue queue(list);
    // No flash means no writes, and that is a success whether on or off was asked for.
    if (flashMode == 0)
        return true;
    // The register fields are queued with the arming bit last, so duration and firing mode are set
    // before the flash is armed.
    if (on && flashMode == 1) {
        queue.add("FLASH_REG", "STROBE_DURATION", 255)
            .add("FLASH_REG", "FIRE_CONTINUOUSLY", 0)
            .add("FLASH_REG", "ARM_FLASH", 1);
    } else if (on && flashMode == 2) {
        queue.add("FLASH_REG", "FIRE_CONTINUOUSLY", 0).add("FLASH_REG", "INVERT_PIN", 1);
    } else if (!on) {
        // Switching off undoes what the mode switched on: mode 2 also needs its pin put back.
        // Switching on in a mode other than 1 or 2 matches no branch and queues nothing.
        queue.add("FLASH_REG", "FIRE_CONTINUOUSLY", 0);
        if (flashMode == 2)
            queue.add("FLASH_REG", "INVERT_PIN", 0);
    }
    return queue.ok();
}

// Codes a coefficient as an 8-bit magnitude of |k| * 2^(scale + 4), with the largest scale from 0
// to 4 that still fits. For 1.5, log2(255 / 1.5) - 4 is about 3.4, so the scale is 3 and the
// magnitude 1.5 * 128 = 192.
S104SOC_MatrixCode S104SOC_EncodeMatrixCoefficient(float k) {
    S104SOC_MatrixCode code;
    code.sign = k < 0.0f ? 1 : 0;
    // Infinity and NaN have no code: the scale and magnitude keep the defaults of the struct, and
    // just the sign is filled in.
    if (!std::isfinite(k))
        return code;
    const double magnitude = std::fabs(static_cast<double>(k));
    // The 4 taken off is the fixed part of the shift, which the magnitude below adds again. Small
    // values reach the upper limit: 0.5 gives scale 4 and 0.5 * 256 = 128.
    const double exponent = std::floor(std::log2(255.0 / magnitude) - 4.0);
    // An infinite or undefined exponent (a zero coefficient) counts as 0.
    const int scale = std::isfinite(exponent) ? std::clamp(static_cast<int>(exponent), 0, 4) : 0;
    code.scale = static_cast<uint16_t>(scale);
    // Cut off, not rounded. Values too large even at scale 0 stop at the limit: 20 * 16 = 320 is
    // written as 255.
    const double scaled = std::trunc(magnitude * std::ldexp(1.0, scale + 4));
    code.magnitude = static_cast<uint16_t>(std::clamp(scaled, 0.0, 255.0));
    return code;
}

bool S104SOC_SetBaseMatrix(_zi_camera_t* /*cam*/, const float matrix[9], zi_regList_t* list) {
    if (matrix == nullptr)
        return false;
    S104SOC_MatrixCode codes[9];
    for (int i = 0; i < 9; ++i)
        codes[i] = S104SOC_EncodeMatrixCoefficient(matrix[i]);
    // Sign fields for the six coefficients off the diagonal. kSigned below gives the matrix index
    // for each name by position, so the two arrays must be changed together.
    static constexpr const char* kSigns[] = {"BASE_MATRIX_SIGN_K2", "BASE_MATRIX_SIGN_K3",
                                             "BASE_MATRIX_SIGN_K4", "BASE_MATRIX_SIGN_K6",
                                             "BASE_MATRIX_SIGN_K7", "BASE_MATRIX_SIGN_K8"};
    static constexpr int kSigned[] = {1, 2, 3, 5, 6, 7};
    static constexpr const char* kScales[] = {
        "BASE_MATRIX_SCALE_K1", "BASE_MATRIX_SCALE_K2", "BASE_MATRIX_SCALE_K3",
        "BASE_MATRIX_SCALE_K4", "BASE_MATRIX_SCALE_K5", "BASE_MATRIX_SCALE_K6",
        "BASE_MATRIX_SCALE_K7", "BASE_MATRIX_SCALE_K8", "BASE_MATRIX_SCALE_K9"};
    static constexpr const char* kCoefficients[] = {
        "BASE_MATRIX_COEF_K1", "BASE_MATRIX_COEF_K2", "BASE_MATRIX_COEF_K3",
        "BASE_MATRIX_COEF_K4", "BASE_MATRIX_COEF_K5", "BASE_MATRIX_COEF_K6",
        "BASE_MATRIX_COEF_K7", "BASE_MATRIX_COEF_K8", "BASE_MATRIX_COEF_K9"};
    // Signs, scales and magnitudes are queued in the order in which S104SOC_SaveAutoState lists
    // the same registers.
    sensorctl::WriteQueue queue(list);
    for (int i = 0; i < 6; ++i)
        queue.add("BASE_MATRIX_SIGNS", kSigns[i], codes[kSigned[i]].sign);
    // The scales are split over two registers: indexes 0 to 4 belong to K1 to K5, the rest to K6
    // to K9.
    for (int i = 0; i < 9; ++i)
        queue.add(i < 5 ? "BASE_MATRIX_SCALE_K1_K5" : "BASE_MATRIX_SCALE_K6_K9", kScales[i],
                  codes[i].scale);
    for (int i = 0; i < 9; ++i)
        queue.add(kCoefficients[i], "", codes[i].magnitude);
    return queue.ok();
}

std::unique_ptr<sensorctl::SavedAutoState> S104SOC_SaveAutoState(_zi_camera_t* cam,
                                                                 int32_t option) {
    // A null result covers both nothing to save and a failed save, so callers cannot tell the two
    // apart from it.
    if (cam == nullptr || option == 0)
        return nullptr;
    std::unique_ptr<sensorctl::SavedAutoState> saved(new (std::nothrow) sensorctl::SavedAutoState);
    if (!saved)
        return nullptr;
    // In the order the restore writes them; the colour pipe's automatic controls change the
    // sensor's gains, shutter and matrix behind the cache, so those are read from the sensor.
    static constexpr const char* kFromSensor[] = {
        "BASE_MATRIX_SIGNS",   "BASE_MATRIX_SCALE_K1_K5", "BASE_MATRIX_SCALE_K6_K9",
        "BASE_MATRIX_COEF_K1", "BASE_MATRIX_COEF_K2",     "BASE_MATRIX_COEF_K3",
        "BASE_MATRIX_COEF_K4", "BASE_MATRIX_COEF_K5",     "BASE_MATRIX_COEF_K6",
        "BASE_MATRIX_COEF_K7", "BASE_MATRIX_COEF_K8",     "BASE_MATRIX_COEF_K9",
        "VREG_DACS_REG",       "AE_DIG_GAIN_REG",         "RED_GAIN_REG",
        "GREEN1_GAIN_REG",     "GREEN2_GAIN_REG",         "BLUE_GAIN_REG",
        "R_B_GAIN_MANUAL_WB",  "AWB_SPEED_SATURATION",    "INTEG_TIME_REG"};
    for (const char* name : kFromSensor) {
        // One register that cannot be saved gives up the complete state, and the unique_ptr frees
        // what was collected. A partial state would restore a mix of old and new settings.
        if (!sensorctl::AppendSavedRegister(cam, *saved, name, sensorctl::RegisterSource::Sensor))
            return nullptr;
    }
    // Comes last, so that a restore switches the automatic controls back on after the gains,
    // matrix and shutter are in place.
    if (!sensorctl::AppendSavedRegister(cam, *saved, "MODE_CONTROL",
                                        sensorctl::RegisterSource::Cache))
        return nullptr;
    return saved;
}

namespace {

// The measured flash: with the flash on, the shutter that brings the scene's luma to its target
// and the white balance of the flash-lit scene.
void measureFlash(_zi_camera_t* cam, uint8_t* frame, uint32_t frameBytes, zi_regList_t& list) {
    // The caller's list is reused, so it starts empty. The frames below are grabbed for their
    // measurements alone and overwrite what is in the frame buffer.
    list.count = 0;
    const uint16_t luma = GetBitfieldValue(cam, "LUM_SUM_MEASUREMENT", "", false);
    const uint32_t shutter = GetBitfieldValue(cam, "INTEG_TIME_REG", "", false);
    // Without a luma reading there is nothing to scale by: the shutter stays.
    if (luma != 0) {
        // Scales the shutter towards a luma of 50: a shutter of 400 at luma 100 becomes 200. The
        // limits keep it from 1 to 4095, so a very bright scene does not bring it to 0.
        const uint32_t scaled = std::clamp<uint32_t>(shutter * 50u / luma, 1u, 4095u);
        RegListAdd(&list, "INTEG_TIME_REG", "", static_cast<uint16_t>(scaled), 0);
        RegListFlush(cam, &list);
    }
    // Two frames go by at the new shutter before the colour measurements are read, so that these
    // describe the scene as it is now exposed.
    cam->grabFrame(cam, frame, frameBytes);
    cam->grabFrame(cam, frame, frameBytes);
    const uint32_t red = GetBitfieldValue(cam, "RED_AWB_MEASUREMENT", "", false);
    const uint32_t lumaAwb = GetBitfieldValue(cam, "LUMA_AWB_MEASUREMENT", "", false);
    const uint32_t blue = GetBitfieldValue(cam, "BLUE_AWB_MEASUREMENT", "", false);
    // The gains divide by red and blue, and a luma of 0 would say nothing about balance. The gains
    // then stay as they are.
    if (red == 0 || lumaAwb == 0 || blue == 0)
        return;
    // 128 stands for equal to the luma. With luma 100, red 80 gives 160, and blue 50 gives 256,
    // which is limited to 255. Packed below, that is 160 * 256 + 255 = 41215. The limits also keep
    // each gain within its byte.
    const uint32_t redGain = std::clamp<uint32_t>(lumaAwb * 128u / red, 64u, 192u);
    const uint32_t blueGain = std::clamp<uint32_t>(lumaAwb * 128u / blue, 1u, 255u);
    RegListAdd(&list, "R_B_GAIN_MANUAL_WB", "", static_cast<uint16_t>(redGain * 256u + blueGain),
               0);
    RegListFlush(cam, &list);
    // Lets a frame pass after the new gains, so the one the caller keeps comes later.
    cam->grabFrame(cam, frame, frameBytes);
}

} // namespace

int32_t S104SOC_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                                uint8_t flashMode, uint8_t count, uint8_t* goodFrames) {
    // Cleared before the arguments are checked, so the count is valid on the error returns too.
    if (goodFrames != nullptr)
        *goodFrames = 0;
    if (cam == nullptr || cam->grabFrame == nullptr || buffer == nullptr || count == 0)
        return ZI_CAMERA_ERROR;
    std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t());
    // The list serves the measured flash alone, so the other modes go on without it.
    if (flashMode == 2 && !list)
        return ZI_CAMERA_ERROR;
    // Failed grabs are retried up to this limit: 3 frames get 16 attempts.
    const uint32_t tries = 5u * count + 1;
    uint32_t good = 0;
    // Stays an error if grabbing is stopped before the first attempt.
    int32_t last = ZI_CAMERA_ERROR;
    uint8_t* position = buffer;
    for (uint32_t attempt = 0; attempt < tries && good < count && !sensorctl::GrabsStopped();
         ++attempt) {
        // Without a flash this is the frame that counts. In the flash modes its result is replaced
        // by that of a later grab, and its pixels are overwritten.
        last = cam->grabFrame(cam, position, frameBytes);
        if (flashMode == 2) {
            // Flash on, one frame under it, then the measurement; the grab after that is the one
            // kept. The flash goes off again whether or not the grab worked.
            SensorSetFlash(cam, true, 2, nullptr);
            cam->grabFrame(cam, position, frameBytes);
            measureFlash(cam, position, frameBytes, *list);
            last = cam->grabFrame(cam, position, frameBytes);
            SensorSetFlash(cam, false, 2, nullptr);
        } else if (flashMode == 1) {
            SensorSetFlash(cam, true, 1, nullptr);
            // The first frame under the flash is dropped, since its exposure may have begun before
            // the flash was on. The second one is kept.
            cam->grabFrame(cam, position, frameBytes);
            last = cam->grabFrame(cam, position, frameBytes);
            SensorSetFlash(cam, false, 1, nullptr);
        }
        // A failed attempt leaves the position alone, so the next one writes over it and good
        // frames lie without gaps. The pointer does not move after the last one, so a buffer of
        // count * frameBytes is enough.
        if (last == 0) {
            ++good;
            if (good < count)
                position += frameBytes;
        }
    }
    if (goodFrames != nullptr)
        *goodFrames = static_cast<uint8_t>(good);
    // One good frame is enough for success. A caller that needs the full count has to look at
    // goodFrames.
    return good > 0 ? 0 : last;
}

namespace {

// Must have static storage, because the module table below keeps its address.
constexpr sensorctl::LensLayout kS104SocLensLayout = {"LENS_CORR_CONTROL",
                                                      "SCALE_FACTOR",
                                                      "SCALE_COEFF",
                                                      sensorctl::kShortLensHorizontal,
                                                      4,
                                                      sensorctl::kShortLensVertical,
                                                      3};

} // namespace

// Ties the operations above to this family. S104SOC_SetupImageFormat is also given as
// refreshFormat, so the format can be rebuilt from outside a register write.
const FamilyModule kS104SocModule = {
    .name = "ZI-S104SOC",
    .onRegisterChanged = S104SOC_OnRegisterChanged,
    .setFlashWhiteBalance = S104SOC_SetFlashWhiteBalance,
    .setFlash = S104SOC_SetFlash,
    .setBaseMatrix = S104SOC_SetBaseMatrix,
    .saveAutoState = S104SOC_SaveAutoState,
    .grabStillFrames = S104SOC_GrabStillFrames,
    .getAwbZoneSize = nullptr,
    .readDefectBuffer = nullptr,
    .writeDefectBuffer = nullptr,
    .getSkipFlags = nullptr,
    .isReducedReadout = nullptr,
    .boardFixups = nullptr,
    .traits = {.gainGroup = sensorctl::GainGroup::Three,
               .gainLimits = sensorctl::GainLimits{15.875f, 1.0f, 0.92f, 2.0f},
               .timing = {.model = sensorctl::TimingModel::RawWindow,
                          .delayOffset = 444,
                          .shutterOverhead = 224,
                          .rowExtra = 121},
               .readers = {},
               .syncHold = {.reg = "CONTROL_MODE_REG", .field = "SYNC"},
               .lensLayout = &kS104SocLensLayout},
    .refreshFormat = S104SOC_SetupImageFormat,
};
