// Who may use a camera record at a given moment.
//
// Every export that names a camera holds its record for as long as it runs (CameraHold): the
// record, its device-library camera and its two worker threads stay as they are until the last
// hold goes. A connect or a disconnect changes the record's life alone (LifeChange): it closes
// the record to new calls (they wait for the change to end, and then run as they would after
// it; on the camera's own threads they answer their failure value at once), cuts the long waits
// of the calls in flight short, waits a bounded time for them to leave, and only then brings
// the connection up or takes it down. A search or a disconnect of all cameras retires the
// record: it is closed for good.
#pragma once

#include "clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ravicam {

class CameraRecord;

// How long a connect or disconnect waits for another one of the same camera to end.
inline constexpr uint32_t kLifeChangeWaitMs = 60000;
// How long it then waits for the calls in flight, which cut their long waits short once the
// record closes (the longest left is a snapshot in its sensor's slowest exposure).
inline constexpr uint32_t kCallsLeaveWaitMs = 30000;

class CameraLife {
public:
    enum class Entry { Entered, Changing, Retired };
    // Counts a call in once no change is under way (with `mayWait`, waiting a bounded time for
    // one to end); not when the record was retired.
    Entry enter(Clock& clock, bool mayWait);
    void leave();

    // Waits (bounded) until no other change is under way and takes the record for a change;
    // from then on no call enters. With `retire` the record is closed for good at once, even
    // when the wait runs out. False when the other change did not end in time, or when the
    // record was retired (then only once the retirement under way has ended).
    bool beginChange(Clock& clock, bool retire, uint32_t ms);
    // With a change begun: waits (bounded) until no call is in flight.
    bool waitCallsLeft(Clock& clock, uint32_t ms);
    // Calls enter again, unless the record was retired.
    void endChange();

    // Set while a change is under way and for good once retired: the calls in flight cut their
    // long waits short.
    bool closing() const { return closing_.load(); }

private:
    std::mutex mutex_; // with changed_: guards the five members below
    std::condition_variable changed_;
    int calls_ = 0;
    bool changing_ = false;
    bool retired_ = false;
    bool retiring_ = false;       // the change under way is the retirement
    bool retirementOver_ = false; // the retirement has ended the connection (or given up)
    std::atomic<bool> closing_{false};
};

// One call's hold on its camera record; empty when the record did not let the call in.
class CameraHold {
public:
    CameraHold() = default;
    explicit CameraHold(std::shared_ptr<CameraRecord> record);
    ~CameraHold();
    CameraHold(CameraHold&& other) noexcept = default;
    CameraHold& operator=(CameraHold&& other) noexcept;
    CameraHold(const CameraHold&) = delete;
    CameraHold& operator=(const CameraHold&) = delete;

    explicit operator bool() const { return record_ != nullptr; }
    CameraRecord& operator*() const { return *record_; }
    CameraRecord* operator->() const { return record_.get(); }

private:
    std::shared_ptr<CameraRecord> record_;
};

// A connect's or disconnect's sole use of a record, from the closing to the end of the change.
// owns() when the record is the change's alone (no call in flight); the record stays closed
// until the change ends either way.
class LifeChange {
public:
    LifeChange(CameraRecord& record, bool retire);
    ~LifeChange();
    LifeChange(const LifeChange&) = delete;
    LifeChange& operator=(const LifeChange&) = delete;
    bool owns() const { return owns_; }

private:
    CameraRecord& record_;
    bool begun_ = false;
    bool owns_ = false;
};

} // namespace ravicam
