/*
 * Turns a camera record, a clock rate and measured statistics into the strings shown beside a
 * fixed table of row labels. SensorInfoTexts returns pairs of row number and text, so it can leave
 * rows out, while StatisticsTexts returns a fixed array in which the index alone says what a text
 * is. StatisticsStatusLine reads that array by the same indices, so the two must change together.
 * No mutable state is kept here between calls.
 */
#include "shell/info_texts.h"

#include "shell/build_info.h"
#include "shell/text_helpers.h"

#include <cmath>
#include <cstring>

namespace zi::shell {
namespace {

// An entry's position is its row number, and blank spacer rows count too, so inserting or moving
// one shifts every row after it.
constexpr InfoRowLabel kRows[kInfoRowCount] = {
    {"Sensor", "???"},
    {"Part number", "???"},
    {"Sensor version", "???"},
    {"Sensor type", "???"},
    {"", ""},
    {"Software:", ""},
    {"Build version", ""},
    {"Build type", ""},
    {"Build date", ""},
    {"", ""},
    {"KOTA Board:", ""},
    {"Firmware", "???"},
    {"Clock", "???"},
    {"", ""},
    {"Width", "???"},
    {"Height", "???"},
    {"Format", "???"},
    {"", ""},
    {"Frames", "0"},
    {"Dropped frames", "0"},
    {"FPS (Sensor)", "0"},
    {"FPS (USB)", "0"},
    {"FPS (Display)", "0"},
    {"Cursor pos", ""},
    {"Cursor raw", ""},
    {"Cursor val R", ""},
    {"Cursor val G", ""},
    {"Cursor val B", ""},
};

// Stops at the first NUL or at capacity, so a field filled to its last byte without a terminator
// is not read past its end.
std::string fieldText(const char* text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

} // namespace

// An out-of-range row, negative included, yields an empty label; that label is static so the
// returned reference stays valid.
const InfoRowLabel& InfoRowLabelOf(int row) {
    static constexpr InfoRowLabel kNone = {"", ""};
    return row >= 0 && row < kInfoRowCount ? kRows[row] : kNone;
}

// Drops the first word: "AB CD EF" becomes "CD EF". A name with no space, or starting with one, is
// kept whole. Versions 0 and 1 add nothing; 18 adds " (12)", as the number is hexadecimal.
std::string BoardNameText(std::string_view productName, uint16_t productVersion) {
    const size_t space = productName.find(' ');
    std::string text(space == std::string_view::npos || space == 0 ? productName
                                                                   : productName.substr(space + 1));
    if (productVersion > 1)
        text += FormatString(" (%X)", productVersion);
    return text;
}

// The top four bits are masked off and neither half is zero-padded: 0x12340005 gives "234.5".
std::string FirmwareVersionText(uint32_t firmwareVersion) {
    return FormatString("%X.%X", (firmwareVersion >> 16) & 0xFFFu, firmwareVersion & 0xFFFFu);
}

// With a null sensor, the sensor and image rows are absent from the result rather than blank;
// build, board and clock rows are still returned.
std::vector<std::pair<int, std::string>> SensorInfoTexts(const _zi_camera_t& camera,
                                                         int masterClockHz) {
    std::vector<std::pair<int, std::string>> rows;
    if (const zi_sensor_t* sensor = camera.sensor) {
        rows.emplace_back(kInfoRowSensor, fieldText(sensor->sensorName, sizeof sensor->sensorName));
        rows.emplace_back(kInfoRowPartNumber,
                          fieldText(sensor->partNumber, sizeof sensor->partNumber));
        rows.emplace_back(kInfoRowSensorVersion, FormatString("ES%d", sensor->sensorVersion));
        // zi_IsSOC reads the record only; the camera is not changed.
        rows.emplace_back(kInfoRowSensorType,
                          zi_IsSOC(const_cast<_zi_camera_t*>(&camera)) ? "SOC" : "Bayer");
    }
    rows.emplace_back(kInfoRowBuildVersion, GetBuildVersionText());
    rows.emplace_back(kInfoRowBuildType, GetBuildTypeText());
    rows.emplace_back(kInfoRowBuildDate, GetBuildDateCode());
    rows.emplace_back(kInfoRowBoard,
                      BoardNameText(fieldText(camera.productName, sizeof camera.productName),
                                    camera.productVersion));
    rows.emplace_back(kInfoRowFirmware, FirmwareVersionText(camera.firmwareVersion));
    rows.emplace_back(kInfoRowClock, FormatString("%.1fMHz", masterClockHz * 1e-6));
    if (const zi_sensor_t* sensor = camera.sensor) {
        rows.emplace_back(kInfoRowWidth, FormatString("%u", sensor->width));
        rows.emplace_back(kInfoRowHeight, FormatString("%u", sensor->height));
        // The library leaves the text alone for a type it has no name for.
        char format[64] = "???";
        zi_GetImageTypeStr(sensor->imageType, format);
        rows.emplace_back(kInfoRowFormat, fieldText(format, sizeof format));
    }
    return rows;
}

std::array<std::string, kStatisticsRowCount> StatisticsTexts(const StatisticsInputs& in) {
    std::array<std::string, kStatisticsRowCount> texts;
    texts[0] = FormatString("%u", in.frames);
    texts[1] = FormatString("%u", in.droppedFrames);
    // NaN, infinity, zero, negative rates and rates above kMaxSensorFps are shown as "-".
    const bool sensorRateKnown =
        std::isfinite(in.fpsSensor) && in.fpsSensor > 0.0 && in.fpsSensor <= kMaxSensorFps;
    texts[2] = sensorRateKnown ? FormatString("%4.1f", in.fpsSensor) : "-";
    // A silent board blanks the USB and display rates only; the sensor rate depends on its own
    // check above.
    texts[3] = in.boardSilent ? "-" : FormatString("%4.1f", in.fpsUsb);
    texts[4] = in.boardSilent ? "-" : FormatString("%4.1f", in.fpsDisplay);
    if (in.cursor) {
        const CursorSample& c = *in.cursor;
        texts[5] = FormatString("%d,%d", c.x, c.y);
        texts[6] = FormatString("0x%04X", c.raw);
        texts[7] = FormatString("%d", c.red);
        texts[8] = FormatString("%d", c.green);
        texts[9] = FormatString("%d", c.blue);
    } else {
        for (size_t i = 5; i < texts.size(); ++i)
            texts[i] = "-";
    }
    return texts;
}

// Leaves out dropped frames, cursor position and raw value (indices 1, 5 and 6).
std::string StatisticsStatusLine(const std::array<std::string, kStatisticsRowCount>& t) {
    return FormatString(" Frame %s  |  FPS (sensor) %s  |  FPS (usb): %s  |  FPS (display) %s  |  "
                        "RGB at cursor (%s, %s, %s)",
                        t[0].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(), t[7].c_str(),
                        t[8].c_str(), t[9].c_str());
}

} // namespace zi::shell
