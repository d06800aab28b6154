// The registry file and the registry-script interpreter.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "com/registry.h"
#include "com/regscript.h"
#include "temp_registry.h"

namespace {

using zicom::RegistryData;
using zicom::RegistryFile;

// Exercises the registry store at three levels: RegistryData in memory and through its text form,
// RegistryFile against a file on disk, and runRegistryScript applied to an in-memory RegistryData.
// The file tests go through a TempRegistry, so the path they read and write is private to the
// test; the script tests stay off the disk. Key paths are separated by backslashes, and an empty
// value name means the key's default value. Where the set of keys is small, the whole keyPaths()
// list is compared, so an unexpected extra key fails as surely as a missing one.
TEST(RegistryData, KeysIgnoreCaseAndSurviveTheFileForm) {
    RegistryData data;
    // The value holds a bracket pair, an equals sign, a percent sign and a line break, which would
    // be taken for file syntax unless the written form escapes them.
    data.setValue("CLSID\\{AB}\\InprocServer32", "", "/opt/lib [x]=%1\nnext");
    // Same key as above in another letter case: both values must land in one key, and the first
    // spelling is the one reported, as the final "CLSID" shows.
    data.setValue("clsid\\{ab}\\InprocServer32", "ThreadingModel", "Apartment");
    data.setValue("CLSID\\{AB}", "=@odd name", "v");
    data.createKey("CLSID\\{AB}\\Programmable");
    EXPECT_TRUE(data.hasKey("clsid\\{AB}\\PROGRAMMABLE"));
    EXPECT_EQ(data.subkeys("CLSID\\{ab}"),
              (std::vector<std::string>{"InprocServer32", "Programmable"}));

    RegistryData back;
    std::string error;
    ASSERT_TRUE(RegistryData::parse(data.serialize(), back, &error)) << error;
    EXPECT_EQ(back.keyPaths(), data.keyPaths());
    EXPECT_EQ(back.value("CLSID\\{AB}\\InprocServer32"), "/opt/lib [x]=%1\nnext");
    EXPECT_EQ(back.value("CLSID\\{AB}\\InprocServer32", "threadingmodel"), "Apartment");
    EXPECT_EQ(back.value("CLSID\\{AB}", "=@odd name"), "v");

    // Refused because two subkeys are still below it. deleteTree then takes the whole branch but
    // leaves the parent CLSID, although that is now empty.
    EXPECT_FALSE(data.deleteKeyIfLeaf("CLSID\\{AB}"));
    EXPECT_TRUE(data.deleteTree("CLSID\\{AB}"));
    EXPECT_EQ(data.keyPaths(), std::vector<std::string>{"CLSID"});
}

TEST(RegistryFile, RefusesAForeignFileAndChangesNothingOnFailure) {
    TempRegistry temp;
    { std::ofstream(temp.path()) << "[CLSID]\nno equals sign here\n"; }
    RegistryData data;
    std::string error;
    EXPECT_EQ(RegistryFile::read(temp.path(), data, &error), REGDB_E_INVALIDVALUE);
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;

    // With the foreign file gone, update starts from nothing: a missing file counts as an empty
    // registry.
    std::remove(temp.path().c_str());
    ASSERT_EQ(RegistryFile::update(temp.path(),
                                   [](RegistryData& d) {
                                       d.createKey("kept");
                                       return S_OK;
                                   }),
              S_OK);
    EXPECT_EQ(RegistryFile::update(temp.path(),
                                   [](RegistryData& d) {
                                       // The callback changes its data before it fails. Its own
                                       // code must come back from update, and the change must not
                                       // reach the file.
                                       d.createKey("lost");
                                       return E_FAIL;
                                   }),
              E_FAIL);
    ASSERT_EQ(RegistryFile::read(temp.path(), data), S_OK);
    EXPECT_EQ(data.keyPaths(), std::vector<std::string>{"kept"});
}

// Without the writers' lock, concurrent read-modify-write cycles would lose keys.
TEST(RegistryFile, ConcurrentWritersLoseNothing) {
    TempRegistry temp;
    // 4 threads with 25 keys make 100 distinct names, K0_0 to K3_24, so one overwritten update
    // shows as a count below 100.
    constexpr int kThreads = 4, kKeysEach = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread runs; temp can go by
        // reference since the joins below come before its end.
        writers.emplace_back([&, t] {
            for (int k = 0; k < kKeysEach; ++k)
                RegistryFile::update(temp.path(), [&](RegistryData& d) {
                    d.createKey("K" + std::to_string(t) + "_" + std::to_string(k));
                    return S_OK;
                });
        });
    }
    for (std::thread& w : writers)
        w.join();
    RegistryData data;
    ASSERT_EQ(RegistryFile::read(temp.path(), data), S_OK);
    EXPECT_EQ(data.keyPaths().size(), size_t(kThreads * kKeysEach));
}

// One script that covers a plain key, keep on the shared root, replace on the class's own key,
// nested blocks, a named value and %NAME% tokens in both names and values.
constexpr const char* kScript = R"(
key 'Demo.Thing.1' = 'Thing Class' {
    key CLSID = '%CLSID%'
}
keep key CLSID {
    replace key %CLSID% = 'Thing Class' {
        key Programmable
        key InprocServer32 = '%MODULE%' {
            value ThreadingModel = 'Apartment'
        }
    }
}
)";

TEST(RegistryScript, RegistersAndUnregistersWithKeepAndReplace) {
    const std::map<std::string, std::string> tokens = {
        {"CLSID", "{11111111-2222-3333-4444-555555555555}"},
        {"MODULE", "/opt/it's {here}/lib.so"}}; // a quote and braces stay text
    RegistryData reg;
    reg.setValue("CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale", "", "old");
    reg.createKey("CLSID\\{99999999-2222-3333-4444-555555555555}"); // another server's class
    // A subkey the script knows nothing of. Demo.Thing.1 is written without replace, so it must
    // survive registration too.
    reg.createKey("Demo.Thing.1\\Foreign");
    std::string error;
    ASSERT_EQ(zicom::runRegistryScript(kScript, tokens, zicom::ScriptAction::Register, reg, &error),
              S_OK)
        << error;
    const std::string cls = "CLSID\\{11111111-2222-3333-4444-555555555555}";
    EXPECT_FALSE(reg.hasKey(cls + "\\Stale")); // replaced
    EXPECT_TRUE(reg.hasKey(cls + "\\Programmable"));
    EXPECT_EQ(reg.value(cls + "\\InprocServer32"), "/opt/it's {here}/lib.so");
    EXPECT_EQ(reg.value(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(reg.value("Demo.Thing.1"), "Thing Class");

    // The same script and tokens, run backwards: Demo.Thing.1 loses its CLSID subkey but cannot go
    // itself while Foreign is below it.
    ASSERT_EQ(zicom::runRegistryScript(kScript, tokens, zicom::ScriptAction::Unregister, reg),
              S_OK);
    // CLSID is kept, the other class survives, and a key with a foreign subkey stays.
    EXPECT_EQ(reg.keyPaths(),
              (std::vector<std::string>{"CLSID", "CLSID\\{99999999-2222-3333-4444-555555555555}",
                                        "Demo.Thing.1", "Demo.Thing.1\\Foreign"}));
}

TEST(RegistryScript, MalformedScriptsChangeNothing) {
    // In order: an unclosed block, a stray brace, a value without data, an open quote, an
    // undefined token, keep on a value, a backslash in a key name and an unknown word.
    const char* broken[] = {
        "key A {",           "key A }",        "value X",
        "key 'unterminated", "key A = %NOPE%", "keep value V = 'x'",
        "key 'a\\b'",        "thing A",
    };
    for (const char* script : broken) {
        RegistryData reg;
        reg.createKey("Existing");
        std::string error;
        // "key A {" names a valid key before the error shows, so an interpreter that applied
        // statements as it read them would leave A behind.
        EXPECT_EQ(zicom::runRegistryScript(script, {}, zicom::ScriptAction::Register, reg, &error),
                  E_INVALIDARG)
            << script;
        EXPECT_FALSE(error.empty()) << script;
        EXPECT_EQ(reg.keyPaths(), std::vector<std::string>{"Existing"}) << script;
    }
}

} // namespace
