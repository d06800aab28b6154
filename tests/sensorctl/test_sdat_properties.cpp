// Properties of the register-change hook over every sensor description of the project.
#include "fake_camera.h"

#include <sensorctl/register_change.h>

#include <gtest/gtest.h>
#include <sdat_parser.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sensorDataFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(ZI_SOURCE_DIR "/sensor_data")) {
        if (entry.path().extension() == ".sdat")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class EverySensor : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_EQ(zi::parseSdatFile(GetParam(), parsed), 0) << GetParam();
        camera = std::make_unique<fake::Camera>(parsed.sensor.get());
    }
    // The hook on one write, after which nothing may have been written or resized.
    uint16_t hook(const zi_reg_t& reg, uint32_t oldValue, uint32_t newValue, uint32_t writable,
                  uint32_t pass) {
        return OnRegisterChanged(camera->cam(), &reg, oldValue, newValue, writable, pass);
    }
    void expectUntouched(const zi_sensor_t& before, const char* what) {
        EXPECT_TRUE(camera->writes.empty()) << what;
        EXPECT_TRUE(camera->frameSizeCalls.empty()) << what;
        EXPECT_EQ(std::memcmp(&before, parsed.sensor.get(), sizeof before), 0) << what;
        EXPECT_EQ(camera->cacheMode, 0) << what;
    }

    zi::ParsedSensor parsed;
    std::unique_ptr<fake::Camera> camera;
};

// A write whose only changes lie outside the writable mask gives 0 on both passes and
// changes nothing. The writable mask is the register's own bitmask (what the document passes)
// or that mask without one of the register's fields. SNAPSHOT_MODE, ADVANCE_1 and
// SOC_SOFT_STANDBY are the fields the families watch regardless of the writable mask. A global
// gain sets the sensor's colour gains whatever bits change, so its check asks for the cache to be
// read again (and nothing more).
TEST_P(EverySensor, ChangesOutsideTheWritableMaskGiveZero) {
    const zi_sensor_t& sensor = *parsed.sensor;
    const zi_sensor_t before = sensor;
    for (int i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        const uint32_t old = reg.default_val;
        std::vector<std::pair<uint32_t, uint32_t>> writes; // (new value, writable mask)
        if (reg.bitmask != 0xFFFF)
            writes.emplace_back(old ^ (~reg.bitmask & 0xFFFFu), reg.bitmask);
        for (int f = 0; f < reg.num_bitfields; ++f) {
            const char* id = reg.bitfield[f].id;
            if (std::strcmp(id, "SNAPSHOT_MODE") == 0 || std::strcmp(id, "ADVANCE_1") == 0 ||
                std::strcmp(id, "SOC_SOFT_STANDBY") == 0)
                continue;
            const uint32_t fieldMask = reg.bitfield[f].bitmask;
            writes.emplace_back(old ^ fieldMask, reg.bitmask & ~fieldMask);
        }
        const bool globalGain = std::strcmp(reg.unique_desc, "GLOBAL_GAIN_REG") == 0;
        for (const auto& [newValue, writable] : writes) {
            for (uint32_t pass : {REGCHG_PASS_CHECK, REGCHG_PASS_APPLY})
                EXPECT_EQ(hook(reg, old, newValue, writable, pass),
                          globalGain && pass == REGCHG_PASS_CHECK ? REGCHG_INVALIDATE_CACHE : 0)
                    << reg.unique_desc << " " << std::hex << old << " -> " << newValue << " mask "
                    << writable << " pass " << pass;
        }
    }
    expectUntouched(before, "outside the writable mask");
}

// The check pass only computes: no register write, no frame-size update, no change of the
// sensor record, for any write of any register.
TEST_P(EverySensor, CheckPassChangesNothing) {
    const zi_sensor_t& sensor = *parsed.sensor;
    const zi_sensor_t before = sensor;
    int flagged = 0;
    for (int i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        const uint32_t old = reg.default_val;
        std::vector<uint32_t> values = {0u, reg.bitmask, old ^ reg.bitmask};
        for (int f = 0; f < reg.num_bitfields; ++f)
            values.push_back(old ^ reg.bitfield[f].bitmask);
        for (uint32_t newValue : values) {
            if (hook(reg, old, newValue, reg.bitmask, REGCHG_PASS_CHECK) != 0)
                ++flagged;
        }
    }
    expectUntouched(before, "check pass");
    const int32_t family = parsed.sensor->sensorType;
    if (family == ZI_S110 || family == ZI_S108_SOC || family == ZI_S105_SOC) {
        EXPECT_GT(flagged, 0); // the family's handler did run
    }
}

INSTANTIATE_TEST_SUITE_P(SensorData, EverySensor, ::testing::ValuesIn(sensorDataFiles()),
                         [](const auto& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
