// The context page of the two-context system-on-chip sensors: which context (A or B) each
// feature of a configuration register uses, the per-context blanking, skip, low-power and
// output format, and the hidden program controls. The tables and the register traffic live
// here; the page only shows them.
#pragma once

#include "pages/sensor_control_core.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zi::pages {

struct ContextConfigEntry {
    const char* text; // the configuration combo's text
    const char* reg;  // the register whose selections it shows
};
inline constexpr std::array<ContextConfigEntry, 6> kContextConfigs = {{
    {"Global Context", "CONTEXT_CONTROL"},
    {"Snapshot Context", "SNAPSHOT_PROGRAM_CONFIG"},
    {"LED Context", "LED_FLASH_CONFIG"},
    {"Xenon Context", "XENON_FLASH_CONFIG"},
    {"Video Clip Context", "VIDEO_CLIP_CONFIG"},
    {"Default Context", "DEFAULT_CONFIG"},
}};

struct ContextFormatEntry {
    const char* text;
    int32_t code; // a zi_image_types value; 0 stands for the 8+2-bit bypass
};
inline constexpr std::array<ContextFormatEntry, 8> kContextFormats = {{
    {"YCbCr", 7},
    {"RGB565", 8},
    {"RGB555", 9},
    {"RGB444x", 10},
    {"RGBx444", 11},
    {"Bayer 10", 2},
    {"Bayer 8 (Processed)", 1},
    {"Bayer 8+2", 0},
}};
inline constexpr int32_t kBypassFormatCode = 0;

inline constexpr std::array<const char*, 5> kContextPrograms = {"Snapshot", "LED", "Xenon",
                                                                "Video Clip", "Default"};

// The selections of a configuration register, in the page's order. The first two exist only
// in CONTEXT_CONTROL.
enum ContextSelection {
    kHBlankSelect,
    kVBlankSelect,
    kReadModeContext,
    kGammaTableContext,
    kOutputFormatContext,
    kResizeContext,
    kPixclkDivContext,
    kDefectContext,
    kContextSelectionCount
};
inline constexpr std::array<const char*, kContextSelectionCount> kContextSelectionFields = {
    "HBLANK_SELECT",        "VBLANK_SELECT",  "READ_MODE_CONTEXT",  "GAMMA_TABLE_CONTEXT",
    "OUTPUTFMTCTL_CONTEXT", "RESIZE_CONTEXT", "PIXCLK_DIV_CONTEXT", "DEFECT_CONTEXT"};

// The blanking registers, context A and B.
inline constexpr const char* kHorzBlank[2] = {"HORZ_BLANK_A", "HORZ_BLANK_B"};
inline constexpr const char* kVertBlank[2] = {"VERT_BLANK_A", "VERT_BLANK_B"};
inline constexpr const char* kReadMode[2] = {"READ_MODE_A", "READ_MODE_B"};

struct ContextState {
    std::string configRegister = "CONTEXT_CONTROL";
    bool isContextControl = true;
    uint16_t horzBlank[2] = {};
    uint16_t vertBlank[2] = {};
    uint16_t skip[2] = {};
    uint16_t lowPower[2] = {};
    uint16_t programSelect = 0;
    uint16_t selection[kContextSelectionCount] = {};
    bool writing = false;
};

// Selects configuration entry index (0-5); out of range keeps the state.
void SelectContextConfig(ContextState& state, int index);
// The index of a format code in kContextFormats, or nullopt.
std::optional<int> ContextFormatIndex(int32_t code);

class ContextControl {
public:
    explicit ContextControl(SensorControlCore& core) : core_(core) {}

    // Reads everything the page shows (nothing while the selections are being written).
    void Read(ContextState& state);
    // The output format code of a context: the bypass in either form reads as 0.
    std::optional<int32_t> OutputFormat(uint16_t context);
    // The stream stops once around all the writes that change the format, so it restarts once,
    // in the final format.
    bool SetOutputFormat(uint16_t context, int32_t code);
    // Writes every selection of the configuration register (the blank ones only to
    // CONTEXT_CONTROL), inside one stream stop.
    void WriteAllSelections(ContextState& state);
    void WriteSelection(const ContextState& state, ContextSelection which);
    // Skip sets both the column and the row skip of the context, inside one stream stop.
    void WriteSkip(ContextState& state, int context, bool on);
    void WriteLowPower(ContextState& state, int context, bool on);
    // A typed blanking value: limited to the register's writable bits (not masked, which would
    // turn 2048 into 0). The value written, or nullopt when the register is unknown or the
    // write failed.
    struct BlankWrite {
        uint16_t value = 0;
        bool limited = false;
    };
    std::optional<BlankWrite> WriteBlank(const char* reg, uint32_t typed);
    void WriteProgramSelect(ContextState& state, uint16_t program);
    void AdvanceProgram();

private:
    SensorControlCore& core_;
};

} // namespace zi::pages
