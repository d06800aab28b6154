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
    if (retire && !retired_) {
        retired_ = true;
        closing_ = true;
        // The retirement takes the record once the change under way has ended.
        if (!clock.waitFor(changed_, lock, ms, [this] { return !changing_; })) {
            retirementOver_ = true;
            changed_.notify_all();
            return false;
        }
        changing_ = true;
        retiring_ = true;
        return true;
    }
    // A change that cannot be had still waits for the retirement under way: a disconnect that
    // finds the camera being retired returns once the retirement has ended its connection.
    const bool free = clock.waitFor(changed_, lock, ms,
                                    [this] { return retired_ ? retirementOver_ : !changing_; });
    if (!free || retired_)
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
        retirementOver_ = retirementOver_ || retiring_;
        retiring_ = false;
    }
    changed_.notify_all();
}

CameraHold::CameraHold(std::shared_ptr<CameraRecord> record) {
    // A call of one of the camera's own threads never waits for a change of its life: a
    // disconnect ends those threads.
    if (record &&
        record->life.enter(*record->clock, !record->onWorkerThread()) == CameraLife::Entry::Entered)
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
