// The type library ZIDLIBCOMLib: coclasses, dual interfaces with their DISPIDs, the empty event
// interfaces and the enumerations shared with the device library.
#include "module.h"
#include "zidlibcom.h"

namespace zidlibcom {

namespace {

using zicom::tlb::Constant;
using zicom::tlb::Func;
using zicom::tlb::ImplType;
using zicom::tlb::Param;
using zicom::tlb::Type;

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kRet = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// Result parameters shared by the plain properties.
constexpr Param retBstr[] = {{"pVal", VT_BSTR, 1, nullptr, kRet}};
constexpr Param retShort[] = {{"pVal", VT_I2, 1, nullptr, kRet}};
constexpr Param retLong[] = {{"pVal", VT_I4, 1, nullptr, kRet}};
constexpr Param retByte[] = {{"pVal", VT_UI1, 1, nullptr, kRet}};

#define ZI_FUNC(id, kind, name, params)                                                            \
    Func {                                                                                         \
        id, kind, #name, (kind == INVOKE_FUNC ? "method " #name : "property " #name), params,      \
            static_cast<USHORT>(std::size(params))                                                 \
    }
#define ZI_GET(id, name, params) ZI_FUNC(id, INVOKE_PROPERTYGET, name, params)
#define ZI_METHOD(id, name, params) ZI_FUNC(id, INVOKE_FUNC, name, params)

// IZIDLib
constexpr Param openCameras[] = {{"SensorData", VT_BSTR, 0, nullptr, kIn},
                                 {"pCameras", VT_VARIANT, 1, nullptr, kRet}};
constexpr Func zidlibFuncs[] = {
    ZI_METHOD(1, OpenCameras, openCameras),
    Func{2, INVOKE_FUNC, "CloseCameras", "method CloseCameras", nullptr, 0},
};

// IZICamera
constexpr Param retProductId[] = {{"pVal", VT_USERDEFINED, 1, "zi_product_ids", kRet}};
constexpr Param readRegister[] = {{"DevAddress", VT_UI1, 0, nullptr, kIn},
                                  {"Register", VT_UI1, 0, nullptr, kIn},
                                  {"pVal", VT_I4, 1, nullptr, kRet}};
constexpr Param writeRegister[] = {{"DevAddress", VT_UI1, 0, nullptr, kIn},
                                   {"Register", VT_UI1, 0, nullptr, kIn},
                                   {"val", VT_I2, 0, nullptr, kIn}};
constexpr Param grabFrame[] = {{"pFrame", VT_VARIANT, 1, nullptr, kRet}};
constexpr Param chip[] = {{"index", VT_I2, 0, nullptr, kIn},
                          {"pVal", VT_USERDEFINED, 2, "IZIChip", kRet}};
constexpr Param updateFrameSize[] = {{"width", VT_I4, 0, nullptr, kIn},
                                     {"height", VT_I4, 0, nullptr, kIn},
                                     {"nBitsPerClock", VT_UI1, 0, nullptr, kIn},
                                     {"nClocksPerPixel", VT_UI1, 0, nullptr, kIn}};
constexpr Param setMode[] = {{"mode", VT_USERDEFINED, 0, "zi_modes", kIn},
                             {"val", VT_I4, 0, nullptr, kIn}};
constexpr Param getMode[] = {{"mode", VT_USERDEFINED, 0, "zi_modes", kIn},
                             {"pVal", VT_I4, 1, nullptr, kRet}};
constexpr Param initTransport[] = {{"bitsPerClock", VT_UI1, 0, nullptr, kIn},
                                   {"clocksPerPixel", VT_UI1, 0, nullptr, kIn},
                                   {"polarity", VT_UI1, 0, nullptr, kIn},
                                   {"pixelOffset", VT_UI1, 0, nullptr, kIn},
                                   {"noFWCalls", VT_UI1, 0, nullptr, kIn}};
constexpr Param retSensor[] = {{"pVal", VT_USERDEFINED, 2, "IZISensor", kRet}};
constexpr Func cameraFuncs[] = {
    ZI_GET(1, productID, retProductId),
    ZI_GET(2, productName, retBstr),
    ZI_GET(3, productVersion, retShort),
    ZI_GET(4, firmwareVersion, retLong),
    ZI_GET(5, num_chips, retShort),
    Func{6, INVOKE_FUNC, "startTransport", "method startTransport", nullptr, 0},
    Func{7, INVOKE_FUNC, "stopTransport", "method stopTransport", nullptr, 0},
    ZI_METHOD(8, readRegister, readRegister),
    ZI_METHOD(9, writeRegister, writeRegister),
    ZI_METHOD(10, grabFrame, grabFrame),
    ZI_GET(11, chip, chip),
    ZI_METHOD(12, updateFrameSize, updateFrameSize),
    ZI_METHOD(13, setMode, setMode),
    ZI_METHOD(14, getMode, getMode),
    ZI_METHOD(15, initTransport, initTransport),
    ZI_GET(16, sensor, retSensor),
    ZI_GET(17, transportName, retBstr),
};

// IZISensor
constexpr Param retSensorType[] = {{"pVal", VT_USERDEFINED, 1, "zi_sensor_types", kRet}};
constexpr Param retImageType[] = {{"pVal", VT_USERDEFINED, 1, "zi_image_types", kRet}};
constexpr Param putImageType[] = {{"newVal", VT_USERDEFINED, 0, "zi_image_types", kIn}};
constexpr Param sensorRegs[] = {{"index", VT_I2, 0, nullptr, kIn},
                                {"pVal", VT_USERDEFINED, 2, "IZIReg", kRet}};
constexpr Param retAddrSpace[] = {{"pVal", VT_USERDEFINED, 2, "IZIAddrSpace", kRet}};
constexpr Func sensorFuncs[] = {
    ZI_GET(1, sensorName, retBstr),      ZI_GET(2, sensorType, retSensorType),
    ZI_GET(3, fullWidth, retLong),       ZI_GET(4, fullHeight, retLong),
    ZI_GET(5, width, retLong),           ZI_GET(6, height, retLong),
    ZI_GET(7, zoomFactor, retLong),      ZI_GET(8, pixelBytes, retLong),
    ZI_GET(9, pixelBits, retLong),       ZI_GET(10, bufferSize, retLong),
    ZI_GET(11, imageType, retImageType), ZI_FUNC(11, INVOKE_PROPERTYPUT, imageType, putImageType),
    ZI_GET(12, shipAddr, retByte),       ZI_GET(13, num_regs, retShort),
    ZI_GET(14, regs, sensorRegs),        ZI_GET(17, addr_space, retAddrSpace),
    ZI_GET(18, sensorFileName, retBstr), ZI_GET(19, sensorVersion, retLong),
};

// IZIChip
constexpr Param retChipType[] = {{"pVal", VT_USERDEFINED, 1, "zi_chip_types", kRet}};
constexpr Param chipRegs[] = {{"index", VT_INT, 0, nullptr, kIn},
                              {"pVal", VT_USERDEFINED, 2, "IZIReg", kRet}};
constexpr Func chipFuncs[] = {
    ZI_GET(1, chipName, retBstr),  ZI_GET(2, chipType, retChipType), ZI_GET(3, shipAddr, retByte),
    ZI_GET(4, num_regs, retShort), ZI_GET(5, regs, chipRegs),
};

// IZIReg
constexpr Param regBitfield[] = {{"index", VT_I2, 0, nullptr, kIn},
                                 {"pVal", VT_USERDEFINED, 2, "IZIBitfield", kRet}};
constexpr Func regFuncs[] = {
    ZI_GET(1, unique_desc, retBstr),   ZI_GET(2, reg_addr, retByte),
    ZI_GET(3, reg_space, retByte),     ZI_GET(4, bitmask, retShort),
    ZI_GET(5, default_val, retShort),  ZI_GET(6, rw, retByte),
    ZI_GET(7, reg_desc, retBstr),      ZI_GET(8, detail, retBstr),
    ZI_GET(9, num_bitfields, retByte), ZI_GET(10, bitfield, regBitfield),
};

// IZIBitfield
constexpr Func bitfieldFuncs[] = {
    ZI_GET(1, id, retBstr),   ZI_GET(2, bitmask, retLong), ZI_GET(3, rw, retByte),
    ZI_GET(4, desc, retBstr), ZI_GET(5, detail, retBstr),
};

// IZIAddrSpace
constexpr Param addrSpaceVal[] = {{"index", VT_I2, 0, nullptr, kIn},
                                  {"pVal", VT_USERDEFINED, 2, "IZIAddrSpaceVal", kRet}};
constexpr Func addrSpaceFuncs[] = {
    ZI_GET(1, reg_addr, retByte),
    ZI_GET(2, num_vals, retShort),
    ZI_GET(3, addr_space_val, addrSpaceVal),
};

// IZIAddrSpaceVal
constexpr Func addrSpaceValFuncs[] = {
    ZI_GET(1, name, retBstr),
    ZI_GET(2, val, retShort),
};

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
constexpr Constant productIds[] = {
    {"ZI_UNKNOWN_PRODUCT", 0}, {"ZI_TUNDRA", 4098}, {"ZI_KOTA_1", 4099},  {"ZI_KOTA_1A", 4100},
    {"ZI_NETEYE", 4102},       {"ZI_KOTA_2", 4103}, {"ZI_BENCH_1", 4104}, {"ZI_SLOTCAM_1", 53504},
};
constexpr Constant modes[] = {
    {"ZI_SWIZZLE_MODE", 0},    {"ZI_ERROR_CHECK_MODE", 1}, {"ZI_READ_SYNC", 2},
    {"ZI_WRITE_SYNC", 3},      {"ZI_READ_REG_SIZE", 4},    {"ZI_WRITE_REG_SIZE", 5},
    {"ZI_CONTINUOUS_READ", 6}, {"ZI_SWIZZLE_DEFAULT", 7},  {"ZI_USE_REG_CACHE", 8},
};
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

#define ZI_ENUM(alias, constants)                                                                  \
    Type{TKIND_ALIAS, alias, GUID_NULL, "", 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0},       \
        Type {                                                                                     \
        TKIND_ENUM, "", GUID_NULL, "", 0, nullptr, nullptr, 0, constants,                          \
            static_cast<USHORT>(std::size(constants)), nullptr, 0                                  \
    }
#define ZI_DUAL(name, iid, funcs)                                                                  \
    Type {                                                                                         \
        TKIND_DISPATCH, #name, iid, #name " Interface", kDualFlags, nullptr, funcs,                \
            static_cast<USHORT>(std::size(funcs)), nullptr, 0, nullptr, 0                          \
    }
#define ZI_EVENTS(name, iid)                                                                       \
    Type {                                                                                         \
        TKIND_DISPATCH, #name, iid, #name " Interface", TYPEFLAG_FDISPATCHABLE, nullptr, nullptr,  \
            0, nullptr, 0, nullptr, 0                                                              \
    }
#define ZI_COCLASS(name, clsid, impls)                                                             \
    Type {                                                                                         \
        TKIND_COCLASS, #name, clsid, #name " Class", TYPEFLAG_FCANCREATE, nullptr, nullptr, 0,     \
            nullptr, 0, impls, static_cast<USHORT>(std::size(impls))                               \
    }

constexpr INT kDefault = IMPLTYPEFLAG_FDEFAULT;
constexpr INT kSource = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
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
