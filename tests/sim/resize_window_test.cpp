// The two-context SOC resizer's picture (the zoom window cut from the skipped array at the pan,
// or from the middle) and the Tundra board's reset request.
#include "sim/output_model.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zi::sim {
namespace {

// Builds simulated boards from a sensor description and checks what they derive or answer. One
// test writes the resizer registers of context A and compares the scene geometry that the output
// model then reports; the other sends vendor request 0xF0 to two products. Each board is created
// afresh, so register writes do not carry over between tests or products. Within the zoom test
// they do add up: zoom and output size are written once and hold for the later steps.
std::shared_ptr<SimBoard> makeBoard(const char* file, uint16_t product) {
    BoardConfig config;
    config.productId = product;
    config.sdatPath = std::string(ZI_SOURCE_DIR "/sensor_data/") + file;
    std::string error;
    std::shared_ptr<SimBoard> board = SimBoard::create(config, error);
    EXPECT_TRUE(board) << error;
    return board;
}

// The result is a snapshot copied out inside the callback, so it must be fetched again after
// register writes. If the model is refused, the check fails and a default geometry comes back.
SceneGeometry sceneOf(SimBoard& board) {
    SceneGeometry scene;
    EXPECT_TRUE(board.withOutputModel([&](OutputModel& m) { scene = m.output().scene; }));
    return scene;
}

TEST(ResizeWindow, ZoomWindowAtThePanOfTheSkippedArray) {
    auto board = makeBoard("ZI-S108SOC.sdat", kProductTundra);
    // Read from the board before the resizer is set up, so the expectations follow the
    // description's own window.
    const double colStart = board->sensorRegister("COL_WINDOW_START_REG");
    const double rowStart = board->sensorRegister("ROW_WINDOW_START_REG");
    const double windowCols = board->sensorRegister("COL_WINDOW_SIZE_REG");
    const double windowRows = board->sensorRegister("ROW_WINDOW_SIZE_REG");
    ASSERT_TRUE(board->setSensorRegister("HORIZ_ZOOM_RESIZE_A", 320));
    ASSERT_TRUE(board->setSensorRegister("VERT_ZOOM_RESIZE_A", 256));
    // Output size equals the zoom window, a scale of one to one.
    ASSERT_TRUE(board->setSensorRegister("HORIZ_SIZE_RESIZE_A", 320));
    ASSERT_TRUE(board->setSensorRegister("VERT_SIZE_RESIZE_A", 256));
    ASSERT_TRUE(board->setSensorRegister("HORIZ_PAN_RESIZE_A", 100));
    ASSERT_TRUE(board->setSensorRegister("VERT_PAN_RESIZE_A", 80));
    SceneGeometry scene = sceneOf(*board);
    EXPECT_DOUBLE_EQ(scene.arrayLeft, colStart + 100);
    EXPECT_DOUBLE_EQ(scene.arrayTop, rowStart + 80);
    EXPECT_DOUBLE_EQ(scene.arrayWidth, 320);
    EXPECT_DOUBLE_EQ(scene.arrayHeight, 256);

    // From the middle: CENTER with a pan of -8 (0x7F8 in the 11-bit field) and +4.
    ASSERT_TRUE(board->setSensorRegister("HORIZ_PAN_RESIZE_A", 0x8000 | 0x7F8));
    // Bit 15 is CENTER. The field's top bit makes 0x7F8 negative, 2040 - 2048 = -8, while 4 stays
    // positive.
    ASSERT_TRUE(board->setSensorRegister("VERT_PAN_RESIZE_A", 0x8000 | 4));
    scene = sceneOf(*board);
    EXPECT_DOUBLE_EQ(scene.arrayLeft, colStart + (windowCols - 320) / 2 - 8);
    EXPECT_DOUBLE_EQ(scene.arrayTop, rowStart + (windowRows - 256) / 2 + 4);

    // Skipping by 2: the resizer counts skipped pixels, so the window covers twice the array.
    ASSERT_TRUE(board->setSensorRegister("HORIZ_PAN_RESIZE_A", 100));
    // Without bit 15 the pan counts from the window's start again.
    ASSERT_TRUE(board->setSensorRegister("VERT_PAN_RESIZE_A", 80));
    ASSERT_TRUE(board->setSensorRegister("READ_MODE_A", 0x0003));
    scene = sceneOf(*board);
    // The pan doubles, 100 to 200 and 80 to 160, but the window's start does not.
    EXPECT_DOUBLE_EQ(scene.arrayLeft, colStart + 200);
    EXPECT_DOUBLE_EQ(scene.arrayTop, rowStart + 160);
    EXPECT_DOUBLE_EQ(scene.arrayWidth, 640);
    EXPECT_DOUBLE_EQ(scene.arrayHeight, 512);
}

TEST(ResizeWindow, OnlyTundraAnswersTheResetRequest) {
    for (const uint16_t product : {kProductTundra, kProductKota2}) {
        auto board = makeBoard("ZI-S108SOC.sdat", product);
        // A nonzero fill, so a status of 0 must have been written by the board.
        uint8_t status = 0xAA;
        uint32_t transferred = 0;
        const bool ok = board->vendorRequest({usbdrv::Direction::DeviceToHost, 0xF0, 0, 0}, &status,
                                             1, transferred);
        EXPECT_EQ(ok, product == kProductTundra);
        if (ok) {
            EXPECT_EQ(transferred, 1u);
            EXPECT_EQ(status, 0);
        }
        // Outside the request table: another length or direction.
        uint8_t two[2] = {};
        EXPECT_FALSE(board->vendorRequest({usbdrv::Direction::DeviceToHost, 0xF0, 0, 0}, two, 2,
                                          transferred));
        // Length 1 again, so only the direction differs from the request Tundra answers.
        EXPECT_FALSE(board->vendorRequest({usbdrv::Direction::HostToDevice, 0xF0, 0, 0}, two, 1,
                                          transferred));
    }
}

} // namespace
} // namespace zi::sim
