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
        std::shared_ptr<CameraRecord> record = theApp().findCamera(key);
        if (!record || record->camera == nullptr)
            return nullptr;
        uint32_t bytes = 0;
        {
            std::lock_guard lock(record->cameraLock);
            const zi_sensor_t* sensor = record->camera->sensor;
            bytes = sensor != nullptr ? sensor->bufferSize : 0;
        }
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
        std::shared_ptr<CameraRecord> record = theApp().findCamera(key);
        if (!record || !record->streaming.load() || !record->displayThread)
            return 0;
        {
            std::lock_guard lock(record->settingsLock);
            record->movieCallback = {callback, user};
        }
        // The callback is in place before frames go to it; thread priorities are left to the
        // system.
        record->movieEndPending = true;
        record->recording = true;
        return 1;
    });
}

RAVICAM_EXPORT void tvn_RecordMovieOff(char* key) {
    guardedExport([&] {
        std::shared_ptr<CameraRecord> record = theApp().findCamera(key);
        if (!record || !record->displayThread)
            return;
        record->recording = false;
        record->displayThread->signalStop();
    });
}
