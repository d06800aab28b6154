// What a sensor family module offers the hook, the dispatchers and the control record. A module
// is one file that defines one FamilyModule, with the family's traits (gain group and limits,
// timing, readers, sync hold, lens layout), and adds one line to the table in family_table.cpp;
// every operation it leaves null gets the dispatcher's neutral behaviour.
#pragma once

#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <zidlib.h>

#include "family_traits.h"

#include <cstdint>
#include <memory>

struct FamilyModule {
    const char* name;
    uint16_t (*onRegisterChanged)(_zi_camera_t* cam, const zi_reg_t* reg, uint32_t oldValue,
                                  uint32_t newValue, uint32_t writableMask, uint32_t pass);
    bool (*setFlashWhiteBalance)(_zi_camera_t* cam, int32_t enable, uint32_t lampType,
                                 float redGain, float blueGain, zi_regList_t* list);
    bool (*setFlash)(_zi_camera_t* cam, bool on, uint32_t lampType, zi_regList_t* list);
    bool (*setBaseMatrix)(_zi_camera_t* cam, const float matrix[9], zi_regList_t* list);
    std::unique_ptr<sensorctl::SavedAutoState> (*saveAutoState)(_zi_camera_t* cam, int32_t option);
    int32_t (*grabStillFrames)(_zi_camera_t* cam, uint8_t* buffer, uint32_t frameBytes,
                               uint8_t flashMode, uint8_t count, uint8_t* goodFrames);
    void (*getAwbZoneSize)(_zi_camera_t* cam, uint8_t* width, uint8_t* height);
    void (*readDefectBuffer)(_zi_camera_t* cam, uint16_t* count, uint16_t* x, uint16_t* y,
                             uint16_t* value);
    uint16_t (*writeDefectBuffer)(_zi_camera_t* cam, uint16_t count, const uint16_t* x,
                                  const uint16_t* y);
    void (*getSkipFlags)(_zi_camera_t* cam, uint16_t* rowSkip, uint16_t* colSkip);
    bool (*isReducedReadout)(_zi_camera_t* cam);
    bool (*boardFixups)(_zi_camera_t* cam, zi_regList_t* list);
    sensorctl::FamilyTraits traits;
    // The format the sensor's registers make put in force on the camera record (the register
    // cache is cleared first); null: the hook's apply pass is run over every register instead.
    bool (*refreshFormat)(_zi_camera_t* cam) = nullptr;
    // The bytes one frame of the family's still grab takes; null: the present frame's.
    uint32_t (*stillFrameBytes)(_zi_camera_t* cam) = nullptr;
};

// The module of the camera's sensor, or null (no sensor, or a family without a module yet).
// Family 8 is split on sensorVersion.
const FamilyModule* FindFamilyModule(const _zi_camera_t* cam);
const FamilyModule* FindFamilyModule(const zi_sensor_t* sensor);

// The traits of the camera's sensor family; a family without a module gets the defaults.
const sensorctl::FamilyTraits& FindFamilyTraits(const _zi_camera_t* cam);
const sensorctl::FamilyTraits& FindFamilyTraits(const zi_sensor_t* sensor);

// The modules, one per file.
extern const FamilyModule kS110Module;
extern const FamilyModule kS108SocNewerModule;
extern const FamilyModule kS108SocOlderModule;
extern const FamilyModule kS105SocModule;
extern const FamilyModule kS111Module;
extern const FamilyModule kS104SocModule;
extern const FamilyModule kS102SocModule;
extern const FamilyModule kS101SocModule;
extern const FamilyModule kS109Module;
extern const FamilyModule kS107Module;
extern const FamilyModule kS108Module;
extern const FamilyModule kS105Module;
extern const FamilyModule kS104Module; // families 3 and 17
extern const FamilyModule kS103Module;
extern const FamilyModule kS102Module;
extern const FamilyModule kS101Module;
