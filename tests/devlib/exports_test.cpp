// The shared library's dynamic symbol table: the C interface and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/exported_symbols.h"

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

// Names of the defined dynamic symbols of libzidlib.so.
std::set<std::string> definedDynamicSymbols() {
    return zi::testsupport::DefinedDynamicSymbols(ZIDLIB_SO_PATH);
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
