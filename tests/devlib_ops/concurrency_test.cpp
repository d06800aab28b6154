// A grab on one thread and register traffic on another: the stream never waits behind a
// register request the board leaves unanswered, and a board that is gone fails its grabs at
// once instead of holding the grabbing thread.
#include "fixtures.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zi::test {
namespace {

using Clock = std::chrono::steady_clock;

// Far beyond what any of the waits below takes; reached only when the code under test is
// stuck, so that the test fails instead of hanging.
constexpr auto kStuck = std::chrono::seconds(30);

// Grabs on its own thread until told to stop, counting good frames.
class GrabThread {
public:
    explicit GrabThread(_zi_camera_t* cam) : cam_(cam), buffer_(cam->sensor->bufferSize) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (cam_->grabFrame(cam_, buffer_.data(), static_cast<uint32_t>(buffer_.size())) ==
                    ZI_CAMERA_SUCCESS) {
                    frames_.fetch_add(1);
                }
            }
        });
    }
    ~GrabThread() { join(); }
    void join() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int frames() const { return frames_.load(); }
    // True once `count` more frames than `since` arrived; false when the grab is stuck.
    bool waitForFrames(int since, int count) const {
        const auto deadline = Clock::now() + kStuck;
        while (frames_.load() < since + count) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    _zi_camera_t* cam_;
    std::vector<uint8_t> buffer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> frames_{0};
    std::thread thread_;
};

// One simulated KOTA2 board carrying `description`, opened with its transport started; `cam`
// is null when that failed.
struct StartedCamera {
    std::shared_ptr<sim::SimBoard> board;
    _zi_camera_t* cam = nullptr;
};

StartedCamera openStarted(SimMachine& machine, const std::string& fileName, const char* description,
                          uint16_t release = sim::kDefaultRelease) {
    StartedCamera started;
    const std::string path = writeDescription(fileName, description);
    started.board = machine.add(0, sim::kProductKota2, path, release);
    if (machine.open(path) == ZI_CAMERA_SUCCESS && !machine.cameras.empty() &&
        machine.cameras[0]->startTransport(machine.cameras[0]) == ZI_CAMERA_SUCCESS) {
        started.cam = machine.cameras[0];
    }
    return started;
}

struct HeldRequest {
    const char* what;
    const char* description; // kTinyRaw10 or kTinyPaged
    uint16_t release;        // the board's firmware level: bursts from 10
    uint8_t request;         // the vendor request the board holds open
    // The register operation whose request is held; returns its result.
    std::function<uint16_t(_zi_camera_t*)> operation;
};

uint16_t readFirstRegisters(_zi_camera_t* cam, uint16_t count) {
    std::vector<uint16_t> values(count);
    return cam->readSensorRegisters(cam, 0, 0, count, values.data());
}

uint16_t writeShutter(_zi_camera_t* cam, uint16_t count) {
    std::vector<uint16_t> values(count, 0x0120);
    return cam->writeSensorRegisters(cam, 0, 0x09, count, values.data());
}

// While the board holds one register request of another thread unanswered, the grabbing
// thread receives frame after frame; once the board answers, the register request completes
// as usual.
TEST(GrabBesideRegisterTraffic, FramesKeepComingWhileARegisterRequestHangs) {
    const std::vector<HeldRequest> cases = {
        {"single read", kTinyRaw10, 9, 0xFC,
         [](_zi_camera_t* c) { return readFirstRegisters(c, 1); }},
        {"burst read", kTinyRaw10, 12, 0xF2,
         [](_zi_camera_t* c) { return readFirstRegisters(c, 4); }},
        {"single write", kTinyRaw10, 9, 0xFB, [](_zi_camera_t* c) { return writeShutter(c, 1); }},
        {"burst write", kTinyRaw10, 12, 0xF1, [](_zi_camera_t* c) { return writeShutter(c, 2); }},
        {"page select of a paged read", kTinyPaged, 12, 0xFB,
         [](_zi_camera_t* c) {
             uint16_t value = 0;
             return c->readSensorRegisters(c, 2, 0x10, 1, &value);
         }},
        {"bus register read", kTinyRaw10, 12, 0xFC,
         [](_zi_camera_t* c) {
             uint16_t value = 0;
             return c->readRegister(c, c->sensor->shipAddr, 0, &value);
         }},
    };
    for (const HeldRequest& c : cases) {
        SCOPED_TRACE(c.what);
        SimMachine machine;
        auto [board, cam] = openStarted(machine, "held_request.sdat", c.description, c.release);
        ASSERT_NE(cam, nullptr);

        GrabThread grabber(cam);
        ASSERT_TRUE(grabber.waitForFrames(0, 1));
        board->holdNextRequest(c.request);
        std::atomic<bool> done{false};
        std::atomic<uint16_t> result{0xFFFF};
        std::thread registers([&] {
            result.store(c.operation(cam));
            done.store(true);
        });
        const bool held = board->waitForHeldRequest(Clock::now() + kStuck);
        const int before = grabber.frames();
        const bool streamed = held && grabber.waitForFrames(before, 10);
        // The rest of the library answers meanwhile too.
        zi_transportStatus_t status{};
        const uint16_t statusResult = streamed ? cam->getTransportStatus(cam, &status) : 1;
        const bool stillHeld = !done.load();
        board->releaseHeldRequest();
        registers.join();
        grabber.join();
        EXPECT_TRUE(held);
        EXPECT_TRUE(streamed) << grabber.frames() - before << " frames while the request hung";
        EXPECT_EQ(statusResult, ZI_CAMERA_SUCCESS);
        EXPECT_TRUE(stillHeld);
        EXPECT_EQ(result.load(), ZI_CAMERA_SUCCESS);
    }
}

// Register requests of two threads still go one at a time: a second one waits for the held
// one, so a page select never slips between another request's page select and its access.
TEST(GrabBesideRegisterTraffic, RegisterRequestsStaySerialised) {
    SimMachine machine;
    auto [board, cam] = openStarted(machine, "serial.sdat", kTinyPaged);
    ASSERT_NE(cam, nullptr);
    board->holdNextRequest(0xF2); // the burst read, after its page select went out
    uint16_t first = 0, second = 0;
    std::thread one([&] { cam->readSensorRegisters(cam, 1, 0x10, 1, &first); });
    const bool held = board->waitForHeldRequest(Clock::now() + kStuck);
    board->startRequestLog();
    std::atomic<bool> secondDone{false};
    std::thread two([&] {
        cam->readSensorRegisters(cam, 2, 0x10, 1, &second);
        secondDone.store(true);
    });
    // The second read cannot reach the board while the first is held: give it every chance.
    for (int i = 0; i < 50 && !secondDone.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::vector<sim::LoggedRequest> duringHold = board->takeRequestLog();
    const bool secondWaited = !secondDone.load();
    board->releaseHeldRequest();
    one.join();
    two.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(duringHold.empty()) << duringHold.size() << " requests slipped past the held one";
    EXPECT_TRUE(secondWaited);
    EXPECT_EQ(first, 0x1111);
    EXPECT_EQ(second, 0x3333);
}

// A transport restart asked while a register request is in flight waits for that request alone:
// as soon as the board answers it, the restart goes ahead, before the register requests other
// threads asked after it (which then find the transport stopped and never reach the board).
TEST(TransportRestart, GoesBeforeRegisterRequestsAskedAfterIt) {
    SimMachine machine;
    auto [board, cam] = openStarted(machine, "restart.sdat", kTinyRaw10);
    ASSERT_NE(cam, nullptr);
    TransportMutex& lock = cam->transport->lock;
    const uint8_t sensor = cam->sensor->shipAddr;
    auto readBusRegister = [cam, sensor] {
        uint16_t value = 0;
        return cam->readRegister(cam, sensor, 0, &value);
    };

    board->holdNextRequest(0xFC);
    std::atomic<uint16_t> inFlight{0xFFFF};
    std::thread first([&] { inFlight.store(readBusRegister()); });
    const bool held = board->waitForHeldRequest(Clock::now() + kStuck);

    std::atomic<bool> restarted{false};
    std::atomic<uint16_t> restart{0xFFFF};
    std::thread restarter([&] {
        restart.store(cam->stopTransport(cam));
        restarted.store(true);
    });
    const bool restartWaits = lock.waitForWaiters(0, 1, Clock::now() + kStuck);

    constexpr size_t kLater = 6;
    std::vector<std::atomic<uint16_t>> later(kLater);
    std::vector<std::thread> laterThreads;
    for (size_t i = 0; i < kLater; ++i) {
        later[i].store(0xFFFF);
        laterThreads.emplace_back([&, i] { later[i].store(readBusRegister()); });
    }
    const bool laterWait = lock.waitForWaiters(kLater, 1, Clock::now() + kStuck);
    const bool restartWaitedForTheHeldRequest = !restarted.load();
    board->startRequestLog();

    board->releaseHeldRequest();
    first.join();
    restarter.join();
    for (std::thread& t : laterThreads) {
        t.join();
    }
    EXPECT_TRUE(held);
    EXPECT_TRUE(restartWaits);
    EXPECT_TRUE(laterWait);
    EXPECT_TRUE(restartWaitedForTheHeldRequest);
    EXPECT_EQ(inFlight.load(), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(restart.load(), ZI_CAMERA_SUCCESS);
    for (size_t i = 0; i < kLater; ++i) {
        EXPECT_EQ(later[i].load(), ZI_CAMERA_ERROR)
            << "request " << i << " went before the restart";
    }
    EXPECT_TRUE(board->takeRequestLog().empty());
    // The lock is free again, for register traffic as for restarts.
    ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(readBusRegister(), ZI_CAMERA_SUCCESS);
}

// The lock's own rules: a thread that holds it takes it again, whichever kind; a restart that
// waits keeps later register traffic out until it has had its turn, and register traffic goes
// on as soon as no restart waits.
TEST(TransportRestart, TheLockTakesRestartsFirstAndNestsOnOneThread) {
    TransportMutex lock;
    {
        TransportLock outer(lock);
        TransportRestartLock nestedRestart(lock);
        TransportLock nestedRequest(lock);
    }
    std::vector<std::string> order;
    std::mutex orderMutex;
    auto note = [&](const char* what) {
        std::lock_guard guard(orderMutex);
        order.emplace_back(what);
    };
    std::optional<TransportLock> holder(std::in_place, lock);
    std::thread restart([&] {
        TransportRestartLock guard(lock);
        note("restart");
    });
    ASSERT_TRUE(lock.waitForWaiters(0, 1, Clock::now() + kStuck));
    std::thread request([&] {
        TransportLock guard(lock);
        note("request");
    });
    ASSERT_TRUE(lock.waitForWaiters(1, 1, Clock::now() + kStuck));
    holder.reset();
    restart.join();
    request.join();
    EXPECT_EQ(order, (std::vector<std::string>{"restart", "request"}));
    EXPECT_EQ(lock.waitingRequests(), 0u);
    EXPECT_EQ(lock.waitingRestarts(), 0u);
}

// A board that is gone: every grab fails at once with the read error (nothing blocks or
// spins inside the library), opening the transport again fails, and once the board is back
// the stream goes on.
TEST(GrabBesideRegisterTraffic, AGoneBoardFailsItsGrabsAtOnce) {
    SimMachine machine;
    auto [board, cam] = openStarted(machine, "gone.sdat", kTinyRaw10);
    ASSERT_NE(cam, nullptr);
    std::vector<uint8_t> buffer(cam->sensor->bufferSize);
    auto grab = [&] {
        return cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size()));
    };
    ASSERT_EQ(grab(), ZI_CAMERA_SUCCESS);
    board->unplug();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(grab(), ZI_GRAB_READ_ERROR);
    }
    EXPECT_EQ(cam->startTransport(cam), ZI_CAMERA_ERROR);
    EXPECT_EQ(grab(), ZI_CAMERA_ERROR); // the transport is closed now
    board->replug();
    ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(grab(), ZI_CAMERA_SUCCESS);
}

} // namespace
} // namespace zi::test
