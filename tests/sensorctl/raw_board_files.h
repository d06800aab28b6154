// The nine raw Bayer files of families 9, 7, 11, 4, 3, 17, 13, 2 and 1 on their simulated
// boards: a table of writes per module with the sizes worked out by hand, the fields of a seeded
// walk, and the fixture both board suites use.
#pragma once

#include "sim_board_session.h"
#include <sensorctl/register_change.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace raw_board {

inline constexpr uint16_t FC = REGCHG_FORMAT_CHANGE;
inline constexpr uint16_t WC = REGCHG_WARN_UNSUPPORTED_COMBINATION;
inline constexpr uint16_t WV = REGCHG_WARN_UNSUPPORTED_VALUE;
inline constexpr uint16_t NO = REGCHG_NO_OUTPUT;
inline constexpr uint16_t AFTER = REGCHG_APPLY_AFTER_WRITE;
inline constexpr uint16_t RESET_RELEASED = 69;

struct Expected {
    uint16_t flags;
    uint32_t width, height; // both 0: the sensor sends no frames
};

// One write of a table shared by two files of one module (the second column is the other file;
// a file of its own fills both alike).
struct Step {
    const char* reg;
    uint16_t value;
    Expected first, second;
    int32_t imageType = 0; // 0: not checked
    int32_t zoom = 1;
};

using zi::testsupport::WalkField;

struct BoardFile {
    const char* file;
    bool second; // takes the second column of its table
    // Some writes of the walk ask for a confirmation (family 4 flags no zoom pair, and no
    // window of its walk is empty; family 1 flags nothing).
    bool walkAsks;
    std::vector<Step> steps;
    // Writes that make the frames of the walk small, confirmed whatever the check says.
    std::vector<std::pair<const char*, uint16_t>> walkStart;
    std::vector<WalkField> walk;
};

// --- families 9 and 7 (defaults: window registers 1599 x 1199 and 1279 x 1023, the size less
// one; 10-bit samples) ---

inline const std::vector<Step> kSkipStrobeSteps = {
    {.reg = "COL_WINDOW_SIZE_REG",
     .value = 1279,
     .first = {FC, 1280, 1200},
     .second = {0, 1280, 1024}},
    {.reg = "ROW_WINDOW_SIZE_REG",
     .value = 1023,
     .first = {FC, 1280, 1024},
     .second = {0, 1280, 1024}},
    {.reg = "READ_MODE_2", .value = 0x0010, .first = {FC, 640, 1024}, .second = {FC, 640, 1024}},
    {.reg = "READ_MODE_2", .value = 0x0018, .first = {FC, 640, 512}, .second = {FC, 640, 512}},
    {.reg = "READ_MODE_2", .value = 0x0098, .first = {FC, 640, 527}, .second = {FC, 640, 527}},
    // Skip and dark rows changing in one write: every step takes the bits after the write.
    {.reg = "READ_MODE_2", .value = 0x0000, .first = {FC, 1280, 1024}, .second = {FC, 1280, 1024}},
    {.reg = "READ_MODE_2", .value = 0x0088, .first = {FC, 1280, 527}, .second = {FC, 1280, 527}},
    {.reg = "READ_MODE_2", .value = 0x0000, .first = {FC, 1280, 1024}, .second = {FC, 1280, 1024}},
    {.reg = "READ_MODE_1", .value = 0x0004, .first = {FC, 320, 1024}, .second = {FC, 320, 1024}},
    {.reg = "READ_MODE_1", .value = 0x000C, .first = {FC, 320, 256}, .second = {FC, 320, 256}},
    // Two of the 4x/8x bits: confirmed here; the sensor skips by 8.
    {.reg = "READ_MODE_1",
     .value = 0x003C,
     .first = {FC | WV, 160, 128},
     .second = {FC | WV, 160, 128}},
    {.reg = "READ_MODE_1",
     .value = 0x0030,
     .first = {FC | WV, 160, 128},
     .second = {FC | WV, 160, 128}},
    {.reg = "READ_MODE_2",
     .value = 0x0010,
     .first = {FC | WC, 160, 128},
     .second = {FC | WC, 160, 128}},
    {.reg = "READ_MODE_1",
     .value = 0x0000,
     .first = {FC | WC, 640, 1024},
     .second = {FC | WC, 640, 1024}},
    {.reg = "READ_MODE_2", .value = 0x0000, .first = {FC, 1280, 1024}, .second = {FC, 1280, 1024}},
    // An odd width: family 9 asks; family 7 does not.
    {.reg = "COL_WINDOW_SIZE_REG",
     .value = 638,
     .first = {FC | WV, 639, 1024},
     .second = {FC, 639, 1024}},
    {.reg = "READ_MODE_2", .value = 0x0008, .first = {FC, 639, 512}, .second = {FC, 639, 512}},
    {.reg = "ROW_WINDOW_SIZE_REG",
     .value = 1024,
     .first = {FC, 639, 513},
     .second = {FC, 639, 513}},
    // Columns skipped from an odd 639: family 7 rounds up.
    {.reg = "READ_MODE_2", .value = 0x0018, .first = {FC, 319, 513}, .second = {FC, 320, 513}},
    {.reg = "READ_MODE_1",
     .value = 0x0020,
     .first = {FC | WC, 319, 129},
     .second = {FC | WC, 320, 129}},
    {.reg = "READ_MODE_1",
     .value = 0x0000,
     .first = {FC | WC, 319, 513},
     .second = {FC | WC, 320, 513}},
    {.reg = "CONTROL_MODE_REG", .value = 0x0000, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "CONTROL_MODE_REG",
     .value = 0x0002,
     .first = {AFTER, 319, 513},
     .second = {AFTER, 320, 513}},
    {.reg = "READ_MODE_1", .value = 0x0100, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "READ_MODE_1",
     .value = 0x0000,
     .first = {AFTER, 319, 513},
     .second = {AFTER, 320, 513}},
    {.reg = "RESET_REG", .value = 0x0001, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0000,
     .first = {RESET_RELEASED, 1600, 1200},
     .second = {RESET_RELEASED, 1280, 1024}},
};

inline const std::vector<WalkField> kSkipStrobeWalk = {
    {"COL_WINDOW_SIZE_REG", "", 63, 700},   {"ROW_WINDOW_SIZE_REG", "", 63, 560},
    {"READ_MODE_1", "COLUMN_SKIP_4", 0, 1}, {"READ_MODE_1", "COLUMN_SKIP_8", 0, 1},
    {"READ_MODE_1", "ROW_SKIP_4", 0, 1},    {"READ_MODE_1", "ROW_SKIP_8", 0, 1},
    {"READ_MODE_2", "COLUMN_SKIP", 0, 1},   {"READ_MODE_2", "ROW_SKIP", 0, 1},
    {"READ_MODE_2", "DARK_ROWS", 0, 1},     {"READ_MODE_2", "", 0, 0xFF},
};

// --- families 11 and 4 (defaults: window 1280 x 1024, the size itself; context A; 8 bits) ---

inline const std::vector<Step> kTwoContextSteps = {
    {.reg = "COL_WINDOW_SIZE_REG",
     .value = 1284,
     .first = {FC, 1284, 1024},
     .second = {FC, 1284, 1024}},
    // 4x column skip in context A: family 11 whole pairs, family 4 321 rounded up to 322.
    {.reg = "READ_MODE_B", .value = 0x0008, .first = {FC, 320, 1024}, .second = {FC, 322, 1024}},
    {.reg = "READ_MODE_A", .value = 0x0002, .first = {FC, 320, 512}, .second = {FC, 322, 512}},
    // Dark pixels: 20 columns and DARK_ROWS_NUM + 1 rows; family 4 22 and DARK_ROWS_NUM + 5.
    {.reg = "DARK_ROWS_COLS_REG",
     .value = 0x0333,
     .first = {FC, 340, 516},
     .second = {FC, 344, 520}},
    // An over-sized window whose border is not shown reads more dark pixels.
    {.reg = "READ_MODE_B", .value = 0x0088, .first = {FC, 340, 520}, .second = {FC, 348, 528}},
    {.reg = "READ_MODE_B", .value = 0x0188, .first = {FC, 348, 524}, .second = {FC, 352, 528}},
    {.reg = "READ_MODE_B",
     .value = 0x01A8,
     .first = {FC, 348, 524},
     .second = {FC, 352, 528},
     .imageType = ZI_BAYER_8_ZOOM2,
     .zoom = 2},
    // Both zoom bits: family 11 asks, family 4 does not; zoom by 2 stands.
    {.reg = "READ_MODE_B",
     .value = 0x01E8,
     .first = {FC | WV, 348, 524},
     .second = {FC, 352, 528},
     .imageType = ZI_BAYER_8_ZOOM2,
     .zoom = 2},
    {.reg = "READ_MODE_B",
     .value = 0x01C8,
     .first = {FC | WV, 348, 524},
     .second = {FC, 352, 528},
     .imageType = ZI_BAYER_8_ZOOM4,
     .zoom = 4},
    {.reg = "READ_MODE_B",
     .value = 0x0188,
     .first = {FC, 348, 524},
     .second = {FC, 352, 528},
     .imageType = ZI_BAYER_8},
    {.reg = "CONTEXT_CONTROL",
     .value = 0x0008,
     .first = {FC, 348, 1036},
     .second = {FC, 352, 1040}},
    {.reg = "READ_MODE_B", .value = 0x0189, .first = {FC, 670, 1036}, .second = {FC, 672, 1040}},
    // Context A is not live: its skip is not followed; snapshot mode stops the frames.
    {.reg = "READ_MODE_A", .value = 0x0008, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "READ_MODE_A",
     .value = 0x0000,
     .first = {AFTER, 670, 1036},
     .second = {AFTER, 672, 1040}},
    {.reg = "ROW_WINDOW_SIZE_REG", .value = 800, .first = {FC, 670, 812}, .second = {FC, 672, 816}},
    {.reg = "DARK_ROWS_COLS_REG",
     .value = 0x0000,
     .first = {FC, 650, 808},
     .second = {FC, 650, 808}},
    {.reg = "CONTEXT_CONTROL", .value = 0x0000, .first = {FC, 328, 808}, .second = {FC, 330, 808}},
    {.reg = "RESET_REG", .value = 0x000C, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "RESET_REG", .value = 0x0008, .first = {AFTER, 328, 808}, .second = {AFTER, 330, 808}},
    {.reg = "RESET_REG", .value = 0x0001, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0008,
     .first = {RESET_RELEASED, 1280, 1024},
     .second = {RESET_RELEASED, 1280, 1024},
     .imageType = ZI_BAYER_8},
};

inline const std::vector<WalkField> kTwoContextWalk = {
    {"COL_WINDOW_SIZE_REG", "", 64, 700},
    {"ROW_WINDOW_SIZE_REG", "", 64, 560},
    {"READ_MODE_A", "COLUMN_SKIP", 0, 1},
    {"READ_MODE_A", "ROW_SKIP", 0, 1},
    {"READ_MODE_B", "COLUMN_SKIP", 0, 1},
    {"READ_MODE_B", "ROW_SKIP", 0, 1},
    {"READ_MODE_B", "COLUMN_SKIP_4X", 0, 1},
    {"READ_MODE_B", "ROW_SKIP_4X", 0, 1},
    {"READ_MODE_B", "OVER_SIZED", 0, 1},
    {"READ_MODE_B", "SHOW_BORDER", 0, 1},
    {"READ_MODE_B", "DIGITAL_ZOOM_BY2", 0, 1},
    {"READ_MODE_B", "DIGITAL_ZOOM_BY4", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_ROWS_NUM", 0, 15},
    {"DARK_ROWS_COLS_REG", "DARK_ROWS_ENABLE", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_ROWS_SHOW", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_COLS_ENABLE", 0, 1},
    {"DARK_ROWS_COLS_REG", "DARK_COLS_SHOW", 0, 1},
    {"CONTEXT_CONTROL", "READ_MODE_CONTEXT", 0, 1},
};

// --- families 3 and 17 (defaults: window registers 639 x 479 and 1279 x 1023; 10 bits) ---

inline const std::vector<Step> kDecimatingSteps = {
    {.reg = "ZOOM_DECIMATE", .value = 0x0001, .first = {FC, 320, 240}, .second = {FC, 640, 512}},
    // 2 x floor(640 / 4) = 320, doubled by the zoom.
    {.reg = "ZOOM_DECIMATE",
     .value = 0x0009,
     .first = {FC, 640, 480},
     .second = {FC, 1280, 1024},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2},
    {.reg = "READ_MODE_REG", .value = 0x0004, .first = {FC, 640, 484}, .second = {FC, 1280, 1028}},
    // From zoom by 2 to zoom by 4 counts both bits.
    {.reg = "ZOOM_DECIMATE",
     .value = 0x0012,
     .first = {FC | WV, 640, 484},
     .second = {FC | WV, 1280, 1028},
     .imageType = ZI_BAYER_10_ZOOM4,
     .zoom = 4},
    {.reg = "READ_MODE_REG",
     .value = 0x0005,
     .first = {FC | WC, 1280, 484},
     .second = {FC | WC, 2560, 1028}},
    {.reg = "ZOOM_DECIMATE",
     .value = 0x0000,
     .first = {FC, 320, 484},
     .second = {FC, 640, 1028},
     .imageType = ZI_BAYER_10},
    // 479 with the row skip and dark rows: 240 + 4.
    {.reg = "READ_MODE_REG", .value = 0x0007, .first = {FC, 320, 244}, .second = {FC, 640, 516}},
    {.reg = "ROW_WINDOW_SIZE_REG", .value = 399, .first = {FC, 320, 204}, .second = {FC, 640, 204}},
    {.reg = "PIXCLK_SPEED_CTRL_REG",
     .value = 30,
     .first = {WV, 320, 204},
     .second = {WV, 640, 204}},
    {.reg = "PIXCLK_SPEED_CTRL_REG", .value = 29, .first = {0, 320, 204}, .second = {0, 640, 204}},
    {.reg = "ZOOM_DECIMATE",
     .value = 0x0007,
     .first = {FC | WV, 320, 204},
     .second = {FC | WV, 640, 204}},
    {.reg = "READ_MODE_REG", .value = 0x0000, .first = {FC, 80, 50}, .second = {FC, 160, 50}},
    {.reg = "CONTROL_MODE_REG", .value = 0x0000, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "CONTROL_MODE_REG",
     .value = 0x0002,
     .first = {AFTER, 80, 50},
     .second = {AFTER, 160, 50}},
    {.reg = "RESET_REG", .value = 0x0001, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0000,
     .first = {RESET_RELEASED, 640, 480},
     .second = {RESET_RELEASED, 1280, 1024},
     .imageType = ZI_BAYER_10},
};

inline const std::vector<WalkField> kDecimatingWalk = {
    {"COL_WINDOW_SIZE_REG", "", 63, 700},        {"ROW_WINDOW_SIZE_REG", "", 63, 560},
    {"READ_MODE_REG", "COLUMN_SKIP", 0, 1},      {"READ_MODE_REG", "ROW_SKIP", 0, 1},
    {"READ_MODE_REG", "DARK_ROWS", 0, 1},        {"ZOOM_DECIMATE", "DECIMATE_2", 0, 1},
    {"ZOOM_DECIMATE", "DECIMATE_4", 0, 1},       {"ZOOM_DECIMATE", "DECIMATE_8", 0, 1},
    {"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY2", 0, 1}, {"ZOOM_DECIMATE", "DIGITAL_ZOOM_BY4", 0, 1},
};

// --- family 13 (defaults: window 1280 x 1024, the size itself; DATA_COMPRESSION 2, 10 bits) ---

inline const std::vector<Step> kBinningSteps = {
    {.reg = "COL_WINDOW_SIZE_REG",
     .value = 1286,
     .first = {FC, 1286, 1024},
     .second = {FC, 1286, 1024}},
    // (1286 + 18) / 2.
    {.reg = "READ_MODE_REG", .value = 0x000D, .first = {FC, 652, 1024}, .second = {FC, 652, 1024}},
    {.reg = "ROW_WINDOW_SIZE_REG",
     .value = 1030,
     .first = {FC, 652, 1030},
     .second = {FC, 652, 1030}},
    {.reg = "READ_MODE_REG", .value = 0x00DD, .first = {FC, 652, 518}, .second = {FC, 652, 518}},
    // 1030 / 2 = 515, halved to 257, plus 3.
    {.reg = "CONTROL_MODE_REG", .value = 0x0001, .first = {FC, 652, 260}, .second = {FC, 652, 260}},
    {.reg = "CONTROL_MODE_REG", .value = 0x0003, .first = {FC, 652, 518}, .second = {FC, 652, 518}},
    {.reg = "CONTROL_MODE_REG", .value = 0x0000, .first = {FC, 652, 518}, .second = {FC, 652, 518}},
    // Both row binnings: binned by 2 with 3 dark rows, one count for every rule.
    {.reg = "READ_MODE_REG", .value = 0x00FD, .first = {FC, 652, 518}, .second = {FC, 652, 518}},
    {.reg = "READ_MODE_REG", .value = 0x00ED, .first = {FC, 652, 259}, .second = {FC, 652, 259}},
    {.reg = "DATA_COMPRESSION",
     .value = 0,
     .first = {FC, 652, 259},
     .second = {FC, 652, 259},
     .imageType = ZI_BAYER_8},
    // A compression the host cannot follow is asked about; confirmed, 8-bit samples stay.
    {.reg = "DATA_COMPRESSION",
     .value = 1,
     .first = {FC | WV, 652, 259},
     .second = {FC | WV, 652, 259},
     .imageType = ZI_BAYER_8},
    {.reg = "DATA_COMPRESSION",
     .value = 3,
     .first = {FC, 652, 259},
     .second = {FC, 652, 259},
     .imageType = ZI_BAYER_10},
    {.reg = "READ_MODE_REG", .value = 0x0022, .first = {FC, 321, 257}, .second = {FC, 321, 257}},
    {.reg = "RESET_REG", .value = 0x0001, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0000,
     .first = {RESET_RELEASED, 1280, 1024},
     .second = {RESET_RELEASED, 1280, 1024},
     .imageType = ZI_BAYER_10},
};

inline const std::vector<WalkField> kBinningWalk = {
    {"COL_WINDOW_SIZE_REG", "", 64, 700},      {"ROW_WINDOW_SIZE_REG", "", 64, 560},
    {"READ_MODE_REG", "BIN2_COL", 0, 1},       {"READ_MODE_REG", "BIN4_COL", 0, 1},
    {"READ_MODE_REG", "READ_DARK_COLS", 0, 1}, {"READ_MODE_REG", "SHOW_DARK_COLS", 0, 1},
    {"READ_MODE_REG", "BIN2_ROW", 0, 1},       {"READ_MODE_REG", "BIN4_ROW", 0, 1},
    {"READ_MODE_REG", "READ_DARK_ROWS", 0, 1}, {"READ_MODE_REG", "SHOW_DARK_ROWS", 0, 1},
    {"CONTROL_MODE_REG", "SCAN_MODE", 0, 3},   {"DATA_COMPRESSION", "", 0, 3},
};

// --- family 2 (defaults: window registers 639 x 479; 10 bits) ---

inline const std::vector<Step> kZoomingSteps = {
    // 479 with the row skip and dark rows: 240 + 7.
    {.reg = "READ_MODE_REG", .value = 0x0006, .first = {FC, 640, 247}, .second = {FC, 640, 247}},
    // The zoom takes the place of the skip: 960 + 7.
    {.reg = "DIGITAL_ZOOM",
     .value = 0x0001,
     .first = {FC | WC, 1280, 967},
     .second = {FC | WC, 1280, 967},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2},
    {.reg = "DIGITAL_ZOOM",
     .value = 0x0003,
     .first = {FC | WC | WV, 1280, 967},
     .second = {FC | WC | WV, 1280, 967},
     .imageType = ZI_BAYER_10_ZOOM2,
     .zoom = 2},
    {.reg = "COL_WINDOW_SIZE_REG", .value = 319, .first = {FC, 640, 967}, .second = {FC, 640, 967}},
    {.reg = "DIGITAL_ZOOM",
     .value = 0x0002,
     .first = {FC | WC, 1280, 1927},
     .second = {FC | WC, 1280, 1927},
     .imageType = ZI_BAYER_10_ZOOM4,
     .zoom = 4},
    {.reg = "READ_MODE_REG",
     .value = 0x0001,
     .first = {FC | WC, 1280, 1920},
     .second = {FC | WC, 1280, 1920}},
    {.reg = "DIGITAL_ZOOM",
     .value = 0x0000,
     .first = {FC, 160, 480},
     .second = {FC, 160, 480},
     .imageType = ZI_BAYER_10},
    {.reg = "PIXCLK_SPEED_CTRL_REG",
     .value = 31,
     .first = {WV, 160, 480},
     .second = {WV, 160, 480}},
    {.reg = "CONTROL_MODE_REG", .value = 0x0000, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "CONTROL_MODE_REG",
     .value = 0x0002,
     .first = {AFTER, 160, 480},
     .second = {AFTER, 160, 480}},
    {.reg = "RESET_REG", .value = 0x0001, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0000,
     .first = {RESET_RELEASED, 640, 480},
     .second = {RESET_RELEASED, 640, 480},
     .imageType = ZI_BAYER_10},
};

inline const std::vector<WalkField> kZoomingWalk = {
    {"COL_WINDOW_SIZE_REG", "", 63, 400},       {"ROW_WINDOW_SIZE_REG", "", 63, 300},
    {"READ_MODE_REG", "COLUMN_SKIP", 0, 1},     {"READ_MODE_REG", "ROW_SKIP", 0, 1},
    {"READ_MODE_REG", "DARK_ROWS", 0, 1},       {"DIGITAL_ZOOM", "DIGITAL_ZOOM_BY2", 0, 1},
    {"DIGITAL_ZOOM", "DIGITAL_ZOOM_BY4", 0, 1},
};

// --- family 1 (352 x 288, or 360 x 296 with OUTPUT_CTRL_FORMAT; 8 bits) ---

inline const std::vector<Step> kCifSteps = {
    {.reg = "OUTPUT_CTRL", .value = 0x0001, .first = {FC, 360, 296}, .second = {FC, 360, 296}},
    {.reg = "OUTPUT_CTRL", .value = 0x0000, .first = {FC, 352, 288}, .second = {FC, 352, 288}},
    {.reg = "OUTPUT_CTRL", .value = 0x0001, .first = {FC, 360, 296}, .second = {FC, 360, 296}},
    {.reg = "CHIP_ENABLE_REG", .value = 0x0001, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "CHIP_ENABLE_REG",
     .value = 0x0003,
     .first = {AFTER, 360, 296},
     .second = {AFTER, 360, 296}},
    {.reg = "RESET_REG", .value = 0x0001, .first = {NO, 0, 0}, .second = {NO, 0, 0}},
    {.reg = "RESET_REG",
     .value = 0x0000,
     .first = {RESET_RELEASED, 352, 288},
     .second = {RESET_RELEASED, 352, 288},
     .imageType = ZI_BAYER_8},
};

inline const std::vector<WalkField> kCifWalk = {{"OUTPUT_CTRL", "OUTPUT_CTRL_FORMAT", 0, 1}};

inline const std::vector<std::pair<const char*, uint16_t>> kMinusOneStart = {
    {"COL_WINDOW_SIZE_REG", 639}, {"ROW_WINDOW_SIZE_REG", 479}};
inline const std::vector<std::pair<const char*, uint16_t>> kSizeStart = {
    {"COL_WINDOW_SIZE_REG", 640}, {"ROW_WINDOW_SIZE_REG", 480}};

inline const BoardFile kFiles[] = {
    {"ZI-S109.sdat", false, true, kSkipStrobeSteps, kMinusOneStart, kSkipStrobeWalk},
    {"ZI-S107.sdat", true, true, kSkipStrobeSteps, kMinusOneStart, kSkipStrobeWalk},
    {"ZI-S108.sdat", false, true, kTwoContextSteps, kSizeStart, kTwoContextWalk},
    {"ZI-S105.sdat", true, false, kTwoContextSteps, kSizeStart, kTwoContextWalk},
    {"ZI-S104.sdat", false, true, kDecimatingSteps, kMinusOneStart, kDecimatingWalk},
    {"ZI-S106.sdat", true, true, kDecimatingSteps, kMinusOneStart, kDecimatingWalk},
    {"ZI-S103.sdat", false, true, kBinningSteps, kSizeStart, kBinningWalk},
    {"ZI-S102.sdat", false, true, kZoomingSteps, kMinusOneStart, kZoomingWalk},
    {"ZI-S101.sdat", false, false, kCifSteps, {}, kCifWalk},
};

inline void PrintTo(const BoardFile& file, std::ostream* out) {
    *out << file.file;
}

class SimRaw : public ::testing::TestWithParam<BoardFile>,
               protected zi::testsupport::SimBoardSession {
protected:
    void SetUp() override { open(GetParam().file); }
    void TearDown() override { close(); }
};

inline std::string FileTestName(const testing::TestParamInfo<BoardFile>& info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

} // namespace raw_board
