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
        bool endedOne = false;
        {
            // Under the lock the end of a stream takes to end its recording: a recording starts
            // on a stream whose end is still to come, which then ends it. A start that returned
            // 1 is a running stream here, also before the capture thread has taken it.
            std::lock_guard lock(record->settingsLock);
            if (!record->streamRunsOn())
                return 0;
            // A recording already running ends here (its one end call), and a new one begins.
            endedOne = record->endRecordingLocked();
            // The callback is in place before frames go to it; thread priorities are left to
            // the system.
            record->movieCallback = {callback, user};
            record->recording = true;
        }
        if (endedOne)
            record->displayThread->signalMovieEnd();
        return 1;
    });
}

RAVICAM_EXPORT void tvn_RecordMovieOff(char* key) {
    guardedExport([&] {
        const CameraHold record = theApp().holdCamera(key);
        if (!record || !record->displayThread)
            return;
        bool ended = false;
        {
            std::lock_guard lock(record->settingsLock);
            ended = record->endRecordingLocked();
        }
        if (ended)
            record->displayThread->signalMovieEnd();
    });
}
