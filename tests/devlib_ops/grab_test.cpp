// The grab: result codes, unpacking, buffer bounds, geometry changes, and a grab thread beside
// a register thread.
#include "fixtures.h"
#include "frame_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace zi::test {
namespace {

struct Camera {
    SimMachine machine;
    std::shared_ptr<sim::SimBoard> board;
    _zi_camera_t* cam = nullptr;

    explicit Camera(const sim::BoardConfig& config, const std::string& sensorData) {
        board = machine.add(0, config);
        EXPECT_EQ(machine.open(sensorData), ZI_CAMERA_SUCCESS);
        cam = machine.cameras.at(0);
        EXPECT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
    }
    uint16_t grab(std::vector<uint8_t>& buffer) {
        buffer.resize(cam->sensor->bufferSize);
        return cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
};

sim::BoardConfig tinyBoard(uint16_t product, const char* description = kTinyRaw10) {
    sim::BoardConfig config;
    config.productId = product;
    config.sdatPath = writeDescription(
        description == kTinyRaw10 ? "grab_tiny.sdat" : "grab_paged.sdat", description);
    return config;
}

TEST(Swizzle, UnpacksTheBoardsPairs) {
    struct Case {
        uint8_t b0, b1;
        uint32_t bits;
        uint16_t expected;
    };
    const Case cases[] = {{0xAB, 0x02, 10, 0x2AE},
                          {0xAB, 0x06, 12, 0xAB9},
                          {0xFF, 0xFF, 10, 0x3FF},
                          {0xFF, 0x0F, 12, 0xFFF},
                          {0xAB, 0x06, 8, 0x06AB}};
    for (const Case& c : cases) {
        uint8_t pair[2] = {c.b0, c.b1};
        swizzleFrame(pair, 2, c.bits);
        EXPECT_EQ(pair[0] | pair[1] << 8, c.expected) << int(c.b0) << "," << int(c.b1);
    }
}

TEST(Grab, ResultCodesAndRecovery) {
    Camera c(tinyBoard(sim::kProductTundra), tinyBoard(sim::kProductTundra).sdatPath);
    c.board->setTimeout(std::chrono::milliseconds(20));
    std::vector<uint8_t> buffer;
    ASSERT_EQ(c.grab(buffer), 0);

    // One byte short: refused before anything is read.
    const uint64_t sent = c.board->framesSent();
    EXPECT_EQ(c.cam->grabFrame(c.cam, buffer.data(), c.cam->sensor->bufferSize - 1),
              ZI_GRAB_BUFFER_TOO_SMALL);
    EXPECT_EQ(c.board->framesSent(), sent);

    // Each fault costs the grab it hits; the grab after it finds the board's next frame
    // boundary first and brings a whole frame. A frame that ends one packet early while its
    // trailer fills a whole packet does not end the transfer: the read runs on into the next
    // frame, so the trailer is not where it belongs.
    struct Case {
        const char* what;
        std::function<void(sim::SimBoard&)> inject;
        uint16_t expected;
    };
    const Case cases[] = {
        {"short frame", [](sim::SimBoard& b) { b.injectShortFrames(1); }, ZI_GRAB_CHECK_ERROR},
        {"bad signature", [](sim::SimBoard& b) { b.injectBadSignatures(1); }, ZI_GRAB_CHECK_ERROR},
        {"stalled read", [](sim::SimBoard& b) { b.stallBulkReads(1); }, ZI_GRAB_READ_ERROR},
    };
    for (const Case& k : cases) {
        k.inject(*c.board);
        EXPECT_EQ(c.grab(buffer), k.expected) << k.what;
        EXPECT_EQ(c.grab(buffer), 0) << "after " << k.what;
    }
    // Frame numbers come from the trailer.
    zi_transportStatus_t status{};
    ASSERT_EQ(c.cam->getTransportStatus(c.cam, &status), 0);
    EXPECT_EQ(status.frameNumber, c.board->lastFrameNumber());
    EXPECT_EQ(status.receivedBytes, status.expectedBytes);

    ASSERT_EQ(c.cam->stopTransport(c.cam), 0);
    EXPECT_EQ(c.grab(buffer), ZI_CAMERA_ERROR);
    ASSERT_EQ(c.cam->startTransport(c.cam), 0);
    ASSERT_EQ(c.cam->startTransport(c.cam), 0); // a second start replaces the handle
    EXPECT_EQ(c.grab(buffer), 0);

    // With the check off, a bad frame is delivered as read.
    ASSERT_EQ(c.cam->setMode(c.cam, ZI_ERROR_CHECK_MODE, 0), 0);
    c.board->injectBadSignatures(1);
    EXPECT_EQ(c.grab(buffer), 0);
}

TEST(Grab, BoardVanishingMidStreamFailsCleanly) {
    Camera c(tinyBoard(sim::kProductTundra), tinyBoard(sim::kProductTundra).sdatPath);
    std::vector<uint8_t> buffer;
    ASSERT_EQ(c.grab(buffer), 0);
    c.board->unplugAfterStreamBytes(1000);
    EXPECT_EQ(c.grab(buffer), ZI_GRAB_READ_ERROR);
    EXPECT_EQ(c.grab(buffer), ZI_GRAB_READ_ERROR);
    uint16_t value = 0;
    EXPECT_EQ(c.cam->readSensorRegisters(c.cam, 0, 0, 1, &value), ZI_CAMERA_ERROR);
    EXPECT_EQ(c.cam->startTransport(c.cam), ZI_CAMERA_ERROR);
}

// The frame lands exactly in the caller's buffer, never beyond it, and 10-bit pixels come out
// the same whether the board or the library unpacks them.
TEST(Grab, BufferBoundsAndTenBitPixels) {
    Camera packed(tinyBoard(sim::kProductKota1A), tinyBoard(sim::kProductKota1A).sdatPath);
    Camera plain(tinyBoard(sim::kProductNetEye), tinyBoard(sim::kProductNetEye).sdatPath);
    // The first KOTA board puts the frame one (2-byte) pixel into the buffer.
    Camera offset(tinyBoard(sim::kProductKota1), tinyBoard(sim::kProductKota1).sdatPath);
    constexpr size_t kGuard = 64;
    const uint32_t pixelBytes = 64 * 48 * 2;
    // bufferSize: the offset, whole packets of pixels and one packet for the trailer.
    const uint32_t packets = 512u * (1 + (pixelBytes + 511) / 512);
    const std::pair<Camera*, uint32_t> cameras[] = {
        {&packed, packets}, {&plain, packets}, {&offset, 2 + packets}};
    for (auto [c, expectedSize] : cameras) {
        const uint32_t size = c->cam->sensor->bufferSize;
        EXPECT_EQ(size, expectedSize);
        std::vector<uint8_t> guarded(size + 2 * kGuard, 0xCD);
        ASSERT_EQ(c->cam->grabFrame(c->cam, guarded.data() + kGuard, size), 0);
        for (size_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(guarded[i], 0xCD);
            ASSERT_EQ(guarded[kGuard + size + i], 0xCD);
        }
        for (size_t i = 0; i < 64 * 48; ++i) {
            ASSERT_LE(guarded[kGuard + 2 * i + 1], 3) << i; // 10-bit little-endian words
        }
    }
    std::vector<uint8_t> a, b;
    ASSERT_EQ(packed.grab(a), 0);
    ASSERT_EQ(plain.grab(b), 0);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 64 * 48 * 2, b.begin()));
    // A frame that fails its check is unpacked all the same.
    packed.board->injectBadSignatures(1);
    plain.board->injectBadSignatures(1);
    ASSERT_EQ(packed.grab(a), ZI_GRAB_CHECK_ERROR);
    ASSERT_EQ(plain.grab(b), ZI_GRAB_CHECK_ERROR);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 64 * 48 * 2, b.begin()));
}

// The KOTA1A firmware of release 3 counts its last packet in clocks, not bytes.
TEST(Grab, LastPacketCountOfTheEarlyKota1A) {
    std::string narrow = kTinyRaw10;
    narrow.replace(narrow.find("WIDTH = 64"), 10, "WIDTH = 60"); // 5760 bytes: 128 past a packet
    for (uint16_t release : {3, 12}) {
        sim::BoardConfig config;
        config.productId = sim::kProductKota1A;
        config.release = release;
        config.sdatPath = writeDescription("grab_narrow.sdat", narrow.c_str());
        Camera c(config, config.sdatPath);
        std::vector<uint8_t> buffer;
        EXPECT_EQ(c.grab(buffer), 0) << release;
        EXPECT_EQ(c.grab(buffer), 0) << release;
    }
}

TEST(Grab, FrameGeometryChangesAreValidatedFirst) {
    Camera c(tinyBoard(sim::kProductTundra), tinyBoard(sim::kProductTundra).sdatPath);
    zi_sensor_t& s = *c.cam->sensor;
    const uint32_t before = s.bufferSize;
    ASSERT_EQ(s.pixelBits, 10u);
    EXPECT_EQ(c.cam->updateFrameSize(c.cam, 0, 0, 24, 0), ZI_CAMERA_ERROR);
    EXPECT_EQ(c.cam->updateFrameSize(c.cam, 70000, 70000, 0, 0), ZI_CAMERA_ERROR);
    EXPECT_EQ(c.cam->initTransport(c.cam, 12, 1, 1, 0, 1), ZI_CAMERA_ERROR);
    EXPECT_EQ(c.cam->initTransport(c.cam, 8, 0, 1, 0, 1), ZI_CAMERA_ERROR);
    EXPECT_EQ(s.bufferSize, before);
    EXPECT_EQ(s.width, 64u);

    // A 16-bit bus carries the 10-bit pixels; the offset moves the frame and the buffer grows.
    c.board->startRequestLog();
    ASSERT_EQ(c.cam->initTransport(c.cam, 16, 1, 0, 4, 0), 0);
    EXPECT_EQ(s.pixelBits, 10u);
    EXPECT_EQ(s.imageType, ZI_BAYER_10);
    EXPECT_EQ(s.bufferSize, before + 4);
    const std::vector<sim::LoggedRequest> expected = {
        {0xF7, usbdrv::Direction::HostToDevice, 16, 0, 0},
        {0xF4, usbdrv::Direction::HostToDevice, 0, 0, 0}};
    EXPECT_EQ(c.board->takeRequestLog(), expected);
    std::vector<uint8_t> buffer;
    EXPECT_EQ(c.grab(buffer), 0);

    // Eight bits per clock: one byte per pixel on the wire and in the buffer.
    ASSERT_EQ(c.cam->updateFrameSize(c.cam, 32, 24, 8, 0), 0);
    EXPECT_EQ(s.pixelBits, 8u);
    EXPECT_EQ(s.imageType, ZI_BAYER_8);
    EXPECT_EQ(c.board->bytesPerClock(), 1);
    // The tiny sensor's frame stays 64 x 48 whatever the library thinks: tell it so again.
    ASSERT_EQ(c.cam->updateFrameSize(c.cam, 64, 48, 0, 0), 0);
    EXPECT_EQ(c.grab(buffer), 0);
}

// A bus width the board refuses is not taken: the frame the library expects stays the one the
// board sends, so the next grab still takes a whole frame. Taken, it is the new one.
TEST(Grab, ABusWidthTheBoardRefusesChangesNoFrame) {
    Camera c(tinyBoard(sim::kProductTundra), tinyBoard(sim::kProductTundra).sdatPath);
    const zi_sensor_t& s = *c.cam->sensor;
    const zi_sensor_t before = s;
    std::vector<uint8_t> buffer;
    ASSERT_EQ(c.grab(buffer), 0);

    c.board->failRequests(0xF7, 1);
    EXPECT_NE(c.cam->updateFrameSize(c.cam, 0, 0, 8, 0), 0);
    c.board->failRequests(0xF7, 1);
    EXPECT_NE(c.cam->initTransport(c.cam, 8, 2, 1, 0, 0), 0);
    EXPECT_EQ(s.pixelBits, before.pixelBits);
    EXPECT_EQ(s.pixelBytes, before.pixelBytes);
    EXPECT_EQ(s.imageType, before.imageType);
    EXPECT_EQ(s.bufferSize, before.bufferSize);
    EXPECT_EQ(c.grab(buffer), 0);

    ASSERT_EQ(c.cam->updateFrameSize(c.cam, 0, 0, 8, 0), 0);
    EXPECT_EQ(s.pixelBits, 8u);
    EXPECT_EQ(c.board->bytesPerClock(), 1);
    EXPECT_EQ(c.grab(buffer), 0);
}

TEST(Grab, FramesLargerThanOneTransferComeInChunks) {
    // 3 MB transfers are whole 512-byte packets but not whole 1000-byte ones; either way no
    // read may end past the buffer.
    for (uint16_t packet : {512, 1000}) {
        SCOPED_TRACE(packet);
        sim::BoardConfig config;
        config.productId = sim::kProductKota2;
        config.productVersion = 200; // 3 MB transfers
        config.frameFormat.packetSize = packet;
        config.sdatPath = sensorDataFolder() + "/ZI-S111.sdat";
        Camera c(config, config.sdatPath);
        const uint32_t size = c.cam->sensor->bufferSize;
        ASSERT_GT(size, 2u * 0x300000);
        constexpr size_t kGuard = 4096;
        std::vector<uint8_t> guarded(size + 2 * kGuard, 0xCD);
        ASSERT_EQ(c.cam->grabFrame(c.cam, guarded.data() + kGuard, size), 0);
        for (size_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(guarded[i], 0xCD);
            ASSERT_EQ(guarded[kGuard + size + i], 0xCD);
        }
        for (size_t i = 0; i < 2048 * 1536; i += 997) {
            ASSERT_LE(guarded[kGuard + 2 * i + 1], 0x0F) << i; // 12-bit words
        }
        // The library expects twice the rows the board sends. With 512-byte packets the
        // 512-byte trailer fills its packet, the read runs on through the board's next frame
        // and no trailer stands where the library looks for it; with 1000-byte packets the
        // trailer's packet is short and ends the transfer early. Once the size is put right,
        // the grab finds the board's frame boundary again and a whole frame.
        std::vector<uint8_t> buffer;
        ASSERT_EQ(c.cam->updateFrameSize(c.cam, 2048, 3072, 0, 0), 0);
        EXPECT_EQ(c.grab(buffer), packet == 512 ? ZI_GRAB_CHECK_ERROR : ZI_GRAB_SHORT_FRAME);
        ASSERT_EQ(c.cam->updateFrameSize(c.cam, 2048, 1536, 0, 0), 0);
        EXPECT_EQ(c.grab(buffer), 0);
    }
}

// A read that stalls in the middle of a frame loses the rest of that frame, and the board's
// stream goes on from where the stall left it. Every third frame stalls one read: the second
// of a frame that comes in chunks (ZI-S111 in three, ZI-S109 in two on a KOTA2 board of
// version 200), the only one of a frame that comes whole (ZI-S103). Each stall fails at most
// the grab it hits; the grab after it realigns and brings a whole frame at most two frames on,
// and the frames after that come with consecutive numbers. A frame that comes whole stays
// queued through its stall and is the next grab's, so nothing is lost and the stalls of nine
// grabs come one fewer.
TEST(Grab, AStalledChunkCostsOneGrabAndTheStreamComesBack) {
    struct Case {
        const char* file;
        uint64_t chunks;
    };
    const Case cases[] = {{"ZI-S111.sdat", 3}, {"ZI-S109.sdat", 2}, {"ZI-S103.sdat", 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        sim::BoardConfig config;
        config.productId = sim::kProductKota2;
        config.productVersion = 200; // transfers of 3,145,728 bytes
        config.sdatPath = sensorDataFolder() + "/" + k.file;
        config.faults.stallEvery = 3;
        Camera c(config, config.sdatPath);
        c.board->setTimeout(std::chrono::milliseconds(30));
        const uint64_t frameBytes = c.board->frameTransferBytes();
        ASSERT_EQ((frameBytes + 0x300000 - 1) / 0x300000, k.chunks);

        std::vector<uint8_t> buffer;
        std::vector<uint32_t> numbers; // of the good grabs, 0 for a failed one
        for (int grab = 0; grab < 9; ++grab) {
            const uint16_t result = c.grab(buffer);
            ASSERT_TRUE(result == 0 || result == ZI_GRAB_READ_ERROR) << result;
            zi_transportStatus_t status{};
            ASSERT_EQ(c.cam->getTransportStatus(c.cam, &status), 0);
            numbers.push_back(result == 0 ? status.frameNumber : 0);
        }
        int failures = 0;
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i] == 0) {
                ++failures;
                if (i + 1 == numbers.size()) {
                    break;
                }
                ASSERT_NE(numbers[i + 1], 0u) << "grab " << i + 1;
                if (i > 0) {
                    EXPECT_LE(numbers[i + 1], numbers[i - 1] + 4) << "grab " << i + 1;
                }
            } else if (i > 0 && numbers[i - 1] != 0) {
                EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "grab " << i;
            }
        }
        if (k.chunks == 1) {
            // A frame that comes whole is still queued after its stall: where the host's frames
            // have come slower than the board's time-out (as on a loaded machine), its second
            // wait takes that frame, and the stall costs no grab.
            EXPECT_GE(c.board->readsStalled(), 2u);
            EXPECT_LE(static_cast<uint64_t>(failures), c.board->readsStalled());
        } else {
            EXPECT_GE(failures, 3);
        }
        EXPECT_EQ(numbers.front(), 1u);
    }
}

// Frames whose trailer is shorter than a packet end with a short packet, which ends a transfer:
// a frame one packet short then arrives as a short frame, and the next grab is whole.
TEST(Grab, AShortPacketEndsAShortFrame) {
    sim::BoardConfig config = tinyBoard(sim::kProductTundra);
    config.frameFormat.trailerSize = 256;
    Camera c(config, config.sdatPath);
    std::vector<uint8_t> buffer;
    ASSERT_EQ(c.grab(buffer), 0);
    c.board->injectShortFrames(1);
    EXPECT_EQ(c.grab(buffer), ZI_GRAB_SHORT_FRAME);
    EXPECT_EQ(c.grab(buffer), 0);
    zi_transportStatus_t status{};
    ASSERT_EQ(c.cam->getTransportStatus(c.cam, &status), 0);
    EXPECT_EQ(status.frameNumber, c.board->lastFrameNumber());
}

// A grab never passes a frame without a pixel for a good one: neither with a geometry that holds
// none, nor a read that begins with a frame's trailer (as a board sending frames without
// pixels gives, or a stream out of step while the error check is off).
TEST(Grab, AFrameWithoutPixelsIsNeverGood) {
    Camera c(tinyBoard(sim::kProductTundra), tinyBoard(sim::kProductTundra).sdatPath);
    ASSERT_EQ(c.cam->setMode(c.cam, ZI_ERROR_CHECK_MODE, 0), 0);
    std::vector<uint8_t> buffer;
    ASSERT_EQ(c.grab(buffer), 0);
    c.cam->sensor->width = 0;
    EXPECT_EQ(c.grab(buffer), ZI_GRAB_SHORT_FRAME);
    c.cam->sensor->width = 64;
    ASSERT_EQ(c.grab(buffer), 0);
    // 44 of the board's 48 rows: the host reads 11 pixel packets and the twelfth as its trailer,
    // unchecked; the next read then begins at the board's trailer.
    c.cam->sensor->height = 44;
    EXPECT_EQ(c.grab(buffer), 0);
    EXPECT_EQ(c.grab(buffer), ZI_GRAB_SHORT_FRAME);
}

// The first KOTA board starts every frame one pixel clock late; the library reads the frame
// that far into the buffer. The picture then lines up pixel for pixel with the same sensor's
// on another board, and the pixel the board never sends reads 0, not the buffer's old bytes.
TEST(Grab, Kota1FramesLineUpBehindTheirPixelOffset) {
    SimMachine machine;
    const std::string file = sensorDataFolder() + "/ZI-S102.sdat";
    for (uint16_t product : {sim::kProductKota1, sim::kProductTundra}) {
        sim::BoardConfig config; // the same seed: the same scene and noise
        config.productId = product;
        config.sdatPath = file;
        machine.add(product == sim::kProductKota1 ? 0 : 1, config);
    }
    ASSERT_EQ(machine.open(file), ZI_CAMERA_SUCCESS);
    ASSERT_EQ(machine.cameras.size(), 2u);
    std::vector<std::vector<uint8_t>> frames;
    for (_zi_camera_t* cam : machine.cameras) {
        ASSERT_EQ(cam->startTransport(cam), 0);
        std::vector<uint8_t> buffer(cam->sensor->bufferSize, 0xEE);
        ASSERT_EQ(cam->grabFrame(cam, buffer.data(), static_cast<uint32_t>(buffer.size())), 0);
        frames.push_back(std::move(buffer));
    }
    ASSERT_EQ(machine.cameras[0]->sensor->bufferSize, machine.cameras[1]->sensor->bufferSize + 2);
    const auto sample = [&](size_t board, size_t i) {
        return frames[board][2 * i] | frames[board][2 * i + 1] << 8;
    };
    EXPECT_EQ(sample(0, 0), 0);
    for (size_t i = 1; i < 640 * 480; ++i)
        ASSERT_EQ(sample(0, i), sample(1, i)) << i;
}

// A grab thread and a register thread share one camera on a paged sensor; every register
// access sees the page it asked for.
TEST(Grab, GrabThreadBesideRegisterThreadOnPagedSensor) {
    sim::BoardConfig config = tinyBoard(sim::kProductTundra, kTinyPaged);
    Camera c(config, config.sdatPath);
    std::atomic<bool> stop{false};
    std::atomic<int> grabErrors{0}, grabs{0};
    std::thread grabber([&] {
        std::vector<uint8_t> buffer(c.cam->sensor->bufferSize);
        while (!stop.load()) {
            if (c.cam->grabFrame(c.cam, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
                grabErrors.fetch_add(1);
            }
            grabs.fetch_add(1);
        }
    });
    const uint16_t pages[3] = {0, 1, 2};
    const uint16_t expected[3] = {0x5555, 0x1111, 0x3333};
    for (int i = 0; i < 300; ++i) {
        const int p = i % 3;
        uint16_t value = 0;
        ASSERT_EQ(c.cam->readSensorRegisters(c.cam, pages[p], 0x10, 1, &value), 0);
        ASSERT_EQ(value, expected[p]) << i;
        if (i % 10 == 0) {
            uint16_t listPages[2] = {2, 1};
            uint8_t regs[2] = {0x11, 0x11};
            uint16_t listed[2] = {};
            ASSERT_EQ(c.cam->readSensorRegisterList(c.cam, 2, listPages, regs, listed), 0);
            ASSERT_EQ(listed[0], 0x4444);
            ASSERT_EQ(listed[1], 0x2222);
        }
    }
    while (grabs.load() < 5) {
        std::this_thread::yield();
    }
    stop.store(true);
    grabber.join();
    EXPECT_EQ(grabErrors.load(), 0);
}

} // namespace
} // namespace zi::test
