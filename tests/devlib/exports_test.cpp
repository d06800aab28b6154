// The shared library's dynamic symbol table: the C interface and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::set<std::string> kLookupExports = {
    "zi_ExistsRegister",  "zi_FindRegister", "zi_FindBitfield",
    "zi_GetImageTypeStr", "zi_IsSOC",        "zi_IsBayer",
};
const std::set<std::string> kBoardExports = {
    "zi_OpenCameras",
    "zi_CloseCameras",
    "zi_InvalidateRegCache",
};

// Names of the defined dynamic symbols of libzidlib.so, from nm.
std::set<std::string> definedDynamicSymbols() {
    const std::string command = std::string("nm -D --defined-only '") + ZIDLIB_SO_PATH + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::set<std::string> names;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        // "<address> <type> <name>"
        std::istringstream line(buffer);
        std::string address, type, name;
        if (line >> address >> type >> name)
            names.insert(name);
    }
    return names;
}

TEST(ZidlibExports, EveryExportIsAZiFunction) {
    const std::set<std::string> names = definedDynamicSymbols();
    ASSERT_FALSE(names.empty()) << "nm found no symbols in " << ZIDLIB_SO_PATH;
    for (const std::string& name : names)
        EXPECT_EQ(name.rfind("zi_", 0), 0u) << name << " leaks out of libzidlib.so";
    for (const std::string& name : kLookupExports)
        EXPECT_EQ(names.count(name), 1u) << name << " is not exported";
}

// A missing export breaks every program that loads the library by name.
TEST(ZidlibExports, ExactlyTheNineExports) {
    std::set<std::string> expected = kLookupExports;
    expected.insert(kBoardExports.begin(), kBoardExports.end());
    EXPECT_EQ(definedDynamicSymbols(), expected);
}

} // namespace
