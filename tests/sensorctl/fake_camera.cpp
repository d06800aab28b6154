/*
 * Plugs static functions into a camera record's operation pointers and answers them from a map of
 * register values keyed by page and address. The operations receive just the record's pointer, so
 * a locked registry leads from it back to the owning object, which enters itself on construction
 * and leaves on destruction. Tests seed values and failure switches, run code through the record,
 * then inspect the logged calls. The lock guards the registry alone, not a camera's own state.
 */
#include "fake_camera.h"

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <strings.h>

namespace fake {
namespace {

std::mutex registryLock;
// Hold registryLock for as long as the returned map is in use.
std::map<_zi_camera_t*, Camera*>& registry() {
    static std::map<_zi_camera_t*, Camera*> cameras;
    return cameras;
}

// A name that does not fit is cut to ZI_NAME_LEN - 1 characters, and find() then misses it under
// its full name.
void copyName(char (&out)[ZI_NAME_LEN], const std::string& name) {
    std::snprintf(out, sizeof out, "%s", name.c_str());
}

} // namespace

SensorDescription::SensorDescription(int32_t sensorType, const std::vector<Register>& regs,
                                     uint32_t width, uint32_t height) {
    copyName(sensor_.sensorName, "fake sensor");
    sensor_.sensorType = sensorType;
    sensor_.fullWidth = sensor_.width = width;
    sensor_.fullHeight = sensor_.height = height;
    sensor_.zoomFactor = 1;
    sensor_.pixelBytes = 1;
    sensor_.pixelBits = 8;
    sensor_.imageType = ZI_BAYER_8;
    sensor_.shipAddr = 0xBA;
    fields_.resize(regs.size());
    // sensor_.regs will point into this vector, so it gets its final size up front, and the
    // description must outlive a camera that borrows it.
    regs_.resize(regs.size());
    for (size_t i = 0; i < regs.size(); ++i) {
        zi_reg_t& reg = regs_[i];
        copyName(reg.unique_desc, regs[i].name);
        reg.reg_addr = regs[i].addr;
        reg.reg_space = regs[i].page;
        reg.bitmask = regs[i].bitmask;
        reg.default_val = regs[i].defaultValue;
        reg.rw = 1;
        for (const Field& f : regs[i].fields) {
            zi_bitfield_t field{};
            copyName(field.id, f.name);
            field.bitmask = f.mask;
            field.rw = 1;
            fields_[i].push_back(field);
        }
        reg.num_bitfields = static_cast<uint8_t>(fields_[i].size());
        // Taken after the last push_back, because growth can move the array.
        reg.bitfield = fields_[i].empty() ? nullptr : fields_[i].data();
    }
    sensor_.num_regs = static_cast<uint16_t>(regs_.size());
    sensor_.regs = regs_.data();
}

Camera::Camera(zi_sensor_t* sensor) {
    cam_.productID = ZI_KOTA_1A;
    cam_.productVersion = 1;
    cam_.sensor = sensor;
    cam_.readSensorRegisters = readSensorRegisters;
    cam_.writeSensorRegisters = writeSensorRegisters;
    cam_.updateFrameSize = updateFrameSize;
    cam_.setMode = setMode;
    cam_.getMode = getMode;
    cam_.grabFrame = grabFrame;
    cam_.readRegister = readRegister;
    cam_.writeRegister = writeRegister;
    // Two registers with the same page and address share one value; the later default wins.
    for (int i = 0; sensor != nullptr && i < sensor->num_regs; ++i)
        values_[{sensor->regs[i].reg_space, sensor->regs[i].reg_addr}] =
            sensor->regs[i].default_val;
    std::lock_guard<std::mutex> lock(registryLock);
    registry()[&cam_] = this;
}

Camera::~Camera() {
    std::lock_guard<std::mutex> lock(registryLock);
    registry().erase(&cam_);
}

// Throws std::out_of_range for a record that is not registered. The lock ends on return, so the
// camera must stay alive during the operation.
Camera* Camera::self(_zi_camera_t* cam) {
    std::lock_guard<std::mutex> lock(registryLock);
    return registry().at(cam);
}

const zi_reg_t* Camera::find(const std::string& name) const {
    for (int i = 0; cam_.sensor != nullptr && i < cam_.sensor->num_regs; ++i) {
        if (strcasecmp(cam_.sensor->regs[i].unique_desc, name.c_str()) == 0)
            return &cam_.sensor->regs[i];
    }
    throw std::invalid_argument("fake camera: no register " + name);
}

// Goes straight to the map: nothing is added to writes, and failWrites has no effect.
void Camera::set(const std::string& name, uint16_t value) {
    const zi_reg_t* reg = find(name);
    values_[{reg->reg_space, reg->reg_addr}] = value;
}

uint16_t Camera::get(const std::string& name) const {
    const zi_reg_t* reg = find(name);
    return values_.at({reg->reg_space, reg->reg_addr});
}

void Camera::setField(const std::string& name, const std::string& field, uint16_t value) {
    const zi_reg_t* reg = find(name);
    for (int i = 0; i < reg->num_bitfields; ++i) {
        if (strcasecmp(reg->bitfield[i].id, field.c_str()) == 0) {
            const uint16_t mask = reg->bitfield[i].bitmask;
            // The mask must not be 0. With mask 0x00F0 the shift is 4, so value 0x3 turns 0xABCD
            // into 0xAB3D; value bits beyond the mask are dropped.
            const int shift = __builtin_ctz(mask);
            uint16_t& word = values_[{reg->reg_space, reg->reg_addr}];
            word = static_cast<uint16_t>((word & ~mask) | ((value << shift) & mask));
            return;
        }
    }
    throw std::invalid_argument("fake camera: no field " + field);
}

uint16_t Camera::readSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t first,
                                     uint16_t count, uint16_t* values) {
    Camera* c = self(cam);
    if (c->failReads)
        return 1;
    for (uint16_t i = 0; i < count; ++i) {
        // Counts registers, not calls: a read of 4 adds 4, a failed read adds nothing.
        ++c->sensorReads;
        // The address wraps from 0xFF to 0x00 within the page, and one not seen before reads 0.
        values[i] = c->values_[{page, static_cast<uint8_t>(first + i)}];
    }
    return 0;
}

uint16_t Camera::writeSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t first,
                                      uint16_t count, const uint16_t* values) {
    Camera* c = self(cam);
    if (c->failWrites)
        return 1;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t addr = static_cast<uint8_t>(first + i);
        // A block write is logged as one entry per register, in address order from first; a failed
        // write leaves no entry.
        c->writes.push_back({page, addr, values[i]});
        c->values_[{page, addr}] = values[i];
    }
    return 0;
}

uint16_t Camera::updateFrameSize(_zi_camera_t* cam, uint32_t width, uint32_t height, uint8_t bits,
                                 uint8_t clocks) {
    Camera* c = self(cam);
    c->frameSizeCalls.push_back({width, height, bits, clocks});
    // A zero keeps that dimension, though the call is logged as given. The change lands in the
    // borrowed sensor record.
    if (width != 0)
        cam->sensor->width = width;
    if (height != 0)
        cam->sensor->height = height;
    return 0;
}

uint16_t Camera::setMode(_zi_camera_t* cam, zi_modes mode, int32_t value) {
    // Other modes are accepted and dropped; getMode reports 0 for them.
    if (mode == ZI_USE_REG_CACHE)
        self(cam)->cacheMode = value;
    return 0;
}

uint16_t Camera::getMode(_zi_camera_t* cam, zi_modes mode, int32_t* value) {
    *value = mode == ZI_USE_REG_CACHE ? self(cam)->cacheMode : 0;
    return 0;
}

uint16_t Camera::grabFrame(_zi_camera_t* cam, uint8_t* buffer, uint32_t length) {
    Camera* c = self(cam);
    // Failed grabs count too: after the script {3, 0}, the good frame is filled with 2.
    ++c->grabs;
    uint16_t result = ZI_GRAB_READ_ERROR;
    if (!c->grabResults.empty()) {
        result = c->grabResults.front();
        c->grabResults.pop_front();
    }
    if (result == 0)
        std::memset(buffer, c->grabs, length);
    return result;
}

uint16_t Camera::readRegister(_zi_camera_t* cam, uint8_t ship, uint8_t reg, uint16_t* value) {
    Camera* c = self(cam);
    // Logged before the check, so failed reads show up as well; a read at another ship address
    // uses up no word.
    c->twoWireReads.emplace_back(ship, reg);
    if (ship != 0xF0 || c->twoWireWords.empty())
        return 1;
    *value = c->twoWireWords.front();
    c->twoWireWords.pop_front();
    return 0;
}

uint16_t Camera::writeRegister(_zi_camera_t* cam, uint8_t ship, uint8_t reg, uint16_t value) {
    self(cam)->twoWireWrites.push_back({ship, reg, value});
    return 0;
}

} // namespace fake
