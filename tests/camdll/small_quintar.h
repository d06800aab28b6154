// A Quintar part's own description cut down to a small array, for the suites that reach their
// boards only through ZIUSB_SIM and libRavicam.so: every frame is quick to render, grab and
// convert under the sanitizers.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace ravicam::test {

// Writes to `target` the description of `part` (tovane_sensor_data) with an array of `width` x
// `height` and `fullHeight` (a ZS3M200 streams two rows more than it shows), its window
// registers holding `width` columns and `windowRows` rows from power-on.
inline void writeSmallQuintar(const std::string& part, int width, int height, int fullHeight,
                              int windowRows, const std::filesystem::path& target) {
    std::ifstream in(std::string(ZI_SOURCE_DIR "/tovane_sensor_data/") + part + ".sdat");
    std::ofstream out(target, std::ios::trunc);
    const auto startsWith = [](const std::string& line, const char* prefix) {
        return line.rfind(prefix, 0) == 0;
    };
    std::string line;
    while (std::getline(in, line)) {
        if (startsWith(line, "WIDTH = "))
            out << "WIDTH = " << width << "\n";
        else if (startsWith(line, "FULL_WIDTH = "))
            out << "FULL_WIDTH = " << width << "\n";
        else if (startsWith(line, "HEIGHT = "))
            out << "HEIGHT = " << height << "\n";
        else if (startsWith(line, "FULL_HEIGHT = "))
            out << "FULL_HEIGHT = " << fullHeight << "\n";
        else if (startsWith(line, "ROW_WINDOW_SIZE_REG = "))
            out << "ROW_WINDOW_SIZE_REG = {0x03, SENSOR, 0x07FF, RW, 0x" << std::hex
                << windowRows - 1 << std::dec << ", \"Rows\", \"\"}\n";
        else if (startsWith(line, "COL_WINDOW_SIZE_REG = "))
            out << "COL_WINDOW_SIZE_REG = {0x04, SENSOR, 0x07FF, RW, 0x" << std::hex << width - 1
                << std::dec << ", \"Columns\", \"\"}\n";
        else
            out << line << "\n";
    }
}

} // namespace ravicam::test
