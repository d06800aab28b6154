// The library's dynamic symbol table holds exactly the public routines, under plain C names.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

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

TEST(ImgprocExports, DynamicSymbolTableHoldsExactlyThePublicNames) {
    ASSERT_EQ(kExportedNames.size(), 44u);
    const std::string listing =
        runCommand(std::string("nm -D --defined-only '") + IMGPROC_LIBRARY_PATH + "'");
    ASSERT_FALSE(listing.empty()) << "nm gave no output for " << IMGPROC_LIBRARY_PATH;

    // Each line is "address type name"; the name is the last field.
    std::set<std::string> exported;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const auto lastSpace = line.find_last_of(' ');
        exported.insert(lastSpace == std::string::npos ? line : line.substr(lastSpace + 1));
    }
    EXPECT_EQ(exported, kExportedNames);
}

TEST(ImgprocExports, PublicHeaderCompilesAndLinksAsC) {
    EXPECT_EQ(imgprocHistogramBinsFromC(), 7);
}
