/*
 * Serialises a camera's operations through one flag guarded by a mutex: take waits on the
 * condition variable, tryTake asks once, and give clears the flag and wakes the waiters.
 * OperationTurnHold chooses between the two by the calling thread and gives back only a turn it
 * took.
 */
#include "operation_turn.h"

#include "camera_record.h"

namespace ravicam {

bool OperationTurn::take(Clock& clock, uint32_t ms, const std::function<bool()>& giveUp) {
    std::unique_lock lock(mutex_);
    clock.waitFor(freed_, lock, ms, [&] { return !taken_ || giveUp(); });
    // Asked again because the wait may have timed out. giveUp wins even over a free turn.
    if (taken_ || giveUp())
        return false;
    taken_ = true;
    return true;
}

bool OperationTurn::tryTake() {
    std::lock_guard lock(mutex_);
    if (taken_)
        return false;
    taken_ = true;
    return true;
}

void OperationTurn::give() {
    {
        std::lock_guard lock(mutex_);
        taken_ = false;
    }
    freed_.notify_all();
}

void OperationTurn::wakeWaiters() {
    // Through the mutex, so that a waiter that just asked giveUp does not miss the change.
    { std::lock_guard lock(mutex_); }
    freed_.notify_all();
}

namespace {

bool takeCameraTurn(CameraRecord& record) {
    OperationTurn& turn = record.operationTurn;
    if (record.onWorkerThread())
        return turn.tryTake();
    return turn.take(*record.clock, kOperationTurnWaitMs,
                     [&record] { return record.life.closing(); });
}

} // namespace

OperationTurnHold::OperationTurnHold(CameraRecord& record)
    : TurnHold(record.operationTurn, takeCameraTurn(record)) {}

} // namespace ravicam
