/*
 * Keeps the host's frame size, image type, zoom and transfer parameters in step with a sensor that
 * has two register contexts. OnRegisterChanged builds a Handler for one write, which loads the
 * registers into a State, patches in the written value and returns flags; in the apply pass it
 * also updates the camera. Geometry is computed by pure functions that shapeOf combines and
 * applyShape puts in force. The contexts come from the program noted in soc_program_state, or from
 * CONTEXT_CONTROL when none is noted, so an advance must be noted and its end cleared for later
 * sizes to be right.
 */
#include "soc_two_context.h"

#include <sensorctl/family_s108soc.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/sensor_readers.h>

#include "window_rules.h"
#include "written_register.h"

#include <algorithm>
#include <iterator>

namespace sensorctl::soc {

// The window registers hold the full size here, so nothing is added to them. Processed output
// loses 8 columns and 7 rows unless the border is shown, which is why a border change matters to
// both kinds of output.
const Variant kFamily8Newer = {
    .name = "ZI-S108SOC (newer header)",
    .windowExtra = 0,
    .bypassSize = BypassSizeRule::Skipped,
    .trimWithoutBorder = true,
    .hasBorder = true,
    .hasDarkColumns = true,
    .darkRows = DarkRowsRule::ShownAndEnabled,
    .darkTriggers = {"DARK_ROWS_SHOW", "DARK_ROWS_ENABLE", "DARK_COLS_SHOW", "DARK_COLS_ENABLE",
                     "DARK_ROWS_NUM", nullptr},
    .skip4xInContextA = true,
};

// The window registers hold the size less one, hence windowExtra 1. A skipped bypass size follows
// the Halved formula, and a shown dark area adds a fixed 15 rows whatever DARK_ROWS_NUM holds.
const Variant kFamily8Older = {
    .name = "ZI-S108SOC (older header)",
    .windowExtra = 1,
    .bypassSize = BypassSizeRule::Halved,
    .trimWithoutBorder = false,
    .hasBorder = false,
    .hasDarkColumns = false,
    .darkRows = DarkRowsRule::FifteenShown,
    .darkTriggers = {"DARK_ROWS_SHOW", "DARK_ROWS_NUM", nullptr},
    .skip4xInContextA = false,
};

// Dark rows depend on their show bit alone, so DARK_ROWS_ENABLE is not among the triggers, while
// dark columns still need both of their bits.
const Variant kFamily14 = {
    .name = "ZI-S105SOC",
    .windowExtra = 1,
    .bypassSize = BypassSizeRule::Skipped,
    .trimWithoutBorder = false,
    .hasBorder = true,
    .hasDarkColumns = true,
    .darkRows = DarkRowsRule::Shown,
    .darkTriggers = {"DARK_ROWS_SHOW", "DARK_COLS_SHOW", "DARK_COLS_ENABLE", "DARK_ROWS_NUM",
                     nullptr},
    .skip4xInContextA = true,
};

// Any nonzero sensorVersion selects the newer family 8 description. Other sensor types give null,
// which a caller must test for before passing a Variant by reference.
const Variant* VariantOf(const _zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return nullptr;
    switch (cam->sensor->sensorType) {
    case ZI_S108_SOC:
        return cam->sensor->sensorVersion != 0 ? &kFamily8Newer : &kFamily8Older;
    case ZI_S105_SOC:
        return &kFamily14;
    default:
        return nullptr;
    }
}

namespace {

// In each of these pairs index 0 is context A and index 1 context B. contextOf returns that index,
// and State and Contexts use the same numbering, so the order must not change.
constexpr const char* kFormatRegister[2] = {"FORMAT_OUTPUT_CONTROL2A", "FORMAT_OUTPUT_CONTROL2B"};
constexpr const char* kReadModeRegister[2] = {"READ_MODE_A", "READ_MODE_B"};
constexpr const char* kHorizSizeRegister[2] = {"HORIZ_SIZE_RESIZE_A", "HORIZ_SIZE_RESIZE_B"};
constexpr const char* kVertSizeRegister[2] = {"VERT_SIZE_RESIZE_A", "VERT_SIZE_RESIZE_B"};
constexpr const char* kHorizZoomRegister[2] = {"HORIZ_ZOOM_RESIZE_A", "HORIZ_ZOOM_RESIZE_B"};
constexpr const char* kVertZoomRegister[2] = {"VERT_ZOOM_RESIZE_A", "VERT_ZOOM_RESIZE_B"};
constexpr const char* kHorizPanRegister[2] = {"HORIZ_PAN_RESIZE_A", "HORIZ_PAN_RESIZE_B"};
constexpr const char* kVertPanRegister[2] = {"VERT_PAN_RESIZE_A", "VERT_PAN_RESIZE_B"};
// Configuration registers of the sequencer programs 0-4.
constexpr const char* kProgramConfig[] = {"SNAPSHOT_PROGRAM_CONFIG", "LED_FLASH_CONFIG",
                                          "XENON_FLASH_CONFIG", "VIDEO_CLIP_CONFIG",
                                          "DEFAULT_CONFIG"};

// A size that is no frame is flagged and never passed on (0 would mean "keep" and leave a stale
// size in force).
using window::usableSize;

// One register read once (through the cache or from the sensor) and taken apart by field name;
// a missing register reads 0.
class RegisterWord {
public:
    RegisterWord(_zi_camera_t* cam, const char* name, bool useCache)
        : reg_(FindSensorRegister(cam, name)) {
        if (reg_ != nullptr)
            ReadBitfieldValue(cam, name, "", useCache, &word_);
    }
    uint16_t whole() const { return word_; }
    // Fields are cut from the word read in the constructor, so several fields of one register come
    // from the same reading and cost one access.
    uint16_t field(const char* name) const { return MaskShift(word_, GetBitfieldMask(reg_, name)); }

private:
    const zi_reg_t* reg_;
    uint16_t word_ = 0;
};

struct FormatBits {
    uint16_t bypass10 = 0;
    uint16_t bypassIp = 0;
    uint16_t outputMode = 0;
    uint16_t bayerOut = 0;
    uint16_t rgbFormat = 0;
    // Either bypass bit sends the raw picture past the resizer; this one test decides between the
    // bypass and processed size formulas throughout.
    bool bypass() const { return bypass10 != 0 || bypassIp != 0; }
};

struct ResizeBits {
    uint16_t horizSize = 0;
    uint16_t vertSize = 0;
    uint16_t horizZoom = 0;
    uint16_t vertZoom = 0;
};

// Everything the geometry reads, as the registers hold it (through the cache), with the register
// being written patched in at its effective value.
struct State {
    // Window sizes are kept as the registers hold them. The variant's windowExtra is added where a
    // size is computed, so adding it here as well would count it twice.
    uint16_t colWindow = 0;
    uint16_t rowWindow = 0;
    uint16_t colSkip[2] = {0, 0}; // COLUMN_SKIP of READ_MODE_A and READ_MODE_B
    uint16_t rowSkip[2] = {0, 0};
    // The fields from here to showBorder have no second copy because they are read from
    // READ_MODE_B alone and serve both contexts.
    uint16_t colSkip4x = 0;
    uint16_t rowSkip4x = 0;
    uint16_t zoomBy2 = 0;
    uint16_t zoomBy4 = 0;
    uint16_t overSized = 0;
    uint16_t showBorder = 0;
    uint16_t darkRowsNum = 0;
    uint16_t darkRowsEnable = 0;
    uint16_t darkRowsShow = 0;
    uint16_t darkColsEnable = 0;
    uint16_t darkColsShow = 0;
    FormatBits format[2];
    ResizeBits resize[2];
};

void readFormat(const RegisterWord& r, FormatBits& f) {
    f.bypass10 = r.field("BYPASS_10");
    f.bypassIp = r.field("BYPASS_IP");
    f.outputMode = r.field("OUTPUT_MODE");
    f.bayerOut = r.field("BAYER_OUT");
    f.rgbFormat = r.field("RGB_FORMAT");
}

void readModeBits(const RegisterWord& r, State& s, int context) {
    s.colSkip[context] = r.field("COLUMN_SKIP");
    s.rowSkip[context] = r.field("ROW_SKIP");
    // Context A must leave these fields alone, as they are taken from READ_MODE_B's word.
    if (context == 1) {
        s.colSkip4x = r.field("COLUMN_SKIP_4X");
        s.rowSkip4x = r.field("ROW_SKIP_4X");
        s.zoomBy2 = r.field("DIGITAL_ZOOM_BY2");
        s.zoomBy4 = r.field("DIGITAL_ZOOM_BY4");
        s.overSized = r.field("OVER_SIZED");
        s.showBorder = r.field("SHOW_BORDER");
    }
}

void readDarkBits(const RegisterWord& r, State& s) {
    s.darkRowsNum = r.field("DARK_ROWS_NUM");
    s.darkRowsEnable = r.field("DARK_ROWS_ENABLE");
    s.darkRowsShow = r.field("DARK_ROWS_SHOW");
    s.darkColsEnable = r.field("DARK_COLS_ENABLE");
    s.darkColsShow = r.field("DARK_COLS_SHOW");
}

// Both contexts are read whichever one is live, so one State can answer for the present contexts
// and for those of a program not yet advanced.
State readState(_zi_camera_t* cam) {
    State s;
    s.colWindow = RegisterWord(cam, "COL_WINDOW_SIZE_REG", true).whole();
    s.rowWindow = RegisterWord(cam, "ROW_WINDOW_SIZE_REG", true).whole();
    for (int c = 0; c < 2; ++c) {
        readModeBits(RegisterWord(cam, kReadModeRegister[c], true), s, c);
        readFormat(RegisterWord(cam, kFormatRegister[c], true), s.format[c]);
        s.resize[c].horizSize = RegisterWord(cam, kHorizSizeRegister[c], true).field("HORIZ_SIZE");
        s.resize[c].vertSize = RegisterWord(cam, kVertSizeRegister[c], true).field("VERT_SIZE");
        s.resize[c].horizZoom = RegisterWord(cam, kHorizZoomRegister[c], true).field("HORIZ_ZOOM");
        s.resize[c].vertZoom = RegisterWord(cam, kVertZoomRegister[c], true).field("VERT_ZOOM");
    }
    readDarkBits(RegisterWord(cam, "DARK_ROWS_COLS_REG", true), s);
    return s;
}

// Each field is reduced to 0 or 1, which lets the results index the two-element arrays of State
// directly.
Contexts contextsOf(const RegisterWord& r) {
    Contexts c;
    c.resize = r.field("RESIZE_CONTEXT") != 0 ? 1 : 0;
    c.readMode = r.field("READ_MODE_CONTEXT") != 0 ? 1 : 0;
    c.output = r.field("OUTPUTFMTCTL_CONTEXT") != 0 ? 1 : 0;
    return c;
}

// The context (0 or 1) a register of a context pair stands for, or -1.
int contextOf(const char* name, const char* const (&pair)[2]) {
    for (int c = 0; c < 2; ++c) {
        if (NamesEqual(name, pair[c]))
            return c;
    }
    return -1;
}

// --- the geometry, as pure functions of the variant and the state ---

bool border(const Variant& v, const State& s) {
    return v.hasBorder && s.overSized != 0 && s.showBorder != 0;
}

int32_t borderPixels(const Variant& v, const State& s) {
    return border(v, s) ? 8 : 0;
}

// The plain skip bit of the chosen context wins over the 4x bit: with both set the factor is 2. In
// context A the 4x bit counts only where the variant allows it, and 0 means no skipping.
uint16_t skipFactor(const Variant& v, const State& s, uint16_t readMode, bool columns) {
    const int m = readMode != 0 ? 1 : 0;
    if ((columns ? s.colSkip[m] : s.rowSkip[m]) != 0)
        return 2;
    const bool fourX = (columns ? s.colSkip4x : s.rowSkip4x) != 0;
    if (fourX && (m == 1 || v.skip4xInContextA))
        return 4;
    return 0;
}

int32_t reducedSize(const Variant& v, uint16_t windowRegister, uint16_t factor) {
    const int32_t window = int32_t{windowRegister} + v.windowExtra;
    // Without skipping the window passes unchanged, odd sizes included; this return also prevents
    // a division by zero below.
    if (factor == 0)
        return window;
    // A register value of 1279 with windowExtra 1 is a window of 1280: half is 640, the mask
    // clears the lowest bit, and adding 4 gives 644. The result is the same for factors 2 and 4.
    if (v.bypassSize == BypassSizeRule::Halved)
        return ((window >> 1) & 0x7FFE) + 4;
    // Rounded down to an even number: a window of 1280 gives 640 at factor 2 and 320 at factor 4,
    // and 1283 gives the same 640 at factor 2.
    return 2 * (window / (2 * int32_t{factor}));
}

int32_t darkColumns(const Variant& v, const State& s) {
    return v.hasDarkColumns && s.darkColsShow != 0 && s.darkColsEnable != 0 ? 20 : 0;
}

int32_t darkRows(const Variant& v, const State& s) {
    if (s.darkRowsShow == 0)
        return 0;
    // DARK_ROWS_NUM holds the count less one under the first two rules, so a field of 7 means 8
    // rows.
    switch (v.darkRows) {
    case DarkRowsRule::ShownAndEnabled:
        return s.darkRowsEnable != 0 ? s.darkRowsNum + 1 : 0;
    case DarkRowsRule::Shown:
        return s.darkRowsNum + 1;
    case DarkRowsRule::FifteenShown:
        return 15;
    }
    return 0;
}

int32_t bypassWidth(const Variant& v, const State& s, uint16_t readMode) {
    return reducedSize(v, s.colWindow, skipFactor(v, s, readMode, true)) + borderPixels(v, s) +
           darkColumns(v, s);
}

int32_t bypassHeight(const Variant& v, const State& s, uint16_t readMode) {
    return reducedSize(v, s.rowWindow, skipFactor(v, s, readMode, false)) + borderPixels(v, s) +
           darkRows(v, s);
}

// Signed: a size below the trim is not a frame, never a wrapped 16-bit one.
int32_t processedWidth(const Variant& v, const State& s, uint16_t resize) {
    // For a horizontal size of 640 the newer family 8 sensor gives 632 without the border and 640
    // with it. A size register of 5 gives -3, which stays negative for the usableSize test.
    const int32_t trim = v.trimWithoutBorder && !border(v, s) ? 8 : 0;
    return int32_t{s.resize[resize != 0 ? 1 : 0].horizSize} - trim;
}

int32_t processedHeight(const Variant& v, const State& s, uint16_t resize) {
    const int32_t trim = v.trimWithoutBorder && !border(v, s) ? 7 : 0;
    return int32_t{s.resize[resize != 0 ? 1 : 0].vertSize} - trim;
}

// The windows the combination check measures the resizer's size and zoom against.
int32_t resizeColumnWindow(const Variant& v, const State& s) {
    return int32_t{s.colWindow} + v.windowExtra + borderPixels(v, s) + darkColumns(v, s);
}

// Dark rows are left out here, whereas resizeColumnWindow does include dark columns.
int32_t resizeRowWindow(const Variant& v, const State& s) {
    return int32_t{s.rowWindow} + v.windowExtra + borderPixels(v, s);
}

// The resizer takes a zoom window of at most the window less 8 and puts out at most the zoom
// window.
bool combinationSupported(int32_t size, int32_t zoom, int32_t window) {
    // For a window of 1280 the limit is 1272: size 640 with zoom 1272 passes, zoom 1276 fails, and
    // size 800 with zoom 640 fails because the output would exceed the zoom window. A size of 0
    // passes, so callers check for it separately.
    return size <= zoom && size <= window - 8 && zoom <= window - 8;
}

int32_t processedImageType(const FormatBits& f) {
    // Output mode 0 decides first: BAYER_OUT and RGB_FORMAT have no effect on the type while it is
    // set.
    if (f.outputMode == 0)
        return ZI_YCBCR;
    if (f.bayerOut != 0)
        return ZI_BAYER_8;
    return RgbFormatToImageType(f.rgbFormat);
}

struct OutputType {
    int32_t imageType = ZI_YCBCR;
    int32_t zoom = 1;
};

// The one answer to "what does a format context put out": the digital zoom acts on raw Bayer
// output only; processed output keeps its own type at zoom 1.
OutputType outputType(const State& s, uint16_t formatContext) {
    const FormatBits& f = s.format[formatContext != 0 ? 1 : 0];
    if (!f.bypass())
        return {processedImageType(f), 1};
    // BY2 is tested first, so with both zoom bits set the result is zoom 2; readModeB warns about
    // that pairing.
    if (s.zoomBy2 != 0)
        return {ZI_BAYER_10_ZOOM2, 2};
    if (s.zoomBy4 != 0)
        return {ZI_BAYER_10_ZOOM4, 4};
    return {ZI_BAYER_10, 1};
}

struct Transfer {
    uint8_t bitsPerClock = 8;
    uint8_t clocksPerPixel = 2;
};

// The one answer to "how does a pixel cross the bus", for every header: 10-bit raw in one clock
// on a 16-bit bus, 8+2-bit raw and every two-byte format in two 8-bit clocks, processed Bayer in
// one.
Transfer transferOf(const FormatBits& f, int32_t imageType) {
    // BYPASS_10 is tested before BYPASS_IP, so with both bits set a pixel takes one 10-bit clock.
    if (f.bypass10 != 0)
        return {10, 1};
    if (f.bypassIp != 0)
        return {8, 2};
    if (imageType == ZI_BAYER_8)
        return {8, 1};
    return {8, 2};
}

struct Shape {
    int32_t width = 0;
    int32_t height = 0;
    OutputType type;
    Transfer transfer;
    bool usable() const { return usableSize(width) && usableSize(height); }
};

// The three contexts may differ, and each selects its own part. The output context picks the
// format and so bypass or processed; bypass sizes then use the read-mode context, processed sizes
// the resize context. With output 1 in bypass and read mode 0, the type comes from
// FORMAT_OUTPUT_CONTROL2B and the skip from READ_MODE_A.
Shape shapeOf(const Variant& v, const State& s, const Contexts& c) {
    Shape shape;
    const FormatBits& f = s.format[c.output != 0 ? 1 : 0];
    shape.type = outputType(s, c.output);
    shape.transfer = transferOf(f, shape.type.imageType);
    if (f.bypass()) {
        shape.width = bypassWidth(v, s, c.readMode);
        shape.height = bypassHeight(v, s, c.readMode);
    } else {
        shape.width = processedWidth(v, s, c.resize);
        shape.height = processedHeight(v, s, c.resize);
    }
    return shape;
}

// Puts a shape in force on the camera: image type and zoom first, then the size (the parts of
// it that are frames) with the transfer parameters.
void applyShape(_zi_camera_t* cam, const Shape& shape) {
    // These are written to the sensor record unconditionally, so rules must test apply_ before
    // calling this function.
    cam->sensor->imageType = shape.type.imageType;
    cam->sensor->zoomFactor = shape.type.zoom;
    window::applySize(cam, true, shape.width, shape.height, shape.transfer.bitsPerClock,
                      shape.transfer.clocksPerPixel);
}

// --- the register-change rules ---

enum class ResizeField { Pan, Zoom, Size };

// Serves a single register write. run() picks the rule by register name, and the rule returns
// REGCHG flags in both passes but changes the camera or the program note only in the apply pass.
class Handler {
public:
    Handler(const Variant& v, _zi_camera_t* cam, const WrittenRegister& w, uint32_t pass)
        : v_(v), cam_(cam), w_(w), apply_(pass == REGCHG_PASS_APPLY) {}

    // Rules called through load() may use s_ and live_. Reset, format control, program advance and
    // the global clock skip it and its register reads, so in those rules both members still hold
    // their zero defaults and must not be relied on.
    uint16_t run() {
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return load().rowWindow();
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return load().colWindow();
        if (NamesEqual(name, "RESET_REG"))
            return reset();
        if (NamesEqual(name, "READ_MODE_A"))
            return load().readModeA();
        if (NamesEqual(name, "READ_MODE_B"))
            return load().readModeB();
        if (NamesEqual(name, "DARK_ROWS_COLS_REG"))
            return load().darkRowsCols();
        if (NamesEqual(name, "FORMAT_CONTROL"))
            return formatControl();
        if (NamesEqual(name, "PROGRAM_ADVANCE"))
            return programAdvance();
        if (const int c = contextOf(name, kFormatRegister); c >= 0)
            return load().formatOutput(static_cast<uint16_t>(c));
        if (const int c = contextOf(name, kHorizPanRegister); c >= 0)
            return load().resize(c, true, ResizeField::Pan);
        if (const int c = contextOf(name, kHorizZoomRegister); c >= 0)
            return load().resize(c, true, ResizeField::Zoom);
        if (const int c = contextOf(name, kHorizSizeRegister); c >= 0)
            return load().resize(c, true, ResizeField::Size);
        if (const int c = contextOf(name, kVertPanRegister); c >= 0)
            return load().resize(c, false, ResizeField::Pan);
        if (const int c = contextOf(name, kVertZoomRegister); c >= 0)
            return load().resize(c, false, ResizeField::Zoom);
        if (const int c = contextOf(name, kVertSizeRegister); c >= 0)
            return load().resize(c, false, ResizeField::Size);
        if (NamesEqual(name, "GLOBAL_CLK_CNTRL"))
            return globalClock();
        if (NamesEqual(name, "CONTEXT_CONTROL"))
            return load().contextControl();
        return 0;
    }

private:
    // Reads the state and the live contexts, and puts the written register in at its effective
    // value.
    Handler& load() {
        // The registers still give their old values in the check pass, so the written one is
        // replaced below. Without that the rules would judge the geometry before the write instead
        // of after it.
        s_ = readState(cam_);
        live_ = CurrentContexts(cam_);
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG")) {
            s_.colWindow = w_.value();
        } else if (NamesEqual(name, "ROW_WINDOW_SIZE_REG")) {
            s_.rowWindow = w_.value();
        } else if (const int c = contextOf(name, kReadModeRegister); c >= 0) {
            s_.colSkip[c] = w_.after("COLUMN_SKIP");
            s_.rowSkip[c] = w_.after("ROW_SKIP");
            if (c == 1) {
                s_.colSkip4x = w_.after("COLUMN_SKIP_4X");
                s_.rowSkip4x = w_.after("ROW_SKIP_4X");
                s_.zoomBy2 = w_.after("DIGITAL_ZOOM_BY2");
                s_.zoomBy4 = w_.after("DIGITAL_ZOOM_BY4");
                s_.overSized = w_.after("OVER_SIZED");
                s_.showBorder = w_.after("SHOW_BORDER");
            }
        } else if (NamesEqual(name, "DARK_ROWS_COLS_REG")) {
            s_.darkRowsNum = w_.after("DARK_ROWS_NUM");
            s_.darkRowsEnable = w_.after("DARK_ROWS_ENABLE");
            s_.darkRowsShow = w_.after("DARK_ROWS_SHOW");
            s_.darkColsEnable = w_.after("DARK_COLS_ENABLE");
            s_.darkColsShow = w_.after("DARK_COLS_SHOW");
        } else if (const int c = contextOf(name, kFormatRegister); c >= 0) {
            FormatBits& f = s_.format[c];
            f.bypass10 = w_.after("BYPASS_10");
            f.bypassIp = w_.after("BYPASS_IP");
            f.outputMode = w_.after("OUTPUT_MODE");
            f.bayerOut = w_.after("BAYER_OUT");
            f.rgbFormat = w_.after("RGB_FORMAT");
        } else if (const int c = contextOf(name, kHorizSizeRegister); c >= 0) {
            s_.resize[c].horizSize = w_.after("HORIZ_SIZE");
        } else if (const int c = contextOf(name, kVertSizeRegister); c >= 0) {
            s_.resize[c].vertSize = w_.after("VERT_SIZE");
        } else if (const int c = contextOf(name, kHorizZoomRegister); c >= 0) {
            s_.resize[c].horizZoom = w_.after("HORIZ_ZOOM");
        } else if (const int c = contextOf(name, kVertZoomRegister); c >= 0) {
            s_.resize[c].vertZoom = w_.after("VERT_ZOOM");
        } else if (NamesEqual(name, "CONTEXT_CONTROL")) {
            // The written contexts replace those of a program in force too, since this write ends
            // the program.
            live_.resize = w_.after("RESIZE_CONTEXT") != 0 ? 1 : 0;
            live_.readMode = w_.after("READ_MODE_CONTEXT") != 0 ? 1 : 0;
            live_.output = w_.after("OUTPUTFMTCTL_CONTEXT") != 0 ? 1 : 0;
        }
        return *this;
    }

    bool outputBypass() const { return s_.format[live_.output].bypass(); }

    static uint16_t flagUnless(bool ok) { return ok ? 0 : REGCHG_WARN_UNSUPPORTED_COMBINATION; }

    // apply_ is passed on, so rules can call this in both passes. A size of 0 means keep, which
    // lets a rule change one direction and leave the other as it is.
    void applySize(int32_t width, int32_t height) const {
        window::applySize(cam_, apply_, width, height);
    }

    // A write that leaves the register bits as they were gives no flags and no resize. Otherwise
    // bypass output takes its height from the window, while processed output keeps the resizer's
    // height and the new window is only checked against it.
    uint16_t rowWindow() const {
        if (!w_.registerBitsChanged())
            return 0;
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        int32_t height = 0;
        if (outputBypass()) {
            height = bypassHeight(v_, s_, live_.readMode);
        } else {
            height = processedHeight(v_, s_, live_.resize);
            const int32_t window = int32_t{s_.rowWindow} + v_.windowExtra + borderPixels(v_, s_);
            // The height compared here is already trimmed. On the newer family 8 sensor without
            // border, a vertical size of 480 is compared as 473, so a window of 481 rows just
            // passes if the zoom lies between 473 and 473.
            flags |=
                flagUnless(combinationSupported(height, s_.resize[live_.resize].vertZoom, window));
        }
        flags |= flagUnless(usableSize(height));
        applySize(0, height);
        return flags;
    }

    uint16_t colWindow() const {
        if (!w_.registerBitsChanged())
            return 0;
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        // Needed for both outputs: in bypass it is the frame width, and in processed output it is
        // the window for the combination check. It includes skipping, so 1280 columns skipped by 2
        // leave 640 and a zoom limit of 632 before any border or dark columns.
        const int32_t bypass = bypassWidth(v_, s_, live_.readMode);
        int32_t width = bypass;
        if (!outputBypass()) {
            width = processedWidth(v_, s_, live_.resize);
            flags |=
                flagUnless(combinationSupported(width, s_.resize[live_.resize].horizZoom, bypass));
        }
        flags |= flagUnless(usableSize(width));
        applySize(width, 0);
        return flags;
    }

    uint16_t reset() const {
        uint16_t flags = 0;
        // The reset counts as released only when both bits are clear after the write. Clearing
        // RESET while SOC_RESET stays set still returns REGCHG_NO_OUTPUT.
        if (w_.changed("RESET") || w_.changed("SOC_RESET")) {
            if (w_.after("RESET") != 0 || w_.after("SOC_RESET") != 0) {
                flags |= REGCHG_NO_OUTPUT;
            } else {
                flags |= REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE;
                if (apply_) {
                    // The reset ends any program in force and puts CONTEXT_CONTROL back.
                    NoteProgramEnded(cam_);
                    cam_->sensor->zoomFactor = 1;
                    // Takes the contexts from CONTEXT_CONTROL on the sensor, so the shape put in
                    // force no longer depends on a program.
                    RefreshFromContextControl(v_, cam_);
                }
            }
        }
        // Every revision rests in standby or with its output disabled, the first one too (its
        // description has the same bits): the user is told streaming stops.
        if (w_.changed("STANDBY") || w_.changed("OUTPUT_DISABLE"))
            flags |= (w_.after("STANDBY") != 0 || w_.after("OUTPUT_DISABLE") != 0)
                         ? REGCHG_NO_OUTPUT
                         : REGCHG_APPLY_AFTER_WRITE;
        flags |= static_cast<uint16_t>(
            OnChipEnableChanged(cam_, w_.reg(), w_.oldValue(), w_.newValue(), w_.writableMask(),
                                apply_ ? REGCHG_PASS_APPLY : REGCHG_PASS_CHECK));
        return flags;
    }

    // A skip change of one direction in bypass output: the bypass size of the live read-mode
    // context with the effective skip bits.
    uint16_t skipChanged(bool columns) const {
        // The other direction is passed as 0 below and keeps its size, so a write that changes
        // both skips calls this once for each.
        const int32_t size =
            columns ? bypassWidth(v_, s_, live_.readMode) : bypassHeight(v_, s_, live_.readMode);
        columns ? applySize(size, 0) : applySize(0, size);
        return REGCHG_FORMAT_CHANGE | flagUnless(usableSize(size));
    }

    // Entering snapshot mode stops the output, and leaving it asks for an apply after the write.
    // The frame size is untouched, so no format change is flagged.
    uint16_t snapshotMode() const {
        if (!w_.changedAnyBit("SNAPSHOT_MODE"))
            return 0;
        return w_.setInNew("SNAPSHOT_MODE") ? REGCHG_NO_OUTPUT : REGCHG_APPLY_AFTER_WRITE;
    }

    uint16_t readModeA() const {
        uint16_t flags = 0;
        // In processed output the resizer hides the skipping.
        if (outputBypass() && live_.readMode == 0) {
            if (w_.changed("COLUMN_SKIP"))
                flags |= skipChanged(true);
            if (w_.changed("ROW_SKIP"))
                flags |= skipChanged(false);
        }
        return flags | snapshotMode();
    }

    uint16_t readModeB() const {
        uint16_t flags = 0;
        const bool bypass = outputBypass();
        const bool contextB = live_.readMode == 1;
        // The 2x bit belongs to context B alone, so it needs B to be live. The 4x bit can act in
        // context A as well, so its change is followed in either context.
        if (bypass && ((w_.changed("COLUMN_SKIP") && contextB) || w_.changed("COLUMN_SKIP_4X")))
            flags |= skipChanged(true);
        if (bypass && ((w_.changed("ROW_SKIP") && contextB) || w_.changed("ROW_SKIP_4X")))
            flags |= skipChanged(false);
        // The border touches both outputs: it adds 8 pixels each way in bypass, and on a variant
        // with trimWithoutBorder it removes the trim from processed output. Both directions are
        // therefore recomputed together.
        if (v_.hasBorder && (w_.changed("OVER_SIZED") || w_.changed("SHOW_BORDER"))) {
            const int32_t width =
                bypass ? bypassWidth(v_, s_, live_.readMode) : processedWidth(v_, s_, live_.resize);
            const int32_t height = bypass ? bypassHeight(v_, s_, live_.readMode)
                                          : processedHeight(v_, s_, live_.resize);
            flags |= REGCHG_FORMAT_CHANGE | flagUnless(usableSize(width) && usableSize(height));
            applySize(width, height);
        }
        // A BY4 change is handled in processed output too; outputType then still gives the
        // processed type at zoom 1.
        if (w_.changed("DIGITAL_ZOOM_BY4") || (bypass && w_.changed("DIGITAL_ZOOM_BY2"))) {
            if (s_.zoomBy2 != 0 && s_.zoomBy4 != 0)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            flags |= REGCHG_FORMAT_CHANGE;
            if (apply_) {
                const OutputType type = outputType(s_, live_.output);
                cam_->sensor->imageType = type.imageType;
                cam_->sensor->zoomFactor = type.zoom;
                // All zeros keep the present size and transfer parameters; the call follows the
                // assignments so that the new type and zoom are already on the record.
                if (cam_->updateFrameSize != nullptr)
                    cam_->updateFrameSize(cam_, 0, 0, 0, 0);
            }
        }
        return flags;
    }

    uint16_t darkRowsCols() const {
        // The trigger list differs by variant and is padded with nulls, which must be skipped
        // before the name is used.
        const bool triggered = std::any_of(
            std::begin(v_.darkTriggers), std::end(v_.darkTriggers),
            [this](const char* field) { return field != nullptr && w_.changed(field); });
        // Processed sizes do not include the dark area, so a change there has no effect on the
        // frame until the output is in bypass.
        if (!triggered || !outputBypass())
            return 0;
        const int32_t width = bypassWidth(v_, s_, live_.readMode);
        const int32_t height = bypassHeight(v_, s_, live_.readMode);
        applySize(width, height);
        return REGCHG_FORMAT_CHANGE | flagUnless(usableSize(width) && usableSize(height) &&
                                                 !FrameExceedsTransfer(cam_, width, height));
    }

    uint16_t formatControl() const {
        if (!w_.changed("GATE_PIXCLK"))
            return 0;
        return w_.after("GATE_PIXCLK") != 0 ? REGCHG_NO_OUTPUT : REGCHG_APPLY_AFTER_WRITE;
    }

    uint16_t programAdvance() const {
        // The new value is tested rather than a change, because writing the bit again is another
        // advance.
        if (!w_.setInNew("ADVANCE_1"))
            return 0;
        const uint16_t program = GetBitfieldValue(cam_, "PROGRAM_SELECT", "", true);
        Contexts contexts;
        if (!ProgramContexts(cam_, program, &contexts))
            return REGCHG_FORMAT_CHANGE; // no such program: the sensor stays where it is
        // The state is read here because run() did not call load(). The shape is computed in both
        // passes so that the check pass can warn about a program whose frame is unusable before
        // the advance happens.
        const Shape shape = shapeOf(v_, readState(cam_), contexts);
        if (apply_)
            AdvancedToProgram(v_, cam_, program);
        return REGCHG_FORMAT_CHANGE | flagUnless(shape.usable());
    }

    uint16_t formatOutput(uint16_t context) const {
        // The idle context's format does not shape the present frames. It is read again by
        // readState when a later write or advance makes that context live.
        if (context != live_.output)
            return 0;
        const char* fields[] = {"BYPASS_IP", "BYPASS_10", "OUTPUT_MODE", "RGB_FORMAT", "BAYER_OUT"};
        if (std::none_of(std::begin(fields), std::end(fields),
                         [this](const char* field) { return w_.changed(field); }))
            return 0;
        const Shape shape = shapeOf(v_, s_, live_);
        if (apply_)
            applyShape(cam_, shape);
        return REGCHG_FORMAT_CHANGE | flagUnless(shape.usable());
    }

    // The pan, zoom and size registers of the resizer of one context. The combination is
    // checked when that context's format gives processed output; a size takes effect when its
    // context is the live resize context and the live output is processed.
    uint16_t resize(int context, bool horizontal, ResizeField field) const {
        // The first index is the direction, 1 for horizontal, and the second follows the order of
        // ResizeField. Reordering either would test the wrong field for a change.
        static constexpr const char* kFields[2][3] = {{"VERT_PAN", "VERT_ZOOM", "VERT_SIZE"},
                                                      {"HORIZ_PAN", "HORIZ_ZOOM", "HORIZ_SIZE"}};
        if (!w_.changed(kFields[horizontal ? 1 : 0][static_cast<int>(field)]))
            return 0;
        const ResizeBits& r = s_.resize[context];
        const int32_t size = horizontal ? r.horizSize : r.vertSize;
        const int32_t zoom = horizontal ? r.horizZoom : r.vertZoom;
        const int32_t window = horizontal ? resizeColumnWindow(v_, s_) : resizeRowWindow(v_, s_);
        uint16_t flags = 0;
        // This looks at the format with the same index as the resizer context, live or not, so a
        // bad setting is reported while it is being prepared. Pan changes run the check too,
        // although the pan value does not enter it.
        if (!s_.format[context].bypass()) {
            flags |= flagUnless(combinationSupported(size, zoom, window));
            // A zero size satisfies both size comparisons in combinationSupported, so it needs its
            // own test.
            if (field == ResizeField::Size && size == 0)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
        }
        // The frame follows the trimmed size, unlike the check above, which uses the register's
        // own. With HORIZ_SIZE 640 on the newer family 8 sensor without border, 632 is applied.
        if (field == ResizeField::Size && context == live_.resize && !outputBypass()) {
            const int32_t processed =
                horizontal ? processedWidth(v_, s_, context) : processedHeight(v_, s_, context);
            flags |= REGCHG_FORMAT_CHANGE | flagUnless(usableSize(processed));
            horizontal ? applySize(processed, 0) : applySize(0, processed);
        }
        return flags;
    }

    uint16_t globalClock() const {
        if (!w_.changedAnyBit("SOC_SOFT_STANDBY"))
            return 0;
        return w_.setInNew("SOC_SOFT_STANDBY") ? REGCHG_NO_OUTPUT : REGCHG_APPLY_AFTER_WRITE;
    }

    // Any write of CONTEXT_CONTROL ends a program in force: the sensor takes the contexts
    // written, even when none of them changed.
    uint16_t contextControl() const {
        // Asked before the note is cleared below. When a program was in force the shape is
        // recomputed even if the written bits match the old ones, because the frames had followed
        // the program's contexts.
        const bool programEnds = ProgramInForce(cam_).has_value();
        if (!programEnds && !w_.changed("READ_MODE_CONTEXT") && !w_.changed("RESIZE_CONTEXT") &&
            !w_.changed("OUTPUTFMTCTL_CONTEXT"))
            return 0;
        const Shape shape = shapeOf(v_, s_, live_);
        if (apply_) {
            NoteProgramEnded(cam_);
            applyShape(cam_, shape);
        }
        return REGCHG_FORMAT_CHANGE | flagUnless(shape.usable());
    }

    // The variant and the written register are held by reference and must outlive the handler;
    // OnRegisterChanged keeps the latter on its stack for the whole of run().
    const Variant& v_;
    _zi_camera_t* cam_;
    const WrittenRegister& w_;
    bool apply_;
    State s_;
    Contexts live_;
};

} // namespace

Contexts LiveContexts(_zi_camera_t* cam) {
    // Read from the sensor instead of the cache, so a context change the cache does not hold is
    // still seen.
    return contextsOf(RegisterWord(cam, "CONTEXT_CONTROL", false));
}

Contexts CurrentContexts(_zi_camera_t* cam) {
    // A noted program takes precedence because CONTEXT_CONTROL does not describe the contexts in
    // use while it runs.
    if (const std::optional<Contexts> program = ProgramInForce(cam))
        return *program;
    return LiveContexts(cam);
}

bool ProgramContexts(_zi_camera_t* cam, uint16_t program, Contexts* contexts) {
    // Programs beyond the table are refused and *contexts is left as the caller set it, so the
    // result must be tested before the contexts are used.
    if (program >= std::size(kProgramConfig))
        return false;
    *contexts = contextsOf(RegisterWord(cam, kProgramConfig[program], true));
    return true;
}

uint16_t OnRegisterChanged(const Variant& variant, _zi_camera_t* cam, const zi_reg_t* reg,
                           uint32_t oldValue, uint32_t newValue, uint32_t writableMask,
                           uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    const WrittenRegister written(reg, oldValue, newValue, writableMask);
    // A pass other than REGCHG_PASS_APPLY is treated as a check. The same write can thus be run
    // twice, first for its flags and then for its effects.
    return Handler(variant, cam, written, pass).run();
}

bool UpdateFrameSize(const Variant& variant, _zi_camera_t* cam, const Contexts& contexts) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    const Shape shape = shapeOf(variant, readState(cam), contexts);
    // Applied even when the shape is unusable: type, zoom and transfer still follow the contexts,
    // and the false result tells the caller that a dimension is no frame.
    applyShape(cam, shape);
    return shape.usable();
}

bool RefreshFromContextControl(const Variant& variant, _zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    // Any program note is ignored and left in place. A caller that knows the program has ended
    // must clear the note itself, as the reset rule does.
    return UpdateFrameSize(variant, cam, LiveContexts(cam));
}

bool RefreshFromProgram(const Variant& variant, _zi_camera_t* cam, uint16_t program) {
    Contexts contexts;
    if (cam == nullptr || cam->sensor == nullptr || !ProgramContexts(cam, program, &contexts))
        return false;
    // Puts the program's shape in force without noting the program, so a later CurrentContexts
    // does not follow it. AdvancedToProgram is the variant that records the advance.
    return UpdateFrameSize(variant, cam, contexts);
}

bool AdvancedToProgram(const Variant& variant, _zi_camera_t* cam, uint16_t program) {
    Contexts contexts;
    if (cam == nullptr || cam->sensor == nullptr || !ProgramContexts(cam, program, &contexts))
        return false;
    // Noted whether or not the resulting frame is usable, since later geometry has to follow the
    // contexts of the program that was advanced to.
    NoteProgramInForce(cam, contexts);
    return UpdateFrameSize(variant, cam, contexts);
}

bool RefreshFormat(const Variant& variant, _zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return false;
    uint16_t contextControl = 0;
    // A failed read returns before anything is written, as contextControl would otherwise be sent
    // back as 0 and select context A throughout.
    if (!ReadBitfieldValue(cam, "CONTEXT_CONTROL", "", false, &contextControl))
        return false;
    // Writing CONTEXT_CONTROL as it stands ends a program in force. A write the board did not
    // take leaves the sensor in the program the host noted, if any: its contexts stay the ones
    // the frames follow.
    if (SetBitfieldByName(cam, "CONTEXT_CONTROL", "", contextControl) == BitfieldWriteStatus::Ok)
        NoteProgramEnded(cam);
    // CurrentContexts covers both outcomes: the note is gone after a successful write, and it
    // still names the program after a failed one.
    return UpdateFrameSize(variant, cam, CurrentContexts(cam));
}

uint32_t ProgramFrameBytes(const Variant& variant, _zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return 0;
    const uint16_t program = GetBitfieldValue(cam, "PROGRAM_SELECT", "PROGRAM_SELECT", false);
    Contexts still;
    if (!ProgramContexts(cam, program, &still))
        return cam->sensor->bufferSize; // the sensor stays where it is
    // One reading of the registers serves both shapes, so they can differ only through their
    // contexts.
    const State state = readState(cam);
    const Shape stillShape = shapeOf(variant, state, still);
    // 0 tells the caller that the selected program gives no usable frame; the camera's record has
    // not been touched at this point.
    if (!stillShape.usable())
        return 0;
    const Shape nowShape = shapeOf(variant, state, CurrentContexts(cam));
    const auto sameTransfer = [](const Shape& a, const Shape& b) {
        return a.width == b.width && a.height == b.height &&
               a.transfer.bitsPerClock == b.transfer.bitsPerClock &&
               a.transfer.clocksPerPixel == b.transfer.clocksPerPixel;
    };
    // With equal size and transfer parameters the present buffer size already answers, and the
    // record need not be changed for a moment. The image type is not compared.
    if (sameTransfer(stillShape, nowShape))
        return cam->sensor->bufferSize;
    // The transport's frame bytes (packets, trailer, pixel offset) are the device library's to
    // say: the still's shape is put on the record, read, and the present shape put back.
    applyShape(cam, stillShape);
    // Must be read between the two calls: the second applyShape restores the present size, type
    // and zoom, and the still's byte count is gone from the record.
    const uint32_t bytes = cam->sensor->bufferSize;
    applyShape(cam, nowShape);
    return bytes;
}

bool SetFlashWhiteBalance(const Variant& /*variant*/, _zi_camera_t* cam, int32_t enable,
                          uint32_t lampType, zi_regList_t* list) {
    if (cam == nullptr || cam->sensor == nullptr || list == nullptr)
        return false;
    // The program numbers index kProgramConfig: lamp type 1 takes program 2 with
    // XENON_FLASH_CONFIG, type 2 takes program 1 with LED_FLASH_CONFIG, and other types take
    // program 0 with SNAPSHOT_PROGRAM_CONFIG. The write is added to the list, not made here.
    if (enable != 0) {
        // Selecting the program only chooses what the still grab's advance runs: the sensor
        // goes on sending what its contexts make until then, and so does the host expect.
        const uint16_t program = lampType == 1 ? 2 : lampType == 2 ? 1 : 0;
        return RegListAdd(list, "PROGRAM_SELECT", "", program, 0) == RegListAddStatus::Added;
    }
    // A program advanced for the stills stays in force on the sensor until CONTEXT_CONTROL is
    // written: rewriting it as it stands brings the live contexts back. The host follows that
    // once the board has taken the write (the register-change rule for CONTEXT_CONTROL), not
    // when it is queued.
    uint16_t contextControl = 0;
    // The && keeps an unread value out of the list: if CONTEXT_CONTROL cannot be read, nothing is
    // queued and the result is false.
    return ReadBitfieldValue(cam, "CONTEXT_CONTROL", "", false, &contextControl) &&
           RegListAdd(list, "CONTEXT_CONTROL", "", contextControl, 0) == RegListAddStatus::Added;
}

void GetSkipFlags(const Variant& variant, _zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip) {
    // Either pointer may be null. Those given are cleared first, so they hold 0, meaning no
    // skipping, when the camera or its sensor record is missing.
    if (rowSkip != nullptr)
        *rowSkip = 0;
    if (colSkip != nullptr)
        *colSkip = 0;
    if (cam == nullptr || cam->sensor == nullptr)
        return;
    // The read-mode context of a program in force is used when there is one. The values returned
    // are the factors 0, 2 or 4, not plain on/off flags.
    const uint16_t readMode = CurrentContexts(cam).readMode;
    const State s = readState(cam);
    if (rowSkip != nullptr)
        *rowSkip = skipFactor(variant, s, readMode, false);
    if (colSkip != nullptr)
        *colSkip = skipFactor(variant, s, readMode, true);
}

} // namespace sensorctl::soc
