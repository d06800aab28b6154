// ZIDLibCom: the automation objects over the device library, as seen by an early-bound C++
// client. Every interface is dual: the slots below follow IDispatch's seven, in this order, and
// the same members are reachable late-bound by name through IDispatch.
#pragma once

#include "com/interfaces.h"
#include "com/variant.h"
#include "zidlib.h"

// Declared ahead because the camera and sensor interfaces return pointers to interfaces defined
// further down.
struct IZIChip;
struct IZISensor;
struct IZIReg;
struct IZIBitfield;
struct IZIAddrSpace;
struct IZIAddrSpaceVal;

// The declaration order fixes the binary slots: counted from 0, IDispatch takes 0 to 6,
// OpenCameras is 7 and CloseCameras 8. Inserting or moving a method would make clients already
// built call the wrong one.
struct IZIDLib : IDispatch {
    // The result comes as a VARIANT rather than a typed pointer, so a client checks its type tag
    // before using the content.
    virtual HRESULT OpenCameras(BSTR SensorData, VARIANT* pCameras) = 0;
    virtual HRESULT CloseCameras() = 0;
};

// The HRESULT carries the status, and a value comes through the pointer, which means something
// only after success. By COM's rules the caller then owns what it received: a BSTR is freed with
// SysFreeString, an interface pointer with Release.
struct IZICamera : IDispatch {
    virtual HRESULT get_productID(zi_product_ids* pVal) = 0;
    virtual HRESULT get_productName(BSTR* pVal) = 0;
    virtual HRESULT get_productVersion(SHORT* pVal) = 0;
    virtual HRESULT get_firmwareVersion(LONG* pVal) = 0;
    virtual HRESULT get_num_chips(SHORT* pVal) = 0;
    virtual HRESULT startTransport() = 0;
    virtual HRESULT stopTransport() = 0;
    virtual HRESULT readRegister(BYTE DevAddress, BYTE Register, LONG* pVal) = 0;
    // val is a signed 16-bit SHORT while readRegister yields a LONG: 0x8000 has to be passed as
    // -32768. Cut both to 16 bits before comparing a written value with one read back.
    virtual HRESULT writeRegister(BYTE DevAddress, BYTE Register, SHORT val) = 0;
    // After success the caller frees the frame with VariantClear, whatever type the VARIANT
    // carries.
    virtual HRESULT grabFrame(VARIANT* pFrame) = 0;
    virtual HRESULT get_chip(SHORT index, IZIChip** pVal) = 0;
    virtual HRESULT updateFrameSize(LONG width, LONG height, BYTE nBitsPerClock,
                                    BYTE nClocksPerPixel) = 0;
    virtual HRESULT setMode(zi_modes mode, LONG val) = 0;
    virtual HRESULT getMode(zi_modes mode, LONG* pVal) = 0;
    // All five parameters are BYTE, so the compiler accepts them in any order; a swapped pair
    // shows only at run time.
    virtual HRESULT initTransport(BYTE bitsPerClock, BYTE clocksPerPixel, BYTE polarity,
                                  BYTE pixelOffset, BYTE noFWCalls) = 0;
    virtual HRESULT get_sensor(IZISensor** pVal) = 0;
    virtual HRESULT get_transportName(BSTR* pVal) = 0;
};

struct IZISensor : IDispatch {
    virtual HRESULT get_sensorName(BSTR* pVal) = 0;
    virtual HRESULT get_sensorType(zi_sensor_types* pVal) = 0;
    virtual HRESULT get_fullWidth(LONG* pVal) = 0;
    virtual HRESULT get_fullHeight(LONG* pVal) = 0;
    virtual HRESULT get_width(LONG* pVal) = 0;
    virtual HRESULT get_height(LONG* pVal) = 0;
    virtual HRESULT get_zoomFactor(LONG* pVal) = 0;
    virtual HRESULT get_pixelBytes(LONG* pVal) = 0;
    virtual HRESULT get_pixelBits(LONG* pVal) = 0;
    virtual HRESULT get_bufferSize(LONG* pVal) = 0;
    virtual HRESULT get_imageType(zi_image_types* pVal) = 0;
    // The only property in these interfaces with a put as well as a get.
    virtual HRESULT put_imageType(zi_image_types newVal) = 0;
    virtual HRESULT get_shipAddr(BYTE* pVal) = 0;
    virtual HRESULT get_num_regs(SHORT* pVal) = 0;
    // The index is a SHORT, as is the count from get_num_regs; IZIChip takes an INT for the same
    // step, so the two signatures are not interchangeable.
    virtual HRESULT get_regs(SHORT index, IZIReg** pVal) = 0;
    virtual HRESULT get_addr_space(IZIAddrSpace** pVal) = 0;
    virtual HRESULT get_sensorFileName(BSTR* pVal) = 0;
    virtual HRESULT get_sensorVersion(LONG* pVal) = 0;
};

struct IZIChip : IDispatch {
    virtual HRESULT get_chipName(BSTR* pVal) = 0;
    virtual HRESULT get_chipType(zi_chip_types* pVal) = 0;
    virtual HRESULT get_shipAddr(BYTE* pVal) = 0;
    virtual HRESULT get_num_regs(SHORT* pVal) = 0;
    virtual HRESULT get_regs(INT index, IZIReg** pVal) = 0;
};

struct IZIReg : IDispatch {
    virtual HRESULT get_unique_desc(BSTR* pVal) = 0;
    virtual HRESULT get_reg_addr(BYTE* pVal) = 0;
    virtual HRESULT get_reg_space(BYTE* pVal) = 0;
    // A mask with bit 15 set is negative as a SHORT: 0xFFFF reads as -1 and widens to 0xFFFFFFFF.
    // Mask it with 0xFFFF before comparing it with the LONG that IZIBitfield gives.
    virtual HRESULT get_bitmask(SHORT* pVal) = 0;
    virtual HRESULT get_default_val(SHORT* pVal) = 0;
    virtual HRESULT get_rw(BYTE* pVal) = 0;
    virtual HRESULT get_reg_desc(BSTR* pVal) = 0;
    virtual HRESULT get_detail(BSTR* pVal) = 0;
    virtual HRESULT get_num_bitfields(BYTE* pVal) = 0;
    virtual HRESULT get_bitfield(SHORT index, IZIBitfield** pVal) = 0;
};

struct IZIBitfield : IDispatch {
    virtual HRESULT get_id(BSTR* pVal) = 0;
    virtual HRESULT get_bitmask(LONG* pVal) = 0;
    virtual HRESULT get_rw(BYTE* pVal) = 0;
    virtual HRESULT get_desc(BSTR* pVal) = 0;
    virtual HRESULT get_detail(BSTR* pVal) = 0;
};

struct IZIAddrSpace : IDispatch {
    virtual HRESULT get_reg_addr(BYTE* pVal) = 0;
    virtual HRESULT get_num_vals(SHORT* pVal) = 0;
    // The count from get_num_vals bounds a walk over the values; each comes back as an object of
    // its own, to be released separately.
    virtual HRESULT get_addr_space_val(SHORT index, IZIAddrSpaceVal** pVal) = 0;
};

struct IZIAddrSpaceVal : IDispatch {
    virtual HRESULT get_name(BSTR* pVal) = 0;
    virtual HRESULT get_val(SHORT* pVal) = 0;
};

// The identifiers, the same in the type library, the registry scripts and the code.
inline constexpr GUID LIBID_ZIDLIBCOMLib = {
    0xB421DD54, 0x71EB, 0x4D08, {0xB1, 0xAF, 0x64, 0xB3, 0xC5, 0xAC, 0xE8, 0xFA}};

// The first three fields are integers and the last eight are bytes in text order, so this one
// reads {46EBA749-A08F-4238-B768-A366918922ED} in registry form.
inline constexpr CLSID CLSID_ZIDLib = {
    0x46EBA749, 0xA08F, 0x4238, {0xB7, 0x68, 0xA3, 0x66, 0x91, 0x89, 0x22, 0xED}};
inline constexpr CLSID CLSID_ZICamera = {
    0xA0E0164E, 0x806C, 0x456A, {0x83, 0x4C, 0x00, 0x51, 0x37, 0x2A, 0xFC, 0x13}};
inline constexpr CLSID CLSID_ZIChip = {
    0xBE022667, 0x800C, 0x4BF3, {0x80, 0x95, 0xDA, 0x09, 0x34, 0x79, 0x86, 0x95}};
inline constexpr CLSID CLSID_ZIReg = {
    0x7BF4FB86, 0xCDB7, 0x4F5A, {0x9B, 0xE9, 0x42, 0xC7, 0x37, 0xA2, 0x92, 0xEE}};
inline constexpr CLSID CLSID_ZIBitfield = {
    0xA77FE5F0, 0xB5B2, 0x4D94, {0x88, 0x0E, 0x96, 0xCB, 0x07, 0x80, 0xE9, 0x95}};
inline constexpr CLSID CLSID_ZISensor = {
    0xA8F729D4, 0xD871, 0x4318, {0x91, 0x50, 0x7B, 0xC0, 0x49, 0x05, 0x82, 0x35}};
inline constexpr CLSID CLSID_ZIAddrSpace = {
    0x446AD28A, 0x2FF2, 0x4173, {0xB2, 0xD5, 0x85, 0xA7, 0x7C, 0x39, 0xAD, 0x35}};
inline constexpr CLSID CLSID_ZIAddrSpaceVal = {
    0x6095A614, 0x7D5E, 0x4C71, {0xBC, 0x42, 0xCE, 0x97, 0x4C, 0xF5, 0x9A, 0x5D}};

// An IID stands for one exact slot layout: under COM's rules an interface whose methods change
// needs a new IID, since a client that gets the pointer from QueryInterface relies on that layout.
inline constexpr IID IID_IZIDLib = {
    0xA2078920, 0x5C2C, 0x4D00, {0xB8, 0x94, 0xF4, 0x84, 0x67, 0x79, 0x3D, 0xD4}};
inline constexpr IID IID_IZICamera = {
    0xC31852B4, 0x31BF, 0x45E6, {0x8A, 0x64, 0xE9, 0x29, 0xE2, 0xB7, 0x0F, 0xD6}};
inline constexpr IID IID_IZIChip = {
    0x7B7CD24D, 0x2AB5, 0x46C1, {0xAD, 0xC1, 0xEA, 0xC8, 0x73, 0xB4, 0xA2, 0xFF}};
inline constexpr IID IID_IZIReg = {
    0xC910D44D, 0x3177, 0x44A9, {0x97, 0x55, 0xFC, 0xFC, 0x40, 0xC9, 0xBC, 0x97}};
inline constexpr IID IID_IZIBitfield = {
    0x11A6C2B6, 0xA22F, 0x4E73, {0xB8, 0x98, 0xB5, 0x41, 0xDD, 0x1C, 0x99, 0xF8}};
inline constexpr IID IID_IZISensor = {
    0x17ABADC4, 0x6C3D, 0x406C, {0xB2, 0xEA, 0xBF, 0xD5, 0xFF, 0xAE, 0xAF, 0x68}};
inline constexpr IID IID_IZIAddrSpace = {
    0xAA47914A, 0x2D21, 0x4571, {0x8F, 0x32, 0x2D, 0xEF, 0x7F, 0x7F, 0x86, 0x9A}};
inline constexpr IID IID_IZIAddrSpaceVal = {
    0xA0BCF7B7, 0xAC4C, 0x4DC2, {0xB4, 0xD1, 0xDF, 0x3B, 0xFA, 0xCD, 0x3E, 0xDC}};

// Identifiers of event interfaces, for which this header declares no struct: by COM's convention
// for such interfaces, a sink receives the events through IDispatch::Invoke, not through slots of
// its own.
inline constexpr IID DIID__IZICameraEvents = {
    0x06AAFA5D, 0x0082, 0x42C0, {0xA6, 0xA5, 0x1A, 0x91, 0x7A, 0x53, 0x8E, 0x0D}};
inline constexpr IID DIID__IZIRegEvents = {
    0xE1E9266D, 0x9B69, 0x4CB0, {0xB8, 0xB6, 0x45, 0xF9, 0x3C, 0x3F, 0x51, 0xB5}};
inline constexpr IID DIID__IZIBitfieldEvents = {
    0xE4A52A72, 0x394C, 0x4809, {0xB4, 0x6C, 0xA8, 0xDF, 0xDE, 0x63, 0x8F, 0x86}};
inline constexpr IID DIID__IZIAddrSpaceEvents = {
    0xC24DBFAA, 0x1CC5, 0x49E2, {0xA6, 0xC2, 0x1A, 0x66, 0x61, 0xCA, 0x8A, 0x8D}};
inline constexpr IID DIID__IZIAddrSpaceValEvents = {
    0x4A7CE2EA, 0x4FF9, 0x4AD8, {0xBF, 0xBA, 0xB2, 0x60, 0x6A, 0x3C, 0x9D, 0x23}};
