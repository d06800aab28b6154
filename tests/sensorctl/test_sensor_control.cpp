// The control record: family values, gain groups, exposure registers.
#include "fake_camera.h"

#include <sensorctl/reg_list.h>
#include <sensorctl/sensor_control.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Checks the control record that InitSensorControl fills for each sensor family, and the gain and
// exposure operations reached through its function pointers. A test picks gain masks, turns them
// into a register list, and builds a Fixture whose constructor sets up the fake sensor and camera
// and then fills the record. The operations take that record as their first argument and convert
// between gain index, register code and gain. Those that change settings append to a register
// list, and the tests inspect that list instead of camera writes.
struct GainMasks {
    uint16_t value;
    uint16_t double1;
    uint16_t double2;
    uint16_t digital;
};

// Gain masks the gain tables assume: 7 value bits and two doublings for gain group 3,
// 6 bits and one or two doublings for group 4, 6 bits, one doubling and digital steps in bits
// 8-14 for group 2.
constexpr GainMasks kWideMasks{0x7F, 0x80, 0x100, 0};
constexpr GainMasks kNarrowMasks{0x3F, 0x40, 0, 0};
// With both doublings the largest gain is 4 x 63 / 16 = 15.75, the maximum expected for ZI_S102.
constexpr GainMasks kNarrowTwoDoublings{0x3F, 0x40, 0x80, 0};
constexpr GainMasks kDigitalMasks{0x3F, 0x40, 0, 0x7F00};

// A zero mask leaves its field out altogether, so the sensor looks as if it lacks that field. Only
// GREEN1_GAIN_REG carries fields; the other three colours are plain registers.
std::vector<fake::Register> gainRegisters(const GainMasks& m, bool withShutterRegs = true) {
    std::vector<fake::Field> fields = {{"GREEN1_GAIN_VALUE", m.value}};
    if (m.double1)
        fields.push_back({"GREEN1_GAIN_DOUBLE_1", m.double1});
    if (m.double2)
        fields.push_back({"GREEN1_GAIN_DOUBLE_2", m.double2});
    if (m.digital)
        fields.push_back({"GREEN1_GAIN_DIGITAL", m.digital});
    std::vector<fake::Register> regs = {
        {"GREEN1_GAIN_REG", 0x2B, 0x7FFF, 0x20, fields},
        {"RED_GAIN_REG", 0x2D},
        {"GREEN2_GAIN_REG", 0x2E},
        {"BLUE_GAIN_REG", 0x2C},
    };
    if (withShutterRegs) {
        // The shutter and delay masks differ on purpose of the limit checks: mixing up the two
        // registers would give a wrong maximum.
        regs.push_back({"INTEG_TIME_REG", 0x09, 0x3FFF});
        regs.push_back({"SHUTTER_DELAY_REG", 0x0C, 0x07FF});
        regs.push_back({"SHUTTER_WIDTH_HI", 0x08, 0x000F});
    }
    return regs;
}

// The record points at the camera, and the camera is built on the description, so the three live
// and are declared together. The result of the initialisation is kept instead of checked here,
// because some tests expect it to be false.
struct Fixture {
    fake::SensorDescription desc;
    fake::Camera camera;
    _zi_sensorControl_t rec;
    bool initialised;

    Fixture(int32_t family, const std::vector<fake::Register>& regs)
        : desc(family, regs), camera(desc.sensor()) {
        initialised = InitSensorControl(camera.cam(), &rec);
    }
};

TEST(SensorControl, FamilyValues) {
    const struct {
        int32_t family;
        float gainStep, maxGain, minGain, relRed, relBlue;
        GainMasks masks;
    } cases[] = {
        {ZI_S101, 0.0625f, 7.875f, 1.0f, 1.0f, 1.5f, kNarrowMasks},
        {ZI_S101_SOC, 0.0625f, 7.875f, 1.0f, 1.0f, 1.5f, kNarrowMasks},
        {ZI_S102, 0.0625f, 15.75f, 1.0f, 0.7f, 2.2f, kNarrowTwoDoublings},
        {ZI_S104, 0.03125f, 15.875f, 1.0f, 0.92f, 2.57f, kWideMasks},
        {ZI_S103, 0.03125f, 15.875f, 1.0f, 0.92f, 2.57f, kWideMasks},
        {ZI_S106, 0.03125f, 15.875f, 1.0f, 0.92f, 2.57f, kWideMasks},
        {ZI_S105, 0.03125f, 15.875f, 1.0f, 0.92f, 2.0f, kWideMasks},
        {ZI_S104_SOC, 0.03125f, 15.875f, 1.0f, 0.92f, 2.0f, kWideMasks},
        {ZI_S105_SOC, 0.03125f, 15.875f, 1.0f, 0.92f, 2.0f, kWideMasks},
        {ZI_S107, 0.125f, 15.0f, 1.5f, 1.0f, 2.0f, kNarrowMasks},
        {ZI_S108_SOC, 0.03125f, 15.875f, 1.5f, 0.92f, 2.0f, kWideMasks},
        {ZI_S108, 0.03125f, 15.875f, 1.5f, 0.92f, 2.0f, kWideMasks},
        {ZI_S110, 0.03125f, 15.875f, 1.5f, 0.92f, 2.0f, kWideMasks},
        {ZI_S109, 0.125f, 15.0f, 1.0f, 1.0f, 2.4f, kNarrowMasks},
        {ZI_S111, 0.125f, 128.0f, 1.5f, 1.0f, 2.0f, kDigitalMasks},
        // No table values: unit minimum, the largest gain the codes express (2 x 63 / 16),
        // neutral colour balance.
        {ZI_UNKNOWN_SENSOR, 0.0625f, 7.875f, 1.0f, 1.0f, 1.0f, kNarrowMasks},
        {ZI_S102_SOC, 0.0625f, 7.875f, 1.0f, 1.0f, 1.0f, kNarrowMasks},
        {ZI_S110_SOC, 0.0625f, 7.875f, 1.0f, 1.0f, 1.0f, kNarrowMasks},
    };
    for (const auto& c : cases) {
        Fixture f(c.family, gainRegisters(c.masks));
        SCOPED_TRACE(c.family);
        EXPECT_TRUE(f.initialised);
        EXPECT_FLOAT_EQ(f.rec.gainStep, c.gainStep);
        EXPECT_FLOAT_EQ(f.rec.maxGain, c.maxGain);
        EXPECT_FLOAT_EQ(f.rec.minGain, c.minGain);
        EXPECT_FLOAT_EQ(f.rec.relRedGain, c.relRed);
        EXPECT_FLOAT_EQ(f.rec.relBlueGain, c.relBlue);
        EXPECT_FLOAT_EQ(f.rec.defaultRelRedGain, c.relRed);
        EXPECT_FLOAT_EQ(f.rec.defaultRelBlueGain, c.relBlue);
        EXPECT_EQ(f.rec.shutterMin, 1u);
        // The count includes code 0, so a value mask of 0x3F gives 64 steps and 0x7F gives 128.
        EXPECT_EQ(f.rec.gainSteps, c.masks.value + 1);
        EXPECT_EQ(f.rec.camera, f.camera.cam());
        EXPECT_STREQ(f.rec.shutterReg, "INTEG_TIME_REG");
        EXPECT_STREQ(f.rec.shutterDelayReg, "SHUTTER_DELAY_REG");
        // The delay limit is the delay register's own mask, not the shutter's.
        EXPECT_EQ(f.rec.shutterDelayMax, 0x07FF);
        // For the wide shutter the high register counts in units of 65536: 15 x 65536 + 16383 =
        // 999423 rows at most.
        EXPECT_EQ(f.rec.shutterMax, c.family == ZI_S111 ? 0x000F * 65536u + 0x3FFF : 0x3FFFu);
        // SHUTTER_WIDTH_HI exists in every one of these descriptions, yet only ZI_S111 may take it
        // up; for the others its name stays empty.
        EXPECT_STREQ(f.rec.shutterHiReg, c.family == ZI_S111 ? "SHUTTER_WIDTH_HI" : "");
        EXPECT_EQ(f.rec.digitalGainMask, c.family == ZI_S111 ? 0x7F00 : 0);
        for (auto op : {f.rec.getRowTime != nullptr, f.rec.rescaleExposure != nullptr,
                        f.rec.codeToGainIndex != nullptr, f.rec.readLensCorrection != nullptr})
            EXPECT_TRUE(op);
    }
}

TEST(SensorControl, MissingRegistersLeaveNamesEmptyAndFailWithoutGainRegister) {
    Fixture noGain(ZI_S110, {{"INTEG_TIME_REG", 0x09, 0x3FFF}});
    // False does not mean an untouched record: absent registers still leave empty names and zero
    // limits that can be read.
    EXPECT_FALSE(noGain.initialised);
    EXPECT_STREQ(noGain.rec.green1GainReg, "");
    EXPECT_STREQ(noGain.rec.redGainReg, "");
    EXPECT_STREQ(noGain.rec.shutterDelayReg, "");
    EXPECT_EQ(noGain.rec.shutterDelayMax, 0);
    // An absent value field counts as mask 0, and 0 + 1 gives one step.
    EXPECT_EQ(noGain.rec.gainSteps, 1);

    // A linear gain group without its value field gives no usable gains.
    Fixture noValue(ZI_S110,
                    {{"GREEN1_GAIN_REG", 0x2B, 0x01FF, 0, {{"GREEN1_GAIN_DOUBLE_1", 0x80}}}});
    EXPECT_FALSE(noValue.initialised);

    // Nothing is queued to an absent register.
    Fixture noDelay(ZI_S110, gainRegisters(kWideMasks, false));
    // The gain registers are enough for success; missing shutter registers only show when an
    // exposure is queued.
    EXPECT_TRUE(noDelay.initialised);
    auto list = std::make_unique<zi_regList_t>();
    EXPECT_FALSE(noDelay.rec.queueExposure(&noDelay.rec, 100, 5, list.get()));
    EXPECT_EQ(list->count, 0);

    _zi_sensorControl_t rec;
    // The stale 99 proves that the record is reset even though there is no camera to fill it from.
    rec.maxGain = 99.0f;
    EXPECT_FALSE(InitSensorControl(nullptr, &rec));
    EXPECT_FLOAT_EQ(rec.maxGain, 1.0f); // cleared even when it cannot be filled
}

struct GainGroupCase {
    // This becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    int32_t family;
    GainMasks masks;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GainGroupCase; otherwise failures show the raw bytes of the case.
void PrintTo(const GainGroupCase& c, std::ostream* os) {
    *os << c.name;
}

class GainGroups : public ::testing::TestWithParam<GainGroupCase> {};

// Over every gain index between the family's limits: gains rise, stay within the limits, and
// index -> code -> gain -> index comes back to the same index.
TEST_P(GainGroups, MonotoneAndStable) {
    Fixture f(GetParam().family, gainRegisters(GetParam().masks));
    ASSERT_TRUE(f.initialised);
    const _zi_sensorControl_t* r = &f.rec;
    // The lowest index in use is not always 0. For ZI_S110 the minimum gain 1.5 lies at (1.5 - 1)
    // x 32 = 16.
    const int32_t low = r->gainToGainIndex(r, r->minGain);
    const int32_t high = r->gainToGainIndex(r, r->maxGain);
    ASSERT_LT(low, high);
    // Both limits must fall exactly on a step, or the trip through the index would come back with
    // a different gain.
    EXPECT_FLOAT_EQ(r->gainIndexToGain(r, low), r->minGain);
    EXPECT_FLOAT_EQ(r->gainIndexToGain(r, high), r->maxGain);
    float previous = 0.0f;
    for (int32_t index = low; index <= high; ++index) {
        SCOPED_TRACE(index);
        const uint16_t code = r->gainIndexToCode(r, index);
        const float gain = r->gainIndexToGain(r, index);
        // The rise must be strict: two indices with the same gain could not both be recovered from
        // it.
        EXPECT_GT(gain, previous);
        EXPECT_GE(gain, r->minGain);
        EXPECT_LE(gain, r->maxGain);
        EXPECT_FLOAT_EQ(r->codeToGain(r, code), gain);
        // This has to be exact for every index. Where the conversion truncates, a gain that came
        // out slightly below its step would land one index too low.
        EXPECT_EQ(r->gainToGainIndex(r, gain), index);
        EXPECT_EQ(r->codeToGainIndex(r, code), index);
        EXPECT_EQ(r->gainToCode(r, gain), code);
        previous = gain;
    }
    // Not-a-number means the smallest gain, never the largest.
    const int32_t nanIndex = r->gainToGainIndex(r, std::nanf(""));
    // A range is accepted because the groups treat small gains differently: groups 1 and 3 go down
    // to index 0, while group 4 stops at the index of minGain.
    EXPECT_GE(nanIndex, 0);
    EXPECT_LE(nanIndex, low);
}

INSTANTIATE_TEST_SUITE_P(AllGroups, GainGroups,
                         ::testing::Values(GainGroupCase{"group1_family7", ZI_S107, kNarrowMasks},
                                           GainGroupCase{"group1_family9", ZI_S109, kNarrowMasks},
                                           GainGroupCase{"group2_family12", ZI_S111, kDigitalMasks},
                                           GainGroupCase{"group3_family15", ZI_S110, kWideMasks},
                                           GainGroupCase{"group3_family3", ZI_S104, kWideMasks},
                                           GainGroupCase{"group4_family1", ZI_S101, kNarrowMasks},
                                           GainGroupCase{"group4_family2", ZI_S102,
                                                         kNarrowTwoDoublings}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GainGroups, ValuesOfTheTables) {
    Fixture g1(ZI_S107, gainRegisters(kNarrowMasks));
    const _zi_sensorControl_t* r = &g1.rec;
    // Group 1 is not linear up to its top. Code 81 is 0x40 | 17, and 2 x 17 x 0.125 = 4.25, but
    // the same formula would give 9.75 for code 103, whose gain is 15.
    EXPECT_FLOAT_EQ(r->codeToGain(r, 103), 15.0f);
    EXPECT_FLOAT_EQ(r->codeToGain(r, 81), 4.25f);
    EXPECT_EQ(r->gainIndexToCode(r, 24), 32);
    EXPECT_FLOAT_EQ(r->codeToGain(r, 32), 4.0f);
    EXPECT_EQ(r->gainToGainIndex(r, 20.0f), 47);
    EXPECT_EQ(r->gainToGainIndex(r, 0.5f), 0);

    Fixture g3(ZI_S110, gainRegisters(kWideMasks));
    r = &g3.rec;
    EXPECT_EQ(r->gainIndexToCode(r, 0), 32);
    // Index 200 lies past 191, the index of the largest gain, and is not clamped back: the code is
    // 2047, above the 0x1FF that already gives 15.875.
    EXPECT_EQ(r->gainIndexToCode(r, 200), 2047);
    EXPECT_EQ(r->gainToGainIndex(r, 0.5f), 0);
    EXPECT_EQ(r->gainToGainIndex(r, 100.0f), 191);
    EXPECT_FLOAT_EQ(r->codeToGain(r, 0x1FF), 15.875f); // both doublings: 4 x 127 / 32

    Fixture g2(ZI_S111, gainRegisters(kDigitalMasks));
    r = &g2.rec;
    // 30816 is 0x7860: digital part 120, the doubling bit and value 32. That gives (1 + 120/8) x 2
    // x 32 x 0.125 = 128, the family's maximum.
    EXPECT_EQ(r->gainIndexToCode(r, 160), 30816);
    EXPECT_EQ(r->gainIndexToCode(r, 40), 352);
    EXPECT_FLOAT_EQ(r->codeToGain(r, 352), 9.0f); // (1 + 1/8) x 2 x 32 x 0.125

    Fixture g4(ZI_S101, gainRegisters(kNarrowMasks));
    r = &g4.rec;
    // Indices up to 63 would use the value bits alone; from there the doubling bit is set and the
    // value restarts at 32, so 95 - 64 + 32 = 63.
    EXPECT_EQ(r->gainIndexToCode(r, 95), 0x40 | 63);
    EXPECT_EQ(r->gainToGainIndex(r, 100.0f), 95); // clamped to maxGain 7.875
    EXPECT_EQ(r->gainToGainIndex(r, 0.0f), 16);   // clamped to minGain 1.0
}

TEST(GainLimits, RelativeGainsBoundTheGreenGain) {
    Fixture f(ZI_S110, gainRegisters(kWideMasks));
    const _zi_sensorControl_t* r = &f.rec;
    // Red is green x 0.92 and must not fall below 1.5, so green needs at least 1.63. Blue is green
    // x 2.0 and must not pass 15.875, so green may reach 7.9375.
    EXPECT_FLOAT_EQ(r->getMinGain(r), 1.5f / 0.92f);
    EXPECT_FLOAT_EQ(r->getMaxGain(r), 15.875f / 2.0f);
    // A user-set relative gain of 0 (or nonsense) must not divide by zero.
    f.rec.relRedGain = 0.0f;
    f.rec.relBlueGain = std::nanf("");
    // Unusable relative gains count as 1.0, which leaves the family's own limits. The record is
    // read at each call, so the change needs no new initialisation.
    EXPECT_FLOAT_EQ(r->getMinGain(r), 1.5f);
    EXPECT_FLOAT_EQ(r->getMaxGain(r), 15.875f);
}

TEST(GainLimits, ApplyGainIndexQueuesFourColourGains) {
    Fixture f(ZI_S110, gainRegisters(kWideMasks));
    const _zi_sensorControl_t* r = &f.rec;
    auto list = std::make_unique<zi_regList_t>();
    // Index 32 is green 2.0 (code 160); red 2.0 x 0.92 = 1.84 -> index 26 -> code 58; blue
    // 4.0 -> index 64 -> code 192.
    EXPECT_FALSE(r->applyGainIndex(r, 160, 32, list.get(), false)); // already there
    EXPECT_EQ(list->count, 0);
    // The second argument is the current green code, and 160 already matches index 32. The last
    // argument forces the queueing all the same.
    EXPECT_TRUE(r->applyGainIndex(r, 160, 32, list.get(), true));
    ASSERT_EQ(list->count, 4);
    const struct {
        const char* reg;
        uint16_t code;
    } expected[] = {{"RED_GAIN_REG", 58},
                    {"GREEN1_GAIN_REG", 160},
                    {"GREEN2_GAIN_REG", 160},
                    {"BLUE_GAIN_REG", 192}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(list->regName[i], expected[i].reg);
        EXPECT_STREQ(list->bitfieldName[i], "");
        EXPECT_EQ(list->value[i], expected[i].code) << expected[i].reg;
    }
    // Index 0 (gain 1.0) is below getMinGain (1.63): green is raised to index 20 (1.625 ->
    // trunc(0.63 x 32) = 20, code 52).
    list->count = 0;
    EXPECT_TRUE(r->applyGainIndex(r, 0, 0, list.get(), false));
    EXPECT_EQ(list->value[1], 52);
}

TEST(Exposure, QueueExposureSplitsTheWideShutter) {
    Fixture f(ZI_S111, gainRegisters(kDigitalMasks));
    auto list = std::make_unique<zi_regList_t>();
    // The exposure is split at 16 bits: 0x12345 gives 0x2345 for the low register and 1 for the
    // high one. The low part is queued first and the delay last.
    EXPECT_TRUE(f.rec.queueExposure(&f.rec, 0x12345, 7, list.get()));
    ASSERT_EQ(list->count, 3);
    EXPECT_STREQ(list->regName[0], "INTEG_TIME_REG");
    EXPECT_EQ(list->value[0], 0x2345);
    EXPECT_STREQ(list->regName[1], "SHUTTER_WIDTH_HI");
    EXPECT_EQ(list->value[1], 1);
    EXPECT_STREQ(list->regName[2], "SHUTTER_DELAY_REG");
    EXPECT_EQ(list->value[2], 7);
}

} // namespace
