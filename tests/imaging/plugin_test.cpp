#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/converter.h"
#include "zidlib.h"

using namespace imaging;

namespace {

const std::string kRoot = ZI_TEST_PLUGIN_ROOT;

std::vector<std::string> Names(const std::vector<ConverterDescriptor>& list, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < list.size(); ++i)
        names.emplace_back(list[i].name);
    return names;
}

constexpr size_t kBayerBuiltins = 11;

} // namespace

// Three modules in one folder: three converters, two, and one that answers nothing at all. Each
// gets fresh values, so the silent one cannot echo the previous module's answer; a second build
// loads nothing again and lists the same.
TEST(ConverterPlugins, ModulesInAFolderAppendInNameOrderOnce) {
    const std::vector<std::string> expected = {"three #0", "three #1", "three #2", "two #0",
                                               "two #1"};
    const std::vector<ConverterDescriptor> first =
        BuildConverterList(ZI_BAYER_S12, kRoot + "/mixed");
    ASSERT_EQ(first.size(), kBayerBuiltins + 5);
    EXPECT_STREQ(first[0].name, "RGB (Pattern Recognition)");
    EXPECT_EQ(Names(first, kBayerBuiltins), expected);
    const size_t modules = LoadedPluginModuleCount();

    const std::vector<ConverterDescriptor> second =
        BuildConverterList(ZI_BAYER_S12, kRoot + "/mixed");
    EXPECT_EQ(Names(second, kBayerBuiltins), expected);
    EXPECT_EQ(LoadedPluginModuleCount(), modules);

    // The modules offer nothing for other types.
    EXPECT_EQ(BuildConverterList(ZI_YCBCR, kRoot + "/mixed").size(), 5u);

    // A single module file as the path.
    const auto single = BuildConverterList(ZI_BAYER_S12, kRoot + "/mixed/b_two.so");
    EXPECT_EQ(Names(single, kBayerBuiltins), (std::vector<std::string>{"two #0", "two #1"}));
    EXPECT_EQ(LoadedPluginModuleCount(), modules);
}

// 11 built-ins and 90 plug-in converters exceed the 100 entries: the list keeps the built-ins and
// the first 89, instead of failing as a whole.
TEST(ConverterPlugins, OverlongListIsTruncated) {
    const auto list = BuildConverterList(ZI_BAYER_S12, kRoot + "/ninety");
    ASSERT_EQ(list.size(), kMaxConverters);
    EXPECT_STREQ(list[0].name, "RGB (Pattern Recognition)");
    EXPECT_STREQ(list[kBayerBuiltins].name, "ninety #0");
    EXPECT_STREQ(list.back().name, "ninety #88");

    ConverterDescriptor room[kMaxConverters];
    uint16_t count = 0;
    EXPECT_EQ(
        BuildConverterList(room, kMaxConverters, &count, ZI_BAYER_S12, (kRoot + "/ninety").c_str()),
        0);
    EXPECT_EQ(count, kMaxConverters);
    EXPECT_EQ(BuildConverterList(nullptr, kMaxConverters, &count, ZI_BAYER_S12, nullptr), 1);
}

TEST(ConverterPlugins, SourcesThatContributeNothing) {
    struct Case {
        const char* folder;
    };
    for (const Case c : {Case{"/none"}, Case{"/empty"}, Case{"/broken"}, Case{"/does-not-exist"},
                         Case{"/broken/not_a_library.so"}}) {
        const size_t modulesBefore = LoadedPluginModuleCount();
        const auto list = BuildConverterList(ZI_BAYER_S12, kRoot + c.folder);
        EXPECT_EQ(list.size(), kBayerBuiltins) << c.folder;
        // A module without RegisterDLL and a file that is no library are not kept.
        if (std::string(c.folder) != "/none") {
            EXPECT_EQ(LoadedPluginModuleCount(), modulesBefore);
        }
    }
}

// Converting with plug-in entries: one with a context-making create, and one that has no convert
// function, which must do nothing rather than call through null.
TEST(ConverterPlugins, InstancesOfPluginConverters) {
    ::setenv(kPluginDirVariable, (kRoot + "/mixed").c_str(), 1);
    uint32_t pixels[4] = {0, 0, 0, 0};
    const uint16_t samples[16] = {};
    {
        CConverter second(static_cast<int>(kBayerBuiltins) + 1, ZI_BAYER_S12, ZI_RGB32, 2, 2,
                          ConverterOptions{});
        EXPECT_STREQ(second.descriptor().name, "three #1");
        EXPECT_EQ(second.bayerContext(), nullptr); // a plug-in context is never taken for ours
        ASSERT_TRUE(second.Convert(samples, pixels));
        EXPECT_EQ(pixels[0], 0xC0DE0000u | (3u << 8) | 1u);
    }
    {
        pixels[0] = 0;
        CConverter noFunction(static_cast<int>(kBayerBuiltins) + 2, ZI_BAYER_S12, ZI_RGB32, 2, 2,
                              ConverterOptions{});
        EXPECT_STREQ(noFunction.descriptor().name, "three #2");
        EXPECT_FALSE(noFunction.Convert(samples, pixels));
        EXPECT_EQ(pixels[0], 0u);
    }
    ::setenv(kPluginDirVariable, (kRoot + "/empty").c_str(), 1);
}

TEST(ConverterPlugins, DefaultFolderIsBesideTheProgramUnlessOverridden) {
    ::setenv(kPluginDirVariable, "/somewhere/else", 1);
    EXPECT_EQ(DefaultPluginDir(), "/somewhere/else");
    ::unsetenv(kPluginDirVariable);
    const std::string dir = DefaultPluginDir();
    EXPECT_EQ(dir, std::string(ZI_TEST_EXE_DIR) + "/plugins");
    ::setenv(kPluginDirVariable, (kRoot + "/empty").c_str(), 1);
}
