/*
 * Hands the latest raw frame from a writer to a reader by exchanging pointers under one lock, so
 * no pixels are copied. The writer's swap always succeeds and replaces an unread frame, while the
 * reader's succeeds once per new frame. Allocate or Restart parks the second frame before the
 * swapping starts.
 */
#include "shell/frame_exchange.h"

#include <new>
#include <utility>

namespace zi::shell {

bool RawFrame::Reserve(size_t size) {
    if (size <= capacity && bytes)
        return true;
    // Size 0 still gets one byte, so non-null bytes mark a reserved frame. On failure the old
    // buffer stays.
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!fresh)
        return false;
    bytes = std::move(fresh);
    capacity = size;
    geometry = {};
    return true;
}

bool FrameExchange::Allocate(size_t size) {
    std::lock_guard lock(lock_);
    for (RawFrame& frame : frames_) {
        frame.geometry = {};
        frame.grabResult = 0;
        frame.sequence = 0;
        if (!frame.Reserve(size))
            return false;
    }
    buffer_ = &frames_[1];
    newFrame_ = false;
    return true;
}

bool FrameExchange::FrameExchangeSwap(RawFrame*& mine, bool writer) {
    {
        std::lock_guard lock(lock_);
        if (!writer && !newFrame_)
            return false;
        std::swap(mine, buffer_);
        newFrame_ = writer;
    }
    if (writer)
        changed_.notify_all();
    return true;
}

bool FrameExchange::WaitForFrame(std::chrono::steady_clock::time_point until, bool forFrame) {
    std::unique_lock lock(lock_);
    const auto ready = [&] { return wakeAsked_ || (forFrame && newFrame_); };
    if (!ready()) {
        ++counts_.started;
        counts_.waiting = true;
        const bool woken = changed_.wait_until(lock, until, ready);
        counts_.waiting = false;
        if (!woken) {
            ++counts_.byTimeOut;
            return false;
        }
        if (wakeAsked_)
            ++counts_.byWake;
        else
            ++counts_.byFrame;
    }
    // One Wake ends one wait, even if it came before the wait began. Without a new frame the
    // result is false, as after a time-out.
    wakeAsked_ = false;
    return newFrame_;
}

void FrameExchange::Wake() {
    {
        std::lock_guard lock(lock_);
        wakeAsked_ = true;
    }
    changed_.notify_all();
}

FrameExchange::WaitCounts FrameExchange::Counts() const {
    std::lock_guard lock(lock_);
    return counts_;
}

void FrameExchange::Restart() {
    std::lock_guard lock(lock_);
    // A side still holding this frame from earlier swaps must let go of it, or both would share
    // it.
    buffer_ = &frames_[1];
    newFrame_ = false;
    wakeAsked_ = false;
}

const RawFrame* FrameExchange::Parked() const {
    std::lock_guard lock(lock_);
    return buffer_;
}

bool FrameExchange::HoldsNewFrame() const {
    std::lock_guard lock(lock_);
    return newFrame_;
}

} // namespace zi::shell
