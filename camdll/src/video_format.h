// The video format of a camera: a window of the requested size centred on the sensor array
// through the sensor's window registers, the device library's frame size, and the record's frame
// buffers and display surface that follow it.
#pragma once

#include <cstdint>
#include <optional>

namespace ravicam {

class CameraRecord;

inline constexpr uint8_t kRowWindowStartRegister = 0x01;
inline constexpr uint8_t kColumnWindowStartRegister = 0x02;

// The four window registers of a centred window, as written (start row, start column, columns
// less one, rows less one).
struct SensorWindow {
    uint16_t rowStart = 0;
    uint16_t columnStart = 0;
    uint16_t columnsLessOne = 0;
    uint16_t rowsLessOne = 0;
    bool operator==(const SensorWindow&) const = default;
};

// The window of width x height on a sensor of `sensorKind` with an array of fullWidth x
// fullHeight, or nothing when the kind does not take that size. A ZS3M200's full array height
// stands for the height it can stream (two rows less).
std::optional<SensorWindow> centredWindow(int sensorKind, uint32_t fullWidth, uint32_t fullHeight,
                                          int width, int height);

// Changes the video format of a connected camera that does not stream. On any failure the old
// window registers and frame size are put back and the result is false; the same pixel count
// keeps the frame buffers.
bool ChangeVideoFormat(CameraRecord& record, int width, int height);

} // namespace ravicam
