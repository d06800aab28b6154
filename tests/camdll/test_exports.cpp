// libRavicam.so exports exactly the tvn_ functions built so far and the in-memory window
// functions of its header, under plain C names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/exported_symbols.h"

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
    "ravicam_CreateMemoryWindow",
    "ravicam_DestroyMemoryWindow",
    "ravicam_ReadMemoryWindow",
};

} // namespace

TEST(RavicamExports, DynamicSymbolTableHoldsExactlyTheInterface) {
    const std::set<std::string> exported =
        zi::testsupport::DefinedDynamicSymbols(RAVICAM_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty()) << "nm gave no output for " << RAVICAM_LIBRARY_PATH;
    EXPECT_EQ(exported, kExportedNames);
}
