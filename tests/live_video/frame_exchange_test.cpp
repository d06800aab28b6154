// The hand-over slot and the rate meter.
#include "shell/frame_exchange.h"
#include "shell/frame_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

using namespace zi::shell;

namespace {

uint64_t storedNumber(const RawFrame& frame) {
    uint64_t number = 0;
    std::memcpy(&number, frame.bytes.get(), sizeof number);
    return number;
}

} // namespace

// A writer and a reader trading buffers as fast as they can: the reader never sees an older
// frame than the one before, never a frame whose bytes do not match its number (a buffer held by
// two threads at once), and at the end the three holders hold the three buffers.
TEST(FrameExchange, StressKeepsThreeDistinctBuffersAndTheNewestFrame) {
    FrameExchange exchange;
    ASSERT_TRUE(exchange.Allocate(64));
    constexpr uint64_t kFrames = 200000;
    RawFrame* writerBuffer = exchange.WriterBuffer();
    RawFrame* readerBuffer = exchange.ReaderBuffer();
    std::atomic<bool> writerDone{false};

    std::thread writer([&] {
        for (uint64_t number = 1; number <= kFrames; ++number) {
            // The whole buffer carries the number, so a torn hand-over shows.
            for (size_t offset = 0; offset + 8 <= writerBuffer->capacity; offset += 8)
                std::memcpy(writerBuffer->bytes.get() + offset, &number, 8);
            writerBuffer->sequence = number;
            exchange.FrameExchangeSwap(writerBuffer, true);
        }
        writerDone = true;
    });

    uint64_t last = 0;
    uint64_t taken = 0;
    bool ordered = true, intact = true;
    for (;;) {
        const bool done = writerDone.load();
        if (!exchange.FrameExchangeSwap(readerBuffer, false)) {
            if (done)
                break; // the writer had finished and its last frame is taken
            continue;
        }
        ++taken;
        const uint64_t number = readerBuffer->sequence;
        ordered = ordered && number > last;
        for (size_t offset = 0; offset + 8 <= readerBuffer->capacity; offset += 8) {
            uint64_t word = 0;
            std::memcpy(&word, readerBuffer->bytes.get() + offset, 8);
            intact = intact && word == number;
        }
        last = number;
    }
    writer.join();

    EXPECT_TRUE(ordered);
    EXPECT_TRUE(intact);
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(last, kFrames); // the last frame handed over is the one the reader ends with
    EXPECT_EQ(storedNumber(*readerBuffer), kFrames);
    const std::set<const RawFrame*> holders{writerBuffer, readerBuffer, exchange.Parked()};
    EXPECT_EQ(holders.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(holders.count(exchange.Buffer(i)), 1u);
}

TEST(FrameExchange, ReaderTakesAFrameOnceAndTheWriterOverwritesAnUntakenOne) {
    FrameExchange exchange;
    ASSERT_TRUE(exchange.Allocate(16));
    RawFrame* writer = exchange.WriterBuffer();
    RawFrame* reader = exchange.ReaderBuffer();
    RawFrame* const readerStart = reader;

    EXPECT_FALSE(exchange.FrameExchangeSwap(reader, false)); // nothing parked yet
    EXPECT_EQ(reader, readerStart);

    writer->sequence = 1;
    EXPECT_TRUE(exchange.FrameExchangeSwap(writer, true));
    writer->sequence = 2;
    EXPECT_TRUE(exchange.FrameExchangeSwap(writer, true)); // frame 1 was never taken

    EXPECT_TRUE(exchange.FrameExchangeSwap(reader, false));
    EXPECT_EQ(reader->sequence, 2u);
    EXPECT_FALSE(exchange.FrameExchangeSwap(reader, false));
    EXPECT_EQ(reader->sequence, 2u);
}

TEST(FrameTimer, RateOverTheRing) {
    struct Case {
        const char* name;
        std::vector<double> stampsSeconds;
        double rate;
    };
    std::vector<double> steady;
    for (int i = 0; i < 11; ++i)
        steady.push_back(0.1 * i);
    std::vector<double> slowThenFast{0.0, 1.0, 2.0};
    for (int i = 1; i <= 10; ++i)
        slowThenFast.push_back(2.0 + 0.05 * i); // only the last ten stamps count
    const Case cases[] = {
        {"none", {}, 0.0},
        {"one", {5.0}, 0.0},
        {"two equal", {1.0, 1.0}, 0.0},
        {"two half a second apart", {0.0, 0.5}, 2.0},
        {"eleven at 0.1 s", steady, 10.0},
        {"ring keeps the newest ten", slowThenFast, 20.0},
    };
    for (const Case& c : cases) {
        CFrameTimer timer;
        for (double seconds : c.stampsSeconds)
            timer.StampAt(static_cast<int64_t>(seconds * 1e9 + 0.5));
        EXPECT_NEAR(timer.Rate(), c.rate, 1e-6) << c.name;
        EXPECT_EQ(timer.GetStampCount(), c.stampsSeconds.size()) << c.name;
    }
    CFrameTimer timer;
    timer.StampAt(1);
    timer.StampAt(500000001);
    timer.Reset();
    EXPECT_EQ(timer.GetStampCount(), 0u);
    EXPECT_EQ(timer.Rate(), 0.0);
}
