// Register operations: the requests each one sends by firmware level, pages and the register
// cache, synchronised and list reads, modes and board operations.
#include "fixtures.h"

#include <gtest/gtest.h>

namespace zi::test {
namespace {

using sim::LoggedRequest;
using usbdrv::Direction;

constexpr Direction In = Direction::DeviceToHost;
constexpr Direction Out = Direction::HostToDevice;

// One simulated machine with a single board, opened through a description written just for the
// test, and its transport started. cam is a borrowed pointer out of machine.cameras, so it must
// not be used after this object has gone. machine is declared first and is therefore destroyed
// last, after the board reference has been dropped.
struct OpenCamera {
    SimMachine machine;
    std::shared_ptr<sim::SimBoard> board;
    _zi_camera_t* cam = nullptr;

    // The checks are EXPECT because a fatal ASSERT returns from its function, which gtest does not
    // allow in a constructor. If the open yields no camera, at(0) throws and the test ends there
    // instead of going on with a null cam.
    OpenCamera(uint16_t product, const char* description, const char* file, uint16_t release) {
        const std::string path = writeDescription(file, description);
        board = machine.add(0, product, path, release);
        EXPECT_EQ(machine.open(path), ZI_CAMERA_SUCCESS);
        cam = machine.cameras.at(0);
        EXPECT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
    }
};

// The golden table: what readSensorRegisters, writeSensorRegisters, readSensorRegisterList,
// readBoardMem1 and a continuous synchronised read with its status fetch send at each firmware
// level. Written from the board protocol, not from the library.
TEST(RegisterRequests, GoldenTableByFirmwareLevel) {
    // One request per register. The third field packs the bus address in its high byte and the
    // register in its low byte, so 0xBA01 is register 1 at address 0xBA; each answer is one 16-bit
    // value, 2 bytes.
    const std::vector<LoggedRequest> singleReads = {
        {0xFC, In, 0xBA01, 0, 2}, {0xFC, In, 0xBA02, 0, 2}, {0xFC, In, 0xBA03, 0, 2}};
    // 0xFB carries the value in wIndex and the one data byte of the request table.
    const std::vector<LoggedRequest> singleWrites = {{0xFB, Out, 0xBA01, 0x10, 1},
                                                     {0xFB, Out, 0xBA02, 0x20, 1}};
    const std::vector<LoggedRequest> singleList = {{0xFC, In, 0xBA01, 0, 2},
                                                   {0xFC, In, 0xBA09, 0, 2}};
    // A single request covers the whole range: 3 registers of 2 bytes give 6, which stands both in
    // the index field and as the length.
    const std::vector<LoggedRequest> burstRead = {{0xF2, In, 0xBA01, 6, 6}};
    // The burst write carries its values as data, 2 registers of 2 bytes making 4, and leaves the
    // index at 0, unlike the burst read.
    const std::vector<LoggedRequest> burstWrite = {{0xF1, Out, 0xBA01, 0, 4}};
    const std::vector<LoggedRequest> listRead = {{0xEF, In, 0, 255, 5},
                                                 {0xE7, Out, 0xBA00, 0, 8},
                                                 {0xEF, In, 1, 0, 5},
                                                 {0xEE, In, 0, 0, 4},
                                                 {0xEF, In, 0, 0, 5}};
    const std::vector<LoggedRequest> memoryRead = {{0xED, In, 0x1234, 0, 1}};
    // Two registers make 4 bytes, and a plain burst read would have the index 4. The synchronised
    // continuous read adds 0x0100 to it, giving 0x0104.
    const std::vector<LoggedRequest> continuousRead = {{0xF2, In, 0xBA01, 0x0104, 4}};
    // The fetch asks for 128 bytes even though the read before it covered 2 registers; the count
    // of valid entries comes back in statusCount.
    const std::vector<LoggedRequest> statusFetch = {{0xEF, In, 512, 0, 5}, {0xEE, In, 0, 0, 128}};
    // An empty list means that the call must send nothing. The result then tells a refusal from a
    // quiet success: at release 5 the memory read returns 1, while at release 11 the status fetch
    // sends nothing and still returns 0.
    struct Level {
        uint16_t release;
        std::vector<LoggedRequest> reads, writes, list, memory, continuous, status;
        uint16_t memoryResult, continuousResult;
    };
    // Each release adds to the one before: 9 brings the memory read, 11 the burst, list and
    // continuous reads, 12 the status fetch.
    const Level levels[] = {
        {5, singleReads, singleWrites, singleList, {}, {}, {}, 1, 1},
        {9, singleReads, singleWrites, singleList, memoryRead, {}, {}, 0, 1},
        {11, burstRead, burstWrite, listRead, memoryRead, continuousRead, {}, 0, 0},
        {12, burstRead, burstWrite, listRead, memoryRead, continuousRead, statusFetch, 0, 0},
    };
    for (const Level& level : levels) {
        SCOPED_TRACE(level.release);
        OpenCamera open(sim::kProductTundra, kTinyRaw10, "golden.sdat", level.release);
        _zi_camera_t* cam = open.cam;
        // Without busy answers the number of status requests is fixed, which the exact comparison
        // of the list read needs.
        open.board->setStatusBusyPolls(0);
        uint16_t values[3] = {};
        // Started after the open, so that the requests of opening the camera stay out of the
        // comparison. Each takeRequestLog also empties the log, so each check sees just the
        // requests since the last one.
        open.board->startRequestLog();
        EXPECT_EQ(cam->readSensorRegisters(cam, 0, 1, 3, values), 0);
        EXPECT_EQ(values[0], 0x0010);
        EXPECT_EQ(values[2], 0x0030);
        EXPECT_EQ(open.board->takeRequestLog(), level.reads);

        const uint16_t written[2] = {0x10, 0x20};
        EXPECT_EQ(cam->writeSensorRegisters(cam, 0, 1, 2, written), 0);
        EXPECT_EQ(open.board->takeRequestLog(), level.writes);
        EXPECT_EQ(open.board->sensorRegister("COL_START"), 0x20);

        uint8_t regs[2] = {0x01, 0x09};
        uint16_t listed[2] = {};
        EXPECT_EQ(cam->readSensorRegisterList(cam, 2, nullptr, regs, listed), 0);
        // Register 1 holds the 0x10 written above, while register 9 still has the value from the
        // description.
        EXPECT_EQ(listed[0], 0x10);
        EXPECT_EQ(listed[1], 0x0100);
        EXPECT_EQ(open.board->takeRequestLog(), level.list);

        uint8_t byte = 0;
        EXPECT_EQ(cam->boardOps->readBoardMem1(cam, 0x1234, &byte), level.memoryResult);
        EXPECT_EQ(open.board->takeRequestLog(), level.memory);

        ASSERT_EQ(cam->setMode(cam, ZI_READ_SYNC, 1), 0);
        ASSERT_EQ(cam->setMode(cam, ZI_CONTINUOUS_READ, 1), 0);
        // Drops whatever the two mode changes sent, leaving just the read to be compared.
        open.board->takeRequestLog();
        EXPECT_EQ(cam->readSensorRegisters(cam, 0, 1, 2, values), level.continuousResult);
        EXPECT_EQ(open.board->takeRequestLog(), level.continuous);
        zi_transportStatus_t status{};
        EXPECT_EQ(cam->getTransportStatus(cam, &status), 0);
        EXPECT_EQ(open.board->takeRequestLog(), level.status);
        // Entries exist only where the fetch was really sent. The count is asserted before the
        // entries are compared with the values written to registers 1 and 2.
        if (!level.status.empty()) {
            ASSERT_EQ(status.statusCount, 2u);
            EXPECT_EQ(status.status[0], 0x10);
            EXPECT_EQ(status.status[1], 0x20);
        }
    }
}

TEST(RegisterPages, PageSelectAndCacheFollowTheSensor) {
    OpenCamera open(sim::kProductTundra, kTinyPaged, "paged.sdat", 12);
    _zi_camera_t* cam = open.cam;
    open.board->startRequestLog();
    uint16_t value = 0;
    ASSERT_EQ(cam->readSensorRegisters(cam, 1, 0x10, 1, &value), 0);
    EXPECT_EQ(value, 0x1111);
    ASSERT_EQ(cam->readSensorRegisters(cam, 1, 0x11, 1, &value), 0);
    EXPECT_EQ(value, 0x2222);
    // The page goes to register 0xF0 of the sensor once, before the first read. The second read
    // stays in page 1, so a second select here would mean the library had lost track of the page.
    const std::vector<LoggedRequest> expected = {
        {0xFB, Out, 0x90F0, 1, 1}, {0xF2, In, 0x9010, 2, 2}, {0xF2, In, 0x9011, 2, 2}};
    EXPECT_EQ(open.board->takeRequestLog(), expected);

    // A list read over pages 1 and 2 leaves the sensor in page 2; a read in page 1 after it
    // must select page 1 again.
    uint16_t pages[2] = {1, 2};
    uint8_t regs[2] = {0x10, 0x11};
    uint16_t listed[2] = {};
    ASSERT_EQ(cam->readSensorRegisterList(cam, 2, pages, regs, listed), 0);
    EXPECT_EQ(listed[0], 0x1111);
    EXPECT_EQ(listed[1], 0x4444);
    ASSERT_EQ(cam->readSensorRegisters(cam, 1, 0x10, 1, &value), 0);
    EXPECT_EQ(value, 0x1111);
    // Register 0x10 holds a different value in pages 0, 1 and 2, so a missing page select shows up
    // as a wrong value.
    ASSERT_EQ(cam->readSensorRegisters(cam, 0, 0x10, 1, &value), 0);
    EXPECT_EQ(value, 0x5555);
    // This sensor has pages, so a list without page numbers is refused; the sensor of the golden
    // table accepts the same null.
    EXPECT_EQ(cam->readSensorRegisterList(cam, 2, nullptr, regs, listed), ZI_CAMERA_ERROR);

    // The cache answers once it knows a value, and forgets on invalidation.
    ASSERT_EQ(cam->setMode(cam, ZI_USE_REG_CACHE, 1), 0);
    int32_t mode = 0;
    ASSERT_EQ(cam->getMode(cam, ZI_USE_REG_CACHE, &mode), 0);
    EXPECT_EQ(mode, 1);
    const uint16_t newValue = 0x1234;
    // The write goes through the library and so fills the cache slot that the next read is
    // answered from.
    ASSERT_EQ(cam->writeSensorRegisters(cam, 2, 0x10, 1, &newValue), 0);
    open.board->setSensorRegister("CAM_A", 0x9999); // behind the library's back
    open.board->takeRequestLog();
    ASSERT_EQ(cam->readSensorRegisters(cam, 2, 0x10, 1, &value), 0);
    EXPECT_EQ(value, 0x1234);
    EXPECT_TRUE(open.board->takeRequestLog().empty());
    zi_InvalidateRegCache(cam);
    ASSERT_EQ(cam->readSensorRegisters(cam, 2, 0x10, 1, &value), 0);
    EXPECT_EQ(value, 0x9999);

    // A failed request leaves its slot unknown: the write failed, so the cache must not
    // pretend the sensor holds the new value.
    open.board->failRequests(0xF1, 1);
    const uint16_t lost = 0x7777;
    EXPECT_EQ(cam->writeSensorRegisters(cam, 2, 0x10, 1, &lost), ZI_CAMERA_ERROR);
    // Had the failed write stayed in the cache, this would give 0x7777; the sensor still holds
    // 0x9999.
    ASSERT_EQ(cam->readSensorRegisters(cam, 2, 0x10, 1, &value), 0);
    EXPECT_EQ(value, 0x9999);
    // A failed page select is retried on the next access.
    ASSERT_EQ(cam->setMode(cam, ZI_USE_REG_CACHE, 0), 0);
    open.board->failRequests(0xFB, 1);
    // The sensor is in page 2 here, so reading page 1 needs a select, and that is the request that
    // fails. If the library noted page 1 all the same, the next read would skip the select and
    // return 0x9999 from page 2 instead of 0x1111.
    EXPECT_EQ(cam->readSensorRegisters(cam, 1, 0x10, 1, &value), ZI_CAMERA_ERROR);
    ASSERT_EQ(cam->readSensorRegisters(cam, 1, 0x10, 1, &value), 0);
    EXPECT_EQ(value, 0x1111);
}

TEST(RegisterRequests, SynchronisedReadsSplitAndGiveUp) {
    OpenCamera open(sim::kProductTundra, kTinyRaw10, "sync.sdat", 12);
    _zi_camera_t* cam = open.cam;
    uint16_t plain[100] = {}, synced[100] = {};
    // The reference is read before synchronising is switched on; the synchronised read must give
    // the same 100 values although it is split.
    ASSERT_EQ(cam->readRegisters(cam, 0xBA, 0, 100, plain), 0);
    ASSERT_EQ(cam->setMode(cam, ZI_READ_SYNC, 1), 0);
    // 200 bytes do not fit the board's 128-byte result memory in one go.
    ASSERT_EQ(cam->readRegisters(cam, 0xBA, 0, 100, synced), 0);
    EXPECT_TRUE(std::equal(plain, plain + 100, synced));
    // A known value in the middle, so that two buffers left at zero would not pass as equal.
    EXPECT_EQ(synced[9], 0x0100);
    // Single-register reads are refused while reads are synchronised.
    uint16_t value = 0;
    EXPECT_EQ(cam->readRegister(cam, 0xBA, 0, &value), ZI_CAMERA_ERROR);
    EXPECT_EQ(cam->writeRegister(cam, 0xBA, 9, 1), ZI_CAMERA_ERROR);
    // A board that never reports ready does not hang the caller.
    open.board->setStatusBusyPolls(-1);
    EXPECT_EQ(cam->readSensorRegisters(cam, 0, 1, 2, synced), ZI_CAMERA_ERROR);
}

TEST(RegisterRequests, WritesReportTheFirstFailure) {
    OpenCamera open(sim::kProductTundra, kTinyRaw10, "writes.sdat", 9);
    _zi_camera_t* cam = open.cam;
    // Release 9 writes with one 0xFB per register, so failing one request hits the first register
    // alone. The call must still report the error, even if later registers were written.
    open.board->failRequests(0xFB, 1);
    const uint16_t values[3] = {1, 2, 3};
    EXPECT_EQ(cam->writeSensorRegisters(cam, 0, 1, 3, values), ZI_CAMERA_ERROR);
    EXPECT_EQ(cam->writeSensorRegisters(cam, 0, 1, 3, values), 0);
    // The repeated call has no failure left to meet, and the third value arrives in register 3.
    EXPECT_EQ(open.board->sensorRegister("ROW_SIZE"), 3);
}

TEST(Modes, SetAndGetFollowTheModeTable) {
    OpenCamera open(sim::kProductTundra, kTinyRaw10, "modes.sdat", 12);
    _zi_camera_t* cam = open.cam;
    struct Case {
        zi_modes mode;
        int32_t value;
        uint16_t setResult;
        int32_t readBack; // -1: not checked
    };
    // The order matters, since all cases run on one camera. A refused value must leave the earlier
    // one in place: size 8 is accepted, 12 is refused with 1, and 8 is read back.
    const Case cases[] = {
        {ZI_SWIZZLE_MODE, 0, 0, 0},    {ZI_ERROR_CHECK_MODE, 0, 0, 0},
        {ZI_WRITE_SYNC, 3, 0, 3},      {ZI_READ_REG_SIZE, 8, 0, 8},
        {ZI_READ_REG_SIZE, 12, 1, 8},  {ZI_WRITE_REG_SIZE, 16, 0, 16},
        {ZI_WRITE_REG_SIZE, 0, 1, 16}, {ZI_SWIZZLE_DEFAULT, 1, 1, 1},
        {ZI_USE_REG_CACHE, 1, 0, 1},   {ZI_CONTINUOUS_READ, 1, 0, 1},
        {ZI_CONTINUOUS_READ, 0, 0, 0}, {static_cast<zi_modes>(9), 1, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cam->setMode(cam, c.mode, c.value), c.setResult) << c.mode << "=" << c.value;
        // No case expects -5, so a getMode that reports success without storing a value is caught.
        int32_t value = -5;
        uint16_t got = cam->getMode(cam, c.mode, &value);
        if (c.readBack >= 0) {
            EXPECT_EQ(got, 0) << c.mode;
            EXPECT_EQ(value, c.readBack) << c.mode;
        } else {
            EXPECT_EQ(got, ZI_CAMERA_ERROR);
        }
    }
}

TEST(Modes, SwizzleDefaultFollowsBoardAndSensor) {
    struct Case {
        uint16_t product;
        uint16_t version;
        const char* file;
        int32_t expected;
    };
    // The default depends on board, sensor and board version together: the same ZI-S102 gives 1 on
    // Tundra and 0 on NetEye, and ZI-S110 on Kota2 changes from 1 to 0 between versions 160 and
    // 161.
    const Case cases[] = {
        {sim::kProductKota1, 1, "ZI-S102.sdat", 1},
        {sim::kProductTundra, 1, "ZI-S102.sdat", 1},
        {sim::kProductTundra, 1, "ZI-S103.sdat", 0},
        {sim::kProductKota2, 160, "ZI-S110.sdat", 1},
        {sim::kProductKota2, 161, "ZI-S110.sdat", 0},
        {sim::kProductKota2, 200, "ZI-S108SOC.sdat", 1},
        {sim::kProductNetEye, 1, "ZI-S102.sdat", 0},
        {sim::kProductBench1, 1, "ZI-S102.sdat", 0},
    };
    for (const Case& c : cases) {
        SimMachine machine;
        // The full configuration is needed because the product version is part of the case.
        sim::BoardConfig config;
        config.productId = c.product;
        config.productVersion = c.version;
        config.sdatPath = sensorDataFolder() + "/" + c.file;
        machine.add(0, config);
        ASSERT_EQ(machine.open(config.sdatPath), 0) << c.file;
        _zi_camera_t* cam = machine.cameras.at(0);
        int32_t value = -1, swizzle = -1;
        EXPECT_EQ(cam->getMode(cam, ZI_SWIZZLE_DEFAULT, &value), 0);
        EXPECT_EQ(value, c.expected) << c.product << " " << c.file;
        // The open sets the swizzle mode to the default.
        EXPECT_EQ(cam->getMode(cam, ZI_SWIZZLE_MODE, &swizzle), 0);
        EXPECT_EQ(swizzle, c.expected);
    }
}

TEST(BoardOperations, MemoriesAndRawRequests) {
    OpenCamera open(sim::kProductKota2, kTinyRaw10, "boardops.sdat", 12);
    _zi_camera_t* cam = open.cam;
    const zi_boardOps_t& ops = *cam->boardOps;
    ASSERT_EQ(ops.writeBoardMem1(cam, 0x2345, 0x01, 0xA5), 0);
    ASSERT_EQ(ops.writeBoardMem2(cam, 0x0010, 0x00, 0x5A), 0);
    ASSERT_EQ(ops.writeBoardMem3(cam, 0x0110, 0x00, 0x3C), 0); // 8-bit address: 0x10
    // Looking into the board's own memories shows that each write reached the right one; a read
    // through the library alone could hide a mistake made the same way in both directions.
    EXPECT_EQ(open.board->boardMemory(1, 0x2345), 0xA5);
    EXPECT_EQ(open.board->boardMemory(2, 0x0010), 0x5A);
    EXPECT_EQ(open.board->boardMemory(3, 0x10), 0x3C);
    uint8_t byte = 0;
    ASSERT_EQ(ops.readBoardMem1(cam, 0x2345, &byte), 0);
    EXPECT_EQ(byte, 0xA5);
    ASSERT_EQ(ops.readBoardMem3(cam, 0x10, &byte), 0);
    EXPECT_EQ(byte, 0x3C);
    uint8_t version = 0;
    uint32_t returned = 0;
    // A raw request reports its transfer length separately, so both the byte and the count of 1
    // are checked.
    ASSERT_EQ(ops.vendorRequest(cam, 0xFE, 1, 0, 0, 1, &version, &returned), 0);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(returned, 1u);
    // The FPGA of a KOTA2 board is reached directly on the bus.
    uint16_t fpga = 0;
    ASSERT_EQ(cam->readRegister(cam, 0x64, 5, &fpga), 0);
    EXPECT_EQ(fpga, sim::kDefaultKota2Version);
    // An address where nothing answers must give an error, not a value.
    EXPECT_EQ(cam->readRegister(cam, 0x42, 0, &fpga), ZI_CAMERA_ERROR);
}

} // namespace
} // namespace zi::test
