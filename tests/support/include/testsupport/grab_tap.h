#pragma once
// Remembers every frame a camera's grabFrame delivers (a fingerprint of its first bytes, in the
// order delivered), so a test can tell whether bytes written to a file are a frame of the board.
// One camera at a time: the operation slot is a plain function pointer.

#include "zidlib.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zi::testsupport {

// FNV-1a, 64 bits.
inline uint64_t Fingerprint(const uint8_t* data, size_t bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

class GrabTap {
public:
    // Wraps the camera's grabFrame; `bytes` of each good frame are fingerprinted.
    GrabTap(_zi_camera_t* camera, size_t bytes) : camera_(camera) {
        std::lock_guard guard(lock());
        state().real = camera->grabFrame;
        state().bytes = bytes;
        state().fingerprints.clear();
        camera->grabFrame = &GrabTap::Grab;
    }
    ~GrabTap() {
        std::lock_guard guard(lock());
        camera_->grabFrame = state().real;
    }
    GrabTap(const GrabTap&) = delete;
    GrabTap& operator=(const GrabTap&) = delete;

    std::vector<uint64_t> Fingerprints() const {
        std::lock_guard guard(lock());
        return state().fingerprints;
    }
    bool Delivered(const uint8_t* data) const {
        const std::vector<uint64_t> all = Fingerprints();
        return std::find(all.begin(), all.end(), Fingerprint(data, state().bytes)) != all.end();
    }

private:
    struct State {
        uint16_t (*real)(_zi_camera_t*, uint8_t*, uint32_t) = nullptr;
        size_t bytes = 0;
        std::vector<uint64_t> fingerprints;
    };
    static State& state() {
        static State s;
        return s;
    }
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static uint16_t Grab(_zi_camera_t* camera, uint8_t* buffer, uint32_t length) {
        uint16_t (*real)(_zi_camera_t*, uint8_t*, uint32_t) = nullptr;
        size_t bytes = 0;
        {
            std::lock_guard guard(lock());
            real = state().real;
            bytes = state().bytes;
        }
        const uint16_t result = real(camera, buffer, length);
        if (result == 0 && buffer != nullptr && length >= bytes) {
            const uint64_t print = Fingerprint(buffer, bytes);
            std::lock_guard guard(lock());
            state().fingerprints.push_back(print);
        }
        return result;
    }

    _zi_camera_t* camera_;
};

} // namespace zi::testsupport
