// Traffic of the real-board path: vendor requests on the control endpoint and frame reads on
// the bulk-in endpoint, through libusb and usbdevfs, with the USB side misbehaving.
#include "usb_bed.h"
#include "usbdrv/bulk_timeout.h"
#include "usbdrv/zi_usb_device.h"
#include "zidlib.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace zi::test {
namespace {

using namespace std::chrono_literals;
using usbdrv::Direction;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kIntegTimeOfS110 = 0xBA09; // bus address 0xBA, register 0x09

TEST_F(UsbBed, VendorRequestsInAndOutWithAndWithoutData) {
    std::shared_ptr<sim::SimBoard> board = plugBoard(sim::kProductKota2, "ZI-S110.sdat", 1);
    ASSERT_TRUE(board);
    std::unique_ptr<usbdrv::BoardDevice> device = usbdrv::openBoard("ZIusb-0");
    ASSERT_TRUE(device);
    board->startRequestLog();

    uint8_t version = 0;
    uint32_t moved = 99;
    EXPECT_TRUE(device->vendorRequest({Direction::DeviceToHost, 0xFE, 0, 0}, &version, 1, moved));
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(version, 2);

    // No data stage: the pixel width, two bytes per clock.
    EXPECT_TRUE(
        device->vendorRequest({Direction::HostToDevice, 0xF7, 2 * 2048, 0}, nullptr, 0, moved));
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(board->bytesPerClock(), 2);

    // Data out: a burst write of the shutter width, big-endian.
    uint8_t value[2] = {0x02, 0x34};
    EXPECT_TRUE(device->vendorRequest({Direction::HostToDevice, 0xF1, kIntegTimeOfS110, 0}, value,
                                      2, moved));
    EXPECT_EQ(moved, 2u);
    EXPECT_EQ(board->sensorRegister("INTEG_TIME_REG"), 0x0234);

    uint8_t back[2] = {};
    EXPECT_TRUE(device->vendorRequest({Direction::DeviceToHost, 0xFC, kIntegTimeOfS110, 0}, back, 2,
                                      moved));
    EXPECT_EQ(moved, 2u);
    EXPECT_EQ(back[0], 0x02);
    EXPECT_EQ(back[1], 0x34);

    // Nothing sits at bus address 0x10: the board stalls the request.
    EXPECT_FALSE(device->vendorRequest({Direction::DeviceToHost, 0xFC, 0x1009, 0}, back, 2, moved));

    const std::vector<sim::LoggedRequest> expected = {
        {0xFE, Direction::DeviceToHost, 0, 0, 1},
        {0xF7, Direction::HostToDevice, 2 * 2048, 0, 0},
        {0xF1, Direction::HostToDevice, kIntegTimeOfS110, 0, 2},
        {0xFC, Direction::DeviceToHost, kIntegTimeOfS110, 0, 2},
        {0xFC, Direction::DeviceToHost, 0x1009, 0, 2},
    };
    EXPECT_EQ(board->takeRequestLog(), expected);
}

const std::chrono::milliseconds kDefaultBulkTimeout{usbdrv::kBulkTimeoutMs};

// A bulk read as the device library issues it: through the driver's control code, which gives
// the read its board's time-out.
bool readThroughDriver(usbdrv::BoardDevice& device, std::vector<uint8_t>& buffer, uint32_t& moved) {
    const uint8_t zeros[4] = {};
    return usbdrv::ioControl(device, usbdrv::IOCTL_ZIUSB_BULK_READ, zeros, sizeof zeros,
                             buffer.data(), static_cast<uint32_t>(buffer.size()), &moved);
}

// The board sends whole 512-byte packets; a read with room for 700 bytes gets a second
// packet that does not fit. The read fails and nothing lands beyond its room.
TEST_F(UsbBed, AnInTransferLongerThanTheBufferFailsWithinIt) {
    ASSERT_TRUE(plugBoard(sim::kProductKota2, "ZI-S101.sdat", 1));
    std::unique_ptr<usbdrv::BoardDevice> device = usbdrv::openBoard("ZIusb-0");
    ASSERT_TRUE(device);
    std::vector<uint8_t> buffer(1024, 0xEE);
    uint32_t moved = 0;
    EXPECT_FALSE(device->bulkRead(buffer.data(), 700, moved, kDefaultBulkTimeout));
    EXPECT_LE(moved, 700u);
    for (std::size_t i = 700; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], 0xEE) << i;
    }
    // Whole packets are read as before.
    EXPECT_TRUE(device->bulkRead(buffer.data(), 1024, moved, kDefaultBulkTimeout));
    EXPECT_EQ(moved, 1024u);
}

TEST_F(UsbBed, AnUnansweredReadFailsWithinItsTimeoutAndIsDiscarded) {
    usbemu::EmulatedUsbDevice* emulated = nullptr;
    std::shared_ptr<sim::SimBoard> board =
        plugBoard(sim::kProductKota2, "ZI-S110.sdat", 1, &emulated);
    ASSERT_TRUE(board);
    usbdrv::ZIUsbDevice device(usbdrv::UsbContext::create());
    ASSERT_TRUE(device.open(0)) << device.lastError();
    // The board sends nothing for far longer than the host waits; an unanswered read stays in
    // flight until the host discards it, so only a host that gives up by itself comes back.
    board->setTimeout(600s);
    board->stallBulkReads(1);

    std::vector<uint8_t> buffer(4096);
    const auto start = Clock::now();
    const usbdrv::UsbTransferResult result =
        device.firstBulkIn()->transfer(buffer.data(), 4096, 200ms);
    EXPECT_GE(Clock::now() - start, 200ms); // it waited its time-out, however fast the machine
    EXPECT_EQ(result.status, usbdrv::UsbTransferStatus::TimedOut);
    EXPECT_EQ(result.bytes, 0u);
    EXPECT_EQ(emulated->counts().discarded, 1u);
    EXPECT_EQ(device.firstBulkIn()->lastTransfer().status, usbdrv::UsbTransferStatus::TimedOut);
    board->unplug(); // ends the board's stall, so the bed closes at once
}

TEST_F(UsbBed, AHaltedEndpointIsClearedAndTheReadTriedOnceMore) {
    usbemu::EmulatedUsbDevice* emulated = nullptr;
    ASSERT_TRUE(plugBoard(sim::kProductKota2, "ZI-S101.sdat", 1, &emulated));
    std::unique_ptr<usbdrv::BoardDevice> device = usbdrv::openBoard("ZIusb-0");
    ASSERT_TRUE(device);
    std::vector<uint8_t> buffer(4096);
    uint32_t moved = 0;

    emulated->haltBulkIn(1);
    EXPECT_TRUE(device->bulkRead(buffer.data(), 4096, moved, kDefaultBulkTimeout));
    EXPECT_EQ(moved, 4096u);
    EXPECT_EQ(emulated->counts().clearedHalts, 1u);

    // Halted again right after the clear: one retry only, then the read fails.
    emulated->haltBulkIn(2);
    EXPECT_FALSE(device->bulkRead(buffer.data(), 4096, moved, kDefaultBulkTimeout));
    EXPECT_EQ(emulated->counts().clearedHalts, 2u);
}

TEST_F(UsbBed, ABoardThatVanishesMidFrameFailsWithoutHanging) {
    usbemu::EmulatedUsbDevice* emulated = nullptr;
    std::shared_ptr<sim::SimBoard> board =
        plugBoard(sim::kProductKota2, "ZI-S101.sdat", 1, &emulated);
    ASSERT_TRUE(board);
    _zi_camera_t* cameras[ZI_MAX_CAMERAS] = {};
    unsigned short count = 0;
    const std::string folder = std::string(ZI_SOURCE_DIR) + "/sensor_data";
    ASSERT_EQ(zi_OpenCameras(cameras, &count, folder.c_str()), ZI_CAMERA_SUCCESS);
    ASSERT_EQ(count, 1);
    _zi_camera_t* cam = cameras[0];
    ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
    std::vector<uint8_t> buffer(cam->sensor->bufferSize);
    ASSERT_EQ(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);

    board->unplugAfterStreamBytes(cam->sensor->bufferSize / 2);
    const uint64_t discardedBefore = emulated->counts().discarded;
    EXPECT_NE(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
    EXPECT_NE(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
    // Neither grab waited for a request to time out: the host gives up on (discards) only a
    // request that got no answer in time, and a board that is gone fails every one at once.
    EXPECT_EQ(emulated->counts().discarded, discardedBefore);
    // A program tries the board again and again (at every restart of its stream): the board
    // that is gone is said once, not at every try.
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(cam->startTransport(cam), ZI_CAMERA_ERROR);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = said.find("zidlib: ZIusb-0"); at != std::string::npos;
         at = said.find("zidlib: ZIusb-0", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_NE(said.find("the device is gone"), std::string::npos) << said;
    zi_CloseCameras();
}

TEST_F(UsbBed, ABoardHeldByAnotherProgramIsReportedAsInUse) {
    usbemu::EmulatedUsbDevice* emulated = nullptr;
    ASSERT_TRUE(plugBoard(sim::kProductKota2, "ZI-S110.sdat", 1, &emulated));
    emulated->holdInterfaces(true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(usbdrv::openBoard("ZIusb-0"), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ZIusb-0"), std::string::npos) << said;
    EXPECT_NE(said.find("held by another program"), std::string::npos) << said;
    EXPECT_NE(said.find("in use"), std::string::npos) << said;

    emulated->holdInterfaces(false);
    EXPECT_NE(usbdrv::openBoard("ZIusb-0"), nullptr);
}

// As an ordinary user on a device node that only root may open (the test runs as root in CI:
// a child process takes the user "nobody" first).
TEST_F(UsbBed, ANodeThatMayNotBeOpenedIsReportedAsAPermissionProblem) {
    ASSERT_TRUE(plugBoard(sim::kProductKota2, "ZI-S110.sdat", 1));
    const std::string node = bed->rootDir() + "/dev/bus/usb/001/002";
    ASSERT_EQ(::chmod(node.c_str(), 0600), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(node.c_str(), 0), 0);
    }
    // "nobody" has to read the test bed's records, put libusb's event socket there and reach
    // the preload's socket of the node: only the node itself is closed to it.
    ASSERT_EQ(::chmod(bed->rootDir().c_str(), 0777), 0);
    ASSERT_EQ(::chmod((bed->rootDir() + "/ioctl/dev/bus/usb/001/002").c_str(), 0777), 0);
    ::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        usbdrv::ZIUsbDevice device(usbdrv::UsbContext::create());
        const bool refused = !device.open(0) &&
                             device.lastFailure() == usbdrv::UsbOpenFailure::Permission &&
                             device.lastError().find("udev rule") != std::string::npos;
        if (!refused) {
            std::fprintf(stderr, "open: %d '%s'\n", static_cast<int>(device.lastFailure()),
                         device.lastError().c_str());
        }
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(UsbBed, ABoardKeepsItsNumberAndNoOtherBoardTakesIt) {
    usbemu::EmulatedUsbDevice* first = nullptr;
    usbemu::EmulatedUsbDevice* stranger = nullptr;
    ASSERT_TRUE(plugBoard(sim::kProductKota2, "ZI-S110.sdat", 1, &first, "A1"));
    ASSERT_TRUE(plugBoard(sim::kProductTundra, "ZI-S108SOC.sdat", 2, nullptr, "B2"));
    auto productOf = [](const std::unique_ptr<usbdrv::BoardDevice>& device) {
        usbdrv::DeviceDescriptor descriptor{};
        return device && device->readDeviceDescriptor(descriptor)
                   ? usbdrv::descriptorProductId(descriptor)
                   : 0;
    };
    EXPECT_EQ(productOf(usbdrv::openBoard("ZIusb-0")), sim::kProductKota2);
    EXPECT_EQ(productOf(usbdrv::openBoard("ZIusb-1")), sim::kProductTundra);
    EXPECT_EQ(usbdrv::openBoard("ZIusb-2"), nullptr);

    // Another board in the first one's socket: "ZIusb-0" stays the first board's name.
    bed->unplug(first);
    ASSERT_TRUE(plugBoard(sim::kProductNetEye, "ZI-S110.sdat", 1, &stranger, "C3"));
    EXPECT_EQ(usbdrv::openBoard("ZIusb-0"), nullptr);
    EXPECT_EQ(productOf(usbdrv::openBoard("ZIusb-1")), sim::kProductTundra);
    EXPECT_EQ(productOf(usbdrv::openBoard("ZIusb-2")), sim::kProductNetEye);

    // The first board back in its socket is "ZIusb-0" again.
    bed->unplug(stranger);
    ASSERT_TRUE(plugBoard(sim::kProductKota2, "ZI-S110.sdat", 1, nullptr, "A1"));
    EXPECT_EQ(productOf(usbdrv::openBoard("ZIusb-0")), sim::kProductKota2);
    EXPECT_EQ(usbdrv::openBoard("ZIusb-2"), nullptr);
}

// A sensor slower than the fixed bound: 4 s a frame (a small one, so drawing it takes no time
// worth counting). Without its frame time a read waiting for the next frame gives up after
// kBulkTimeoutMs; with it, the frame arrives.
TEST_F(UsbBed, TheBulkTimeoutFollowsTheFrameTime) {
    sim::BoardConfig config;
    config.sdatPath = sensorData("ZI-S101.sdat");
    // A frame every 10 s: the read with the driver's plain time-out (2 s) runs out long before the
    // next one however late it starts.
    config.framesPerSecond = 0.1;
    std::string error;
    std::shared_ptr<sim::SimBoard> board = sim::SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    board->setTimeout(10s); // the sensor takes its time; the host decides when to give up
    ASSERT_TRUE(bed->plug(board, usbemu::descriptorsForBoard(*board, u"S"), 1, error)) << error;
    std::unique_ptr<usbdrv::BoardDevice> device = usbdrv::openBoard("ZIusb-0");
    ASSERT_TRUE(device);

    // One frame on the wire: the pixels in whole packets, then the trailer's packet.
    const uint64_t packet = config.frameFormat.packetSize;
    const uint64_t pixels = board->streamLayout().pixelBytes;
    std::vector<uint8_t> buffer((pixels + packet - 1) / packet * packet + packet);
    uint32_t moved = 0;
    // The first frame is there at once; a time-out far past the board's frame time keeps a
    // slow machine out of it.
    usbdrv::setBoardFrameTime("ZIusb-0", 60s);
    EXPECT_EQ(usbdrv::boardBulkTimeout("ZIusb-0"),
              60s + std::chrono::milliseconds(usbdrv::kBulkTimeoutMs));
    ASSERT_TRUE(readThroughDriver(*device, buffer, moved));

    usbdrv::setBoardFrameTime("ZIusb-0", 0ns);
    EXPECT_EQ(usbdrv::boardBulkTimeout("ZIusb-0"),
              std::chrono::milliseconds(usbdrv::kBulkTimeoutMs));
    auto start = Clock::now();
    EXPECT_FALSE(readThroughDriver(*device, buffer, moved));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(usbdrv::kBulkTimeoutMs));

    // The next frame comes 10 s after the first, well within the time-out.
    usbdrv::setBoardFrameTime("ZIusb-0", 60s);
    EXPECT_TRUE(readThroughDriver(*device, buffer, moved));
    EXPECT_GT(moved, 0u);
    usbdrv::setBoardFrameTime("ZIusb-0", 0ns);
}

} // namespace
} // namespace zi::test
