/*
 * Decides which effect controls and pages apply, and reads the flicker table out of the sensor.
 * The table read changes the camera's write-sync mode for its duration, then selects one index at
 * a time and reads the two data fields behind it.
 */
#include "pages/soc_effects.h"

#include "zidlib.h"

#include <algorithm>

namespace zi::pages {

EffectsGroups EffectsGroupsFor(uint16_t mode) {
    EffectsGroups g;
    g.sepia = mode == 2;
    g.solarize = mode == 4 || mode == 5;
    g.hex = g.sepia || g.solarize;
    return g;
}

size_t EffectsRadioOf(uint16_t mode) {
    for (size_t i = 0; i < kEffectsModes.size(); ++i)
        if (kEffectsModes[i].mode == mode)
            return i;
    // An unknown mode selects the last entry of kEffectsModes.
    return kEffectsModes.size() - 1;
}

bool EffectsPageFits(int sensorFamily) {
    return sensorFamily == ZI_S108_SOC;
}

bool FlickerPageFits(int advancedPagesEnabled, bool hasFlickerIndex) {
    return advancedPagesEnabled != 0 && hasFlickerIndex;
}

namespace {

// Puts the camera's write-sync mode back when it goes.
class WriteSyncRestore {
public:
    WriteSyncRestore(_zi_camera_t* camera, int32_t saved) : camera_(camera), saved_(saved) {}
    // Copying is disabled because a second object would restore the mode twice.
    ~WriteSyncRestore() { camera_->setMode(camera_, ZI_WRITE_SYNC, saved_); }
    WriteSyncRestore(const WriteSyncRestore&) = delete;
    WriteSyncRestore& operator=(const WriteSyncRestore&) = delete;

private:
    _zi_camera_t* camera_;
    int32_t saved_;
};

} // namespace

std::optional<FlickerTable> ReadFlickerTable(SensorControlCore& core) {
    _zi_camera_t* camera = core.Camera();
    if (camera == nullptr || camera->getMode == nullptr || camera->setMode == nullptr)
        return std::nullopt;
    int32_t saved = 0;
    // Without the old mode nothing could be restored, so the read stops before changing anything.
    if (camera->getMode(camera, ZI_WRITE_SYNC, &saved) != 0)
        return std::nullopt;
    WriteSyncRestore restore(camera, saved);
    camera->setMode(camera, ZI_WRITE_SYNC, 2);
    FlickerTable table;
    // Declared after restore, so it is destroyed first and the pause ends before the old mode
    // returns.
    PauseGuard pause(core);
    for (int i = 0; i < kFlickerEntries; ++i) {
        if (!core.WriteRegister("FLICKER_INDEX", static_cast<uint16_t>(i)))
            continue; // both values of this entry stay empty
        // Entry i fills slots 2i and 2i + 1, so entry 3 goes to 6 and 7.
        table[static_cast<size_t>(2 * i)] = core.ReadBitfield("FLICKER_DATA", "DATA1", false);
        table[static_cast<size_t>(2 * i + 1)] = core.ReadBitfield("FLICKER_DATA", "DATA2", true);
    }
    return table;
}

} // namespace zi::pages
