// The hand-over slot between the grab thread and the display thread. Three frame buffers
// circulate: one the grab thread fills, one parked in the slot, one the display thread works
// on. They trade places by pointer under a lock held only for the exchange, so no frame is
// copied and the reader always gets the newest frame. Every buffer carries the geometry of the
// frame in it, so a size change while streaming never meets a buffer sized for another frame.
#pragma once

#include "imaging/image_format.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zi::shell {

struct RawFrame {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    imaging::FrameGeometry geometry; // of the frame last put in
    uint16_t grabResult = 0;         // grabFrame's result for it
    uint64_t sequence = 0;           // counts the frames the grab thread handed over
    std::chrono::steady_clock::time_point grabbedAt; // when the board delivered it

    // Makes room for at least `size` bytes (contents are not kept); false when it cannot.
    bool Reserve(size_t size);
};

class FrameExchange {
public:
    FrameExchange() = default;
    FrameExchange(const FrameExchange&) = delete;
    FrameExchange& operator=(const FrameExchange&) = delete;

    // Three buffers of `size` bytes: the writer's, the slot's and the reader's; the slot holds
    // no new frame. Only while no thread uses the exchange. False when memory ran out.
    bool Allocate(size_t size);
    // Gives each holder its own buffer again, the slot empty: before every start of the two
    // threads, since the buffers have traded places during the last run. Only while no thread
    // uses the exchange.
    void Restart();
    // The buffers the writer and the reader start with (after Allocate or Restart).
    RawFrame* WriterBuffer() { return &frames_[0]; }
    RawFrame* ReaderBuffer() { return &frames_[2]; }

    // A writer always parks its buffer and takes the slot's; a reader does so only when a new
    // frame is parked, else returns false and keeps its own.
    bool FrameExchangeSwap(RawFrame*& mine, bool writer);

    // The reader's wait, instead of looking again and again: until a frame is parked (when
    // `forFrame`), Wake is called, or `until`. True when a new frame is parked. A Wake that came
    // while the reader was not waiting ends its next wait at once, so none is lost.
    bool WaitForFrame(std::chrono::steady_clock::time_point until, bool forFrame = true);
    // Ends the reader's wait: the stream stops, a command or a change of what to show waits.
    void Wake();

    // How the reader's waits ended, for the tests that check it sleeps instead of polling.
    struct WaitCounts {
        uint64_t byFrame = 0;
        uint64_t byWake = 0;
        uint64_t byTimeOut = 0;
        uint64_t started = 0; // waits that went to sleep
        bool waiting = false; // the reader sleeps now
    };
    WaitCounts Counts() const;

    // The buffer parked in the slot, for the tests' bookkeeping.
    const RawFrame* Parked() const;
    // Whether a frame waits in the slot for the reader, for the tests that keep the grab thread
    // in step with the display.
    bool HoldsNewFrame() const;
    const RawFrame* Buffer(size_t index) const { return &frames_[index]; }

private:
    mutable std::mutex lock_;         // guards everything below but frames_
    std::condition_variable changed_; // a frame was parked or a wake asked for
    RawFrame* buffer_ = nullptr;
    bool newFrame_ = false;
    bool wakeAsked_ = false;
    WaitCounts counts_;
    std::array<RawFrame, 3> frames_;
};

} // namespace zi::shell
