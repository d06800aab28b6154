// ZIDLibCom as its clients meet it: registered in a registry file, activated by ProgID, driven
// late-bound over simulated boards.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "../com/temp_registry.h"
#include "com/activation.h"
#include "com/registry.h"
#include "com/typelib.h"
#include "late_bound.h"
#include "zidlibcom.h"

namespace {

// Drives the built server library from outside, as an automation client would. Control passes from
// the registration export to the registry file, from there through ProgID and class lookup to the
// loaded module, and then through IDispatch to the simulated boards. Two environment variables
// carry the shared state: ZI_COM_REGISTRY names the registry file and ZIUSB_SIM lists the boards,
// so both must be set before the server needs them. Whether the module is still loaded serves as
// the sign that objects and locks were counted correctly.
const std::string kSensorData = std::string(ZI_SOURCE_DIR) + "/sensor_data";

// Calls an export that takes no arguments, without the COM runtime. The export works on the
// registry named by ZI_COM_REGISTRY, so a TempRegistry must already exist. A missing library or
// export gives E_FAIL.
HRESULT callServerExport(const char* name) {
    void* module = dlopen(ZIDLIBCOM_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ADD_FAILURE() << dlerror();
        return E_FAIL;
    }
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(module, name));
    const HRESULT hr = fn ? fn() : E_FAIL;
    // Comes after the call, since fn points into the module, and drops this function's reference
    // so that serverLoaded is not misled later.
    dlclose(module);
    return hr;
}

bool serverLoaded() {
    // RTLD_NOLOAD returns a handle only if the library is already in the process. A successful
    // probe adds a reference, which must be closed again or the probe itself would keep the module
    // loaded.
    void* module = dlopen(ZIDLIBCOM_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (module)
        dlclose(module);
    return module != nullptr;
}

// The word is the middle part of both ProgIDs: "ZICamera" gives ZIDLibCom.ZICamera.1 and, without
// the version, ZIDLibCom.ZICamera.
struct ClassWord {
    const char* word;
    const CLSID& clsid;
};
const ClassWord kClasses[] = {
    {"ZIDLib", CLSID_ZIDLib},           {"ZICamera", CLSID_ZICamera},
    {"ZIChip", CLSID_ZIChip},           {"ZIReg", CLSID_ZIReg},
    {"ZIBitfield", CLSID_ZIBitfield},   {"ZISensor", CLSID_ZISensor},
    {"ZIAddrSpace", CLSID_ZIAddrSpace}, {"ZIAddrSpaceVal", CLSID_ZIAddrSpaceVal},
};

std::set<std::string> keySet(const zicom::RegistryData& data) {
    // Kept in a local so that begin and end belong to the same vector. The set makes the
    // comparison independent of the order of keys.
    const auto paths = data.keyPaths();
    return std::set<std::string>(paths.begin(), paths.end());
}

// Compares the complete key set, so a key too many fails like a key too few: 8 keys for the roots
// and the type library plus 11 for each of the 8 classes, 96 in all.
TEST(Registration, WritesAndRemovesTheGoldenKeySets) {
    TempRegistry temp;
    ASSERT_EQ(callServerExport("DllRegisterServer"), S_OK);
    zicom::RegistryData data;
    ASSERT_EQ(zicom::RegistryFile::read(temp.path(), data), S_OK);

    char resolved[4096];
    // The server registers its resolved path, so the expected one must have its symbolic links
    // resolved too. realpath may write up to PATH_MAX bytes, which is 4096 on Linux.
    ASSERT_NE(realpath(ZIDLIBCOM_PATH, resolved), nullptr);
    const std::string lib = zicom::guidToString(LIBID_ZIDLIBCOMLib);
    std::set<std::string> expected = {"CLSID",
                                      "TypeLib",
                                      "TypeLib\\" + lib,
                                      "TypeLib\\" + lib + "\\1.0",
                                      "TypeLib\\" + lib + "\\1.0\\0",
                                      "TypeLib\\" + lib + "\\1.0\\0\\linux64",
                                      "TypeLib\\" + lib + "\\1.0\\FLAGS",
                                      "TypeLib\\" + lib + "\\1.0\\HELPDIR"};
    for (const ClassWord& c : kClasses) {
        const std::string word = c.word;
        const std::string progId = "ZIDLibCom." + word + ".1";
        const std::string independent = "ZIDLibCom." + word;
        // The class key is named by the GUID's text form, the same text that the ProgID's CLSID
        // subkey holds, so the two directions of lookup must agree.
        const std::string cls = "CLSID\\" + zicom::guidToString(c.clsid);
        for (const std::string& key :
             {progId, progId + "\\CLSID", independent, independent + "\\CLSID",
              independent + "\\CurVer", cls, cls + "\\ProgID", cls + "\\VersionIndependentProgID",
              cls + "\\Programmable", cls + "\\InprocServer32", cls + "\\TypeLib"})
            expected.insert(key);

        EXPECT_EQ(data.value(progId), word + " Class");
        EXPECT_EQ(data.value(progId + "\\CLSID"), zicom::guidToString(c.clsid));
        EXPECT_EQ(data.value(independent + "\\CurVer"), progId);
        EXPECT_EQ(data.value(cls), word + " Class");
        EXPECT_EQ(data.value(cls + "\\ProgID"), progId);
        EXPECT_EQ(data.value(cls + "\\VersionIndependentProgID"), independent);
        EXPECT_EQ(data.value(cls + "\\InprocServer32"), std::string(resolved));
        EXPECT_EQ(data.value(cls + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(data.value(cls + "\\TypeLib"), lib);
        EXPECT_FALSE(data.value(cls + "\\Programmable").has_value()); // an empty key
    }
    EXPECT_EQ(keySet(data), expected);
    EXPECT_EQ(data.value("TypeLib\\" + lib + "\\1.0"), "ZIDLibCom 1.0 Type Library");

    // Registering twice changes nothing; unregistering leaves only the shared roots.
    ASSERT_EQ(callServerExport("DllRegisterServer"), S_OK);
    // data still holds the first result. The comparisons here and after unregistering rely on read
    // replacing old content, not merging into it.
    ASSERT_EQ(zicom::RegistryFile::read(temp.path(), data), S_OK);
    EXPECT_EQ(keySet(data), expected);
    ASSERT_EQ(callServerExport("DllUnregisterServer"), S_OK);
    ASSERT_EQ(zicom::RegistryFile::read(temp.path(), data), S_OK);
    EXPECT_EQ(keySet(data), (std::set<std::string>{"CLSID", "TypeLib"}));
}

// A registered server, an initialised thread and three simulated boards.
class RegisteredServer : public ::testing::Test {
protected:
    // registry_ exists by now, so registration goes to the test's own file. A failed assertion
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_EQ(callServerExport("DllRegisterServer"), S_OK);
        // Boards are separated by semicolons, each written as index=product:sensor file. Boards 0
        // and 2 are the same product with different sensors, so a test can tell them apart only by
        // the sensor.
        setenv("ZIUSB_SIM",
               ("0=KOTA2:" + kSensorData + "/ZI-S110.sdat;1=Bench1:" + kSensorData +
                "/ZI-S102.sdat;2=KOTA2:" + kSensorData + "/ZI-S101SOC.sdat")
                   .c_str(),
               1);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        // Every object is released by now: the last uninitialisation unloads the server.
        CoUninitialize();
        // The wrappers are locals of the test body and are gone before TearDown begins. A module
        // still loaded here points to a reference kept somewhere.
        EXPECT_FALSE(serverLoaded());
        unsetenv("ZIUSB_SIM");
    }

    // Goes from ProgID to CLSID to an IDispatch pointer and leaves that reference with the
    // wrapper. The checks are EXPECT because googletest's fatal assertions cannot be used in a
    // function that returns a value.
    static LateBound createObject(const char16_t* progId) {
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        IDispatch* object = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        return LateBound(object);
    }

    // The cameras OpenCameras returned, in array order.
    static std::vector<LateBound> cameras(const Var& array) {
        std::vector<LateBound> list;
        EXPECT_EQ(array.v.vt, VT_ARRAY | VT_DISPATCH);
        // parray is meaningful only under this exact tag. An empty list is returned otherwise, and
        // the callers check the size before they index it.
        if (array.v.vt != (VT_ARRAY | VT_DISPATCH))
            return list;
        EXPECT_EQ(SafeArrayGetDim(array.v.parray), 1u);
        // Starts at -1 so that a bound call which fails without writing is caught by the check for
        // 0.
        LONG lower = -1, upper = -1;
        SafeArrayGetLBound(array.v.parray, 1, &lower);
        SafeArrayGetUBound(array.v.parray, 1, &upper);
        EXPECT_EQ(lower, 0);
        // SAFEARRAY bounds are inclusive, so three cameras have an upper bound of 2 and the loop
        // must include it.
        for (LONG i = lower; i <= upper; ++i) {
            IDispatch* camera = nullptr;
            EXPECT_EQ(SafeArrayGetElement(array.v.parray, &i, &camera), S_OK);
            list.emplace_back(camera);
        }
        return list;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the registry file
    // outlasts both activation and the final uninitialisation.
    TempRegistry registry_;
};

TEST_F(RegisteredServer, ActivatesThroughCurVerAndUnloadsWhenIdle) {
    // Leave the version-independent ProgID only its CurVer, so nothing but CurVer leads on.
    ASSERT_EQ(zicom::RegistryFile::update(registry_.path(),
                                          [](zicom::RegistryData& d) {
                                              d.deleteTree("ZIDLibCom.ZIDLib\\CLSID");
                                              return S_OK;
                                          }),
              S_OK);
    CLSID clsid{};
    // Lower case and without a version: the lookup must ignore case, follow CurVer to
    // ZIDLibCom.ZIDLib.1 and take the CLSID from there.
    ASSERT_EQ(CLSIDFromProgID(u"zidlibcom.zidlib", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_ZIDLib);
    EXPECT_EQ(CLSIDFromProgID(u"ZIDLibCom.Nothing", &clsid), CO_E_CLASSSTRING);

    IZIDLib* library = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZIDLib,
                               reinterpret_cast<void**>(&library)),
              S_OK);
    EXPECT_TRUE(serverLoaded());
    // The runtime asks the module whether it can go; the live library object must make it answer
    // no.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()); // an object is alive
    library->Release();

    // A locked class factory keeps the module too.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_ZICamera, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // A non-null outer object is what asks for aggregation. The factory merely lends its pointer
    // for that and is expected to refuse before creating anything.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    void* refused = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &refused), CLASS_E_NOAGGREGATION);
    // The lock must hold the module by itself: the factory reference is dropped next, and no
    // object is left.
    factory->LockServer(1);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded());
    ASSERT_EQ(CoGetClassObject(CLSID_ZICamera, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    // Undoes the lock through a newly fetched factory, which works because the lock count belongs
    // to the server and not to one factory pointer.
    factory->LockServer(0);
    factory->Release();
    CoFreeUnusedLibraries();
    // The lock, the factory and the library object are all gone now, so the same call that kept
    // the module twice has to unload it.
    EXPECT_FALSE(serverLoaded());

    // The export itself: a null out pointer and a class of no entry of the object map.
    void* module = dlopen(ZIDLIBCOM_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    // These calls go straight to the exports, so the answers are the server's own and not the
    // runtime's.
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    EXPECT_EQ(getClassObject(CLSID_ZIDLib, IID_IClassFactory, nullptr), E_POINTER);
    // An interface ID is a well-formed GUID but names no class, so the object map must be searched
    // and come up empty.
    EXPECT_EQ(getClassObject(IID_IZIDLib, IID_IClassFactory, &refused), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(refused, nullptr);
    // The refused requests must not have left a count behind, or the module could no longer be
    // unloaded.
    EXPECT_EQ(canUnloadNow(), S_OK);
    dlclose(module);

    // Unregistered classes and uninitialised threads are refused.
    const CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &refused),
              REGDB_E_CLASSNOTREG);
    // Initialisation is per thread, and SetUp did it only for the main one. The class is
    // registered, so the thread's state is the only reason left to refuse.
    HRESULT otherThread = S_OK;
    std::thread([&] {
        otherThread =
            CoCreateInstance(CLSID_ZIDLib, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &refused);
    }).join();
    EXPECT_EQ(otherThread, CO_E_NOTINITIALIZED);
}

// What a scripting host reads from the registered type library before it calls anything.
TEST_F(RegisteredServer, TypeLibraryDescribesTheServer) {
    ITypeLib* lib = nullptr;
    // Finds the library through the TypeLib keys that registration wrote, here for version 1.0 and
    // the neutral locale.
    ASSERT_EQ(LoadRegTypeLib(LIBID_ZIDLIBCOMLib, 1, 0, 0, &lib), S_OK);
    zicom::Bstr name, doc;
    // Index -1 asks about the library itself instead of one of its types. Outputs that are not
    // wanted may be null.
    ASSERT_EQ(lib->GetDocumentation(-1, name.out(), doc.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.utf8(), "ZIDLIBCOMLib");
    EXPECT_EQ(doc.utf8(), "ZIDLibCom 1.0 Type Library");

    // Each coclass: its help string, its default interface and its event source, if any.
    struct CoclassCase {
        const CLSID& clsid;
        const char* help;
        const char* defaultInterface;
        const char* source;
    };
    const CoclassCase coclasses[] = {
        {CLSID_ZIDLib, "ZIDLib Class", "IZIDLib", nullptr},
        {CLSID_ZICamera, "ZICamera Class", "IZICamera", "_IZICameraEvents"},
        {CLSID_ZIChip, "ZIChip Class", "IZIChip", nullptr},
        {CLSID_ZIReg, "ZIReg Class", "IZIReg", "_IZIRegEvents"},
        {CLSID_ZIBitfield, "ZIBitfield Class", "IZIBitfield", "_IZIBitfieldEvents"},
        {CLSID_ZISensor, "ZISensor Class", "IZISensor", nullptr},
        {CLSID_ZIAddrSpace, "ZIAddrSpace Class", "IZIAddrSpace", "_IZIAddrSpaceEvents"},
        {CLSID_ZIAddrSpaceVal, "ZIAddrSpaceVal Class", "IZIAddrSpaceVal", "_IZIAddrSpaceValEvents"},
    };
    for (const CoclassCase& c : coclasses) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(c.clsid, &info), S_OK) << c.help;
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, doc.out(), nullptr, nullptr), S_OK);
        EXPECT_EQ(doc.utf8(), c.help);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_COCLASS);
        // Copied out because attr is no longer valid once it has been released, and the loop still
        // needs the count.
        const WORD implCount = attr->cImplTypes;
        info->ReleaseTypeAttr(attr);
        // A coclass with events lists two interfaces, the default one and the source; the others
        // list one.
        EXPECT_EQ(implCount, c.source ? 2 : 1) << c.help;
        for (UINT i = 0; i < implCount; ++i) {
            // An implemented interface is reached in two steps: its index gives a reference
            // handle, and the handle gives the type info.
            HREFTYPE ref = 0;
            INT flags = 0;
            info->GetRefTypeOfImplType(i, &ref);
            info->GetImplTypeFlags(i, &flags);
            ITypeInfo* itf = nullptr;
            ASSERT_EQ(info->GetRefTypeInfo(ref, &itf), S_OK);
            itf->GetDocumentation(MEMBERID_NIL, name.out(), doc.out(), nullptr, nullptr);
            // The flag decides which name to expect, so the test does not depend on the order in
            // which a coclass lists its interfaces.
            const bool source = flags & IMPLTYPEFLAG_FSOURCE;
            EXPECT_EQ(name.utf8(), source ? c.source : c.defaultInterface) << c.help;
            EXPECT_EQ(doc.utf8(), name.utf8() + " Interface");
            itf->GetTypeAttr(&attr);
            if (source)
                EXPECT_EQ(attr->cFuncs, 0); // no event is ever fired
            else
                EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
            itf->ReleaseTypeAttr(attr);
            itf->Release();
        }
        info->Release();
    }

    // Members by name: DISPID, kind and help string, as the object's own IDispatch serves them.
    LateBound library = createObject(u"ZIDLibCom.ZIDLib");
    ITypeInfo* libraryInfo = nullptr;
    // Asks a live object this time, not the registered library, and must arrive at the same
    // interface.
    ASSERT_EQ(library.get()->GetTypeInfo(0, 0, &libraryInfo), S_OK);
    TYPEATTR* attr = nullptr;
    libraryInfo->GetTypeAttr(&attr);
    EXPECT_EQ(attr->guid, IID_IZIDLib);
    libraryInfo->ReleaseTypeAttr(attr);
    libraryInfo->Release();

    struct MemberCase {
        const IID& iid;
        const char16_t* name;
        DISPID id;
        const char* help;
        SHORT params;
    };
    // "opencameras" and "VAL" are spelled differently from their declarations on purpose: name
    // lookup has to ignore case, while the help string shows the declared form.
    const MemberCase members[] = {
        {IID_IZIDLib, u"opencameras", 1, "method OpenCameras", 2},
        {IID_IZICamera, u"grabFrame", 10, "method grabFrame", 1},
        {IID_IZICamera, u"transportName", 17, "property transportName", 1},
        {IID_IZICamera, u"initTransport", 15, "method initTransport", 5},
        {IID_IZISensor, u"addr_space", 17, "property addr_space", 1},
        {IID_IZISensor, u"sensorVersion", 19, "property sensorVersion", 1},
        {IID_IZIChip, u"regs", 5, "property regs", 2},
        {IID_IZIBitfield, u"bitmask", 2, "property bitmask", 1},
        {IID_IZIAddrSpaceVal, u"VAL", 2, "property val", 1},
    };
    for (const MemberCase& m : members) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(m.iid, &info), S_OK);
        // LPOLESTR is not const, so the name is copied into a writable string that lives as long
        // as the array pointing at it.
        std::u16string wanted = m.name;
        LPOLESTR names[] = {wanted.data()};
        MEMBERID id = 0;
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << m.help;
        EXPECT_EQ(id, m.id) << m.help;
        ASSERT_EQ(info->GetDocumentation(id, nullptr, doc.out(), nullptr, nullptr), S_OK);
        EXPECT_EQ(doc.utf8(), m.help);
        info->Release();
    }

    // DISPIDs 15 and 16 of IZISensor are not used.
    ITypeInfo* sensorInfo = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IZISensor, &sensorInfo), S_OK);
    zicom::Bstr unused;
    EXPECT_EQ(sensorInfo->GetDocumentation(15, unused.out(), nullptr, nullptr, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
    sensorInfo->Release();

    // Enumerations: a named alias of an unnamed enumeration with the device library's values.
    ITypeInfo* products = nullptr;
    MEMBERID ids[1];
    // Goes in as the room in the output arrays and comes back as the number of matches.
    USHORT found = 1;
    std::u16string alias = u"zi_product_ids";
    ASSERT_EQ(lib->FindName(alias.data(), 0, &products, ids, &found), S_OK);
    ASSERT_EQ(found, 1);
    products->GetTypeAttr(&attr);
    // Fatal on a mismatch, because tdescAlias may be read only when the type is an alias.
    ASSERT_EQ(attr->typekind, TKIND_ALIAS);
    ITypeInfo* values = nullptr;
    // The handle is read from attr before attr is released. It leads from the alias to the
    // enumeration that holds the values.
    ASSERT_EQ(products->GetRefTypeInfo(attr->tdescAlias.hreftype, &values), S_OK);
    products->ReleaseTypeAttr(attr);
    products->Release();
    values->GetTypeAttr(&attr);
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    ASSERT_EQ(attr->cVars, 8);
    values->ReleaseTypeAttr(attr);
    VARDESC* last = nullptr;
    // Variables are indexed from 0, so with 8 of them index 7 is the last. Its memid then gives
    // the name that belongs to the value.
    ASSERT_EQ(values->GetVarDesc(7, &last), S_OK);
    EXPECT_EQ(last->varValue.lVal, 53504);
    ASSERT_EQ(values->GetDocumentation(last->memid, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.utf8(), "ZI_SLOTCAM_1");
    // Descriptions go back to the type info that issued them, so this has to precede the release
    // of values.
    values->ReleaseVarDesc(last);
    values->Release();
    lib->Release();
}

// One long session whose order matters: the transports are stopped before the refused calls, board
// 0 is restarted for register access, and closing comes last because it cuts the remaining objects
// off from their devices.
TEST_F(RegisteredServer, LateBoundClientDrivesSimulatedBoards) {
    LateBound library = createObject(u"ZIDLibCom.ZIDLib");
    Var opened = library.get("OpenCameras", Var::text(kSensorData));
    std::vector<LateBound> cams = cameras(opened);
    ASSERT_EQ(cams.size(), 3u);

    // Element i wraps board i.
    struct BoardCase {
        const char* productName;
        LONG productID;
        LONG numChips;
        const char* sensorName;
        LONG width, height;
        // Element type of the array that grabFrame returns: VT_UI1 for one byte a pixel, VT_I2 for
        // two.
        VARTYPE frameType;
    };
    const BoardCase boards[] = {
        {"Zephal Imaging KOTA2", 4103, 1, "ZI-S110", 1280, 1024, VT_UI1},
        {"Zephal Imaging Bench1", 4104, 2, "ZI-S102", 640, 480, VT_I2},
        {"Zephal Imaging KOTA2", 4103, 1, "ZI-S101SOC", 352, 288, VT_I2},
    };
    for (size_t i = 0; i < 3; ++i) {
        const BoardCase& b = boards[i];
        const LateBound& cam = cams[i];
        EXPECT_EQ(cam.get("productName").asText(), b.productName);
        // Written in capitals to show that late-bound names ignore case.
        EXPECT_EQ(cam.get("PRODUCTID").asLong(), b.productID);
        EXPECT_EQ(cam.get("num_chips").asLong(), b.numChips);
        LateBound sensor = cam.object("sensor");
        EXPECT_EQ(sensor.get("sensorName").asText(), b.sensorName);
        EXPECT_EQ(sensor.get("width").asLong(), b.width);
        EXPECT_EQ(sensor.get("height").asLong(), b.height);

        // Frames can be grabbed only while the transport runs; the same call is refused further
        // down once it has stopped.
        ASSERT_EQ(cam.run("startTransport"), S_OK);
        Var frame = cam.get("grabFrame");
        // Fatal on a mismatch, since parray is read next and the sample pointer is cast according
        // to this type.
        ASSERT_EQ(frame.v.vt, VT_ARRAY | b.frameType) << b.sensorName;
        EXPECT_EQ(SafeArrayGetDim(frame.v.parray), 2u);
        LONG upper = 0;
        SafeArrayGetUBound(frame.v.parray, 1, &upper);
        // Dimension 1 is the width, so a frame of 1280 by 1024 has upper bounds of 1279 and 1023.
        EXPECT_EQ(upper, b.width - 1);
        SafeArrayGetUBound(frame.v.parray, 2, &upper);
        EXPECT_EQ(upper, b.height - 1);
        // The range check below holds only for 10-bit samples, so two-byte frames of another depth
        // skip it.
        if (b.frameType == VT_I2 && sensor.get("pixelBits").asLong() == 10) {
            // Samples arrive as little-endian 10-bit values, whatever the board's swizzle.
            const auto* samples = static_cast<const int16_t*>(frame.v.parray->pvData);
            // Both start beyond the valid range, so the first valid sample replaces them.
            int16_t low = 0x7FFF, high = -1;
            for (LONG k = 0; k < b.width * b.height; ++k) {
                low = std::min(low, samples[k]);
                high = std::max(high, samples[k]);
            }
            EXPECT_GE(low, 0) << b.sensorName;
            // Ten bits reach 1023. With its bytes in the wrong order 0x03FF would read as 0xFF03,
            // which is -253, and fail the lower check.
            EXPECT_LE(high, 1023) << b.sensorName;
            EXPECT_GT(high, low) << b.sensorName; // a picture, not a blank buffer
        }
        // The refused calls after the loop rely on this stop.
        EXPECT_EQ(cam.run("stopTransport"), S_OK);
    }

    // Before startTransport (each transport is stopped again now) the device refuses with its
    // own code 1, as README says.
    const LateBound& stopped = cams[1];
    const CallResult unread =
        stopped.call("readRegister", DISPATCH_METHOD, Var::i4(0x90), Var::i4(0));
    EXPECT_EQ(unread.scode, static_cast<HRESULT>(0x80000001u));
    EXPECT_EQ(unread.description, "Could not read register");
    const CallResult ungrabbed = stopped.call("grabFrame", DISPATCH_METHOD);
    EXPECT_EQ(ungrabbed.scode, static_cast<HRESULT>(0x80000001u));
    // Both refusals carry the same code, so only the description tells a client which operation
    // failed.
    EXPECT_EQ(ungrabbed.description, "Could not grab Frame in 30 tries");

    // Registers by device address, on the S110 at its bus address 0xBA.
    const LateBound& cam = cams[0];
    ASSERT_EQ(cam.run("startTransport"), S_OK);
    EXPECT_EQ(cam.get("readRegister", Var::i4(0xBA), Var::i4(0x00)).asLong(), 0x1F01);
    // The value is passed as text, as a script might write it, and must be coerced to 0x55 before
    // it is written.
    EXPECT_EQ(cam.run("writeRegister", Var::i4(0xBA), Var::i4(0x2B), Var::text("&H55")), S_OK);
    EXPECT_EQ(cam.get("readRegister", Var::i4(0xBA), Var::i4(0x2B)).asLong(), 0x55);
    // A byte argument that does not fit is refused before the device is reached.
    EXPECT_EQ(cam.call("readRegister", DISPATCH_METHOD, Var::i4(0x1BA), Var::i4(0)).hr,
              DISP_E_OVERFLOW);

    // A refused device read: 0x80000000 with the device code, and its description.
    ASSERT_EQ(cam.run("setMode", Var::i4(ZI_READ_SYNC), Var::i4(1)), S_OK);
    // Sent to the address and register that were read successfully above, so the mode is the only
    // difference.
    CallResult refused = cam.call("readRegister", DISPATCH_METHOD, Var::i4(0xBA), Var::i4(0));
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(refused.scode, static_cast<HRESULT>(0x80000001u));
    EXPECT_EQ(refused.description, "Could not read register");
    EXPECT_EQ(refused.source, "");
    // Put back at once, since register reads are refused while the mode is on.
    ASSERT_EQ(cam.run("setMode", Var::i4(ZI_READ_SYNC), Var::i4(0)), S_OK);
    EXPECT_EQ(cam.get("getMode", Var::i4(ZI_READ_SYNC)).asLong(), 0);
    // An unknown mode fails with a plain E_FAIL and no exception details.
    EXPECT_EQ(cam.call("getMode", DISPATCH_METHOD, Var::i4(42)).hr, E_FAIL);

    // The description: CHIP_VERSION_REG and the bitfields of GREEN1_GAIN_REG.
    LateBound sensor = cam.object("sensor");
    const LONG count = sensor.get("num_regs").asLong();
    ASSERT_GT(count, 0);
    // Registers are looked for by name because their index is not fixed; the flags make sure that
    // both were really met and their checks ran.
    bool sawVersion = false, sawGain = false;
    for (LONG i = 0; i < count; ++i) {
        LateBound reg = sensor.object("regs", Var::i4(i));
        const std::string name = reg.get("unique_desc").asText();
        if (name == "CHIP_VERSION_REG") {
            sawVersion = true;
            EXPECT_EQ(reg.get("reg_addr").asLong(), 0);
            EXPECT_EQ(reg.get("default_val").asLong(), 0x1F01);
            EXPECT_EQ(reg.get("rw").asLong(), 0);
            EXPECT_EQ(reg.get("reg_desc").asText(), "Chip version");
            EXPECT_EQ(reg.get("num_bitfields").asLong(), 0);
            // With no bitfields index 0 is already out of range, and the getter must say so
            // instead of handing out an empty object.
            EXPECT_EQ(reg.call("bitfield", DISPATCH_PROPERTYGET, Var::i4(0)).hr, E_INVALIDARG);
        } else if (name == "GREEN1_GAIN_REG") {
            sawGain = true;
            EXPECT_EQ(reg.get("num_bitfields").asLong(), 3);
            // The last of three, since indices start at 0. Its mask 0x0100 is the single bit 8.
            LateBound field = reg.object("bitfield", Var::i4(2));
            EXPECT_EQ(field.get("id").asText(), "GREEN1_GAIN_DOUBLE_2");
            EXPECT_EQ(field.get("bitmask").asLong(), 0x0100);
            EXPECT_EQ(field.get("desc").asText(), "Doubles the analog gain");
        }
    }
    EXPECT_TRUE(sawVersion);
    EXPECT_TRUE(sawGain);
    // The first index past the end and the one before the start are both refused, which leaves 0
    // to count - 1.
    EXPECT_EQ(sensor.call("regs", DISPATCH_PROPERTYGET, Var::i4(count)).hr, E_INVALIDARG);
    EXPECT_EQ(sensor.call("regs", DISPATCH_PROPERTYGET, Var::i4(-1)).hr, E_INVALIDARG);
    LateBound first = sensor.object("regs", Var::i4(0));
    LateBound again = sensor.object("regs", Var::i4(0));
    // Comparing pointers shows that asking twice gives one object and not two wrappers of the same
    // register.
    EXPECT_EQ(first.get(), again.get()); // the cached object

    // Chips of the boards' product table.
    LateBound fpga = cam.object("chip", Var::i4(0));
    EXPECT_EQ(fpga.get("chipName").asText(), "Xilinx Spartan");
    EXPECT_EQ(fpga.get("chipType").asLong(), ZI_FPGA);
    EXPECT_EQ(fpga.get("shipAddr").asLong(), 0x64);
    // This board has one chip, so 1 is the first invalid index; on board 1, which has two, the
    // same index works below.
    EXPECT_EQ(cam.call("chip", DISPATCH_PROPERTYGET, Var::i4(1)).hr, E_INVALIDARG);
    EXPECT_EQ(cam.call("chip", DISPATCH_PROPERTYGET, Var::i4(-1)).hr, E_INVALIDARG);
    LateBound encoder = cams[1].object("chip", Var::i4(0));
    EXPECT_EQ(encoder.get("chipName").asText(), "ADV7176");
    EXPECT_EQ(cams[1].object("chip", Var::i4(1)).get("chipName").asText(), "XCV1000E");

    // Pages: the S101SOC has CORE 4, IP 1 and GAMMA 2; the S110 has none.
    LateBound pages = cams[2].object("sensor").object("addr_space");
    ASSERT_EQ(pages.get("num_vals").asLong(), 3);
    // A set, because only the page values matter and not the order in which they are listed.
    std::set<LONG> values;
    for (LONG i = 0; i < 3; ++i)
        values.insert(pages.object("addr_space_val", Var::i4(i)).get("val").asLong());
    EXPECT_EQ(values, (std::set<LONG>{1, 2, 4}));
    // The sensor still hands out an object when it has no pages; the error comes only when that
    // object is asked for something.
    LateBound noPages = sensor.object("addr_space");
    EXPECT_EQ(noPages.call("num_vals", DISPATCH_PROPERTYGET).hr, E_POINTER);

    // imageType is written through.
    EXPECT_EQ(sensor.call("imageType", DISPATCH_PROPERTYGET).value.asLong(), ZI_BAYER_8);
    // A property put passes the new value as a named argument with this special DISPID. It is
    // built by hand here and sent straight to Invoke.
    DISPID putId = DISPID_PROPERTYPUT;
    std::u16string name = u"imageType";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(sensor.get()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    Var value = Var::i4(ZI_BAYER_10);
    // One argument, and it is the named one. A put returns no value, so the result pointer in the
    // call below may be null.
    DISPPARAMS put{&value.v, &putId, 1, 1};
    ASSERT_EQ(sensor.get()->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                                   nullptr),
              S_OK);
    // Read again through the getter, so the new value must have reached the sensor and not just
    // been accepted.
    EXPECT_EQ(sensor.get("imageType").asLong(), 2);

    // After closing, every object the client still holds answers without touching freed
    // records: E_POINTER, and E_FAIL from a chip.
    LateBound gain = sensor.object("regs", Var::i4(0));
    // The client's wrappers stay alive across the close, so the objects behind them must notice
    // that their device is gone.
    ASSERT_EQ(library.run("CloseCameras"), S_OK);
    EXPECT_EQ(cam.call("productID", DISPATCH_PROPERTYGET).hr, E_POINTER);
    EXPECT_EQ(cam.call("grabFrame", DISPATCH_METHOD).hr, E_POINTER);
    EXPECT_EQ(sensor.call("sensorName", DISPATCH_PROPERTYGET).hr, E_POINTER);
    EXPECT_EQ(gain.call("unique_desc", DISPATCH_PROPERTYGET).hr, E_POINTER);
    EXPECT_EQ(fpga.call("chipName", DISPATCH_PROPERTYGET).hr, E_FAIL);
    EXPECT_EQ(pages.call("num_vals", DISPATCH_PROPERTYGET).hr, E_POINTER);
    // Closing again with nothing open is not an error, so a client need not remember whether it
    // has closed.
    EXPECT_EQ(library.run("CloseCameras"), S_OK);
}

// A camera opened a second time in one process, on a board whose sensor kept the registers a
// client wrote by address (which the server passes on without following them): the first start
// of its transport takes the format from the sensor, and frames arrive in it.
TEST_F(RegisteredServer, ASecondOpenTakesTheFormatTheSensorKept) {
    LateBound library = createObject(u"ZIDLibCom.ZIDLib");
    {
        // The inner block drops the first set of wrappers, so what follows can come only from the
        // second open.
        std::vector<LateBound> cams = cameras(library.get("OpenCameras", Var::text(kSensorData)));
        ASSERT_EQ(cams.size(), 3u);
        ASSERT_EQ(cams[0].run("startTransport"), S_OK);
        // ZI-S110 at 0xBA: READ_MODE_B's digital zoom by 2, ROW_WINDOW_SIZE_REG 480 rows.
        ASSERT_EQ(cams[0].run("writeRegister", Var::i4(0xBA), Var::i4(0x20), Var::i4(0x0020)),
                  S_OK);
        ASSERT_EQ(cams[0].run("writeRegister", Var::i4(0xBA), Var::i4(0x03), Var::i4(480)), S_OK);
        // Closed without stopping the transport first. The simulated sensor keeps its registers
        // for the next open in this process.
        ASSERT_EQ(library.run("CloseCameras"), S_OK);
    }
    std::vector<LateBound> cams = cameras(library.get("OpenCameras", Var::text(kSensorData)));
    ASSERT_EQ(cams.size(), 3u);
    const LateBound& cam = cams[0];
    LateBound sensor = cam.object("sensor");
    ASSERT_EQ(cam.run("startTransport"), S_OK);
    // Only the row count was changed, so the width stays at 1280 while the height falls from 1024
    // to 480. The zoom is reported on its own and does not reduce either.
    EXPECT_EQ(sensor.get("width").asLong(), 1280);
    EXPECT_EQ(sensor.get("height").asLong(), 480);
    EXPECT_EQ(sensor.get("zoomFactor").asLong(), 2);
    EXPECT_EQ(sensor.get("imageType").asLong(), ZI_BAYER_8_ZOOM2);
    ASSERT_EQ(cam.run("setMode", Var::i4(ZI_ERROR_CHECK_MODE), Var::i4(1)), S_OK);
    Var frame = cam.get("grabFrame");
    ASSERT_EQ(frame.v.vt, VT_ARRAY | VT_UI1);
    LONG upper = 0;
    SafeArrayGetUBound(frame.v.parray, 2, &upper);
    // 480 rows give an upper bound of 479, so the delivered frame agrees with the height the
    // sensor reports.
    EXPECT_EQ(upper, 479);
    // A client's own frame size between a stop and a start stands.
    ASSERT_EQ(cam.run("stopTransport"), S_OK);
    ASSERT_EQ(cam.run("startTransport"), S_OK);
    // Set after the first start has taken over the sensor's format. If a later start did that
    // again, the client's 640 could be lost; the check after the next stop and start rules this
    // out.
    ASSERT_EQ(cam.run("updateFrameSize", Var::i4(640), Var::i4(0), Var::i4(0), Var::i4(0)), S_OK);
    ASSERT_EQ(cam.run("stopTransport"), S_OK);
    ASSERT_EQ(cam.run("startTransport"), S_OK);
    EXPECT_EQ(sensor.get("width").asLong(), 640);
    ASSERT_EQ(library.run("CloseCameras"), S_OK);
}

TEST_F(RegisteredServer, OpenCamerasRefusesWhatItCannotServe) {
    // Uses the versioned ProgID, which leads to the class without going through CurVer.
    LateBound library = createObject(u"ZIDLibCom.ZIDLib.1");

    // Nothing opens: S_FALSE and an empty result, not whatever the variant held.
    CallResult none =
        library.call("OpenCameras", DISPATCH_METHOD, Var::text(kSensorData + "/no-such-file.sdat"));
    // S_FALSE is a success code, so the client gets no exception and has to look at the result,
    // which is empty and not an array of length zero.
    EXPECT_EQ(none.hr, S_FALSE);
    EXPECT_EQ(none.value.v.vt, VT_EMPTY);
    EXPECT_EQ(library.run("CloseCameras"), S_OK);

    // A path the device library cannot hold is refused, not cut short.
    CallResult tooLong = library.call("OpenCameras", DISPATCH_METHOD,
                                      Var::text(kSensorData + "/" + std::string(200, 'x')));
    // Invoke itself reports only that an exception was raised; the reason is in scode.
    EXPECT_EQ(tooLong.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(tooLong.scode, E_INVALIDARG);

    // While one library object holds the cameras, another cannot take them away.
    Var opened = library.get("OpenCameras", Var::text(kSensorData));
    // These wrappers stay in use until the end of the test, to show who may take the cameras away
    // and who may not.
    std::vector<LateBound> cams = cameras(opened);
    ASSERT_EQ(cams.size(), 3u);
    {
        LateBound second = createObject(u"ZIDLibCom.ZIDLib");
        CallResult busy = second.call("OpenCameras", DISPATCH_METHOD, Var::text(kSensorData));
        EXPECT_EQ(busy.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(busy.scode, E_FAIL);
        EXPECT_NE(busy.description.find("another ZIDLib object"), std::string::npos);
        // Succeeds although the cameras belong to the other object: a close by an object that
        // opened nothing has no effect on them.
        EXPECT_EQ(second.run("CloseCameras"), S_OK);
    } // the second object's release must not close the first one's cameras either
    // Still answers, so neither the refused open, the close nor the release of the second object
    // has touched this camera.
    EXPECT_EQ(cams[0].get("productName").asText(), "Zephal Imaging KOTA2");

    // An empty (null) text opens the boards without sensor data.
    Var emptyText;
    emptyText.v.vt = VT_BSTR;
    // A null BSTR is an empty string by COM convention, so this is an argument with empty text and
    // not a missing one.
    emptyText.v.bstrVal = nullptr;
    Var bare = library.get("OpenCameras", std::move(emptyText));
    std::vector<LateBound> bareCams = cameras(bare);
    ASSERT_FALSE(bareCams.empty());
    // The owner may open again without closing first, but doing so cuts off the wrappers of the
    // earlier open.
    EXPECT_EQ(cams[0].call("productName", DISPATCH_PROPERTYGET).hr, E_POINTER); // reopened
    LateBound noSensor = bareCams[0].object("sensor");
    // A camera without sensor data still gives a sensor object, whose properties then fail.
    EXPECT_EQ(noSensor.call("width", DISPATCH_PROPERTYGET).hr, E_POINTER);
    CallResult grab = bareCams[0].call("grabFrame", DISPATCH_METHOD);
    EXPECT_EQ(grab.hr, DISP_E_EXCEPTION);
    // The device's code is placed under the failure bit, the same mapping that turned code 1 into
    // 0x80000001 for the refused reads.
    EXPECT_EQ(grab.scode, static_cast<HRESULT>(0x80000000u | ZI_GRAB_NO_SENSOR));
}

} // namespace
