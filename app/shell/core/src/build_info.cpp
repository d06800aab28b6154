#include "shell/build_info.h"

#include "shell/text_helpers.h"

// Given by the build (app/shell/CMakeLists.txt) for this file only.
#ifndef ZI_PROJECT_VERSION_PARTS
#error "ZI_PROJECT_VERSION_PARTS must be defined by the build"
#endif
#ifndef ZI_BUILD_TYPE
#error "ZI_BUILD_TYPE must be defined by the build"
#endif

namespace zi::shell {

std::string GetBuildVersionText() {
    const int parts[4] = {ZI_PROJECT_VERSION_PARTS};
    return FormatString("%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
}

std::string GetBuildTypeText() {
    return ZI_BUILD_TYPE;
}

} // namespace zi::shell
