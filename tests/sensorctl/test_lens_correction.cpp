// On-chip lens-correction coefficients: entry packing, counts and scale codes per family.
#include "fake_camera.h"

#include <sensorctl/sensor_control.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds the registers of one colour, so a test can also ask for a colour that is absent. The
// entries are packed low byte first and count upwards across the registers: horizontal 1 to 12 in
// seven words, vertical 0x15 to 0x1E in five. The 0xFF in the high byte of the word ending in 5 is
// filler that must not turn up as an entry. 0x0052 holds KX_KY 2 and KXY 5.
std::vector<fake::Register> lensRegisters(const char* colour) {
    const std::string h = std::string("LENS_ADJ_HORIZ_") + colour + "_";
    const std::string v = std::string("LENS_ADJ_VERT_") + colour + "_";
    return {
        {"LENS_ADJ_PARAM_0_5", 0x80, 0xFFFF, 0x0052, {{"KX_KY", 0x0003}, {"KXY", 0x00F0}}},
        {h + "0", 0x81, 0xFFFF, 0x0201},
        {h + "1_2", 0x82, 0xFFFF, 0x0403},
        {h + "3_4", 0x83, 0xFFFF, 0x0605},
        {h + "5", 0x84, 0xFFFF, 0xFF07}, // one entry: low byte
        {h + "6_7", 0x85, 0xFFFF, 0x0908},
        {h + "8_9", 0x86, 0xFFFF, 0x0B0A},
        {h + "10", 0x87, 0xFFFF, 0x000C},
        {v + "0", 0x88, 0xFFFF, 0x1615},
        {v + "1_2", 0x89, 0xFFFF, 0x1817},
        {v + "3_4", 0x8A, 0xFFFF, 0x1A19},
        {v + "5_6", 0x8B, 0xFFFF, 0x1C1B},
        {v + "7_8", 0x8C, 0xFFFF, 0x1E1D},
    };
}

TEST(LensCorrection, ReadAndQueueBackTheSameWords) {
    fake::SensorDescription desc(ZI_S108_SOC, lensRegisters("BLUE"));
    fake::Camera camera(desc.sensor());
    _zi_sensorControl_t rec;
    // Fills in the function pointers for the camera's sensor family; the calls below go through
    // them.
    InitSensorControl(camera.cam(), &rec);

    zi_lensCoefficients_t lens;
    // Colour 2 selects the BLUE registers. A result of 1 means success and 0 a refusal.
    ASSERT_EQ(rec.readLensCorrection(&rec, 2, &lens), 1);
    // The counts are asserted because the loops below rely on them.
    ASSERT_EQ(lens.horizontalCount, 12);
    ASSERT_EQ(lens.verticalCount, 10);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(lens.horizontal[i], i + 1) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lens.vertical[i], 0x15 + i) << i;
    EXPECT_EQ(lens.scale, 256); // KX_KY 2
    EXPECT_EQ(lens.second, 5);

    auto list = std::make_unique<zi_regList_t>();
    ASSERT_EQ(rec.writeLensCorrection(&rec, 2, &lens, list.get()), 1);
    // Two scale fields, seven horizontal words and five vertical ones.
    ASSERT_EQ(list->count, 2 + 7 + 5);
    EXPECT_STREQ(list->regName[0], "LENS_ADJ_PARAM_0_5");
    EXPECT_STREQ(list->bitfieldName[0], "KX_KY");
    EXPECT_EQ(list->value[0], 2);
    EXPECT_STREQ(list->bitfieldName[1], "KXY");
    EXPECT_EQ(list->value[1], 5);
    // A sample that covers the first and last word of both directions and the single-entry word,
    // whose unused high byte is written as 0 and not as the 0xFF that was read.
    const struct {
        const char* reg;
        uint16_t value;
    } words[] = {{"LENS_ADJ_HORIZ_BLUE_0", 0x0201},
                 {"LENS_ADJ_HORIZ_BLUE_5", 0x0007},
                 {"LENS_ADJ_HORIZ_BLUE_10", 0x000C},
                 {"LENS_ADJ_VERT_BLUE_0", 0x1615},
                 {"LENS_ADJ_VERT_BLUE_7_8", 0x1E1D}};
    for (const auto& w : words) {
        // The words are looked up by name, so their order in the list is free. Without this flag a
        // word missing from the list would pass unnoticed.
        bool found = false;
        for (int i = 0; i < list->count; ++i) {
            if (std::string(list->regName[i]) == w.reg) {
                EXPECT_EQ(list->value[i], w.value) << w.reg;
                found = true;
            }
        }
        EXPECT_TRUE(found) << w.reg;
    }
}

TEST(LensCorrection, RefusesWhatDoesNotFit) {
    fake::SensorDescription desc(ZI_S108_SOC, lensRegisters("RED"));
    fake::Camera camera(desc.sensor());
    _zi_sensorControl_t rec;
    InitSensorControl(camera.cam(), &rec);
    zi_lensCoefficients_t lens;
    // Colours run from 0 to 2, so 3 is out of range.
    EXPECT_EQ(rec.readLensCorrection(&rec, 3, &lens), 0);
    EXPECT_EQ(rec.readLensCorrection(&rec, 1, &lens), 0); // no green registers
    // This valid read supplies the coefficients that the copies below spoil one property at a
    // time, which leaves a single cause for each refusal.
    ASSERT_EQ(rec.readLensCorrection(&rec, 0, &lens), 1);

    auto list = std::make_unique<zi_regList_t>();
    zi_lensCoefficients_t badScale = lens;
    // 100 matches no scale code, and it is refused rather than rounded to a neighbouring one.
    badScale.scale = 100;
    EXPECT_EQ(rec.writeLensCorrection(&rec, 0, &badScale, list.get()), 0);
    zi_lensCoefficients_t shortLayout = lens;
    shortLayout.horizontalCount = 7; // another family's layout
    shortLayout.verticalCount = 6;
    EXPECT_EQ(rec.writeLensCorrection(&rec, 0, &shortLayout, list.get()), 0);
    // A refused write must leave no part of its entries behind in the list.
    EXPECT_EQ(list->count, 0);

    // Families without on-chip lens correction.
    fake::SensorDescription other(ZI_S110, lensRegisters("RED"));
    fake::Camera otherCamera(other.sensor());
    InitSensorControl(otherCamera.cam(), &rec);
    EXPECT_EQ(rec.readLensCorrection(&rec, 0, &lens), 0);
    EXPECT_EQ(rec.writeLensCorrection(&rec, 0, &lens, list.get()), 0);

    // Family 10 keeps 7 + 6 entries.
    fake::SensorDescription f10(ZI_S104_SOC, {{"LENS_CORR_CONTROL",
                                               0x80,
                                               0xFFFF,
                                               0x0003,
                                               {{"SCALE_FACTOR", 0x0003}, {"SCALE_COEFF", 0x0F00}}},
                                              {"LENS_ADJ_HORIZ_RED_0", 0x81},
                                              {"LENS_ADJ_HORIZ_RED_1_2", 0x82},
                                              {"LENS_ADJ_HORIZ_RED_3_4", 0x83},
                                              {"LENS_ADJ_HORIZ_RED_5", 0x84},
                                              {"LENS_ADJ_VERT_RED_0", 0x88},
                                              {"LENS_ADJ_VERT_RED_1_2", 0x89},
                                              {"LENS_ADJ_VERT_RED_3_4", 0x8A}});
    fake::Camera c10(f10.sensor());
    InitSensorControl(c10.cam(), &rec);
    ASSERT_EQ(rec.readLensCorrection(&rec, 0, &lens), 1);
    EXPECT_EQ(lens.horizontalCount, 7);
    EXPECT_EQ(lens.verticalCount, 6);
    EXPECT_EQ(lens.scale, 512);
}

} // namespace
