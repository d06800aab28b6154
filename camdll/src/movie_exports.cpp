// Raw-frame buffers for the application, and the hand-off of converted frames to its movie
// callback.
#include "Ravicam.h"
#include "camera_dll_app.h"
#include "camera_record.h"
#include "display_thread.h"
#include "export_guard.h"
#include "raw_buffer_blocks.h"

#include <climits>

namespace ravicam {
namespace {

constexpr int kRawBufferAlignment = 128;

} // namespace
} // namespace ravicam

using namespace ravicam;

RAVICAM_EXPORT unsigned char* tvn_AllocRAWBuffer(char* key) {
    return guardedExport(static_cast<unsigned char*>(nullptr), [&]() -> unsigned char* {
        const CameraHold record = theApp().holdCamera(key);
        if (!record || record->camera == nullptr)
            return nullptr;
        // The published format: a block is handed out at once, also while a snapshot grabs.
        const uint32_t bytes = record->format().bufferSize;
        if (bytes == 0 || bytes > static_cast<uint32_t>(INT_MAX))
            return nullptr;
        auto* block = static_cast<unsigned char*>(
            _tvn_AllocateMemory_(static_cast<int>(bytes), kRawBufferAlignment));
        rawBufferBlocks().add(block, bytes);
        return block;
    });
}

RAVICAM_EXPORT void tvn_FreeRAWBuffer(unsigned char* buffer) {
    guardedExport([&] {
        rawBufferBlocks().remove(buffer);
        _tvn_FreeMemory_(buffer);
    });
}

RAVICAM_EXPORT int tvn_RecordMovieOn(char* key, MovieCallback callback, void* user) {
    return guardedExport(0, [&] {
        const CameraHold record = theApp().holdCamera(key);
        if (!record || !record->displayThread)
            return 0;
        // Under the lock the end of a stream takes to clear `recording`: a recording starts on
        // a stream whose end is still to come, which then makes its end call.
        std::lock_guard lock(record->settingsLock);
        if (!record->streaming.load() || record->stopRequest.load())
            return 0;
        // The callback is in place before frames go to it; thread priorities are left to the
        // system.
        record->movieCallback = {callback, user};
        record->movieEndPending = true;
        record->recording = true;
        return 1;
    });
}

RAVICAM_EXPORT void tvn_RecordMovieOff(char* key) {
    guardedExport([&] {
        const CameraHold record = theApp().holdCamera(key);
        if (!record || !record->displayThread)
            return;
        record->recording = false;
        record->displayThread->signalStop();
    });
}
