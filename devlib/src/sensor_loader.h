// Loading a camera's sensor description: one named .sdat file taken as it is, or the search
// of a folder of them for the file that describes the sensor on the board.
#ifndef ZI_SENSOR_LOADER_H
#define ZI_SENSOR_LOADER_H

#include <cstdint>
#include <string>

#include "sdat_parser.h"
#include "zidlib.h"

namespace zi {

// What the loader needs of a camera's transport while it identifies and installs a
// description. The camera open path implements it over the transport state.
class SensorLoadTarget {
public:
    virtual ~SensorLoadTarget() = default;
    // Take the description's transport values and make a fresh register cache of
    // numRegs slots, all unknown. Called before identification reads and before install.
    virtual void useDescription(const SdatTransportValues& values, uint16_t numRegs) = 0;
    // Record a value the loader wrote (the page restore) in the cache slot of register
    // index regIndex.
    virtual void recordCachedValue(uint16_t regIndex, uint16_t value) = 0;
    // The board as a message names it ("Zephal Imaging KOTA2 (ZIusb-0)"), and the last request
    // it refused or left unanswered ("0xF2 (register burst read)"): said when a folder search
    // finds that the board answered none of its identification reads. Empty when not known.
    virtual std::string boardName() const { return {}; }
    virtual std::string lastUnansweredRequest() const { return {}; }
};

// Loads sensorData (a .sdat file or a folder) for cam: single-file path or the folder
// search with identification through cam->readSensorRegisters / cam->writeRegister.
// On success cam->sensor owns the description (free it with SensorDeleter at close) and
// cam->updateFrameSize has been called as described. On failure cam->sensor is null.
//
// useDescription is called once per parsed candidate, before its identification reads (and,
// for a single file, before install); the values of the last call are those of the installed
// description. While a candidate is being identified cam->sensor points at it (the register
// operations need its pages and ship address). A description already in cam->sensor on entry
// is freed with SensorDeleter. Both \ and / separate folders in sensorData.
// Results: 0; 1 for a null camera or one without the operations the loader calls;
// ZI_SENSOR_NOT_FOUND 8 when the path does not exist or no file in the folder matches;
// ZI_SENSOR_FILE_ERROR 7 when the named file does not parse; a parse code (1 to 5) when a file
// of the folder does not parse; ZI_SENSOR_FORMAT_ERROR 11 when a file parses but names a frame
// no board can stream (a broken file of a folder stops the search either way);
// ZI_SENSOR_NOT_SUPPORTED 10 when the matching file describes a family the library does not
// support. Every refused file is said through the reporting channel under
// kDescriptionReportSource (zidlib_report_sources.h) with its name and, for a parse failure,
// the line at fault. A folder search in which the board answered none of the identification
// reads ends with ZI_SENSOR_NOT_FOUND as any other, and says so once under
// kSilentBoardReportSource, naming the board and the request that went unanswered (no
// description can match a board that does not answer; nothing is read twice to find that out).
// The search ends at the first identification read that waited out the driver's time-out (the
// board did not answer it): the board is the same for every other description, and each would
// only wait again.
// Never throws.
int loadSensorData(_zi_camera_t* cam, const char* sensorData, SensorLoadTarget& target);

} // namespace zi

#endif // ZI_SENSOR_LOADER_H
