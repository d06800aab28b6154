// What the program says about its own build, for the info bar and the system report. There is
// no version resource on this platform: the project's version and the build type are compiled
// in; the build date is GetBuildDateCode (text_helpers.h).
#pragma once

#include <string>

namespace zi::shell {

// The project's version as "major.minor.patch.tweak" (missing parts 0).
std::string GetBuildVersionText();
// The build type the program was configured with ("Release", "Debug", ...).
std::string GetBuildTypeText();

} // namespace zi::shell
