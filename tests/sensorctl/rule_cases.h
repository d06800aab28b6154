// Register rules of a family handler on the fake camera with a shipped description: each case
// sets registers up, writes one register through both passes and names the flags, the exact
// frame-size updates and the image format that result, worked out by hand.
#pragma once

#include "fake_camera.h"

#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>
#include <sdat_parser.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ruletest {

// A fake camera carrying one of the shipped descriptions.
struct FileCamera {
    zi::ParsedSensor parsed;
    std::unique_ptr<fake::Camera> camera;
    explicit FileCamera(const std::string& file) {
        EXPECT_EQ(zi::parseSdatFile(ZI_SOURCE_DIR "/sensor_data/" + file, parsed), 0) << file;
        camera = std::make_unique<fake::Camera>(parsed.sensor.get());
    }
    _zi_camera_t* cam() { return camera->cam(); }
};

struct Setting {
    const char* reg;
    const char* field; // "" for the whole register
    uint16_t value;
};

struct RuleCase {
    const char* name;
    const char* file;
    std::vector<Setting> setup;
    const char* reg;
    uint16_t newValue; // the old value is the register's after the setup
    uint16_t flags;    // on both passes
    std::vector<fake::FrameSizeCall> calls;
    int32_t imageType = 0; // after the apply pass; 0: not checked
    int32_t zoom = 0;
    int32_t zoomBefore = 1;
    int32_t imageTypeBefore = 0; // 0: as described
    uint16_t product = 0;        // the board's product id; 0: the fake camera's own (KOTA1A)
    uint32_t pixelBits = 0;      // after the apply pass; 0: not checked
};

inline void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

inline void applySetup(fake::Camera& camera, const std::vector<Setting>& setup) {
    for (const Setting& s : setup) {
        if (*s.field == '\0')
            camera.set(s.reg, s.value);
        else
            camera.setField(s.reg, s.field, s.value);
    }
}

// The check pass only computes; the apply pass makes the named updates and nothing else. The
// register holds the new value for an apply pass that comes after the write.
inline void RunRuleCase(const RuleCase& c) {
    FileCamera file(c.file);
    fake::Camera& camera = *file.camera;
    _zi_camera_t* cam = file.cam();
    if (c.product != 0)
        cam->productID = c.product;
    applySetup(camera, c.setup);
    cam->sensor->zoomFactor = c.zoomBefore;
    if (c.imageTypeBefore != 0)
        cam->sensor->imageType = c.imageTypeBefore;
    const zi_reg_t* reg = FindSensorRegister(cam, c.reg);
    ASSERT_NE(reg, nullptr);
    const uint16_t old = camera.get(c.reg);

    const zi_sensor_t before = *cam->sensor;
    EXPECT_EQ(OnRegisterChanged(cam, reg, old, c.newValue, reg->bitmask, REGCHG_PASS_CHECK),
              c.flags);
    EXPECT_TRUE(camera.frameSizeCalls.empty());
    EXPECT_TRUE(camera.writes.empty());
    EXPECT_EQ(std::memcmp(&before, cam->sensor, sizeof before), 0);

    if (c.flags & REGCHG_APPLY_AFTER_WRITE)
        camera.set(c.reg, c.newValue);
    EXPECT_EQ(OnRegisterChanged(cam, reg, old, c.newValue, reg->bitmask, REGCHG_PASS_APPLY),
              c.flags);
    EXPECT_EQ(camera.frameSizeCalls, c.calls);
    EXPECT_TRUE(camera.writes.empty());
    if (c.imageType != 0) {
        EXPECT_EQ(cam->sensor->imageType, c.imageType);
        EXPECT_EQ(cam->sensor->zoomFactor, c.zoom);
    }
    if (c.pixelBits != 0) {
        EXPECT_EQ(cam->sensor->pixelBits, c.pixelBits);
    }
}

// One entry of a register-write list, for comparing what an operation queued.
struct Queued {
    std::string reg, field;
    uint16_t value;
    bool operator==(const Queued&) const = default;
};

inline void PrintTo(const Queued& q, std::ostream* os) {
    *os << q.reg << "." << q.field << "=" << q.value;
}

inline std::vector<Queued> queued(const zi_regList_t& list) {
    std::vector<Queued> entries;
    for (uint16_t i = 0; i < list.count; ++i)
        entries.push_back({list.regName[i], list.bitfieldName[i], list.value[i]});
    return entries;
}

} // namespace ruletest
