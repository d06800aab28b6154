// What the format-change tests share: a log of the frame callback's byte counts, and the window
// the simulated sensor holds in its registers.
#ifndef ZI_TESTS_CAMDLL_FORMAT_TEST_SUPPORT_H
#define ZI_TESTS_CAMDLL_FORMAT_TEST_SUPPORT_H

#include "sim/sim_board.h"
#include "video_format.h"

#include <mutex>
#include <vector>

namespace ravicam::test {

struct CallbackLog {
    std::mutex mutex;
    std::vector<int> bytes;
    static void record(char*, int, unsigned char*, int count, int, void* user) {
        auto* log = static_cast<CallbackLog*>(user);
        std::lock_guard lock(log->mutex);
        log->bytes.push_back(count);
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
    int last() {
        std::lock_guard lock(mutex);
        return bytes.back();
    }
};

inline SensorWindow boardWindow(zi::sim::SimBoard& board) {
    return {
        board.sensorRegister("ROW_WINDOW_START_REG"), board.sensorRegister("COL_WINDOW_START_REG"),
        board.sensorRegister("COL_WINDOW_SIZE_REG"), board.sensorRegister("ROW_WINDOW_SIZE_REG")};
}

} // namespace ravicam::test

#endif
