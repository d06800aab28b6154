// The look-up and information exports over a parsed description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdat_parser.h"
#include "zidlib.h"

namespace {

// Two name pairs differ in letter case alone: registers Gain and GAIN at indexes 1 and 2, and
// bitfields Sync and SYNC inside RESET_REG. Their addresses and masks differ, so a test can tell
// which of the two a lookup returned.
const char* const kDescription =
    "[CHIP_DESCRIPTOR]\nSENSORNAME = \"ZI-S104\"\nIMAGE_TYPE = BAYER\n[END]\n"
    "[REGISTERS]\n"
    "CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x1801, \"Version\", \"\"}\n"
    "Gain = {0x35, SENSOR, 0x007F, RW, 0x0008, \"Gain\", \"\"}\n"
    "GAIN = {0x36, SENSOR, 0x007F, RW, 0x0008, \"Gain 2\", \"\"}\n"
    "RESET_REG = {0x0D, SENSOR, 0xFFFF, RW, 0x0000, \"Reset\", \"\"}\n"
    " {Sync, 0x8000, RW, \"Sync\", \"\"}\n"
    " {SYNC, 0x4000, RW, \"Sync 2\", \"\"}\n"
    "[END]\n";

// parsed_ owns the sensor record and cam_ borrows a raw pointer to it, so both must live equally
// long. The fatal assertion in SetUp keeps a test body from running on a description that did not
// parse.
class LookupTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi::parseSdatText(kDescription, parsed_), 0);
        cam_.sensor = parsed_.sensor.get();
    }

    zi::ParsedSensor parsed_;
    _zi_camera_t cam_{};
};

TEST_F(LookupTest, RegistersAreFoundIgnoringCaseFirstInFileOrder) {
    zi_reg_t* version = zi_FindRegister(&cam_, "chip_version_reg");
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version->unique_desc, "CHIP_VERSION_REG");
    EXPECT_TRUE(zi_ExistsRegister(&cam_, "Chip_Version_Reg"));

    // GAIN has an exact match at index 2, yet the entry spelled Gain at index 1 is returned,
    // because file order decides and not the closer spelling.
    EXPECT_EQ(zi_FindRegister(&cam_, "GAIN"), &cam_.sensor->regs[1]);
    EXPECT_EQ(zi_FindRegister(&cam_, "gain"), &cam_.sensor->regs[1]);

    // The whole name must match: a shorter prefix, an empty name and a longer name find nothing.
    EXPECT_EQ(zi_FindRegister(&cam_, "CHIP_VERSION"), nullptr);
    EXPECT_EQ(zi_FindRegister(&cam_, ""), nullptr);
    EXPECT_FALSE(zi_ExistsRegister(&cam_, "CHIP_VERSION_REG_X"));
}

TEST_F(LookupTest, BitfieldsAreFoundByExactName) {
    // The register name ignores case but the bitfield name does not, which keeps both Sync
    // (0x8000) and SYNC (0x4000) reachable.
    zi_bitfield_t* sync = zi_FindBitfield(&cam_, "reset_reg", "SYNC");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(int{sync->bitmask}, 0x4000);
    zi_bitfield_t* mixed = zi_FindBitfield(&cam_, "RESET_REG", "Sync");
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(int{mixed->bitmask}, 0x8000);

    EXPECT_EQ(zi_FindBitfield(&cam_, "RESET_REG", "sync"), nullptr);
    EXPECT_EQ(zi_FindBitfield(&cam_, "NO_SUCH_REG", "SYNC"), nullptr);
    EXPECT_EQ(zi_FindBitfield(&cam_, "GAIN", "SYNC"), nullptr); // a register without bitfields
}

TEST_F(LookupTest, CamerasWithoutSensorAnswerNothing) {
    _zi_camera_t bare{};
    // One camera is null and the other is value-initialised, so its sensor pointer is null.
    for (_zi_camera_t* cam : {static_cast<_zi_camera_t*>(nullptr), &bare}) {
        EXPECT_FALSE(zi_ExistsRegister(cam, "CHIP_VERSION_REG"));
        EXPECT_EQ(zi_FindRegister(cam, "CHIP_VERSION_REG"), nullptr);
        EXPECT_EQ(zi_FindBitfield(cam, "RESET_REG", "SYNC"), nullptr);
        EXPECT_EQ(zi_IsSOC(cam), 0);
        EXPECT_EQ(zi_IsBayer(cam), 0);
    }
    EXPECT_EQ(zi_FindRegister(&cam_, nullptr), nullptr);
    EXPECT_EQ(zi_FindBitfield(&cam_, "RESET_REG", nullptr), nullptr);
}

TEST_F(LookupTest, FamiliesAndImageTypes) {
    // Changes the parsed record in place; each test builds its own fixture, so the new types do
    // not reach other tests.
    zi_sensor_t& sensor = *cam_.sensor;
    for (int type = 0; type <= 17; ++type) {
        sensor.sensorType = type;
        const bool soc =
            type == 5 || type == 6 || type == 8 || type == 10 || type == 14 || type == 16;
        EXPECT_EQ(zi_IsSOC(&cam_), soc ? 1 : 0) << "family " << type;
    }
    for (int type = 0; type <= 16; ++type) {
        sensor.imageType = type;
        // Type 14 is Bayer 12, which lies outside the run 1 to 6.
        const bool bayer = (type >= 1 && type <= 6) || type == 14;
        EXPECT_EQ(zi_IsBayer(&cam_), bayer ? 1 : 0) << "image type " << type;
    }
}

TEST(ImageTypeText, NamedTypesAndUntouchedOthers) {
    struct Case {
        int type;
        const char* text; // null: the buffer stays as it was
    };
    const Case cases[] = {
        {1, "Bayer 8"},       {2, "Bayer 10"},      {3, "Bayer8 Zoom2"}, {4, "Bayer8 Zoom4"},
        {5, "Bayer10 Zoom2"}, {6, "Bayer10 Zoom4"}, {7, "YCbCr"},        {8, "565RGB"},
        {9, "555RGB"},        {10, "444XRGB"},      {11, "X444RGB"},     {14, "Bayer 12"},
        {0, nullptr},         {12, nullptr},        {13, nullptr},       {15, nullptr},
        {16, nullptr},        {-1, nullptr},        {99, nullptr},
    };
    for (const Case& c : cases) {
        // The prefilled text tells a call that wrote nothing from one that wrote an empty string.
        char out[32];
        std::strcpy(out, "unchanged");
        zi_GetImageTypeStr(c.type, out);
        EXPECT_STREQ(out, c.text != nullptr ? c.text : "unchanged") << "type " << c.type;
    }
    zi_GetImageTypeStr(1, nullptr); // must not crash
}

} // namespace
