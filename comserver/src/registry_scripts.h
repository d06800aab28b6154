// The registry script of each class, by its resource number in the object map.
#pragma once

#include <string>

namespace zidlibcom {

// Empty for an unknown resource number.
const std::string& registryScript(int resourceId);

} // namespace zidlibcom
