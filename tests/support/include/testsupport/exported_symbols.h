#pragma once

#include <set>
#include <string>

namespace zi::testsupport {

// The names of the defined dynamic symbols of a shared library, as nm lists them; empty when
// nm could not read the file.
std::set<std::string> DefinedDynamicSymbols(const std::string& libraryPath);

} // namespace zi::testsupport
