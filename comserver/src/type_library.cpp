// The type library ZIDLIBCOMLib: coclasses, dual interfaces with their DISPIDs, the empty event
// interfaces and the enumerations shared with the device library.
#include "member_tables.h"
#include "module.h"
#include "zidlibcom.h"

namespace zidlibcom {

namespace {

using zicom::tlb::Constant;
using zicom::tlb::Func;
using zicom::tlb::ImplType;
using zicom::tlb::Type;

// Flags of an interface that can be called both through its vtable and through IDispatch::Invoke.
// TYPEFLAG_FOLEAUTOMATION promises Automation-compatible types, so every member added to a dual
// interface has to keep to those. The event interfaces don't use this set, as they are dispatch
// only.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// Every interface's functions, from the member table.
#define ZIDLIBCOM_ALL_MEMBERS(M)                                                                   \
    ZIDLIBCOM_IZIDLIB_MEMBERS(M)                                                                   \
    ZIDLIBCOM_IZICAMERA_MEMBERS(M)                                                                 \
    ZIDLIBCOM_IZISENSOR_MEMBERS(M)                                                                 \
    ZIDLIBCOM_IZICHIP_MEMBERS(M)                                                                   \
    ZIDLIBCOM_IZIREG_MEMBERS(M)                                                                    \
    ZIDLIBCOM_IZIBITFIELD_MEMBERS(M)                                                               \
    ZIDLIBCOM_IZIADDRSPACE_MEMBERS(M)                                                              \
    ZIDLIBCOM_IZIADDRSPACEVAL_MEMBERS(M)

// Runs all the member lists through the parameter macro, ahead of the arrays below, which run the
// same lists through the function macro. A new interface needs both: an entry in
// ZIDLIBCOM_ALL_MEMBERS and an array of its own.
ZIDLIBCOM_ALL_MEMBERS(ZIDLIBCOM_TLB_DEFINE_PARAMS)

constexpr Func zidlibFuncs[] = {ZIDLIBCOM_IZIDLIB_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
// Rows follow the order of the member list, and ZI_DUAL takes the count from the array, so a new
// member needs no change here. An empty list would not compile, since C++ has no arrays of length
// zero.
constexpr Func cameraFuncs[] = {ZIDLIBCOM_IZICAMERA_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
constexpr Func sensorFuncs[] = {ZIDLIBCOM_IZISENSOR_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
constexpr Func chipFuncs[] = {ZIDLIBCOM_IZICHIP_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
constexpr Func regFuncs[] = {ZIDLIBCOM_IZIREG_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
constexpr Func bitfieldFuncs[] = {ZIDLIBCOM_IZIBITFIELD_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
constexpr Func addrSpaceFuncs[] = {ZIDLIBCOM_IZIADDRSPACE_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
constexpr Func addrSpaceValFuncs[] = {ZIDLIBCOM_IZIADDRSPACEVAL_MEMBERS(ZIDLIBCOM_TLB_FUNC)};

// Enumerations, each a named alias of an unnamed enumeration.
constexpr Constant imageTypes[] = {
    {"ZI_UNKNOWN_IMAGE_TYPE", 0},
    {"ZI_BAYER_8", 1},
    {"ZI_BAYER_10", 2},
    {"ZI_BAYER_8_ZOOM2", 3},
    {"ZI_BAYER_8_ZOOM4", 4},
    {"ZI_BAYER_10_ZOOM2", 5},
    {"ZI_BAYER_10_ZOOM4", 6},
    {"ZI_YCBCR", 7},
    {"ZI_RGB565", 8},
    {"ZI_RGB555", 9},
    {"ZI_RGB444X", 10},
    {"ZI_RGBX444", 11},
    {"ZI_RGB24", 12},
    {"ZI_RGB32", 13},
    {"ZI_BAYER_12", 14},
    {"ZI_BAYER_S12", 15},
    {"ZI_RGB48", 16},
};
// The same numbers as zi_product_ids in the device library, written in decimal: 4098 is 0x1002 and
// 53504 is 0xD100. The values have gaps, such as 4101, so a row's position says nothing about its
// value.
constexpr Constant productIds[] = {
    {"ZI_UNKNOWN_PRODUCT", 0}, {"ZI_TUNDRA", 4098}, {"ZI_KOTA_1", 4099},  {"ZI_KOTA_1A", 4100},
    {"ZI_NETEYE", 4102},       {"ZI_KOTA_2", 4103}, {"ZI_BENCH_1", 4104}, {"ZI_SLOTCAM_1", 53504},
};
constexpr Constant modes[] = {
    {"ZI_SWIZZLE_MODE", 0},    {"ZI_ERROR_CHECK_MODE", 1}, {"ZI_READ_SYNC", 2},
    {"ZI_WRITE_SYNC", 3},      {"ZI_READ_REG_SIZE", 4},    {"ZI_WRITE_REG_SIZE", 5},
    {"ZI_CONTINUOUS_READ", 6}, {"ZI_SWIZZLE_DEFAULT", 7},  {"ZI_USE_REG_CACHE", 8},
};
// The numbers don't follow the names: ZI_S103 is 13 and ZI_S106 is 17. They equal those of
// zi_sensor_types, so a new sensor takes the same free number in both places.
constexpr Constant sensorTypes[] = {
    {"ZI_UNKNOWN_SENSOR", 0}, {"ZI_S101", 1},     {"ZI_S102", 2},      {"ZI_S104", 3},
    {"ZI_S105", 4},           {"ZI_S101_SOC", 5}, {"ZI_S102_SOC", 6},  {"ZI_S107", 7},
    {"ZI_S108_SOC", 8},       {"ZI_S109", 9},     {"ZI_S104_SOC", 10}, {"ZI_S108", 11},
    {"ZI_S111", 12},          {"ZI_S103", 13},    {"ZI_S105_SOC", 14}, {"ZI_S110", 15},
    {"ZI_S110_SOC", 16},      {"ZI_S106", 17},
};
constexpr Constant chipTypes[] = {
    {"ZI_UNKNOWN_CHIP", 0},
    {"ZI_VIDEO_ENCODER", 1},
    {"ZI_FPGA", 2},
};

// Expands to two rows of the type table: the public alias, then the unnamed enumeration with the
// constants. The alias row holds no reference to its target, so only their adjacency ties the two
// together and nothing may come between them.
#define ZI_ENUM(alias, constants)                                                                  \
    Type{TKIND_ALIAS, alias, GUID_NULL, "", 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0},       \
        Type {                                                                                     \
        TKIND_ENUM, "", GUID_NULL, "", 0, nullptr, nullptr, 0, constants,                          \
            static_cast<USHORT>(std::size(constants)), nullptr, 0                                  \
    }
// The preprocessor turns the name into text, so IZIReg gives "IZIReg" and the description "IZIReg
// Interface". The funcs argument must be the array itself, as std::size rejects a pointer.
#define ZI_DUAL(name, iid, funcs)                                                                  \
    Type {                                                                                         \
        TKIND_DISPATCH, #name, iid, #name " Interface", kDualFlags, nullptr, funcs,                \
            static_cast<USHORT>(std::size(funcs)), nullptr, 0, nullptr, 0                          \
    }
// There is no function array here, so the count is a literal 0. Without TYPEFLAG_FDUAL the row
// describes an interface that is called through IDispatch alone.
#define ZI_EVENTS(name, iid)                                                                       \
    Type {                                                                                         \
        TKIND_DISPATCH, #name, iid, #name " Interface", TYPEFLAG_FDISPATCHABLE, nullptr, nullptr,  \
            0, nullptr, 0, nullptr, 0                                                              \
    }
// TYPEFLAG_FCANCREATE marks the class as one that clients can create themselves.
#define ZI_COCLASS(name, clsid, impls)                                                             \
    Type {                                                                                         \
        TKIND_COCLASS, #name, clsid, #name " Class", TYPEFLAG_FCANCREATE, nullptr, nullptr, 0,     \
            nullptr, 0, impls, static_cast<USHORT>(std::size(impls))                               \
    }

constexpr INT kDefault = IMPLTYPEFLAG_FDEFAULT;
// Both kinds carry the default flag: a coclass can have one default interface that it implements
// and one that it calls out on, and IMPLTYPEFLAG_FSOURCE tells them apart.
constexpr INT kSource = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
// Interfaces are named by text, so a misspelling still compiles. Each text has to match the name
// of a ZI_DUAL or ZI_EVENTS row in the table below.
constexpr ImplType zidlibImpls[] = {{"IZIDLib", kDefault}};
constexpr ImplType cameraImpls[] = {{"IZICamera", kDefault}, {"_IZICameraEvents", kSource}};
constexpr ImplType chipImpls[] = {{"IZIChip", kDefault}};
constexpr ImplType regImpls[] = {{"IZIReg", kDefault}, {"_IZIRegEvents", kSource}};
constexpr ImplType bitfieldImpls[] = {{"IZIBitfield", kDefault}, {"_IZIBitfieldEvents", kSource}};
constexpr ImplType sensorImpls[] = {{"IZISensor", kDefault}};
constexpr ImplType addrSpaceImpls[] = {{"IZIAddrSpace", kDefault},
                                       {"_IZIAddrSpaceEvents", kSource}};
constexpr ImplType addrSpaceValImpls[] = {{"IZIAddrSpaceVal", kDefault},
                                          {"_IZIAddrSpaceValEvents", kSource}};

// Rows 0 to 9 are the five alias and enumeration pairs, 10 to 17 the dual interfaces, 18 to 22 the
// event interfaces and 23 to 30 the coclasses. A row inserted in the middle shifts the index of
// those after it.
const Type types[] = {
    ZI_ENUM("zi_image_types", imageTypes),
    ZI_ENUM("zi_product_ids", productIds),
    ZI_ENUM("zi_modes", modes),
    ZI_ENUM("zi_sensor_types", sensorTypes),
    ZI_ENUM("zi_chip_types", chipTypes),
    ZI_DUAL(IZIDLib, IID_IZIDLib, zidlibFuncs),
    ZI_DUAL(IZICamera, IID_IZICamera, cameraFuncs),
    ZI_DUAL(IZIChip, IID_IZIChip, chipFuncs),
    ZI_DUAL(IZIReg, IID_IZIReg, regFuncs),
    ZI_DUAL(IZIBitfield, IID_IZIBitfield, bitfieldFuncs),
    ZI_DUAL(IZISensor, IID_IZISensor, sensorFuncs),
    ZI_DUAL(IZIAddrSpace, IID_IZIAddrSpace, addrSpaceFuncs),
    ZI_DUAL(IZIAddrSpaceVal, IID_IZIAddrSpaceVal, addrSpaceValFuncs),
    ZI_EVENTS(_IZICameraEvents, DIID__IZICameraEvents),
    ZI_EVENTS(_IZIRegEvents, DIID__IZIRegEvents),
    ZI_EVENTS(_IZIBitfieldEvents, DIID__IZIBitfieldEvents),
    ZI_EVENTS(_IZIAddrSpaceEvents, DIID__IZIAddrSpaceEvents),
    ZI_EVENTS(_IZIAddrSpaceValEvents, DIID__IZIAddrSpaceValEvents),
    ZI_COCLASS(ZIDLib, CLSID_ZIDLib, zidlibImpls),
    ZI_COCLASS(ZICamera, CLSID_ZICamera, cameraImpls),
    ZI_COCLASS(ZIChip, CLSID_ZIChip, chipImpls),
    ZI_COCLASS(ZIReg, CLSID_ZIReg, regImpls),
    ZI_COCLASS(ZIBitfield, CLSID_ZIBitfield, bitfieldImpls),
    ZI_COCLASS(ZISensor, CLSID_ZISensor, sensorImpls),
    ZI_COCLASS(ZIAddrSpace, CLSID_ZIAddrSpace, addrSpaceImpls),
    ZI_COCLASS(ZIAddrSpaceVal, CLSID_ZIAddrSpaceVal, addrSpaceValImpls),
};

const zicom::tlb::Library library = {
    "ZIDLIBCOMLib", LIBID_ZIDLIBCOMLib,           1,     0,
    1033,           "ZIDLibCom 1.0 Type Library", types, static_cast<USHORT>(std::size(types)),
};

} // namespace

const zicom::tlb::Library& typeLibraryTables() {
    return library;
}

} // namespace zidlibcom
