// The library's dynamic symbol table holds exactly the public routines, under plain C names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/exported_symbols.h"

// Compares the names the built library exports with a fixed list, and proves that its header works
// from C. The symbols are read from the library file itself, so the check covers what a client can
// link to and not only what the header declares. The function declared here is defined in a C
// source and needs C linkage to be found from C++.
extern "C" int imgprocHistogramBinsFromC(void);

namespace {

const std::set<std::string> kExportedNames = {
    "_tvn_AllocateMemory_",
    "_tvn_FreeMemory_",
    "tvn_AllocateBuffer",
    "tvn_FreeBuffer",
    "tvn_GetMBAlignment",
    "tvn_SetMBAlignment",
    "tvn_CopyBuffer",
    "tvn_FillValue",
    "tvn_CopyColor2Gray",
    "tvn_CopyGray2Color",
    "tvn_CorrectWindowCoordinate",
    "tvn_AutoExposure_OneFrame",
    "tvn_AutoGain_OneFrame",
    "tvn_AutoWhiteBalance_OneFrame",
    "tvn_ColorCorrection",
    "tvn_ColorCorrectionInt",
    "tvn_CalculateGammaTable",
    "tvn_GammaCorrection",
    "tvn_ColorMax",
    "tvn_ColorMin",
    "tvn_ColorMean",
    "tvn_ColorVariance",
    "Histogram_Init",
    "Histogram_AllocateMemory",
    "Histogram_FillValue",
    "Histogram_FreeMemory",
    "tvn_Histogram",
    "tvn_Histogram_OneComponent",
    "tvn_HistogramAdjusting",
    "tvn_HistogramEqualization",
    "tvn_RGB2Y_OneFrame",
    "tvn_RGB2YCbCr",
    "tvn_RGB2YCbCr_OneFrame",
    "tvn_YCbCr2RGB",
    "tvn_YCbCr2RGB_OneFrame",
    "tvn_RGB2HSI",
    "tvn_RGB2HSI_OneFrame",
    "tvn_HSI2RGB",
    "tvn_HSI2RGB_OneFrame",
    "tvn_EdgeEnhancement",
    "tvn_ImageConvolution",
    "tvn_CalculateFlatFieldCorrectionParameter",
    "tvn_FlatFieldCorrection",
    "tvn_Mirror",
};

} // namespace

TEST(ImgprocExports, DynamicSymbolTableHoldsExactlyThePublicNames) {
    // A set drops duplicates silently, so the count catches a name entered twice in place of
    // another.
    ASSERT_EQ(kExportedNames.size(), 44u);
    const std::set<std::string> exported =
        zi::testsupport::DefinedDynamicSymbols(IMGPROC_LIBRARY_PATH);
    // Stops early when no symbols could be read, which would otherwise look like 44 missing names.
    ASSERT_FALSE(exported.empty()) << "nm gave no output for " << IMGPROC_LIBRARY_PATH;
    // Equality works both ways: a missing routine fails, and so does an extra helper or a mangled
    // C++ name.
    EXPECT_EQ(exported, kExportedNames);
}

TEST(ImgprocExports, PublicHeaderCompilesAndLinksAsC) {
    // The C function allocates a histogram with 7 bins and returns the stored count, or -1 if the
    // allocation fails.
    EXPECT_EQ(imgprocHistogramBinsFromC(), 7);
}
