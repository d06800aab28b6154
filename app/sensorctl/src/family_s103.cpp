// Family 13 (ZI-S103): binning by 2 or 4, 18 dark columns and 2 or 3 dark rows, interlaced scan
// modes that halve the rows, and 8- or 10-bit samples by DATA_COMPRESSION.
#include <sensorctl/family_raw_window.h>

#include "family_module.h"
#include "window_rules.h"

namespace {

using sensorctl::WrittenRegister;
namespace window = sensorctl::window;

// The readout bits that a frame size depends on, taken as one snapshot. The handler fills it from
// the register cache, lays the values of the current write over the matching fields, and then asks
// for a width or height, so the size rules see the state after the write.
struct S103Bits {
    bool bin2Col = false, bin4Col = false, readDarkCols = false, showDarkCols = false;
    bool bin2Row = false, bin4Row = false, readDarkRows = false, showDarkRows = false;
    uint16_t scanMode = 0; // CONTROL_MODE_REG.SCAN_MODE, shifted down

    // By 2 wins when both bits are set. No binning is 0 and not 1, so test the result before
    // dividing by it.
    uint16_t colBin() const { return bin2Col ? 2 : bin4Col ? 4 : 0; }
    uint16_t rowBin() const { return bin2Row ? 2 : bin4Row ? 4 : 0; }
    // Both bits are needed: dark columns that are read but not shown, or shown but not read, add
    // nothing to the width.
    uint16_t darkColumns() const { return showDarkCols && readDarkCols ? 18 : 0; }
    // One count for every rule: 3, or 2 when binning rows by 4 only.
    uint16_t darkRows() const {
        if (!showDarkRows || !readDarkRows)
            return 0;
        // Follows the precedence of rowBin: with both binning bits set the rows count as binned by
        // 2, and the answer is 3.
        return bin4Row && !bin2Row ? 2 : 3;
    }
};

// Dark columns are added before the division, so they are binned with the picture: 640 columns and
// 18 dark ones binned by 2 give 658 / 2 = 329. The register value is the column count itself, with
// nothing added.
int64_t binnedWidth(uint16_t columns, const S103Bits& b) {
    const int64_t w = int64_t{columns} + b.darkColumns();
    return b.colBin() != 0 ? w / b.colBin() : w;
}

// Unlike dark columns, dark rows are added last and are neither binned nor halved: 480 rows binned
// by 4 with dark rows shown give 480 / 4 + 2 = 122.
int64_t binnedHeight(uint16_t rows, const S103Bits& b) {
    uint16_t h = rows;
    // Scan mode 3 leaves the binning out but still takes the halving below, so the same 480 rows
    // give 240 + 2 = 242.
    if (b.rowBin() != 0 && b.scanMode != 3)
        h = static_cast<uint16_t>(h / b.rowBin());
    if (b.scanMode != 0)
        h = static_cast<uint16_t>(h >> 1);
    return int64_t{h} + b.darkRows();
}

// The bits per clock of a DATA_COMPRESSION value; 0 for a value the host cannot follow.
uint8_t compressionBits(uint16_t value) {
    if (value == 0)
        return 8;
    if (value == 2 || value == 3)
        return 10;
    return 0;
}

// Answers a single register write. The rules work out their REGCHG flags without regard to the
// pass; apply_ decides whether the host's format is changed as well.
class S103Handler {
public:
    S103Handler(_zi_camera_t* cam, uint32_t pass) : cam_(cam), apply_(pass == REGCHG_PASS_APPLY) {}

    uint16_t run(const zi_reg_t* reg, const WrittenRegister& w) const {
        const char* name = reg->unique_desc;
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return rowWindow(w);
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return colWindow(w);
        if (NamesEqual(name, "CONTROL_MODE_REG"))
            return controlMode(w);
        if (NamesEqual(name, "RESET_REG"))
            return reset(w);
        if (NamesEqual(name, "READ_MODE_REG"))
            return readMode(w);
        if (NamesEqual(name, "DATA_COMPRESSION"))
            return dataCompression(w);
        return 0;
    }

private:
    S103Bits cachedBits() const {
        S103Bits b;
        const char* r = "READ_MODE_REG";
        b.bin2Col = window::cached(cam_, r, "BIN2_COL") != 0;
        b.bin4Col = window::cached(cam_, r, "BIN4_COL") != 0;
        b.readDarkCols = window::cached(cam_, r, "READ_DARK_COLS") != 0;
        b.showDarkCols = window::cached(cam_, r, "SHOW_DARK_COLS") != 0;
        b.bin2Row = window::cached(cam_, r, "BIN2_ROW") != 0;
        b.bin4Row = window::cached(cam_, r, "BIN4_ROW") != 0;
        b.readDarkRows = window::cached(cam_, r, "READ_DARK_ROWS") != 0;
        b.showDarkRows = window::cached(cam_, r, "SHOW_DARK_ROWS") != 0;
        b.scanMode = window::cached(cam_, "CONTROL_MODE_REG", "SCAN_MODE");
        return b;
    }
    int64_t cachedWidth(const S103Bits& b) const {
        return binnedWidth(window::cached(cam_, "COL_WINDOW_SIZE_REG"), b);
    }
    int64_t cachedHeight(const S103Bits& b) const {
        return binnedHeight(window::cached(cam_, "ROW_WINDOW_SIZE_REG"), b);
    }

    uint16_t rowWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        // The row count comes from the write; binning and scan mode come from the cache, because
        // this register does not hold them. The width is passed as 0, since a row window says
        // nothing about it.
        const int64_t h = binnedHeight(w.value(), cachedBits());
        window::applySize(cam_, apply_, 0, h);
        // Binning can leave nothing: one row binned by 2 without dark rows gives a height of 0,
        // which is what zeroFlag is handed.
        return REGCHG_FORMAT_CHANGE | window::zeroFlag(h);
    }

    uint16_t colWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const int64_t wd = binnedWidth(w.value(), cachedBits());
        window::applySize(cam_, apply_, wd, 0);
        return REGCHG_FORMAT_CHANGE | window::zeroFlag(wd);
    }

    uint16_t controlMode(const WrittenRegister& w) const {
        if (!w.changed("SCAN_MODE"))
            return 0;
        S103Bits b = cachedBits();
        // The field's value, wherever the field sits in the register.
        b.scanMode = w.after("SCAN_MODE");
        // The row window is still the cached one. cachedHeight takes the bits as an argument, so
        // the new scan mode must be in b before this call.
        const int64_t h = cachedHeight(b);
        window::applySize(cam_, apply_, 0, h);
        return REGCHG_FORMAT_CHANGE | window::zeroFlag(h);
    }

    uint16_t reset(const WrittenRegister& w) const {
        if (!w.changed("SOFT_RESET"))
            return 0;
        // While the reset bit is set there is no frame to describe, so the format stays as it is
        // until the write that clears the bit.
        if (w.after("SOFT_RESET") != 0)
            return REGCHG_NO_OUTPUT;
        if (apply_) {
            const S103Bits b = cachedBits();
            // A released reset rebuilds width, height and sample depth together from the cache,
            // because a reset can touch the registers behind all three.
            window::applySize(cam_, true, cachedWidth(b), cachedHeight(b),
                              compressionBits(window::cached(cam_, "DATA_COMPRESSION")));
            window::setUnzoomedBayer(cam_);
        }
        return REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE;
    }

    uint16_t readMode(const WrittenRegister& w) const {
        const bool columns = w.changed("BIN2_COL") || w.changed("BIN4_COL") ||
                             w.changed("READ_DARK_COLS") || w.changed("SHOW_DARK_COLS");
        const bool rows = w.changed("BIN2_ROW") || w.changed("BIN4_ROW") ||
                          w.changed("READ_DARK_ROWS") || w.changed("SHOW_DARK_ROWS");
        if (!columns && !rows)
            return 0;
        // The cache supplies the scan mode, which belongs to another register but still affects
        // the height. The eight fields of this register are then replaced by their written values.
        S103Bits b = cachedBits();
        b.bin2Col = w.after("BIN2_COL") != 0;
        b.bin4Col = w.after("BIN4_COL") != 0;
        b.readDarkCols = w.after("READ_DARK_COLS") != 0;
        b.showDarkCols = w.after("SHOW_DARK_COLS") != 0;
        b.bin2Row = w.after("BIN2_ROW") != 0;
        b.bin4Row = w.after("BIN4_ROW") != 0;
        b.readDarkRows = w.after("READ_DARK_ROWS") != 0;
        b.showDarkRows = w.after("SHOW_DARK_ROWS") != 0;
        uint16_t flags = REGCHG_FORMAT_CHANGE;
        // The axes are handled apart, so a write that changes column bits alone passes 0 for the
        // height. Setting BIN2_COL on 640 columns without dark ones applies a width of 320.
        if (columns) {
            const int64_t wd = cachedWidth(b);
            flags |= window::zeroFlag(wd);
            window::applySize(cam_, apply_, wd, 0);
        }
        if (rows) {
            const int64_t h = cachedHeight(b);
            flags |= window::zeroFlag(h);
            window::applySize(cam_, apply_, 0, h);
        }
        return flags;
    }

    uint16_t dataCompression(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const uint8_t bits = compressionBits(w.value());
        // A depth of 0 means unknown and must not reach the host. The callback is optional, hence
        // the null test.
        if (apply_ && bits != 0 && cam_->updateFrameSize != nullptr)
            cam_->updateFrameSize(cam_, 0, 0, bits, 0);
        // A compression whose sample depth the host does not know is confirmed first: the
        // frames would be unpacked at the depth of before.
        return REGCHG_FORMAT_CHANGE | (bits == 0 ? REGCHG_WARN_UNSUPPORTED_VALUE : 0);
    }

    _zi_camera_t* cam_;
    bool apply_;
};

} // namespace

uint16_t S103_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    const S103Handler handler(cam, pass);
    // The temporary WrittenRegister lives until run returns, and the handler keeps no reference to
    // it.
    return handler.run(reg, WrittenRegister(reg, oldValue, newValue, writableMask));
}

// Operations left null are ones this family does not supply. Designated initializers must follow
// the order in which the members are declared, so keep that order when adding one.
const FamilyModule kS103Module = {
    .name = "ZI-S103",
    .onRegisterChanged = S103_OnRegisterChanged,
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
    .traits = {.gainGroup = sensorctl::GainGroup::Three,
               .gainLimits = sensorctl::GainLimits{15.875f, 1.0f, 0.92f, 2.57f},
               .timing = {.model = sensorctl::TimingModel::RawWindow,
                          .delayOffset = 444,
                          .shutterOverhead = 224,
                          .rowExtra = 121,
                          .noShutterDelay = true},
               .readers = {},
               .syncHold = {}},
};
