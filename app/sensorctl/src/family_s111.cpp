// Family 12 (ZI-S111): the frame follows the window, skip, binning and dark-pixel registers;
// exposure and size settings the system cannot stream are flagged; the feature operations serve
// stills with the strobe.
#include <sensorctl/family_s111.h>
#include <sensorctl/grab_stop.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/sensor_control.h>
#include <sensorctl/sensor_readers.h>

#include "family_module.h"
#include "saved_auto_state.h"
#include "window_rules.h"
#include "write_queue.h"
#include "written_register.h"

#include <algorithm>
#include <memory>
#include <new>

using sensorctl::WrittenRegister;

// The window register holds the size minus one, and the readout keeps one pair out of every skip +
// 1 pairs, hence a pitch of 2 * (skip + 1). The division rounds up, so a partly covered group
// still yields a full pair. With window 2047 and skip 1 the pitch is 4, 2051 / 4 gives 512, and
// the result is 1024; window 2048 gives 1026. The extra dark pixels are added last and so are not
// reduced by skipping.
int32_t S111_OutputSize(uint16_t window, uint16_t skip, int32_t extra) {
    const int32_t pitch = 2 * (int32_t{skip} + 1);
    return (int32_t{window} + 1 + pitch - 1) / pitch * 2 + extra;
}

// Binning shrinks the dark columns that are shown, and codes 2 and 3 give the same 12. A code
// above 3 adds nothing to the width.
int32_t S111_DarkColumns(bool shown, uint16_t columnBinning) {
    if (!shown)
        return 0;
    switch (columnBinning) {
    case 0:
        return 36;
    case 1:
        return 20;
    case 2:
    case 3:
        return 12;
    default:
        return 0;
    }
}

// Dark rows come out of the vertical blanking, whose register also holds its value minus one, and
// are capped at 16. A blanking value of 8 gives 9 rows, while 15 and anything above it give 16.
int32_t S111_DarkRows(bool shown, uint16_t verticalBlank) {
    return shown ? std::min<int32_t>(int32_t{verticalBlank} + 1, 16) : 0;
}

namespace {

// Everything the frame size depends on.
struct Geometry {
    // Both window fields keep the raw register value, size minus one; S111_OutputSize adds the one
    // back.
    uint16_t colWindow = 0;
    uint16_t rowWindow = 0;
    uint16_t colSkip = 0;
    uint16_t rowSkip = 0;
    uint16_t colBin = 0;
    bool showDarkCols = false;
    bool showDarkRows = false;
    uint16_t verticalBlank = 0;

    // Column binning enters the width through the number of dark columns alone; the window part
    // depends on the skip.
    int32_t width() const {
        return S111_OutputSize(colWindow, colSkip, S111_DarkColumns(showDarkCols, colBin));
    }
    int32_t height() const {
        return S111_OutputSize(rowWindow, rowSkip, S111_DarkRows(showDarkRows, verticalBlank));
    }
};

using sensorctl::window::cached;

// ROW_BIN is not read because no size calculation here uses it.
Geometry readGeometry(_zi_camera_t* cam) {
    Geometry g;
    g.colWindow = cached(cam, "COL_WINDOW_SIZE_REG");
    g.rowWindow = cached(cam, "ROW_WINDOW_SIZE_REG");
    g.colSkip = cached(cam, "COL_MODE", "COL_SKIP");
    g.colBin = cached(cam, "COL_MODE", "COL_BIN");
    g.rowSkip = cached(cam, "ROW_MODE", "ROW_SKIP");
    g.showDarkCols = cached(cam, "READ_MODE_1", "SHOW_DARK_COLS") != 0;
    g.showDarkRows = cached(cam, "READ_MODE_2", "SHOW_DARK_ROWS") != 0;
    g.verticalBlank = cached(cam, "VERT_BLANK_REG");
    return g;
}

// Works out the effect of one register write. The returned flags are computed the same way in
// every pass, while the frame size is passed on in the apply pass alone. The WrittenRegister is
// held by reference and must outlive the handler.
class S111Handler {
public:
    S111Handler(_zi_camera_t* cam, const WrittenRegister& w, uint32_t pass)
        : cam_(cam), w_(w), apply_(pass == REGCHG_PASS_APPLY) {}

    // Handlers that use the geometry are reached through load(), which must fill g_ first. The
    // shutter rules do without it, and reset() reads the geometry itself. A register that is not
    // listed has no side effects and returns 0.
    uint16_t run() {
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return load().window(false);
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return load().window(true);
        if (NamesEqual(name, "VERT_BLANK_REG"))
            return load().verticalBlank();
        // The pass is rebuilt from apply_, so any pass other than apply reaches
        // OnChipEnableChanged as a check.
        if (NamesEqual(name, "CONTROL_MODE_REG"))
            return static_cast<uint16_t>(
                OnChipEnableChanged(cam_, w_.reg(), w_.oldValue(), w_.newValue(), w_.writableMask(),
                                    apply_ ? REGCHG_PASS_APPLY : REGCHG_PASS_CHECK));
        // Each half of the shutter checks the other one, and the flag depends on which half was
        // written: the high word reports a combination, the low word a value.
        if (NamesEqual(name, "SHUTTER_WIDTH_HI"))
            return zeroShutter("INTEG_TIME_REG", REGCHG_WARN_UNSUPPORTED_COMBINATION);
        if (NamesEqual(name, "INTEG_TIME_REG"))
            return zeroShutter("SHUTTER_WIDTH_HI", REGCHG_WARN_UNSUPPORTED_VALUE);
        if (NamesEqual(name, "RESET_REG"))
            return reset();
        if (NamesEqual(name, "READ_MODE_1"))
            return load().readMode1();
        if (NamesEqual(name, "READ_MODE_2"))
            return load().readMode2();
        if (NamesEqual(name, "ROW_MODE"))
            return load().rowMode();
        if (NamesEqual(name, "COL_MODE"))
            return load().colMode();
        return 0;
    }

private:
    // The geometry as the registers hold it, with the written register at its effective value.
    S111Handler& load() {
        // The cached registers come first and the written one is then laid over them, so the sizes
        // reflect the new value whether or not the cache holds it yet.
        g_ = readGeometry(cam_);
        const char* name = w_.reg()->unique_desc;
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG")) {
            g_.colWindow = w_.value();
        } else if (NamesEqual(name, "ROW_WINDOW_SIZE_REG")) {
            g_.rowWindow = w_.value();
        } else if (NamesEqual(name, "VERT_BLANK_REG")) {
            g_.verticalBlank = w_.value();
        } else if (NamesEqual(name, "READ_MODE_1")) {
            g_.showDarkCols = w_.after("SHOW_DARK_COLS") != 0;
        } else if (NamesEqual(name, "READ_MODE_2")) {
            g_.showDarkRows = w_.after("SHOW_DARK_ROWS") != 0;
        } else if (NamesEqual(name, "ROW_MODE")) {
            g_.rowSkip = w_.after("ROW_SKIP");
        } else if (NamesEqual(name, "COL_MODE")) {
            g_.colSkip = w_.after("COL_SKIP");
            g_.colBin = w_.after("COL_BIN");
        }
        return *this;
    }

    // REGCHG_WARN_UNSUPPORTED_COMBINATION when the frame exceeds one transfer; the size is still
    // passed on.
    uint16_t transferLimit() const {
        return FrameExceedsTransfer(cam_, g_.width(), g_.height())
                   ? REGCHG_WARN_UNSUPPORTED_COMBINATION
                   : 0;
    }

    // A dimension that the write does not affect is passed as 0 instead of its current size.
    // Outside the apply pass, or without a callback, nothing happens.
    void applySize(bool width, bool height) const {
        if (!apply_ || cam_->updateFrameSize == nullptr)
            return;
        cam_->updateFrameSize(cam_, width ? static_cast<uint32_t>(g_.width()) : 0,
                              height ? static_cast<uint32_t>(g_.height()) : 0, 0, 0);
    }

    // A column window changes the width alone and a row window the height alone, so one flag
    // selects both arguments.
    uint16_t window(bool columns) const {
        if (!w_.registerBitsChanged())
            return 0;
        applySize(columns, !columns);
        return REGCHG_FORMAT_CHANGE | transferLimit();
    }

    // Blanking matters to the frame through the dark rows, so it is ignored while they are hidden.
    // The change is reported even if the cap keeps the height equal, as when going from 20 to 30,
    // which gives 16 rows both times.
    uint16_t verticalBlank() const {
        if (!w_.registerBitsChanged() || !g_.showDarkRows)
            return 0;
        applySize(false, true);
        return REGCHG_FORMAT_CHANGE | transferLimit();
    }

    // A zero shutter width is flagged when the other half of the shutter is zero too.
    uint16_t zeroShutter(const char* otherHalf, uint16_t flag) const {
        // A nonzero half is enough for a usable exposure, so the other register is consulted just
        // for a changed value of zero.
        if (!w_.registerBitsChanged() || w_.value() != 0)
            return 0;
        return cached(cam_, otherHalf) == 0 ? flag : 0;
    }

    // A nonzero value holds the sensor in reset, where it delivers no output. Writing zero
    // releases it, and every cached value is then out of date, hence the request to invalidate the
    // cache and to apply after the write.
    uint16_t reset() {
        if (!w_.registerBitsChanged())
            return 0;
        if (w_.value() != 0)
            return REGCHG_NO_OUTPUT;
        if (apply_) {
            // The cache was invalidated before this pass: the geometry is the sensor's own.
            g_ = readGeometry(cam_);
            applySize(true, true);
        }
        return REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE;
    }

    // One write can change both fields, so their flags are combined. Entering snapshot mode stops
    // the continuous output; leaving it asks for the apply pass to follow the write.
    uint16_t readMode1() const {
        uint16_t flags = 0;
        if (w_.changed("SHOW_DARK_COLS")) {
            applySize(true, false);
            flags |= REGCHG_FORMAT_CHANGE | transferLimit();
        }
        if (w_.changedAnyBit("SNAPSHOT_MODE"))
            flags |= w_.setInNew("SNAPSHOT_MODE") ? REGCHG_NO_OUTPUT : REGCHG_APPLY_AFTER_WRITE;
        return flags;
    }

    uint16_t readMode2() const {
        if (!w_.changed("SHOW_DARK_ROWS"))
            return 0;
        applySize(false, true);
        return REGCHG_FORMAT_CHANGE | transferLimit();
    }

    uint16_t rowMode() const {
        if (!w_.changed("ROW_SKIP"))
            return 0;
        applySize(false, true);
        return REGCHG_FORMAT_CHANGE;
    }

    // Binning counts here only while dark columns are shown, because it alters their number: going
    // from code 0 to 1 takes them from 36 to 20. With them hidden, a binning change leaves the
    // width alone.
    uint16_t colMode() const {
        if (!w_.changed("COL_SKIP") && !(w_.changed("COL_BIN") && g_.showDarkCols))
            return 0;
        applySize(true, false);
        return REGCHG_FORMAT_CHANGE;
    }

    _zi_camera_t* cam_;
    const WrittenRegister& w_;
    bool apply_;
    Geometry g_;
};

} // namespace

uint16_t S111_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return sensorctl::RunRegisterRules<S111Handler>(cam, reg, oldValue, newValue, writableMask,
                                                    pass);
}

// Both directions must skip; skipping in one direction, or binning alone, does not count as
// reduced.
bool S111_IsReducedReadout(_zi_camera_t* cam) {
    return cached(cam, "COL_MODE", "COL_SKIP") != 0 && cached(cam, "ROW_MODE", "ROW_SKIP") != 0;
}

// Any other product, or a null camera, needs no fixup and reports success with nothing queued.
bool S111_BoardFixups(_zi_camera_t* cam, zi_regList_t* list) {
    if (cam == nullptr || cam->productID != ZI_KOTA_2)
        return true;
    // The KOTA2 board takes at most 1534 rows of this sensor, and latches on the other clock
    // edge.
    sensorctl::WriteQueue queue(list);
    // The register value 1533 stands for 1534 rows. A smaller window is left as it is.
    if (cached(cam, "ROW_WINDOW_SIZE_REG") > 1533)
        queue.add("ROW_WINDOW_SIZE_REG", "", 1533);
    return queue.add("PIXEL_CLOCK_CONTROL", "INVERT", 1).ok();
}

// The full set adds the four gains and READ_MODE_1 to the shutter and readout modes of the short
// one. The result is all or nothing: if one register cannot be saved, the partial state is
// released and null is returned, so callers must check for it.
std::unique_ptr<sensorctl::SavedAutoState> S111_SaveAutoState(_zi_camera_t* cam, int32_t full) {
    static constexpr const char* kFull[] = {"INTEG_TIME_REG",  "SHUTTER_WIDTH_HI", "RED_GAIN_REG",
                                            "GREEN1_GAIN_REG", "GREEN2_GAIN_REG",  "BLUE_GAIN_REG",
                                            "ROW_MODE",        "COL_MODE",         "READ_MODE_1"};
    static constexpr const char* kShort[] = {"INTEG_TIME_REG", "SHUTTER_WIDTH_HI", "ROW_MODE",
                                             "COL_MODE"};
    std::unique_ptr<sensorctl::SavedAutoState> saved(new (std::nothrow) sensorctl::SavedAutoState);
    if (!saved || cam == nullptr)
        return nullptr;
    // The lambda is generic because the two name tables are arrays of different length, and taking
    // them by reference keeps that length for the loop.
    auto save = [&](const auto& names) {
        for (const char* name : names) {
            if (!sensorctl::AppendSavedRegister(cam, *saved, name,
                                                sensorctl::RegisterSource::Cache))
                return false;
        }
        return true;
    };
    if (!(full != 0 ? save(kFull) : save(kShort)))
        return nullptr;
    // The restore writes the saved registers back in the reverse order of saving.
    std::reverse(saved->entries.begin(), saved->entries.end());
    return saved;
}

// Prepares a full-resolution flash still by queuing writes on the list. If the sensor already
// reads at full resolution, or the flash is being disabled, there is nothing to prepare and the
// call succeeds.
bool S111_SetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float redGain,
                               float blueGain, zi_regList_t* list) {
    if (cam == nullptr || cam->sensor == nullptr || enable == 0 || !S111_IsReducedReadout(cam))
        return true;
    _zi_sensorControl_t control;
    InitSensorControl(cam, &control);
    bool queued = true;
    if (lampType == 0) {
        // Full-resolution rows take longer: keep the exposure time.
        const uint32_t shutter = uint32_t{cached(cam, "INTEG_TIME_REG")} +
                                 uint32_t{cached(cam, "SHUTTER_WIDTH_HI")} * 65536u;
        // The exposure spans two registers: a high word of 1 and a low word of 100 make 65636. A
        // failure is remembered in queued and not returned at once, so the readout writes below
        // are still queued and the result is reported at the end.
        queued = control.rescaleExposure(&control, shutter, SensorGetShutterDelay(cam), list);
    }
    sensorctl::WriteQueue queue(list);
    // Binning is cleared along with skipping, since either one left in place would keep the
    // readout from being full resolution.
    queue.add("COL_MODE", "COL_SKIP", 0)
        .add("COL_MODE", "COL_BIN", 0)
        .add("ROW_MODE", "ROW_SKIP", 0)
        .add("ROW_MODE", "ROW_BIN", 0);
    if (lampType != 0) {
        // One frame's exposure, at the gains that balance the lamp.
        const uint32_t frame =
            uint32_t{cached(cam, "VERT_BLANK_REG")} + cam->sensor->fullHeight + 1;
        // Green stays at the minimum gain and red and blue are scaled from it, so the lamp is
        // balanced with as little amplification as possible. With a minimum of 1.0 and a redGain
        // of 1.5, red is set to 1.5.
        const float minGain = control.minGain;
        // The low word carries the whole exposure, blanking plus full height plus one: 25 and 1536
        // give 1562. The high word must be cleared with it, because a leftover 1 would add 65536.
        queue.add("INTEG_TIME_REG", "", static_cast<uint16_t>(frame))
            .add("SHUTTER_WIDTH_HI", "", 0)
            .add("RED_GAIN_REG", "", control.gainToCode(&control, minGain * redGain))
            .add("GREEN1_GAIN_REG", "", control.gainToCode(&control, minGain))
            .add("GREEN2_GAIN_REG", "", control.gainToCode(&control, minGain))
            .add("BLUE_GAIN_REG", "", control.gainToCode(&control, minGain * blueGain));
    }
    return queue.ok() && queued;
}

// Lamp type 1 uses the sensor's timed strobe and type 2 the strobe override; both put the sensor
// in snapshot mode. Switching off leaves snapshot mode first and queues the restart last, so that
// the sensor starts again in continuous mode. Other combinations queue nothing.
bool S111_SetFlash(_zi_camera_t* /*cam*/, bool on, uint32_t lampType, zi_regList_t* list) {
    sensorctl::WriteQueue queue(list);
    if (on && lampType == 1) {
        queue.add("READ_MODE_1", "STROBE_ENABLE", 1)
            .add("READ_MODE_1", "STROBE_WIDTH", 0)
            .add("READ_MODE_1", "STROBE_OVERRIDE", 0)
            .add("READ_MODE_1", "SNAPSHOT_MODE", 1);
    } else if (on && lampType == 2) {
        queue.add("READ_MODE_1", "STROBE_ENABLE", 0)
            .add("READ_MODE_1", "STROBE_OVERRIDE", 1)
            .add("READ_MODE_1", "SNAPSHOT_MODE", 1);
    } else if (!on && lampType != 0) {
        queue.add("READ_MODE_1", "SNAPSHOT_MODE", 0)
            .add("READ_MODE_1", "STROBE_OVERRIDE", 0)
            .add("RESTART_REG", "", 1);
    }
    return queue.ok();
}

// The buffer must hold count frames of frameBytes each. The return value is 0 as soon as one frame
// is good, so a caller that needs them all must compare goodFrames with count. It is zeroed before
// the argument checks and is therefore valid on errors too.
int32_t S111_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                             uint8_t flashMode, uint8_t count, uint8_t* goodFrames) {
    if (goodFrames != nullptr)
        *goodFrames = 0;
    if (cam == nullptr || cam->grabFrame == nullptr || buffer == nullptr || count == 0)
        return ZI_CAMERA_ERROR;
    const bool flash = flashMode == 1 || flashMode == 2;
    // The list is needed for flash stills alone, so a failed allocation does not stop a plain
    // grab.
    std::unique_ptr<zi_regList_t> restart(new (std::nothrow) zi_regList_t());
    if (flash && !restart)
        return ZI_CAMERA_ERROR;
    // Allows for failed grabs without looping forever: three frames get at most 16 attempts.
    const uint32_t attempts = 5u * count + 1;
    uint32_t good = 0;
    uint8_t* position = buffer;
    for (uint32_t attempt = 0; attempt < attempts && good < count && !sensorctl::GrabsStopped();
         ++attempt) {
        // The frame in flight when a plain still starts was exposed before it was asked for.
        if (attempt == 0 && flashMode == 0)
            cam->grabFrame(cam, position, frameBytes);
        // In flash mode this frame and its result are both replaced by the snapshot below, which
        // goes to the same position.
        uint16_t result = cam->grabFrame(cam, position, frameBytes);
        if (flash) {
            // One snapshot frame, exposed with the flash.
            SensorSetFlash(cam, true, flashMode, nullptr);
            // The list is reused on every attempt and must be emptied first, so that a single
            // restart is sent. The flash is set up before the restart, which triggers the
            // exposure, and is switched off again even if the grab failed.
            restart->count = 0;
            RegListAdd(restart.get(), "RESTART_REG", "", 1, 0);
            RegListFlush(cam, restart.get());
            result = cam->grabFrame(cam, position, frameBytes);
            SensorSetFlash(cam, false, flashMode, nullptr);
        }
        if (result == 0) {
            // A failed frame leaves the position alone, so the next attempt overwrites it and the
            // good frames stay contiguous. After the last good frame the position does not move,
            // which keeps it inside the buffer.
            ++good;
            if (good < count)
                position += frameBytes;
        }
    }
    if (goodFrames != nullptr)
        *goodFrames = static_cast<uint8_t>(good);
    return good > 0 ? 0 : 1;
}

// The shutterHighWord trait matches the split exposure of SHUTTER_WIDTH_HI and INTEG_TIME_REG used
// above. There is no refreshFormat entry, so that member keeps its default.
const FamilyModule kS111Module = {
    .name = "ZI-S111",
    .onRegisterChanged = S111_OnRegisterChanged,
    .setFlashWhiteBalance = S111_SetFlashWhiteBalance,
    .setFlash = S111_SetFlash,
    .setBaseMatrix = nullptr,
    .saveAutoState = S111_SaveAutoState,
    .grabStillFrames = S111_GrabStillFrames,
    .getAwbZoneSize = nullptr,
    .readDefectBuffer = nullptr,
    .writeDefectBuffer = nullptr,
    .getSkipFlags = nullptr,
    .isReducedReadout = S111_IsReducedReadout,
    .boardFixups = S111_BoardFixups,
    .traits = {.gainGroup = sensorctl::GainGroup::Two,
               .gainLimits = sensorctl::GainLimits{128.0f, 1.5f, 1.0f, 2.0f},
               .digitalGainField = true,
               .shutterHighWord = true,
               .timing = {.model = sensorctl::TimingModel::Sequenced},
               .readers = {.pixelClockDivider = sensorctl::PixelClockDivider::DivideField},
               .syncHold = {.reg = "CONTROL_MODE_REG", .field = "SYNC"}},
};
