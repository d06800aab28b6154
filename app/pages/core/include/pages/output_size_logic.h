// The output-size page without widgets: how each family holds its window size, the default
// window of the sensor description, the preset sizes centred on it, and the row and column skip
// each family offers as a preview size.
#pragma once

#include "pages/black_level_logic.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

struct _zi_camera_t;

namespace zi::pages {

// The radio buttons of the page's size group.
inline constexpr int kSizeDefault = 3055;
inline constexpr int kSizeVga = 3056;
inline constexpr int kSizeCif = 3057;
inline constexpr int kSizeQqvga = 3058;
inline constexpr int kSizeQvga = 3060;
inline constexpr int kSizeQcif = 3061;
inline constexpr int kSizeQqcif = 3062;
inline constexpr int kSizeCustom = 3063;
// ... and of its position group.
inline constexpr int kPositionCentre = 3064;
inline constexpr int kPositionTopLeft = 3065;
inline constexpr int kPositionCustom = 3067;

struct SizePreset {
    int radioId;
    const char* text;
    uint32_t width;
    uint32_t height;
};
// In the order a window is matched against them.
std::span<const SizePreset> SizePresets();
const SizePreset* FindSizePreset(int radioId);

bool SizePageFits(int family);
// True where the window size registers hold the size less one.
bool SizeHeldLessOne(int family);
// Whether the family is offered the VGA preset at all.
bool VgaOffered(int family);

// The description's default window: `which` 0 width, 1 height, 2 centre column, 3 centre row.
struct DefaultWindow {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t columnStart = 0;
    uint32_t rowStart = 0;
    uint32_t GetDefaultWindow(int which) const;
};
// Nothing when the description lacks one of the four window registers.
std::optional<DefaultWindow> DefaultWindowOf(_zi_camera_t* camera);
// The array the window may cover: the description's full size where it names one, else at least
// the default window seen from the array's corner.
struct ArraySize {
    uint32_t width = 0;
    uint32_t height = 0;
};
ArraySize ArrayOf(_zi_camera_t* camera, const DefaultWindow& window);

struct WindowState {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t columnStart = 0;
    uint32_t rowStart = 0;
};
// From the register values as they are read (size registers as the family holds them).
WindowState WindowFromRegisters(int family, uint16_t columnSize, uint16_t rowSize,
                                uint16_t columnStart, uint16_t rowStart);
int SizeRadioOf(const WindowState& window, const DefaultWindow& defaults);
int PositionRadioOf(const WindowState& window, const DefaultWindow& defaults);

// The four writes of a size centred on the default centre, in order (COL_WINDOW_START_REG,
// ROW_WINDOW_START_REG, COL_WINDOW_SIZE_REG, ROW_WINDOW_SIZE_REG); nothing when the window
// would not lie inside the array.
std::optional<std::vector<BlackWindowWrite>> PlanCentredWindow(int family, uint32_t width,
                                                               uint32_t height,
                                                               const DefaultWindow& defaults,
                                                               const ArraySize& array);

// --- Preview skips.
// The skip items the family is offered (0: the group is hidden).
int SkipChoices(int family);
// The skip bitfields the page tracks for the register dump.
std::vector<RegisterBitfield> SkipBitfields(int family);
// Reads a bitfield (cache allowed); empty when it cannot be read.
using BitfieldReader = std::function<std::optional<uint16_t>(const char* reg, const char* field)>;
// The skip index the registers give (0 when none matches).
int ReadSkipIndex(int family, const BitfieldReader& read);
struct BitfieldWriteStep {
    const char* reg;
    const char* bitfield;
    uint16_t value;
};
// The writes for skip index n; `readModeB`: CONTEXT_CONTROL.READ_MODE_CONTEXT chooses context B
// (families 11 and 15).
std::vector<BitfieldWriteStep> PlanSkipWrites(int family, int sensorVersion, int index,
                                              bool readModeB);

// --- Bit depth: "8  bpp", "10 bpp" and, for a 12-bit description, "12 bpp".
int BitDepthItems(unsigned describedBits);
int BitDepthItemOf(int depth, int items);
int BitDepthOfItem(int item);

} // namespace zi::pages
