// A camera record whose operations act on an in-memory register file, for driving the
// document without a board. Every read, write and mode change is traced.
#pragma once

#include "zidlib.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace shelltest {

// Set up in order: construct, addRegister() for each register, then finish(), and only then hand
// out `cam`. Copying is deleted because `cam.sensor` and the owner map hold addresses inside this
// very object.
struct FakeCamera {
    _zi_camera_t cam{};
    zi_sensor_t sensor{};
    std::vector<zi_reg_t> regs;
    // Runs parallel to `regs`: entry i holds the bit fields of register i, and is empty for a
    // register without any.
    std::vector<std::vector<zi_bitfield_t>> fields;

    std::map<std::pair<uint16_t, uint8_t>, uint16_t> registers; // (page, address) -> value
    // Matched against the first address of a request only. With 0x35 listed, a read of two
    // registers from 0x34 still succeeds.
    std::set<uint8_t> failingReads;
    std::set<uint8_t> failingWrites;
    std::map<int, int32_t> modes;
    uint16_t startResult = 0;
    // Not owned. Null turns tracing off, and a vector set here must outlive the calls made on the
    // camera.
    std::vector<std::string>* trace = nullptr;
    std::vector<int32_t> cacheModeAtRead; // mode 8 as each read saw it
    // Successful write calls, not registers: one call that writes four registers adds 1, a refused
    // call adds nothing.
    int writes = 0;
    int transportStops = 0;

    FakeCamera(const char* product, const char* sensorName) {
        // The record starts zeroed and the copy stops one byte short, so a name that is too long
        // is cut but stays terminated.
        std::strncpy(cam.productName, product, sizeof cam.productName - 1);
        std::strncpy(cam.transportName, "USB 2.0", sizeof cam.transportName - 1);
        std::strncpy(sensor.sensorName, sensorName, sizeof sensor.sensorName - 1);
        sensor.sensorType = ZI_S110;
        cam.productID = ZI_KOTA_2;
        cam.sensor = &sensor;
        cam.readSensorRegisters = &readOp;
        cam.writeSensorRegisters = &writeOp;
        cam.setMode = &setModeOp;
        cam.getMode = &getModeOp;
        cam.startTransport = &startOp;
        cam.stopTransport = &stopOp;
        owners()[&cam] = this;
    }
    // Takes the address out of the map, so that a later record at the same place cannot be
    // resolved to a dead object.
    ~FakeCamera() { owners().erase(&cam); }
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    // Registers are added before finish(), which points the sensor at them.
    void addRegister(const char* name, uint8_t address, uint16_t mask, uint8_t rw, uint16_t value,
                     std::vector<std::pair<const char*, uint16_t>> bitfields = {}) {
        zi_reg_t reg{};
        std::strncpy(reg.unique_desc, name, sizeof reg.unique_desc - 1);
        reg.reg_addr = address;
        reg.bitmask = mask;
        reg.rw = rw;
        reg.default_val = value;
        regs.push_back(reg);
        std::vector<zi_bitfield_t> list;
        for (const auto& [fieldName, fieldMask] : bitfields) {
            zi_bitfield_t field{};
            std::strncpy(field.id, fieldName, sizeof field.id - 1);
            field.bitmask = fieldMask;
            field.rw = 1;
            list.push_back(field);
        }
        fields.push_back(std::move(list));
        // Values start on page 0, the page value() looks at. A second register at the same address
        // overwrites the first one's value.
        registers[{0, address}] = value;
    }
    // The record gets raw pointers into `regs` and `fields`. Adding a register afterwards can move
    // both vectors, so finish() has to run again before the camera is used.
    void finish() {
        for (size_t i = 0; i < regs.size(); ++i) {
            regs[i].num_bitfields = static_cast<uint8_t>(fields[i].size());
            regs[i].bitfield = fields[i].empty() ? nullptr : fields[i].data();
        }
        sensor.regs = regs.data();
        sensor.num_regs = static_cast<uint16_t>(regs.size());
    }
    // The name must match in case too. The pointer is good only until the next addRegister(),
    // which may reallocate `regs`.
    zi_reg_t* reg(const char* name) {
        for (zi_reg_t& r : regs) {
            if (std::strcmp(r.unique_desc, name) == 0)
                return &r;
        }
        return nullptr;
    }
    uint16_t value(uint8_t address) { return registers[{0, address}]; }

private:
    // The operations find their FakeCamera from the record they are called with.
    static std::map<const _zi_camera_t*, FakeCamera*>& owners() {
        static std::map<const _zi_camera_t*, FakeCamera*> map;
        return map;
    }
    // at() throws for a record that no living FakeCamera registered, rather than going on with a
    // null pointer.
    static FakeCamera& self(_zi_camera_t* cam) { return *owners().at(cam); }
    void log(const std::string& text) {
        if (trace)
            trace->push_back(text);
    }
    static uint16_t readOp(_zi_camera_t* cam, uint16_t page, uint8_t reg, uint16_t count,
                           uint16_t* values) {
        FakeCamera& f = self(cam);
        f.log("read");
        // Recorded before the failure check, so failed reads count here and in the trace as well.
        // A mode that was never set reads as 0.
        f.cacheModeAtRead.push_back(f.modes[ZI_USE_REG_CACHE]);
        if (f.failingReads.count(reg))
            return 1;
        // The address wraps within the page: two registers from 0xFF are 0xFF and 0x00.
        for (uint16_t i = 0; i < count; ++i)
            values[i] = f.registers[{page, static_cast<uint8_t>(reg + i)}];
        return 0;
    }
    static uint16_t writeOp(_zi_camera_t* cam, uint16_t page, uint8_t reg, uint16_t count,
                            const uint16_t* values) {
        FakeCamera& f = self(cam);
        f.log("write");
        // A refused write is already in the trace, but leaves the registers and the counter as
        // they were.
        if (f.failingWrites.count(reg))
            return 1;
        ++f.writes;
        for (uint16_t i = 0; i < count; ++i)
            f.registers[{page, static_cast<uint8_t>(reg + i)}] = values[i];
        return 0;
    }
    static uint16_t setModeOp(_zi_camera_t* cam, zi_modes mode, int32_t value) {
        self(cam).modes[mode] = value;
        return 0;
    }
    static uint16_t getModeOp(_zi_camera_t* cam, zi_modes mode, int32_t* value) {
        *value = self(cam).modes[mode];
        return 0;
    }
    static uint16_t startOp(_zi_camera_t* cam) { return self(cam).startResult; }
    static uint16_t stopOp(_zi_camera_t* cam) {
        ++self(cam).transportStops;
        return 0;
    }
};

} // namespace shelltest
