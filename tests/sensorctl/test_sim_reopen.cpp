// A camera opened again on a sensor that kept its registers: after the first session's writes
// the device library is closed and opened again on the same simulated board (which keeps its
// registers across a close, as a powered board does), and SensorRefreshFormat takes the format
// from the sensor. Host and board agree afterwards and whole frames arrive with the error check
// on. Without the refresh the second open holds the description's format: the context and
// program cases then decode 640 x 480 where the board sends 1280 x 1024, and the zoom cases
// decode a zoomed frame as a plain one.
#include "sim_board_session.h"
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/format_refresh.h>
#include <sensorctl/reg_list.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

enum class Action {
    Write,      // a whole register through the document's checked write
    Field,      // one bitfield through the document's checked write
    EnterFlash, // the still capture's flash state, with the lamp as value
    GrabStill,  // the still grab (families 8 and 14 advance the selected program)
};

struct Step {
    Action action;
    const char* reg = "";
    const char* field = "";
    uint16_t value = 0;
};

struct ReopenCase {
    const char* name;
    const char* sdat;
    std::vector<Step> steps;
    // What the board sends after the second open (0: not checked beyond host = board).
    uint32_t width = 0, height = 0;
};

Step W(const char* reg, uint16_t value) { return {Action::Write, reg, "", value}; }
Step F(const char* reg, const char* field, uint16_t value) {
    return {Action::Field, reg, field, value};
}

const ReopenCase kCases[] = {
    // Family 8, newer header: all three contexts B give the processed 1280 x 1024 frame.
    {.name = "S108SocContextB",
     .sdat = "ZI-S108SOC.sdat",
     .steps = {W("CONTEXT_CONTROL", 0x00C8)},
     .width = 1280,
     .height = 1024},
    // The snapshot program's configuration selects contexts B; the advance puts it in force
    // while CONTEXT_CONTROL still reads A.
    {.name = "S108SocProgramAdvance",
     .sdat = "ZI-S108SOC.sdat",
     .steps = {W("PROGRAM_SELECT", 0), W("PROGRAM_ADVANCE", 1)}},
    // The flash state selects the xenon program, and the still grab advances to it.
    {.name = "S108SocFlashStill",
     .sdat = "ZI-S108SOC.sdat",
     .steps = {{Action::EnterFlash, "", "", 1}, {Action::GrabStill}}},
    {.name = "S108SocBypassZoom2",
     .sdat = "ZI-S108SOC.sdat",
     .steps = {F("FORMAT_OUTPUT_CONTROL2A", "BYPASS_10", 1),
               F("READ_MODE_B", "DIGITAL_ZOOM_BY2", 1)}},
    {.name = "S108SocBypassWindowSkip",
     .sdat = "ZI-S108SOC.sdat",
     .steps = {F("FORMAT_OUTPUT_CONTROL2A", "BYPASS_10", 1), W("COL_WINDOW_SIZE_REG", 808),
               W("ROW_WINDOW_SIZE_REG", 608), F("READ_MODE_A", "COLUMN_SKIP", 1),
               F("READ_MODE_A", "ROW_SKIP", 1)}},
    {.name = "S108SocOlderProgramAdvance",
     .sdat = "ZI-S108SOC-R1.sdat",
     .steps = {W("PROGRAM_SELECT", 0), W("PROGRAM_ADVANCE", 1)}},
    {.name = "S108SocOlderContextB",
     .sdat = "ZI-S108SOC-R1.sdat",
     .steps = {W("CONTEXT_CONTROL", 0x00C8)}},
    {.name = "S105SocFlashStill",
     .sdat = "ZI-S105SOC.sdat",
     .steps = {{Action::EnterFlash, "", "", 2}, {Action::GrabStill}}},
    {.name = "S105SocContextB", .sdat = "ZI-S105SOC.sdat", .steps = {W("CONTEXT_CONTROL", 0x00C8)}},
    // Family 15: the zoom, a window, the skips of context A and context B.
    {.name = "S110Zoom2",
     .sdat = "ZI-S110.sdat",
     .steps = {F("READ_MODE_B", "DIGITAL_ZOOM_BY2", 1)}},
    {.name = "S110Zoom4Window",
     .sdat = "ZI-S110.sdat",
     .steps = {W("COL_WINDOW_SIZE_REG", 640), W("ROW_WINDOW_SIZE_REG", 480),
               F("READ_MODE_B", "DIGITAL_ZOOM_BY4", 1)},
     .width = 640,
     .height = 480},
    {.name = "S110SkipContextA",
     .sdat = "ZI-S110.sdat",
     .steps = {F("READ_MODE_A", "COLUMN_SKIP", 1), F("READ_MODE_A", "ROW_SKIP", 1)},
     .width = 640,
     .height = 512},
    {.name = "S110FlashContextB",
     .sdat = "ZI-S110.sdat",
     .steps = {F("READ_MODE_A", "COLUMN_SKIP", 1), F("READ_MODE_B", "ROW_SKIP", 1),
               {Action::EnterFlash, "", "", 1}},
     .width = 1280,
     .height = 512},
    // Family 11 shares the rules of family 15.
    {.name = "S108SkipZoom",
     .sdat = "ZI-S108.sdat",
     .steps = {F("READ_MODE_A", "COLUMN_SKIP", 1), F("READ_MODE_B", "DIGITAL_ZOOM_BY2", 1)}},
    // The single-context system-on-chip families 10, 6 and 5: scaler, skips, decimation, zoom.
    {.name = "S104SocScalerRgb",
     .sdat = "ZI-S104SOC.sdat",
     .steps = {F("FORMAT_CONTROL", "OUTPUT_MODE", 1), W("HORIZ_SIZE_DECIMATION", 320),
               W("VERT_SIZE_DECIMATION", 240)},
     .width = 320,
     .height = 240},
    {.name = "S104SocBypassSkipZoom",
     .sdat = "ZI-S104SOC.sdat",
     .steps = {F("FORMAT_CONTROL", "BYPASS_IP", 1), W("READ_MODE_REG", 0x0001),
               W("ZOOM_DECIMATE", 0x000C)}},
    {.name = "S102SocDecimationSkip",
     .sdat = "ZI-S102SOC.sdat",
     .steps = {F("MODE_CONTROL", "OUTPUT_CONTROL", 1), W("READ_MODE_REG", 0x0003),
               W("DECIMATION_CONTROL", 1)},
     .width = 160,
     .height = 119},
    {.name = "S101SocBypassBorder",
     .sdat = "ZI-S101SOC.sdat",
     .steps = {F("MODE_CONTROL", "OUTPUT_CONTROL", 1), F("FORMAT_CONTROL", "BYPASS_IP", 1)}},
    // Families without a step of their own: the hook's apply pass over every register.
    {.name = "S111Window",
     .sdat = "ZI-S111.sdat",
     .steps = {W("COL_WINDOW_SIZE_REG", 1023), W("ROW_WINDOW_SIZE_REG", 767)}},
    {.name = "S109SkipWindow",
     .sdat = "ZI-S109.sdat",
     .steps = {W("COL_WINDOW_SIZE_REG", 799), F("READ_MODE_2", "ROW_SKIP", 1)}},
};

class SimReopen : public ::testing::TestWithParam<ReopenCase>,
                  protected zi::testsupport::SimBoardSession {
protected:
    void TearDown() override { close(); }

    void run(const Step& step) {
        switch (step.action) {
        case Action::Write:
            write(step.reg, step.value);
            break;
        case Action::Field:
            writeField(step.reg, step.field, step.value);
            break;
        case Action::EnterFlash: {
            auto list = std::make_unique<zi_regList_t>();
            ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 1, step.value, 1.0f, 1.0f, list.get()));
            applyList(*list);
            break;
        }
        case Action::GrabStill: {
            const uint32_t bytes = SensorStillFrameBytes(cam);
            ASSERT_GT(bytes, 0u);
            std::vector<uint8_t> still(bytes);
            uint8_t good = 0;
            ASSERT_EQ(SensorGrabStillFrames(cam, still.data(), bytes, 1, 1, &good), 0);
            EXPECT_EQ(good, 1);
            break;
        }
        }
    }

    // The device library closed and opened again on the same board, as a second session of a
    // program (or a program started again against a powered board) opens it.
    void reopen() {
        zi_CloseCameras();
        cam = nullptr;
        _zi_camera_t* list[ZI_MAX_CAMERAS] = {};
        unsigned short count = 0;
        ASSERT_EQ(zi_OpenCameras(list, &count, zi::testsupport::SensorDataFolder().c_str()),
                  ZI_CAMERA_SUCCESS);
        ASSERT_EQ(count, 1);
        cam = list[0];
        ASSERT_EQ(cam->startTransport(cam), ZI_CAMERA_SUCCESS);
        ASSERT_EQ(cam->setMode(cam, ZI_ERROR_CHECK_MODE, 1), 0);
    }
};

TEST_P(SimReopen, HostEqualsBoardAfterTheSecondOpen) {
    const ReopenCase& c = GetParam();
    open(c.sdat);
    for (const Step& step : c.steps) {
        SCOPED_TRACE(testing::Message() << step.reg << "." << step.field << " = " << step.value);
        ASSERT_NO_FATAL_FAILURE(run(step));
    }
    // The first session followed its own writes.
    ASSERT_TRUE(hostAndBoardAgree());
    const zi::sim::StreamLayout sent = board->streamLayout();

    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_TRUE(SensorRefreshFormat(cam));
    EXPECT_TRUE(hostAndBoardAgree());
    EXPECT_TRUE(grabTwoFrames());
    if (c.width != 0) {
        EXPECT_EQ(cam->sensor->width, c.width);
        EXPECT_EQ(cam->sensor->height, c.height);
    }
    // Only a program left in force changes what the board sends: the sensor is back on the
    // contexts its CONTEXT_CONTROL names.
    const bool programCase = std::any_of(c.steps.begin(), c.steps.end(), [](const Step& s) {
        return s.action == Action::GrabStill ||
               (s.action == Action::Write && std::string(s.reg) == "PROGRAM_ADVANCE");
    });
    if (!programCase)
        expectSameLayout(sent, board->streamLayout());

    // The refresh changes nothing when host and board already agree.
    const zi_sensor_t before = *cam->sensor;
    EXPECT_TRUE(SensorRefreshFormat(cam));
    EXPECT_EQ(std::memcmp(&before, cam->sensor, sizeof before), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, SimReopen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
