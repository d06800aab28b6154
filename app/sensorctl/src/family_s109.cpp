// Families 9 (ZI-S109) and 7 (ZI-S107). Their handlers differ only in how a skipped width is
// rounded and in family 9's flag for an odd width; the feature operations are shared, except
// that family 7's flash white balance also sets the column amplifiers' bias on version 0.
#include <sensorctl/family_s109.h>
#include <sensorctl/grab_stop.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/sensor_control.h>
#include <sensorctl/sensor_readers.h>

#include "family_module.h"
#include "window_rules.h"
#include "written_register.h"

#include <new>
#include <utility>
#include <vector>

using sensorctl::WrittenRegister;
namespace window = sensorctl::window;

namespace {

// The skip and dark-row bits of both read modes.
struct ReadModes {
    // Kept apart by register, because a write to one register takes its own bits from the write
    // and the other register's bits from the cache.
    bool col2 = false, row2 = false, darkRows = false;           // READ_MODE_2
    bool col4 = false, row4 = false, col8 = false, row8 = false; // READ_MODE_1

    // The largest skip wins when several bits are set, so col8 together with col2 gives 8. The 0
    // for no skipping is a marker that the size functions test before they divide.
    uint16_t colFactor() const { return col8 ? 8 : col4 ? 4 : col2 ? 2 : 0; }
    uint16_t rowFactor() const { return row8 ? 8 : row4 ? 4 : row2 ? 2 : 0; }
};

// Lives for one register notification. It works out the frame size as it will be after the write,
// combining the written value with cached values of the other registers, and returns the REGCHG
// flags. The host's size is passed on with apply_, so other passes can compute flags without
// claiming the apply pass.
class S109Handler {
public:
    S109Handler(_zi_camera_t* cam, uint32_t pass, bool family7)
        : cam_(cam), apply_(pass == REGCHG_PASS_APPLY), family7_(family7) {}

    // Dispatches on the register's name. A register not listed has no effect on the frame and
    // gives 0. Chip enable goes to the common handler, which needs the raw values and the pass
    // rather than the decoded write.
    uint16_t run(const zi_reg_t* reg, uint32_t oldValue, uint32_t newValue, uint32_t writable,
                 uint32_t pass) {
        const char* name = reg->unique_desc;
        const WrittenRegister w(reg, oldValue, newValue, writable);
        if (NamesEqual(name, "ROW_WINDOW_SIZE_REG"))
            return rowWindow(w);
        if (NamesEqual(name, "COL_WINDOW_SIZE_REG"))
            return colWindow(w);
        if (NamesEqual(name, "CONTROL_MODE_REG") || NamesEqual(name, "CHIP_ENABLE_REG"))
            return static_cast<uint16_t>(
                OnChipEnableChanged(cam_, reg, oldValue, newValue, writable, pass));
        if (NamesEqual(name, "RESET_REG"))
            return reset(w);
        if (NamesEqual(name, "READ_MODE_1"))
            return readMode1(w);
        if (NamesEqual(name, "READ_MODE_2"))
            return readMode2(w);
        return 0;
    }

private:
    // Reads both registers from the cache. A handler for one of them must overwrite that
    // register's bits with the values after the write, as readMode1 and readMode2 do, or it would
    // size the frame from stale bits.
    ReadModes cachedModes() const {
        ReadModes m;
        m.col2 = window::cached(cam_, "READ_MODE_2", "COLUMN_SKIP") != 0;
        m.row2 = window::cached(cam_, "READ_MODE_2", "ROW_SKIP") != 0;
        m.darkRows = window::cached(cam_, "READ_MODE_2", "DARK_ROWS") != 0;
        m.col4 = window::cached(cam_, "READ_MODE_1", "COLUMN_SKIP_4") != 0;
        m.row4 = window::cached(cam_, "READ_MODE_1", "ROW_SKIP_4") != 0;
        m.col8 = window::cached(cam_, "READ_MODE_1", "COLUMN_SKIP_8") != 0;
        m.row8 = window::cached(cam_, "READ_MODE_1", "ROW_SKIP_8") != 0;
        return m;
    }
    // The window register holds the size minus one. With register 1280 (n = 1281) and skip 2,
    // family 7 gives 640 + 1 = 641 and family 9 drops the remainder and gives 640. Dark rows add
    // no columns, hence the false.
    int32_t width(uint16_t windowRegister, const ReadModes& m) const {
        const uint16_t factor = m.colFactor();
        if (family7_)
            return S109_SkippedRows(windowRegister, factor, false);
        const uint16_t n = static_cast<uint16_t>(windowRegister + 1);
        return factor == 0 ? n : n / factor;
    }
    // Both families round the height the same way, so there is no family test here.
    int32_t height(uint16_t windowRegister, const ReadModes& m) const {
        return S109_SkippedRows(windowRegister, m.rowFactor(), m.darkRows);
    }
    int32_t cachedWidth(const ReadModes& m) const {
        return width(window::cached(cam_, "COL_WINDOW_SIZE_REG"), m);
    }
    int32_t cachedHeight(const ReadModes& m) const {
        return height(window::cached(cam_, "ROW_WINDOW_SIZE_REG"), m);
    }
    uint16_t sizeFlags(int32_t w, int32_t h) const { return window::sizeFlags(cam_, w, h); }
    static uint16_t zeroFlag(int32_t size) { return window::zeroFlag(size); }
    // Handlers pass 0 for the axis that their write does not affect, as in applySize(0, h) for a
    // row change.
    void applySize(int32_t w, int32_t h) const { sensorctl::window::applySize(cam_, apply_, w, h); }

    // The new height comes from the written value and the width from the cache, so that the flags
    // judge the complete frame although just one axis changed.
    uint16_t rowWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const ReadModes m = cachedModes();
        const int32_t h = height(w.value(), m);
        applySize(0, h);
        return REGCHG_FORMAT_CHANGE | sizeFlags(cachedWidth(m), h);
    }

    uint16_t colWindow(const WrittenRegister& w) const {
        if (!w.registerBitsChanged())
            return 0;
        const ReadModes m = cachedModes();
        const int32_t wd = width(w.value(), m);
        applySize(wd, 0);
        uint16_t flags = REGCHG_FORMAT_CHANGE | sizeFlags(wd, cachedHeight(m));
        // The test is on the width after skipping, not on the window. Register 1281 gives n =
        // 1282, and skip 2 leaves 641, which is odd and draws the warning, while the same window
        // without skipping does not.
        if (!family7_ && (wd & 1) != 0)
            flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
        return flags;
    }

    uint16_t reset(const WrittenRegister& w) const {
        const uint16_t flags = window::resetFlags(w);
        // The frame is sized again when the reset flags ask for an apply after the write, and just
        // in the apply pass. Both axes come from the cache, since this write carries neither of
        // them.
        if (apply_ && (flags & REGCHG_APPLY_AFTER_WRITE)) {
            const ReadModes m = cachedModes();
            applySize(cachedWidth(m), cachedHeight(m));
        }
        return flags;
    }

    // Handles columns, rows and snapshot mode in turn, and one write may touch all three, so the
    // flags are gathered with |=. The READ_MODE_2 bits stay as cached.
    uint16_t readMode1(const WrittenRegister& w) const {
        uint16_t flags = 0;
        ReadModes m = cachedModes();
        m.col4 = w.after("COLUMN_SKIP_4") != 0;
        m.row4 = w.after("ROW_SKIP_4") != 0;
        m.col8 = w.after("COLUMN_SKIP_8") != 0;
        m.row8 = w.after("ROW_SKIP_8") != 0;
        // A bit counts when it is being set or was set.
        auto counts = [&](const char* field) {
            // Looking at the old value too means that going from skip 4 to skip 8 in one write
            // counts as both: by4 through the old bit and by8 through the new one, which gives
            // REGCHG_WARN_UNSUPPORTED_VALUE.
            return w.setInNewWritable(field) || w.setInOld(field);
        };
        if (w.changed("COLUMN_SKIP_4") || w.changed("COLUMN_SKIP_8")) {
            const bool by4 = counts("COLUMN_SKIP_4");
            const bool by8 = counts("COLUMN_SKIP_8");
            if (by4 && by8)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            if ((by4 || by8) && m.col2)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            // The size uses the bits after the write, unlike the warnings above. Going from skip 4
            // to 8 with column register 1279 gives 1280 / 8 = 160.
            const int32_t wd = cachedWidth(m);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(wd);
            applySize(wd, 0);
        }
        if (w.changed("ROW_SKIP_4") || w.changed("ROW_SKIP_8")) {
            const bool by4 = counts("ROW_SKIP_4");
            const bool by8 = counts("ROW_SKIP_8");
            if (by4 && by8)
                flags |= REGCHG_WARN_UNSUPPORTED_VALUE;
            if ((by4 || by8) && m.row2)
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            const int32_t h = cachedHeight(m);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(h);
            applySize(0, h);
        }
        // Entering snapshot mode stops the free-running output, so the caller is told to expect
        // none. Leaving it asks for an apply after the write instead.
        if (w.changedAnyBit("SNAPSHOT_MODE"))
            flags |= w.setInNew("SNAPSHOT_MODE") ? REGCHG_NO_OUTPUT : REGCHG_APPLY_AFTER_WRITE;
        return flags;
    }

    // Every step sizes the frame from the bits after the write, so one write that changes a
    // skip bit and the dark rows together ends with the size the sensor puts out.
    uint16_t readMode2(const WrittenRegister& w) const {
        uint16_t flags = 0;
        ReadModes m = cachedModes();
        m.col2 = w.after("COLUMN_SKIP") != 0;
        m.row2 = w.after("ROW_SKIP") != 0;
        m.darkRows = w.after("DARK_ROWS") != 0;
        if (w.changed("COLUMN_SKIP")) {
            // Warns when skip 2 is on after the write together with a cached larger skip. Clearing
            // the bit brings no warning, which differs from readMode1, where the old bit counts as
            // well. The width still follows the larger factor.
            if (m.col2 && (m.col4 || m.col8))
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            const int32_t wd = cachedWidth(m);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(wd);
            applySize(wd, 0);
        }
        if (w.changed("ROW_SKIP")) {
            if (m.row2 && (m.row4 || m.row8))
                flags |= REGCHG_WARN_UNSUPPORTED_COMBINATION;
            const int32_t h = cachedHeight(m);
            flags |= REGCHG_FORMAT_CHANGE | zeroFlag(h);
            applySize(0, h);
        }
        // Dark rows add 15 to the height after skipping: row register 1023 with skip 2 gives 512,
        // and 527 with dark rows. If ROW_SKIP changed in the same write, the height was already
        // computed with them, and this step repeats the same value.
        if (w.changed("DARK_ROWS")) {
            const int32_t h = cachedHeight(m);
            flags |= REGCHG_FORMAT_CHANGE | sizeFlags(cachedWidth(m), h);
            applySize(0, h);
        }
        return flags;
    }

    // Borrowed for the length of one call and never freed here.
    _zi_camera_t* cam_;
    bool apply_;
    bool family7_;
};

// Common entry of both families. The null checks belong here because the handler uses reg and the
// sensor without testing them again.
uint16_t onRegisterChanged(bool family7, _zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                           uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    if (cam == nullptr || cam->sensor == nullptr || reg == nullptr)
        return 0;
    S109Handler handler(cam, pass, family7);
    return handler.run(reg, oldValue, newValue, writableMask, pass);
}

bool cachedSet(_zi_camera_t* cam, const char* reg, const char* field) {
    return GetBitfieldValue(cam, reg, field, true) != 0;
}

// Queues a write and tells whether it was queued.
bool queue(zi_regList_t* list, const char* reg, const char* field, uint16_t value) {
    return RegListAdd(list, reg, field, value, 0) == RegListAddStatus::Added;
}

// Queues the change from a skipped read-out to a full one and carries the exposure over. With
// enable 0, or when the read-out is not reduced, nothing needs to change and the answer is true
// with an empty contribution. Lamp type 0 keeps the exposure time; any other type sets the
// integration time and the colour gains.
bool flashWhiteBalance(bool family7, _zi_camera_t* cam, uint8_t enable, uint8_t lampType,
                       float redGain, float blueGain, zi_regList_t* list) {
    if (list == nullptr)
        return false;
    if (!enable || !S109_IsReducedReadout(cam))
        return true;
    // A temporary control record for the family's conversions.
    _zi_sensorControl_t rec;
    // The record supplies the conversion functions and minGain. Either function may be null, so
    // each is tested before use, and a missing one skips its step without turning the result
    // false.
    InitSensorControl(cam, &rec);
    bool all = true;
    // All six bits are cleared, not just the pair in use, because a single remaining bit would
    // still skip on one axis. The queue call stands before && all so that a failure does not keep
    // later fields out of the list.
    for (const auto& [reg, field] :
         {std::pair{"READ_MODE_2", "COLUMN_SKIP"}, std::pair{"READ_MODE_2", "ROW_SKIP"},
          std::pair{"READ_MODE_1", "ROW_SKIP_4"}, std::pair{"READ_MODE_1", "COLUMN_SKIP_4"},
          std::pair{"READ_MODE_1", "COLUMN_SKIP_8"}, std::pair{"READ_MODE_1", "ROW_SKIP_8"}})
        all = queue(list, reg, field, 0) && all;
    if (lampType == 0) {
        // The same exposure time at full read-out.
        if (rec.rescaleExposure != nullptr)
            all = rec.rescaleExposure(&rec, SensorGetShutterWidth(cam), SensorGetShutterDelay(cam),
                                      list) &&
                  all;
        // Family 9 is finished here. Family 7 goes on to the bias step, which applies to every
        // lamp type, and then skips the block for the other lamps.
        if (!family7)
            return all;
    }
    if (family7 && cam->sensor->sensorVersion == 0)
        all = queue(list, "DAC_CONTROL_2_REG", "", 0) && all;
    if (lampType != 0) {
        // Covers the full frame height plus the vertical blanking and one more row: blanking 25
        // and full height 1024 give 1050. The sum is cut to the register's 16 bits.
        const uint16_t integration = static_cast<uint16_t>(
            GetBitfieldValue(cam, "VERT_BLANK_REG", "", true) + cam->sensor->fullHeight + 1);
        all = queue(list, "INTEG_TIME_REG", "", integration) && all;
        if (rec.gainToCode != nullptr) {
            // The gains are factors over minGain. Both greens stay at minGain as the reference,
            // and red and blue are scaled from it, so redGain 1.5 with minGain 1 asks for the code
            // of 1.5.
            all =
                queue(list, "RED_GAIN_REG", "", rec.gainToCode(&rec, rec.minGain * redGain)) && all;
            all = queue(list, "GREEN1_GAIN_REG", "", rec.gainToCode(&rec, rec.minGain)) && all;
            all = queue(list, "GREEN2_GAIN_REG", "", rec.gainToCode(&rec, rec.minGain)) && all;
            all = queue(list, "BLUE_GAIN_REG", "", rec.gainToCode(&rec, rec.minGain * blueGain)) &&
                  all;
        }
    }
    return all;
}

// Writes one whole register at once through a temporary list.
bool writeNow(_zi_camera_t* cam, const char* reg, uint16_t value) {
    // A failed allocation gives a null pointer rather than an exception and is reported as false.
    // The list is released on each return path.
    std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t());
    if (!list || !queue(list.get(), reg, "", value))
        return false;
    return RegListFlush(cam, list.get()) == 1;
}

} // namespace

// Adds one row when n is odd, whatever the factor: n = 1025 with factor 4 gives 256 + 1 = 257, and
// n = 1026 gives 256. A factor of 0 means no skipping and leaves n as it is. Register 65535 wraps
// to n = 0, which the handlers' zero flag is there to report. The 15 dark rows are added last, so
// they are not divided.
uint16_t S109_SkippedRows(uint16_t windowRegister, uint16_t factor, bool darkRows) {
    const uint16_t n = static_cast<uint16_t>(windowRegister + 1);
    uint16_t rows = n;
    if (factor != 0)
        rows = static_cast<uint16_t>(n / factor + (n & 1));
    return static_cast<uint16_t>(rows + (darkRows ? 15 : 0));
}

uint16_t S109_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return onRegisterChanged(false, cam, reg, oldValue, newValue, writableMask, pass);
}

uint16_t S107_OnRegisterChanged(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                uint32_t newValue, uint32_t writableMask, uint32_t pass) {
    return onRegisterChanged(true, cam, reg, oldValue, newValue, writableMask, pass);
}

// Both axes must skip by the same factor. Columns by 2 with rows by 4 match none of the pairs, so
// that is not a reduced read-out and flashWhiteBalance leaves it alone. The bits come from the
// cache.
bool S109_IsReducedReadout(_zi_camera_t* cam) {
    return (cachedSet(cam, "READ_MODE_2", "COLUMN_SKIP") &&
            cachedSet(cam, "READ_MODE_2", "ROW_SKIP")) ||
           (cachedSet(cam, "READ_MODE_1", "COLUMN_SKIP_4") &&
            cachedSet(cam, "READ_MODE_1", "ROW_SKIP_4")) ||
           (cachedSet(cam, "READ_MODE_1", "COLUMN_SKIP_8") &&
            cachedSet(cam, "READ_MODE_1", "ROW_SKIP_8"));
}

bool S109_SetFlashWhiteBalance(_zi_camera_t* cam, uint8_t enable, uint8_t lampType, float redGain,
                               float blueGain, zi_regList_t* list) {
    return flashWhiteBalance(false, cam, enable, lampType, redGain, blueGain, list);
}

bool S107_SetFlashWhiteBalance(_zi_camera_t* cam, uint8_t enable, uint8_t lampType, float redGain,
                               float blueGain, zi_regList_t* list) {
    return flashWhiteBalance(true, cam, enable, lampType, redGain, blueGain, list);
}

// Queues the snapshot and strobe bits for one flash mode. Mode 0 needs nothing and is a success.
// Switching on with a mode other than 1 or 2 also queues nothing and returns true, while switching
// off acts for any nonzero mode.
bool S107_SetFlash(_zi_camera_t* /*cam*/, bool on, uint8_t flashMode, zi_regList_t* list) {
    if (list == nullptr)
        return false;
    if (flashMode == 0)
        return true;
    bool all = true;
    auto readMode1 = [&](const char* field, uint16_t value) {
        all = queue(list, "READ_MODE_1", field, value) && all;
    };
    // Snapshot mode and the strobe override are cleared before the restart is queued, so that the
    // restarted read-out runs free instead of waiting for a trigger.
    if (!on) {
        readMode1("SNAPSHOT_MODE", 0);
        readMode1("STROBE_OVERRIDE", 0);
        all = queue(list, "RESTART_REG", "", 1) && all;
    } else if (flashMode == 1) {
        readMode1("SNAPSHOT_MODE", 1);
        readMode1("STROBE_ENABLE", 1);
        readMode1("STROBE_WIDTH", 0);
        readMode1("STROBE_OVERRIDE", 0);
    } else if (flashMode == 2) {
        readMode1("SNAPSHOT_MODE", 1);
        readMode1("STROBE_ENABLE", 0);
        readMode1("STROBE_OVERRIDE", 1);
    }
    return all;
}

// Records cached register values for a later restore and changes nothing on the sensor. The caller
// owns the result; null means there was no camera or sensor, or no memory. The order of the
// entries matters, because it is the order of writing back.
std::unique_ptr<sensorctl::SavedAutoState> S109_SaveAutoState(_zi_camera_t* cam, uint8_t option) {
    if (cam == nullptr || cam->sensor == nullptr)
        return nullptr;
    std::unique_ptr<sensorctl::SavedAutoState> saved(new (std::nothrow) sensorctl::SavedAutoState);
    if (!saved)
        return nullptr;
    saved->sensorType = cam->sensor->sensorType;
    // In the order the restore writes them: the read modes first, the exposure last.
    std::vector<const char*> names = {"READ_MODE_2", "READ_MODE_1"};
    // The four colour gains are saved on request, and they go between the read modes and the
    // integration time.
    if (option != 0)
        names.insert(names.end(),
                     {"BLUE_GAIN_REG", "GREEN2_GAIN_REG", "GREEN1_GAIN_REG", "RED_GAIN_REG"});
    names.push_back("INTEG_TIME_REG");
    // The flash white balance of family 7 may zero the amplifiers' bias: it comes back too.
    if (cam->sensor->sensorType == ZI_S107)
        names.push_back("DAC_CONTROL_2_REG");
    // The names are string literals, so a pointer to one stays valid after this local vector is
    // gone.
    for (const char* name : names) {
        if (!SensorHasRegister(cam, name))
            continue; // nothing to write back
        saved->entries.push_back({name, "", GetBitfieldValue(cam, name, "", true)});
    }
    return saved;
}

// Grabs up to count frames, one after another, into buffer, which must hold count times
// frameBytes. Used by both families. Failed grabs are tried again within a common limit, so a few
// bad frames do not spoil the whole series.
int32_t S107_GrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                             uint8_t flashMode, uint8_t count, uint8_t* goodFrames) {
    if (goodFrames != nullptr)
        *goodFrames = 0;
    // An unknown flash mode would grab nothing and report a result never set.
    if (cam == nullptr || cam->grabFrame == nullptr || buffer == nullptr || count == 0 ||
        flashMode > 2)
        return ZI_CAMERA_ERROR;
    // The limit is shared by all frames: count 3 allows 16 attempts, which one stubborn frame may
    // use up alone. Without it a sensor that never delivers would keep the loop going.
    const uint32_t maxTries = 5u * count + 1u;
    uint32_t good = 0;
    int32_t last = ZI_CAMERA_ERROR;
    uint8_t* position = buffer;
    // The stop request is looked at before each attempt, not inside one, so a flash attempt that
    // has begun still reaches the step that switches the flash off.
    for (uint32_t attempt = 0; attempt < maxTries && good < count && !sensorctl::GrabsStopped();
         ++attempt) {
        if (flashMode == 0) {
            // The frame in progress when the still was asked for is not taken.
            if (attempt == 0)
                cam->grabFrame(cam, position, frameBytes);
            last = cam->grabFrame(cam, position, frameBytes);
        } else {
            // This frame goes to the same place as the still and is overwritten by it, and its
            // result is ignored. The trigger must follow the flash setup, because that setup puts
            // the sensor in snapshot mode. The flash is switched off whether or not the grab
            // succeeded.
            cam->grabFrame(cam, position, frameBytes);
            SensorSetFlash(cam, true, flashMode, nullptr);
            writeNow(cam, "RESTART_REG", 1); // the trigger of one snapshot
            last = cam->grabFrame(cam, position, frameBytes);
            SensorSetFlash(cam, false, flashMode, nullptr);
        }
        if (last == 0) {
            ++good;
            // The position moves on after a good frame alone, so the next attempt overwrites a bad
            // one and the good frames lie without gaps.
            position += frameBytes;
        }
    }
    if (goodFrames != nullptr)
        *goodFrames = static_cast<uint8_t>(good);
    // One good frame is enough for 0, so callers must read goodFrames to learn whether the series
    // is complete. With none, the result is that of the last grab, or ZI_CAMERA_ERROR if a stop
    // came before the first attempt.
    return good > 0 ? 0 : last;
}

namespace {

// Reduces enable to 1 or 0 before it is narrowed, since a plain cast to eight bits would turn 256
// into 0. Unlike the adapter of family 11, this one passes the gains on.
bool moduleFlashWhiteBalance9(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float red,
                              float blue, zi_regList_t* list) {
    return S109_SetFlashWhiteBalance(cam, enable != 0 ? 1 : 0, static_cast<uint8_t>(lampType), red,
                                     blue, list);
}

bool moduleFlashWhiteBalance7(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float red,
                              float blue, zi_regList_t* list) {
    return S107_SetFlashWhiteBalance(cam, enable != 0 ? 1 : 0, static_cast<uint8_t>(lampType), red,
                                     blue, list);
}

// A plain cast would turn 0x101 into mode 1 and fire the strobe. As 0xFF it matches neither mode
// when switching on, and switching off still clears the snapshot and override bits.
bool moduleSetFlash(_zi_camera_t* cam, bool on, uint32_t flashMode, zi_regList_t* list) {
    // A mode beyond 8 bits is no mode of these sensors.
    return S107_SetFlash(cam, on, flashMode > 0xFF ? 0xFF : static_cast<uint8_t>(flashMode), list);
}

// Reduces option to 1 or 0, so a value such as 256 still asks for the gains after narrowing.
std::unique_ptr<sensorctl::SavedAutoState> moduleSaveAutoState(_zi_camera_t* cam, int32_t option) {
    return S109_SaveAutoState(cam, option != 0 ? 1 : 0);
}

} // namespace

// Takes the flash and still-frame operations that carry the S107 name, which both families share.
// The readers keep their defaults, and refreshFormat and stillFrameBytes are not set for this
// family. The sync hold uses the SYNC field of CONTROL_MODE_REG.
const FamilyModule kS109Module = {
    .name = "ZI-S109",
    .onRegisterChanged = S109_OnRegisterChanged,
    .setFlashWhiteBalance = moduleFlashWhiteBalance9,
    .setFlash = moduleSetFlash,
    .setBaseMatrix = nullptr,
    .saveAutoState = moduleSaveAutoState,
    .grabStillFrames = S107_GrabStillFrames,
    .getAwbZoneSize = nullptr,
    .readDefectBuffer = nullptr,
    .writeDefectBuffer = nullptr,
    .getSkipFlags = nullptr,
    .isReducedReadout = S109_IsReducedReadout,
    .boardFixups = nullptr,
    .traits = {.gainGroup = sensorctl::GainGroup::One,
               .gainLimits = sensorctl::GainLimits{15.0f, 1.0f, 1.0f, 2.4f},
               .timing = {.model = sensorctl::TimingModel::RawBlankMin,
                          .delayOffset = 617,
                          .shutterOverhead = 180,
                          .rowExtra = 306,
                          .minBlank = 17},
               .readers = {},
               .syncHold = {.reg = "CONTROL_MODE_REG", .field = "SYNC"}},
};

// Differs from family 9 in the name, the register handler, the flash white balance, the gain
// limits and the timing. Delay offset, row extra and minimum blanking have their own values here,
// and longShutterFloor is switched on.
const FamilyModule kS107Module = {
    .name = "ZI-S107",
    .onRegisterChanged = S107_OnRegisterChanged,
    .setFlashWhiteBalance = moduleFlashWhiteBalance7,
    .setFlash = moduleSetFlash,
    .setBaseMatrix = nullptr,
    .saveAutoState = moduleSaveAutoState,
    .grabStillFrames = S107_GrabStillFrames,
    .getAwbZoneSize = nullptr,
    .readDefectBuffer = nullptr,
    .writeDefectBuffer = nullptr,
    .getSkipFlags = nullptr,
    .isReducedReadout = S109_IsReducedReadout,
    .boardFixups = nullptr,
    .traits = {.gainGroup = sensorctl::GainGroup::One,
               .gainLimits = sensorctl::GainLimits{15.0f, 1.5f, 1.0f, 2.0f},
               .timing = {.model = sensorctl::TimingModel::RawBlankMin,
                          .delayOffset = 548,
                          .shutterOverhead = 180,
                          .rowExtra = 225,
                          .minBlank = 19,
                          .longShutterFloor = true},
               .readers = {},
               .syncHold = {.reg = "CONTROL_MODE_REG", .field = "SYNC"}},
};
