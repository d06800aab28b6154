// Loading descriptions for a camera whose sensor registers answer from a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sensor_loader.h"
#include "temp_dir.h"

namespace {

// The sensor side of a board: register values by (page, address), reads that fail, and a
// record of what the loader did.
struct FakeBoard {
    // An address with no entry here answers 0xFFFF and still counts as a successful read, so a
    // test lists only the registers it needs to match.
    std::map<std::pair<uint16_t, uint8_t>, uint16_t> sensorRegs;
    // A listed register still gets its table value into the caller's buffer; only the returned
    // code says that the read failed.
    std::set<std::pair<uint16_t, uint8_t>> failingReads;
    struct Write {
        uint8_t shipAddr, reg;
        uint16_t value;
        bool operator==(const Write&) const = default;
    };
    std::vector<std::pair<uint16_t, uint8_t>> reads;
    std::vector<Write> writes;
    // sensor name seen by each read, to check the candidate is in place while identified
    std::vector<std::string> sensorsDuringReads;
    int frameSizeCalls = 0;
    uint32_t width = 0, height = 0;
    // The 0xEE start values differ from what the tests expect, so a later check for 0 proves that
    // the loader really passed 0.
    uint8_t bits = 0xEE, clocks = 0xEE;
};

// The camera's operations are plain functions without a context argument, so they reach the
// running test's board through this pointer. SetUp points it at the fixture's board and TearDown
// clears it; calling a fake outside that span would dereference null.
FakeBoard* g_board = nullptr;

// Logs one entry per call, whatever the count, together with the sensor the camera holds at that
// moment. The tests compare these logs to see which candidates were asked and in what order.
uint16_t fakeReadSensorRegisters(_zi_camera_t* cam, uint16_t page, uint8_t firstReg, uint16_t count,
                                 uint16_t* values) {
    g_board->reads.emplace_back(page, firstReg);
    g_board->sensorsDuringReads.push_back(cam->sensor ? cam->sensor->sensorName : "<none>");
    for (uint16_t i = 0; i < count; ++i) {
        // The cast keeps the address within eight bits, so a run that passes 0xFF goes on at 0x00
        // of the same page.
        const std::pair<uint16_t, uint8_t> key(page, static_cast<uint8_t>(firstReg + i));
        const auto found = g_board->sensorRegs.find(key);
        values[i] = found == g_board->sensorRegs.end() ? 0xFFFF : found->second;
        // Checked after the value is stored, so a loader that ignored the result would see a
        // matching register. A failure also ends the run, leaving later values untouched.
        if (g_board->failingReads.count(key) != 0)
            return ZI_CAMERA_ERROR; // the buffer holds the expected value regardless
    }
    return ZI_CAMERA_SUCCESS;
}

uint16_t fakeWriteRegister(_zi_camera_t*, uint8_t shipAddr, uint8_t reg, uint16_t value) {
    g_board->writes.push_back({shipAddr, reg, value});
    return ZI_CAMERA_SUCCESS;
}

// Records the last frame geometry and counts the calls. It reports an error, yet tests that reach
// it expect the load to succeed, so the loader must not turn this result into a failure.
uint16_t fakeUpdateFrameSize(_zi_camera_t*, uint32_t width, uint32_t height, uint8_t bits,
                             uint8_t clocks) {
    ++g_board->frameSizeCalls;
    g_board->width = width;
    g_board->height = height;
    g_board->bits = bits;
    g_board->clocks = clocks;
    return ZI_CAMERA_ERROR; // as on a board whose transport is not started yet
}

// Stands in for the receiver of a loaded description. It only appends to its lists, which lets
// tests count how many candidates were handed over and compare cached values in order.
class FakeTarget : public zi::SensorLoadTarget {
public:
    void useDescription(const zi::SdatTransportValues& values, uint16_t numRegs) override {
        descriptions.push_back(values);
        cacheSizes.push_back(numRegs);
    }
    void recordCachedValue(uint16_t regIndex, uint16_t value) override {
        cached.emplace_back(regIndex, value);
    }

    std::vector<zi::SdatTransportValues> descriptions;
    std::vector<uint16_t> cacheSizes;
    std::vector<std::pair<uint16_t, uint16_t>> cached;
};

// A description of an unpaged sensor whose version register holds `version`.
std::string description(const std::string& part, int version, const std::string& optional = "",
                        const std::string& moreRegisters = "") {
    // The version's decimal digits are pasted after "0x", so 1234 becomes 0x1234, which is what
    // the fixture's board answers, and 9999 becomes 0x9999. The [OPTIONAL] section is written only
    // when text for it is given, because a missing section and a section without a key are
    // different cases for the loader. Without moreRegisters the description defines exactly one
    // register.
    return "[CHIP_DESCRIPTOR]\nSENSORNAME = \"" + part +
           "\"\nWIDTH = 752\nHEIGHT = 480\nBITS_PER_CLOCK = 10\nSHIP_BASE_ADDRESS = 90\n[END]\n" +
           (optional.empty() ? "" : "[OPTIONAL]\n" + optional + "[END]\n") + "[REGISTERS]\n" +
           "CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x" + std::to_string(version) +
           ", \"Version\", \"\"}\n" + moreRegisters + "[END]\n";
}

class SensorLoaderTest : public testing::Test {
protected:
    // Installs the three operations and gives the board a version register of 0x1234 on page 0, so
    // a description made with version 1234 matches unless a test changes the table.
    void SetUp() override {
        g_board = &board_;
        cam_.readSensorRegisters = fakeReadSensorRegisters;
        cam_.writeRegister = fakeWriteRegister;
        cam_.updateFrameSize = fakeUpdateFrameSize;
        board_.sensorRegs[{0, 0x00}] = 0x1234;
    }
    // The camera holds the sensor as a raw pointer, so the fixture has to release whatever the
    // last load left there.
    void TearDown() override {
        zi::SensorDeleter()(cam_.sensor);
        g_board = nullptr;
    }

    int load(const std::string& path) { return zi::loadSensorData(&cam_, path.c_str(), target_); }
    std::string loadedFile() const { return cam_.sensor ? cam_.sensor->sensorFileName : "<none>"; }

    TempDir dir_;
    FakeBoard board_;
    FakeTarget target_;
    _zi_camera_t cam_{};
};

// The file's version 0x9999 differs from the board's 0x1234, so this load could not succeed if a
// named file were compared with the board.
TEST_F(SensorLoaderTest, ANamedFileIsTakenWithoutIdentification) {
    const std::string path = dir_.write("other.sdat", description("ZI-S104", 9999));
    // The path goes in with backslashes and is expected back with forward slashes, so the loader
    // has to convert the separators before it opens and records the file.
    std::string windowsStyle = path;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');

    ASSERT_EQ(load(windowsStyle), ZI_CAMERA_SUCCESS);
    ASSERT_NE(cam_.sensor, nullptr);
    EXPECT_EQ(loadedFile(), path);
    EXPECT_TRUE(board_.reads.empty());
    EXPECT_EQ(board_.frameSizeCalls, 1);
    EXPECT_EQ(board_.width, 752u);
    EXPECT_EQ(board_.height, 480u);
    // The frame size call gets 0 for bits and clocks, although the description says 10 bits per
    // clock; that 10 reaches the target through the description values instead.
    EXPECT_EQ(board_.bits, 0);
    EXPECT_EQ(board_.clocks, 0);
    ASSERT_EQ(target_.descriptions.size(), 1u);
    EXPECT_EQ(target_.descriptions[0].bitsPerClock, 10);
    EXPECT_EQ(target_.cacheSizes[0], 1);
}

TEST_F(SensorLoaderTest, RefusalsLeaveNoSensor) {
    const std::string broken = dir_.write("broken.sdat", "[REGISTERS]\nX = {1}\n[END]\n");
    struct Case {
        const char* what;
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"a named file that does not parse", broken, ZI_SENSOR_FILE_ERROR},
        {"a path that does not exist", dir_.path() + "/missing.sdat", ZI_SENSOR_NOT_FOUND},
        {"an empty folder", dir_.path() + "/empty", ZI_SENSOR_NOT_FOUND},
    };
    // The table above holds only the path text, so creating the folder here, before the loop, is
    // early enough. Without it the last case would merely repeat the missing path.
    std::filesystem::create_directory(dir_.path() + "/empty");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.path), c.code);
        EXPECT_EQ(cam_.sensor, nullptr);
    }
    EXPECT_EQ(board_.frameSizeCalls, 0);

    // The same broken file gives ZI_SENSOR_FILE_ERROR with a complete camera, so ZI_CAMERA_ERROR
    // here shows that the camera and its operations are checked before the file is parsed.
    EXPECT_EQ(zi::loadSensorData(nullptr, broken.c_str(), target_), ZI_CAMERA_ERROR);
    _zi_camera_t withoutOperations{};
    EXPECT_EQ(zi::loadSensorData(&withoutOperations, broken.c_str(), target_), ZI_CAMERA_ERROR);
}

// What no board can stream is refused when the description is loaded, with its own result
// and a message naming the file and what is wrong, in a folder search as for a named file.
TEST_F(SensorLoaderTest, FramesNoBoardCanStreamAreRefusedAtOpen) {
    struct Case {
        const char* header; // the CHIP_DESCRIPTOR keys after SENSORNAME
        int code;
        const char* said;
    };
    // The first two rows fix the accepted side: a frame of 1 by 1 and 16 bits per clock still
    // load, while 17 does not. A missing WIDTH counts as 0 and is refused, but a missing
    // CLOCKS_PER_PIXEL is not, since the first row loads without it. In the last row each value is
    // acceptable by itself; 65535 * 65535 is 4294836225 pixels, just under 2^32, and two bytes for
    // each pixel would go well beyond that.
    const Case cases[] = {
        {"WIDTH = 752\nHEIGHT = 480\nBITS_PER_CLOCK = 10\n", ZI_CAMERA_SUCCESS, ""},
        {"WIDTH = 1\nHEIGHT = 1\nBITS_PER_CLOCK = 16\n", ZI_CAMERA_SUCCESS, ""},
        {"WIDTH = 0\nHEIGHT = 480\n", ZI_SENSOR_FORMAT_ERROR, "WIDTH 0"},
        {"HEIGHT = 480\n", ZI_SENSOR_FORMAT_ERROR, "WIDTH 0"},
        {"WIDTH = 752\nHEIGHT = 0\n", ZI_SENSOR_FORMAT_ERROR, "HEIGHT 0"},
        {"WIDTH = 752\nHEIGHT = 480\nBITS_PER_CLOCK = 0\n", ZI_SENSOR_FORMAT_ERROR,
         "BITS_PER_CLOCK 0"},
        {"WIDTH = 752\nHEIGHT = 480\nBITS_PER_CLOCK = 17\n", ZI_SENSOR_FORMAT_ERROR,
         "BITS_PER_CLOCK 17"},
        {"WIDTH = 752\nHEIGHT = 480\nBITS_PER_CLOCK = 256\n", ZI_SENSOR_FORMAT_ERROR,
         "BITS_PER_CLOCK 0"}, // the low eight bits
        {"WIDTH = 752\nHEIGHT = 480\nCLOCKS_PER_PIXEL = 0\n", ZI_SENSOR_FORMAT_ERROR,
         "CLOCKS_PER_PIXEL 0"},
        {"WIDTH = 65535\nHEIGHT = 65535\nBITS_PER_CLOCK = 16\n", ZI_SENSOR_FORMAT_ERROR,
         "do not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string text =
            std::string("[CHIP_DESCRIPTOR]\nSENSORNAME = \"ZI-S104\"\n") + c.header +
            "[END]\n[REGISTERS]\n" +
            "CHIP_VERSION_REG = {0x00, SENSOR, 0xFFFF, RO, 0x1234, \"V\", \"\"}\n" + "[END]\n";
        const std::string named = dir_.write("named.sdat", text);
        std::filesystem::create_directories(dir_.path() + "/folder");
        dir_.write("folder/sensor.sdat", text);
        // The same text is loaded once by file name and once through a folder holding only that
        // file. Both ways must give the same code, unlike syntax errors, whose code depends on how
        // the file was reached.
        for (const std::string& path : {named, dir_.path() + "/folder"}) {
            // Googletest allows one stderr capture at a time, so each one is ended right after the
            // load, before the checks.
            testing::internal::CaptureStderr();
            const int result = load(path);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, c.code) << path;
            EXPECT_EQ(cam_.sensor != nullptr, c.code == ZI_CAMERA_SUCCESS);
            if (c.code != ZI_CAMERA_SUCCESS) {
                EXPECT_NE(said.find(path == named ? named : dir_.path() + "/folder/sensor.sdat"),
                          std::string::npos)
                    << said;
                EXPECT_NE(said.find(c.said), std::string::npos) << said;
            }
            // The sensor is released after each load, and the pointer cleared so that TearDown
            // does not release it a second time.
            zi::SensorDeleter()(cam_.sensor);
            cam_.sensor = nullptr;
        }
    }
}

// A description cut short in its register section is refused, also in a folder search where
// its CHIP_VERSION_REG would match, and the message names the file and the line.
TEST_F(SensorLoaderTest, ACutDescriptionIsRefusedWithItsLine) {
    const std::string whole =
        description("ZI-S104", 1234, "", "GAIN = {0x35, SENSOR, 0xFF, RW, 0x8, \"G\", \"\"}\n");
    // The search for [END] runs from the back because the first one closes [CHIP_DESCRIPTOR]. What
    // remains ends after the GAIN line, with its register section still open.
    const std::string cut = whole.substr(0, whole.rfind("[END]"));
    const std::string path = dir_.write("a_cut.sdat", cut);
    dir_.write("b_whole.sdat", whole);
    testing::internal::CaptureStderr();
    // The a_ file comes first and ends the search, although b_whole.sdat would match. The empty
    // read log shows that the cut file was refused before the board was asked.
    EXPECT_EQ(load(dir_.path()), ZI_SDAT_SECTION_ERROR);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cam_.sensor, nullptr);
    EXPECT_TRUE(board_.reads.empty());
    EXPECT_NE(said.find(path + ": line 8: section [REGISTERS] has no [END] line"),
              std::string::npos)
        << said;

    testing::internal::CaptureStderr();
    // The same fault has a different code when the file is named directly: ZI_SENSOR_FILE_ERROR
    // instead of the parser's section error.
    EXPECT_EQ(load(path), ZI_SENSOR_FILE_ERROR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(path + ": line 8"), std::string::npos);
}

// The name prefixes set the order of the candidates. The first holds 0x1111 and is passed over,
// the second matches 0x1234 and ends the search, so the third is not asked although it would match
// too. The text file has to be skipped by its extension, since a candidate that does not parse
// would stop the search.
TEST_F(SensorLoaderTest, FolderSearchTakesTheMatchingFile) {
    dir_.write("a_older.sdat", description("ZI-S104", 1111));
    dir_.write("b_match.SDAT", description("ZI-S105", 1234)); // extension in other case
    dir_.write("c_later.sdat", description("ZI-S101", 1234));
    dir_.write("notes.txt", "not a description");

    ASSERT_EQ(load(dir_.path()), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(loadedFile(), dir_.path() + "/b_match.SDAT");
    EXPECT_EQ(cam_.sensor->sensorType, ZI_S105);
    // Each candidate was in place (and given its own cache) while the board was asked.
    EXPECT_EQ(board_.sensorsDuringReads, (std::vector<std::string>{"ZI-S104", "ZI-S105"}));
    EXPECT_EQ(target_.cacheSizes.size(), 2u);
    // Two candidates were installed but the frame size was set once, so it belongs to the accepted
    // sensor and not to each attempt.
    EXPECT_EQ(board_.frameSizeCalls, 1);
    EXPECT_EQ(board_.width, 752u);
}

TEST_F(SensorLoaderTest, ABrokenFileStopsTheSearch) {
    // The description is complete and would match; the second [REGISTERS] section is what breaks
    // it. A file that differs from the board is passed over, but one that does not parse ends the
    // search with its own error.
    dir_.write("a_broken.sdat", description("ZI-S104", 1234) + "[REGISTERS]\n[END]\n");
    dir_.write("b_match.sdat", description("ZI-S104", 1234));
    EXPECT_EQ(load(dir_.path()), ZI_SDAT_SECTION_ERROR);
    EXPECT_EQ(cam_.sensor, nullptr);
    EXPECT_TRUE(board_.reads.empty());
}

TEST_F(SensorLoaderTest, SocFilesAreTriedLast) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> files; // name, version register default
        int code;
        const char* loaded;
    };
    // A_SOC.sdat sorts before the other names, so plain name order would pick it in each row where
    // it matches. Z_soc.sdat winning over it shows that the mark is matched by case.
    const Case cases[] = {
        {"both match: the other file wins", {{"A_SOC.sdat", 1234}, {"Z.sdat", 1234}}, 0, "Z.sdat"},
        {"only the SOC file matches", {{"A_SOC.sdat", 1234}, {"Z.sdat", 1}}, 0, "A_SOC.sdat"},
        // "soc" in other case is no SOC mark, so this file comes in the first pass.
        {"lower-case soc is an ordinary name",
         {{"A_SOC.sdat", 1234}, {"Z_soc.sdat", 1234}},
         0,
         "Z_soc.sdat"},
        {"nothing matches", {{"A_SOC.sdat", 1}, {"Z.sdat", 2}}, ZI_SENSOR_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        for (const auto& [name, version] : c.files)
            folder.write(name, description("ZI-S104", version));
        // The camera may still hold the sensor of the previous row. The last row follows a
        // successful one and expects null, so a failed search must also remove an earlier sensor.
        EXPECT_EQ(zi::loadSensorData(&cam_, folder.path().c_str(), target_), c.code);
        if (c.loaded != nullptr)
            EXPECT_EQ(loadedFile(), folder.path() + "/" + c.loaded);
        else
            EXPECT_EQ(cam_.sensor, nullptr);
    }
}

TEST_F(SensorLoaderTest, MatchedButUnsupportedFamilies) {
    struct Case {
        const char* part;
        std::string optional;
        int code;
    };
    // The version register matches in each row, so the refusals come from the part name and sensor
    // version after identification, hence ZI_SENSOR_NOT_SUPPORTED and not ZI_SENSOR_NOT_FOUND.
    // PART_NUMBER is there only to make the [OPTIONAL] section appear without a SENSOR_VERSION
    // key.
    const Case cases[] = {
        {"ZI-S999", "", ZI_SENSOR_NOT_SUPPORTED},
        {"ZI-S102SOC", "PART_NUMBER = \"X\"\n", ZI_SENSOR_NOT_SUPPORTED}, // version 1
        {"ZI-S102SOC", "SENSOR_VERSION = 2\n", ZI_CAMERA_SUCCESS},
        {"ZI-S102SOC", "", ZI_CAMERA_SUCCESS}, // no optional section: version 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + c.optional);
        const TempDir folder;
        folder.write("sensor.sdat", description(c.part, 1234, c.optional));
        EXPECT_EQ(zi::loadSensorData(&cam_, folder.path().c_str(), target_), c.code);
        EXPECT_EQ(cam_.sensor != nullptr, c.code == ZI_CAMERA_SUCCESS);
    }
}

TEST_F(SensorLoaderTest, TheExtraIdentificationRegisterMustMatchToo) {
    const std::string revision =
        "REVISION = {0x3E, SENSOR, 0xFF, RO, 0x0041, \"Revision\", \"\"}\n";
    struct Case {
        const char* what;
        std::string optional;
        uint16_t boardRevision;
        int code;
    };
    // The first row writes the register name in lower case and still matches REVISION, so names
    // are compared without regard to case. An extra register that the file does not define counts
    // as a mismatch, not as a condition to skip.
    const Case cases[] = {
        {"both registers match", "EXTRA_DESC_REG = revision\n", 0x41, ZI_CAMERA_SUCCESS},
        {"the extra register differs", "EXTRA_DESC_REG = REVISION\n", 0x42, ZI_SENSOR_NOT_FOUND},
        {"the extra register is not defined", "EXTRA_DESC_REG = STEPPING\n", 0x41,
         ZI_SENSOR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        folder.write("sensor.sdat", description("ZI-S104", 1234, c.optional, revision));
        board_.sensorRegs[{0, 0x3E}] = c.boardRevision;
        // Cleared for each row, so the check after the loop sees only the last row's reads: the
        // version register alone, as STEPPING has no address to read.
        board_.reads.clear();
        EXPECT_EQ(zi::loadSensorData(&cam_, folder.path().c_str(), target_), c.code);
        EXPECT_EQ(cam_.sensor != nullptr, c.code == ZI_CAMERA_SUCCESS);
    }
    // The extra register was read only where the file defines it.
    EXPECT_EQ(board_.reads, (std::vector<std::pair<uint16_t, uint8_t>>{{0, 0x00}}));
}

TEST_F(SensorLoaderTest, AFailedVersionReadIsNoMatch) {
    dir_.write("sensor.sdat", description("ZI-S104", 1234));
    // The fake still delivers the matching 0x1234 with the error, so only a check of the returned
    // code can reject the candidate. The single logged read also shows that there is no retry.
    board_.failingReads.insert({0, 0x00});
    EXPECT_EQ(load(dir_.path()), ZI_SENSOR_NOT_FOUND);
    EXPECT_EQ(cam_.sensor, nullptr);
    EXPECT_EQ(board_.reads.size(), 1u);
}

TEST_F(SensorLoaderTest, PagedSensorsGetTheirPageBackAfterEachRead) {
    // Both identification registers are in the IP space, page 1, while the page select register
    // 0xF0 has the value 0 for the SENSOR space. The descriptor gives no BITS_PER_CLOCK and is
    // still accepted, so a missing key there is not treated as 0.
    const std::string paged =
        "[CHIP_DESCRIPTOR]\nSENSORNAME = \"ZI-S108SOC\"\nWIDTH = 640\nHEIGHT = 480\n"
        "SHIP_BASE_ADDRESS = 0x90\n[END]\n"
        "[OPTIONAL]\nEXTRA_DESC_REG = MODEL\n[END]\n"
        "[ADDR_SPACE]\nSENSOR = {0, \"Sensor\"}\nIP = {1, \"IFP\"}\n[END]\n"
        "[REGISTERS]\n"
        "ROW = {0x01, SENSOR, 0x7FF, RW, 0x8, \"Row\", \"\"}\n"
        "CHIP_VERSION_REG = {0x00, IP, 0xFFFF, RO, 0x1519, \"Version\", \"\"}\n"
        "MODEL = {0x02, IP, 0xFFFF, RO, 0x0007, \"Model\", \"\"}\n"
        "ADDR_SPACE_SEL = {0xF0, SENSOR, 0x7, RW, 0x0, \"Page\", \"\"}\n"
        "[END]\n";
    dir_.write("soc_sensor_SOC.sdat", paged);
    board_.sensorRegs[{1, 0x00}] = 0x1519;
    board_.sensorRegs[{1, 0x02}] = 0x0007;

    ASSERT_EQ(load(dir_.path()), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(board_.reads, (std::vector<std::pair<uint16_t, uint8_t>>{{1, 0x00}, {1, 0x02}}));
    const FakeBoard::Write restore{0x90, 0xF0, 0x0};
    // Two reads on page 1 must be followed by two writes of 0 to register 0xF0, one for each read.
    // The cache is told the same value each time, so it stays in step with the page the sensor is
    // left on.
    EXPECT_EQ(board_.writes, (std::vector<FakeBoard::Write>{restore, restore}));
    // ADDR_SPACE_SEL is the description's fourth register.
    EXPECT_EQ(target_.cached, (std::vector<std::pair<uint16_t, uint16_t>>{{3, 0}, {3, 0}}));
    ASSERT_EQ(target_.descriptions.size(), 1u);
    EXPECT_EQ(target_.descriptions[0].extraDescReg, "MODEL");
    EXPECT_EQ(target_.cacheSizes[0], 4);
}

// Defining ADDR_SPACE_SEL is not enough to cause page writes. This description has no [ADDR_SPACE]
// section and its version register is read on page 0, so neither the board nor the cache may be
// touched.
TEST_F(SensorLoaderTest, UnpagedSensorsWriteNothing) {
    dir_.write("sensor.sdat",
               description("ZI-S104", 1234, "",
                           "ADDR_SPACE_SEL = {0xF0, SENSOR, 0x7, RW, 0x0, \"Page\", \"\"}\n"));
    ASSERT_EQ(load(dir_.path()), ZI_CAMERA_SUCCESS);
    EXPECT_TRUE(board_.writes.empty());
    EXPECT_TRUE(target_.cached.empty());
}

} // namespace
