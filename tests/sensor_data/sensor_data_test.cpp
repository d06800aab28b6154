// The sensor descriptions shipped in sensor_data/: every file loads, names its family, can be
// told apart from every other file by its version register, and carries the registers and
// bitfields that the family's control code and gain conversions read.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "sdat_parser.h"
#include "sensor_loader.h"
#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"
#include "zidlib.h"

namespace {

namespace fs = std::filesystem;

// Tests join this folder with the bare names of kFiles, and the same folder is handed to the
// library for its own search.
const fs::path kFolder = fs::path(ZI_SOURCE_DIR) / "sensor_data";

// One row of expectations per shipped file. The rows drive nearly every test below, so a new
// description needs a row here and, when its family is new, an entry in requiredNames() and a case
// in checkPowerOnSize().
struct ExpectedFile {
    // Bare name with the exact spelling on disk: it is compared as a string with the directory
    // listing and with the file name that a search reports.
    const char* file;
    // Key into requiredNames() and into the size rules. It is not unique: two rows carry
    // ZI_S108_SOC and differ in their sensorVersion.
    int family;
    uint32_t width;
    uint32_t height;
    // The test through the exports also uses this value: zi_IsSOC must answer 1 exactly for the
    // rows with ZI_YCBCR.
    int imageType;
    uint32_t pixelBits;
    // True when the description has an address space, that is, a register that selects the page
    // the other registers are read from.
    bool paged;
    // More than a label: for ZI_S108_SOC a version other than 0 changes how checkPowerOnSize()
    // derives the frame size.
    int sensorVersion;
};

// Families 6 and the older family-8 header carry no OPTIONAL section (version 0); the folder
// search refuses family 6 with version 1.
const ExpectedFile kFiles[] = {
    {"ZI-S101.sdat", ZI_S101, 352, 288, ZI_BAYER_8, 8, false, 0},
    {"ZI-S102.sdat", ZI_S102, 640, 480, ZI_BAYER_10, 10, false, 0},
    {"ZI-S104.sdat", ZI_S104, 640, 480, ZI_BAYER_10, 10, false, 0},
    {"ZI-S105.sdat", ZI_S105, 1280, 1024, ZI_BAYER_8, 8, false, 0},
    {"ZI-S101SOC.sdat", ZI_S101_SOC, 352, 288, ZI_YCBCR, 16, true, 0},
    {"ZI-S102SOC.sdat", ZI_S102_SOC, 640, 480, ZI_YCBCR, 16, true, 0},
    {"ZI-S107.sdat", ZI_S107, 1280, 1024, ZI_BAYER_10, 10, false, 0},
    {"ZI-S108SOC.sdat", ZI_S108_SOC, 640, 480, ZI_YCBCR, 16, true, 1},
    {"ZI-S108SOC-R1.sdat", ZI_S108_SOC, 640, 480, ZI_YCBCR, 16, true, 0},
    {"ZI-S109.sdat", ZI_S109, 1600, 1200, ZI_BAYER_10, 10, false, 0},
    {"ZI-S104SOC.sdat", ZI_S104_SOC, 640, 480, ZI_YCBCR, 16, true, 0},
    {"ZI-S108.sdat", ZI_S108, 1280, 1024, ZI_BAYER_8, 8, false, 1},
    {"ZI-S111.sdat", ZI_S111, 2048, 1536, ZI_BAYER_12, 12, false, 3},
    {"ZI-S103.sdat", ZI_S103, 1280, 1024, ZI_BAYER_10, 10, false, 0},
    {"ZI-S105SOC.sdat", ZI_S105_SOC, 640, 480, ZI_YCBCR, 16, true, 1},
    {"ZI-S110.sdat", ZI_S110, 1280, 1024, ZI_BAYER_8, 8, false, 1},
    {"ZI-S106.sdat", ZI_S106, 1280, 1024, ZI_BAYER_10, 10, false, 0},
};

// A failed parse is only recorded here, since gtest's ASSERT macros need a function that returns
// void. Callers therefore test parsed.sensor before they use it. The registers found later point
// into the returned object, so it must stay alive as long as they are used.
zi::ParsedSensor load(const std::string& file) {
    zi::ParsedSensor parsed;
    const int result = zi::parseSdatFile((kFolder / file).string(), parsed);
    EXPECT_EQ(result, 0) << file;
    return parsed;
}

// Linear search that ignores case; the first match wins and null means that the description has no
// such register. The pointer goes into the sensor's own array, so it is not to be freed or kept
// beyond the description.
const zi_reg_t* findRegister(const zi_sensor_t& sensor, const std::string& name) {
    for (int i = 0; i < sensor.num_regs; ++i) {
        if (strcasecmp(sensor.regs[i].unique_desc, name.c_str()) == 0)
            return &sensor.regs[i];
    }
    return nullptr;
}

// Bitfield names are compared exactly, as the library's bitfield look-up does.
const zi_bitfield_t* findBitfield(const zi_reg_t& reg, const std::string& name) {
    for (int i = 0; i < reg.num_bitfields; ++i) {
        if (name == reg.bitfield[i].id)
            return &reg.bitfield[i];
    }
    return nullptr;
}

// A missing register and a missing bitfield both come back as 0, which callers read as "not
// there". No failure is recorded here: doublingMasks() relies on that to find the end of a
// numbered series.
uint16_t maskOf(const zi_sensor_t& sensor, const std::string& reg, const std::string& field) {
    const zi_reg_t* r = findRegister(sensor, reg);
    if (r == nullptr)
        return 0;
    const zi_bitfield_t* b = findBitfield(*r, field);
    return b == nullptr ? 0 : b->bitmask;
}

// Default of a register, or of one bitfield shifted down to bit 0.
uint32_t defaultOf(const zi_sensor_t& sensor, const std::string& reg,
                   const std::string& field = "") {
    const zi_reg_t* r = findRegister(sensor, reg);
    if (r == nullptr) {
        // Many callers expect a default of 0, so the 0 returned for a missing name would satisfy
        // them; the failure recorded here keeps a missing name from passing as a zero default.
        ADD_FAILURE() << "missing " << reg;
        return 0;
    }
    if (field.empty())
        return r->default_val;
    const uint16_t mask = maskOf(sensor, reg, field);
    // Besides reporting the missing field, this return protects the loop below, which would never
    // end on a mask without a set bit.
    if (mask == 0) {
        ADD_FAILURE() << "missing " << reg << "." << field;
        return 0;
    }
    // The value moves down once for each clear bit below the mask. With mask 0x38 and default
    // 0x2A, the masked value is 0x28 (40); the mask needs three shifts to bring its lowest bit to
    // position 0, so the result is 40 >> 3 = 5.
    uint32_t value = r->default_val & mask;
    for (uint16_t m = mask; (m & 1u) == 0; m >>= 1)
        value >>= 1;
    return value;
}

// The folder and the table are compared as sets because a directory iterator promises no order.
// Equality works both ways: a file without a row fails, and so does a row without a file.
TEST(SensorDataFolder, EveryFileIsListedAndParses) {
    std::set<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(kFolder)) {
        const std::string ext = entry.path().extension().string();
        // The extension matches in either case, so a file ending in .SDAT is not overlooked; its
        // full name must then still equal a listed name exactly.
        if (strcasecmp(ext.c_str(), ".sdat") == 0)
            onDisk.insert(entry.path().filename().string());
    }
    std::set<std::string> listed;
    for (const ExpectedFile& e : kFiles)
        listed.insert(e.file);
    EXPECT_EQ(onDisk, listed);
    // The loop runs over what is on disk, not over the table, so a file that nobody listed is
    // parsed as well and its errors show in the same run.
    for (const std::string& file : onDisk) {
        zi::ParsedSensor parsed;
        EXPECT_EQ(zi::parseSdatFile((kFolder / file).string(), parsed), 0) << file;
    }
}

// Each check runs per file; an ASSERT ends the check of that file only.
void checkHeader(const ExpectedFile& e) {
    const zi::ParsedSensor parsed = load(e.file);
    // The next line dereferences the pointer, so the check has to stop here. ASSERT returns from
    // this function only, and the caller's loop goes on with the next file.
    ASSERT_NE(parsed.sensor, nullptr);
    const zi_sensor_t& s = *parsed.sensor;
    EXPECT_EQ(s.sensorType, e.family);
    EXPECT_EQ(s.width, e.width);
    EXPECT_EQ(s.height, e.height);
    EXPECT_EQ(s.imageType, e.imageType);
    EXPECT_EQ(s.pixelBits, e.pixelBits);
    // The presence of an address space has to agree with the row's paged flag, on which the colour
    // test later relies to choose its files.
    EXPECT_EQ(s.addr_space != nullptr, e.paged);
    EXPECT_EQ(s.sensorVersion, e.sensorVersion);
    // The full array may equal the announced size but never be smaller; its exact size is not held
    // to a number.
    EXPECT_GE(s.fullWidth, s.width);
    EXPECT_GE(s.fullHeight, s.height);
    EXPECT_NE(s.shipAddr, 0);
}

TEST(SensorDataFolder, HeaderGivesFamilySizeAndFormat) {
    for (const ExpectedFile& e : kFiles) {
        // The trace adds the file name to every failure below it. Without it a message from
        // checkHeader() would show the line but not which row of the table it was about.
        SCOPED_TRACE(e.file);
        checkHeader(e);
    }
}

// The folder search reads CHIP_VERSION_REG of each candidate (in its page, then restores the
// page-select default) and takes the first file whose default it reads back. That picks one
// file only when every file reads the same register and the defaults differ.
using IdentificationKeys = std::map<std::pair<uint32_t, uint32_t>, std::string>;

// The two containers belong to the caller and grow from file to file: keys finds two descriptions
// that would be identified alike, addresses shows whether they all keep the version register at
// one address.
void checkIdentification(const ExpectedFile& e, IdentificationKeys& keys,
                         std::set<uint8_t>& addresses) {
    const zi::ParsedSensor parsed = load(e.file);
    ASSERT_NE(parsed.sensor, nullptr);
    const zi_sensor_t& s = *parsed.sensor;
    const zi_reg_t* version = findRegister(s, "CHIP_VERSION_REG");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->rw, 0);
    // Neither value would tell a chip from silence: 0 is what FakeSensor below answers for an
    // address it does not define, and 0xFFFF is how a two-wire bus reads when nothing pulls its
    // lines low.
    EXPECT_NE(version->default_val, 0);
    EXPECT_NE(version->default_val, 0xFFFF);
    addresses.insert(version->reg_addr);
    if (s.addr_space != nullptr) {
        // Left in this page after every identification, so a description without pages
        // still reads the version register of this sensor.
        EXPECT_EQ(version->reg_space, defaultOf(s, "ADDR_SPACE_SEL"));
        const zi_reg_t* select = findRegister(s, "ADDR_SPACE_SEL");
        ASSERT_NE(select, nullptr);
        // The page-select address is stored twice, as a named register and in the address space.
        // They must agree: the fake read below selects a page through the address space, while
        // FakeSensor recognises the register by its name.
        EXPECT_EQ(select->reg_addr, s.addr_space->reg_addr);
    }
    // One above the largest 16-bit value, so "no second register" cannot be confused with any
    // default that a 16-bit register can hold.
    uint32_t extra = 0x10000; // no second identification register
    // Files that share a version default can still be told apart by a second register. Two files
    // with the same version and second defaults of 1 and 2 make two different keys.
    if (!parsed.transport.extraDescReg.empty()) {
        const zi_reg_t* second = findRegister(s, parsed.transport.extraDescReg);
        ASSERT_NE(second, nullptr) << parsed.transport.extraDescReg;
        extra = second->default_val;
    }
    // emplace leaves an existing entry as it was, so on a clash inserted.first still points to the
    // earlier file and the message can name it.
    const auto inserted = keys.emplace(std::make_pair(version->default_val, extra), e.file);
    EXPECT_TRUE(inserted.second) << "same identification as " << inserted.first->second;
}

TEST(SensorDataFolder, VersionRegisterIdentifiesExactlyOneFile) {
    IdentificationKeys keys;
    std::set<uint8_t> addresses;
    for (const ExpectedFile& e : kFiles) {
        SCOPED_TRACE(e.file);
        checkIdentification(e, keys, addresses);
    }
    // A clash or a check that ended early leaves fewer keys than rows, so this also catches a file
    // that never reached the emplace.
    EXPECT_EQ(keys.size(), std::size(kFiles));
    // One address for all files: the search can then read the version register of an unknown chip
    // whichever candidate it tries.
    EXPECT_EQ(addresses.size(), 1u);
}

// A sensor on the two-wire bus that answers with the register defaults of one description:
// one register file per page, a page-select register when the description has pages, and 0
// for every address it does not define.
class FakeSensor {
public:
    // Registers are filed under page and address. A description without pages puts everything in
    // page 0, whatever reg_space says, and page_ then stays 0 so that reads find them.
    explicit FakeSensor(const zi_sensor_t& s) {
        paged_ = s.addr_space != nullptr;
        for (int i = 0; i < s.num_regs; ++i) {
            const zi_reg_t& r = s.regs[i];
            regs_[{paged_ ? r.reg_space : 0, r.reg_addr}] = r.default_val;
            // The page-select register's default is also the page the sensor starts in, as after
            // power-on. It is stored in the register map like the others, but from then on a write
            // to its address changes page_ instead of the stored value.
            if (paged_ && strcasecmp(r.unique_desc, "ADDR_SPACE_SEL") == 0) {
                selectAddr_ = r.reg_addr;
                page_ = r.default_val;
            }
        }
    }
    // Only the current page is searched. A register that exists in another page reads as 0, so a
    // candidate that selects the wrong page does not see the right version by accident.
    uint16_t read(uint8_t addr) const {
        const auto it = regs_.find({page_, addr});
        return it == regs_.end() ? 0 : it->second;
    }
    void write(uint8_t addr, uint16_t value) {
        // This comes before the look-up and does not depend on the current page, so the page can
        // be changed from anywhere, even from a page with no registers at all.
        if (paged_ && addr == selectAddr_) {
            page_ = value;
            return;
        }
        const auto it = regs_.find({page_, addr});
        // A write to an address the description does not define is dropped. Adding it to the map
        // would let a later candidate read back what an earlier one had written.
        if (it != regs_.end())
            it->second = value;
    }

private:
    bool paged_ = false;
    uint8_t selectAddr_ = 0;
    // The page that read() and write() use; without pages it keeps the 0 under which the
    // constructor filed the registers.
    uint16_t page_ = 0;
    // Current contents by page and address, starting from the defaults and changed by write().
    std::map<std::pair<uint16_t, uint8_t>, uint16_t> regs_;
};

// A board whose sensor-register operations behave as the transport's do: a paged candidate
// description first selects its page through its own page-select address.
struct FakeBoard {
    _zi_camera_t cam; // first member: the operations get the board back from the camera
    // Not owned: it points to the sensor in the caller's frame, which has to outlive each call
    // made through the camera.
    FakeSensor* sensor;
};

// The cast is good only while cam is at offset 0 of FakeBoard, and only for cameras that live
// inside one.
FakeBoard* boardOf(_zi_camera_t* cam) {
    return reinterpret_cast<FakeBoard*>(cam);
}

uint16_t fakeReadSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t firstReg, uint16_t count,
                                 uint16_t* values) {
    FakeSensor& sensor = *boardOf(cam)->sensor;
    // cam->sensor is the candidate being tried, not the chip that answers, so the page is written
    // to the candidate's select address. On a chip without pages that write lands on an ordinary
    // register, if there is one. A candidate without pages writes nothing and reads whatever page
    // is current.
    if (cam->sensor != nullptr && cam->sensor->addr_space != nullptr)
        sensor.write(cam->sensor->addr_space->reg_addr, page);
    // The address is cut to 8 bits, so a block runs on from 0xFF to 0x00: a first register of 0xFE
    // with a count of 3 reads 0xFE, 0xFF and 0x00.
    for (uint16_t i = 0; i < count; ++i)
        values[i] = sensor.read(static_cast<uint8_t>(firstReg + i));
    return 0;
}

// The write goes through FakeSensor::write(), so a write to the page-select address switches the
// page here too. That is how restoring the default page after a candidate takes effect on the
// fake.
uint16_t fakeWriteRegister(_zi_camera_t* cam, uint8_t, uint8_t reg, uint16_t value) {
    boardOf(cam)->sensor->write(reg, value);
    return 0;
}

// The fake has no transfer whose size could change, so it ignores the sizes and answers 0, as the
// other two operations do.
uint16_t fakeUpdateFrameSize(_zi_camera_t*, uint32_t, uint32_t, uint8_t, uint8_t) {
    return 0;
}

// The loader needs someone to hand its results to. This test looks only at the sensor left in the
// camera, so both calls are dropped.
class IgnoringTarget : public zi::SensorLoadTarget {
public:
    void useDescription(const zi::SdatTransportValues&, uint16_t) override {}
    void recordCachedValue(uint16_t, uint16_t) override {}
};

// The chip is built from one file and the loader is then given the whole folder, so the file has
// to be found among all the others. The wiring covers just the three operations set below; the
// rest of the camera stays zero.
void checkFolderSearchFinds(const ExpectedFile& e) {
    const zi::ParsedSensor parsed = load(e.file);
    ASSERT_NE(parsed.sensor, nullptr);
    FakeSensor sensor(*parsed.sensor);
    // The braces zero the whole struct, so cam.sensor starts as null, which the fake read checks
    // for before it selects a page.
    FakeBoard board{};
    board.sensor = &sensor;
    board.cam.readSensorRegisters = fakeReadSensorRegisters;
    board.cam.writeRegister = fakeWriteRegister;
    board.cam.updateFrameSize = fakeUpdateFrameSize;
    IgnoringTarget target;
    EXPECT_EQ(zi::loadSensorData(&board.cam, kFolder.string().c_str(), target), 0);
    ASSERT_NE(board.cam.sensor, nullptr);
    // Only the last component is compared, so the result does not depend on how the folder part of
    // the path is written.
    EXPECT_EQ(fs::path(board.cam.sensor->sensorFileName).filename(), e.file);
    // The camera holds a plain pointer and nothing closes this camera, so the test frees the
    // description itself. The checks after the load are therefore made before this line.
    zi::SensorDeleter()(board.cam.sensor);
}

// Whatever order the folder lists its files in, each sensor is matched to its own file.
TEST(SensorDataFolder, FolderSearchFindsEachSensorsOwnFile) {
    for (const ExpectedFile& e : kFiles) {
        SCOPED_TRACE(e.file);
        checkFolderSearchFinds(e);
    }
}

// Register and bitfield names that each family's register-change handler, feature operations
// and pages look up; "REG" alone asks for the register, "REG.FIELD" for one of its bitfields.
using Names = std::vector<std::string>;

// Lists are appended in the order given and duplicates stay. That does no harm: checkNames() only
// looks each name up, so a repeated name costs a second search and, if missing, a second message.
Names join(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// GREEN1 is the only gain asked for by its bitfield, because checkGains() takes its value mask
// from there.
const Names kGains = {"RED_GAIN_REG", "GREEN1_GAIN_REG.GREEN1_GAIN_VALUE", "GREEN2_GAIN_REG",
                      "BLUE_GAIN_REG", "INTEG_TIME_REG"};
// The two size registers are the ones from which checkPowerOnSize() derives the frame size for
// most families.
const Names kWindow = {"ROW_WINDOW_SIZE_REG", "COL_WINDOW_SIZE_REG", "ROW_WINDOW_START_REG",
                       "COL_WINDOW_START_REG"};
// The same two bitfield names occur under CONTROL_MODE_REG or under CHIP_ENABLE_REG, depending on
// the family; requiredNames() picks one of these lists, not both.
const Names kControlMode = {"CONTROL_MODE_REG.CHIP_ENABLE", "CONTROL_MODE_REG.SYNC"};
const Names kChipEnable = {"CHIP_ENABLE_REG.CHIP_ENABLE", "CHIP_ENABLE_REG.SYNC"};
const Names kReadModeReg = {"READ_MODE_REG.COLUMN_SKIP", "READ_MODE_REG.ROW_SKIP",
                            "READ_MODE_REG.DARK_ROWS"};
const Names kZoomDecimate = {"ZOOM_DECIMATE.DECIMATE_2", "ZOOM_DECIMATE.DECIMATE_4",
                             "ZOOM_DECIMATE.DECIMATE_8", "ZOOM_DECIMATE.DIGITAL_ZOOM_BY2",
                             "ZOOM_DECIMATE.DIGITAL_ZOOM_BY4"};
const Names kBlackLevel = {"CAL_CTRL", "CAL_G1", "CAL_G2", "CAL_R", "CAL_B"};
// Used for ZI_S107 and ZI_S109. Skipping is spread over two registers, so checkPowerOnSize() has
// to look at both before it trusts the window size alone.
const Names kSkip7and9 = {"READ_MODE_1.COLUMN_SKIP_4",
                          "READ_MODE_1.COLUMN_SKIP_8",
                          "READ_MODE_1.ROW_SKIP_4",
                          "READ_MODE_1.ROW_SKIP_8",
                          "READ_MODE_1.SNAPSHOT_MODE",
                          "READ_MODE_1.STROBE_ENABLE",
                          "READ_MODE_1.STROBE_WIDTH",
                          "READ_MODE_1.STROBE_OVERRIDE",
                          "READ_MODE_2.COLUMN_SKIP",
                          "READ_MODE_2.ROW_SKIP",
                          "READ_MODE_2.DARK_ROWS",
                          "RESTART_REG",
                          "RESET_REG",
                          "VERT_BLANK_REG",
                          "SHUTTER_DELAY_REG"};
// Shared by the two-context families with and without on-chip processing. The fourfold skip and
// the digital zoom are asked for in READ_MODE_B only, and the size rule reads them from there even
// when context A is active.
const Names kTwoContexts = {"CONTEXT_CONTROL.READ_MODE_CONTEXT",
                            "CONTEXT_CONTROL.HBLANK_SELECT",
                            "CONTEXT_CONTROL.VBLANK_SELECT",
                            "READ_MODE_A.COLUMN_SKIP",
                            "READ_MODE_A.ROW_SKIP",
                            "READ_MODE_A.SNAPSHOT_MODE",
                            "READ_MODE_A.POWER_MODE",
                            "READ_MODE_B.COLUMN_SKIP",
                            "READ_MODE_B.ROW_SKIP",
                            "READ_MODE_B.COLUMN_SKIP_4X",
                            "READ_MODE_B.ROW_SKIP_4X",
                            "READ_MODE_B.DIGITAL_ZOOM_BY2",
                            "READ_MODE_B.DIGITAL_ZOOM_BY4",
                            "READ_MODE_B.OVER_SIZED",
                            "READ_MODE_B.SHOW_BORDER",
                            "READ_MODE_B.POWER_MODE",
                            "DARK_ROWS_COLS_REG.DARK_ROWS_SHOW",
                            "DARK_ROWS_COLS_REG.DARK_ROWS_ENABLE",
                            "DARK_ROWS_COLS_REG.DARK_COLS_SHOW",
                            "DARK_ROWS_COLS_REG.DARK_COLS_ENABLE",
                            "DARK_ROWS_COLS_REG.DARK_ROWS_NUM",
                            "RESET_REG.RESET",
                            "RESET_REG.CHIP_ENABLE",
                            "RESET_REG.STANDBY",
                            "RESET_REG.OUTPUT_DISABLE",
                            "RESET_REG.SYNC_CHANGES",
                            "HORZ_BLANK_A",
                            "HORZ_BLANK_B",
                            "VERT_BLANK_A",
                            "VERT_BLANK_B",
                            "PIXCLK_SPEED_CTRL_REG.PIXCLK_SPEED",
                            "SAMP_DONE_REG",
                            "RST_DONE_REG"};
// Added for all five on-chip processing families. The matrix is only sampled here, mostly at its
// ends (K1, K9, D9); colourPageNames() walks through all nine coefficients.
const Names kColourPipe = {"MODE_CONTROL.AUTO_EXPOSURE",
                           "MODE_CONTROL.AUTO_WHITE_BALANCE",
                           "MODE_CONTROL.COLOR_PROCESSING",
                           "MODE_CONTROL.DEFECT_CORRECTION",
                           "MODE_CONTROL.AWB_MATRIX_CONTROL",
                           "MODE_CONTROL.MANUAL_WHITE_BALANCE",
                           "AE_PRECISION_TARGET.AE_TARGET_LUM",
                           "AE_PRECISION_TARGET.AE_STABILITY_RANGE",
                           "APERTURE_GAIN.APERTURE_GAIN_VALUE",
                           "APERTURE_GAIN.APERTURE_GAIN_AUTO",
                           "LUMA_OFFSET.Y_OFFSET",
                           "CLIPPING_LIM_OUT_LUMA.LOWER_LIMIT",
                           "CLIPPING_LIM_OUT_LUMA.UPPER_LIMIT",
                           "SHUTTER_WIDTH_LIM_AE.SHUTTER_WIDTH_HIGH_LIM",
                           "SHUTTER_WIDTH_LIM_AE.SHUTTER_WIDTH_LOW_LIM",
                           "AWB_SPEED_SATURATION.AWB_SPEED_SAT",
                           "FORMAT_CONTROL.MONOCHROME",
                           "BASE_MATRIX_SIGNS.BASE_MATRIX_SIGN_K2",
                           "BASE_MATRIX_SCALE_K1_K5.BASE_MATRIX_SCALE_K1",
                           "BASE_MATRIX_SCALE_K6_K9.BASE_MATRIX_SCALE_K9",
                           "BASE_MATRIX_COEF_K1",
                           "BASE_MATRIX_COEF_K9",
                           "DELTA_COEFS_SIGNS.DELTA_COEFS_SIGN_D9",
                           "DELTA_MATRIX_COEF_D9",
                           "AWB_POSITION",
                           "AWB_RED_GAIN",
                           "AWB_BLUE_GAIN",
                           "R_B_GAIN_MANUAL_WB.R_B_GAIN_MANUAL_WB_R"};
const Names kPagesOld = {"ADDR_SPACE_SEL.IP_ADDR_SPACE", "ADDR_SPACE_SEL.CORE_ADDR_SPACE",
                         "SOFT_RESET", "RESET_REG"};
// Registers that both ZI_S108_SOC and ZI_S105_SOC must have. Several appear with only one of their
// bitfields or only one context; kContextAndZoomPages adds many of the counterparts.
const Names kSocTwoContexts = {"CONTEXT_CONTROL.RESIZE_CONTEXT",
                               "CONTEXT_CONTROL.OUTPUTFMTCTL_CONTEXT",
                               "CONTEXT_CONTROL.GAMMA_TABLE_CONTEXT",
                               "CONTEXT_CONTROL.PIXCLK_DIV_CONTEXT",
                               "CONTEXT_CONTROL.DEFECT_CONTEXT",
                               "SENSOR_CONTEXT_CONTROL.READ_MODE_CONTEXT",
                               "RESET_REG.SOC_RESET",
                               "FORMAT_CONTROL.GATE_PIXCLK",
                               "GLOBAL_CLK_CNTRL.SOC_SOFT_STANDBY",
                               "PROGRAM_SELECT",
                               "PROGRAM_ADVANCE.ADVANCE_1",
                               "SNAPSHOT_PROGRAM_CONFIG.RESIZE_CONTEXT",
                               "LED_FLASH_CONFIG.OUTPUTFMTCTL_CONTEXT",
                               "XENON_FLASH_CONFIG.READ_MODE_CONTEXT",
                               "VIDEO_CLIP_CONFIG.RESIZE_CONTEXT",
                               "DEFAULT_CONFIG.DEFECT_CONTEXT",
                               "FORMAT_OUTPUT_CONTROL2A.BYPASS_10",
                               "FORMAT_OUTPUT_CONTROL2A.BYPASS_IP",
                               "FORMAT_OUTPUT_CONTROL2A.OUTPUT_MODE",
                               "FORMAT_OUTPUT_CONTROL2A.BAYER_OUT",
                               "FORMAT_OUTPUT_CONTROL2A.RGB_FORMAT",
                               "FORMAT_OUTPUT_CONTROL2B.BYPASS_10",
                               "FORMAT_OUTPUT_CONTROL2B.RGB_FORMAT",
                               "HORIZ_PAN_RESIZE_A.HORIZ_PAN",
                               "HORIZ_PAN_RESIZE_A.CENTER",
                               "HORIZ_ZOOM_RESIZE_A.HORIZ_ZOOM",
                               "HORIZ_SIZE_RESIZE_A.HORIZ_SIZE",
                               "VERT_PAN_RESIZE_B.VERT_PAN",
                               "VERT_ZOOM_RESIZE_B.VERT_ZOOM",
                               "VERT_SIZE_RESIZE_B.VERT_SIZE",
                               "REDUCER_ZOOM_CONTROL.ZOOM_IN",
                               "REDUCER_ZOOM_CONTROL.ZOOM_OUT",
                               "AWB_INTERNAL_STATE_REG.ZONE_SIZE",
                               "ZOOM_XSIZE.SHIFT",
                               "ZOOM_YSIZE.SHIFT",
                               "DEFECT_BUF_DEFECT_COUNT.DEFECT_COUNT",
                               "DEFECT_BUF_RDWR_REQUEST.READ_REQ",
                               "DEFECT_BUF_RDWR_REQUEST.WRITE_REQ",
                               "DEFECT_BUF_RDWR_ACK.READ_ACK",
                               "DEFECT_BUF_RDWR_ACK.WRITE_ACK",
                               "DEFECT_BUF_READ_PORT0",
                               "DEFECT_BUF_READ_PORT2",
                               "DEFECT_BUF_WRITE_PORT0",
                               "DEFECT_BUF_WRITE_PORT2",
                               "DEFECT_CONTROL.MOTION_THRESHOLD",
                               "DEFECT_CONTEXT_B.ENABLE_3D",
                               "DEFECT_CONTEXT_A.ENABLE_2D",
                               "DEFECT_CONTEXT_B.ENABLE_2D",
                               "DEFECT_CONTEXT_A.CALIBRATION_3D",
                               "DEFECT_BUF_READ_PORT1",
                               "DEFECT_BUF_WRITE_PORT1",
                               "DEFECT_BUF_CLEAR.CLEAR_BUFFER",
                               "MODE_CONTROL.LENS_CORRECTION",
                               "MODE_CONTROL.FLICKER_DETECT",
                               "LENS_ADJ_PARAM_0_5.KX_KY",
                               "LENS_ADJ_PARAM_0_5.KXY",
                               "LENS_ADJ_HORIZ_RED_0",
                               "LENS_ADJ_HORIZ_BLUE_3_4",
                               "LENS_ADJ_VERT_GREEN_1_2",
                               "GAMMA_A_Y1_Y2.Y1",
                               "GAMMA_B_Y9_Y10.Y10"};
// Required for ZI_S108_SOC alone. Some names come again in colourPageNames(), which asks for the
// limits and windows in full.
const Names kFamily8Only = {"LENS_ADJ_HORIZ_RED_10",
                            "LENS_ADJ_HORIZ_GREEN_8_9",
                            "LENS_ADJ_VERT_BLUE_7_8",
                            "EFFECTS_MODE.EFFECTS_MODE",
                            "EFFECTS_MODE.SOLARIZATION_THRESHOLD",
                            "EFFECTS_SEPIA.EFFECTS_CR_SIGN",
                            "EFFECTS_SEPIA.EFFECTS_CB_SIGN",
                            "EFFECTS_SEPIA.EFFECTS_CR_MAGNITUDE",
                            "EFFECTS_SEPIA.EFFECTS_CB_MAGNITUDE",
                            "FLICKER_INDEX",
                            "FLICKER_DATA.DATA1",
                            "FLICKER_DATA.DATA2",
                            "ZONE_FLAG_1",
                            "R_B_GAIN_MANUAL_WB.R_B_GAIN_MANUAL_WB_B",
                            "AWB_RED_LIMIT.AWB_RED_UPPER_LIMIT",
                            "MATRIX_ADJ_LIMITS.MATRIX_LOWER_LIMIT",
                            "LUM_LIMITS_WB_STATS.LUM_UPPER_LIMIT",
                            "BOUND_AWB_WIN.BOTTOM_BOUND_AWB_WIN",
                            "RED_AWB_MEASUREMENT",
                            "AWB_R_B_GAIN_OFFSETS.AWB_R_B_GAIN_OFFSET_R",
                            "AWB_ADVANCED_CONTROL_REG.AWB_ZONE_DENSITY_ARG",
                            "AWB_WIDE_GATES.UPPER_GATE",
                            "STD_LIM_MONO_ZONE.MIN_OPEN_ZONES_FOR_WB",
                            "AWB_CR_CB_LIMITS.REL_LIMIT",
                            "AWB_INTERNAL_STATE_REG.AWB_MIN_STD"};

// Every name the on-chip colour, gamma, matrix and white-balance pages touch. Family 10 has no
// sign for K1; families 8 and 14 keep two gamma tables, 6 and 10 one, family 5 a full table.
Names colourPageNames(int family) {
    // The list starts with what all five families share and then grows by family, so a family
    // difference belongs in the conditions below and not in this first block.
    Names names = {"MODE_CONTROL.COLOR_PROCESSING",
                   "MODE_CONTROL.AUTO_WHITE_BALANCE",
                   "MODE_CONTROL.AUTO_EXPOSURE",
                   "MODE_CONTROL.DEFECT_CORRECTION",
                   "MODE_CONTROL.AWB_MATRIX_CONTROL",
                   "MODE_CONTROL.MANUAL_WHITE_BALANCE",
                   "AE_PRECISION_TARGET.AE_TARGET_LUM",
                   "AE_PRECISION_TARGET.AE_STABILITY_RANGE",
                   "LUMA_OFFSET.Y_OFFSET",
                   "CLIPPING_LIM_OUT_LUMA.LOWER_LIMIT",
                   "CLIPPING_LIM_OUT_LUMA.UPPER_LIMIT",
                   "SHUTTER_WIDTH_LIM_AE.SHUTTER_WIDTH_HIGH_LIM",
                   "SHUTTER_WIDTH_LIM_AE.SHUTTER_WIDTH_LOW_LIM",
                   "APERTURE_GAIN.APERTURE_GAIN_AUTO",
                   "APERTURE_GAIN.APERTURE_GAIN_VALUE",
                   "AWB_SPEED_SATURATION.AWB_SPEED_SAT",
                   "FORMAT_CONTROL.MONOCHROME",
                   "AWB_POSITION",
                   "AWB_RED_GAIN",
                   "AWB_BLUE_GAIN"};
    const bool twoTables = family == ZI_S108_SOC || family == ZI_S105_SOC;
    // The same bitfield name sits in different registers: MODE_CONTROL for the families with two
    // gamma tables, FORMAT_CONTROL for the others.
    names.push_back(twoTables ? "MODE_CONTROL.FLICKER_DETECT" : "FORMAT_CONTROL.FLICKER_DETECT");
    for (int k = 1; k <= 9; ++k) {
        const std::string n = std::to_string(k);
        // Only the sign of K1 is left out for ZI_S104_SOC; its scale and coefficient are still
        // required. That makes 44 names from this loop for that family and 45 for the others.
        if (!(k == 1 && family == ZI_S104_SOC))
            names.push_back("BASE_MATRIX_SIGNS.BASE_MATRIX_SIGN_K" + n);
        // The scales are split over two registers after K5: k = 5 asks for
        // BASE_MATRIX_SCALE_K1_K5.BASE_MATRIX_SCALE_K5, k = 6 for
        // BASE_MATRIX_SCALE_K6_K9.BASE_MATRIX_SCALE_K6.
        names.push_back(
            std::string(k <= 5 ? "BASE_MATRIX_SCALE_K1_K5" : "BASE_MATRIX_SCALE_K6_K9") +
            ".BASE_MATRIX_SCALE_K" + n);
        names.push_back("BASE_MATRIX_COEF_K" + n);
        names.push_back("DELTA_COEFS_SIGNS.DELTA_COEFS_SIGN_D" + n);
        names.push_back("DELTA_MATRIX_COEF_D" + n);
    }
    // Stays empty for ZI_S101_SOC, so the loop over the tables adds nothing for it; it is asked
    // for MODE_CONTROL.GAMMA_CONTROL instead.
    std::vector<std::string> tables;
    if (twoTables)
        tables = {"GAMMA_A_", "GAMMA_B_"};
    else if (family == ZI_S102_SOC || family == ZI_S104_SOC)
        tables = {"GAMMA_"};
    // Two knee points share a register, so knee goes 1, 3, 5, 7, 9. With table GAMMA_A_ and knee 3
    // the names are GAMMA_A_Y3_Y4.Y3 and GAMMA_A_Y3_Y4.Y4. Each table yields ten names from five
    // registers.
    for (const std::string& table : tables)
        for (int knee = 1; knee <= 10; knee += 2)
            for (int k : {knee, knee + 1})
                names.push_back(table + "Y" + std::to_string(knee) + "_Y" +
                                std::to_string(knee + 1) + ".Y" + std::to_string(k));
    if (twoTables)
        names.push_back("CONTEXT_CONTROL.GAMMA_TABLE_CONTEXT");
    if (family == ZI_S101_SOC)
        names.push_back("MODE_CONTROL.GAMMA_CONTROL");
    if (family == ZI_S108_SOC) {
        const char* awb[] = {"R_B_GAIN_MANUAL_WB.R_B_GAIN_MANUAL_WB_R",
                             "R_B_GAIN_MANUAL_WB.R_B_GAIN_MANUAL_WB_B",
                             "AWB_RED_LIMIT.AWB_RED_LOWER_LIMIT",
                             "AWB_RED_LIMIT.AWB_RED_UPPER_LIMIT",
                             "AWB_BLUE_LIMIT.AWB_BLUE_LOWER_LIMIT",
                             "AWB_BLUE_LIMIT.AWB_BLUE_UPPER_LIMIT",
                             "MATRIX_ADJ_LIMITS.MATRIX_LOWER_LIMIT",
                             "MATRIX_ADJ_LIMITS.MATRIX_UPPER_LIMIT",
                             "LUM_LIMITS_WB_STATS.LUM_LOWER_LIMIT",
                             "LUM_LIMITS_WB_STATS.LUM_UPPER_LIMIT",
                             "BOUND_AWB_WIN.LEFT_BOUND_AWB_WIN",
                             "BOUND_AWB_WIN.RIGHT_BOUND_AWB_WIN",
                             "BOUND_AWB_WIN.TOP_BOUND_AWB_WIN",
                             "BOUND_AWB_WIN.BOTTOM_BOUND_AWB_WIN",
                             "RED_AWB_MEASUREMENT",
                             "LUMA_AWB_MEASUREMENT",
                             "BLUE_AWB_MEASUREMENT",
                             "AWB_R_B_GAIN_OFFSETS.AWB_R_B_GAIN_OFFSET_R",
                             "AWB_R_B_GAIN_OFFSETS.AWB_R_B_GAIN_OFFSET_B",
                             "AWB_ADVANCED_CONTROL_REG.AWB_SPEED_FREG",
                             "AWB_ADVANCED_CONTROL_REG.AWB_SPEED_GAIN",
                             "AWB_ADVANCED_CONTROL_REG.CCM_NORM_ENABLE",
                             "AWB_ADVANCED_CONTROL_REG.FORCE_MORE_OPENWB_ZONES",
                             "AWB_ADVANCED_CONTROL_REG.WB_KEEP_ZONES",
                             "AWB_ADVANCED_CONTROL_REG.SAT_NOSYNC",
                             "AWB_ADVANCED_CONTROL_REG.OPEN_GRAY_ZONES",
                             "AWB_ADVANCED_CONTROL_REG.AWB_ZONE_DENSITY_ALG",
                             "AWB_ADVANCED_CONTROL_REG.AWB_ZONE_DENSITY_ARG",
                             "AWB_WIDE_GATES.UPPER_GATE",
                             "AWB_WIDE_GATES.LOWER_GATE",
                             "AWB_INTERNAL_STATE_REG.AWB_MIN_STD",
                             "AWB_INTERNAL_STATE_REG.AWB_DONT_OPEN",
                             "AWB_INTERNAL_STATE_REG.AWB_OPEN_GRAY",
                             "AWB_INTERNAL_STATE_REG.AWB_ZONE_DECIMATION",
                             "AWB_INTERNAL_STATE_REG.ZONE_SIZE",
                             "STD_LIM_MONO_ZONE.MIN_OPEN_ZONES_FOR_WB",
                             "STD_LIM_MONO_ZONE.LOW_LIMIT_STD",
                             "STD_LIM_MONO_ZONE.UPPER_LIMIT_STD",
                             "AWB_CR_CB_LIMITS.REL_LIMIT",
                             "AWB_CR_CB_LIMITS.ABS_LIMIT"};
        names.insert(names.end(), std::begin(awb), std::end(awb));
    }
    return names;
}

// The context page and the zoom-and-pan page of the two-context SOC sensors.
const Names kContextAndZoomPages = {"CONTEXT_CONTROL.HBLANK_SELECT",
                                    "SNAPSHOT_PROGRAM_CONFIG.DEFECT_CONTEXT",
                                    "LED_FLASH_CONFIG.PIXCLK_DIV_CONTEXT",
                                    "XENON_FLASH_CONFIG.GAMMA_TABLE_CONTEXT",
                                    "VIDEO_CLIP_CONFIG.OUTPUTFMTCTL_CONTEXT",
                                    "DEFAULT_CONFIG.READ_MODE_CONTEXT",
                                    "PROGRAM_SELECT.PROGRAM_SELECT",
                                    "FORMAT_OUTPUT_CONTROL2B.BYPASS_IP",
                                    "FORMAT_OUTPUT_CONTROL2B.OUTPUT_MODE",
                                    "FORMAT_OUTPUT_CONTROL2B.BAYER_OUT",
                                    "HORIZ_PAN_RESIZE_B.HORIZ_PAN",
                                    "HORIZ_PAN_RESIZE_B.CENTER",
                                    "HORIZ_ZOOM_RESIZE_B",
                                    "HORIZ_SIZE_RESIZE_B",
                                    "VERT_PAN_RESIZE_A.VERT_PAN",
                                    "VERT_PAN_RESIZE_A.CENTER",
                                    "VERT_ZOOM_RESIZE_A",
                                    "VERT_SIZE_RESIZE_A",
                                    "VERT_PAN_RESIZE_B.CENTER"};

// One list per family, not per file, so both ZI_S108_SOC files are held to the same names. Shared
// lists are joined first and the names particular to a family follow.
std::map<int, Names> requiredNames() {
    std::map<int, Names> m;
    m[ZI_S101] = join({kGains, kChipEnable, {"OUTPUT_CTRL.OUTPUT_CTRL_FORMAT", "RESET_REG"}});
    m[ZI_S102] =
        join({kGains,
              kWindow,
              kControlMode,
              kReadModeReg,
              {"DIGITAL_ZOOM.DIGITAL_ZOOM_BY2", "DIGITAL_ZOOM.DIGITAL_ZOOM_BY4",
               "PIXCLK_SPEED_CTRL_REG", "RESET_REG", "SHUTTER_DELAY_REG", "DARK_TARGET_REG"}});
    m[ZI_S104] = join({kGains,
                       kWindow,
                       kControlMode,
                       kReadModeReg,
                       kZoomDecimate,
                       kBlackLevel,
                       {"PIXCLK_SPEED_CTRL_REG", "RESET_REG", "DARK_TARGET_REG"}});
    m[ZI_S106] = join({kGains,
                       kWindow,
                       kControlMode,
                       kReadModeReg,
                       kZoomDecimate,
                       {"PIXCLK_SPEED_CTRL_REG", "RESET_REG", "DARK_TARGET_REG"}});
    m[ZI_S105] = join({kGains, kWindow, kTwoContexts, {"EXTRA_DELAY_REG"}});
    m[ZI_S108] = join({kGains, kWindow, kTwoContexts, kBlackLevel});
    // ZI_S110 has the window and context names of ZI_S108 but is not asked for the black-level
    // registers; it must have the row-noise constant instead.
    m[ZI_S110] =
        join({kGains, kWindow, kTwoContexts, {"ROW_NOISE_CONTROL_REG.ROW_NOISE_CONSTANT"}});
    m[ZI_S101_SOC] = join({kGains,
                           kChipEnable,
                           kPagesOld,
                           kColourPipe,
                           {"ADDR_SPACE_SEL.GAMMA_ADDR_SPACE", "OUTPUT_CTRL.OUTPUT_CTRL_FORMAT",
                            "MODE_CONTROL.OUTPUT_CONTROL", "MODE_CONTROL.GAMMA_CONTROL",
                            "FORMAT_CONTROL.BYPASS_IP", "FORMAT_CONTROL.FLICKER_DETECT"}});
    m[ZI_S102_SOC] = join({kGains,
                           kWindow,
                           kControlMode,
                           kReadModeReg,
                           kPagesOld,
                           kColourPipe,
                           {"FORMAT_CONTROL.BYPASS_IP",
                            "FORMAT_CONTROL.OUTPUT_MODE",
                            "FORMAT_CONTROL.LENS_CORRECTION",
                            "MODE_CONTROL.OUTPUT_CONTROL",
                            "MODE_CONTROL.APERTURE_CORRECTION",
                            "DECIMATION_CONTROL",
                            "DIGITAL_ZOOM",
                            "CENTER_LENS_POS.CENTER_LENS_POS_Xo",
                            "CENTER_LENS_POS.CENTER_LENS_POS_Yo",
                            "HORIZ_CORR_RED.KLEFT",
                            "HORIZ_CORR_GREEN.KRIGHT",
                            "HORIZ_CORR_BLUE.KLEFT",
                            "VERT_CORR_R_G.KRED",
                            "VERT_CORR_R_G.KGREEN",
                            "VERT_CORR_BLUE",
                            "GAIN_LIM_AE.GAIN_LOWER_LIM_AE",
                            "GAIN_LIM_AE.GAIN_UPPER_LIM_AE",
                            "SHARPNESS_SAT_CTRL.SHARPNESS_SAT_CTRL_75",
                            "SHARPNESS_SAT_CTRL.SHARPNESS_SAT_CTRL_50",
                            "AWB_SPEED_SATURATION.AWB_SPEED_AUTO",
                            "DIGITAL_GAIN_LIMITS_AE.LOWER_LIMIT",
                            "DIGITAL_GAIN_LIMITS_AE.UPPER_LIMIT",
                            "GAMMA_Y1_Y2.Y1",
                            "GAMMA_Y9_Y10.Y10"}});
    // Differs from ZI_S109 below only by DAC_CONTROL_2_REG.
    m[ZI_S107] = join({kGains,
                       kWindow,
                       kControlMode,
                       kSkip7and9,
                       kBlackLevel,
                       {"DAC_CONTROL_2_REG", "DARK_TARGET_REG"}});
    m[ZI_S109] =
        join({kGains, kWindow, kControlMode, kSkip7and9, kBlackLevel, {"DARK_TARGET_REG"}});
    m[ZI_S108_SOC] =
        join({kGains, kWindow, kTwoContexts, kColourPipe, kSocTwoContexts, kFamily8Only});
    m[ZI_S105_SOC] = join({kGains, kWindow, kTwoContexts, kColourPipe, kSocTwoContexts});
    // Joins the existing entry with the page names and stores the result back, so it has to come
    // after both families have been assigned above; an assignment after it would lose these names.
    for (int family : {ZI_S108_SOC, ZI_S105_SOC})
        m[family] = join({m[family], kContextAndZoomPages});
    m[ZI_S104_SOC] = join({kGains,
                           kWindow,
                           kControlMode,
                           kReadModeReg,
                           kZoomDecimate,
                           kPagesOld,
                           kColourPipe,
                           {"FORMAT_CONTROL.BYPASS_TEST",
                            "FORMAT_CONTROL.BYPASS_IP",
                            "FORMAT_CONTROL.OUTPUT_MODE",
                            "FORMAT_CONTROL.LENS_CORRECTION",
                            "FORMAT_OUTPUT_CONTROL.RGB_FORMAT",
                            "HORIZ_PAN_DECIMATION.HORIZ_PAN",
                            "HORIZ_PAN_DECIMATION.FREEZE",
                            "HORIZ_ZOOM_DECIMATION.HORIZ_ZOOM",
                            "HORIZ_ZOOM_DECIMATION.FREEZE",
                            "HORIZ_SIZE_DECIMATION.HORIZ_SIZE",
                            "HORIZ_SIZE_DECIMATION.FREEZE",
                            "VERT_PAN_DECIMATION.VERT_PAN",
                            "VERT_ZOOM_DECIMATION.VERT_ZOOM",
                            "VERT_SIZE_DECIMATION.VERT_SIZE",
                            "VERT_SIZE_DECIMATION.FREEZE",
                            "AWB_SPEED_SATURATION.AWB_SPEED_AUTO",
                            "BASE_MATRIX_SIGNS.BASE_MATRIX_SIGN_K8",
                            "BASE_MATRIX_SCALE_K1_K5.BASE_MATRIX_SCALE_K5",
                            "BASE_MATRIX_SCALE_K6_K9.BASE_MATRIX_SCALE_K6",
                            "VREG_DACS_REG",
                            "AE_DIG_GAIN_REG",
                            "FLASH_REG.STROBE_DURATION",
                            "FLASH_REG.FIRE_CONTINUOUSLY",
                            "FLASH_REG.ARM_FLASH",
                            "FLASH_REG.INVERT_PIN",
                            "LUM_SUM_MEASUREMENT",
                            "RED_AWB_MEASUREMENT",
                            "LUMA_AWB_MEASUREMENT",
                            "BLUE_AWB_MEASUREMENT",
                            "LENS_CORR_CONTROL.SCALE_FACTOR",
                            "LENS_CORR_CONTROL.SCALE_COEFF",
                            "LENS_ADJ_HORIZ_RED_0",
                            "LENS_ADJ_HORIZ_GREEN_5",
                            "LENS_ADJ_VERT_BLUE_3_4",
                            "GAMMA_Y1_Y2.Y2",
                            "GAMMA_Y9_Y10.Y9"}});
    // This family keeps skip and binning in COL_MODE and ROW_MODE, so kReadModeReg does not apply.
    // GREEN1_GAIN_DIGITAL is required because checkGains() computes the top gain from it.
    m[ZI_S111] = join({kGains,
                       kWindow,
                       kControlMode,
                       {"GREEN1_GAIN_REG.GREEN1_GAIN_DIGITAL",
                        "SHUTTER_WIDTH_HI",
                        "VERT_BLANK_REG",
                        "COL_MODE.COL_SKIP",
                        "COL_MODE.COL_BIN",
                        "ROW_MODE.ROW_SKIP",
                        "ROW_MODE.ROW_BIN",
                        "READ_MODE_1.SHOW_DARK_COLS",
                        "READ_MODE_1.SNAPSHOT_MODE",
                        "READ_MODE_1.STROBE_ENABLE",
                        "READ_MODE_1.STROBE_WIDTH",
                        "READ_MODE_1.STROBE_OVERRIDE",
                        "READ_MODE_2.SHOW_DARK_ROWS",
                        "PIXEL_CLOCK_CONTROL.INVERT",
                        "PIXEL_CLOCK_CONTROL.DIVIDE",
                        "RESTART_REG",
                        "RESET_REG",
                        "RD_SEQ_LEN",
                        "SHUTTER_SEQ_LEN",
                        "RD_ROW_EN_TIMING",
                        "SHUTTER_ROW_EN_TIMING",
                        "PDELAY_REG"}});
    // Takes neither kControlMode nor kReadModeReg: the same registers exist here with other
    // bitfields, for scan mode, binning and dark pixels. The last two names repeat kGains.
    m[ZI_S103] = join({kGains,
                       kWindow,
                       {"CONTROL_MODE_REG.SCAN_MODE",
                        "RESET_REG.SOFT_RESET",
                        "RESET_REG.AUTO_BLOCK_RESET",
                        "READ_MODE_REG.BIN2_COL",
                        "READ_MODE_REG.BIN4_COL",
                        "READ_MODE_REG.READ_DARK_COLS",
                        "READ_MODE_REG.SHOW_DARK_COLS",
                        "READ_MODE_REG.BIN2_ROW",
                        "READ_MODE_REG.BIN4_ROW",
                        "READ_MODE_REG.READ_DARK_ROWS",
                        "READ_MODE_REG.SHOW_DARK_ROWS",
                        "DATA_COMPRESSION",
                        "AUTO_BLOCK_CONTROL.AEC_ENABLE",
                        "AUTO_BLOCK_CONTROL.AGCH_ENABLE",
                        "EXP_SKIP_FRM",
                        "EXP_LPF",
                        "PIXEL_COUNT",
                        "GAIN_SKIP_FRM_H",
                        "GAIN_LPF_H",
                        "AGC_GAIN",
                        "DESIRED_BIN",
                        "MAX_EXPOSURE",
                        "AEC_EXPOSURE",
                        "CURRENT_BIN",
                        "X0_SLASH5",
                        "X5_SLASH5",
                        "Y0_SLASH5",
                        "Y5_SLASH5",
                        "TILE_X0_Y0.USE_TEST_DATA",
                        "TILE_X2_Y1.USE_TEST_DATA",
                        "TILE_X4_Y4.TEST_DATA",
                        "X2_SLASH5",
                        "Y3_SLASH5",
                        "GREEN1_GAIN_REG",
                        "INTEG_TIME_REG"}});
    // The five families already have entries, so operator[] finds them and the colour names are
    // appended to what is there.
    for (int family : {ZI_S101_SOC, ZI_S102_SOC, ZI_S104_SOC, ZI_S108_SOC, ZI_S105_SOC}) {
        const Names pages = colourPageNames(family);
        m[family].insert(m[family].end(), pages.begin(), pages.end());
    }
    return m;
}

void checkNames(const ExpectedFile& e, const Names& names) {
    const zi::ParsedSensor parsed = load(e.file);
    ASSERT_NE(parsed.sensor, nullptr);
    for (const std::string& name : names) {
        // Without a dot find() returns npos, and substr(0, npos) is the whole string, so
        // "RESET_REG" asks for the register alone while "RESET_REG.RESET" asks for the register
        // and then for its bitfield.
        const size_t dot = name.find('.');
        const zi_reg_t* reg = findRegister(*parsed.sensor, name.substr(0, dot));
        // EXPECT rather than ASSERT, so one run lists all the names a file lacks. The test for
        // null on the next line is then needed before the bitfields are searched.
        EXPECT_NE(reg, nullptr) << name;
        if (reg != nullptr && dot != std::string::npos) {
            EXPECT_NE(findBitfield(*reg, name.substr(dot + 1)), nullptr) << name;
        }
    }
}

TEST(SensorDataFolder, FilesCarryTheNamesTheirFamilyReads) {
    const std::map<int, Names> required = requiredNames();
    for (const ExpectedFile& e : kFiles) {
        SCOPED_TRACE(e.file);
        const auto names = required.find(e.family);
        // This ASSERT stands in the test body, so a family without an entry ends the whole test
        // and not just the turn of its file.
        ASSERT_NE(names, required.end());
        checkNames(e, names->second);
    }
}

// Gain code to gain with the doubling masks of the description, as the gain groups that walk
// the doubling bitfields compute it (1/32 or 1/16 of a step per linear code).
double genericCodeToGain(uint32_t code, uint16_t valueMask, const std::vector<uint16_t>& doubles,
                         double step) {
    // Every doubling bit set in the code multiplies by two, whichever bit it is; what is left
    // under the value mask counts linearly. With value mask 0x7F, doubling bits 0x80 and 0x100 and
    // a step of 1/32, code 448 (0x1C0) is 2 x 2 x 64 / 32 = 8.
    double factor = 1.0;
    for (uint16_t d : doubles) {
        if (code & d)
            factor *= 2.0;
    }
    return factor * static_cast<double>(code & valueMask) * step;
}

std::vector<uint16_t> doublingMasks(const zi_sensor_t& s) {
    std::vector<uint16_t> masks;
    // The numbering has to start at 1 without a gap: the first missing number ends the walk, so a
    // DOUBLE_3 without a DOUBLE_2 would not be seen. A description without any such field gets an
    // empty list and no doubling.
    for (int n = 1; n <= 4; ++n) {
        const uint16_t m = maskOf(s, "GREEN1_GAIN_REG", "GREEN1_GAIN_DOUBLE_" + std::to_string(n));
        if (m == 0)
            break;
        masks.push_back(m);
    }
    return masks;
}

// Every gain index the sliders step through must give a code the gain register holds, and
// that code must stand for the gain the index stands for.
void checkGains(const ExpectedFile& e) {
    // Gain group of each family and the largest gain it must reach.
    const std::map<int, int> group = {{ZI_S101, 4},     {ZI_S102, 4}, {ZI_S101_SOC, 4},
                                      {ZI_S102_SOC, 4}, {ZI_S107, 1}, {ZI_S109, 1},
                                      {ZI_S111, 2}};
    // ZI_S102_SOC is in group 4 but has no entry here, so its check ends early, after its value
    // mask has been found to be set.
    const std::map<int, double> maxGain = {
        {ZI_S101, 7.875}, {ZI_S101_SOC, 7.875}, {ZI_S102, 15.75}};
    const zi::ParsedSensor parsed = load(e.file);
    ASSERT_NE(parsed.sensor, nullptr);
    const zi_sensor_t& s = *parsed.sensor;
    const zi_reg_t* green = findRegister(s, "GREEN1_GAIN_REG");
    ASSERT_NE(green, nullptr);
    const uint16_t value = maskOf(s, "GREEN1_GAIN_REG", "GREEN1_GAIN_VALUE");
    const std::vector<uint16_t> doubles = doublingMasks(s);
    const auto g = group.find(e.family);
    // Families that are not in the table belong to group 3, so a family added to kFiles without an
    // entry is held to that group's 192 steps.
    const int gainGroup = g == group.end() ? 3 : g->second;
    if (gainGroup == 3) {
        // The 192 indices fall into three ranges with steps of 1/32, 1/16 and 1/8: gains from 1 to
        // just under 2, from 2 to just under 8, and from 8 to 15.875.
        for (int index = 0; index < 192; ++index) {
            // The codes jump where a doubling bit comes in. Index 31 is code 63, index 32 is code
            // 160 (128 + 32), index 127 is code 255, index 128 is code 448 and index 191 is code
            // 511.
            const uint32_t code = index < 32 ? index + 32 : index < 128 ? index + 128 : index + 320;
            const double want = index < 32    ? 1.0 + index / 32.0
                                : index < 128 ? 2.0 + (index - 32) / 16.0
                                              : 8.0 + (index - 128) / 8.0;
            // No bit may fall outside the register's mask, or part of the gain would be lost on
            // writing. ASSERT stops at the first bad index, so one wrong mask does not produce 192
            // messages.
            ASSERT_EQ(code & ~uint32_t{green->bitmask}, 0u) << index;
            // All these gains are sums of powers of two and exact in a double. At index 127, code
            // 255 is 2 x 127 / 32 = 7.9375, which equals 2 + 95 / 16.
            ASSERT_DOUBLE_EQ(genericCodeToGain(code, value, doubles, 0.03125), want) << index;
        }
    } else if (gainGroup == 4) {
        // A missing value field would give a mask of 0, and the step counts below would then be 1
        // and 0.
        ASSERT_NE(value, 0);
        const int steps = value + 1;
        // Each doubling adds only half a range of new gains, since the lower half of a doubled
        // range repeats what the range below already reaches.
        const int half = steps / 2;
        const auto limit = maxGain.find(e.family);
        if (limit == maxGain.end())
            return; // no gain limits for this family
        // Index of the largest gain, then its code, by the doubling walk.
        double gn = limit->second;
        size_t k = 0;
        // Halves the gain until the value bits can hold it. With value mask 0x3F the most they
        // hold is 63 / 16 = 3.9375, so 15.75 is halved twice and k becomes 2; 7.875 is halved
        // once. The second condition stops at the number of doubling bits the chip has.
        while (gn > (steps - 1) * 0.0625 && k < doubles.size()) {
            gn /= 2.0;
            ++k;
        }
        // For 15.75 with 64 steps: 32 x 2 + 63 = 127. For 7.875: 32 x 1 + 63 = 95.
        int index = half * static_cast<int>(k) + static_cast<int>(gn * 16.0);
        uint32_t code = 0;
        for (uint16_t d : doubles) {
            // A doubling bit is used only if at least half a range remains after it. Index 127
            // goes to 95 and then 63 with two bits set, and stops there because 63 - 32 = 31 is
            // below 32.
            if (index - half < half)
                break;
            code |= d;
            index -= half;
        }
        // What remains of the index goes into the value bits. In the example that is 63 with both
        // doubling bits set, so the gain computed back is 4 x 63 / 16 = 15.75.
        code |= static_cast<uint32_t>(index);
        EXPECT_EQ(code & ~uint32_t{green->bitmask}, 0u);
        EXPECT_DOUBLE_EQ(genericCodeToGain(code, value, doubles, 0.0625), limit->second);
    } else if (gainGroup == 1) {
        // Codes 8..32 and 81..103; bit 6 selects the coarse range.
        EXPECT_EQ(103u & ~uint32_t{green->bitmask}, 0u);
        // Six linear bits, so bit 6 stays outside the value: code 103 is 0x67, of which 39 is the
        // linear part. The gains themselves are not computed for this group.
        EXPECT_EQ(value, 0x3F);
    } else {
        // The top index gives 0x7860: analog 32 x 0.125, doubled, times 1 + 120 x 0.125.
        const uint32_t code = 30816;
        ASSERT_EQ(code & ~uint32_t{green->bitmask}, 0u);
        const uint16_t digital = maskOf(s, "GREEN1_GAIN_REG", "GREEN1_GAIN_DIGITAL");
        // The digital part sits in the upper byte, so the division by 256 brings it down: 0x7800 /
        // 256 = 120.
        const double d = static_cast<double>(code & digital) / 256.0;
        // front() on an empty vector is undefined, so a description without a doubling field has
        // to stop here.
        ASSERT_FALSE(doubles.empty());
        const double doubled = (code & doubles.front()) ? 2.0 : 1.0;
        // In numbers: 1 + 120 x 0.125 = 16 for the digital part, times 2 for the doubling, times
        // 32 x 0.125 = 4 for the analog part, is 128.
        EXPECT_DOUBLE_EQ((1.0 + d * 0.125) * doubled * (code & value) * 0.125, 128.0);
    }
}

// The chip's colour defaults: a matrix whose rows keep grey grey at either illuminant, scales
// the chip has (0 to 4), a delta to blend with, and full saturation.
TEST(SensorDataFolder, SocColourDefaultsAreSound) {
    for (const ExpectedFile& e : kFiles) {
        if (!e.paged)
            continue;
        SCOPED_TRACE(e.file);
        const zi::ParsedSensor parsed = load(e.file);
        ASSERT_TRUE(parsed.sensor);
        const zi_sensor_t& sensor = *parsed.sensor;
        // ZI_S104_SOC has no sign bit for K1, so K1 counts as positive there. Asking defaultOf()
        // for it would record a failure for a field that is not meant to exist.
        const bool k1Sign = e.family != ZI_S104_SOC;
        // Ten places so that the index is the coefficient's own number, K1 to K9; place 0 is not
        // used.
        double base[10] = {};
        double delta[10] = {};
        bool anyDelta = false;
        for (int k = 1; k <= 9; ++k) {
            const std::string n = std::to_string(k);
            const uint32_t scale =
                defaultOf(sensor, k <= 5 ? "BASE_MATRIX_SCALE_K1_K5" : "BASE_MATRIX_SCALE_K6_K9",
                          "BASE_MATRIX_SCALE_K" + n);
            EXPECT_LE(scale, 4u) << "K" << k;
            // Each scale step halves the weight of a coefficient: the divisor runs from 16 at
            // scale 0 to 256 at scale 4. A coefficient of 128 at scale 3 is 128 / 128 = 1.0.
            const double divisor = 16 << scale;
            // The coefficients are stored as a magnitude with the sign in a separate register. The
            // order of the condition matters: for a K1 without a sign the look-up is never made.
            const bool baseNegative = (k1Sign || k != 1) && defaultOf(sensor, "BASE_MATRIX_SIGNS",
                                                                      "BASE_MATRIX_SIGN_K" + n);
            const bool deltaNegative =
                defaultOf(sensor, "DELTA_COEFS_SIGNS", "DELTA_COEFS_SIGN_D" + n);
            base[k] =
                (baseNegative ? -1.0 : 1.0) * defaultOf(sensor, "BASE_MATRIX_COEF_K" + n) / divisor;
            // The delta is divided by the scale of the base coefficient with the same number; no
            // scale of its own is read.
            delta[k] = (deltaNegative ? -1.0 : 1.0) * defaultOf(sensor, "DELTA_MATRIX_COEF_D" + n) /
                       divisor;
            anyDelta = anyDelta || delta[k] != 0.0;
        }
        // A delta of nothing but zeros would pass the row sums below, so it has to be ruled out
        // separately.
        EXPECT_TRUE(anyDelta);
        // Row 0 covers K1 to K3, row 1 K4 to K6 and row 2 K7 to K9; the message counts the rows
        // from 1.
        for (int row = 0; row < 3; ++row) {
            double sum = 0.0;
            double deltaSum = 0.0;
            for (int column = 1; column <= 3; ++column) {
                sum += base[row * 3 + column];
                deltaSum += delta[row * 3 + column];
            }
            // With equal inputs v a row yields v times the sum of its coefficients, so a sum of 1
            // leaves grey unchanged. The tolerance is far below 1/256, the smallest step a
            // coefficient can make.
            EXPECT_NEAR(sum, 1.0, 1e-9) << "row " << row + 1;
            // Because the deltas of a row cancel out, adding any multiple of them to the base
            // leaves the row's sum at 1.
            EXPECT_NEAR(deltaSum, 0.0, 1e-9) << "row " << row + 1;
        }
        EXPECT_EQ(defaultOf(sensor, "AWB_SPEED_SATURATION", "AWB_SPEED_SAT"), 0u);
    }
}

TEST(SensorDataFolder, GainBitfieldsFitTheGainConversions) {
    for (const ExpectedFile& e : kFiles) {
        SCOPED_TRACE(e.file);
        checkGains(e);
    }
}

// The frame size a description announces is the one the family code computes from the
// register defaults, so the size does not jump at the first reset or context refresh.
void checkPowerOnSize(const ExpectedFile& e) {
    const zi::ParsedSensor parsed = load(e.file);
    ASSERT_NE(parsed.sensor, nullptr);
    const zi_sensor_t& s = *parsed.sensor;
    // Both stay 0 for a family without a rule, so the comparisons at the end fail as well as the
    // default case.
    uint32_t width = 0;
    uint32_t height = 0;
    switch (e.family) {
    case ZI_S101:
        // The format field decides between two fixed sizes, the larger with eight more columns and
        // rows. The table expects 352 x 288, so the field must default to 0.
        width = defaultOf(s, "OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT") ? 360 : 352;
        height = defaultOf(s, "OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT") ? 296 : 288;
        break;
    case ZI_S101_SOC:
        // The same idea with another field and another margin: four more columns and two more rows
        // when it is set.
        width = defaultOf(s, "MODE_CONTROL", "OUTPUT_CONTROL") ? 356 : 352;
        height = defaultOf(s, "MODE_CONTROL", "OUTPUT_CONTROL") ? 290 : 288;
        break;
    case ZI_S102:
    case ZI_S104:
    case ZI_S106:
        // The window registers hold the size less one, so 1279 means 1280 columns. The formula has
        // no term for skipping or dark rows, which is why READ_MODE_REG as a whole must be 0.
        width = defaultOf(s, "COL_WINDOW_SIZE_REG") + 1;
        height = defaultOf(s, "ROW_WINDOW_SIZE_REG") + 1;
        EXPECT_EQ(defaultOf(s, "READ_MODE_REG"), 0u);
        break;
    case ZI_S107:
    case ZI_S109:
        width = defaultOf(s, "COL_WINDOW_SIZE_REG") + 1;
        height = defaultOf(s, "ROW_WINDOW_SIZE_REG") + 1;
        // The window size is the frame size only when nothing is skipped and no dark rows are
        // shown, so the fields of both read-mode registers that would change it must default to 0.
        EXPECT_EQ(defaultOf(s, "READ_MODE_1") & 0x3Cu, 0u);
        EXPECT_EQ(defaultOf(s, "READ_MODE_2", "COLUMN_SKIP"), 0u);
        EXPECT_EQ(defaultOf(s, "READ_MODE_2", "ROW_SKIP"), 0u);
        EXPECT_EQ(defaultOf(s, "READ_MODE_2", "DARK_ROWS"), 0u);
        break;
    case ZI_S102_SOC:
        // Processed output without border or decimation: eight columns and rows fewer.
        EXPECT_EQ(defaultOf(s, "DECIMATION_CONTROL"), 0u);
        // For the expected 640 columns the register has to hold 647: 647 + 1 - 8.
        width = defaultOf(s, "COL_WINDOW_SIZE_REG") + 1 - 8;
        // Adding 0.5 before the cast rounds to the nearest integer. The sum is whole here, so
        // nothing changes: a register value of 487 gives 480.5, which is cut to 480.
        height = static_cast<uint32_t>(defaultOf(s, "ROW_WINDOW_SIZE_REG") + 1 - 8 + 0.5);
        break;
    case ZI_S104_SOC:
        // These registers hold the output size itself, so nothing is added as it is for the window
        // registers.
        width = defaultOf(s, "HORIZ_SIZE_DECIMATION", "HORIZ_SIZE");
        height = defaultOf(s, "VERT_SIZE_DECIMATION", "VERT_SIZE");
        break;
    case ZI_S108_SOC:
    case ZI_S105_SOC: {
        // The sizes below are read from the registers of resize context A, which is right only if
        // that context is the active one by default.
        EXPECT_EQ(defaultOf(s, "CONTEXT_CONTROL", "RESIZE_CONTEXT"), 0u);
        // Of the two ZI_S108_SOC files only the one with version 1 is trimmed; ZI-S108SOC-R1.sdat
        // has version 0. ZI_S105_SOC also has version 1 but is kept out by the test of the family.
        // A trimmed file must hold 648 x 487 to announce 640 x 480.
        const bool trimmed = e.family == ZI_S108_SOC && s.sensorVersion != 0;
        width = defaultOf(s, "HORIZ_SIZE_RESIZE_A", "HORIZ_SIZE") - (trimmed ? 8 : 0);
        height = defaultOf(s, "VERT_SIZE_RESIZE_A", "VERT_SIZE") - (trimmed ? 7 : 0);
        break;
    }
    case ZI_S111: {
        const uint32_t colSkip = defaultOf(s, "COL_MODE", "COL_SKIP");
        const uint32_t rowSkip = defaultOf(s, "ROW_MODE", "ROW_SKIP");
        // The count is rounded up to whole pairs of columns, so the result is even. Without skip
        // 2048 columns make 1024 pairs and stay 2048; with a skip of 2 they make 2048 / 6 = 341.3,
        // rounded up to 342 pairs or 684 columns.
        width = static_cast<uint32_t>(
            std::ceil((defaultOf(s, "COL_WINDOW_SIZE_REG") + 1) / (2.0 * (colSkip + 1))) * 2);
        height = static_cast<uint32_t>(
            std::ceil((defaultOf(s, "ROW_WINDOW_SIZE_REG") + 1) / (2.0 * (rowSkip + 1))) * 2);
        EXPECT_EQ(defaultOf(s, "READ_MODE_1", "SHOW_DARK_COLS"), 0u);
        EXPECT_EQ(defaultOf(s, "READ_MODE_2", "SHOW_DARK_ROWS"), 0u);
        break;
    }
    case ZI_S103:
        // The window registers of this family hold the size itself, without the less-one of most
        // other families. Binning, dark pixels and the scan mode have no place in the rule, so
        // their defaults must be 0.
        width = defaultOf(s, "COL_WINDOW_SIZE_REG");
        height = defaultOf(s, "ROW_WINDOW_SIZE_REG");
        EXPECT_EQ(defaultOf(s, "READ_MODE_REG"), 0u);
        EXPECT_EQ(defaultOf(s, "CONTROL_MODE_REG", "SCAN_MODE"), 0u);
        break;
    case ZI_S105:
    case ZI_S108:
    case ZI_S110: {
        // The window registers hold the size; the active context's skip, the dark pixels
        // shown and the border add to it.
        const uint32_t context = defaultOf(s, "CONTEXT_CONTROL", "READ_MODE_CONTEXT");
        // Only the twofold skip follows the active context; the fourfold skip, the border flags
        // and the digital zoom are read from READ_MODE_B whichever context is active.
        const char* mode = context ? "READ_MODE_B" : "READ_MODE_A";
        // Returns 2, 4 or 0, where 0 stands for no skipping. The twofold skip is asked first and
        // wins when both are set.
        const auto factor = [&](const char* skip, const char* skip4x) -> uint32_t {
            if (defaultOf(s, mode, skip))
                return 2;
            return defaultOf(s, "READ_MODE_B", skip4x) ? 4 : 0;
        };
        // Worth 8 columns and 8 rows, and only when both flags are set: 1280 would become 1288.
        const uint32_t border =
            defaultOf(s, "READ_MODE_B", "OVER_SIZED") && defaultOf(s, "READ_MODE_B", "SHOW_BORDER");
        // Dark columns add a fixed 20, while the dark rows below are counted by a register that
        // holds their number less one. Either counts only when it is both shown and enabled.
        const uint32_t darkCols = defaultOf(s, "DARK_ROWS_COLS_REG", "DARK_COLS_SHOW") &&
                                          defaultOf(s, "DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE")
                                      ? 20
                                      : 0;
        const uint32_t darkRows = defaultOf(s, "DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW") &&
                                          defaultOf(s, "DARK_ROWS_COLS_REG", "DARK_ROWS_ENABLE")
                                      ? defaultOf(s, "DARK_ROWS_COLS_REG", "DARK_ROWS_NUM") + 1
                                      : 0;
        // With nothing shown both terms above are 0 for the shipped files; they remain in the sum
        // so that the rule matches its description.
        EXPECT_EQ(defaultOf(s, "DARK_ROWS_COLS_REG", "DARK_COLS_SHOW"), 0u);
        EXPECT_EQ(defaultOf(s, "DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW"), 0u);
        // Pixels are kept in pairs. A size of 1280 gives 2 x (1280 / 4) = 640 for factor 2 and 320
        // for factor 4; the integer division drops an incomplete group, so 1030 at factor 4 is 2 x
        // 128 = 256. Factor 0 must be handled apart because it would divide by zero.
        const auto skipped = [](uint32_t size, uint32_t f) {
            return f == 0 ? size : 2 * (size / (2 * f));
        };
        width =
            skipped(defaultOf(s, "COL_WINDOW_SIZE_REG"), factor("COLUMN_SKIP", "COLUMN_SKIP_4X")) +
            darkCols + 8 * border;
        height = skipped(defaultOf(s, "ROW_WINDOW_SIZE_REG"), factor("ROW_SKIP", "ROW_SKIP_4X")) +
                 darkRows + 8 * border;
        // Zoom has no term in the sum above, so the rule holds only while both zoom bits default
        // to 0.
        EXPECT_EQ(defaultOf(s, "READ_MODE_B", "DIGITAL_ZOOM_BY2"), 0u);
        EXPECT_EQ(defaultOf(s, "READ_MODE_B", "DIGITAL_ZOOM_BY4"), 0u);
        break;
    }
    default:
        ADD_FAILURE() << "no size rule for family " << e.family;
    }
    // The comparison is with the description's own header, which checkHeader() in turn holds to
    // the table.
    EXPECT_EQ(width, s.width);
    EXPECT_EQ(height, s.height);
}

TEST(SensorDataFolder, AnnouncedSizeFollowsTheRegisterDefaults) {
    for (const ExpectedFile& e : kFiles) {
        SCOPED_TRACE(e.file);
        checkPowerOnSize(e);
    }
}

// The whole folder through the library's exports: one simulated board per description, each
// opened with the folder and identified as the sensor it carries, and each streams a frame.
TEST(SensorDataFolder, EverySensorOpensThroughTheExports) {
    std::string setting;
    // Builds one entry per row, each ended by a semicolon:
    // "0=KOTA2:<folder>/ZI-S101.sdat;1=KOTA2:..." and so on. The number is the row's index, on
    // which the loop over the cameras relies.
    for (size_t i = 0; i < std::size(kFiles); ++i)
        setting += std::to_string(i) + "=KOTA2:" + (kFolder / kFiles[i].file).string() + ";";
    std::string error;
    std::shared_ptr<zi::sim::BoardSet> boards = zi::sim::BoardSet::fromSpec(setting, error);
    ASSERT_TRUE(boards) << error;
    // Has to come before the cameras are opened, so that the library finds the simulated boards
    // when it looks for devices.
    zi::usbdrv::setBackendOverride(boards);

    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    ASSERT_EQ(zi_OpenCameras(cameras, &count, kFolder.string().c_str()), ZI_CAMERA_SUCCESS);
    // The loop uses one index for both cameras and kFiles, so a different count must stop the test
    // before it begins.
    ASSERT_EQ(count, std::size(kFiles));
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kFiles[i].file);
        _zi_camera_t* cam = cameras[i];
        ASSERT_NE(cam->sensor, nullptr);
        // Checks two things at once: that the search chose the file the board was made from, and
        // that the cameras come in the order of the boards.
        EXPECT_EQ(fs::path(cam->sensor->sensorFileName).filename(), kFiles[i].file);
        EXPECT_EQ(cam->sensor->sensorType, kFiles[i].family);
        EXPECT_EQ(zi_IsSOC(cam) == 1, kFiles[i].imageType == ZI_YCBCR);
        // The name is in lower case on purpose of the check: the export has to find
        // CHIP_VERSION_REG whatever the case.
        EXPECT_TRUE(zi_ExistsRegister(cam, "chip_version_reg"));

        ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
        // The buffer takes its size from the opened sensor, so each description is tested with a
        // frame of its own size.
        std::vector<uint8_t> frame(cam->sensor->bufferSize);
        // EXPECT, not ASSERT, so that the transport is stopped even after a failed grab and the
        // other boards still get their turn.
        EXPECT_EQ(cam->grabFrame(cam, frame.data(), static_cast<uint32_t>(frame.size())),
                  ZI_CAMERA_SUCCESS);
        cam->stopTransport(cam);
    }
    // The cameras are closed while the simulated boards are still in place; only then is the
    // override cleared, so that it does not reach into later tests.
    zi_CloseCameras();
    zi::usbdrv::setBackendOverride(nullptr);
}

} // namespace
