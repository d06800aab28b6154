// Families 8 (both headers) and 14 against their simulated boards through the driver layer:
// every register write made the way the document makes it (check pass, confirmation, write,
// apply pass before or after as the flags say) leaves the host's geometry equal to what the
// board streams, and whole frames arrive with the error check on.
#include "sim_board_session.h"
#include <sensorctl/family_s108soc.h>
#include <sensorctl/feature_dispatch.h>
#include <sensorctl/reg_list.h>
#include <sensorctl/register_access.h>
#include <sensorctl/register_change.h>
#include <sensorctl/soc_event_log.h>

#include "sim/output_model.h"
#include "sim/sim_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using zi::sim::StreamLayout;
using zi::sim::WireFormat;

constexpr const char* kNewer = "ZI-S108SOC.sdat";
constexpr const char* kOlder = "ZI-S108SOC-R1.sdat";
constexpr const char* kFamily14 = "ZI-S105SOC.sdat";
constexpr uint16_t kWarnings = zi::testsupport::kConfirmations;

class SimSoc : public ::testing::TestWithParam<const char*>,
               protected zi::testsupport::SimBoardSession {
protected:
    void SetUp() override { open(GetParam()); }
    void TearDown() override { close(); }

    bool file(const char* name) const { return std::strcmp(GetParam(), name) == 0; }

    // One step of the flash state as the still capture takes it: entering it (with a lamp),
    // grabbing stills (into room for any frame), or leaving it.
    void flashStep(uint16_t action, uint32_t lamp) {
        auto list = std::make_unique<zi_regList_t>();
        if (action == 1) {
            const uint32_t room = 4u << 20;
            std::vector<uint8_t> stills(room);
            uint8_t good = 0;
            EXPECT_EQ(SensorGrabStillFrames(cam, stills.data(), room, 1, 1, &good), 0);
            EXPECT_EQ(good, 1);
            return;
        }
        ASSERT_TRUE(
            SensorSetFlashWhiteBalance(cam, action == 0 ? 1 : 0, lamp, 1.0f, 1.0f, list.get()));
        applyList(*list);
    }
};

// --- a table of writes over windows, skips, border, dark pixels, contexts, every format of both
// format registers, resize sizes, zoom, programs and resets ---

struct Expected {
    uint16_t flags;
    uint32_t width, height; // both 0: the sensor sends no frames
};

struct BoardStep {
    const char* reg;
    uint16_t value;
    Expected newer, older, family14;
    int32_t imageType = 0; // 0: not checked
    int32_t zoom = 1;
};

constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;
constexpr uint16_t NO = REGCHG_NO_OUTPUT;
constexpr uint16_t RESET_RELEASED = 69;

// Sizes worked out by hand from the defaults (newer header: window 1288 x 1032, resize A
// 648 x 487 less 8 x 7 without a border; older header: window registers 1279 x 1023 holding the
// size less one, resize A 640 x 480; family 14: window registers 647 x 487, resize 640 x 480).
const BoardStep kSteps[] = {
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x0001,
     .newer = {FC, 640, 480},
     .older = {FC, 640, 480},
     .family14 = {FC, 640, 480},
     .imageType = ZI_RGB565},
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x0005,
     .newer = {FC, 640, 480},
     .older = {FC, 640, 480},
     .family14 = {FC, 640, 480},
     .imageType = ZI_RGB555},
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x0009,
     .newer = {FC, 640, 480},
     .older = {FC, 640, 480},
     .family14 = {FC, 640, 480},
     .imageType = ZI_RGB444X},
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x000D,
     .newer = {FC, 640, 480},
     .older = {FC, 640, 480},
     .family14 = {FC, 640, 480},
     .imageType = ZI_RGBX444},
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x0003,
     .newer = {FC, 640, 480},
     .older = {FC, 640, 480},
     .family14 = {FC, 640, 480},
     .imageType = ZI_BAYER_8},
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x0000,
     .newer = {FC, 640, 480},
     .older = {FC, 640, 480},
     .family14 = {FC, 640, 480},
     .imageType = ZI_YCBCR},
    // Resize A; the older header's zoom of 1280 x 1024 exceeds its window less 8.
    {.reg = "HORIZ_SIZE_RESIZE_A",
     .value = 328,
     .newer = {FC, 320, 480},
     .older = {FC | WC, 328, 480},
     .family14 = {FC, 328, 480}},
    {.reg = "VERT_SIZE_RESIZE_A",
     .value = 247,
     .newer = {FC, 320, 240},
     .older = {FC | WC, 328, 247},
     .family14 = {FC, 328, 247}},
    {.reg = "HORIZ_ZOOM_RESIZE_A",
     .value = 400,
     .newer = {0, 320, 240},
     .older = {0, 328, 247},
     .family14 = {0, 328, 247}},
    {.reg = "VERT_ZOOM_RESIZE_A",
     .value = 300,
     .newer = {0, 320, 240},
     .older = {0, 328, 247},
     .family14 = {0, 328, 247}},
    // Windows in processed output.
    {.reg = "COL_WINDOW_SIZE_REG",
     .value = 499,
     .newer = {FC, 320, 240},
     .older = {FC, 328, 247},
     .family14 = {FC, 328, 247}},
    {.reg = "ROW_WINDOW_SIZE_REG",
     .value = 399,
     .newer = {FC, 320, 240},
     .older = {FC, 328, 247},
     .family14 = {FC, 328, 247}},
    // The border: the newer header's resizer size stands whole; the older header has none.
    {.reg = "READ_MODE_B",
     .value = 0x0180,
     .newer = {FC, 328, 247},
     .older = {0, 328, 247},
     .family14 = {FC, 328, 247}},
    {.reg = "READ_MODE_B",
     .value = 0x0000,
     .newer = {FC, 320, 240},
     .older = {0, 328, 247},
     .family14 = {FC, 328, 247}},
    // Raw output of the window: 499 x 399 on the newer header, 500 x 400 on the others.
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x0200,
     .newer = {FC, 499, 399},
     .older = {FC, 500, 400},
     .family14 = {FC, 500, 400},
     .imageType = ZI_BAYER_10},
    {.reg = "READ_MODE_A",
     .value = 0x0001,
     .newer = {FC, 248, 399},
     .older = {FC, 254, 400},
     .family14 = {FC, 250, 400}},
    {.reg = "READ_MODE_A",
     .value = 0x0003,
     .newer = {FC, 248, 198},
     .older = {FC, 254, 204},
     .family14 = {FC, 250, 200}},
    {.reg = "READ_MODE_B",
     .value = 0x0018,
     .newer = {FC, 248, 198},
     .older = {FC, 254, 204},
     .family14 = {FC, 250, 200}},
    // The 4x bits alone: context A skips by 4 except on the older header.
    {.reg = "READ_MODE_A",
     .value = 0x0000,
     .newer = {FC, 124, 98},
     .older = {FC, 500, 400},
     .family14 = {FC, 124, 100}},
    {.reg = "READ_MODE_B",
     .value = 0x0198,
     .newer = {FC, 132, 106},
     .older = {0, 500, 400},
     .family14 = {FC, 132, 108}},
    // 20 dark columns and 3 + 1 dark rows (the older header: 15 rows, no columns).
    {.reg = "DARK_ROWS_COLS_REG",
     .value = 0x0333,
     .newer = {FC, 152, 110},
     .older = {FC, 500, 415},
     .family14 = {FC, 152, 112}},
    {.reg = "READ_MODE_B",
     .value = 0x01B8,
     .newer = {FC, 152, 110},
     .older = {FC, 500, 415},
     .family14 = {FC, 152, 112},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2},
    {.reg = "READ_MODE_B",
     .value = 0x01D8,
     .newer = {FC, 152, 110},
     .older = {FC, 500, 415},
     .family14 = {FC, 152, 112},
     .imageType = ZI_BAYER_10_ZOOM4,
     .zoom = 4},
    {.reg = "READ_MODE_B",
     .value = 0x01F8,
     .newer = {FC | WV, 152, 110},
     .older = {FC | WV, 500, 415},
     .family14 = {FC | WV, 152, 112},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2},
    {.reg = "READ_MODE_B",
     .value = 0x0000,
     .newer = {FC, 519, 403},
     .older = {FC, 500, 415},
     .family14 = {FC, 520, 404},
     .imageType = ZI_BAYER_10},
    {.reg = "FORMAT_OUTPUT_CONTROL2A",
     .value = 0x0100,
     .newer = {FC, 519, 403},
     .older = {FC, 500, 415},
     .family14 = {FC, 520, 404},
     .imageType = ZI_BAYER_10},
    // Each context bit.
    {.reg = "CONTEXT_CONTROL",
     .value = 0x0008,
     .newer = {FC, 519, 403},
     .older = {FC, 500, 415},
     .family14 = {FC, 520, 404}},
    {.reg = "READ_MODE_B",
     .value = 0x0001,
     .newer = {FC, 268, 403},
     .older = {FC, 254, 415},
     .family14 = {FC, 270, 404}},
    {.reg = "CONTEXT_CONTROL",
     .value = 0x0048,
     .newer = {FC, 320, 240},
     .older = {FC, 328, 247},
     .family14 = {FC, 328, 247},
     .imageType = ZI_YCBCR},
    // Resize B while it is not live: only the combination is checked.
    {.reg = "HORIZ_ZOOM_RESIZE_B",
     .value = 300,
     .newer = {WC, 320, 240},
     .older = {WC, 328, 247},
     .family14 = {WC, 328, 247}},
    {.reg = "HORIZ_SIZE_RESIZE_B",
     .value = 168,
     .newer = {0, 320, 240},
     .older = {0, 328, 247},
     .family14 = {0, 328, 247}},
    {.reg = "VERT_ZOOM_RESIZE_B",
     .value = 200,
     .newer = {WC, 320, 240},
     .older = {WC, 328, 247},
     .family14 = {WC, 328, 247}},
    {.reg = "VERT_SIZE_RESIZE_B",
     .value = 127,
     .newer = {0, 320, 240},
     .older = {0, 328, 247},
     .family14 = {0, 328, 247}},
    {.reg = "CONTEXT_CONTROL",
     .value = 0x00C8,
     .newer = {FC, 160, 120},
     .older = {FC, 168, 127},
     .family14 = {FC, 168, 127}},
    {.reg = "FORMAT_OUTPUT_CONTROL2B",
     .value = 0x0003,
     .newer = {FC, 160, 120},
     .older = {FC, 168, 127},
     .family14 = {FC, 168, 127},
     .imageType = ZI_BAYER_8},
    {.reg = "FORMAT_OUTPUT_CONTROL2B",
     .value = 0x0009,
     .newer = {FC, 160, 120},
     .older = {FC, 168, 127},
     .family14 = {FC, 168, 127},
     .imageType = ZI_RGB444X},
    {.reg = "FORMAT_OUTPUT_CONTROL2B",
     .value = 0x0000,
     .newer = {FC, 160, 120},
     .older = {FC, 168, 127},
     .family14 = {FC, 168, 127},
     .imageType = ZI_YCBCR},
    // Programs: the default program (all contexts A), a select alone, the snapshot program
    // (all B), a program above 4, and CONTEXT_CONTROL taking over again.
    {.reg = "PROGRAM_ADVANCE",
     .value = 0x0001,
     .newer = {FC, 519, 403},
     .older = {FC, 500, 415},
     .family14 = {FC, 520, 404},
     .imageType = ZI_BAYER_10},
    {.reg = "PROGRAM_SELECT",
     .value = 0,
     .newer = {0, 519, 403},
     .older = {0, 500, 415},
     .family14 = {0, 520, 404}},
    {.reg = "PROGRAM_ADVANCE",
     .value = 0x0001,
     .newer = {FC, 160, 120},
     .older = {FC, 168, 127},
     .family14 = {FC, 168, 127},
     .imageType = ZI_YCBCR},
    {.reg = "PROGRAM_SELECT",
     .value = 7,
     .newer = {0, 160, 120},
     .older = {0, 168, 127},
     .family14 = {0, 168, 127}},
    {.reg = "PROGRAM_ADVANCE",
     .value = 0x0001,
     .newer = {FC, 160, 120},
     .older = {FC, 168, 127},
     .family14 = {FC, 168, 127}},
    {.reg = "CONTEXT_CONTROL",
     .value = 0x0008,
     .newer = {FC, 268, 403},
     .older = {FC, 254, 415},
     .family14 = {FC, 270, 404},
     .imageType = ZI_BAYER_10},
    // Reset and system reset: no frames while held, every register at its default after.
    {.reg = "RESET_REG",
     .value = 0x0009,
     .newer = {NO, 0, 0},
     .older = {NO, 0, 0},
     .family14 = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0008,
     .newer = {RESET_RELEASED, 640, 480},
     .older = {RESET_RELEASED, 640, 480},
     .family14 = {RESET_RELEASED, 640, 480},
     .imageType = ZI_YCBCR},
    {.reg = "RESET_REG",
     .value = 0x0028,
     .newer = {NO, 0, 0},
     .older = {NO, 0, 0},
     .family14 = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0008,
     .newer = {RESET_RELEASED, 640, 480},
     .older = {RESET_RELEASED, 640, 480},
     .family14 = {RESET_RELEASED, 640, 480},
     .imageType = ZI_YCBCR},
};

TEST_P(SimSoc, TableOfWritesKeepsHostAndBoardTogether) {
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
    int index = 0;
    for (const BoardStep& step : kSteps) {
        SCOPED_TRACE(testing::Message() << "step " << index++ << ": " << step.reg << " = 0x"
                                        << std::hex << step.value);
        const Expected& e = file(kNewer) ? step.newer : file(kOlder) ? step.older : step.family14;
        EXPECT_EQ(write(step.reg, step.value), e.flags);
        if (e.width == 0) {
            expectNoFrames();
            continue;
        }
        EXPECT_EQ(cam->sensor->width, e.width);
        EXPECT_EQ(cam->sensor->height, e.height);
        if (step.imageType != 0) {
            EXPECT_EQ(cam->sensor->imageType, step.imageType);
            EXPECT_EQ(cam->sensor->zoomFactor, step.zoom);
        }
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
    // The resets left every register at its default.
    EXPECT_EQ(board->sensorRegister("COL_WINDOW_SIZE_REG"),
              GetRegisterDefault(cam, "COL_WINDOW_SIZE_REG"));
    EXPECT_EQ(board->sensorRegister("CONTEXT_CONTROL"), 0);
}

// --- an advanced program in force ---

// The sensor takes its contexts from an advanced program until CONTEXT_CONTROL is written or it
// is reset. Every write meanwhile is followed with the program's contexts: the resize and
// format registers of context B act while CONTEXT_CONTROL still names A, and any write of
// CONTEXT_CONTROL, even one that changes only the blanking selection, brings its contexts back.
TEST_P(SimSoc, WritesWhileAProgramIsInForceAreFollowed) {
    ASSERT_EQ(board->sensorRegister("CONTEXT_CONTROL"), 0);
    const uint32_t liveWidth = cam->sensor->width;
    const uint32_t liveHeight = cam->sensor->height;
    const auto agreeAndStream = [&] {
        EXPECT_TRUE(hostAndBoardAgree());
        EXPECT_TRUE(grabTwoFrames());
    };
    // Program 3 (video clip): resize and output context B, read mode A.
    EXPECT_EQ(write("PROGRAM_SELECT", 3), 0);
    agreeAndStream();
    EXPECT_EQ(writeField("PROGRAM_ADVANCE", "ADVANCE_1", 1), REGCHG_FORMAT_CHANGE);
    agreeAndStream();
    const uint32_t programHeight = cam->sensor->height;

    // The older header measures the resizer's zoom window (1280 at power-up) against the window
    // register + 1 (1280) less 8, and asks; the user goes ahead.
    const uint16_t asks = file(kOlder) ? REGCHG_WARN_UNSUPPORTED_COMBINATION : 0;
    EXPECT_EQ(writeField("HORIZ_SIZE_RESIZE_B", "HORIZ_SIZE", 320), REGCHG_FORMAT_CHANGE | asks);
    EXPECT_EQ(cam->sensor->width, file(kNewer) ? 312u : 320u);
    EXPECT_EQ(cam->sensor->height, programHeight);
    agreeAndStream();
    // Context A's resizer is not the one in use.
    EXPECT_EQ(writeField("HORIZ_SIZE_RESIZE_A", "HORIZ_SIZE", 400), asks);
    agreeAndStream();
    EXPECT_EQ(writeField("FORMAT_OUTPUT_CONTROL2B", "OUTPUT_MODE", 1), REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(cam->sensor->imageType, ZI_RGB565);
    agreeAndStream();
    EXPECT_EQ(writeField("FORMAT_OUTPUT_CONTROL2A", "OUTPUT_MODE", 1), 0);
    agreeAndStream();

    // A program above 4 does not exist: the sensor stays where it is.
    EXPECT_EQ(write("PROGRAM_SELECT", 5), 0);
    EXPECT_EQ(writeField("PROGRAM_ADVANCE", "ADVANCE_1", 1), REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(cam->sensor->imageType, ZI_RGB565);
    agreeAndStream();

    // The blanking selection alone ends the program: back to context A, as written above.
    EXPECT_EQ(writeField("CONTEXT_CONTROL", "HBLANK_SELECT", 1), REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(cam->sensor->imageType, ZI_RGB565);
    EXPECT_EQ(cam->sensor->width, file(kNewer) ? 392u : 400u);
    EXPECT_EQ(cam->sensor->height, liveHeight);
    agreeAndStream();
    // Without a program in force the blanking selection leaves the geometry alone.
    EXPECT_EQ(writeField("CONTEXT_CONTROL", "HBLANK_SELECT", 0), 0);
    agreeAndStream();

    // Program 2 (xenon: B everywhere), then a reset ends it and restores every register.
    EXPECT_EQ(write("PROGRAM_SELECT", 2), 0);
    EXPECT_EQ(writeField("PROGRAM_ADVANCE", "ADVANCE_1", 1), REGCHG_FORMAT_CHANGE);
    EXPECT_EQ(cam->sensor->width, file(kNewer) ? 312u : 320u);
    agreeAndStream();
    EXPECT_EQ(writeField("RESET_REG", "RESET", 1), REGCHG_NO_OUTPUT);
    expectNoFrames();
    EXPECT_EQ(writeField("RESET_REG", "RESET", 0), 69);
    EXPECT_EQ(cam->sensor->width, liveWidth);
    EXPECT_EQ(cam->sensor->height, liveHeight);
    EXPECT_EQ(cam->sensor->imageType, ZI_YCBCR);
    agreeAndStream();
}

// The flicker table as the Flicker page reads it: an index written the document's way, then the
// data (the first half from the sensor, the second through the cache, with the cache in use);
// also after a reset has put every register, the page select too, back to its power-on value,
// and with the colour pipe's page selected in between.
TEST_P(SimSoc, FlickerTableReadsBackAfterResetsAndPageChanges) {
    if (file(kFamily14)) {
        EXPECT_EQ(FindSensorRegister(cam, "FLICKER_INDEX"), nullptr); // family 14 has no table
        return;
    }
    ASSERT_EQ(cam->setMode(cam, ZI_USE_REG_CACHE, 1), 0);
    const auto& table = zi::sim::socFlickerTable();
    const auto expectEntry = [&](uint16_t index) {
        SCOPED_TRACE(testing::Message() << "entry " << index);
        EXPECT_EQ(write("FLICKER_INDEX", index), 0);
        EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_DATA", "DATA1", false), table[index] & 0xFF);
        EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_DATA", "DATA2", true), table[index] >> 8);
    };
    expectEntry(7);
    GetBitfieldValue(cam, "MODE_CONTROL", "", false); // another page selected in between
    expectEntry(29);
    EXPECT_EQ(writeField("RESET_REG", "SOC_RESET", 1), REGCHG_NO_OUTPUT);
    EXPECT_EQ(writeField("RESET_REG", "SOC_RESET", 0), 69);
    expectEntry(3);
    EXPECT_EQ(GetBitfieldValue(cam, "FLICKER_INDEX", "", false), 3);
}

// --- a seeded random walk ---

struct WalkField {
    const char* reg;
    const char* field; // "" for the whole register
    uint16_t low, high;
};

// Whole format-register values: YCbCr, the four RGB packings, processed Bayer, and raw output
// in two clocks and in one.
constexpr uint16_t kFormats[] = {0x0000, 0x0001, 0x0005, 0x0009, 0x000D, 0x0003, 0x0100, 0x0200};
constexpr uint16_t kFormatIndex = 0xFFFF; // a WalkField of this high bound picks from kFormats

const WalkField kWalkFields[] = {
    {"COL_WINDOW_SIZE_REG", "", 64, 520},
    {"ROW_WINDOW_SIZE_REG", "", 64, 420},
    {"READ_MODE_A", "COLUMN_SKIP", 0, 1},
    {"READ_MODE_A", "ROW_SKIP", 0, 1},
    {"READ_MODE_B", "COLUMN_SKIP", 0, 1},
    {"READ_MODE_B", "ROW_SKIP", 0, 1},
    {"READ_MODE_B", "COLUMN_SKIP_4X", 0, 1},
    {"READ_MODE_B", "ROW_SKIP_4X", 0, 1},
    {"READ_MODE_B", "OVER_SIZED", 0, 1},
    {"READ_MODE_B", "SHOW_BORDER", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_ROWS_NUM", 0, 15},
    {"DARK_ROWS_COLS_REG", "DARK_ROWS_ENABLE", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_COLS_SHOW", 0, 1},
    {"CONTEXT_CONTROL", "READ_MODE_CONTEXT", 0, 1},
    {"CONTEXT_CONTROL", "RESIZE_CONTEXT", 0, 1},
    {"CONTEXT_CONTROL", "OUTPUTFMTCTL_CONTEXT", 0, 1},
    {"HORIZ_SIZE_RESIZE_A", "HORIZ_SIZE", 0, 520},
    {"HORIZ_SIZE_RESIZE_B", "HORIZ_SIZE", 0, 520},
    {"VERT_SIZE_RESIZE_A", "VERT_SIZE", 0, 420},
    {"VERT_SIZE_RESIZE_B", "VERT_SIZE", 0, 420},
    {"HORIZ_ZOOM_RESIZE_A", "HORIZ_ZOOM", 16, 520},
    {"HORIZ_ZOOM_RESIZE_B", "HORIZ_ZOOM", 16, 520},
    {"VERT_ZOOM_RESIZE_A", "VERT_ZOOM", 16, 420},
    {"VERT_ZOOM_RESIZE_B", "VERT_ZOOM", 16, 420},
    {"FORMAT_OUTPUT_CONTROL2A", "", 0, kFormatIndex},
    {"FORMAT_OUTPUT_CONTROL2B", "", 0, kFormatIndex},
    {"FORMAT_OUTPUT_CONTROL2A", "", 0, kFormatIndex},
    {"FORMAT_OUTPUT_CONTROL2B", "", 0, kFormatIndex},
    {"FORMAT_OUTPUT_CONTROL2A", "BYPASS_10", 0, 1},
    {"FORMAT_OUTPUT_CONTROL2B", "BYPASS_IP", 0, 1},
    // The sequencer: a program selected (5 is none) and advanced, the contexts its
    // configuration chooses, and the flash state with its still grab.
    {"PROGRAM_SELECT", "", 0, 5},
    {"PROGRAM_ADVANCE", "ADVANCE_1", 1, 1},
    {"PROGRAM_ADVANCE", "ADVANCE_1", 1, 1},
    {"VIDEO_CLIP_CONFIG", "RESIZE_CONTEXT", 0, 1},
    {"VIDEO_CLIP_CONFIG", "OUTPUTFMTCTL_CONTEXT", 0, 1},
    {"SNAPSHOT_PROGRAM_CONFIG", "READ_MODE_CONTEXT", 0, 1},
    {"flash state", "", 0, 2},
    {"flash state", "", 0, 2},
};
constexpr const char* kFlashState = "flash state"; // 0 enter, 1 grab the stills, 2 leave

// After every write either the check asked for a confirmation (refused here, as a user who
// says no) or host and board agree and two frames arrive whole.
TEST_P(SimSoc, SeededRandomWalkKeepsHostAndBoardTogether) {
    // Small frames for the walk: windows and both resizers well inside the array. These first
    // writes are confirmed whatever the check says.
    for (const auto& [reg, value] :
         std::vector<std::pair<const char*, uint16_t>>{{"HORIZ_ZOOM_RESIZE_B", 400},
                                                       {"HORIZ_SIZE_RESIZE_B", 320},
                                                       {"VERT_ZOOM_RESIZE_B", 300},
                                                       {"VERT_SIZE_RESIZE_B", 240},
                                                       {"HORIZ_ZOOM_RESIZE_A", 480},
                                                       {"VERT_ZOOM_RESIZE_A", 360},
                                                       {"COL_WINDOW_SIZE_REG", 500},
                                                       {"ROW_WINDOW_SIZE_REG", 400}}) {
        write(reg, value);
    }
    ASSERT_TRUE(hostAndBoardAgree());

    unsigned seed = 26;
    for (const char* c = GetParam(); *c != '\0'; ++c)
        seed = seed * 31 + static_cast<unsigned char>(*c);
    std::mt19937 random(seed);
    int refused = 0;
    std::set<WireFormat> formats;
    std::set<std::pair<uint32_t, uint32_t>> sizes;
    for (int step = 0; step < 300; ++step) {
        const WalkField& f = kWalkFields[random() % std::size(kWalkFields)];
        const uint16_t value =
            f.high == kFormatIndex
                ? kFormats[random() % std::size(kFormats)]
                : static_cast<uint16_t>(f.low + random() % (f.high - f.low + 1u));
        SCOPED_TRACE(testing::Message()
                     << "step " << step << ": " << f.reg << "." << f.field << " = " << value);
        if (std::strcmp(f.reg, kFlashState) == 0) {
            flashStep(value, static_cast<uint32_t>(random() % 3));
            ASSERT_TRUE(hostAndBoardAgree());
            ASSERT_TRUE(grabTwoFrames());
            continue;
        }
        const zi_sensor_t before = *cam->sensor;
        const StreamLayout layout = board->streamLayout();
        const uint16_t flags =
            *f.field == '\0' ? write(f.reg, value, true) : writeField(f.reg, f.field, value, true);
        if (flags & kWarnings) {
            ++refused;
            EXPECT_EQ(std::memcmp(&before, cam->sensor, sizeof before), 0);
            expectSameLayout(layout, board->streamLayout());
            continue;
        }
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
        formats.insert(board->streamLayout().format);
        sizes.emplace(cam->sensor->width, cam->sensor->height);
    }
    // The walk went through both kinds of writes, raw and processed formats and many sizes.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 150);
    EXPECT_GE(formats.size(), 5u);
    EXPECT_GE(sizes.size(), 15u);
}

// --- the flash state round trip ---

TEST_P(SimSoc, FlashStateRoundTrip) {
    // Entering: PROGRAM_SELECT := 2 (xenon: every context B). Selecting a program changes
    // nothing on the sensor yet, so the host stays with the frames the sensor sends.
    auto list = std::make_unique<zi_regList_t>();
    ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 1, 1, 1.0f, 1.0f, list.get()));
    ASSERT_EQ(list->count, 1);
    applyList(*list);
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());

    // The stills advance the program, and the host takes its geometry with the sensor. Room is
    // made for frames of any size the sensor can send.
    const uint32_t room = 4u << 20;
    std::vector<uint8_t> stills(2 * size_t{room});
    uint8_t good = 0;
    EXPECT_EQ(SensorGrabStillFrames(cam, stills.data(), room, 1, 2, &good), 0);
    EXPECT_EQ(good, 2);
    EXPECT_EQ(board->sensorRegister("PROGRAM_ADVANCE"), 0); // the advance clears itself
    EXPECT_EQ(cam->sensor->width, file(kFamily14) ? 640u : 1280u);
    EXPECT_EQ(cam->sensor->height, file(kFamily14) ? 480u : 1024u);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());

    // Leaving: back to CONTEXT_CONTROL's contexts on both sides.
    ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 0, 1, 0.0f, 0.0f, list.get()));
    applyList(*list);
    EXPECT_EQ(cam->sensor->width, 640u);
    EXPECT_EQ(cam->sensor->height, 480u);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());

    // A second still into room for the live frames only: the program's larger frame does not
    // fit, and the grab is refused before anything reaches the sensor. The program is not
    // advanced, the board sends the live frames and the host still expects them.
    ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 1, 2, 1.0f, 1.0f, list.get()));
    applyList(*list);
    ASSERT_TRUE(hostAndBoardAgree());
    const uint32_t liveBytes = cam->sensor->bufferSize;
    const uint32_t stillBytes = SensorStillFrameBytes(cam);
    // Family 14's context B is as large as its context A.
    EXPECT_EQ(stillBytes > liveBytes, !file(kFamily14));
    if (!file(kFamily14)) {
        const zi_sensor_t record = *cam->sensor;
        const StreamLayout layout = board->streamLayout();
        const uint64_t sent = board->framesSent();
        board->startRequestLog();
        const int32_t second = SensorGrabStillFrames(cam, stills.data(), liveBytes, 2, 1, &good);
        const std::vector<zi::sim::LoggedRequest> requests = board->takeRequestLog();
        EXPECT_EQ(second, ZI_GRAB_BUFFER_TOO_SMALL);
        EXPECT_EQ(good, 0);
        for (const zi::sim::LoggedRequest& r : requests) {
            // No register of the sensor written, singly or in a burst (the board's own FPGA may
            // be told the transfer it tried).
            const bool write = r.request == 0xFB || r.request == 0xF1;
            EXPECT_FALSE(write && (r.value >> 8) == cam->sensor->shipAddr)
                << std::hex << "request 0x" << int{r.request} << " value 0x" << r.value;
        }
        EXPECT_EQ(board->framesSent(), sent);
        EXPECT_EQ(std::memcmp(&record, cam->sensor, sizeof record), 0);
        expectSameLayout(layout, board->streamLayout());
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }
    // Room for the still's frame, as the still capture makes it: the grab takes the program.
    EXPECT_EQ(SensorGrabStillFrames(cam, stills.data(), stillBytes, 2, 1, &good), 0);
    EXPECT_EQ(good, 1);
    EXPECT_EQ(cam->sensor->bufferSize, stillBytes);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
    ASSERT_TRUE(SensorSetFlashWhiteBalance(cam, 0, 2, 0.0f, 0.0f, list.get()));
    applyList(*list);
    ASSERT_TRUE(hostAndBoardAgree());
    ASSERT_TRUE(grabTwoFrames());
}

// --- no frames while the sensor rests ---

TEST_P(SimSoc, NoFramesWhileTheSensorRests) {
    // Every revision, the first one too, rests in standby, with its output or chip disabled,
    // its pixel clock gated, in soft standby and in snapshot mode, and the host is told.
    const struct {
        const char* reg;
        uint16_t on, off;
    } cases[] = {
        {"RESET_REG", 0x000C, 0x0008},        {"RESET_REG", 0x0018, 0x0008},
        {"RESET_REG", 0x0000, 0x0008},        {"FORMAT_CONTROL", 0x0800, 0x0000},
        {"GLOBAL_CLK_CNTRL", 0x0001, 0x0000}, {"READ_MODE_A", 0x0008, 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reg << " = 0x" << std::hex << c.on);
        EXPECT_EQ(write(c.reg, c.on), NO);
        expectNoFrames();
        EXPECT_EQ(write(c.reg, c.off), REGCHG_APPLY_AFTER_WRITE);
        ASSERT_TRUE(hostAndBoardAgree());
        ASSERT_TRUE(grabTwoFrames());
    }

    // Snapshot mode sends one frame per restart (which clears itself) or trigger.
    write("READ_MODE_A", 0x0008);
    std::vector<uint8_t> frame(cam->sensor->bufferSize);
    const auto grab = [&] {
        return cam->grabFrame(cam, frame.data(), static_cast<uint32_t>(frame.size()));
    };
    EXPECT_NE(grab(), 0);
    EXPECT_EQ(write("RESTART_REG", 0x0001), 0);
    EXPECT_EQ(board->sensorRegister("RESTART_REG"), 0);
    EXPECT_EQ(grab(), 0);
    EXPECT_NE(grab(), 0);
    ASSERT_TRUE(board->withOutputModel([](zi::sim::OutputModel& m) { m.triggerSnapshot(); }));
    EXPECT_EQ(grab(), 0);
    EXPECT_NE(grab(), 0);
    write("READ_MODE_A", 0x0000);
    ASSERT_TRUE(grabTwoFrames());
}

// --- the defect buffer, the AWB zone size and the event log on the board ---

std::vector<zi::sim::DefectEntry> boardDefects(zi::sim::SimBoard& board) {
    std::vector<zi::sim::DefectEntry> entries;
    board.withOutputModel([&](zi::sim::OutputModel& m) { entries = m.defectBuffer()->entries(); });
    return entries;
}

TEST_P(SimSoc, DefectBufferRoundTrip) {
    std::vector<uint16_t> first(130), second(130);
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<uint16_t>(7 * i + 3);
        second[i] = static_cast<uint16_t>(2000 - 11 * i);
    }
    for (uint16_t count : {0, 5, 128, 129}) {
        SCOPED_TRACE(count);
        // The page's "Clear Defect Buffer".
        SetBitfieldByName(cam, "DEFECT_BUF_CLEAR", "CLEAR_BUFFER", 1);
        SetBitfieldByName(cam, "DEFECT_BUF_CLEAR", "CLEAR_BUFFER", 0);
        const uint16_t kept = std::min<uint16_t>(count, kSocDefectBufferEntries);
        EXPECT_EQ(SensorWriteDefectBuffer(cam, count, first.data(), second.data()), kept);
        const std::vector<zi::sim::DefectEntry> onBoard = boardDefects(*board);
        ASSERT_EQ(onBoard.size(), kept);
        for (size_t i = 0; i < kept; ++i)
            EXPECT_EQ(onBoard[i], (zi::sim::DefectEntry{first[i], second[i], 3})) << i;

        uint16_t read = 999;
        std::vector<uint16_t> x(128), y(128), kind(128);
        SensorReadDefectBuffer(cam, &read, x.data(), y.data(), kind.data());
        ASSERT_EQ(read, kept);
        for (size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(x[i], first[i]);
            EXPECT_EQ(y[i], second[i]);
            EXPECT_EQ(kind[i], 3);
        }
    }
}

TEST_P(SimSoc, DefectBufferReadsFiveEntriesAsThreeWords) {
    ASSERT_TRUE(board->withOutputModel([](zi::sim::OutputModel& m) {
        m.defectBuffer()->load({{1, 2, 0}, {3, 4, 1}, {5, 6, 2}, {7, 8, 3}, {9, 10, 1}});
    }));
    board->startRequestLog();
    uint16_t count = 0;
    std::vector<uint16_t> x(128), y(128), kind(128);
    SensorReadDefectBuffer(cam, &count, x.data(), y.data(), kind.data());
    ASSERT_EQ(count, 5);
    EXPECT_EQ((std::vector<uint16_t>(x.begin(), x.begin() + 5)),
              (std::vector<uint16_t>{1, 3, 5, 7, 9}));
    EXPECT_EQ((std::vector<uint16_t>(kind.begin(), kind.begin() + 5)),
              (std::vector<uint16_t>{0, 1, 2, 3, 1}));
    // Three requests, each raised and withdrawn: six writes of the request register.
    const uint8_t requestAddress = FindSensorRegister(cam, "DEFECT_BUF_RDWR_REQUEST")->reg_addr;
    int requestWrites = 0;
    for (const zi::sim::LoggedRequest& r : board->takeRequestLog()) {
        const bool write = r.request == 0xFB || r.request == 0xF1;
        if (write && (r.value & 0xFF) == requestAddress)
            ++requestWrites;
    }
    EXPECT_EQ(requestWrites, 6);
}

// A missed acknowledgement: the read reports the entries it got and withdraws its request; the
// write reports the entries the sensor took.
TEST_P(SimSoc, DefectBufferWithheldAcknowledgements) {
    ASSERT_TRUE(board->withOutputModel([](zi::sim::OutputModel& m) {
        m.defectBuffer()->load({{1, 2, 0}, {3, 4, 1}, {5, 6, 2}, {7, 8, 3}, {9, 10, 1}});
        m.defectBuffer()->withholdAcknowledgements(1);
    }));
    uint16_t count = 0;
    std::vector<uint16_t> x(128), y(128), kind(128);
    SensorReadDefectBuffer(cam, &count, x.data(), y.data(), kind.data());
    ASSERT_EQ(count, 3); // the first pair went by unacknowledged
    EXPECT_EQ((std::vector<uint16_t>(x.begin(), x.begin() + 3)), (std::vector<uint16_t>{5, 7, 9}));
    EXPECT_EQ(board->sensorRegister("DEFECT_BUF_RDWR_REQUEST"), 0);
    EXPECT_EQ(board->sensorRegister("DEFECT_BUF_DEFECT_COUNT"), 5);

    SetBitfieldByName(cam, "DEFECT_BUF_CLEAR", "CLEAR_BUFFER", 1);
    board->withOutputModel(
        [](zi::sim::OutputModel& m) { m.defectBuffer()->withholdAcknowledgements(1); });
    const uint16_t a[5] = {11, 12, 13, 14, 15};
    const uint16_t b[5] = {21, 22, 23, 24, 25};
    EXPECT_EQ(SensorWriteDefectBuffer(cam, 5, a, b), 3);
    const std::vector<zi::sim::DefectEntry> onBoard = boardDefects(*board);
    ASSERT_EQ(onBoard.size(), 3u);
    EXPECT_EQ(onBoard[0], (zi::sim::DefectEntry{13, 23, 3}));
    EXPECT_EQ(board->sensorRegister("DEFECT_BUF_RDWR_REQUEST"), 0);
}

TEST_P(SimSoc, AwbZoneSizeFromTheSensor) {
    uint8_t width = 0, height = 0;
    SensorGetAwbZoneSize(cam, &width, &height);
    EXPECT_EQ(width, 16); // zone 4, shifts 3
    EXPECT_EQ(height, 16);
    ASSERT_TRUE(board->setSensorRegister("AWB_INTERNAL_STATE_REG", 0x000F));
    ASSERT_TRUE(board->setSensorRegister("ZOOM_XSIZE", 2));  // 2^16
    ASSERT_TRUE(board->setSensorRegister("ZOOM_YSIZE", 10)); // 2^8 = 256
    SensorGetAwbZoneSize(cam, &width, &height);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    ASSERT_TRUE(board->setSensorRegister("AWB_INTERNAL_STATE_REG", 0x0000));
    ASSERT_TRUE(board->setSensorRegister("ZOOM_XSIZE", 4)); // 1/2
    SensorGetAwbZoneSize(cam, &width, &height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class LogFile {
public:
    LogFile() : path_(testing::TempDir() + "sim_soc_boardlog.txt") {}
    ~LogFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST_P(SimSoc, EventLogDumpOfALoadedLog) {
    using Entry = zi::sim::SocEventLog::Entry;
    LogFile log;
    board->withOutputModel([](zi::sim::OutputModel& m) { m.eventLog()->load({Entry{0, 0}}); });
    ASSERT_EQ(DumpSocEventLog(cam, log.path().c_str()), SocLogStatus::Ok);
    EXPECT_EQ(readLines(log.path()),
              (std::vector<std::string>{"Frame 0: Tag= END_LOG, SrcPage= SENSOR, OpCode= READ, "
                                        "DstPage= SENSOR, Addr= 0x0, Data= 0x0"}));

    board->withOutputModel([](zi::sim::OutputModel& m) {
        m.eventLog()->load({{0xC000, 1}, {0xC000, 2}, {0x4A12, 0xBEEF}});
    });
    ASSERT_EQ(DumpSocEventLog(cam, log.path().c_str()), SocLogStatus::Ok);
    const std::vector<std::string> lines = readLines(log.path());
    ASSERT_EQ(lines.size(), 4u); // the device answers END_LOG past the last entry
    EXPECT_EQ(lines[2], "Frame 2: Tag= RESERVED, SrcPage= CAMERACTRL, OpCode= READ, "
                        "DstPage= CAMERACTRL, Addr= 0x12, Data= 0xbeef");
    EXPECT_EQ(lines[3].substr(0, 22), "Frame 2: Tag= END_LOG,");
}

// The log records the sensor's register writes from its start, with a NEW_FRAME tag on the
// first write after a frame; the stop command writes "boardlog.txt" in the working directory.
TEST_P(SimSoc, EventLogRecordsRegisterWrites) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / "sim_soc_event_log";
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    ASSERT_EQ(SocEventLogCommand(cam, 1), SocLogStatus::Ok);
    write("INTEG_TIME_REG", 0x0123);
    ASSERT_TRUE(grabTwoFrames());
    write("INTEG_TIME_REG", 0x0234);
    const SocLogStatus status = SocEventLogCommand(cam, 2);
    const std::vector<std::string> lines = readLines((folder / "boardlog.txt").string());
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);

    ASSERT_EQ(status, SocLogStatus::Ok);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Frame 0: Tag= FRAME_UNCHANGED, SrcPage= CAMERACTRL, OpCode= WRITE, "
                        "DstPage= SENSOR, Addr= 0x9, Data= 0x123"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Frame 1: Tag= NEW_FRAME, SrcPage= CAMERACTRL, OpCode= WRITE, "
                        "DstPage= SENSOR, Addr= 0x9, Data= 0x234"),
              lines.end());
    EXPECT_EQ(lines.back().substr(0, 22), "Frame 1: Tag= END_LOG,");
}

INSTANTIATE_TEST_SUITE_P(ThreeHeaders, SimSoc, ::testing::Values(kNewer, kOlder, kFamily14),
                         [](const auto& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
