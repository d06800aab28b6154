// A camera record whose operations answer from an in-memory register table, for testing the
// control layer without a board. Sensor descriptions are built in the test or parsed from a
// .sdat file.
#pragma once

#include <zidlib.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fake {

struct Field {
    std::string name;
    uint16_t mask;
};

struct Register {
    std::string name;
    uint8_t addr;
    uint16_t bitmask = 0xFFFF;
    uint16_t defaultValue = 0;
    std::vector<Field> fields = {};
    uint8_t page = 0;
};

// Owns a zi_sensor_t built from register specs.
class SensorDescription {
public:
    SensorDescription(int32_t sensorType, const std::vector<Register>& regs, uint32_t width = 640,
                      uint32_t height = 480);
    zi_sensor_t* sensor() { return &sensor_; }

private:
    zi_sensor_t sensor_{};
    std::vector<zi_reg_t> regs_;
    std::vector<std::vector<zi_bitfield_t>> fields_;
};

struct FrameSizeCall {
    uint32_t width, height;
    uint8_t bits, clocks;
    bool operator==(const FrameSizeCall&) const = default;
};

struct RegisterWrite {
    uint16_t page;
    uint8_t addr;
    uint16_t value;
    bool operator==(const RegisterWrite&) const = default;
};

class Camera {
public:
    // The sensor is borrowed; register values start at each register's default.
    explicit Camera(zi_sensor_t* sensor);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    _zi_camera_t* cam() { return &cam_; }

    void set(const std::string& reg, uint16_t value);
    uint16_t get(const std::string& reg) const;
    void setField(const std::string& reg, const std::string& field, uint16_t value);

    // Everything the camera was asked to change.
    std::vector<RegisterWrite> writes;
    std::vector<FrameSizeCall> frameSizeCalls;
    int sensorReads = 0;
    bool failReads = false;
    bool failWrites = false;
    int32_t cacheMode = 0;

    // grabFrame answers from this script (0 success), then with 3; a good grab fills the
    // frame bytes with the grab's number (1, 2, ...).
    std::deque<uint16_t> grabResults;
    int grabs = 0;

    // readRegister at the two-wire device 0xF0 answers from this list; empty: fails.
    std::deque<uint16_t> twoWireWords;
    std::vector<std::pair<uint8_t, uint8_t>> twoWireReads; // (ship address, register)
    std::vector<RegisterWrite> twoWireWrites;              // page = ship address

private:
    const zi_reg_t* find(const std::string& name) const;
    static Camera* self(_zi_camera_t* cam);

    static uint16_t readSensorRegisters(_zi_camera_t*, uint16_t, uint8_t, uint16_t, uint16_t*);
    static uint16_t writeSensorRegisters(_zi_camera_t*, uint16_t, uint8_t, uint16_t,
                                         const uint16_t*);
    static uint16_t updateFrameSize(_zi_camera_t*, uint32_t, uint32_t, uint8_t, uint8_t);
    static uint16_t setMode(_zi_camera_t*, zi_modes, int32_t);
    static uint16_t getMode(_zi_camera_t*, zi_modes, int32_t*);
    static uint16_t grabFrame(_zi_camera_t*, uint8_t*, uint32_t);
    static uint16_t readRegister(_zi_camera_t*, uint8_t, uint8_t, uint16_t*);
    static uint16_t writeRegister(_zi_camera_t*, uint8_t, uint8_t, uint16_t);

    _zi_camera_t cam_{};
    std::map<std::pair<uint16_t, uint8_t>, uint16_t> values_;
};

} // namespace fake
