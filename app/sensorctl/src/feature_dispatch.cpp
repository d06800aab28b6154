/*
 * Forwards camera requests to the handler of the sensor's family module and supplies a neutral
 * result where the module or handler is absent. Requests that change registers go through
 * withList: a caller's list is only filled, while a null list means a temporary one that
 * flushFollowed writes at once, running the register-change hook on the way. Saved automatic state
 * carries the value of familyOf, which a restore must match. Frame grabs use the camera's own
 * callback unless the family brings a still grab of its own.
 */
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/grab_stop.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include "family_codes.h"
#include "family_module.h"
#include "register_io.h"

#include <algorithm>
#include <memory>
#include <new>

using sensorctl::familyOf;

namespace {

// Writes the list's entries in order at once, and lets the family's rules follow each write the
// sensor took (the register-change hook's apply pass, where the write changes the frame), so
// that the host's picture of the sensor goes with the sensor: a write that fails changes
// nothing on either side. The number of entries written.
uint16_t flushFollowed(_zi_camera_t* cam, zi_regList_t* list) {
    uint16_t written = 0;
    const uint16_t count = std::min<uint16_t>(list->count, ZI_REGLIST_MAX);
    for (uint16_t i = 0; i < count; ++i) {
        // The old word must be read before the write, since the hook is given both old and new. An
        // entry whose register is not found or not readable is still written and counted, but the
        // hook is not run for it.
        const zi_reg_t* reg = FindSensorRegister(cam, list->regName[i]);
        uint16_t before = 0;
        const bool known = reg != nullptr &&
                           sensorctl::readSensorWord(cam, *reg, sensorctl::RegisterSource::Cache,
                                                     &before);
        if (SetBitfieldByName(cam, list->regName[i], list->bitfieldName[i], list->value[i]) !=
            BitfieldWriteStatus::Ok)
            continue;
        ++written;
        uint16_t after = 0;
        if (!known ||
            !sensorctl::readSensorWord(cam, *reg, sensorctl::RegisterSource::Cache, &after))
            continue;
        const uint16_t flags =
            OnRegisterChanged(cam, reg, before, after, reg->bitmask, REGCHG_PASS_CHECK);
        if ((flags & REGCHG_FORMAT_CHANGE) != 0)
            OnRegisterChanged(cam, reg, before, after, reg->bitmask, REGCHG_PASS_APPLY);
    }
    // Emptying the list keeps a second flush from writing the same entries again; a caller that
    // needs the count must take it first, as withList does.
    list->count = 0;
    return written;
}

// Runs fill against the caller's list, or against a temporary list that is then written.
// Returns false when fill failed to queue, or when a temporary list could not be made or not
// every entry of it was written.
template <typename Fill> bool withList(_zi_camera_t* cam, zi_regList_t* list, Fill fill) {
    // With a caller's list nothing is written here, and the result speaks of queueing alone.
    if (list != nullptr)
        return fill(list);
    std::unique_ptr<zi_regList_t> temporary(new (std::nothrow) zi_regList_t());
    if (!temporary)
        return false;
    // Entries queued before a failed add are still written, yet the result stays false. When
    // nothing was queued both counts are 0, so an unsupported request succeeds without touching
    // the sensor.
    const bool queued = fill(temporary.get());
    const uint16_t count = temporary->count;
    return flushFollowed(cam, temporary.get()) == count && queued;
}

const FamilyModule* moduleOf(const _zi_camera_t* cam) {
    return FindFamilyModule(cam);
}

} // namespace

bool SensorSetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float redGain,
                                float blueGain, zi_regList_t* list) {
    const FamilyModule* module = moduleOf(cam);
    return withList(cam, list, [&](zi_regList_t* l) {
        // A family without this handler counts as success with nothing queued; the flash, base
        // matrix and board fixup requests follow the same rule.
        if (module == nullptr || module->setFlashWhiteBalance == nullptr)
            return true;
        return module->setFlashWhiteBalance(cam, enable, lampType, redGain, blueGain, l);
    });
}

bool SensorSetFlash(_zi_camera_t* cam, bool on, uint32_t lampType, zi_regList_t* list) {
    const FamilyModule* module = moduleOf(cam);
    return withList(cam, list, [&](zi_regList_t* l) {
        if (module == nullptr || module->setFlash == nullptr)
            return true;
        return module->setFlash(cam, on, lampType, l);
    });
}

bool SensorSetBaseMatrix(_zi_camera_t* cam, const float matrix[9], zi_regList_t* list) {
    const FamilyModule* module = moduleOf(cam);
    return withList(cam, list, [&](zi_regList_t* l) {
        if (module == nullptr || module->setBaseMatrix == nullptr || matrix == nullptr)
            return true;
        return module->setBaseMatrix(cam, matrix, l);
    });
}

std::unique_ptr<sensorctl::SavedAutoState> SensorSaveAutoState(_zi_camera_t* cam, int32_t option) {
    const FamilyModule* module = moduleOf(cam);
    if (module == nullptr || module->saveAutoState == nullptr)
        return nullptr;
    std::unique_ptr<sensorctl::SavedAutoState> saved = module->saveAutoState(cam, option);
    // Stamped here rather than left to the handler, so that SensorRestoreAutoState can rely on it
    // for every family.
    if (saved)
        saved->sensorType = familyOf(cam);
    return saved;
}

bool SensorRestoreAutoState(_zi_camera_t* cam, const sensorctl::SavedAutoState& saved,
                            zi_regList_t* list) {
    // The saved entries name registers of one sensor type, so a mismatch is refused before
    // anything is queued.
    if (cam == nullptr || cam->sensor == nullptr || saved.sensorType != familyOf(cam))
        return false;
    return withList(cam, list, [&](zi_regList_t* l) {
        bool all = true;
        // The add stands before "&& all", so one failed entry does not keep the later ones from
        // being queued.
        for (const sensorctl::SavedAutoState::Entry& entry : saved.entries)
            all = RegListAdd(l, entry.regName.c_str(), entry.bitfieldName.c_str(), entry.value,
                             0) == RegListAddStatus::Added &&
                  all;
        return all;
    });
}

int32_t SensorGrabFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes, uint8_t count,
                         uint8_t* goodFrames) {
    if (goodFrames != nullptr)
        *goodFrames = 0;
    // Refused before any grab: there is no room for even one frame.
    if (cam == nullptr || cam->grabFrame == nullptr || buffer == nullptr || count == 0)
        return ZI_CAMERA_ERROR;
    // Five tries per wanted frame bound the loop when grabs keep failing: for 3 frames it ends
    // after at most 15 tries, good and bad counted alike.
    const uint32_t maxTries = 5u * count;
    uint32_t good = 0;
    uint32_t tries = 0;
    int32_t last = ZI_CAMERA_ERROR;
    uint8_t* position = buffer;
    // The stop is looked at between grabs, so a grab under way is not cut short. If it is set
    // before the first one, last is still ZI_CAMERA_ERROR and that is returned.
    while (good < count && tries < maxTries && !sensorctl::GrabsStopped()) {
        last = cam->grabFrame(cam, position, frameBytes);
        // The position moves only on success, so the next try reuses a failed frame's space and
        // good frames lie without gaps. The buffer must hold count times frameBytes.
        if (last == 0) {
            ++good;
            position += frameBytes;
        }
        ++tries;
    }
    if (goodFrames != nullptr)
        *goodFrames = static_cast<uint8_t>(good);
    // A partial result counts as success: 2 good frames of 3 return 0, and only goodFrames shows
    // the shortfall.
    return good > 0 ? 0 : last;
}

int32_t SensorGrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                              uint8_t flashMode, uint8_t count, uint8_t* goodFrames) {
    if (goodFrames != nullptr)
        *goodFrames = 0;
    if (cam == nullptr || buffer == nullptr || count == 0)
        return ZI_CAMERA_ERROR;
    const FamilyModule* module = moduleOf(cam);
    if (module != nullptr && module->grabStillFrames != nullptr)
        return module->grabStillFrames(cam, buffer, frameBytes, flashMode, count, goodFrames);
    return SensorGrabFrames(cam, buffer, frameBytes, count, goodFrames);
}

uint32_t SensorStillFrameBytes(_zi_camera_t* cam) {
    if (cam == nullptr || cam->sensor == nullptr)
        return 0;
    const FamilyModule* module = moduleOf(cam);
    if (module != nullptr && module->stillFrameBytes != nullptr)
        return module->stillFrameBytes(cam);
    return cam->sensor->bufferSize;
}

bool SensorSyncHold(_zi_camera_t* cam, bool hold, zi_regList_t* list) {
    const sensorctl::SyncHold& sync = FindFamilyTraits(cam).syncHold;
    const char* reg = sync.reg;
    const char* field = sync.field;
    // With holdsWithClear false, hold gives 1 and release gives 0; with it true, hold gives 0 and
    // release gives 1.
    const uint16_t value = hold != sync.holdsWithClear ? 1 : 0;
    return withList(cam, list, [&](zi_regList_t* l) {
        if (reg == nullptr)
            return true;
        return RegListAdd(l, reg, field, value, 0) == RegListAddStatus::Added;
    });
}

void SensorGetAwbZoneSize(_zi_camera_t* cam, uint8_t* width, uint8_t* height) {
    const FamilyModule* module = moduleOf(cam);
    if (module != nullptr && module->getAwbZoneSize != nullptr) {
        module->getAwbZoneSize(cam, width, height);
        return;
    }
    if (width != nullptr)
        *width = 32;
    if (height != nullptr)
        *height = 32;
}

void SensorReadDefectBuffer(_zi_camera_t* cam, uint16_t* count, uint16_t* x, uint16_t* y,
                            uint16_t* value) {
    const FamilyModule* module = moduleOf(cam);
    // Without a handler the outputs keep what the caller put in them, so they need a value
    // beforehand; SensorGetSkipFlags behaves the same way.
    if (module != nullptr && module->readDefectBuffer != nullptr)
        module->readDefectBuffer(cam, count, x, y, value);
}

uint16_t SensorWriteDefectBuffer(_zi_camera_t* cam, uint16_t count, const uint16_t* x,
                                 const uint16_t* y) {
    const FamilyModule* module = moduleOf(cam);
    if (module != nullptr && module->writeDefectBuffer != nullptr)
        return module->writeDefectBuffer(cam, count, x, y);
    return 0;
}

void SensorGetSkipFlags(_zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip) {
    const FamilyModule* module = moduleOf(cam);
    if (module != nullptr && module->getSkipFlags != nullptr)
        module->getSkipFlags(cam, rowSkip, colSkip);
}

bool SensorIsReducedReadout(_zi_camera_t* cam) {
    const FamilyModule* module = moduleOf(cam);
    if (module != nullptr && module->isReducedReadout != nullptr)
        return module->isReducedReadout(cam);
    return false;
}

bool SensorBoardFixups(_zi_camera_t* cam, zi_regList_t* list) {
    const FamilyModule* module = moduleOf(cam);
    return withList(cam, list, [&](zi_regList_t* l) {
        if (module == nullptr || module->boardFixups == nullptr)
            return true;
        return module->boardFixups(cam, l);
    });
}
