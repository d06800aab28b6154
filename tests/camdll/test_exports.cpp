// libRavicam.so exports exactly the 39 tvn_ functions of its interface and the in-memory window
// functions of its header, under plain C names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "testsupport/exported_symbols.h"

namespace {

// Compared as a whole with the library's symbols, so an export added, removed or renamed has to be
// changed here too. The set sorts its names, so their order here is free: 39 begin with tvn_ and 3
// with ravicam_, 42 in all.
const std::set<std::string> kExportedNames = {
    "tvn_AllocRAWBuffer",
    "tvn_FreeRAWBuffer",
    "tvn_GetCameraConfig",
    "tvn_SetCameraConfig",
    "tvn_GetFPS",
    "tvn_GetMiscOption",
    "tvn_SetMiscOption",
    "tvn_GetVideoFormat",
    "tvn_SetVideoFormat",
    "tvn_QueryVersionA",
    "tvn_QueryVersionW",
    "tvn_RawImageToBmpImage",
    "tvn_RawImageToBmpRGB24FileA",
    "tvn_RawImageToBmpRGB24FileW",
    "tvn_RawImageToRawFileA",
    "tvn_RawImageToRawFileW",
    "tvn_RecordMovieOff",
    "tvn_RecordMovieOn",
    "tvn_SnapshotImage2",
    "tvn_SnapshotImage2QuickNext",
    "tvn_SnapshotImageA",
    "tvn_SnapshotImageW",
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
    // Ends the test here, as an empty set would otherwise show up below as 42 missing names.
    ASSERT_FALSE(exported.empty()) << "nm gave no output for " << RAVICAM_LIBRARY_PATH;
    // Equality fails both ways, on a missing name and on an extra one; a function that lost its C
    // linkage would be both, its mangled name being the extra.
    EXPECT_EQ(exported, kExportedNames);
    // A search backwards from position 0 can match only at the start, so this counts names by
    // prefix and leaves out the ravicam_ ones.
    const size_t interfaceFunctions =
        std::count_if(exported.begin(), exported.end(),
                      [](const std::string& name) { return name.rfind("tvn_", 0) == 0; });
    // Guards the count itself: a tvn_ name added to both the library and the list passes the
    // comparison above but gives 40 here.
    EXPECT_EQ(interfaceFunctions, 39u);
}
