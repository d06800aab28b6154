#include "camera_lifecycle.h"

#include "camera_dll_app.h"
#include "camera_life.h"
#include "camera_reaper.h"
#include "worker_thread.h"
#include "camera_record.h"
#include "capture_thread.h"
#include "display_output.h"
#include "display_thread.h"
#include "sensor_registers.h"

#include <string>

namespace ravicam {
namespace {

constexpr size_t kCellSlack = 2048;
constexpr uint32_t kCloseSettleMs = 500;

bool allocateCell(FrameCell& cell, size_t bytes) {
    cell.buffer = allocateBuffer(bytes);
    cell.capacity = cell.buffer ? bytes : 0;
    return static_cast<bool>(cell.buffer);
}

} // namespace

size_t frameCellBytes(int width, int height) {
    if (width < 1 || height < 1)
        return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 2 + kCellSlack;
}

bool allocateFrameBuffers(CameraRecord& record, bool withDisplay) {
    const SensorFormat format = record.format();
    const int width = format.width, height = format.height;
    if (width < 1 || height < 1)
        return false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t cellBytes = frameCellBytes(width, height);
    {
        std::lock_guard lock(record.frameLock);
        record.captureCell = &record.cells[0];
        record.latestCell = &record.cells[1];
        record.displayCell = &record.cells[2];
        record.newFrame = false;
    }
    if (!allocateCell(record.cells[0], cellBytes)) {
        freeFrameBuffers(record);
        return false;
    }
    if (!withDisplay)
        return true;
    if (!allocateCell(record.cells[1], cellBytes) || !allocateCell(record.cells[2], cellBytes)) {
        freeFrameBuffers(record);
        return false;
    }
    record.rgbBuffer = allocateBuffer(pixels * 4);
    record.rgbCapacity = record.rgbBuffer ? pixels * 4 : 0;
    if (!record.rgbBuffer) {
        freeFrameBuffers(record);
        return false;
    }
    return true;
}

void freeFrameBuffers(CameraRecord& record) {
    record.rgbBuffer.reset();
    record.rgbCapacity = 0;
    for (int i = 2; i >= 0; --i) {
        record.cells[i].buffer.reset();
        record.cells[i].capacity = 0;
    }
}

bool startWorkers(CCameraDllApp& app, CameraRecord& record) {
    auto capture = std::make_unique<CaptureThread>(record, app);
    if (!capture->start())
        return false;
    record.captureThread = std::move(capture);
    auto display = std::make_unique<DisplayThread>(record, app);
    if (!display->start(app.displaySuspended.load()))
        return false; // the capture thread is left to the caller's unwinding
    record.displayThread = std::move(display);
    return true;
}

bool endConnection(CCameraDllApp& app, CameraRecord& record, uint32_t waitMs) {
    if (!record.connected.load() && !record.captureThread && !record.displayThread)
        return true;
    record.stopRequest = true;
    record.askWorkersToLeave();
    if (!record.waitWorkersLeft(waitMs))
        return false;
    finishConnectionEnd(app, record);
    return true;
}

void finishConnectionEnd(CCameraDllApp& app, CameraRecord& record) {
    record.releaseWorkers();
    const bool wasConnected = record.connected.load();
    record.resetConnectionState();
    _zi_camera_t* camera = record.camera;
    if (wasConnected && camera != nullptr && camera->sensor != nullptr) {
        app.withDeviceCamera(record, [&record, camera] {
            leaveSnapshotMode(record);
            std::lock_guard lock(record.cameraLock);
            zi_sensor_t* sensor = camera->sensor;
            const uint8_t shipAddr = sensor->shipAddr;
            camera->writeRegister(camera, shipAddr, kColumnWindowSizeRegister,
                                  static_cast<uint16_t>(sensor->fullWidth - 1));
            camera->writeRegister(camera, shipAddr, kRowWindowSizeRegister,
                                  static_cast<uint16_t>(sensor->fullHeight - 1));
            camera->updateFrameSize(camera, sensor->fullWidth, sensor->fullHeight, 0, 0);
            record.publishFormat();
            camera->stopTransport(camera);
        });
    }
    ReleaseDisplay(record);
    {
        std::lock_guard lock(record.surfaceLock);
        record.window = 0;
    }
    freeFrameBuffers(record);
    record.connected = false;
}

void reapConnectionEnd(CCameraDllApp& app, const std::shared_ptr<CameraRecord>& record,
                       std::shared_ptr<LifeChange> change, bool stuckSaid) {
    // A callback that keeps the workers past a call's bound is said once: by the call that
    // handed the end over, or here at the first bound that runs out. The waits are woken when a
    // worker leaves; the bound only lets the reaper look at the process's end again.
    while (!record->waitWorkersLeft(kThreadEndWaitMs)) {
        if (stuckSaid || app.reaper().stopping())
            continue;
        stuckSaid = true;
        reportLine(std::string(record->key) + ": a callback of the camera has not returned for " +
                   std::to_string(kThreadEndWaitMs / 1000) +
                   " s; the camera ends once it does");
    }
    finishConnectionEnd(app, *record);
    record->life.endCarriedOut();
    change.reset(); // the record opens again (unless retired) only now
}

namespace {

// On the reaper: takes `record` for a change of `kind` however long its calls and other changes
// take (each of them is bounded). Null when there is nothing left to change: a disconnect of a
// retired record, or a retirement another end carries.
std::shared_ptr<LifeChange> changeOnReaper(CameraRecord& record, ChangeKind kind) {
    auto change = std::make_shared<LifeChange>(record, kind, kReaperWaitMs, kReaperWaitMs);
    return change->owns() ? change : nullptr;
}

} // namespace

void disconnectCamera(CCameraDllApp& app, const std::shared_ptr<CameraRecord>& record) {
    if (CameraRecord::onAnyWorkerThread()) {
        // Gone for every later call at once; the end itself on the reaper, which may wait for
        // this very thread to leave its callback.
        const uint64_t ask = record->life.askEnd();
        // The stream ends at its next frame: no callback of it runs after this one.
        record->stopRequest = true;
        record->operationTurn.wakeWaiters(); // the rest wakes when the change begins
        app.reaper().hand([&app, record, ask] {
            std::shared_ptr<LifeChange> change = changeOnReaper(*record, ChangeKind::Disconnect);
            if (!change)
                return;
            if (!record->life.endStillAsked(ask))
                return; // an application thread's disconnect carried it out meanwhile
            record->stopRequest = true;
            record->askWorkersToLeave();
            reapConnectionEnd(app, record, std::move(change), false);
        });
        return;
    }
    auto change = std::make_shared<LifeChange>(*record, ChangeKind::Disconnect);
    if (!change->owns())
        return;
    if (endConnection(app, *record, kThreadEndWaitMs)) {
        record->life.endCarriedOut();
        return;
    }
    reportLine(std::string(record->key) + ": a callback of the camera has not returned for " +
               std::to_string(kThreadEndWaitMs / 1000) +
               " s; tvn_DisconnectCamera returns, and the camera ends once it does");
    app.reaper().hand([&app, record, change] { reapConnectionEnd(app, record, change, true); });
}

void CCameraDllApp::disconnectAllCameras() {
    if (onAnyWorkerThread()) {
        retireAllOnReaper();
        return;
    }
    const TurnHold turn(lifeTurn_,
                        lifeTurn_.take(*clock(), kModuleChangeWaitMs, [] { return false; }));
    if (turn.owns())
        disconnectAllLocked();
}

void CCameraDllApp::retireAllOnReaper() {
    const std::vector<std::shared_ptr<CameraRecord>> records = takeAllCameras();
    for (const auto& record : records) {
        record->life.retireNow();
        record->operationTurn.wakeWaiters(); // the rest wakes when the change begins
    }
    const uint64_t opening = deviceOpening();
    std::vector<std::shared_ptr<ReapTicket>> tickets;
    for (const auto& record : records) {
        std::shared_ptr<ReapTicket> ticket = reaper_.hand([this, record] {
            std::shared_ptr<LifeChange> change = changeOnReaper(*record, ChangeKind::Retire);
            if (change) {
                record->stopRequest = true;
                record->askWorkersToLeave();
                reapConnectionEnd(*this, record, std::move(change), false);
            }
            retirementEnded(record);
        });
        tickets.push_back(ticket);
        addRetirement(ticket);
    }
    // The device library's cameras close once every one of them has ended, unless a search
    // opened the boards again meanwhile (which then closed them itself, having waited for these
    // ends; this task is not one of them, as it waits for the search's turn).
    reaper_.hand([this, tickets, opening] {
        for (const auto& ticket : tickets)
            if (!ticket || !ticket->wait(*clock(), kReaperWaitMs))
                return;
        const TurnHold turn(lifeTurn_, lifeTurn_.take(*clock(), kModuleChangeWaitMs,
                                                      [this] { return ending_.load(); }));
        if (!turn.owns() || ending_.load() || deviceOpening() != opening)
            return;
        if (deviceLibraryOpen.exchange(false)) {
            zi_CloseCameras();
            clock()->sleepMs(kCloseSettleMs);
        }
    });
}

void CCameraDllApp::disconnectAllLocked() {
    // Each record is retired first: its calls in flight end before its connection and its
    // device-library camera go, and no call starts on it again.
    const std::vector<std::shared_ptr<CameraRecord>> records = takeAllCameras();
    for (const auto& record : records) {
        record->life.retireNow();
        record->operationTurn.wakeWaiters(); // the rest wakes when the change begins
    }
    bool allEnded = true;
    for (const auto& record : records) {
        auto change = std::make_shared<LifeChange>(*record, ChangeKind::Retire);
        if (!change->begun()) {
            allEnded = allEnded && record->life.retired() && !record->connected.load();
            retirementEnded(record);
            continue; // another retirement carries it (and has ended it, or gave up)
        }
        if (!change->owns()) {
            // Calls still in flight: the reaper ends the camera once they have left.
            allEnded = false;
            reportLine(std::string(record->key) +
                       ": calls of the camera did not leave in time; it ends once they have");
            change.reset();
            addRetirement(reaper_.hand([this, record] {
                std::shared_ptr<LifeChange> later = changeOnReaper(*record, ChangeKind::Retire);
                if (!later)
                    later = std::make_shared<LifeChange>(*record, ChangeKind::Disconnect,
                                                         kReaperWaitMs, kReaperWaitMs);
                if (later->owns()) {
                    record->stopRequest = true;
                    record->askWorkersToLeave();
                    reapConnectionEnd(*this, record, std::move(later), false);
                }
                retirementEnded(record);
            }));
            continue;
        }
        if (endConnection(*this, *record, kThreadEndWaitMs)) {
            change.reset();
            retirementEnded(record);
            continue;
        }
        allEnded = false;
        reportLine(std::string(record->key) + ": a callback of the camera has not returned for " +
                   std::to_string(kThreadEndWaitMs / 1000) +
                   " s; the cameras are let go, and it ends once it does");
        addRetirement(reaper_.hand([this, record, change]() mutable {
            reapConnectionEnd(*this, record, std::move(change), true);
            retirementEnded(record);
        }));
    }
    // Ends that calls on worker threads handed to the reaper come first as well.
    allEnded = waitRetirements(allEnded ? kReapedEndsWaitMs : 0) && allEnded;
    if (!deviceLibraryOpen.load())
        return;
    // A camera still ending keeps the device library's cameras open; the library keeps them
    // valid until it is unloaded when a later search opens the boards again.
    if (!allEnded)
        return;
    deviceLibraryOpen = false;
    zi_CloseCameras();
    clock()->sleepMs(kCloseSettleMs);
}

} // namespace ravicam
