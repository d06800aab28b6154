// The .sdat sensor-description parser: turns one description file into the sensor, register,
// bitfield and page records of zidlib.h, plus the few values the board transport takes from it.
#ifndef ZI_SDAT_PARSER_H
#define ZI_SDAT_PARSER_H

#include <cstdint>
#include <memory>
#include <string>

#include "zidlib.h"

namespace zi {

// Values a description gives the board transport (bits per clock etc.).
struct SdatTransportValues {
    uint8_t bitsPerClock = 8; // initial and current
    uint8_t clocksPerPixel = 1;
    uint8_t pixelClockPolarity = 1;
    std::string extraDescReg; // second identification register, empty when none
};

// Frees a sensor description with every nested array (registers, their bitfields, the page
// list and its entries). Every zi_sensor_t of the library is allocated so that this frees it:
// the record with `new zi_sensor_t{}`, each array with `new T[n]{}`. Null is allowed.
struct SensorDeleter {
    void operator()(zi_sensor_t* sensor) const;
};
using SensorPtr = std::unique_ptr<zi_sensor_t, SensorDeleter>;

// A zeroed sensor description that SensorDeleter may free.
SensorPtr makeEmptySensor();

struct ParsedSensor {
    SensorPtr sensor;
    SdatTransportValues transport;
};

// Why a description was refused: the line at fault (1 for the first line; 0 when no line is to
// blame, as for a file that cannot be opened) and what is wrong with it.
struct SdatProblem {
    int line = 0;
    std::string what;
};

// Parses one .sdat file; returns a zidlib result code (0 success, 1..5 as documented):
// ZI_SDAT_OPEN_ERROR the file cannot be read, ZI_SDAT_REGISTER_ERROR a bad register or
// bitfield line, ZI_SDAT_SECTION_ERROR a bad or misplaced section header, ZI_SDAT_KEY_ERROR a
// bad key or page line, ZI_CAMERA_ERROR a register name given twice (or no memory).
// A section that reaches the end of the file without its [END] line is a ZI_SDAT_SECTION_ERROR.
// On success out.sensor holds the description (never null); on failure out is left empty and
// `problem`, when given, says where and why. Both \ and / separate folders in path. Never
// throws.
int parseSdatFile(const std::string& path, ParsedSensor& out, SdatProblem* problem = nullptr);

// The same for the text of a description already in memory.
int parseSdatText(const std::string& text, ParsedSensor& out, SdatProblem* problem = nullptr);

} // namespace zi

#endif // ZI_SDAT_PARSER_H
