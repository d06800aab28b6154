// A camera record whose grabFrame is scripted: it fills the buffer with a counter, answers with
// a chosen result and, when asked to, blocks until released, as a board that stopped answering.
#pragma once

#include "zidlib.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace livetest {

struct FakeCamera {
    _zi_camera_t camera{};
    zi_sensor_t sensor{};
    std::atomic<int> grabs{0};
    std::atomic<int> entered{0}; // grabs begun, also those still blocked
    std::atomic<uint16_t> result{0};
    std::atomic<uint32_t> lastLength{0};
    std::mutex lock;
    std::condition_variable released;
    bool blocking = false; // guarded by lock

    FakeCamera(uint32_t width, uint32_t height) {
        std::strcpy(sensor.sensorName, "FAKE");
        sensor.width = width;
        sensor.height = height;
        sensor.imageType = ZI_BAYER_8;
        sensor.pixelBytes = 1;
        sensor.pixelBits = 8;
        sensor.bufferSize = width * height;
        camera.sensor = &sensor;
        camera.grabFrame = &FakeCamera::grab;
    }
    void setBlocking(bool block) {
        std::lock_guard guard(lock);
        blocking = block;
        released.notify_all();
    }

    static FakeCamera& of(_zi_camera_t* cam) { return *reinterpret_cast<FakeCamera*>(cam); }
    static uint16_t grab(_zi_camera_t* cam, uint8_t* buffer, uint32_t length) {
        FakeCamera& self = of(cam);
        ++self.entered;
        {
            std::unique_lock guard(self.lock);
            self.released.wait_for(guard, std::chrono::seconds(30), [&] { return !self.blocking; });
        }
        const int number = ++self.grabs;
        self.lastLength = length;
        std::memset(buffer, number & 0xFF, length);
        return self.result.load();
    }
};
static_assert(offsetof(FakeCamera, camera) == 0);

} // namespace livetest
