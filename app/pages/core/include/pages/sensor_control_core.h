// What every sensor-control page does with the sensor, without widgets: the copy of the view's
// context, register and bitfield access by name, the updating guard and the three brackets
// around writes (display pause, stream stop, synchronised-change hold), replay of queued writes
// and the page's register watchers. User-interface thread only.
//
// Names of registers and bitfields are compared ignoring case, as everywhere in the program.
// A name the sensor lacks, a missing callback and a failed read are failures: they are
// collected (see TakeFailures) and never turned into a value or a null dereference.
#pragma once

#include "shell/messages.h"
#include "shell/sensor_control_context.h"

#include "zidlib.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CColorPipe;
struct zi_regList_t;

namespace zi::pages {

enum class BitfieldWrite {
    Written,
    Clipped,     // the value did not fit the field: its maximum was written instead
    NoBitfield,  // the register or its field is unknown: nothing written
    ReadFailed,  // the register could not be read: nothing written
    WriteFailed, // the write was refused
};

class SensorControlCore {
public:
    SensorControlCore() = default;
    ~SensorControlCore();
    SensorControlCore(const SensorControlCore&) = delete;
    SensorControlCore& operator=(const SensorControlCore&) = delete;

    // Copies the context's camera, colour pipe, watch list and callbacks; false for none.
    bool Init(const shell::SensorControlContext* context);
    bool IsInitialised() const { return initialised_; }

    _zi_camera_t* Camera() const { return camera_; }
    zi_sensor_t* Sensor() const { return camera_ ? camera_->sensor : nullptr; }
    CColorPipe* ColorPipe() const { return colorPipe_; }
    shell::RegisterWatchList* WatchList() const { return watchList_; }
    int SensorFamily() const; // -1 without a sensor
    // The colour processing runs in the software pipeline (SoftwareColorPagesFit for the camera
    // and the pipe's bypass flag); false without a camera or a pipe.
    bool SoftwareColorProcessing() const;

    // --- The updating guard: a page sets its own controls inside it, and its control
    // handlers return at once while it is raised.
    void BeginEndUpdating(bool begin);
    bool IsUpdating() const { return updatingCount_ > 0; }

    // --- Brackets. Prefer the guards below, which close on every path.
    void BeginEndPause(bool begin);
    void BeginEndVideoStop(bool begin);
    void BeginEndSyncHold(bool begin);
    int PauseDepth() const { return pauseCount_; }
    int VideoStopDepth() const { return videoStopCount_; }
    int SyncHoldDepth() const { return syncHoldCount_; }

    // --- The sensor description.
    bool HasPagedAddresses() const;
    bool HasRegister(const char* reg) const;
    bool HasBitfield(const char* reg, const char* bitfield) const;

    // --- Register traffic through the view's callbacks.
    std::optional<uint16_t> ReadRegister(const char* reg, bool useCache);
    std::optional<uint16_t> ReadBitfield(const char* reg, const char* bitfield, bool useCache);
    // Whether register traffic skips the board now (it did not answer; the one notice that
    // names it said so): reads fail without a failure of their own recorded, and the page shows
    // what it showed before.
    bool BoardSkipped() const { return pfnBoardSkipped_ && pfnBoardSkipped_(); }
    // A read that records no failure, for a poller that tells its own failures (ReportFailure)
    // once rather than on every poll.
    std::optional<uint16_t> PollRegister(const char* reg, bool useCache);
    void ReportFailure(std::string text) { fail(std::move(text)); }
    // Inside a pause bracket.
    bool WriteRegister(const char* reg, uint16_t value);
    // Read-modify-write with the value limited to the field (inside a pause bracket).
    BitfieldWrite WriteBitfield(const char* reg, const char* bitfield, uint32_t value);
    void TrackRegister(const char* reg);
    void TrackBitfield(const char* reg, const char* bitfield);
    // Writes the entries in order, switching the camera's address-space mode where an entry
    // lies in another space and restoring it afterwards.
    void ReplayRegisterList(const zi_regList_t* list);

    // --- Watchers. The window is the page's receiver of WM_REGISTER_CHANGED; every watcher
    // added is removed again by RemoveWatchers or the destructor.
    void SetWatchWindow(shell::WindowHandle window) { watchWindow_ = window; }
    shell::WindowHandle WatchWindow() const { return watchWindow_; }
    // Reads the register's current value (cache allowed) and subscribes; false, with a failure
    // recorded, when the register is unknown, there is no list or window, or the read failed.
    bool AddWatcher(const char* reg, uint32_t id);
    void RemoveWatchers();

    // --- Failures since the last TakeFailures, oldest first. The listener is told of each one
    // so the page can show one notice for a whole burst.
    std::vector<std::string> TakeFailures();
    // A failure or a refusal found by the page itself, reported like the core's own.
    void Report(std::string text) { fail(std::move(text)); }
    bool HasFailures() const { return !failures_.empty(); }
    void SetFailureListener(std::function<void()> listener) {
        failureListener_ = std::move(listener);
    }
    // Told when a write did not reach a board that is skipped (BoardSkipped): a control the user
    // just changed shows a value the sensor never took, and the page shows the sensor again.
    void SetSkippedWriteListener(std::function<void()> listener) {
        skippedWriteListener_ = std::move(listener);
    }

private:
    void fail(std::string text);

    bool initialised_ = false;
    std::function<std::optional<uint16_t>(const char*, bool)> pfnReadRegister_;
    std::function<bool(const char*, uint16_t)> pfnWriteRegister_;
    std::function<void(const char*, const char*)> pfnTrackRegister_;
    std::function<int(int)> pfnGetVideoState_;
    std::function<void(int, int)> pfnSetVideoState_;
    std::function<bool()> pfnBoardSkipped_;
    int updatingCount_ = 0;
    int pauseCount_ = 0;
    bool wasPaused_ = false;
    int videoStopCount_ = 0;
    int syncHoldCount_ = 0;
    _zi_camera_t* camera_ = nullptr;
    CColorPipe* colorPipe_ = nullptr;
    shell::RegisterWatchList* watchList_ = nullptr;

    shell::WindowHandle watchWindow_ = 0;
    bool watching_ = false;
    std::vector<std::string> failures_;
    std::function<void()> failureListener_;
    std::function<void()> skippedWriteListener_;
};

// The brackets as guards: the matching end runs when the guard goes.
class UpdatingGuard {
public:
    explicit UpdatingGuard(SensorControlCore& core) : core_(core) { core_.BeginEndUpdating(true); }
    ~UpdatingGuard() { core_.BeginEndUpdating(false); }
    UpdatingGuard(const UpdatingGuard&) = delete;
    UpdatingGuard& operator=(const UpdatingGuard&) = delete;

private:
    SensorControlCore& core_;
};

class PauseGuard {
public:
    explicit PauseGuard(SensorControlCore& core) : core_(core) { core_.BeginEndPause(true); }
    ~PauseGuard() { core_.BeginEndPause(false); }
    PauseGuard(const PauseGuard&) = delete;
    PauseGuard& operator=(const PauseGuard&) = delete;

private:
    SensorControlCore& core_;
};

class VideoStopGuard {
public:
    explicit VideoStopGuard(SensorControlCore& core) : core_(core) {
        core_.BeginEndVideoStop(true);
    }
    ~VideoStopGuard() { core_.BeginEndVideoStop(false); }
    VideoStopGuard(const VideoStopGuard&) = delete;
    VideoStopGuard& operator=(const VideoStopGuard&) = delete;

private:
    SensorControlCore& core_;
};

class SyncHoldGuard {
public:
    explicit SyncHoldGuard(SensorControlCore& core) : core_(core) { core_.BeginEndSyncHold(true); }
    ~SyncHoldGuard() { core_.BeginEndSyncHold(false); }
    SyncHoldGuard(const SyncHoldGuard&) = delete;
    SyncHoldGuard& operator=(const SyncHoldGuard&) = delete;

private:
    SensorControlCore& core_;
};

} // namespace zi::pages
