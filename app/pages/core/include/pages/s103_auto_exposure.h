// The on-chip auto exposure of the family-13 sensor, edited on three pages: the exposure and
// gain control registers, the 6 x 6 corners of its 5 x 5 tile grid, and each tile's weight and
// gain. The tables say which edit shows which register; the typed values are limited here.
#pragma once

#include "pages/sensor_control_core.h"
#include "pages/typed_entry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zi::pages {

struct S103RegisterEdit {
    int editId;
    const char* reg;
    bool readOnly;
    const char* caption;
};
inline constexpr std::array<S103RegisterEdit, 10> kS103AeRegisters = {{
    {3323, "EXP_SKIP_FRM", false, "Exposure Skip Frames"},
    {3324, "EXP_LPF", false, "Exposure LPF"},
    {3329, "PIXEL_COUNT", false, "Pixel Count"},
    {3325, "GAIN_SKIP_FRM_H", false, "Gain High Skip Frames"},
    {3326, "GAIN_LPF_H", false, "Gain High LPF"},
    {3331, "AGC_GAIN", true, "AGC Gain"},
    {3330, "DESIRED_BIN", false, "Desired Bin"},
    {3328, "MAX_EXPOSURE", false, "Max Exposure"},
    {3332, "AEC_EXPOSURE", true, "AEC Exposure"},
    {3333, "CURRENT_BIN", true, "Current Bin"},
}};
inline constexpr std::array<S103RegisterEdit, 12> kS103TileCoordRegisters = {{
    {3335, "X0_SLASH5", false, "X0"},
    {3336, "X1_SLASH5", false, "X1"},
    {3337, "X2_SLASH5", false, "X2"},
    {3338, "X3_SLASH5", false, "X3"},
    {3339, "X4_SLASH5", false, "X4"},
    {3340, "X5_SLASH5", false, "X5"},
    {3342, "Y0_SLASH5", false, "Y0"},
    {3343, "Y1_SLASH5", false, "Y1"},
    {3344, "Y2_SLASH5", false, "Y2"},
    {3345, "Y3_SLASH5", false, "Y3"},
    {3346, "Y4_SLASH5", false, "Y4"},
    {3347, "Y5_SLASH5", false, "Y5"},
}};

struct S103Tile {
    int column;       // X 0..4
    int row;          // Y 0..4
    int weightEditId; // left edit: USE_TEST_DATA
    int gainEditId;   // right edit: TEST_DATA
};
// Row by row: Y0 X0..X4, then Y1, ...
const std::array<S103Tile, 25>& S103Tiles();
// "TILE_X<column>_Y<row>".
std::string S103TileRegister(const S103Tile& tile);

inline constexpr const char* kS103WeightField = "USE_TEST_DATA";
inline constexpr const char* kS103GainField = "TEST_DATA";
inline constexpr int kS103TileMinimum = 1;
inline constexpr int kS103TileMaximum = 15;

// The pages' rule: the family-13 sensor.
bool S103PagesFit(int sensorFamily);

// A typed register value: decimal, limited to 0..the register's mask (as a number, not ANDed).
// Nothing for text that is no number or an unknown register. Tile weights and gains are typed
// through LimitedDecimalEntry(typed, kS103TileMinimum, kS103TileMaximum).
std::optional<LimitedEntry> S103RegisterEntry(const SensorControlCore& core, const char* reg,
                                              std::string_view typed);

// "Default": every register named gets its description default, inside one pause. Read-only
// entries are skipped. Returns false when a register is unknown (the others are still written).
bool WriteS103Defaults(SensorControlCore& core, std::span<const S103RegisterEdit> edits);
bool WriteS103TileDefaults(SensorControlCore& core);

} // namespace zi::pages
