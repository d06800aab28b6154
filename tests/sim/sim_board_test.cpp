// The simulated board at the driver boundary: its answers, its register file, its stream
// and its faults, checked against the board protocol rather than against the device library.
#include "sim/scene_renderer.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zi::sim {
namespace {

using usbdrv::Direction;

const std::string kSensorData = ZI_SOURCE_DIR "/sensor_data/";

std::shared_ptr<SimBoard> makeBoard(const std::string& file, uint16_t product = kProductKota2,
                                    uint16_t release = kDefaultRelease) {
    BoardConfig config;
    config.productId = product;
    config.release = release;
    config.sdatPath = kSensorData + file;
    std::string error;
    std::shared_ptr<SimBoard> board = SimBoard::create(config, error);
    EXPECT_TRUE(board) << error;
    return board;
}

struct Answer {
    bool ok;
    std::vector<uint8_t> data;
};

Answer in(SimBoard& board, uint8_t request, uint16_t value, uint16_t index, uint32_t length) {
    Answer a{false, std::vector<uint8_t>(length)};
    uint32_t transferred = 0;
    a.ok = board.vendorRequest({Direction::DeviceToHost, request, value, index}, a.data.data(),
                               length, transferred);
    a.data.resize(transferred);
    return a;
}

bool out(SimBoard& board, uint8_t request, uint16_t value, uint16_t index,
         std::vector<uint8_t> data = {}) {
    uint32_t transferred = 0;
    return board.vendorRequest({Direction::HostToDevice, request, value, index}, data.data(),
                               static_cast<uint32_t>(data.size()), transferred);
}

// 0xFB: the value in wIndex, and the one data byte of the request table.
bool writeReg(SimBoard& board, uint16_t busAndRegister, uint16_t value) {
    return out(board, 0xFB, busAndRegister, value, {static_cast<uint8_t>(value & 0xFF)});
}

uint16_t readReg(SimBoard& board, uint8_t bus, uint8_t reg) {
    Answer a = in(board, 0xFC, static_cast<uint16_t>(bus << 8 | reg), 0, 2);
    EXPECT_TRUE(a.ok);
    return a.data.size() == 2 ? static_cast<uint16_t>(a.data[0] << 8 | a.data[1]) : 0xFFFF;
}

// One frame as it stands on the wire: a read of exactly its length (a longer one would run on
// into the next frame).
std::vector<uint8_t> readFrame(SimBoard& board) {
    std::vector<uint8_t> frame(board.frameTransferBytes());
    uint32_t got = 0;
    EXPECT_TRUE(board.bulkRead(frame.data(), static_cast<uint32_t>(frame.size()), got));
    frame.resize(got);
    return frame;
}

TEST(SimBoard, AnswersDescriptorAndFrameFormat) {
    auto board = makeBoard("ZI-S110.sdat", kProductKota2, 0x0012);
    usbdrv::DeviceDescriptor d{};
    ASSERT_TRUE(board->readDeviceDescriptor(d));
    EXPECT_EQ(usbdrv::descriptorVendorId(d), 0x0634);
    EXPECT_EQ(usbdrv::descriptorProductId(d), 0x1007);
    EXPECT_EQ(usbdrv::descriptorRelease(d), 0x0012);

    EXPECT_EQ(in(*board, 0xFE, 0, 0, 1).data, std::vector<uint8_t>{2});
    const FrameFormat format;
    auto le16 = [](const Answer& a) { return a.data[0] | a.data[1] << 8; };
    EXPECT_EQ(le16(in(*board, 0xFD, 0, 0, 2)), format.packetSize);
    EXPECT_EQ(le16(in(*board, 0xFA, 0, 0, 2)), format.trailerSize);
    EXPECT_EQ(le16(in(*board, 0xF9, 0, 0, 2)), static_cast<int>(format.signature.size()));
    EXPECT_EQ(in(*board, 0xF8, 0, 0, static_cast<uint32_t>(format.signature.size())).data,
              format.signature);
}

TEST(SimBoard, RegisterFileKeepsReadOnlyBitsAndPages) {
    auto raw = makeBoard("ZI-S110.sdat");
    const uint8_t bus = 0xBA;
    EXPECT_EQ(readReg(*raw, bus, 0x00), 0x1F01);
    // CHIP_VERSION_REG is read-only; INTEG_TIME_REG keeps only its 14 defined bits.
    ASSERT_TRUE(writeReg(*raw, bus << 8 | 0x00, 0x1234));
    EXPECT_EQ(readReg(*raw, bus, 0x00), 0x1F01);
    ASSERT_TRUE(writeReg(*raw, bus << 8 | 0x09, 0xFFFF));
    EXPECT_EQ(readReg(*raw, bus, 0x09), 0x3FFF);
    // Nobody answers at another bus address; KOTA2's FPGA answers at 0x64 with its version.
    EXPECT_FALSE(in(*raw, 0xFC, 0x5000, 0, 2).ok);
    EXPECT_EQ(readReg(*raw, 0x64, 5), kDefaultKota2Version);

    // The paged sensor: ADDR_SPACE_SEL (0xF0) picks which register answers at an address.
    auto paged = makeBoard("ZI-S108SOC.sdat", kProductTundra);
    const uint8_t socBus = 0x90;
    const uint16_t colpipeMode = readReg(*paged, socBus, 0x06); // page 0 at 0x06
    ASSERT_TRUE(writeReg(*paged, socBus << 8 | 0xF0, 1));
    EXPECT_EQ(readReg(*paged, socBus, 0xF0), 1);
    EXPECT_EQ(readReg(*paged, socBus, 0x06), 0x6C82); // MODE_CONTROL of the colour pipe
    ASSERT_TRUE(writeReg(*paged, socBus << 8 | 0xF0, 0));
    EXPECT_EQ(readReg(*paged, socBus, 0x06), colpipeMode);
}

TEST(SimBoard, BurstListAndStatusRequests) {
    auto board = makeBoard("ZI-S110.sdat");
    const uint16_t bus = 0xBA << 8;
    // Burst read of registers 1..3 (window starts and row size), big-endian pairs.
    Answer burst = in(*board, 0xF2, bus | 0x01, 6, 6);
    ASSERT_TRUE(burst.ok);
    EXPECT_EQ(burst.data, (std::vector<uint8_t>{0x00, 0x0C, 0x00, 0x1E, 0x04, 0x00}));
    // Burst write of registers 9 and 0x0C.
    ASSERT_TRUE(out(*board, 0xF1, bus | 0x09, 0, {0x01, 0x00}));
    EXPECT_EQ(readReg(*board, 0xBA, 0x09), 0x0100);

    // A list read: reset, queue two reads, start, fetch.
    ASSERT_TRUE(in(*board, 0xEF, 0, 255, 5).ok);
    ASSERT_TRUE(out(*board, 0xE7, bus, 0, {0, 0x00, 0, 0, 0, 0x09, 0, 0}));
    Answer started = in(*board, 0xEF, 512, 0, 5);
    ASSERT_TRUE(started.ok);
    int polls = 0;
    while (in(*board, 0xEF, 512, 0, 5).data[0] != 0 && polls < 10) {
        ++polls;
    }
    EXPECT_LT(polls, 10);
    EXPECT_EQ(in(*board, 0xEE, 0, 0, 4).data, (std::vector<uint8_t>{0x1F, 0x01, 0x01, 0x00}));

    // Boards before release 10 know no bursts; before 6 no board memory.
    auto old = makeBoard("ZI-S110.sdat", kProductKota1, 9);
    EXPECT_FALSE(in(*old, 0xF2, bus, 2, 2).ok);
    EXPECT_TRUE(in(*old, 0xED, 0x10, 0, 1).ok);
    auto older = makeBoard("ZI-S110.sdat", kProductKota1, 5);
    EXPECT_FALSE(in(*older, 0xED, 0x10, 0, 1).ok);

    ASSERT_TRUE(out(*board, 0xEC, 0x1234, 0x0256, {0x56}));
    EXPECT_EQ(in(*board, 0xED, 0x1234, 0, 1).data, std::vector<uint8_t>{0x56});
    ASSERT_TRUE(out(*board, 0xE8, 0x42, 0x0077, {0x77}));
    EXPECT_EQ(board->boardMemory(3, 0x42), 0x77);
}

TEST(SimBoard, FrameStreamCarriesFillerAndTrailer) {
    auto board = makeBoard("ZI-S110.sdat");
    const FrameFormat format;
    const uint64_t pixels = 1280ull * 1024; // 8 bits per pixel
    const uint64_t padded =
        (pixels + format.packetSize - 1) / format.packetSize * format.packetSize;
    for (int frameNumber = 1; frameNumber <= 2; ++frameNumber) {
        std::vector<uint8_t> frame = readFrame(*board);
        ASSERT_EQ(frame.size(), padded + format.trailerSize);
        const uint8_t* trailer = frame.data() + padded;
        EXPECT_TRUE(std::equal(format.signature.begin(), format.signature.end(), trailer));
        EXPECT_EQ(trailer[14] << 8 | trailer[15], frameNumber);
        EXPECT_EQ(trailer[format.trailerSize - 2] << 8 | trailer[format.trailerSize - 1],
                  static_cast<int>(pixels % format.packetSize));
    }
}

// The family-15 frame follows its window and skip registers.
TEST(SimBoard, S110FrameSizeFollowsWindowAndSkip) {
    struct Case {
        uint16_t colSize, rowSize, readModeA, readModeB, context, darkRowsCols;
        uint32_t width, height;
    };
    // READ_MODE_A: COLUMN_SKIP 1, ROW_SKIP 2. READ_MODE_B: skips 1/2, 4x 8/16, border 0x180.
    // DARK_ROWS_COLS_REG: see the description; 0 shows nothing.
    const Case cases[] = {
        {1280, 1024, 0, 0, 0, 0x0101, 1280, 1024},
        {1280, 1024, 1, 0, 0, 0x0101, 640, 1024}, // column skip by 2 in context A
        {1280, 1024, 0, 0x10, 0, 0x0101, 1280,
         256}, // row 4x comes from READ_MODE_B in both contexts
        {1283, 1024, 0, 0x08, 0, 0x0101, 320, 1024},  // 2 x floor(1283 / 8)
        {1280, 1024, 3, 0, 1, 0x0101, 1280, 1024},    // context B ignores A's skip bits
        {1280, 1024, 0, 0x181, 1, 0x0101, 648, 1032}, // B's column skip and the border
        {1280, 1024, 0, 0, 0, 0x0333, 1300, 1028},    // 20 dark columns, 3 + 1 dark rows
        {0, 1024, 0, 0, 0, 0x0101, 0, 0},             // no column: the sensor sends nothing
        {3, 1024, 1, 0, 0, 0x0101, 0, 0},             // skipped down to no column
    };
    for (const Case& c : cases) {
        auto board = makeBoard("ZI-S110.sdat");
        ASSERT_TRUE(board->setSensorRegister("COL_WINDOW_SIZE_REG", c.colSize));
        ASSERT_TRUE(board->setSensorRegister("ROW_WINDOW_SIZE_REG", c.rowSize));
        ASSERT_TRUE(board->setSensorRegister("READ_MODE_A", c.readModeA));
        ASSERT_TRUE(board->setSensorRegister("READ_MODE_B", c.readModeB));
        ASSERT_TRUE(board->setSensorRegister("CONTEXT_CONTROL", c.context ? 0x0008 : 0));
        ASSERT_TRUE(board->setSensorRegister("DARK_ROWS_COLS_REG", c.darkRowsCols));
        StreamLayout layout = board->streamLayout();
        EXPECT_EQ(layout.width, c.width) << c.colSize << " " << c.readModeA << " " << c.readModeB;
        EXPECT_EQ(layout.height, c.height) << c.rowSize << " " << c.readModeA << " " << c.readModeB;
    }
}

// The Quintar ZS3M200 streams as many rows as its row window register (0x03) names plus one,
// from its reset value on; so does the ZS1M200, whose reset value is its description's size.
TEST(SimBoard, QuintarRowsFollowTheRowWindowRegister) {
    auto zs3 = makeBoard("../tovane_sensor_data/ZS3M200.sdat");
    EXPECT_EQ(zs3->streamLayout().height, 1534u); // reset value 0x05FD
    ASSERT_TRUE(zs3->setSensorRegister("ROW_WINDOW_SIZE_REG", 0x05FF));
    EXPECT_EQ(zs3->streamLayout().height, 1536u);
    ASSERT_TRUE(zs3->setSensorRegister("ROW_WINDOW_SIZE_REG", 479));
    EXPECT_EQ(zs3->streamLayout().height, 480u);
    EXPECT_EQ(zs3->streamLayout().width, 2048u);
    const FrameFormat format;
    const uint64_t pixelBytes = 2048ull * 480 * 2; // ten-bit samples in two bytes
    const uint64_t padded =
        (pixelBytes + format.packetSize - 1) / format.packetSize * format.packetSize;
    EXPECT_EQ(readFrame(*zs3).size(), padded + format.trailerSize);

    auto zs1 = makeBoard("../tovane_sensor_data/ZS1M200.sdat");
    EXPECT_EQ(zs1->streamLayout().height, 1024u);
    ASSERT_TRUE(zs1->setSensorRegister("ROW_WINDOW_SIZE_REG", 479));
    EXPECT_EQ(zs1->streamLayout().height, 480u);
}

TEST(SimBoard, TenBitPixelsGoSwizzledOrLittleEndianByBoard) {
    // Same seed, same frame number: the 8-bit stream is the top eight bits of the 10-bit one.
    auto narrow = makeBoard("ZI-S102.sdat", kProductTundra);
    auto swizzled = makeBoard("ZI-S102.sdat", kProductTundra);
    auto plain = makeBoard("ZI-S102.sdat", kProductNetEye);
    ASSERT_TRUE(out(*narrow, 0xF7, 1 * 2048, 0));
    ASSERT_TRUE(out(*swizzled, 0xF7, 2 * 2048, 0));
    ASSERT_TRUE(out(*plain, 0xF7, 2 * 2048, 0));
    ASSERT_TRUE(swizzled->swizzleDefault());
    ASSERT_FALSE(plain->swizzleDefault());
    std::vector<uint8_t> a = readFrame(*narrow);
    std::vector<uint8_t> b = readFrame(*swizzled);
    std::vector<uint8_t> c = readFrame(*plain);
    const size_t pixels = 640 * 480;
    ASSERT_GE(a.size(), pixels);
    ASSERT_GE(b.size(), 2 * pixels);
    ASSERT_GE(c.size(), 2 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned fromSwizzled = b[2 * i] * 4u + (b[2 * i + 1] & 3u);
        const unsigned fromPlain = c[2 * i] | c[2 * i + 1] << 8;
        ASSERT_LE(b[2 * i + 1], 3) << i;
        ASSERT_EQ(fromSwizzled, fromPlain) << i;
        ASSERT_EQ(fromSwizzled >> 2, a[i]) << i;
    }
}

// Mean signal above `black` of the green and red samples of an 8-bit G R / B G frame.
std::pair<double, double> greenAndRedSignal(const std::vector<uint8_t>& frame, uint32_t width,
                                            uint32_t height, double black) {
    double green = 0, red = 0;
    for (uint32_t y = 0; y < height; y += 2) {
        for (uint32_t x = 0; x < width; x += 2) {
            green += frame[y * width + x];
            red += frame[y * width + x + 1];
        }
    }
    const double samples = width / 2.0 * height / 2.0;
    return {green / samples - black, red / samples - black};
}

TEST(SimBoard, BrightnessFollowsExposureAndGainRegisters) {
    auto board = makeBoard("ZI-S110.sdat");
    const uint16_t integration = readReg(*board, 0xBA, 0x09);
    auto [green, red] = greenAndRedSignal(readFrame(*board), 1280, 1024, board->rawBlackLevel());
    ASSERT_TRUE(writeReg(*board, 0xBA09, static_cast<uint16_t>(integration * 2)));
    auto [green2, red2] = greenAndRedSignal(readFrame(*board), 1280, 1024, board->rawBlackLevel());
    // Twice the light, a little less where the brightest patches clip.
    EXPECT_GT(green2 / green, 1.7);
    EXPECT_LT(green2 / green, 2.05);
    EXPECT_GT(red2 / red, 1.7);
    // GREEN1_GAIN_REG (0x2B) with its first doubling bit: only the green samples brighten.
    ASSERT_TRUE(writeReg(*board, 0xBA09, integration));
    ASSERT_TRUE(writeReg(*board, 0xBA2B, 0x0080 | 0x0020));
    auto [green3, red3] = greenAndRedSignal(readFrame(*board), 1280, 1024, board->rawBlackLevel());
    EXPECT_GT(green3 / green, 1.7);
    EXPECT_NEAR(red3 / red, 1.0, 0.03);
}

TEST(SimBoard, InjectedFaults) {
    auto board = makeBoard("ZI-S110.sdat");
    board->setTimeout(std::chrono::milliseconds(20));
    const FrameFormat format;
    const size_t normal = readFrame(*board).size();
    ASSERT_EQ(normal, board->frameTransferBytes());

    // A frame one packet short: its trailer comes a packet early and a read of a whole frame's
    // length takes the next frame's first packet with it.
    board->injectShortFrames(1);
    std::vector<uint8_t> shortFrame = readFrame(*board);
    ASSERT_EQ(shortFrame.size(), normal);
    const uint8_t* early = shortFrame.data() + normal - 2 * format.packetSize;
    EXPECT_TRUE(std::equal(format.signature.begin(), format.signature.end(), early));
    const uint16_t shortNumber = board->lastFrameNumber() - 1;
    EXPECT_EQ(early[14] << 8 | early[15], shortNumber);
    std::vector<uint8_t> rest(normal - format.packetSize);
    uint32_t got = 0;
    ASSERT_TRUE(board->bulkRead(rest.data(), static_cast<uint32_t>(rest.size()), got));
    const uint8_t* trailer = rest.data() + rest.size() - format.packetSize;
    EXPECT_TRUE(std::equal(format.signature.begin(), format.signature.end(), trailer));
    EXPECT_EQ(trailer[14] << 8 | trailer[15], shortNumber + 1);

    board->injectBadSignatures(1);
    std::vector<uint8_t> bad = readFrame(*board);
    EXPECT_NE(bad[normal - format.trailerSize], format.signature[0]);
    EXPECT_EQ(readFrame(*board).size(), normal);

    board->failRequests(0xFC, 1);
    EXPECT_FALSE(in(*board, 0xFC, 0xBA00, 0, 2).ok);
    EXPECT_TRUE(in(*board, 0xFC, 0xBA00, 0, 2).ok);
    board->hangRequests(0xFE, 1);
    EXPECT_FALSE(in(*board, 0xFE, 0, 0, 1).ok); // after the time-out
    board->stallBulkReads(1);
    std::vector<uint8_t> buffer(1024);
    EXPECT_FALSE(board->bulkRead(buffer.data(), 1024, got));

    board->unplugAfterStreamBytes(1000);
    EXPECT_FALSE(board->bulkRead(buffer.data(), 1024, got));
    EXPECT_EQ(got, 1000u);
    EXPECT_FALSE(board->present());
    EXPECT_FALSE(in(*board, 0xFE, 0, 0, 1).ok);
    BoardSet set;
    set.install(2, board);
    EXPECT_EQ(set.openBoard(2), nullptr);
    board->replug();
    EXPECT_NE(set.openBoard(2), nullptr);
}

// The board checks every request against the request table: direction, data length and the
// fixed parts of wValue and wIndex. A request that differs fails and changes nothing.
TEST(SimBoard, RequestsOutsideTheTableFail) {
    auto board = makeBoard("ZI-S110.sdat");
    struct Case {
        const char* what;
        uint8_t request;
        Direction direction;
        uint16_t value, index;
        uint32_t length;
        bool ok;
    };
    const Case cases[] = {
        {"version", 0xFE, Direction::DeviceToHost, 0, 0, 1, true},
        {"version, two bytes", 0xFE, Direction::DeviceToHost, 0, 0, 2, false},
        {"version, out", 0xFE, Direction::HostToDevice, 0, 0, 1, false},
        {"packet size with a value", 0xFD, Direction::DeviceToHost, 1, 0, 2, false},
        {"signature, its length", 0xF8, Direction::DeviceToHost, 0, 0, 10, true},
        {"signature, one byte more", 0xF8, Direction::DeviceToHost, 0, 0, 11, false},
        {"register read", 0xFC, Direction::DeviceToHost, 0xBA00, 0, 2, true},
        {"register read, one byte", 0xFC, Direction::DeviceToHost, 0xBA00, 0, 1, false},
        {"register write with its data byte", 0xFB, Direction::HostToDevice, 0xBA09, 0x100, 1,
         true},
        {"register write without data", 0xFB, Direction::HostToDevice, 0xBA09, 0x200, 0, false},
        {"register write, two bytes", 0xFB, Direction::HostToDevice, 0xBA09, 0x200, 2, false},
        {"burst read of its byte count", 0xF2, Direction::DeviceToHost, 0xBA01, 4, 4, true},
        {"burst read, another count", 0xF2, Direction::DeviceToHost, 0xBA01, 4, 6, false},
        {"burst write with a register in wIndex", 0xF1, Direction::HostToDevice, 0xBA09, 0x0009, 2,
         false},
        {"list piece of two commands", 0xE7, Direction::HostToDevice, 0xBA00, 0, 8, true},
        {"list piece not of whole commands", 0xE7, Direction::HostToDevice, 0xBA00, 0, 6, false},
        {"list piece over 64 bytes", 0xE7, Direction::HostToDevice, 0xBA00, 0, 68, false},
        {"status", 0xEF, Direction::DeviceToHost, 512, 0, 5, true},
        {"status, another mode", 0xEF, Direction::DeviceToHost, 2, 0, 5, false},
        {"status, four bytes", 0xEF, Direction::DeviceToHost, 0, 0, 4, false},
        {"results over 128 bytes", 0xEE, Direction::DeviceToHost, 0, 0, 129, false},
        {"pixel width, two bytes a clock", 0xF7, Direction::HostToDevice, 4096, 0, 0, true},
        {"pixel width, 12 bits", 0xF7, Direction::HostToDevice, 12, 0, 0, false},
        {"polarity with data", 0xF4, Direction::HostToDevice, 1, 0, 1, false},
        {"memory 3 beyond its 8-bit addresses", 0xE9, Direction::DeviceToHost, 0x100, 0, 1, false},
        {"unknown request", 0xA0, Direction::DeviceToHost, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data(std::max<uint32_t>(c.length, 1), 0);
        if (c.request == 0xFB && c.length > 0)
            data[0] = static_cast<uint8_t>(c.index & 0xFF);
        uint32_t transferred = 0;
        EXPECT_EQ(board->vendorRequest({c.direction, c.request, c.value, c.index}, data.data(),
                                       c.length, transferred),
                  c.ok);
    }
    // The refused writes changed nothing.
    EXPECT_EQ(readReg(*board, 0xBA, 0x09), 0x100);
}

// As on a USB link, a transfer ends only with a short packet. Frames whose trailer fills its
// packet follow one another in one transfer; frames whose trailer is shorter end a transfer.
TEST(SimBoard, OnlyAShortPacketEndsATransfer) {
    for (uint16_t trailer : {512, 256}) {
        SCOPED_TRACE(trailer);
        BoardConfig config;
        config.sdatPath = kSensorData + "ZI-S110.sdat";
        config.frameFormat.trailerSize = trailer;
        std::string error;
        auto board = SimBoard::create(config, error);
        ASSERT_TRUE(board) << error;
        const uint64_t frame = board->frameTransferBytes();
        std::vector<uint8_t> two(2 * frame + 100);
        uint32_t got = 0;
        ASSERT_TRUE(board->bulkRead(two.data(), static_cast<uint32_t>(two.size()), got));
        if (trailer == 512) {
            ASSERT_EQ(got, two.size());
            for (uint64_t end : {frame, 2 * frame}) {
                const uint8_t* t = two.data() + end - trailer;
                EXPECT_EQ(t[0], 'Z');
                EXPECT_EQ(t[14] << 8 | t[15], static_cast<int>(end / frame));
            }
            EXPECT_EQ(board->framesSent(), 3u); // the third is under way
        } else {
            EXPECT_EQ(got, frame);
            EXPECT_EQ(board->framesSent(), 1u);
        }
    }
}

// Faults a ZIUSB_SIM entry plans: a bad trailer and a short frame by frame count, a request
// that stops answering and a board that goes away after so many frames.
TEST(SimBoard, PlannedFaultsComeWithTheirFrames) {
    BoardConfig config;
    config.sdatPath = kSensorData + "ZI-S110.sdat";
    config.faults.badTrailerEvery = 2;
    config.faults.hangs.push_back({0xFC, 3});
    config.faults.unplugAfterFrames = 4;
    std::string error;
    auto board = SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    board->setTimeout(std::chrono::milliseconds(10));
    const FrameFormat format;
    for (int frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(in(*board, 0xFC, 0xBA00, 0, 2).ok, frame <= 3);
        std::vector<uint8_t> wire = readFrame(*board);
        ASSERT_EQ(wire.size(), board->frameTransferBytes());
        EXPECT_EQ(wire[wire.size() - format.trailerSize] == format.signature[0], frame % 2 == 1);
    }
    EXPECT_FALSE(in(*board, 0xFC, 0xBA00, 0, 2).ok);
    std::vector<uint8_t> buffer(1024);
    uint32_t got = 0;
    EXPECT_FALSE(board->bulkRead(buffer.data(), 1024, got));
    EXPECT_FALSE(board->present());
}

// GLOBAL_GAIN_REG writes all four colour gains at once, and the picture follows them: twice the
// power-up gain makes the picture much brighter (its whites clip).
TEST(SimBoard, GlobalGainWritesTheFourColourGains) {
    auto board = makeBoard("ZI-S110.sdat");
    ASSERT_TRUE(board);
    const auto meanOf = [&] {
        const std::vector<uint8_t> frame = readFrame(*board);
        const size_t pixels = size_t{1280} * 1024;
        EXPECT_GE(frame.size(), pixels);
        double sum = 0;
        for (size_t i = 0; i < pixels && i < frame.size(); ++i)
            sum += frame[i];
        return sum / static_cast<double>(pixels);
    };
    const double before = meanOf();
    ASSERT_TRUE(writeReg(*board, 0xBA35, 0x0040));
    for (const char* gain : {"RED_GAIN_REG", "GREEN1_GAIN_REG", "GREEN2_GAIN_REG", "BLUE_GAIN_REG"})
        EXPECT_EQ(board->sensorRegister(gain), 0x0040) << gain;
    const double after = meanOf();
    EXPECT_GT(after, 1.4 * before);
    // A colour gain written alone changes only itself.
    ASSERT_TRUE(writeReg(*board, 0xBA2D, 0x0020));
    EXPECT_EQ(board->sensorRegister("RED_GAIN_REG"), 0x0020);
    EXPECT_EQ(board->sensorRegister("BLUE_GAIN_REG"), 0x0040);
}

// The mirror bits of the read mode in force read the image the other way round: a hot pixel of
// the array lands at the mirrored place of the frame, and back when the bits are cleared.
TEST(SimBoard, MirroredReadOutTurnsThePicture) {
    BoardConfig config;
    config.sdatPath = kSensorData + "ZI-S110.sdat";
    config.defects = std::vector<DefectPixel>{{300, 200, true}};
    std::string error;
    auto board = SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    const auto hotPixel = [&] {
        const std::vector<uint8_t> frame = readFrame(*board);
        const size_t pixels = size_t{1280} * 1024;
        EXPECT_GE(frame.size(), pixels);
        const auto hot = std::max_element(frame.begin(), frame.begin() + static_cast<long>(pixels));
        const size_t at = static_cast<size_t>(hot - frame.begin());
        return std::pair<size_t, size_t>{at % 1280, at / 1280};
    };
    const auto [x, y] = hotPixel();
    ASSERT_TRUE(writeReg(*board, 0xBA21, 0x0020)); // READ_MODE_A.MIRROR_COLUMNS
    EXPECT_EQ(hotPixel(), (std::pair<size_t, size_t>{1279 - x, y}));
    ASSERT_TRUE(writeReg(*board, 0xBA21, 0x0030)); // and MIRROR_ROWS
    EXPECT_EQ(hotPixel(), (std::pair<size_t, size_t>{1279 - x, 1023 - y}));
    ASSERT_TRUE(writeReg(*board, 0xBA21, 0x0000));
    EXPECT_EQ(hotPixel(), (std::pair<size_t, size_t>{x, y}));
}

// The board drives its sensor with the master clock of the sensor's family, as the host
// reckons with it; some families run slower on the first KOTA boards.
TEST(SimBoard, SensorClockIsTheFamilysMasterClock) {
    struct Case {
        const char* file;
        uint16_t product;
        double clockHz;
    };
    const Case cases[] = {
        {"ZI-S110.sdat", kProductKota2, 27e6},    {"ZI-S101.sdat", kProductKota2, 27e6},
        {"ZI-S102SOC.sdat", kProductKota2, 27e6}, {"ZI-S102SOC.sdat", kProductKota1, 13.5e6},
        {"ZI-S109.sdat", kProductKota2, 48e6},    {"ZI-S109.sdat", kProductKota1A, 12e6},
        {"ZI-S107.sdat", kProductTundra, 48e6},   {"ZI-S108SOC.sdat", kProductKota2, 48e6},
        {"ZI-S111.sdat", kProductKota2, 48e6},    {"ZI-S104SOC.sdat", kProductKota2, 12e6},
        {"ZI-S105SOC.sdat", kProductKota2, 54e6}, {"ZI-S103.sdat", kProductKota2, 27e6},
        {"ZI-S106.sdat", kProductKota2, 27e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto board = makeBoard(c.file, c.product);
        ASSERT_TRUE(board);
        EXPECT_EQ(board->sensorClockHz(), c.clockHz);
    }
    // Family 11 by its description header: 48 MHz with the newer one, 27 MHz with the older.
    auto s108 = makeBoard("ZI-S108.sdat");
    ASSERT_TRUE(s108);
    EXPECT_EQ(s108->sensorClockHz(), 48e6);
}

// ZI-S110 at its 27 MHz: rows of 1280 clocks and context A's horizontal blank of 132, and the
// power-up shutter of 1049 rows outlasts the frame's 1024 rows and vertical blank of 25: 1412 x
// 1050 clocks, 18.2 frames a second.
TEST(SimBoard, S110FrameTimeAtItsMasterClock) {
    BoardConfig config;
    config.sdatPath = kSensorData + "ZI-S110.sdat";
    config.sensorPaced = true;
    std::string error;
    auto board = SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    EXPECT_NEAR(board->sensorFrameTime().count(), (1280.0 + 132) * 1050 / 27e6 * 1e9, 1);
}

// A sensor-paced board takes the sensor's frame time: rows (or the shutter's rows, when longer)
// times the row's clocks at the sensor's 27 MHz master clock. The ZI-S102's row is its blank,
// its columns and 107 clocks of its own, at a pixel clock of the master clock over
// PIXCLK_SPEED_CTRL_REG + 2. A shutter longer than the driver's time-out makes a read time out.
TEST(SimBoard, FrameTimeFollowsTheSensorsClocksAndShutter) {
    BoardConfig config;
    config.sdatPath = kSensorData + "ZI-S102.sdat"; // 640 x 480, blanks 9 and 25, shutter 500
    config.sensorPaced = true;
    std::string error;
    auto board = SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    const auto expected = [](double rows) {
        return std::chrono::nanoseconds(
            static_cast<int64_t>((640 + 9 + 107) * 2 * rows / 27e6 * 1e9 + 0.5));
    };
    EXPECT_NEAR(board->sensorFrameTime().count(), expected(480 + 25).count(), 1);
    ASSERT_TRUE(writeReg(*board, 0xBA09, 2000));
    EXPECT_NEAR(board->sensorFrameTime().count(), expected(2001).count(), 1);

    // Three frames take at least two frame times.
    ASSERT_TRUE(writeReg(*board, 0xBA09, 500));
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(readFrame(*board).size(), board->frameTransferBytes());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * expected(505));

    // A shutter of 0x3FFF rows takes 0.92 s a frame; with a 50 ms time-out the read gives up.
    // The frame already under way when the shutter changed (slow rendering under a sanitizer
    // can make it due) still comes at the old pace; the one after it does not.
    ASSERT_TRUE(writeReg(*board, 0xBA09, 0x3FFF));
    board->setTimeout(std::chrono::milliseconds(50));
    std::vector<uint8_t> buffer(board->frameTransferBytes());
    uint32_t got = 0;
    bool read = board->bulkRead(buffer.data(), static_cast<uint32_t>(buffer.size()), got);
    if (read)
        read = board->bulkRead(buffer.data(), static_cast<uint32_t>(buffer.size()), got);
    EXPECT_FALSE(read);
    EXPECT_EQ(got, 0u);
}

// The board's own time of its frames adds each frame's period, whatever the host does between
// reads: a host that reads late gets the next frame at once, but its time is still one period
// after the one before. A shutter change gives the frames after it the new period; a rate cap
// longer than the sensor's frame time gives its own.
TEST(SimBoard, TheTimeOfTheFramesAddsTheirPeriodsHoweverLateTheHostReads) {
    BoardConfig config;
    config.sdatPath = kSensorData + "ZI-S102.sdat";
    config.sensorPaced = true;
    std::string error;
    auto board = SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    EXPECT_EQ(board->timeOfLastFrame().count(), 0);
    const std::chrono::nanoseconds powerUp = board->sensorFrameTime();
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_EQ(readFrame(*board).size(), board->frameTransferBytes());
    EXPECT_EQ(board->timeOfLastFrame(), 2 * powerUp);
    // Late by several frame times.
    std::this_thread::sleep_for(5 * powerUp);
    ASSERT_EQ(readFrame(*board).size(), board->frameTransferBytes());
    EXPECT_EQ(board->timeOfLastFrame(), 3 * powerUp);

    ASSERT_TRUE(writeReg(*board, 0xBA09, 700)); // a shutter longer than the frame
    const std::chrono::nanoseconds longer = board->sensorFrameTime();
    ASSERT_GT(longer, powerUp);
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_EQ(readFrame(*board).size(), board->frameTransferBytes());
    EXPECT_EQ(board->timeOfLastFrame(), 3 * powerUp + 2 * longer);

    config.framesPerSecond = 4; // 250 ms, longer than the sensor's frame
    auto capped = SimBoard::create(config, error);
    ASSERT_TRUE(capped) << error;
    ASSERT_EQ(readFrame(*capped).size(), capped->frameTransferBytes());
    EXPECT_EQ(capped->timeOfLastFrame(), std::chrono::milliseconds(250));
}

// Raw sensors answer a grey with their family's colour: the family's default relative gains
// (red and blue gain over green) make the grey patch grey; at the power-up gains the red and
// blue channels read the inverse of those gains.
TEST(SimBoard, DefaultRelativeGainsMakeTheGreyPatchGrey) {
    struct Case {
        const char* file;
        double relativeRed, relativeBlue; // the family's default relative gains
    };
    const Case cases[] = {
        {"ZI-S110.sdat", 0.92, 2.0},
        {"ZI-S103.sdat", 0.92, 2.57},
        {"ZI-S102.sdat", 0.7, 2.2},
        {"ZI-S109.sdat", 1.0, 2.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BoardConfig config;
        config.productVersion = 200; // plain little-endian words for deep samples
        config.sdatPath = kSensorData + c.file;
        std::string error;
        auto board = SimBoard::create(config, error);
        ASSERT_TRUE(board) << error;
        const StreamLayout layout = board->streamLayout();
        auto greyPatch = [&] {
            const std::vector<uint8_t> wire = readFrame(*board);
            const ChartRect r = colourChartPatchRect(21);
            double sum[3] = {0, 0, 0};
            int count[3] = {0, 0, 0};
            const auto x0 = static_cast<uint32_t>((2 * r.left + r.right) / 3 * layout.width);
            const auto x1 = static_cast<uint32_t>((r.left + 2 * r.right) / 3 * layout.width);
            const auto y0 = static_cast<uint32_t>((2 * r.top + r.bottom) / 3 * layout.height);
            const auto y1 = static_cast<uint32_t>((r.top + 2 * r.bottom) / 3 * layout.height);
            for (uint32_t y = y0; y < y1; ++y) {
                for (uint32_t x = x0; x < x1; ++x) {
                    const size_t i = size_t{y} * layout.width + x;
                    const double v =
                        layout.bytesPerPixel == 1 ? wire[i] : wire[2 * i] | wire[2 * i + 1] << 8;
                    const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 1 : 0) : (x % 2 == 0 ? 2 : 1);
                    sum[channel] += v - board->rawBlackLevel();
                    ++count[channel];
                }
            }
            return std::array<double, 3>{sum[0] / count[0], sum[1] / count[1], sum[2] / count[2]};
        };
        const auto raw = greyPatch();
        EXPECT_NEAR(raw[0] / raw[1], 1.0 / c.relativeRed, 0.04);
        EXPECT_NEAR(raw[2] / raw[1], 1.0 / c.relativeBlue, 0.04);

        // The gains as codes of the power-up green gain's scale (every gain field is linear).
        const uint16_t green = board->sensorRegister("GREEN1_GAIN_REG");
        ASSERT_TRUE(board->setSensorRegister(
            "RED_GAIN_REG", static_cast<uint16_t>(std::lround(c.relativeRed * green))));
        ASSERT_TRUE(board->setSensorRegister(
            "BLUE_GAIN_REG", static_cast<uint16_t>(std::lround(c.relativeBlue * green))));
        const auto balanced = greyPatch();
        EXPECT_NEAR(balanced[0] / balanced[1], 1.0, 0.04);
        EXPECT_NEAR(balanced[2] / balanced[1], 1.0, 0.04);
    }
}

TEST(SimBoard, ControlRequestsWhileAReadIsBlocked) {
    auto board = makeBoard("ZI-S110.sdat");
    board->setTimeout(std::chrono::seconds(30)); // only the unplug below ends the read
    board->stallBulkReads(1);
    std::atomic<bool> readReturned{false};
    std::atomic<bool> readResult{true};
    std::thread reader([&] {
        std::vector<uint8_t> buffer(4096);
        uint32_t got = 0;
        readResult.store(board->bulkRead(buffer.data(), 4096, got));
        readReturned.store(true);
    });
    for (uint16_t i = 0; i < 200; ++i) {
        ASSERT_TRUE(writeReg(*board, 0xBA09, static_cast<uint16_t>(0x200 + i)));
        ASSERT_EQ(readReg(*board, 0xBA, 0x09), 0x200 + i);
    }
    EXPECT_FALSE(readReturned.load());
    board->unplug(); // wakes the blocked read, which fails
    reader.join();
    EXPECT_FALSE(readResult.load());
}

TEST(SimBoard, ControlRequestsWhileAnotherThreadStreams) {
    auto board = makeBoard("ZI-S110.sdat");
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread streamer([&] {
        std::vector<uint8_t> buffer(2u << 20);
        while (!stop.load()) {
            uint32_t got = 0;
            if (board->bulkRead(buffer.data(), static_cast<uint32_t>(buffer.size()), got)) {
                frames.fetch_add(1);
            }
        }
    });
    for (uint16_t i = 0; i < 2000; ++i) {
        const uint16_t value = static_cast<uint16_t>(0x100 + (i & 0xFF));
        ASSERT_TRUE(writeReg(*board, 0xBA09, value));
        ASSERT_EQ(readReg(*board, 0xBA, 0x09), value);
    }
    while (frames.load() < 3) {
        std::this_thread::yield();
    }
    stop.store(true);
    streamer.join();
}

// The request gate holds one request of the armed code unanswered until the test releases it;
// the board answers other requests and streams meanwhile, and then answers the held one as
// usual. An unplug fails a held request.
TEST(SimBoard, GateHoldsOneRequestUntilReleased) {
    auto board = makeBoard("ZI-S110.sdat");
    board->setTimeout(std::chrono::milliseconds(50)); // the gate holds past any time-out
    const auto deadline = [] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(30);
    };

    board->holdNextRequest(0xFB);
    std::atomic<bool> writeReturned{false};
    std::atomic<bool> writeResult{false};
    std::thread writer([&] {
        writeResult.store(writeReg(*board, 0xBA09, 0x0123));
        writeReturned.store(true);
    });
    ASSERT_TRUE(board->waitForHeldRequest(deadline()));
    EXPECT_EQ(board->heldRequestCount(), 1u);
    // Other traffic goes on: reads, the stream, and a second write (the gate held only one).
    const uint16_t before = readReg(*board, 0xBA, 0x09);
    EXPECT_NE(before, 0x0123);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(readFrame(*board).empty());
    }
    EXPECT_TRUE(writeReg(*board, 0xBA0A, 0x0042));
    EXPECT_FALSE(writeReturned.load());
    board->releaseHeldRequest();
    writer.join();
    EXPECT_TRUE(writeResult.load());
    EXPECT_EQ(readReg(*board, 0xBA, 0x09), 0x0123);
    EXPECT_EQ(board->heldRequestCount(), 1u);

    // Held, then unplugged: the request fails.
    board->holdNextRequest(0xFC);
    std::atomic<bool> readOk{true};
    std::thread reader([&] { readOk.store(in(*board, 0xFC, 0xBA09, 0, 2).ok); });
    ASSERT_TRUE(board->waitForHeldRequest(deadline()));
    board->unplug();
    reader.join();
    EXPECT_FALSE(readOk.load());
    EXPECT_EQ(board->heldRequestCount(), 2u);

    // Released before it came: the gate is disarmed and the request is answered.
    board->replug();
    board->holdNextRequest(0xFC);
    board->releaseHeldRequest();
    EXPECT_EQ(readReg(*board, 0xBA, 0x09), 0x0123);
    EXPECT_EQ(board->heldRequestCount(), 2u);
}

} // namespace
} // namespace zi::sim

namespace zi::sim {
namespace {

// Defects sit on the pixel array: the board lists the ones it was given, and its frames show a
// hot one at full scale and a cold one near black where the window puts them; a pan moves them
// in the frame and a skip leaves out those on columns it does not read.
TEST(SimBoard, PlantedDefectsSitOnThePixelArray) {
    BoardConfig config;
    config.sdatPath = kSensorData + "ZI-S110.sdat";
    config.defects = std::vector<DefectPixel>{
        {400, 300, true}, {410, 300, false}, {130, 500, true}, {132, 500, true}};
    std::string error;
    auto board = SimBoard::create(config, error);
    ASSERT_TRUE(board) << error;
    EXPECT_EQ(board->defectPixels(), *config.defects);

    struct Case {
        const char* name;
        uint16_t columnStart, readModeA;
        uint32_t width;
        // Frame columns of the four defects, -1 where the skip does not read them.
        int columns[4];
    };
    // The window starts at column 30, row 12 at power-up; a smaller one renders sooner. A skip by
    // 2 reads two columns of four.
    ASSERT_TRUE(board->setSensorRegister("COL_WINDOW_SIZE_REG", 480));
    ASSERT_TRUE(board->setSensorRegister("ROW_WINDOW_SIZE_REG", 600));
    const Case cases[] = {
        {"power-up window", 30, 0, 480, {370, 380, 100, 102}},
        {"panned by 4", 34, 0, 480, {366, 376, 96, 98}},
        {"column skip by 2", 30, 1, 240, {-1, 190, 50, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(board->setSensorRegister("COL_WINDOW_START_REG", c.columnStart));
        ASSERT_TRUE(board->setSensorRegister("READ_MODE_A", c.readModeA));
        const std::vector<uint8_t> frame = readFrame(*board);
        ASSERT_GE(frame.size(), size_t{c.width} * 600);
        for (size_t i = 0; i < config.defects->size(); ++i) {
            const DefectPixel& d = (*config.defects)[i];
            if (c.columns[i] < 0)
                continue;
            const uint8_t value = frame[size_t(d.row - 12) * c.width + size_t(c.columns[i])];
            if (d.hot) {
                EXPECT_EQ(value, 255) << i;
            } else {
                EXPECT_LT(value, 20) << i;
            }
        }
        // Nothing hot where the skip left a defect out: its frame neighbours are the chart.
        if (c.readModeA == 1) {
            EXPECT_LT(frame[size_t(300 - 12) * c.width + 185], 250);
        }
    }
}

// Without a list, 12 hot and 12 cold defects lie inside the power-up frame, off its 2-pixel
// border and at least 3 pixels apart either way, the same for the same seed.
TEST(SimBoard, DefaultDefectsStandAlone) {
    auto board = makeBoard("ZI-S110.sdat");
    const std::vector<DefectPixel> defects = board->defectPixels();
    ASSERT_EQ(defects.size(), 24u);
    EXPECT_EQ(
        std::count_if(defects.begin(), defects.end(), [](const DefectPixel& d) { return d.hot; }),
        12);
    for (size_t i = 0; i < defects.size(); ++i) {
        const long x = long(defects[i].column) - 30, y = long(defects[i].row) - 12;
        EXPECT_GE(x, 2);
        EXPECT_LE(x, 1280 - 3);
        EXPECT_GE(y, 2);
        EXPECT_LE(y, 1024 - 3);
        for (size_t j = 0; j < i; ++j) {
            const long dx = std::labs(long(defects[j].column) - long(defects[i].column));
            const long dy = std::labs(long(defects[j].row) - long(defects[i].row));
            EXPECT_TRUE(dx >= 3 || dy >= 3) << i << " and " << j;
        }
    }
    EXPECT_EQ(makeBoard("ZI-S110.sdat")->defectPixels(), defects);
    const std::vector<uint8_t> frame = readFrame(*board);
    for (const DefectPixel& d : defects) {
        if (d.hot) {
            EXPECT_EQ(frame[size_t(d.row - 12) * 1280 + (d.column - 30)], 255);
        }
    }
}

} // namespace
} // namespace zi::sim
