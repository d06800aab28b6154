// libRavicam.so exports exactly the tvn_ functions built so far, under plain C names.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::set<std::string> kExportedNames = {
    "tvn_StartVideoStream",
    "tvn_StartVideoStream2",
    "tvn_StartVideoStream3",
    "tvn_StopVideoStream",
    "tvn_SearchAllCameras",
    "tvn_SearchAllCamerasEx",
    "tvn_SelectCameraFirst",
    "tvn_SelectCameraNext",
    "tvn_ConnectCameraDisplay",
    "tvn_ConnectCameraNoDisplay",
    "tvn_DisconnectCamera",
    "tvn_DisconnectAllCameras",
    "tvn_GetCameraID",
    "tvn_GetCameraIDOnFile",
    "tvn_SetCameraIDOnFile",
    "tvn_ReadCameraOneRegister",
    "tvn_WriteCameraOneRegister",
};

std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 4096> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr)
        output += chunk.data();
    return output;
}

} // namespace

TEST(RavicamExports, DynamicSymbolTableHoldsExactlyTheTvnFunctions) {
    const std::string listing =
        runCommand(std::string("nm -D --defined-only '") + RAVICAM_LIBRARY_PATH + "'");
    ASSERT_FALSE(listing.empty()) << "nm gave no output for " << RAVICAM_LIBRARY_PATH;
    std::set<std::string> exported;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const auto lastSpace = line.find_last_of(' ');
        exported.insert(lastSpace == std::string::npos ? line : line.substr(lastSpace + 1));
    }
    EXPECT_EQ(exported, kExportedNames);
}
