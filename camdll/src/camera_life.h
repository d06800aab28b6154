// Who may use a camera record at a given moment.
//
// Every export that names a camera holds its record for as long as it runs (CameraHold): the
// record, its device-library camera and its two worker threads stay as they are until the last
// hold goes. A connect or a disconnect changes the record's life alone (LifeChange): it closes
// the record to new calls (they wait for the change to end, and then run as they would after
// it; on any camera's worker thread they answer their failure value at once), cuts the long
// waits of the calls in flight short, waits a bounded time for them to leave, and only then
// brings the connection up or takes it down. A search or a disconnect of all cameras retires the
// record: it is closed for good. A disconnect asked on a worker thread (from a callback) closes
// the record at once (askEnd) and leaves the change itself to a reaper (camera_reaper.h): a
// worker never waits for another worker, nor for itself.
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

enum class ChangeKind {
    Connect,    // brings the connection up
    Disconnect, // takes it down; carries out a disconnect asked from a callback
    Retire,     // takes it down and closes the record for good (search, disconnect of all)
};

class CameraLife {
public:
    enum class Entry { Entered, Changing, Retired };
    // Counts a call in once no change is under way or owed (with `mayWait`, waiting a bounded
    // time for one to end); not when the record was retired.
    Entry enter(Clock& clock, bool mayWait);
    void leave();

    // Closes the record at once, without waiting, until a disconnect has been carried out: no
    // call enters from then on (a connect waits for the disconnect first). For a disconnect
    // asked on a worker thread, which hands the change to a reaper. Returns the number of the
    // ask, for endStillAsked.
    uint64_t askEnd();
    // With a change of kind Disconnect begun: the end asked as number `ask` has not been
    // carried out by an earlier disconnect (the reaper then carries it out; otherwise the
    // connection it would end may be a newer one).
    bool endStillAsked(uint64_t ask);
    // With a change of kind Disconnect begun: the connection has ended, which carries out every
    // end asked before the change began.
    void endCarriedOut();
    // Closes the record for good at once, without waiting; the retirement itself is a change of
    // kind Retire that follows (a disconnect waits for it as for one under way).
    void retireNow();

    // Waits (bounded) until no other change is under way (for a connect, also none owed) and
    // takes the record for a change; from then on no call enters. A retirement closes the
    // record for good at once, even when the wait runs out. False when the other change did not
    // end in time, or when the record was retired (then only once the retirement under way has
    // ended).
    bool beginChange(Clock& clock, ChangeKind kind, uint32_t ms);
    // With a change begun: waits (bounded) until no call is in flight.
    bool waitCallsLeft(Clock& clock, uint32_t ms);
    // Calls enter again, unless the record was retired or a disconnect is still owed.
    void endChange();

    // Set while a change is under way or owed, and for good once retired: the calls in flight
    // cut their long waits short.
    bool closing() const { return closing_.load(); }
    bool retired() const;

private:
    bool endAskedLocked() const { return endsDone_ < endsAsked_; }
    void updateClosingLocked() { closing_ = changing_ || endAskedLocked() || retired_; }

    mutable std::mutex mutex_; // with changed_: guards the members below but closing_
    std::condition_variable changed_;
    int calls_ = 0;
    bool changing_ = false;
    ChangeKind kind_ = ChangeKind::Connect; // of the change under way
    uint64_t endsAsked_ = 0;   // disconnects asked on worker threads (askEnd)
    uint64_t endsDone_ = 0;    // of those, the ones a disconnect carried out
    uint64_t endsCarried_ = 0; // the asks the disconnect under way carries out
    bool retired_ = false;
    bool retirementOwed_ = false;  // retired at once (retireNow): a retirement change follows
    bool retirementTaken_ = false; // a change carries the retirement, or gave it up
    bool retirementOver_ = false;  // the retirement has ended the connection (or given up)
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

// A connect's, disconnect's or retirement's sole use of a record, from the closing to the end of
// the change. owns() when the record is the change's alone (no call in flight); the record stays
// closed until the change ends either way. `changeWaitMs` bounds the wait for another change,
// `callsWaitMs` the wait for the calls in flight.
class LifeChange {
public:
    LifeChange(CameraRecord& record, ChangeKind kind, uint32_t changeWaitMs = kLifeChangeWaitMs,
               uint32_t callsWaitMs = kCallsLeaveWaitMs);
    ~LifeChange();
    LifeChange(const LifeChange&) = delete;
    LifeChange& operator=(const LifeChange&) = delete;
    bool begun() const { return begun_; }
    bool owns() const { return owns_; }
    // With the change begun but calls still in flight: waits for them again.
    bool waitCallsLeft(uint32_t ms);

private:
    CameraRecord& record_;
    bool begun_ = false;
    bool owns_ = false;
};

} // namespace ravicam
