/*
 * Stands between the control pages and the camera: register and bitfield access, nested holds on
 * the video, and register watching go through it. Init must come first, as it copies in the camera
 * and the callbacks the other methods work with. Bitfield writes go through ReadRegister and
 * WriteRegister, and the latter brackets the hardware call with a pause. The BeginEnd methods keep
 * counts, so brackets can nest. Failures gather as text in failures_ until TakeFailures collects
 * them.
 */
#include "pages/sensor_control_core.h"

#include "imaging/color_pipe.h"
#include "pages/bitfield_math.h"
#include "pages/page_table.h"

#include "sensorctl/feature_dispatch.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_access.h"
#include "shell/register_watch_list.h"

#include <memory>
#include <new>

namespace zi::pages {

namespace {
std::string nameOrEmpty(const char* name) {
    return name ? std::string(name) : std::string();
}
} // namespace

SensorControlCore::~SensorControlCore() {
    // Otherwise the watch list would keep entries for a window whose core is gone.
    RemoveWatchers();
}

bool SensorControlCore::Init(const shell::SensorControlContext* context) {
    if (context == nullptr)
        return false;
    camera_ = context->camera;
    colorPipe_ = context->colorPipe;
    watchList_ = context->watchList;
    pfnReadRegister_ = context->pfnReadRegister;
    pfnWriteRegister_ = context->pfnWriteRegister;
    pfnTrackRegister_ = context->pfnTrackRegister;
    pfnGetVideoState_ = context->pfnGetVideoState;
    pfnSetVideoState_ = context->pfnSetVideoState;
    pfnBoardSkipped_ = context->pfnBoardSkipped;
    initialised_ = true;
    return true;
}

bool SensorControlCore::SoftwareColorProcessing() const {
    if (camera_ == nullptr || colorPipe_ == nullptr)
        return false;
    return SoftwareColorPagesFit(zi_IsSOC(camera_) != 0, colorPipe_->socBypassActive.load());
}

int SensorControlCore::SensorFamily() const {
    const zi_sensor_t* sensor = Sensor();
    return sensor ? sensor->sensorType : -1;
}

void SensorControlCore::BeginEndUpdating(bool begin) {
    updatingCount_ += begin ? 1 : -1;
}

void SensorControlCore::BeginEndPause(bool begin) {
    if (!pfnSetVideoState_ || !pfnGetVideoState_)
        return;
    // Sampled before the count moves, at the outermost begin, so that a video paused beforehand
    // stays paused after the last end. With two nested brackets the count runs 1, 2, 1, 0, and the
    // video resumes at 0.
    if (pauseCount_ == 0)
        wasPaused_ = pfnGetVideoState_(shell::VIDEO_STATE_PAUSED) != 0;
    pauseCount_ += begin ? 1 : -1;
    if (pauseCount_ <= 0 && !wasPaused_)
        pfnSetVideoState_(shell::VIDEO_STATE_PAUSED, 0);
    else
        pfnSetVideoState_(shell::VIDEO_STATE_PAUSED, 1);
}

void SensorControlCore::BeginEndVideoStop(bool begin) {
    if (!pfnSetVideoState_ || !pfnGetVideoState_)
        return;
    if (begin) {
        // Inside a bracket that stopped the stream the stream is not running, yet the inner
        // bracket must still count, or its end would restart the stream under the outer one.
        if (videoStopCount_ == 0 && pfnGetVideoState_(shell::VIDEO_STATE_RUNNING) == 0)
            return;
        ++videoStopCount_;
    } else {
        // A begin on a stream that was not running was not counted, so its end finds 0 here and
        // must not start the stream.
        if (videoStopCount_ == 0)
            return;
        --videoStopCount_;
    }
    // Nested begins count 1, 2 and their ends 1, 0: the stream stops at the first begin and
    // restarts at the last end. The test of begin keeps an inner end that returns to 1 from
    // stopping it again.
    if (videoStopCount_ == 1 && begin)
        pfnSetVideoState_(shell::VIDEO_STATE_STOPPED, 0);
    else if (videoStopCount_ == 0)
        pfnSetVideoState_(shell::VIDEO_STATE_RUNNING, 0);
}

void SensorControlCore::BeginEndSyncHold(bool begin) {
    // The count changes whatever happens below, so begins and ends always pair up.
    syncHoldCount_ += begin ? 1 : -1;
    if (camera_ == nullptr)
        return;
    std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t());
    if (!list) {
        fail("no memory for the synchronised-change hold");
        return;
    }
    list->count = 0;
    // SensorSyncHold gets the hold state after this change, so an inner end still passes true;
    // what it leaves in the list is then written through this class.
    SensorSyncHold(camera_, syncHoldCount_ > 0, list.get());
    ReplayRegisterList(list.get());
}

bool SensorControlCore::HasPagedAddresses() const {
    const zi_sensor_t* sensor = Sensor();
    return sensor != nullptr && sensor->addr_space != nullptr;
}

bool SensorControlCore::HasRegister(const char* reg) const {
    return reg != nullptr && FindSensorRegister(camera_, reg) != nullptr;
}

bool SensorControlCore::HasBitfield(const char* reg, const char* bitfield) const {
    if (reg == nullptr || bitfield == nullptr || *bitfield == '\0')
        return false;
    return FindRegisterBitfield(FindSensorRegister(camera_, reg), bitfield) != nullptr;
}

std::optional<uint16_t> SensorControlCore::ReadRegister(const char* reg, bool useCache) {
    if (!HasRegister(reg)) {
        fail("unknown register " + nameOrEmpty(reg));
        return std::nullopt;
    }
    if (!pfnReadRegister_) {
        fail("no way to read " + nameOrEmpty(reg));
        return std::nullopt;
    }
    std::optional<uint16_t> value = pfnReadRegister_(reg, useCache);
    // A board that does not answer was told of once, naming it: the page adds nothing.
    if (!value && !BoardSkipped())
        fail("reading " + nameOrEmpty(reg) + " failed");
    return value;
}

// Reads like ReadRegister but records no failure, so a repeated poll does not fill failures_.
std::optional<uint16_t> SensorControlCore::PollRegister(const char* reg, bool useCache) {
    if (!HasRegister(reg) || !pfnReadRegister_)
        return std::nullopt;
    return pfnReadRegister_(reg, useCache);
}

std::optional<uint16_t> SensorControlCore::ReadBitfield(const char* reg, const char* bitfield,
                                                        bool useCache) {
    const zi_bitfield_t* field = FindRegisterBitfield(FindSensorRegister(camera_, reg), bitfield);
    if (field == nullptr) {
        fail("unknown bitfield " + nameOrEmpty(reg) + "." + nameOrEmpty(bitfield));
        return std::nullopt;
    }
    std::optional<uint16_t> value = ReadRegister(reg, useCache);
    if (!value)
        return std::nullopt;
    return ExtractBitfield(*value, field->bitmask);
}

bool SensorControlCore::WriteRegister(const char* reg, uint16_t value) {
    if (!HasRegister(reg)) {
        fail("unknown register " + nameOrEmpty(reg));
        return false;
    }
    if (!pfnWriteRegister_) {
        fail("no way to write " + nameOrEmpty(reg));
        return false;
    }
    bool written = false;
    {
        // The inner scope ends this pause before the listener below is called.
        PauseGuard pause(*this);
        written = pfnWriteRegister_(reg, value);
    }
    // A write that the callback refuses adds no failure text; the caller learns of it from the
    // false result, and the listener is told if the board is being skipped.
    if (!written && BoardSkipped() && skippedWriteListener_)
        skippedWriteListener_();
    return written;
}

BitfieldWrite SensorControlCore::WriteBitfield(const char* reg, const char* bitfield,
                                               uint32_t value) {
    const zi_bitfield_t* field = FindRegisterBitfield(FindSensorRegister(camera_, reg), bitfield);
    if (field == nullptr) {
        fail("unknown bitfield " + nameOrEmpty(reg) + "." + nameOrEmpty(bitfield));
        return BitfieldWrite::NoBitfield;
    }
    // The register's other bits are carried over from this value, which may come from the cache;
    // without it nothing is written.
    const std::optional<uint16_t> old = ReadRegister(reg, true);
    if (!old)
        return BitfieldWrite::ReadFailed;
    const BitfieldInsert insert = InsertBitfield(*old, field->bitmask, value);
    if (!WriteRegister(reg, insert.registerValue))
        return BitfieldWrite::WriteFailed;
    // Clipped still means that the register was written.
    return insert.clipped ? BitfieldWrite::Clipped : BitfieldWrite::Written;
}

void SensorControlCore::TrackRegister(const char* reg) {
    if (pfnTrackRegister_ && camera_ && reg && zi_ExistsRegister(camera_, reg))
        pfnTrackRegister_(reg, nullptr);
}

void SensorControlCore::TrackBitfield(const char* reg, const char* bitfield) {
    if (pfnTrackRegister_ && HasBitfield(reg, bitfield))
        pfnTrackRegister_(reg, bitfield);
}

void SensorControlCore::ReplayRegisterList(const zi_regList_t* list) {
    if (list == nullptr || camera_ == nullptr)
        return;
    // Stays 0 when the camera has no getMode, so entries in space 0 then cause no switch.
    int32_t current = 0;
    if (camera_->getMode)
        camera_->getMode(camera_, ZI_WRITE_SYNC, &current);
    const int32_t saved = current;
    for (unsigned i = 0; i < list->count && i < ZI_REGLIST_MAX; ++i) {
        const auto space = static_cast<int32_t>(list->addrSpace[i]);
        // Switches the address space on a change: starting from 0, entries in spaces 0, 1, 1 cause
        // one switch here and one back after the loop.
        if (space != current) {
            current = space;
            if (camera_->setMode)
                camera_->setMode(camera_, ZI_WRITE_SYNC, current);
        }
        // An empty bitfield name marks a write of the whole register. A failed entry does not stop
        // the ones after it.
        if (list->bitfieldName[i][0] == '\0')
            WriteRegister(list->regName[i], list->value[i]);
        else
            WriteBitfield(list->regName[i], list->bitfieldName[i], list->value[i]);
    }
    if (current != saved && camera_->setMode)
        camera_->setMode(camera_, ZI_WRITE_SYNC, saved);
}

bool SensorControlCore::AddWatcher(const char* reg, uint32_t id) {
    if (watchList_ == nullptr || watchWindow_ == 0) {
        fail("no watch list for " + nameOrEmpty(reg));
        return false;
    }
    // A watcher starts from a known value: the one read, or the default while the board is
    // skipped. An unknown register has neither and is refused.
    std::optional<uint16_t> value = ReadRegister(reg, true);
    // While the board is skipped the page still follows the register from its default: the
    // values read once the board answers again reach it.
    if (!value && BoardSkipped() && HasRegister(reg))
        value = FindSensorRegister(camera_, reg)->default_val;
    if (!value)
        return false;
    if (!shell::AddRegisterWatcher(watchList_, 0, camera_, reg, *value, watchWindow_, id)) {
        fail("cannot watch " + nameOrEmpty(reg));
        return false;
    }
    // From here on RemoveWatchers has something to remove; it clears the flag, so a second call
    // does nothing.
    watching_ = true;
    return true;
}

void SensorControlCore::RemoveWatchers() {
    if (watching_ && watchList_ && watchWindow_ != 0)
        watchList_->removeWindow(watchWindow_);
    watching_ = false;
}

std::vector<std::string> SensorControlCore::TakeFailures() {
    std::vector<std::string> taken;
    // Swapping empties failures_, so a message is handed out once.
    taken.swap(failures_);
    return taken;
}

void SensorControlCore::fail(std::string text) {
    // Stored before the listener runs, so a listener that calls TakeFailures finds the new
    // message.
    failures_.push_back(std::move(text));
    if (failureListener_)
        failureListener_();
}

} // namespace zi::pages
