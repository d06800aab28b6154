#include "camera_life.h"

#include "camera_record.h"

#include <algorithm>

namespace ravicam {

CameraLife::Entry CameraLife::enter(Clock& clock, bool mayWait) {
    std::unique_lock lock(mutex_);
    if (mayWait)
        clock.waitFor(changed_, lock, kLifeChangeWaitMs,
                      [this] { return retired_ || (!changing_ && !endAskedLocked()); });
    if (retired_)
        return Entry::Retired;
    if (changing_ || endAskedLocked())
        return Entry::Changing;
    ++calls_;
    return Entry::Entered;
}

void CameraLife::leave() {
    {
        std::lock_guard lock(mutex_);
        --calls_;
    }
    changed_.notify_all();
}

uint64_t CameraLife::askEnd() {
    uint64_t ask = 0;
    {
        std::lock_guard lock(mutex_);
        ask = ++endsAsked_;
        updateClosingLocked();
    }
    changed_.notify_all();
    return ask;
}

bool CameraLife::endStillAsked(uint64_t ask) {
    std::lock_guard lock(mutex_);
    return endsDone_ < ask;
}

void CameraLife::endCarriedOut() {
    std::lock_guard lock(mutex_);
    endsDone_ = std::max(endsDone_, endsCarried_);
}

void CameraLife::retireNow() {
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
        retirementOwed_ = true;
        updateClosingLocked();
    }
    changed_.notify_all();
}

bool CameraLife::retired() const {
    std::lock_guard lock(mutex_);
    return retired_;
}

bool CameraLife::beginChange(Clock& clock, ChangeKind kind, uint32_t ms) {
    std::unique_lock lock(mutex_);
    if (kind == ChangeKind::Retire && !retirementTaken_) {
        retired_ = true;
        retirementTaken_ = true;
        updateClosingLocked();
        changed_.notify_all();
        // The retirement takes the record once the change under way has ended.
        if (!clock.waitFor(changed_, lock, ms, [this] { return !changing_; })) {
            retirementOver_ = true;
            changed_.notify_all();
            return false;
        }
        changing_ = true;
        kind_ = kind;
        endsCarried_ = endsAsked_;
        return true;
    }
    // A change that cannot be had still waits for the retirement under way or owed: a
    // disconnect that finds the camera being retired returns once the retirement has ended its
    // connection. A connect comes after a disconnect asked before it.
    const bool free = clock.waitFor(changed_, lock, ms, [this, kind] {
        if (retired_)
            return retirementTaken_ || retirementOwed_ ? retirementOver_ : true;
        return !changing_ && (kind != ChangeKind::Connect || !endAskedLocked());
    });
    if (!free || retired_)
        return false;
    changing_ = true;
    kind_ = kind;
    endsCarried_ = endsAsked_;
    updateClosingLocked();
    return true;
}

bool CameraLife::waitCallsLeft(Clock& clock, uint32_t ms) {
    std::unique_lock lock(mutex_);
    return clock.waitFor(changed_, lock, ms, [this] { return calls_ == 0; });
}

void CameraLife::endChange() {
    {
        std::lock_guard lock(mutex_);
        changing_ = false;
        if (kind_ == ChangeKind::Retire) {
            retirementOver_ = true;
            endsDone_ = endsAsked_; // a retired record has no connection left to end
        }
        updateClosingLocked();
    }
    changed_.notify_all();
}

CameraHold::CameraHold(std::shared_ptr<CameraRecord> record) {
    // A call of a worker thread never waits for a change of a camera's life: a disconnect (of
    // that camera, or one asked by that camera's callback) may be waiting for the thread.
    if (record &&
        record->life.enter(*record->clock, !CameraRecord::onAnyWorkerThread()) ==
            CameraLife::Entry::Entered)
        record_ = std::move(record);
}

CameraHold::~CameraHold() {
    if (record_)
        record_->life.leave();
}

CameraHold& CameraHold::operator=(CameraHold&& other) noexcept {
    if (this != &other) {
        if (record_)
            record_->life.leave();
        record_ = std::move(other.record_);
    }
    return *this;
}

LifeChange::LifeChange(CameraRecord& record, ChangeKind kind, uint32_t changeWaitMs,
                       uint32_t callsWaitMs)
    : record_(record) {
    Clock& clock = *record.clock;
    begun_ = record.life.beginChange(clock, kind, changeWaitMs);
    if (!begun_)
        return;
    // Calls that wait for a turn or loop over frames notice the closing and give up.
    record.wakeCallsInFlight();
    owns_ = record.life.waitCallsLeft(clock, callsWaitMs);
}

LifeChange::~LifeChange() {
    if (begun_)
        record_.life.endChange();
}

bool LifeChange::waitCallsLeft(uint32_t ms) {
    if (!begun_)
        return false;
    owns_ = owns_ || record_.life.waitCallsLeft(*record_.clock, ms);
    return owns_;
}

} // namespace ravicam
