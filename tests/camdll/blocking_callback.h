// A frame callback that holds the capture thread inside it until the test lets it go: the
// capture thread is then stuck inside a stream, between its grab and its next grab message.
#ifndef ZI_TESTS_CAMDLL_BLOCKING_CALLBACK_H
#define ZI_TESTS_CAMDLL_BLOCKING_CALLBACK_H

#include <condition_variable>
#include <mutex>

namespace ravicam::test {

struct BlockingCallback {
    std::mutex mutex;
    std::condition_variable changed;
    bool blocking = true;
    int calls = 0;
    static void onFrame(char*, int, unsigned char*, int, int, void* user) {
        auto* gate = static_cast<BlockingCallback*>(user);
        std::unique_lock lock(gate->mutex);
        ++gate->calls;
        gate->changed.notify_all();
        gate->changed.wait(lock, [gate] { return !gate->blocking; });
    }
    int callCount() {
        std::lock_guard lock(mutex);
        return calls;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            blocking = false;
        }
        changed.notify_all();
    }
};

} // namespace ravicam::test

#endif
