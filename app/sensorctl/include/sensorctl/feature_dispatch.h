// Family-independent entry points for features only some sensors have on chip. A family
// without the feature does nothing or gives a neutral result.
//
// Dispatchers that write registers take an optional list: with a list the family's writes are
// appended to it and nothing is written yet; without one they are written at once through a
// temporary list. Those dispatchers return true when every write was queued (with a list) or
// written (without one).
#pragma once

#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sensorctl {

// A saved automatic state that says what it holds: the writes that restore it, in the order
// they are to be made. Owned by the caller.
struct SavedAutoState {
    struct Entry {
        std::string regName;
        std::string bitfieldName; // empty for a whole register
        uint16_t value = 0;
    };
    int32_t sensorType = 0; // the family that saved it; a restore on another family does nothing
    std::vector<Entry> entries;
};

} // namespace sensorctl

bool SensorSetFlashWhiteBalance(_zi_camera_t* cam, int32_t enable, uint32_t lampType, float redGain,
                                float blueGain, zi_regList_t* list);
bool SensorSetFlash(_zi_camera_t* cam, bool on, uint32_t lampType, zi_regList_t* list);
bool SensorSetBaseMatrix(_zi_camera_t* cam, const float matrix[9], zi_regList_t* list);
// Null for families that keep no automatic state.
std::unique_ptr<sensorctl::SavedAutoState> SensorSaveAutoState(_zi_camera_t* cam, int32_t option);
// Queues (or, without a list, writes) the saved state. Nothing happens for a state of another
// family.
bool SensorRestoreAutoState(_zi_camera_t* cam, const sensorctl::SavedAutoState& saved,
                            zi_regList_t* list);
// Grabs count still frames one after another into buffer (room for count x frameBytes).
// Returns 0 when at least one frame was good, else the last grab error; a count of 0, a null
// buffer or null camera is refused with ZI_CAMERA_ERROR before any grab.
int32_t SensorGrabStillFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                              uint8_t flashMode, uint8_t count, uint8_t* goodFrames);
// The bytes one frame of SensorGrabStillFrames takes, for sizing its buffer before the grab: on
// families 8 and 14 the frame of the program the grab advances to (nothing is written to the
// sensor to learn it), elsewhere the present frame's bufferSize. 0 without a sensor or when the
// still's frame holds no pixel.
uint32_t SensorStillFrameBytes(_zi_camera_t* cam);
// The default still grab: up to 5 x count grabs until count frames were good.
int32_t SensorGrabFrames(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes, uint8_t count,
                         uint8_t* goodFrames);
bool SensorSyncHold(_zi_camera_t* cam, bool hold, zi_regList_t* list);
void SensorGetAwbZoneSize(_zi_camera_t* cam, uint8_t* width, uint8_t* height);
// The four arrays hold 128 entries.
void SensorReadDefectBuffer(_zi_camera_t* cam, uint16_t* count, uint16_t* x, uint16_t* y,
                            uint16_t* value);
// The number of entries the sensor took (0 for families without a defect buffer).
uint16_t SensorWriteDefectBuffer(_zi_camera_t* cam, uint16_t count, const uint16_t* x,
                                 const uint16_t* y);
void SensorGetSkipFlags(_zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip);
bool SensorIsReducedReadout(_zi_camera_t* cam);
bool SensorBoardFixups(_zi_camera_t* cam, zi_regList_t* list);
