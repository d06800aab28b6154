// The texts of the info bar without widgets: its 28 rows (sensor, software, board, image format
// and the live statistics of the stream) and the status line that carries the statistics while
// the bar is hidden.
#pragma once

#include "shell/cursor_sample.h"

#include "zidlib.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zi::shell {

enum InfoRow : int {
    kInfoRowSensor = 0,
    kInfoRowPartNumber = 1,
    kInfoRowSensorVersion = 2,
    kInfoRowSensorType = 3,
    kInfoRowBuildVersion = 6,
    kInfoRowBuildType = 7,
    kInfoRowBuildDate = 8,
    kInfoRowBoard = 10,
    kInfoRowFirmware = 11,
    kInfoRowClock = 12,
    kInfoRowWidth = 14,
    kInfoRowHeight = 15,
    kInfoRowFormat = 16,
    kInfoRowFrames = 18, // the ten statistics rows follow in this order
    kInfoRowDropped = 19,
    kInfoRowFpsSensor = 20,
    kInfoRowFpsUsb = 21,
    kInfoRowFpsDisplay = 22,
    kInfoRowCursorPos = 23,
    kInfoRowCursorRaw = 24,
    kInfoRowCursorRed = 25,
    kInfoRowCursorGreen = 26,
    kInfoRowCursorBlue = 27,
};
inline constexpr int kInfoRowCount = 28;
inline constexpr int kStatisticsRowCount = 10;

struct InfoRowLabel {
    const char* label;
    const char* initial;
};
// The label and the initial value of a row (0 to 27).
const InfoRowLabel& InfoRowLabelOf(int row);

// The board's name from the character after its first space (the whole name when it has none
// or starts with one), then " (<version in hexadecimal>)" when the product version is above 1.
std::string BoardNameText(std::string_view productName, uint16_t productVersion);
// "<bits 16 to 27>.<bits 0 to 15>", both hexadecimal without leading zeros.
std::string FirmwareVersionText(uint32_t firmwareVersion);

// Rows 0 to 3, 6 to 8, 10 to 12 and 14 to 16 for the camera and the board's master clock (Hz).
std::vector<std::pair<int, std::string>> SensorInfoTexts(const _zi_camera_t& camera,
                                                         int masterClockHz);

struct StatisticsInputs {
    uint32_t frames = 0;
    uint32_t droppedFrames = 0;
    double fpsSensor = 0.0;
    double fpsUsb = 0.0;
    double fpsDisplay = 0.0;
    // The board delivers no frames now: the last rates measured are not today's.
    bool boardSilent = false;
    std::optional<CursorSample> cursor;
};
// A sensor frame rate above this is no figure a sensor streams at: it comes from timing that
// could not be worked out (a row time of 1 clock, registers that could not be read).
inline constexpr double kMaxSensorFps = 1000.0;
// The texts of rows 18 to 27 in row order; the cursor rows are "-" without a sample, the sensor
// rate is "-" when it could not be computed (0, not finite or above kMaxSensorFps), the USB and
// display rates are "-" while the board is silent.
std::array<std::string, kStatisticsRowCount> StatisticsTexts(const StatisticsInputs& inputs);
// The status line made of them: frames, the three rates and the cursor's red, green and blue.
std::string StatisticsStatusLine(const std::array<std::string, kStatisticsRowCount>& texts);

} // namespace zi::shell
