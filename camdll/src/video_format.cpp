#include "video_format.h"

#include "Ravicam.h"
#include "camera_connect.h"
#include "camera_dll_app.h"
#include "camera_lifecycle.h"
#include "camera_record.h"
#include "capture_thread.h"
#include "display_output.h"
#include "export_guard.h"
#include "operation_turn.h"
#include "pause_handshake.h"
#include "sensor_registers.h"
#include "xwindow/xwindow.h"

#include <array>
#include <cstring>

namespace ravicam {
namespace {

// The sensor's rows and columns need time to settle after a new window.
constexpr uint32_t kFormatSettleMs = 500;
// The depth reported when no display can be reached.
constexpr int kScreenBppWithoutDisplay = 32;

struct WindowLimits {
    int minWidth;
    int minHeight;
    bool evenHeight;
    // The last two rows of the ZS3M200 carry no picture.
    bool twoRowsLess;
    int rowOffset;    // first row of the array
    int columnOffset; // first column of the array
};

std::optional<WindowLimits> limitsOf(int sensorKind) {
    switch (sensorKind) {
    case kSensorZS1M200:
        return WindowLimits{.minWidth = 4,
                            .minHeight = 3,
                            .evenHeight = false,
                            .twoRowsLess = false,
                            .rowOffset = 12,
                            .columnOffset = 20};
    case kSensorZS2M200:
        return WindowLimits{.minWidth = 4,
                            .minHeight = 3,
                            .evenHeight = false,
                            .twoRowsLess = false,
                            .rowOffset = 12,
                            .columnOffset = 24};
    case kSensorZS3M200:
        return WindowLimits{.minWidth = 2,
                            .minHeight = 2,
                            .evenHeight = true,
                            .twoRowsLess = true,
                            .rowOffset = 20,
                            .columnOffset = 32};
    default:
        return std::nullopt;
    }
}

bool readWindow(CameraRecord& record, SensorWindow& window) {
    return readSensorRegister(record, kRowWindowStartRegister, window.rowStart) == 0 &&
           readSensorRegister(record, kColumnWindowStartRegister, window.columnStart) == 0 &&
           readSensorRegister(record, kColumnWindowSizeRegister, window.columnsLessOne) == 0 &&
           readSensorRegister(record, kRowWindowSizeRegister, window.rowsLessOne) == 0;
}

// In the order the sensor takes them: start row, start column, columns, rows. Stops at the first
// write that fails.
bool writeWindow(CameraRecord& record, const SensorWindow& window) {
    return writeSensorRegister(record, kRowWindowStartRegister, window.rowStart) == 0 &&
           writeSensorRegister(record, kColumnWindowStartRegister, window.columnStart) == 0 &&
           writeSensorRegister(record, kColumnWindowSizeRegister, window.columnsLessOne) == 0 &&
           writeSensorRegister(record, kRowWindowSizeRegister, window.rowsLessOne) == 0;
}

// New buffers, all allocated before any old one goes, so a failed growth changes nothing.
struct FrameBuffers {
    std::array<AlignedBuffer, 3> cells;
    size_t cellBytes = 0;
    AlignedBuffer rgb;
    size_t rgbBytes = 0;
};

std::optional<FrameBuffers> allocateBuffers(int width, int height, bool withDisplay) {
    FrameBuffers buffers;
    buffers.cellBytes = frameCellBytes(width, height);
    const int cells = withDisplay ? 3 : 1;
    for (int i = 0; i < cells; ++i) {
        buffers.cells[i] = allocateBuffer(buffers.cellBytes);
        if (!buffers.cells[i])
            return std::nullopt;
    }
    if (withDisplay) {
        buffers.rgbBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        buffers.rgb = allocateBuffer(buffers.rgbBytes);
        if (!buffers.rgb)
            return std::nullopt;
        // A redraw before the next frame shows black, not what the heap held.
        std::memset(buffers.rgb.get(), 0, buffers.rgbBytes);
    }
    return buffers;
}

// With cameraLock held: every grab holds it, so no grab writes into a cell while it is exchanged.
void installBuffers(CameraRecord& record, FrameBuffers& buffers, bool withDisplay) {
    {
        std::lock_guard lock(record.frameLock);
        // No frame of the old size may reach the display thread in a new buffer.
        record.newFrame = false;
        if (withDisplay) {
            for (size_t i = 0; i < record.cells.size(); ++i) {
                record.cells[i].buffer = std::move(buffers.cells[i]);
                record.cells[i].capacity = buffers.cellBytes;
                record.cells[i].format = {};
            }
        } else {
            record.captureCell->buffer = std::move(buffers.cells[0]);
            record.captureCell->capacity = buffers.cellBytes;
            record.captureCell->format = {};
        }
    }
    if (withDisplay) {
        // DrawFrame reads rgbBuffer under the surface lock.
        std::lock_guard lock(record.surfaceLock);
        record.rgbBuffer = std::move(buffers.rgb);
        record.rgbCapacity = buffers.rgbBytes;
    }
}

uint16_t updateFrameSize(CameraRecord& record, int width, int height) {
    std::lock_guard lock(record.cameraLock);
    _zi_camera_t* camera = record.camera;
    return camera->updateFrameSize(camera, static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height), 0, 0);
}

// Set while the window and buffers change, so that nothing is drawn from them. Its end
// publishes the format the change leaves, whole: queries see the old size until then.
class FormatChanging {
public:
    explicit FormatChanging(CameraRecord& record) : record_(record) {
        record_.formatChanging = true;
    }
    ~FormatChanging() {
        record_.publishFormat();
        record_.formatChanging = false;
    }
    FormatChanging(const FormatChanging&) = delete;
    FormatChanging& operator=(const FormatChanging&) = delete;

private:
    CameraRecord& record_;
};

} // namespace

std::optional<SensorWindow> centredWindow(int sensorKind, uint32_t fullWidth, uint32_t fullHeight,
                                          int width, int height) {
    const std::optional<WindowLimits> limits = limitsOf(sensorKind);
    if (!limits || width % 2 != 0)
        return std::nullopt;
    const int64_t arrayWidth = fullWidth;
    const int64_t maxHeight = int64_t{fullHeight} - (limits->twoRowsLess ? 2 : 0);
    // The whole array's height asks for every row that streams.
    if (limits->twoRowsLess && height == int64_t{fullHeight})
        height = static_cast<int>(maxHeight);
    if (limits->evenHeight && height % 2 != 0)
        return std::nullopt;
    if (width < limits->minWidth || width > arrayWidth || height < limits->minHeight ||
        height > maxHeight)
        return std::nullopt;
    SensorWindow window;
    window.rowStart = static_cast<uint16_t>(limits->rowOffset + (maxHeight - height) / 2);
    window.columnStart =
        static_cast<uint16_t>((limits->columnOffset + (arrayWidth - width) / 2) & ~int64_t{1});
    window.columnsLessOne = static_cast<uint16_t>(width - 1);
    window.rowsLessOne = static_cast<uint16_t>(height - 1);
    return window;
}

bool ChangeVideoFormat(CameraRecord& record, int width, int height) {
    _zi_camera_t* camera = record.camera;
    if (camera == nullptr || camera->sensor == nullptr)
        return false;
    const std::optional<SensorWindow> window = centredWindow(
        record.sensorKind, camera->sensor->fullWidth, camera->sensor->fullHeight, width, height);
    if (!window)
        return false;
    width = window->columnsLessOne + 1;
    height = window->rowsLessOne + 1;
    const SensorFormat old = record.format();
    const int oldWidth = old.width, oldHeight = old.height;

    StreamPause pause(record, true);
    if (!pause.parked())
        return false;
    // Taken only once the workers are parked (a capture thread finishing its grab holds it) and
    // held to the end: the sensor's size and the cells change together for every grab, the
    // capture thread's and a snapshot's on an application thread alike.
    std::unique_lock cameraLock(record.cameraLock);
    FormatChanging changing(record);
    Clock& clock = *record.clock;
    const bool withDisplay = record.captureThread != nullptr;

    SensorWindow oldWindow;
    if (!readWindow(record, oldWindow))
        return false;
    // Any failure from here puts the old window and size back, so that the sensor and the
    // device library agree on every frame.
    auto restore = [&](bool sizeChanged) {
        writeWindow(record, oldWindow);
        if (sizeChanged && updateFrameSize(record, oldWidth, oldHeight) == 0)
            clock.sleepMs(kFormatSettleMs);
        if (withDisplay)
            ResizeOffscreen(record, oldWidth, oldHeight);
        return false;
    };
    if (!writeWindow(record, *window) || updateFrameSize(record, width, height) != 0)
        return restore(false);
    clock.sleepMs(kFormatSettleMs);
    if (withDisplay && !ResizeOffscreen(record, width, height))
        return restore(true);
    const int64_t oldPixels = int64_t{oldWidth} * oldHeight;
    if (int64_t{width} * height == oldPixels)
        return true;
    std::optional<FrameBuffers> buffers = allocateBuffers(width, height, withDisplay);
    if (!buffers)
        return restore(true);
    installBuffers(record, *buffers, withDisplay);
    return true;
}

} // namespace ravicam

using namespace ravicam;

RAVICAM_EXPORT int tvn_SetVideoFormat(char* key, int width, int height) {
    return guardedExport(0, [&] {
        const CameraHold hold = theApp().holdCamera(key);
        if (!hold || !hold->connected.load())
            return 0;
        CameraRecord& record = *hold;
        // From a callback the threads that hold the cells cannot be parked: refused at once.
        if (record.onWorkerThread())
            return 0;
        // In turn with snapshots and stream starts: none begins while the cells change, and a
        // stream that was started, even if its thread has not taken the start yet, refuses it.
        OperationTurnHold turn(record);
        if (!turn.owns())
            return 0;
        if (record.streamStarted()) {
            // A stream a stop is ending (the stop may have answered while the thread was
            // parked) is waited for; a running one refuses the change.
            if (!record.stopRequest.load() || record.captureThread == nullptr ||
                !record.captureThread->waitStreamLeft(kStreamStopWaitMs))
                return 0;
        }
        return ChangeVideoFormat(record, width, height) ? 1 : 0;
    });
}

RAVICAM_EXPORT int tvn_GetVideoFormat(char* key, unsigned int* width, unsigned int* height,
                                      unsigned int* screenBpp) {
    return guardedExport(0, [&] {
        if (width == nullptr && height == nullptr && screenBpp == nullptr)
            return 0;
        const CameraHold hold = theApp().holdCamera(key);
        if (!hold)
            return 0;
        // The format as the last change published it: never behind a grab.
        const SensorFormat format = hold->format();
        if (width != nullptr)
            *width = static_cast<unsigned int>(format.width);
        if (height != nullptr)
            *height = static_cast<unsigned int>(format.height);
        if (screenBpp != nullptr) {
            const int bpp = zi::xwindow::defaultScreenBitsPerPixel();
            *screenBpp = static_cast<unsigned int>(bpp > 0 ? bpp : kScreenBppWithoutDisplay);
        }
        return 1;
    });
}
