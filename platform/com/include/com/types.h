// Basic types, identifiers and result codes of the component runtime.
//
// Widths follow the Windows data model (LONG and ULONG are 32 bits, unlike the platform's long),
// so records and interface slots keep the layout a client of the original platform expects.
#pragma once

#include <cstddef>
#include <cstdint>

// Supplies the vocabulary the runtime is written in: fixed-width aliases, a 16-byte identifier
// with value comparison, and signed 32-bit result codes. Failure sits in the sign bit of a result,
// so the two test functions only compare with zero and any non-negative code counts as success.
// The codes are written as unsigned hexadecimal and pass through makeHresult to reach the signed
// type. Functions and constants are inline, so many source files can include them without clashing
// definitions.
#define ZICOM_API __attribute__((visibility("default")))

using HRESULT = int32_t;
using SCODE = int32_t;
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using INT = int32_t;
using UINT = uint32_t;
using CHAR = char;
using FLOAT = float;
using DOUBLE = double;
using DATE = double;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = DISPID;
using HREFTYPE = DWORD;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
// Length-prefixed UTF-16 text: a 32-bit byte count sits just before the first character and a
// zero character follows the last one. Null is the empty text.
using BSTR = OLECHAR*;

// The fields take 4, 2, 2 and 8 bytes, 16 in all with no padding between them. Reordering or
// widening one would break binary exchange with servers.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Compares field by field, the integers first, so most unequal identifiers are told apart before
// the byte loop runs.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID IID_NULL = GUID_NULL;

// S_FALSE is 1 and therefore passes. Code that must tell it from S_OK has to compare with S_OK
// itself.
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Keeps the bit pattern and changes only the sign: 0x80004005 becomes -2147467259, which FAILED
// recognises.
inline constexpr HRESULT makeHresult(uint32_t code) {
    return static_cast<HRESULT>(code);
}

inline constexpr HRESULT S_OK = 0;
// A success with a qualification. CoInitializeEx returns it for a repeated initialisation on the
// same thread, and such a call still needs its own CoUninitialize.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = makeHresult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = makeHresult(0x80004002u);
inline constexpr HRESULT E_POINTER = makeHresult(0x80004003u);
inline constexpr HRESULT E_ABORT = makeHresult(0x80004004u);
inline constexpr HRESULT E_FAIL = makeHresult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = makeHresult(0x8000FFFFu);
// Codes of the form 0x8007xxxx carry a Win32 error number in their low 16 bits, here 5.
inline constexpr HRESULT E_ACCESSDENIED = makeHresult(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = makeHresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = makeHresult(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = makeHresult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHresult(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = makeHresult(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = makeHresult(0x80040151u);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = makeHresult(0x80040153u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = makeHresult(0x80040154u);
// Judged per thread: CoGetClassObject returns it when the calling thread has no outstanding
// initialisation, even if other threads do.
inline constexpr HRESULT CO_E_NOTINITIALIZED = makeHresult(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = makeHresult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = makeHresult(0x800401F8u);
// The library did load but lacks DllGetClassObject; CO_E_DLLNOTFOUND means that dlopen itself
// failed.
inline constexpr HRESULT CO_E_ERRORINDLL = makeHresult(0x800401F9u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = makeHresult(0x80040200u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = makeHresult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeHresult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = makeHresult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = makeHresult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = makeHresult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = makeHresult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = makeHresult(0x80020008u);
// dispatchInvoke returns this in place of the server's own code when error information is present;
// the original code then travels in EXCEPINFO's scode.
inline constexpr HRESULT DISP_E_EXCEPTION = makeHresult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = makeHresult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = makeHresult(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = makeHresult(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = makeHresult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = makeHresult(0x8002000Fu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = makeHresult(0x8002801Du);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = makeHresult(0x8002802Bu);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = makeHresult(0x80029C4Au);
