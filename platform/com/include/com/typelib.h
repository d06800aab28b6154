// Type libraries in a form of our own.
//
// A server module describes its library with the tables of zicom::tlb and exports them through
// `extern "C" const zicom::tlb::Library* ZiComTypeLibrary(int resourceId)` (resource 1 is the
// library). LoadTypeLib opens a module, copies its tables into a type library object and closes
// the module again, so a loaded library never keeps a server in memory. ITypeLib and ITypeInfo
// keep the Windows slot order; the records they hand out (TYPEATTR, FUNCDESC, VARDESC,
// ELEMDESC, TLIBATTR) are this runtime's own compact forms, documented below.
#pragma once

#include "com/interfaces.h"
#include "com/variant.h"

enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
};
enum INVOKEKIND : int32_t {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};
enum SYSKIND : int32_t { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };
enum : USHORT {
    PARAMFLAG_NONE = 0,
    PARAMFLAG_FIN = 0x1,
    PARAMFLAG_FOUT = 0x2,
    PARAMFLAG_FRETVAL = 0x8,
};
enum : INT {
    IMPLTYPEFLAG_FDEFAULT = 0x1,
    IMPLTYPEFLAG_FSOURCE = 0x2,
};
enum : WORD {
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FDUAL = 0x40,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
    TYPEFLAG_FDISPATCHABLE = 0x1000,
};

// A type: a base VARTYPE, or VT_USERDEFINED with the reference of an alias, enumeration or
// interface, behind `indirection` pointers (BSTR* is VT_BSTR with 1, IZIChip** is
// VT_USERDEFINED with 2).
struct ELEMDESC {
    VARTYPE vt;
    USHORT indirection;
    HREFTYPE hreftype;
    USHORT paramFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    ELEMDESC tdescAlias; // for TKIND_ALIAS: the aliased type
};

struct FUNCDESC {
    MEMBERID memid;
    INVOKEKIND invkind;
    SHORT cParams;
    SHORT oVft;            // byte offset of the member's slot in the interface's vtable
    ELEMDESC elemdescFunc; // VT_HRESULT for every member of a dual interface
    ELEMDESC* lprgelemdescParam;
};

struct VARDESC {
    MEMBERID memid;
    VARIANT varValue; // the constant of an enumeration member (VT_I4)
    ELEMDESC elemdescVar;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
    virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name,
                                WORD* ordinal) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
    virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

struct ITypeLib : IUnknown {
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
    // index -1 documents the library itself.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) = 0;
    virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                             USHORT* found) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

namespace zicom::tlb {

// The tables a server module exports. Type names refer to other entries of the same library;
// "IDispatch" is the only outside name (the base of dual interfaces).
struct Param {
    const char* name;
    VARTYPE vt; // VT_USERDEFINED: typeName names an alias, enumeration or interface
    USHORT indirection;
    const char* typeName;
    USHORT flags; // PARAMFLAG_*
};
struct Func {
    DISPID id;
    INVOKEKIND kind;
    const char* name;
    const char* helpString;
    const Param* params;
    USHORT paramCount;
};
struct Constant {
    const char* name;
    LONG value;
};
struct ImplType {
    const char* typeName;
    INT flags; // IMPLTYPEFLAG_*
};
struct Type {
    TYPEKIND kind;
    const char* name; // "" for the unnamed enumeration behind an alias
    GUID guid;
    const char* helpString;
    WORD flags; // TYPEFLAG_*
    // TKIND_ALIAS: the aliased type's name; null for an alias of the unnamed enumeration that
    // follows it in the table.
    const char* aliasOf;
    const Func* funcs;
    USHORT funcCount;
    const Constant* constants;
    USHORT constantCount;
    const ImplType* implTypes;
    USHORT implTypeCount;
};
struct Library {
    const char* name;
    GUID libid;
    WORD majorVersion;
    WORD minorVersion;
    LCID lcid;
    const char* helpString;
    const Type* types;
    USHORT typeCount;
};

} // namespace zicom::tlb

using ZiComTypeLibraryFn = const zicom::tlb::Library* (*)(int resourceId);

extern "C" {
// path names a module that exports ZiComTypeLibrary.
ZICOM_API HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib);
// Finds the library's module through TypeLib\{libid}\major.minor\0\linux64 in the registry.
ZICOM_API HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** lib);
ZICOM_API HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir);
ZICOM_API HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                    SYSKIND syskind);
}

namespace zicom {
// A type library built straight from tables (the server's own, without a round trip through a
// module file).
ZICOM_API HRESULT createTypeLib(const tlb::Library& tables, ITypeLib** lib);
} // namespace zicom
