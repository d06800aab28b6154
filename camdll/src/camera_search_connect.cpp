// Search, select, connect and disconnect.
#include "Ravicam.h"
#include "camera_connect.h"
#include "camera_dll_app.h"
#include "camera_life.h"
#include "camera_reaper.h"
#include "worker_thread.h"
#include "camera_id_table.h"
#include "camera_lifecycle.h"
#include "camera_record.h"
#include "export_guard.h"
#include "sensor_registers.h"
#include "zidlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace ravicam {
namespace {

constexpr uint32_t kConnectSettleMs = 1000;
constexpr uint32_t kRestartSettleMs = 2500;
constexpr uint32_t kFirstFrameRetryMs = 100;
constexpr int kGoodFramesNeeded = 4;
constexpr int kFailedFramesAllowed = 6;

struct KeyFormat {
    const char* partNumber;
    int sensorKind;
    const char* format;
};

constexpr KeyFormat kKeyFormats[] = {
    {"ZS1M200", kSensorZS1M200, "TVNQT1M001[%d]"},
    {"ZS2M200", kSensorZS2M200, "TVNQT2M001[%d]"},
    {"ZS3M200", kSensorZS3M200, "TVNQT3M001[%d]"},
};

constexpr const char* kSensorDataFolderName = "tovane_sensor_data";

// "tovane_sensor_data" under WINDIR; without WINDIR, the folder of that name beside this
// library's own file, so an installed or moved tree finds the descriptions it carries.
std::string sensorDataFolder() {
    if (const char* windir = std::getenv("WINDIR")) {
        std::string folder(windir);
        if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
            folder.pop_back();
        return folder + "/" + kSensorDataFolderName;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&sensorDataFolder), &info) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] != '\0')
        return (std::filesystem::path(info.dli_fname).parent_path() / kSensorDataFolderName)
            .string();
    return kSensorDataFolderName;
}

uint16_t writeSensor(_zi_camera_t* camera, uint8_t reg, uint16_t value) {
    return camera->writeRegister(camera, camera->sensor->shipAddr, reg, value);
}

// The start-up register writes, in order (the ZS3M200 ones after the reset of every sensor).
struct StartupWrite {
    bool zs3m200Only;
    uint8_t reg;
    uint16_t value;
};

constexpr StartupWrite kStartupWrites[] = {
    {.zs3m200Only = false, .reg = 0x0D, .value = 1}, // reset
    {.zs3m200Only = false, .reg = 0x0D, .value = 0}, // out of reset
    {.zs3m200Only = true, .reg = 0x0A, .value = 0x8001},
    {.zs3m200Only = true, .reg = kReadModeRegister, .value = 0x8040},
    {.zs3m200Only = true, .reg = 0x20, .value = 0x2000},
    {.zs3m200Only = true, .reg = 0x4E, .value = 0x0020},
    {.zs3m200Only = true, .reg = 0x4F, .value = 0x0014},
};

// The ZS3M200's last two rows carry no picture: a window opened to the whole array (as a
// disconnect leaves it) streams two rows less. The board keeps its row window across
// disconnects and searches while a new search starts again from the description's height, so
// the register is compared with the height that will stream and written when it differs.
uint16_t setZs3m200RowWindow(_zi_camera_t* camera) {
    zi_sensor_t* sensor = camera->sensor;
    uint32_t height = sensor->height;
    if (height == sensor->fullHeight && sensor->fullHeight > 2)
        height = sensor->fullHeight - 2;
    if (height < 1)
        return ZI_CAMERA_ERROR;
    const uint16_t wantedRows = static_cast<uint16_t>(height - 1);
    uint16_t rows = 0;
    uint16_t sum = 0;
    if (camera->readRegister(camera, sensor->shipAddr, kRowWindowSizeRegister, &rows) != 0 ||
        rows != wantedRows)
        sum = writeSensor(camera, kRowWindowSizeRegister, wantedRows);
    if (height != sensor->height)
        sum = static_cast<uint16_t>(sum +
                                    camera->updateFrameSize(camera, sensor->width, height, 0, 0));
    return sum;
}

// Takes back a connect that failed halfway, with the record to the connect's change: the
// workers leave, the cells go and the transport stops. On a worker thread (a connect made from a
// callback), or when the workers do not leave in time, the reaper finishes it, and the record
// stays closed until then.
void unwindConnect(CCameraDllApp& app, const std::shared_ptr<CameraRecord>& record,
                   std::shared_ptr<LifeChange> change) {
    record->askWorkersToLeave();
    const auto rest = [&app, record] {
        record->releaseWorkers();
        freeFrameBuffers(*record);
        app.withDeviceCamera(*record, [&record] {
            _zi_camera_t* camera = record->camera;
            camera->stopTransport(camera);
        });
        record->connected = false;
    };
    if (!CameraRecord::onAnyWorkerThread() && record->waitWorkersLeft(kThreadEndWaitMs)) {
        rest();
        return;
    }
    app.reaper().hand([record, change, rest]() mutable {
        while (!record->waitWorkersLeft(kThreadEndWaitMs)) {
        }
        rest();
        change.reset();
    });
}

// Brings a listed camera's connection up, with the record to itself. False when it failed
// halfway (the caller unwinds it).
bool bringUp(CCameraDllApp& app, CameraRecord& record, bool withDisplay) {
    record.resetConnectionState();
    Clock& clock = *record.clock;
    if (withDisplay && !startWorkers(app, record))
        return false;
    record.connected = true;
    if (!StartSensor(app, record) || !allocateFrameBuffers(record, withDisplay))
        return false;
    clock.sleepMs(kConnectSettleMs);
    if (!CheckFirstFrames(app, record))
        return false;
    record.eightBitData = record.camera->sensor->pixelBits == 8;
    return true;
}

int connectCamera(char* key, bool withDisplay) {
    CCameraDllApp& app = theApp();
    std::shared_ptr<CameraRecord> record = app.findCamera(key);
    if (!record)
        return 0;
    // The device library's camera is read only under a hold or a change: a search may close it.
    const auto hasSensor = [&record] {
        return record->camera != nullptr && record->camera->sensor != nullptr;
    };
    {
        // After a connect or disconnect under way (not on a worker thread, which that change
        // may be waiting for), and never on a camera a search retired.
        const CameraHold hold(record);
        if (!hold || !hasSensor())
            return 0;
        // A connected camera keeps its stream: only the colour source follows it.
        if (record->connected.load()) {
            app.setColourSource(record);
            return 1;
        }
    }
    // The connection comes up with no call beside it: the worker threads, the frame cells and
    // the format that every call uses are made here. From a callback it does not wait for
    // another change of the camera.
    const bool onWorker = CameraRecord::onAnyWorkerThread();
    auto change = std::make_shared<LifeChange>(*record, ChangeKind::Connect,
                                               onWorker ? 0 : kLifeChangeWaitMs);
    if (!change->owns() || !hasSensor())
        return 0;
    if (!record->connected.load() && !bringUp(app, *record, withDisplay)) {
        unwindConnect(app, record, std::move(change));
        return 0;
    }
    app.setColourSource(record);
    return 1;
}

} // namespace

int CCameraDllApp::searchCameras(int useIdTable) {
    if (onAnyWorkerThread()) {
        // From a callback: every camera ends as with a disconnect of all cameras made there;
        // the boards open again only once the callback's own camera has ended, after it
        // returned, so none is listed.
        retireAllOnReaper();
        return 0;
    }
    const TurnHold turn(lifeTurn_,
                        lifeTurn_.take(*clock(), kModuleChangeWaitMs, [] { return false; }));
    if (!turn.owns() || ending_.load())
        return 0;
    disconnectAllLocked();

    const std::string folder = sensorDataFolder();
    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    deviceLibraryOpen = true; // whatever it answers, the library may now hold cameras
    const uint64_t opening = ++deviceOpening_;
    const int result = zi_OpenCameras(cameras, &count, folder.c_str());
    if (static_cast<uint16_t>(result) != 0 || count == 0)
        return 0;

    int counters[3] = {0, 0, 0};
    for (int p = 0; p < count && p < ZI_MAX_CAMERAS; ++p) {
        _zi_camera_t* camera = cameras[p];
        if (camera == nullptr || camera->sensor == nullptr)
            continue;
        const KeyFormat* format = nullptr;
        for (const KeyFormat& candidate : kKeyFormats)
            if (std::strcmp(camera->sensor->partNumber, candidate.partNumber) == 0)
                format = &candidate;
        if (format == nullptr)
            continue; // not a Quintar sensor: no key, no record
        char key[32];
        std::snprintf(key, sizeof key, format->format, ++counters[format->sensorKind - 1]);
        uint16_t index = static_cast<uint16_t>(p + 1);
        if (useIdTable != 0) {
            const std::optional<int> entry = idTableEntryOf(key);
            if (!entry || cameraAt(static_cast<uint16_t>(*entry)))
                continue;
            index = static_cast<uint16_t>(*entry);
        }
        addCamera(index, std::make_shared<CameraRecord>(key, camera, format->sensorKind, clock(),
                                                        opening));
    }
    return cameraIndices().empty() ? 0 : 1;
}

bool StartSensor(CCameraDllApp& app, CameraRecord& record) {
    std::lock_guard startup(app.startupLock);
    std::lock_guard lock(record.cameraLock);
    _zi_camera_t* camera = record.camera;
    const bool zs3m200 = record.sensorKind == kSensorZS3M200;
    uint16_t sum = camera->startTransport(camera);
    for (const StartupWrite& write : kStartupWrites)
        if (zs3m200 || !write.zs3m200Only)
            sum = static_cast<uint16_t>(sum + writeSensor(camera, write.reg, write.value));
    if (zs3m200)
        sum = static_cast<uint16_t>(sum + setZs3m200RowWindow(camera));
    record.publishFormat();
    if (sum != 0) {
        camera->stopTransport(camera);
        return false;
    }
    return true;
}

bool CheckFirstFrames(CCameraDllApp& app, CameraRecord& record) {
    Clock& clock = *record.clock;
    _zi_camera_t* camera = record.camera;
    int good = 0, failed = 0;
    for (;;) {
        const uint16_t result = record.grabInto(record.cells[0]);
        if (result == 0) {
            if (++good == kGoodFramesNeeded)
                return true;
        } else {
            if (result == ZI_GRAB_CHECK_ERROR) {
                camera->stopTransport(camera);
                if (!StartSensor(app, record))
                    return false;
                clock.sleepMs(kRestartSettleMs);
            }
            if (++failed == kFailedFramesAllowed)
                return false;
        }
        clock.sleepMs(kFirstFrameRetryMs);
    }
}

} // namespace ravicam

using namespace ravicam;

RAVICAM_EXPORT int tvn_SearchAllCamerasEx(int useIdTable) {
    return guardedExport(0, [&] { return theApp().searchCameras(useIdTable); });
}

RAVICAM_EXPORT int tvn_SearchAllCameras() {
    return guardedExport(0, [] { return theApp().searchCameras(0); });
}

RAVICAM_EXPORT char* tvn_SelectCameraFirst() {
    return guardedExport(static_cast<char*>(nullptr), [] { return theApp().selectCamera(true); });
}

RAVICAM_EXPORT char* tvn_SelectCameraNext() {
    return guardedExport(static_cast<char*>(nullptr), [] { return theApp().selectCamera(false); });
}

RAVICAM_EXPORT int tvn_ConnectCameraDisplay(char* key) {
    return guardedExport(0, [&] { return connectCamera(key, true); });
}

RAVICAM_EXPORT int tvn_ConnectCameraNoDisplay(char* key) {
    return guardedExport(0, [&] { return connectCamera(key, false); });
}

RAVICAM_EXPORT void tvn_DisconnectCamera(char* key) {
    guardedExport([&] {
        CCameraDllApp& app = theApp();
        std::shared_ptr<CameraRecord> record = app.findCamera(key);
        // A camera whose retirement is under way (a search, a disconnect of all cameras): the
        // disconnect returns once it has ended.
        if (!record)
            record = app.findRetiringCamera(key);
        if (record)
            disconnectCamera(app, record);
    });
}

RAVICAM_EXPORT void tvn_DisconnectAllCameras() {
    guardedExport([] { theApp().disconnectAllCameras(); });
}
