// For programs that link the device library (not an export of libzidlib.so): why the last
// zi_OpenCameras refused a sensor description. The result code alone cannot tell a broken file
// from a folder without a matching one; the program shows this text in its window.
#ifndef ZIDLIB_DESCRIPTION_PROBLEM_H
#define ZIDLIB_DESCRIPTION_PROBLEM_H

#include <string>

namespace zi {

// The file, the line where the fault sits, what is wrong and the result code, for example
// "sensor_data/ZI-S110.sdat: line 41: ... (result 3)"; empty when the last zi_OpenCameras
// refused no description. When several were refused, the first.
std::string lastDescriptionProblem();

} // namespace zi

#endif // ZIDLIB_DESCRIPTION_PROBLEM_H
