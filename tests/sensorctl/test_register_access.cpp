// Bit helpers, register and bitfield access by name, and the register-write list.
#include "fake_camera.h"

#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Checks the bit helpers on plain numbers, then access by register and field name, and the queue
// of register writes, against a fake camera. The camera keeps register values, logs the writes
// that reach it and can be told to fail reads or writes, so a test can compare the returned status
// with what was really sent. Each fixture test builds its own description and camera from the
// three registers below, so values, cache mode and failure switches do not carry over between
// tests.
std::vector<fake::Register> controlRegisters() {
    // CONTROL_REG's four fields tile all 16 bits, so damage to any neighbour shows up in the
    // result. PLAIN_REG has no fields, and the trailing 2 of PAGED_REG is its page.
    return {
        {"CONTROL_REG",
         0x10,
         0xFFFF,
         0x0000,
         {{"LOW", 0x000F}, {"MID", 0x00F0}, {"High_Field", 0x0F00}, {"TOP", 0xF000}}},
        {"PLAIN_REG", 0x11, 0x03FF, 0x0123},
        {"PAGED_REG", 0x12, 0xFFFF, 0x0000, {{"BIT", 0x0004}}, 2},
    };
}

TEST(BitHelpers, MaskShift) {
    // The shift comes from the mask's lowest set bit, not the value's: 0xFFFF with 0x0180 leaves
    // 0x0180, moved down 7 gives 3. Mask 0x0F0F starts at bit 0, so 0x0F00 stays where it is.
    const struct {
        uint32_t value, mask;
        uint16_t expected;
    } cases[] = {
        {0xABCD, 0xFFFF, 0xABCD}, {0xABCD, 0x00F0, 0xC},    {0xABCD, 0xF000, 0xA},
        {0xABCD, 0x0001, 1},      {0xABCC, 0x0001, 0},      {0xFFFF, 0x0180, 3},
        {0x1234, 0x0000, 0}, // a missing bitfield: must end and give 0
        {0xFFFF, 0x8000, 1},      {0xFFF0, 0x0F0F, 0x0F00}, // split masks keep their gap
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskShift(c.value, c.mask), c.expected) << std::hex << c.value << " " << c.mask;
}

TEST(BitHelpers, ChangedBitsWarnFlagsCheckWindow) {
    // The old and new words differ in 0x0FF0; only the differences inside the third argument, the
    // writable mask, count.
    EXPECT_EQ(ChangedBits(0x00F0, 0x0F00, 0x0FF0), 0x0FF0u);
    EXPECT_EQ(ChangedBits(0x00F0, 0x0F00, 0x000F), 0u);

    // One flag at most comes back, and the later argument wins: a nonzero c gives 8, otherwise a
    // nonzero b gives 4, otherwise a positive a gives 2. So 1, 1, 0 gives 4 and not 6.
    const struct {
        int32_t a, b, c;
        uint16_t expected;
    } warn[] = {{0, 0, 0, 0}, {1, 0, 0, 2}, {-1, 0, 0, 0},
                {1, 1, 0, 4}, {1, 1, 1, 8}, {0, 0, 5, 8}};
    for (const auto& w : warn)
        EXPECT_EQ(WarnFlags(w.a, w.b, w.c), w.expected) << w.a << w.b << w.c;

    // The rows fit the rule that first must not exceed last and last + 8 must not exceed the
    // limit: 640 + 8 = 648 passes, 641 + 8 = 649 gives 16.
    const struct {
        int32_t limit, first, last;
        uint16_t expected;
    } windows[] = {
        {648, 0, 640, 0}, {648, 0, 641, 16}, {648, 10, 5, 16}, {4, 0, 0, 16}, {8, 0, 0, 0}};
    for (const auto& w : windows)
        EXPECT_EQ(CheckWindow(w.limit, w.first, w.last, 12345), w.expected)
            << w.limit << " " << w.first << " " << w.last;
}

TEST(BitHelpers, SixtyFourBitFields) {
    // A field straddling the two halves: bits 28 to 35.
    EXPECT_EQ(MaskShift64(0xA0000000u, 0x0000000Bu, 0xF0000000u, 0x0000000Fu), 0xBAu);
    EXPECT_EQ(MaskShift64(0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0), 0u);
    // Bits set outside the mask must survive. 0xBA moved up 28 puts 0xA in the top of lo and 0xB
    // in the bottom of hi, next to the 0x1 and 0x100 already there.
    uint32_t lo = 0x1;
    uint32_t hi = 0x100;
    ShiftIntoMask64(0xBA, 0xF0000000u, 0x0000000Fu, &lo, &hi);
    EXPECT_EQ(lo, 0xA0000001u);
    EXPECT_EQ(hi, 0x10Bu);
    // Bits of the value beyond the mask stay out.
    lo = hi = 0;
    ShiftIntoMask64(0xFFFF, 0, 0x00000030u, &lo, &hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0x30u);
    // Two empty masks leave both words alone, so hi still holds the 0x30 of the call before.
    ShiftIntoMask64(0xFFFF, 0, 0, &lo, &hi);
    EXPECT_EQ(hi, 0x30u);
}

class RegisterAccess : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and camera needs desc's sensor just as cam
    // needs camera, so these three must stay in this order.
    fake::SensorDescription desc{ZI_S110, controlRegisters()};
    fake::Camera camera{desc.sensor()};
    _zi_camera_t* cam = camera.cam();
};

TEST_F(RegisterAccess, LookupsIgnoreCase) {
    EXPECT_EQ(GetRegisterIndex(cam, "plain_reg"), 1);
    EXPECT_EQ(GetRegisterIndex(cam, "NO_SUCH_REG"), -1);
    EXPECT_EQ(GetRegisterIndex(cam, ""), -1);
    EXPECT_EQ(GetRegisterDefault(cam, "Plain_Reg"), 0x0123);
    // A missing register and a real default of 0 look the same here; GetRegisterIndex tells them
    // apart with -1.
    EXPECT_EQ(GetRegisterDefault(cam, "NO_SUCH_REG"), 0);
    const zi_reg_t* reg = FindSensorRegister(cam, "control_reg");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(GetBitfieldMask(reg, "high_field"), 0x0F00);
    EXPECT_EQ(GetBitfieldMask(reg, "NOPE"), 0);
    // An empty field name stands for the whole register, while an unknown name gives the empty
    // mask 0.
    EXPECT_EQ(GetBitfieldMask(reg, ""), 0xFFFF);
    EXPECT_EQ(GetBitfieldMask(nullptr, "LOW"), 0);
}

TEST_F(RegisterAccess, ReadModifyWriteKeepsNeighbours) {
    const struct {
        const char* field;
        uint16_t value;
        uint16_t expected; // from 0x1234
    } cases[] = {
        {"LOW", 0xF, 0x123F},           {"MID", 0x0, 0x1204}, {"HIGH_FIELD", 0x9, 0x1934},
        {"top", 0xE, 0xE234},   // lower-case name finds the field: reads and writes agree
        {"MID", 0x1AB, 0x12B4}, // a value wider than the field is cut to the field
        {"high_field", 0xFFFF, 0x1F34},
    };
    for (const auto& c : cases) {
        // Each row starts again from 0x1234. For MID with 0x1AB only the low nibble 0xB fits, so
        // 0x1204 | 0x00B0 gives 0x12B4.
        camera.set("CONTROL_REG", 0x1234);
        EXPECT_EQ(SetBitfieldByName(cam, "control_reg", c.field, c.value), BitfieldWriteStatus::Ok);
        EXPECT_EQ(camera.get("CONTROL_REG"), c.expected) << c.field << " " << c.value;
        EXPECT_EQ(GetBitfieldValue(cam, "CONTROL_REG", c.field, false),
                  MaskShift(c.expected,
                            GetBitfieldMask(FindSensorRegister(cam, "CONTROL_REG"), c.field)));
    }
}

TEST_F(RegisterAccess, WholeRegisterWriteDoesNotRead) {
    camera.set("PLAIN_REG", 0x0155);
    EXPECT_EQ(SetBitfieldByName(cam, "PLAIN_REG", "", 0xBEEF), BitfieldWriteStatus::Ok);
    // Replacing the whole word needs no old value, so the read that a field write depends on is
    // left out.
    EXPECT_EQ(camera.sensorReads, 0);
    ASSERT_EQ(camera.writes.size(), 1u);
    // The value goes out uncut, even though 0xBEEF has bits above the register's 0x03FF mask.
    EXPECT_EQ(camera.writes[0], (fake::RegisterWrite{0, 0x11, 0xBEEF}));
}

TEST_F(RegisterAccess, WritesGoToTheRegistersPage) {
    EXPECT_EQ(SetBitfieldByName(cam, "PAGED_REG", "BIT", 1), BitfieldWriteStatus::Ok);
    ASSERT_EQ(camera.writes.size(), 1u);
    EXPECT_EQ(camera.writes[0], (fake::RegisterWrite{2, 0x12, 0x0004}));
}

TEST_F(RegisterAccess, FailuresAreReportedAndWriteNothing) {
    EXPECT_EQ(SetBitfieldByName(cam, "NO_SUCH_REG", "", 1), BitfieldWriteStatus::NoRegister);
    EXPECT_EQ(SetBitfieldByName(cam, "CONTROL_REG", "NO_FIELD", 1),
              BitfieldWriteStatus::NoBitfield);
    EXPECT_EQ(SetBitfieldByName(nullptr, "CONTROL_REG", "", 1), BitfieldWriteStatus::NoSensor);
    camera.failReads = true;
    // A failed read must not be followed by a write of a guessed word.
    EXPECT_EQ(SetBitfieldByName(cam, "CONTROL_REG", "LOW", 1), BitfieldWriteStatus::ReadFailed);
    // This covers all the failures above, so it has to come before the write failure is switched
    // on.
    EXPECT_TRUE(camera.writes.empty());
    // The 77 shows that a failed read overwrites the output with 0 instead of leaving it as it
    // was.
    uint16_t value = 77;
    EXPECT_FALSE(ReadBitfieldValue(cam, "CONTROL_REG", "LOW", true, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(GetBitfieldValue(cam, "CONTROL_REG", "", false), 0);
    // A field write reads first, so reads must work again or ReadFailed would hide the write
    // failure.
    camera.failReads = false;
    camera.failWrites = true;
    EXPECT_EQ(SetBitfieldByName(cam, "CONTROL_REG", "LOW", 1), BitfieldWriteStatus::WriteFailed);
}

TEST_F(RegisterAccess, CacheFlagSelectsTheModeForTheReadAndRestoresIt) {
    // The mode starts opposite to the one the flag asks for, so a forgotten restore would be seen.
    camera.cacheMode = 1;
    camera.set("PLAIN_REG", 0x0042);
    EXPECT_EQ(GetBitfieldValue(cam, "PLAIN_REG", "", false), 0x0042);
    EXPECT_EQ(camera.cacheMode, 1);
    camera.cacheMode = 0;
    EXPECT_EQ(GetBitfieldValue(cam, "PLAIN_REG", "", true), 0x0042);
    EXPECT_EQ(camera.cacheMode, 0);
}

TEST(RegList, AddRefusesBeyondCapacityAndOverlongNames) {
    auto list = std::make_unique<zi_regList_t>();
    for (int i = 0; i < ZI_REGLIST_MAX; ++i)
        ASSERT_EQ(RegListAdd(list.get(), "PLAIN_REG", "", static_cast<uint16_t>(i), 0),
                  RegListAddStatus::Added);
    EXPECT_EQ(RegListAdd(list.get(), "PLAIN_REG", "", 400, 0), RegListAddStatus::ListFull);
    EXPECT_EQ(list->count, ZI_REGLIST_MAX);
    // The last slot still holds its own index, so the refused 400 overwrote nothing.
    EXPECT_EQ(list->value[ZI_REGLIST_MAX - 1], ZI_REGLIST_MAX - 1);

    auto fresh = std::make_unique<zi_regList_t>();
    // ZI_NAME_LEN counts the terminating zero, so the longest accepted name has one character
    // less.
    const std::string fits(ZI_NAME_LEN - 1, 'R');
    const std::string tooLong(ZI_NAME_LEN, 'R');
    EXPECT_EQ(RegListAdd(fresh.get(), fits.c_str(), fits.c_str(), 1, 0), RegListAddStatus::Added);
    EXPECT_EQ(std::string(fresh->regName[0]), fits);
    EXPECT_EQ(RegListAdd(fresh.get(), tooLong.c_str(), "", 1, 0), RegListAddStatus::NameTooLong);
    EXPECT_EQ(RegListAdd(fresh.get(), "R", tooLong.c_str(), 1, 0), RegListAddStatus::NameTooLong);
    // An empty register name is refused with the same status as a long one, whereas an empty field
    // name is valid.
    EXPECT_EQ(RegListAdd(fresh.get(), "", "", 1, 0), RegListAddStatus::NameTooLong);
    EXPECT_EQ(fresh->count, 1);
    EXPECT_EQ(RegListAdd(nullptr, "R", "", 1, 0), RegListAddStatus::NoList);
}

TEST_F(RegisterAccess, FlushWritesInOrderAndReportsFailures) {
    auto list = std::make_unique<zi_regList_t>();
    EXPECT_EQ(RegListFlush(cam, list.get()), 0);
    EXPECT_TRUE(camera.writes.empty());

    camera.set("CONTROL_REG", 0);
    RegListAdd(list.get(), "PLAIN_REG", "", 0x0001, 7);
    RegListAdd(list.get(), "CONTROL_REG", "MID", 0x5, 0);
    RegListAdd(list.get(), "PLAIN_REG", "", 0x0003, 0);
    // The result counts the entries that were written, not the ones queued.
    EXPECT_EQ(RegListFlush(cam, list.get()), 3);
    EXPECT_EQ(list->count, 0);
    // Both writes to PLAIN_REG appear, in queue order: entries for one register are not merged.
    const std::vector<fake::RegisterWrite> expected = {
        {0, 0x11, 0x0001}, {0, 0x10, 0x0050}, {0, 0x11, 0x0003}};
    EXPECT_EQ(camera.writes, expected);

    camera.writes.clear();
    RegListAdd(list.get(), "NO_SUCH_REG", "", 1, 0);
    RegListAdd(list.get(), "CONTROL_REG", "NO_FIELD", 1, 0);
    RegListAdd(list.get(), "PLAIN_REG", "", 0x0009, 0);
    EXPECT_EQ(RegListFlush(cam, list.get()), 1); // two of three failed
    // Failed entries are dropped too, so a second flush would not retry them.
    EXPECT_EQ(list->count, 0);
    ASSERT_EQ(camera.writes.size(), 1u);
    EXPECT_EQ(camera.writes[0].value, 0x0009);
}

} // namespace
