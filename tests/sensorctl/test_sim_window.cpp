// The hook against a simulated ZI-S110 board through the driver layer: a window, skip, border,
// dark-pixel, context, zoom, reset, standby or snapshot write made the way the document makes
// it (check pass, write, apply pass before or after as the flags say) leaves a frame geometry
// that the board's frames fit, or a sensor that sends nothing when the flags say so.
#include "document_write.h"
#include "sim_board_session.h"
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

// A released reset puts the sensor's registers back to their power-on values and invalidates
// the cache before the size is recomputed, so the apply pass sees what the sensor holds now,
// not what the cache remembered.
TEST_F(SimS110, ReleasedResetInvalidatesTheCacheFirst) {
    ASSERT_EQ(cam->setMode(cam, ZI_USE_REG_CACHE, 1), 0);
    EXPECT_TRUE(writeThroughHook("COL_WINDOW_SIZE_REG", 800) & REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(GetBitfieldValue(cam, "COL_WINDOW_SIZE_REG", "", true), 800);
    EXPECT_EQ(cam->sensor->width, 800u);

    EXPECT_EQ(writeThroughHook("RESET_REG", 0x0009), REGCHG_NO_OUTPUT);
    const uint16_t flags = writeThroughHook("RESET_REG", 0x0008);
    EXPECT_EQ(flags, REGCHG_INVALIDATE_CACHE | REGCHG_APPLY_AFTER_WRITE | REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(board->sensorRegister("COL_WINDOW_SIZE_REG"), 1280);
    EXPECT_EQ(GetBitfieldValue(cam, "COL_WINDOW_SIZE_REG", "", true), 1280);
    EXPECT_EQ(cam->sensor->width, 1280u);
    EXPECT_EQ(cam->sensor->zoomFactor, 1);
    EXPECT_TRUE(grabTwoFrames());
    int32_t mode = 0;
    EXPECT_EQ(cam->getMode(cam, ZI_USE_REG_CACHE, &mode), 0);
    EXPECT_EQ(mode, 1); // the caller's cache mode survives the hook's reads
}

constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
constexpr uint16_t NO = REGCHG_NO_OUTPUT;
constexpr uint16_t AFTER = REGCHG_APPLY_AFTER_WRITE;
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
constexpr uint16_t RELEASED = 69;

class S110Board : public ::testing::Test, protected zi::testsupport::SimBoardSession {
protected:
    void SetUp() override { open("ZI-S110.sdat"); }
    void TearDown() override { close(); }
};

// Zoom, rest and reset as the sensor does them: the zoom magnifies the centre at the same size
// in the layout the host unpacks; standby, a disabled output or chip and a held reset stop the
// frames; releasing the reset puts every register back to its power-on value (here the window
// and the zoom).
const zi::testsupport::BoardStep kS110Steps[] = {
    {"READ_MODE_B", "DIGITAL_ZOOM_BY2", 1, FC, 1280, 1024, ZI_BAYER_8_ZOOM2},
    {.reg = "READ_MODE_B",
     .field = "DIGITAL_ZOOM_BY4",
     .value = 1,
     .flags = FC | WV,
     .width = 1280,
     .height = 1024,
     .imageType = ZI_BAYER_8_ZOOM2,
     .refuse = true},
    {"READ_MODE_B", "DIGITAL_ZOOM_BY2", 0, FC, 1280, 1024, ZI_BAYER_8},
    {"READ_MODE_B", "DIGITAL_ZOOM_BY4", 1, FC, 1280, 1024, ZI_BAYER_8_ZOOM4},
    {"RESET_REG", "STANDBY", 1, NO, 0, 0},
    {"RESET_REG", "STANDBY", 0, AFTER, 1280, 1024, ZI_BAYER_8_ZOOM4},
    {"RESET_REG", "OUTPUT_DISABLE", 1, NO, 0, 0},
    {"RESET_REG", "OUTPUT_DISABLE", 0, AFTER, 1280, 1024},
    {"RESET_REG", "CHIP_ENABLE", 0, NO, 0, 0},
    {"RESET_REG", "CHIP_ENABLE", 1, AFTER, 1280, 1024},
    {"COL_WINDOW_SIZE_REG", "", 640, FC, 640, 1024},
    {"READ_MODE_A", "COLUMN_SKIP", 1, FC, 320, 1024},
    // A window that leaves no column is asked about; a user who says no keeps the frame.
    {.reg = "COL_WINDOW_SIZE_REG",
     .field = "",
     .value = 3,
     .flags = FC | WC,
     .width = 320,
     .height = 1024,
     .refuse = true},
    {"RESET_REG", "RESET", 1, NO, 0, 0},
    {"RESET_REG", "RESET", 0, RELEASED, 1280, 1024, ZI_BAYER_8},
};

TEST_F(S110Board, ZoomRestAndResetAsTheSensorDoesThem) {
    runSteps(kS110Steps);
    EXPECT_EQ(board->sensorRegister("COL_WINDOW_SIZE_REG"), 1280);
    EXPECT_EQ(board->sensorRegister("READ_MODE_A"), 0);
    EXPECT_EQ(board->sensorRegister("READ_MODE_B"), 0);
    EXPECT_EQ(cam->sensor->zoomFactor, 1);
}

// A zoom-by-2 frame repeats every sample once along the row, so the Bayer pair the host
// unpacks lies at columns x and x + 2 (x a multiple of 4).
TEST_F(S110Board, ZoomByTwoRepeatsEachSample) {
    EXPECT_EQ(writeField("READ_MODE_B", "DIGITAL_ZOOM_BY2", 1), FC);
    ASSERT_TRUE(hostAndBoardAgree());
    std::vector<uint8_t> frame;
    ASSERT_EQ(grab(frame), 0);
    const uint32_t width = cam->sensor->width;
    // Row 512, columns 600 to 679: every sample twice.
    const uint8_t* row = frame.data() + size_t{512} * width;
    int repeated = 0;
    for (uint32_t x = 600; x < 680; x += 4) {
        repeated += row[x] == row[x + 1] && row[x + 2] == row[x + 3] ? 1 : 0;
    }
    EXPECT_EQ(repeated, 20);
}

// Snapshot mode: no frame until RESTART_REG.RESTART (which clears itself) asks for one, then one.
TEST_F(S110Board, SnapshotModeSendsOneFramePerRestart) {
    EXPECT_EQ(writeField("READ_MODE_A", "SNAPSHOT_MODE", 1), NO);
    expectNoFrames();
    std::vector<uint8_t> frame;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(write("RESTART_REG", 0x0001), 0);
        EXPECT_EQ(board->sensorRegister("RESTART_REG"), 0);
        EXPECT_EQ(grab(frame), 0);
        EXPECT_NE(grab(frame), 0);
    }
    EXPECT_EQ(writeField("READ_MODE_A", "SNAPSHOT_MODE", 0), AFTER);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
}

} // namespace
