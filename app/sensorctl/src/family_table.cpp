/*
 * Maps a sensor's type and version to its family module by scanning a constant table from the top.
 * The camera overloads pass the camera's sensor to the sensor overloads, so the match rules live
 * in one place. A null camera, null sensor or unlisted type gives a null module, which callers
 * must check, while the traits lookups turn it into default traits and can be used without a
 * check.
 */
#include "family_module.h"

namespace {

enum class VersionMatch { Any, Zero, NonZero };

struct FamilyEntry {
    int32_t sensorType;
    VersionMatch version;
    const FamilyModule* module;
};

// One line per family module; families not listed answer 0 from the hook and the neutral
// result from every dispatcher.
constexpr FamilyEntry kFamilies[] = {
    {ZI_S108_SOC, VersionMatch::NonZero, &kS108SocNewerModule},
    {ZI_S108_SOC, VersionMatch::Zero, &kS108SocOlderModule},
    {ZI_S105_SOC, VersionMatch::Any, &kS105SocModule},
    {ZI_S110, VersionMatch::Any, &kS110Module},
    {ZI_S111, VersionMatch::Any, &kS111Module},
    {ZI_S104_SOC, VersionMatch::Any, &kS104SocModule},
    {ZI_S102_SOC, VersionMatch::Any, &kS102SocModule},
    {ZI_S101_SOC, VersionMatch::Any, &kS101SocModule},
    {ZI_S109, VersionMatch::Any, &kS109Module},
    {ZI_S107, VersionMatch::Any, &kS107Module},
    {ZI_S108, VersionMatch::Any, &kS108Module},
    {ZI_S105, VersionMatch::Any, &kS105Module},
    {ZI_S104, VersionMatch::Any, &kS104Module},
    {ZI_S106, VersionMatch::Any, &kS104Module},
    {ZI_S103, VersionMatch::Any, &kS103Module},
    {ZI_S102, VersionMatch::Any, &kS102Module},
    {ZI_S101, VersionMatch::Any, &kS101Module},
};

bool versionMatches(VersionMatch match, int32_t version) {
    switch (match) {
    case VersionMatch::Zero:
        return version == 0;
    case VersionMatch::NonZero:
        return version != 0;
    case VersionMatch::Any:
        break;
    }
    return true;
}

} // namespace

const FamilyModule* FindFamilyModule(const zi_sensor_t* sensor) {
    if (sensor == nullptr)
        return nullptr;
    // Type and version must both match: ZI_S108_SOC with version 0 passes over the NonZero row and
    // takes the Zero row, while an Any row ignores the version.
    for (const FamilyEntry& entry : kFamilies) {
        if (entry.sensorType == sensor->sensorType &&
            versionMatches(entry.version, sensor->sensorVersion))
            return entry.module;
    }
    return nullptr;
}

const FamilyModule* FindFamilyModule(const _zi_camera_t* cam) {
    return cam != nullptr ? FindFamilyModule(cam->sensor) : nullptr;
}

const sensorctl::FamilyTraits& FindFamilyTraits(const zi_sensor_t* sensor) {
    // Static, so the returned reference outlives the call. Its defaults mean gain group four, no
    // timing model, nothing to hold and no lens layout.
    static const sensorctl::FamilyTraits kUnlisted{};
    const FamilyModule* module = FindFamilyModule(sensor);
    return module != nullptr ? module->traits : kUnlisted;
}

const sensorctl::FamilyTraits& FindFamilyTraits(const _zi_camera_t* cam) {
    return FindFamilyTraits(cam != nullptr ? cam->sensor : nullptr);
}
