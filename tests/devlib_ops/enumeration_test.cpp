// Board enumeration and camera open/close through zi_OpenCameras on simulated boards.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace zi::test {
namespace {

using sim::BoardConfig;

// The boards go in as 31, 3 and 0 and must come back as 0, 3 and 31, so the order of the list
// follows board numbers and not the order of installation.
TEST(Enumeration, BoardsOpenInNumberOrderWithTheirProductInformation) {
    SimMachine machine;
    const std::string tiny = writeDescription("enum_tiny.sdat", kTinyRaw10);
    // This board is built from a full configuration because the shorter add has no parameter for
    // the product version, and 200 must differ from the 1 expected of the others.
    BoardConfig kota2;
    kota2.productId = sim::kProductKota2;
    kota2.productVersion = 200;
    kota2.sdatPath = tiny;
    auto kota2Board = machine.add(31, kota2);
    machine.add(3, sim::kProductBench1, tiny);
    machine.add(0, sim::kProductSlotCam1, tiny, 7);
    ASSERT_EQ(machine.open(tiny), ZI_CAMERA_SUCCESS);
    ASSERT_EQ(machine.cameras.size(), 3u);

    struct Expected {
        const char* transport;
        const char* product;
        uint32_t firmware;
        uint16_t version;
        uint16_t chips;
    };
    // Rows stand in board number order, since the loop pairs row i with camera i. The transport
    // name carries the board number, and the firmware word ends in the release: board 0 was added
    // with release 7 and gives 0xD1000007, while the two boards given no release both end in 0C.
    const Expected expected[] = {
        {"ZIusb-0 USB 2.0", "Zephal Imaging SlotCam1", 0xD1000007, 1, 1},
        {"ZIusb-3 USB 2.0", "Zephal Imaging Bench1", 0x1008000C, 1, 2},
        {"ZIusb-31 USB 2.0", "Zephal Imaging KOTA2", 0x1007000C, 200, 1},
    };
    for (size_t i = 0; i < 3; ++i) {
        const _zi_camera_t* cam = machine.cameras[i];
        EXPECT_STREQ(cam->transportName, expected[i].transport);
        EXPECT_STREQ(cam->productName, expected[i].product);
        EXPECT_EQ(cam->firmwareVersion, expected[i].firmware);
        EXPECT_EQ(cam->productVersion, expected[i].version);
        EXPECT_EQ(cam->num_chips, expected[i].chips);
        ASSERT_NE(cam->sensor, nullptr);
        EXPECT_STREQ(cam->sensor->sensorName, "ZI-S102");
        ASSERT_NE(cam->boardOps, nullptr);
    }
    // Chip lists belong to the product, not to the sensor: all three boards carry the same
    // description, yet Bench1 reports two chips and the others one.
    EXPECT_STREQ(machine.cameras[1]->chip[0].chipName, "ADV7176");
    EXPECT_EQ(machine.cameras[1]->chip[0].chipType, ZI_VIDEO_ENCODER);
    EXPECT_STREQ(machine.cameras[1]->chip[1].chipName, "XCV1000E");
    EXPECT_EQ(machine.cameras[1]->chip[1].chipType, ZI_FPGA);
    EXPECT_STREQ(machine.cameras[2]->chip[0].chipName, "Xilinx Spartan");
    EXPECT_EQ(machine.cameras[2]->chip[0].shipAddr, 0x64);
    // SlotCam1 still counts one chip, but its type stays unknown.
    EXPECT_EQ(machine.cameras[0]->chip[0].chipType, ZI_UNKNOWN_CHIP);
    EXPECT_EQ(kota2Board->pixelClockPolarity(), 0); // the description's polarity was sent
    // Cameras come back stopped: a grab needs startTransport first.
    std::vector<uint8_t> buffer(machine.cameras[0]->sensor->bufferSize);
    EXPECT_EQ(machine.cameras[0]->grabFrame(machine.cameras[0], buffer.data(),
                                            static_cast<uint32_t>(buffer.size())),
              ZI_CAMERA_ERROR);
}

// Boards whose answers cannot carry a frame are refused at open.
TEST(Enumeration, BoardsWithUnusableAnswersAreSkipped) {
    // The description is the same valid one in every case, so a refusal can only come from the
    // board's changed answer.
    const std::string tiny = writeDescription("enum_refused.sdat", kTinyRaw10);
    struct Case {
        const char* what;
        std::function<void(BoardConfig&)> change;
    };
    // Each entry spoils one answer of an otherwise usable board. The trailer of 17 bytes sits one
    // below the limit: 18 is accepted at the end of this test.
    const Case cases[] = {
        {"frame-format version 1", [](BoardConfig& c) { c.frameFormat.version = 1; }},
        {"vendor id 0x0635", [](BoardConfig& c) { c.vendorId = 0x0635; }},
        {"packet size 0", [](BoardConfig& c) { c.frameFormat.packetSize = 0; }},
        {"trailer beyond a packet", [](BoardConfig& c) { c.frameFormat.trailerSize = 1024; }},
        {"trailer without room for the counters",
         [](BoardConfig& c) { c.frameFormat.trailerSize = 17; }},
        {"signature over the frame number",
         [](BoardConfig& c) { c.frameFormat.signature.assign(15, 0x11); }},
    };
    // A new machine for each case keeps a refused board from being found again by the next open.
    for (const Case& c : cases) {
        SimMachine machine;
        BoardConfig config;
        config.productId = sim::kProductTundra;
        config.sdatPath = tiny;
        // The change is made before add, because the board is created from the configuration
        // there.
        c.change(config);
        machine.add(2, config);
        // With its only board refused, open reports the general error rather than success with an
        // empty list.
        EXPECT_EQ(machine.open(tiny), ZI_CAMERA_ERROR) << c.what;
        EXPECT_TRUE(machine.cameras.empty()) << c.what;
    }
    // The smallest usable trailer and no signature at all are fine.
    SimMachine machine;
    BoardConfig config;
    config.productId = sim::kProductTundra;
    config.sdatPath = tiny;
    config.frameFormat.trailerSize = 18;
    config.frameFormat.signature.clear();
    machine.add(2, config);
    EXPECT_EQ(machine.open(tiny), ZI_CAMERA_SUCCESS);
}

// Without sensor data the camera opens with a null sensor, and neither 0xFE nor 0xFD may reach the
// board.
TEST(Enumeration, EmptySensorDataSkipsTheFrameFormatQuery) {
    SimMachine machine;
    const std::string tiny = writeDescription("enum_empty.sdat", kTinyRaw10);
    auto board = machine.add(5, sim::kProductTundra, tiny);
    // Logging starts before open, since the requests under test are sent during it.
    board->startRequestLog();
    board->failRequests(0xFE, -1); // would refuse the board if it were asked
    ASSERT_EQ(machine.open(""), ZI_CAMERA_SUCCESS);
    ASSERT_EQ(machine.cameras.size(), 1u);
    EXPECT_EQ(machine.cameras[0]->sensor, nullptr);
    for (const sim::LoggedRequest& r : board->takeRequestLog()) {
        EXPECT_NE(r.request, 0xFE);
        EXPECT_NE(r.request, 0xFD);
    }
    // There is no sensor to give a bufferSize, so the test picks 65,536 bytes itself.
    std::vector<uint8_t> buffer(1 << 16);
    _zi_camera_t* cam = machine.cameras[0];
    // The transport has to be running first: a grab on a stopped camera gives ZI_CAMERA_ERROR,
    // which would hide the missing sensor's own code.
    ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())),
              ZI_GRAB_NO_SENSOR);
}

// No board is added, so open has nothing to list. The two closes, followed by a third in the
// machine's destructor, check that closing needs no open camera and can be repeated.
TEST(Enumeration, NothingAnswersGivesOneAndCloseDoesNothing) {
    SimMachine machine;
    EXPECT_EQ(machine.open(sensorDataFolder()), ZI_CAMERA_ERROR);
    EXPECT_TRUE(machine.cameras.empty());
    zi_CloseCameras();
    zi_CloseCameras();
}

// Failures at open are reported, never swallowed, and leave nothing behind.
TEST(Enumeration, FailuresDuringOpenRefuseTheBoard) {
    const std::string tiny = writeDescription("enum_fail.sdat", kTinyRaw10);
    struct Case {
        const char* what;
        uint16_t product;
        uint8_t failing;
        int expected;
    };
    // Each product is paired with a request that its open depends on: 0xF3 is failed on NetEye,
    // which must be started before its sensor answers, and 0xFC on KOTA2, which reads its version
    // that way.
    const Case cases[] = {
        {"polarity", sim::kProductTundra, 0xF4, ZI_CAMERA_ERROR},
        {"pixel width", sim::kProductTundra, 0xF7, ZI_CAMERA_ERROR},
        {"KOTA2 version read", sim::kProductKota2, 0xFC, ZI_CAMERA_ERROR},
        {"NetEye start", sim::kProductNetEye, 0xF3, ZI_CAMERA_ERROR},
    };
    for (const Case& c : cases) {
        SimMachine machine;
        auto board = machine.add(1, c.product, tiny);
        // One failure is enough to refuse the board, so the case breaks if open ignores the result
        // and carries on.
        board->failRequests(c.failing, 1);
        EXPECT_EQ(machine.open(tiny), c.expected) << c.what;
        EXPECT_TRUE(machine.cameras.empty()) << c.what;
    }
    SimMachine machine;
    machine.add(1, sim::kProductTundra, tiny);
    // The board answers here but no description can be found, which has a code of its own,
    // distinct from a board that fails.
    EXPECT_EQ(machine.open("/no/such/folder"), ZI_SENSOR_NOT_FOUND);
}

TEST(Enumeration, NetEyeSensorAnswersOnlyAfterTheStartRequest) {
    SimMachine machine;
    auto board = machine.add(4, sim::kProductNetEye, sensorDataFolder() + "/ZI-S110.sdat");
    board->startRequestLog();
    ASSERT_EQ(machine.open(sensorDataFolder()), ZI_CAMERA_SUCCESS);
    ASSERT_EQ(machine.cameras.size(), 1u);
    EXPECT_STREQ(machine.cameras[0]->sensor->sensorName, "ZI-S110");
    std::vector<sim::LoggedRequest> log = board->takeRequestLog();
    auto start = std::find_if(log.begin(), log.end(), [](auto& r) { return r.request == 0xF3; });
    auto firstRead =
        std::find_if(log.begin(), log.end(), [](auto& r) { return r.request == 0xFC; });
    // This has to stop the test, because the next line dereferences the iterator.
    ASSERT_NE(start, log.end());
    EXPECT_EQ(start->value, 1);
    // Positions in the log stand for time: the start request must have a smaller index than the
    // first register read.
    EXPECT_LT(start - log.begin(), firstRead - log.begin());
}

// An earlier list of cameras is forgotten, not freed: its callers may still use it.
TEST(Enumeration, ReopeningKeepsTheEarlierCamerasUsable) {
    SimMachine machine;
    const std::string tiny = writeDescription("enum_reopen.sdat", kTinyRaw10);
    machine.add(0, sim::kProductTundra, tiny);
    ASSERT_EQ(machine.open(tiny), ZI_CAMERA_SUCCESS);
    _zi_camera_t* first = machine.cameras.at(0);
    // No close comes between the two opens, so the second must build new cameras while the first
    // pointer stays valid.
    ASSERT_EQ(machine.open(tiny), ZI_CAMERA_SUCCESS);
    _zi_camera_t* second = machine.cameras.at(0);
    EXPECT_NE(first, second);
    // The value -1 is not the expected mode, so reading 1 proves that getMode wrote its result.
    int32_t mode = -1;
    EXPECT_EQ(first->getMode(first, ZI_ERROR_CHECK_MODE, &mode), ZI_CAMERA_SUCCESS);
    EXPECT_EQ(mode, 1);
    EXPECT_STREQ(first->sensor->sensorName, "ZI-S102");
    zi_CloseCameras();
    // Even after a close the earlier camera must still answer, so its memory may not be released
    // there.
    EXPECT_EQ(first->getMode(first, ZI_ERROR_CHECK_MODE, &mode), ZI_CAMERA_SUCCESS);
}

} // namespace
} // namespace zi::test
