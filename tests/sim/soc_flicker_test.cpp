// The family-8 sensors' flicker table as a host reads it over the bus: FLICKER_DATA shows the
// entry FLICKER_INDEX points at, entry 0 (0xF011) from power-on and again after either reset,
// before any index is written.
#include "testsupport/simulated_camera.h"

#include "sensorctl/register_access.h"
#include "sim/output_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr uint16_t kEntry0 = 0xF011; // DATA1 17, DATA2 240

// RESET_REG (sensor page, 0x0D) at its power-on value with one reset bit held, then released.
void pulseReset(_zi_camera_t* cam, uint16_t resetBit) {
    uint16_t value = GetBitfieldValue(cam, "RESET_REG", "", false);
    value = static_cast<uint16_t>(value | resetBit);
    ASSERT_EQ(cam->writeSensorRegisters(cam, 0, 0x0D, 1, &value), 0);
    value = static_cast<uint16_t>(value & ~resetBit);
    ASSERT_EQ(cam->writeSensorRegisters(cam, 0, 0x0D, 1, &value), 0);
}

TEST(SocFlickerTable, EntryZeroReadsFromPowerOnAndAfterAReset) {
    ASSERT_EQ(zi::sim::socFlickerTable()[0], kEntry0);
    struct Reset {
        const char* name;
        uint16_t bit;
    };
    const Reset resets[] = {{"SOC_RESET", 0x0020}, {"RESET", 0x0001}};
    for (const char* sdat : {"ZI-S108SOC.sdat", "ZI-S108SOC-R1.sdat"}) {
        SCOPED_TRACE(sdat);
        std::string error;
        auto sim = zi::testsupport::SimulatedCamera::Open(sdat, error);
        ASSERT_TRUE(sim) << error;
        _zi_camera_t* cam = sim->camera();
        EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_INDEX", "", false), 0);
        EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_DATA", "", false), kEntry0);
        for (const Reset& reset : resets) {
            SCOPED_TRACE(reset.name);
            ASSERT_EQ(SetBitfieldByName(cam, "FLICKER_INDEX", "", 9), BitfieldWriteStatus::Ok);
            EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_DATA", "", false),
                      zi::sim::socFlickerTable()[9]);
            pulseReset(cam, reset.bit);
            EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_INDEX", "", false), 0);
            EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_DATA", "", false), kEntry0);
        }
    }
}

} // namespace
