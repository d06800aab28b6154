// Exposure and gain in preset codes: the preset tables, the conversions between exposure times
// and the shutter registers and between gains and gain-register codes (by the timing and gain
// rules of each Quintar sensor), and the nearest-preset look-ups.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace ravicam {

class CameraRecord;

inline constexpr int kFirstPresetCode = 1001;

inline constexpr std::array<double, 40> ExposurePresetTable = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  12,  14,  16,  18,  20,  22.5, 25,  27.5, 30,   32.5,
    35, 40, 45, 50, 55, 60, 70, 80, 90, 100, 125, 150, 175, 200, 250, 300,  400, 500,  1000, 2000};
inline constexpr std::array<double, 20> GainPresetTable = {1.0, 1.25, 1.5,  1.75, 2.0,  2.25, 2.5,
                                                           3.0, 3.5,  4.0,  4.5,  5.0,  6.0,  7.0,
                                                           8.0, 9.0,  10.0, 11.0, 13.0, 15.0};

// The shutter registers: width (low 16 bits in register 0x09, high bits in 0x08 on a ZS3M200)
// and delay (0x0C).
inline constexpr uint8_t kShutterWidthHighRegister = 0x08;
inline constexpr uint8_t kShutterWidthRegister = 0x09;
inline constexpr uint8_t kShutterDelayRegister = 0x0C;

struct ShutterRegisters {
    uint16_t widthLow = 0;
    uint16_t widthHigh = 0;
    uint16_t delay = 0;
    bool operator==(const ShutterRegisters&) const = default;
};

// The registers the row time depends on: 0x04 (columns less one), 0x05 (horizontal blanking)
// and, on a ZS3M200, 0x22 (row mode), 0x23 (column mode) and 0x0A (pixel clock control).
struct TimingRegisters {
    uint16_t columns = 0;
    uint16_t horizontalBlank = 0;
    uint16_t rowMode = 0;
    uint16_t columnMode = 0;
    uint16_t pixelClock = 0;
};

// The shutter registers of an exposure time, the first that fit; nothing for another sensor
// kind or when none fits.
std::optional<ShutterRegisters> exposureToShutter(float exposureMs, const TimingRegisters& timing,
                                                  int sensorKind);
// The exposure time the registers give; negative for registers that give none (a shutter of 0).
std::optional<float> shutterToExposure(const ShutterRegisters& shutter,
                                       const TimingRegisters& timing, int sensorKind);

// The register code of a gain (clamped to what the sensor takes) and the gain of a code.
std::optional<uint16_t> GainToRegisterCode(double gain, int sensorKind);
std::optional<float> RegisterCodeToGain(uint16_t code, int sensorKind);

// The code (1001 + index) of the preset whose half-gaps around it hold `value` strictly; nothing
// for a negative value, one outside the table's range or one on a boundary.
std::optional<uint32_t> nearestPresetCode(std::span<const double> table, double value);
std::optional<uint32_t> ExposureToPresetCode(double exposureMs);
std::optional<uint32_t> GainToPresetCode(double gain);

// Reads the timing and shutter registers of the camera; nothing when a read fails.
std::optional<TimingRegisters> ReadTimingRegisters(CameraRecord& record);
std::optional<ShutterRegisters> ReadShutterRegisters(CameraRecord& record);
// Writes the shutter registers (0x09, 0x0C and, on a ZS3M200, 0x08, in that order), `pauseMs`
// apart; stops at the first write that fails.
bool WriteShutterRegisters(CameraRecord& record, const ShutterRegisters& shutter,
                           uint32_t pauseMs = 0);
// The exposure time in milliseconds the camera's shutter registers give now.
std::optional<float> ReadExposure(CameraRecord& record);
// The shutter registers of an exposure time on the camera as its registers stand.
std::optional<ShutterRegisters> ExposureToRegisters(CameraRecord& record, float exposureMs);

} // namespace ravicam
