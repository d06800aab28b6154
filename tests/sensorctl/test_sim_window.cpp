// The hook against a simulated ZI-S110 board through the driver layer: a window, skip, border,
// dark-pixel or context write made the way the document makes it (check pass, write, apply
// pass before or after as the flags say) leaves a frame geometry that the board's frames fit.
#include "document_write.h"
#include "testsupport/simulated_camera.h"
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>

#include "sim/sim_board.h"
#include "usbdrv/board_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One simulated KOTA2 board carrying a ZI-S110, opened through zi_OpenCameras.
class SimS110 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        sim = zi::testsupport::SimulatedCamera::Open("ZI-S110.sdat", error);
        ASSERT_TRUE(sim) << error;
        cam = sim->camera();
        board = sim->board();
        ASSERT_EQ(cam->sensor->sensorType, ZI_S110);
    }
    void TearDown() override { sim.reset(); }

    uint16_t writeThroughHook(const char* name, uint16_t value) {
        return zi::testsupport::DocumentWrite(cam, name, value);
    }

    // Grabs two frames the way a still capture does; true when both arrived whole.
    bool grabTwoFrames() {
        const uint32_t frameBytes = cam->sensor->bufferSize;
        std::vector<uint8_t> buffer(2 * static_cast<size_t>(frameBytes));
        uint8_t good = 0;
        const int32_t result = SensorGrabStillFrames(cam, buffer.data(), frameBytes, 0, 2, &good);
        return result == 0 && good == 2;
    }

    std::unique_ptr<zi::testsupport::SimulatedCamera> sim;
    std::shared_ptr<zi::sim::SimBoard> board;
    _zi_camera_t* cam = nullptr;
};

TEST_F(SimS110, WindowWritesGiveFramesOfTheComputedSize) {
    EXPECT_EQ(cam->sensor->width, 1280u);
    EXPECT_EQ(cam->sensor->height, 1024u);
    ASSERT_TRUE(grabTwoFrames());

    const struct {
        const char* reg;
        uint16_t value;
        uint32_t width, height;
    } steps[] = {
        {"COL_WINDOW_SIZE_REG", 640, 640, 1024},
        {"ROW_WINDOW_SIZE_REG", 480, 640, 480},
        {"READ_MODE_A", 0x0003, 320, 240},        // skip by 2 both ways (context A)
        {"READ_MODE_B", 0x0180, 328, 248},        // border: 4 pixels each side
        {"DARK_ROWS_COLS_REG", 0x0333, 348, 252}, // 20 dark columns, 3 + 1 dark rows
        {"CONTEXT_CONTROL", 0x0008, 668, 492},    // context B reads without skipping
        {"READ_MODE_B", 0x019A, 2 * (640 / 8) + 28, 2 * (480 / 4) + 12}, // B: 4x columns, 2x rows
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.reg << " = " << step.value);
        const uint16_t flags = writeThroughHook(step.reg, step.value);
        EXPECT_TRUE(flags & REGCHG_FORMAT_CHANGE);
        EXPECT_EQ(cam->sensor->width, step.width);
        EXPECT_EQ(cam->sensor->height, step.height);
        const zi::sim::StreamLayout layout = board->streamLayout();
        EXPECT_EQ(layout.width, step.width);
        EXPECT_EQ(layout.height, step.height);
        EXPECT_TRUE(grabTwoFrames());
    }
}

// A released reset invalidates the cache before the size is recomputed, so the apply pass
// sees what the sensor holds now, not what the cache remembered.
TEST_F(SimS110, ReleasedResetInvalidatesTheCacheFirst) {
    ASSERT_EQ(cam->setMode(cam, ZI_USE_REG_CACHE, 1), 0);
    EXPECT_EQ(GetBitfieldValue(cam, "COL_WINDOW_SIZE_REG", "", true), 1280);
    ASSERT_TRUE(board->setSensorRegister("COL_WINDOW_SIZE_REG", 800));
    EXPECT_EQ(GetBitfieldValue(cam, "COL_WINDOW_SIZE_REG", "", true), 1280); // stale

    EXPECT_EQ(writeThroughHook("RESET_REG", 0x0009), REGCHG_NO_OUTPUT);
    const uint16_t flags = writeThroughHook("RESET_REG", 0x0008);
    EXPECT_EQ(flags, REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(GetBitfieldValue(cam, "COL_WINDOW_SIZE_REG", "", true), 800);
    EXPECT_EQ(cam->sensor->width, 800u);
    EXPECT_EQ(cam->sensor->zoomFactor, 1);
    EXPECT_TRUE(grabTwoFrames());
    int32_t mode = 0;
    EXPECT_EQ(cam->getMode(cam, ZI_USE_REG_CACHE, &mode), 0);
    EXPECT_EQ(mode, 1); // the caller's cache mode survives the hook's reads
}

} // namespace
