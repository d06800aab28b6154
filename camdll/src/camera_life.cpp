#include "camera_life.h"

#include "camera_record.h"

namespace ravicam {

CameraLife::Entry CameraLife::enter(Clock& clock, bool mayWait) {
    std::unique_lock lock(mutex_);
    if (mayWait)
        clock.waitFor(changed_, lock, kLifeChangeWaitMs, [this] { return !changing_ || retired_; });
    if (retired_)
        return Entry::Retired;
    if (changing_)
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

bool CameraLife::beginChange(Clock& clock, bool retire, uint32_t ms) {
    std::unique_lock lock(mutex_);
    if (retired_)
        return false;
    if (retire) {
        retired_ = true;
        closing_ = true;
        changed_.notify_all(); // a connect or disconnect waiting for its turn gives up
    }
    // A retirement may come while this waits for another change: the record is then gone.
    if (!clock.waitFor(changed_, lock, ms, [&] { return !changing_ || (retired_ && !retire); }) ||
        (retired_ && !retire))
        return false;
    changing_ = true;
    closing_ = true;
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
        closing_ = retired_;
    }
    changed_.notify_all();
}

CameraHold::CameraHold(std::shared_ptr<CameraRecord> record) {
    if (!record)
        return;
    // A call of one of the camera's own threads never waits for a change of its life: a
    // disconnect ends those threads.
    refusal_ = record->life.enter(*record->clock, !record->onWorkerThread());
    if (refusal_ == CameraLife::Entry::Entered)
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
        refusal_ = other.refusal_;
    }
    return *this;
}

LifeChange::LifeChange(CameraRecord& record, bool retire) : record_(record) {
    Clock& clock = *record.clock;
    begun_ = record.life.beginChange(clock, retire, kLifeChangeWaitMs);
    if (!begun_)
        return;
    // Calls that wait for a turn or loop over frames notice the closing and give up.
    record.wakeCallsInFlight();
    owns_ = record.life.waitCallsLeft(clock, kCallsLeaveWaitMs);
}

LifeChange::~LifeChange() {
    if (begun_)
        record_.life.endChange();
}

} // namespace ravicam
