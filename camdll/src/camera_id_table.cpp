// The ID table exports and direct register access.
#include "camera_id_table.h"

#include "camera_dll_app.h"
#include "camera_record.h"
#include "export_guard.h"
#include "ini/ini_file.h"

#include <cstring>
#include <string_view>
#include <system_error>

namespace ravicam {
namespace {
constexpr const char* kSection = "IDTable";
constexpr size_t kKeyCapacity = 31; // a key fills at most 31 characters and its terminator

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A key the table can give back as it was stored: the profile read drops blanks around a value
// and one pair of quotes around it, and a line break would end the entry.
bool storableKey(std::string_view key) {
    if (key.empty() || key.size() > kKeyCapacity || isBlank(key.front()) || isBlank(key.back()))
        return false;
    if (key.find_first_of("\r\n") != std::string_view::npos)
        return false;
    const bool quoted =
        key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front();
    return !quoted;
}
} // namespace

std::filesystem::path idTablePath() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return (error ? std::filesystem::path(".") : current) / "idtable.ini";
}

std::string idTableEntry(int id) {
    std::string value = zi::IniFile(idTablePath()).getString(kSection, std::to_string(id), "");
    if (value.size() > kKeyCapacity)
        value.resize(kKeyCapacity);
    return value;
}

std::optional<int> idTableEntryOf(const std::string& key) {
    for (int id = 1; id <= kMaxCameraId; ++id)
        if (idTableEntry(id) == key)
            return id;
    return std::nullopt;
}

namespace {

// A hold on the camera of the key when it is connected; its device-library camera stays open
// while the hold lasts.
CameraHold connectedCamera(const char* key) {
    CameraHold record = theApp().holdCamera(key);
    return record && record->connected.load() ? std::move(record) : CameraHold();
}

} // namespace
} // namespace ravicam

using namespace ravicam;

RAVICAM_EXPORT int tvn_GetCameraID(char* key, unsigned short* id) {
    return guardedExport(0, [&] {
        if (id == nullptr)
            return 0;
        const auto listed = theApp().findListedCamera(key);
        if (!listed)
            return 0;
        *id = listed->index;
        return 1;
    });
}

RAVICAM_EXPORT int tvn_SetCameraIDOnFile(char* key, unsigned short id) {
    return guardedExport(0, [&] {
        if (id == 0 || id > kMaxCameraId || key == nullptr || !storableKey(key))
            return 0;
        zi::IniFile table(idTablePath());
        bool written = true;
        // Every entry holding the key is emptied, so the key ends up under one ID only.
        for (int n = 1; n <= kMaxCameraId; ++n)
            if (idTableEntry(n) == key)
                written = table.writeString(kSection, std::to_string(n), "") && written;
        written = table.writeString(kSection, std::to_string(id), key) && written;
        return written ? 1 : 0;
    });
}

RAVICAM_EXPORT int tvn_GetCameraIDOnFile(char* key, unsigned short* id) {
    return guardedExport(0, [&] {
        if (id == nullptr || key == nullptr || key[0] == '\0')
            return 0;
        const std::optional<int> entry = idTableEntryOf(key);
        if (!entry)
            return 0;
        *id = static_cast<unsigned short>(*entry);
        return 1;
    });
}

RAVICAM_EXPORT int tvn_ReadCameraOneRegister(char* key, unsigned int reg, unsigned int* value) {
    return guardedExport(0, [&] {
        if (value == nullptr || reg > 0xFF)
            return 0;
        auto record = connectedCamera(key);
        if (!record || record->camera == nullptr || record->camera->sensor == nullptr)
            return 0;
        _zi_camera_t* camera = record->camera;
        uint16_t read = 0;
        if (camera->readRegister(camera, camera->sensor->shipAddr, static_cast<uint8_t>(reg),
                                 &read) != 0)
            return 0;
        *value = read; // the whole word: no stale upper half
        return 1;
    });
}

RAVICAM_EXPORT int tvn_WriteCameraOneRegister(char* key, unsigned int reg, unsigned int value) {
    return guardedExport(0, [&] {
        if (reg > 0xFF || value > 0xFFFF)
            return 0;
        auto record = connectedCamera(key);
        if (!record || record->camera == nullptr || record->camera->sensor == nullptr)
            return 0;
        _zi_camera_t* camera = record->camera;
        return camera->writeRegister(camera, camera->sensor->shipAddr, static_cast<uint8_t>(reg),
                                     static_cast<uint16_t>(value)) == 0
                   ? 1
                   : 0;
    });
}
