// A sensor description built in memory, with a camera record whose only operations are the
// address-space mode, and a register file that the page's callbacks read and write. Every
// call a page makes is traced, so a test can assert the order of everything.
#pragma once

#include "shell/sensor_control_context.h"
#include "zidlib.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace pagestest {

struct FakeSensor {
    _zi_camera_t cam{};
    zi_sensor_t sensor{};
    std::vector<zi_reg_t> regs;
    std::vector<std::vector<zi_bitfield_t>> fields;

    std::map<std::string, uint16_t> values; // by register name
    std::set<std::string> failingReads;
    std::vector<std::string> trace;
    bool paused = false;
    bool running = false;
    int32_t writeSyncMode = 0;

    explicit FakeSensor(int family) {
        std::strncpy(sensor.sensorName, "FAKE", sizeof sensor.sensorName - 1);
        sensor.sensorType = family;
        cam.sensor = &sensor;
        cam.getMode = &getModeOp;
        cam.setMode = &setModeOp;
        self() = this;
    }
    ~FakeSensor() { self() = nullptr; }
    FakeSensor(const FakeSensor&) = delete;
    FakeSensor& operator=(const FakeSensor&) = delete;

    void addRegister(const char* name, uint16_t value,
                     std::vector<std::pair<const char*, uint16_t>> bitfields = {}) {
        zi_reg_t reg{};
        std::strncpy(reg.unique_desc, name, sizeof reg.unique_desc - 1);
        reg.reg_addr = static_cast<uint8_t>(regs.size() + 1);
        reg.bitmask = 0xFFFF;
        reg.rw = 1;
        regs.push_back(reg);
        std::vector<zi_bitfield_t> list;
        for (const auto& [fieldName, mask] : bitfields) {
            zi_bitfield_t field{};
            std::strncpy(field.id, fieldName, sizeof field.id - 1);
            field.bitmask = mask;
            field.rw = 1;
            list.push_back(field);
        }
        fields.push_back(std::move(list));
        values[name] = value;
    }
    // Points the sensor at the registers; call after the last addRegister.
    void finish() {
        for (size_t i = 0; i < regs.size(); ++i) {
            regs[i].num_bitfields = static_cast<uint8_t>(fields[i].size());
            regs[i].bitfield = fields[i].empty() ? nullptr : fields[i].data();
        }
        sensor.regs = regs.data();
        sensor.num_regs = static_cast<uint16_t>(regs.size());
    }

    // A context whose callbacks act on this register file and a scripted view state.
    zi::shell::SensorControlContext context() {
        zi::shell::SensorControlContext c;
        c.camera = &cam;
        c.pfnReadRegister = [this](const char* reg, bool) -> std::optional<uint16_t> {
            if (failingReads.count(reg))
                return std::nullopt;
            return values[canonical(reg)];
        };
        c.pfnWriteRegister = [this](const char* reg, uint16_t value) {
            char text[64];
            std::snprintf(text, sizeof text, "=0x%04X", value);
            trace.push_back("write " + canonical(reg) + text);
            values[canonical(reg)] = value;
            return true;
        };
        c.pfnTrackRegister = [this](const char* reg, const char* bitfield) {
            trace.push_back(std::string("track ") + reg +
                            (bitfield ? std::string(".") + bitfield : ""));
        };
        c.pfnGetVideoState = [this](int kind) {
            switch (kind) {
            case 0:
                return paused ? 1 : 0;
            case 1:
                return running ? 1 : 0;
            case 2:
                return running ? 0 : 1;
            default:
                return 0;
            }
        };
        c.pfnSetVideoState = [this](int kind, int value) {
            trace.push_back("video " + std::to_string(kind) + "," + std::to_string(value));
            if (kind == 0)
                paused = value != 0;
            else if (kind == 1)
                running = true;
            else if (kind == 2)
                running = false;
        };
        return c;
    }

private:
    // The register's own spelling, so a name given in another case lands on the same value.
    std::string canonical(const char* name) const {
        for (const zi_reg_t& reg : regs)
            if (strcasecmp(reg.unique_desc, name) == 0)
                return reg.unique_desc;
        return name;
    }
    static FakeSensor*& self() {
        static FakeSensor* current = nullptr;
        return current;
    }
    static uint16_t getModeOp(_zi_camera_t*, zi_modes mode, int32_t* value) {
        if (mode == ZI_WRITE_SYNC && value)
            *value = self()->writeSyncMode;
        return 0;
    }
    static uint16_t setModeOp(_zi_camera_t*, zi_modes mode, int32_t value) {
        if (mode == ZI_WRITE_SYNC) {
            self()->writeSyncMode = value;
            self()->trace.push_back("space " + std::to_string(value));
        }
        return 0;
    }
};

} // namespace pagestest
