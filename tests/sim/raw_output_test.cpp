// The raw Bayer sensors' output models at the board: the Quintar cameras' sensors stream their
// window registers plus one, whichever family their description names; the family models
// stream their description's size at power-on, and a digital zoom repeats each sample.
#include "sim/output_model.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zi::sim {
namespace {

std::shared_ptr<SimBoard> makeBoard(const std::string& path) {
    BoardConfig config;
    config.productId = kProductKota2;
    config.productVersion = 200;
    config.sdatPath = path;
    std::string error;
    std::shared_ptr<SimBoard> board = SimBoard::create(config, error);
    EXPECT_TRUE(board) << error;
    return board;
}

// Writes a sensor register the way the host does, through the board's register request.
void writeRegister(SimBoard& board, uint8_t address, uint16_t value) {
    usbdrv::VendorRequest request;
    request.direction = usbdrv::Direction::HostToDevice;
    request.request = 0xFB;
    request.value = static_cast<uint16_t>(0xBA << 8 | address);
    request.index = value;
    uint32_t transferred = 0;
    uint8_t byte = 0;
    ASSERT_TRUE(board.vendorRequest(request, &byte, 1, transferred));
}

TEST(QuintarOutput, WindowRegistersHoldTheSizeLessOne) {
    const struct {
        const char* part;
        uint32_t width, height; // as described
    } parts[] = {{"ZS1M200", 1280, 1024}, {"ZS2M200", 1600, 1200}, {"ZS3M200", 2048, 1534}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.part);
        auto board =
            makeBoard(std::string(ZI_SOURCE_DIR "/tovane_sensor_data/") + p.part + ".sdat");
        ASSERT_TRUE(board);
        EXPECT_TRUE(board->withOutputModel([](OutputModel&) {}));
        StreamLayout layout = board->streamLayout();
        EXPECT_EQ(layout.width, p.width);
        EXPECT_EQ(layout.height, p.height);
        writeRegister(*board, 0x04, 639);
        writeRegister(*board, 0x03, 479);
        layout = board->streamLayout();
        EXPECT_EQ(layout.width, 640u);
        EXPECT_EQ(layout.height, 480u);
        // A reset pulse puts the power-on window back.
        writeRegister(*board, 0x0D, 1);
        EXPECT_FALSE(board->streamLayout().sending);
        writeRegister(*board, 0x0D, 0);
        layout = board->streamLayout();
        EXPECT_TRUE(layout.sending);
        EXPECT_EQ(layout.width, p.width);
        EXPECT_EQ(layout.height, p.height);
    }
}

// The window's first row and column (registers 1 and 2) place it on the array; the sensor takes
// the time of the window it reads: (columns + blank) x (rows + blank) clocks at 48 MHz, while
// its shutter is shorter.
TEST(QuintarOutput, WindowStartPlacesTheWindowAndItsSizeTimesTheFrame) {
    BoardConfig config;
    config.sdatPath = ZI_SOURCE_DIR "/tovane_sensor_data/ZS1M200.sdat"; // blanks 190 and 25
    config.sensorPaced = true;
    std::string error;
    auto board = SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    const auto frameTime = [](double columns, double rows) {
        return static_cast<int64_t>((columns + 190) * (rows + 25) / 48e6 * 1e9 + 0.5);
    };
    EXPECT_NEAR(board->sensorFrameTime().count(), frameTime(1280, 1024), 1);
    writeRegister(*board, 0x01, 284);
    writeRegister(*board, 0x02, 340);
    writeRegister(*board, 0x04, 639);
    writeRegister(*board, 0x03, 479);
    writeRegister(*board, 0x09, 100); // a shutter shorter than the frame
    EXPECT_NEAR(board->sensorFrameTime().count(), frameTime(640, 480), 1);
    ASSERT_TRUE(board->withOutputModel([](OutputModel& model) {
        const OutputFrame frame = model.output();
        EXPECT_EQ(frame.width, 640u);
        EXPECT_EQ(frame.height, 480u);
        EXPECT_EQ(frame.scene.arrayLeft, 340);
        EXPECT_EQ(frame.scene.arrayTop, 284);
    }));
}

// In snapshot mode (0x1E bit 8) each write of RESTART (0x0B) or each trigger lets exactly one
// frame go; without one a read waits for the time-out and gets nothing.
TEST(QuintarOutput, SnapshotModeSendsOneFramePerRestartOrTrigger) {
    auto board = makeBoard(ZI_SOURCE_DIR "/tovane_sensor_data/ZS3M200.sdat");
    ASSERT_TRUE(board);
    board->setTimeout(std::chrono::milliseconds(20));
    writeRegister(*board, 0x04, 63);
    writeRegister(*board, 0x03, 31);
    std::vector<uint8_t> frame(board->frameTransferBytes());
    auto readsAFrame = [&] {
        uint32_t got = 0;
        return board->bulkRead(frame.data(), static_cast<uint32_t>(frame.size()), got) &&
               got == frame.size();
    };
    EXPECT_TRUE(readsAFrame());
    writeRegister(*board, 0x1E, 0x4106);
    EXPECT_FALSE(readsAFrame());
    writeRegister(*board, 0x0B, 1);
    EXPECT_EQ(board->sensorRegister("RESTART_REG"), 0); // the restart bit clears itself
    EXPECT_TRUE(readsAFrame());
    EXPECT_FALSE(readsAFrame());
    writeRegister(*board, 0x0B, 1);
    writeRegister(*board, 0x0B, 1);
    EXPECT_TRUE(readsAFrame());
    EXPECT_TRUE(readsAFrame());
    EXPECT_FALSE(readsAFrame());
    ASSERT_TRUE(board->withOutputModel([](OutputModel& model) { model.triggerSnapshot(); }));
    EXPECT_TRUE(readsAFrame());
    EXPECT_FALSE(readsAFrame());
    // A read that already waits takes the frame a restart lets go, long before its time-out.
    board->setTimeout(std::chrono::seconds(30));
    std::atomic<bool> taken{false};
    std::thread reader([&] { taken = readsAFrame(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeRegister(*board, 0x0B, 1);
    reader.join();
    EXPECT_TRUE(taken.load());
    writeRegister(*board, 0x1E, 0x4006); // out of snapshot mode: frames flow again
    EXPECT_TRUE(readsAFrame());
    EXPECT_TRUE(readsAFrame());
}

TEST(RawOutput, DescribedSizeAtPowerOn) {
    const struct {
        const char* file;
        uint32_t width, height;
    } files[] = {{"ZI-S109", 1600, 1200}, {"ZI-S107", 1280, 1024}, {"ZI-S108", 1280, 1024},
                 {"ZI-S105", 1280, 1024}, {"ZI-S104", 640, 480},   {"ZI-S106", 1280, 1024},
                 {"ZI-S103", 1280, 1024}, {"ZI-S102", 640, 480},   {"ZI-S101", 352, 288}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        auto board = makeBoard(std::string(ZI_SOURCE_DIR "/sensor_data/") + f.file + ".sdat");
        ASSERT_TRUE(board);
        EXPECT_TRUE(board->withOutputModel([](OutputModel&) {}));
        const StreamLayout layout = board->streamLayout();
        EXPECT_EQ(layout.width, f.width);
        EXPECT_EQ(layout.height, f.height);
        EXPECT_TRUE(layout.sending);
        EXPECT_EQ(layout.zoom, 1u);
    }
}

// Family 2's zoom enlarges the frame: each sample of the window twice along the row and each
// row twice, so columns 2k and 2k + 1 hold one sample.
TEST(RawOutput, EnlargingZoomRepeatsSamples) {
    auto board = makeBoard(ZI_SOURCE_DIR "/sensor_data/ZI-S102.sdat");
    ASSERT_TRUE(board);
    writeRegister(*board, 0x04, 63);
    writeRegister(*board, 0x03, 47);
    writeRegister(*board, 0x21, 1); // DIGITAL_ZOOM_BY2
    const StreamLayout layout = board->streamLayout();
    ASSERT_EQ(layout.width, 128u);
    ASSERT_EQ(layout.height, 96u);
    ASSERT_EQ(layout.zoom, 2u);
    std::vector<uint8_t> frame(1u << 20);
    uint32_t got = 0;
    ASSERT_TRUE(board->bulkRead(frame.data(), static_cast<uint32_t>(frame.size()), got));
    ASSERT_GE(got, layout.pixelBytes);
    const unsigned bpp = layout.bytesPerPixel;
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = frame.data() + (static_cast<size_t>(y) * layout.width + x) * bpp;
        return bpp == 2 ? (p[0] | p[1] << 8) : p[0];
    };
    for (uint32_t y = 0; y < layout.height; y += 2) {
        for (uint32_t x = 0; x < layout.width; x += 2) {
            ASSERT_EQ(pixel(x, y), pixel(x + 1, y)) << x << "," << y;
            ASSERT_EQ(pixel(x, y), pixel(x, y + 1)) << x << "," << y;
        }
    }
}

} // namespace
} // namespace zi::sim
