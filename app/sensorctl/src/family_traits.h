// What the control record takes from a sensor family: the way its gain codes count, its gain
// limits and relative colour gains, and where its gain and shutter registers hold more than
// the common layout.
#pragma once

#include <cstdint>
#include <optional>

namespace sensorctl {

// How a gain register's code maps to a gain (the four code layouts the families use).
enum class GainGroup { One, Two, Three, Four };

struct GainLimits {
    float maxGain;
    float minGain;
    float relRedGain;
    float relBlueGain;
};

// How a family's row time, shutter overhead and shutter delay follow from its registers.
enum class TimingModel {
    None,        // no timing: a row time of 1, no shutter delay, the default exposure
    FixedRow,    // the row time from the blanking alone; a delay step is 6 clocks
    RawWindow,   // (blank + columns + rowExtra) x divider; a delay step is 4 clocks
    RawBlankMin, // max(blank, minBlank) + columns + rowExtra; a delay step is 4 clocks
    Divided,     // (blank + columns) x divider; delays count in divided clocks
    SampleDone,  // the blanking follows the sample-done, reset-done and power-mode settings
    Sequenced,   // the row follows the read and shutter sequencers
};

struct TimingTraits {
    TimingModel model = TimingModel::None;
    int32_t delayOffset = 0;         // clocks of a row before a shutter delay counts
    int32_t shutterOverhead = 0;     // clocks of a shutter that do not expose
    int32_t rowExtra = 0;            // clocks a row adds to the blanking and columns
    int32_t minBlank = 0;            // the least blanking a row takes (RawBlankMin)
    bool doubleRow = false;          // a row takes twice the clocks (SampleDone)
    bool extraDelayRegister = false; // the frame adds EXTRA_DELAY_REG divided clocks
    bool noShutterDelay = false;     // the shutter delay is never used
    bool longShutterFloor = false;   // version 0 keeps a least delay for 256 rows or more
};

// Where the pixel clock divider comes from.
enum class PixelClockDivider {
    SpeedRegister, // PIXCLK_SPEED_CTRL_REG + 2 where the sensor has it, else 1
    SpeedField,    // PIXCLK_SPEED x 2
    PowerAndSpeed, // (the read-mode context's POWER_MODE + 1) x PIXCLK_SPEED (0 counts as 1)
    DivideField,   // PIXEL_CLOCK_CONTROL DIVIDE x 2 when not 0
};

// Where the frame window comes from.
enum class FrameWindow {
    Registers,   // the window start and size registers
    FormatSized, // fixed; a positive OUTPUT_CTRL_FORMAT selects the larger frame at start 0
    FormatStart, // fixed small size; a positive OUTPUT_CTRL_FORMAT only moves the start to 0
};

struct ReaderTraits {
    PixelClockDivider pixelClockDivider = PixelClockDivider::SpeedRegister;
    FrameWindow frameWindow = FrameWindow::Registers;
    bool contextBlanking = false;    // HBLANK_SELECT and VBLANK_SELECT choose the A or B register
    bool windowSizeMinusOne = false; // the size is the window register minus one
};

// The register bit that holds register changes back until released.
struct SyncHold {
    const char* reg = nullptr; // none: nothing to hold
    const char* field = nullptr;
    bool holdsWithClear = false; // the bit is cleared to hold
};

struct LensLayout;

struct FamilyTraits {
    GainGroup gainGroup = GainGroup::Four;
    // None: the limits follow from the sensor's gain codes, with neutral colour balance.
    std::optional<GainLimits> gainLimits;
    // GREEN1_GAIN_REG has a GREEN1_GAIN_DIGITAL field.
    bool digitalGainField = false;
    // The shutter width's high word is in SHUTTER_WIDTH_HI.
    bool shutterHighWord = false;
    TimingTraits timing;
    ReaderTraits readers;
    SyncHold syncHold;
    // None: the sensor has no lens correction.
    const LensLayout* lensLayout = nullptr;
};

} // namespace sensorctl
