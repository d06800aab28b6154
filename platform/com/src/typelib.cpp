// Type libraries: tables copied out of a server module into objects that ITypeLib and ITypeInfo
// queries walk.
#include "com/typelib.h"

#include "ref_counted.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/registry.h"
#include "report/report.h"

namespace {

// Compares a caller's UTF-16 name with a stored UTF-8 one. The stored name is widened first, so
// that both lengths count the same units. Case is folded just for characters below 128: `Open`
// equals `OPEN`, while accented letters must match exactly.
bool sameName(std::u16string_view a, std::string_view b) {
    const std::u16string wide = zicom::utf16FromUtf8(b);
    if (a.size() != wide.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = wide[i];
        if (x < 128)
            x = static_cast<char16_t>(std::tolower(x));
        if (y < 128)
            y = static_cast<char16_t>(std::tolower(y));
        if (x != y)
            return false;
    }
    return true;
}

// `desc` is already in the form clients receive, so GetFuncDesc copies it straight into the
// caller's array.
struct ParamData {
    std::string name;
    ELEMDESC desc{};
};

// Functions of one type may share an `id`, as the get and put of a property do. GetNames and
// GetDocumentation then answer with the first one in table order.
struct FuncData {
    DISPID id = 0;
    INVOKEKIND kind = INVOKE_FUNC;
    std::string name;
    std::string help;
    std::vector<ParamData> params;
    // A byte offset into the vtable, not a slot number; buildLibrary has already multiplied by the
    // pointer size.
    SHORT vtableOffset = 0;
};

// A constant has no id of its own. Its position in TypeData::constants serves as its member id, so
// reordering that vector changes the ids clients see.
struct ConstantData {
    std::string name;
    LONG value = 0;
};

// `ref` is a position in LibraryData::types, resolved from the type name given in the table.
struct ImplData {
    HREFTYPE ref = 0;
    INT flags = 0;
};

struct TypeData {
    TYPEKIND kind = TKIND_ENUM;
    std::string name;
    GUID guid = GUID_NULL;
    std::string help;
    WORD flags = 0;
    // Filled in for TKIND_ALIAS. For other kinds it stays zeroed, and GetTypeAttr copies it out
    // all the same.
    ELEMDESC alias{};
    std::vector<FuncData> funcs;
    std::vector<ConstantData> constants;
    std::vector<ImplData> impls;
};

struct LibraryData {
    std::string name;
    GUID libid = GUID_NULL;
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    std::string help;
    // Position is identity here: an HREFTYPE and a type info index are both subscripts into this
    // vector. It must keep the table's order without skipping entries, because references are
    // resolved against the table before the vector is complete.
    std::vector<TypeData> types;
};

constexpr SHORT kFirstDualSlot = 7; // after IUnknown's three and IDispatch's four

// Turns a type name into its position in the library. The match is case-sensitive and the first of
// several equal names wins. A null or empty name finds nothing, so unnamed types cannot be reached
// this way, and `ref` is left untouched on failure.
bool resolve(const std::vector<zicom::tlb::Type>& all, const char* typeName, HREFTYPE& ref) {
    if (!typeName)
        return false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].name && std::strcmp(all[i].name, typeName) == 0 && all[i].name[0] != 0) {
            ref = static_cast<HREFTYPE>(i);
            return true;
        }
    }
    return false;
}

// Copies the module's tables into `out`, replacing type names with positions as it goes. Any
// reference that cannot be resolved rejects the whole library. `out` may then be partly filled, so
// the caller has to discard it, as createTypeLib does.
HRESULT buildLibrary(const zicom::tlb::Library& tables, LibraryData& out) {
    if (!tables.name || (tables.typeCount && !tables.types))
        return TYPE_E_CANTLOADLIBRARY;
    // This copies the entries but not the strings and arrays they point to. Those still live in
    // the module, so it has to stay loaded until this function returns.
    const std::vector<zicom::tlb::Type> all(tables.types, tables.types + tables.typeCount);
    out.name = tables.name;
    out.libid = tables.libid;
    out.major = tables.majorVersion;
    out.minor = tables.minorVersion;
    out.lcid = tables.lcid;
    // Null strings in the tables become empty ones, because constructing a std::string from a null
    // pointer is undefined.
    out.help = tables.helpString ? tables.helpString : "";
    // References are looked up in `all`, not in `out.types`, so a type may refer to one that comes
    // later in the table.
    for (size_t self = 0; self < all.size(); ++self) {
        const zicom::tlb::Type& t = all[self];
        TypeData type;
        type.kind = t.kind;
        type.name = t.name ? t.name : "";
        type.guid = t.guid;
        type.help = t.helpString ? t.helpString : "";
        type.flags = t.flags;
        if (t.kind == TKIND_ALIAS) {
            type.alias.vt = VT_USERDEFINED;
            if (!resolve(all, t.aliasOf, type.alias.hreftype)) {
                // An alias of an unnamed enumeration names it by its position: the entry that
                // follows the alias.
                if (self + 1 >= all.size() || all[self + 1].kind != TKIND_ENUM)
                    return TYPE_E_CANTLOADLIBRARY;
                // With the alias at position 3 and its unnamed enumeration at position 4, the
                // reference becomes 4. The check above has made sure that this entry exists and is
                // an enumeration.
                type.alias.hreftype = static_cast<HREFTYPE>(self + 1);
            }
        }
        // Numbering starts again for each type, so a type's offsets depend on the order of its own
        // functions alone.
        SHORT slot = kFirstDualSlot;
        for (USHORT f = 0; f < t.funcCount; ++f) {
            const zicom::tlb::Func& func = t.funcs[f];
            FuncData data;
            data.id = func.id;
            data.kind = func.kind;
            data.name = func.name ? func.name : "";
            data.help = func.helpString ? func.helpString : "";
            // With 8-byte pointers the first function gets 7 * 8 = 56 and the second 64. Each
            // table entry takes a slot, so the table order has to match the order of the
            // interface's virtual methods.
            data.vtableOffset = static_cast<SHORT>(slot++ * SHORT(sizeof(void*)));
            for (USHORT p = 0; p < func.paramCount; ++p) {
                const zicom::tlb::Param& param = func.params[p];
                ParamData pd;
                pd.name = param.name ? param.name : "";
                pd.desc.vt = param.vt;
                pd.desc.indirection = param.indirection;
                pd.desc.paramFlags = param.flags;
                // A type name is needed just for VT_USERDEFINED; for other parameter types the
                // reference stays zero and the name is not looked at.
                if (param.vt == VT_USERDEFINED && !resolve(all, param.typeName, pd.desc.hreftype))
                    return TYPE_E_CANTLOADLIBRARY;
                data.params.push_back(std::move(pd));
            }
            type.funcs.push_back(std::move(data));
        }
        for (USHORT c = 0; c < t.constantCount; ++c)
            type.constants.push_back(
                {t.constants[c].name ? t.constants[c].name : "", t.constants[c].value});
        // Flags are copied as they stand, but the implemented interface must be a named type of
        // this same library.
        for (USHORT i = 0; i < t.implTypeCount; ++i) {
            ImplData impl;
            impl.flags = t.implTypes[i].flags;
            if (!resolve(all, t.implTypes[i].typeName, impl.ref))
                return TYPE_E_CANTLOADLIBRARY;
            type.impls.push_back(impl);
        }
        out.types.push_back(std::move(type));
    }
    return S_OK;
}

// Hands a string to an optional out parameter. A null `out` means the caller doesn't want this
// text and counts as success, which lets the GetDocumentation methods pass their arguments through
// unchecked. Otherwise the caller owns the new BSTR.
HRESULT textOut(const std::string& text, BSTR* out) {
    if (!out)
        return S_OK;
    *out = zicom::bstrFromUtf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The two classes use each other: TypeLib creates TypeInfo objects, and TypeInfo reads the
// library's data. The TypeInfo members that look inside TypeLib are therefore defined after both
// classes.
class TypeLib;

// A light view of one type: a library pointer and an index. The counted reference to the library
// keeps the data alive, so a client may release its ITypeLib and go on using the type info. The
// library keeps no pointer back, so no reference cycle arises.
class TypeInfo final : public ITypeInfo {
public:
    TypeInfo(TypeLib* lib, UINT index);
    ~TypeInfo();

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return zi::com::QuerySingleInterface<ITypeInfo>(this, IID_ITypeInfo, riid, object);
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override {
        // The count is kept in a local because `refs_` is gone once the object has deleted itself.
        const ULONG left = refs_.drop();
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetTypeAttr(TYPEATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
    HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        if (!ref)
            return E_INVALIDARG;
        // The index counts the type's own list of implemented interfaces; the value returned is a
        // library position to be passed to GetRefTypeInfo.
        if (index >= type().impls.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *ref = type().impls[index].ref;
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
        if (!flags)
            return E_INVALIDARG;
        if (index >= type().impls.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = type().impls[index].flags;
        return S_OK;
    }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    // Makes the call through the object's own IDispatch; the stored function descriptions are not
    // consulted, so ids and arguments are checked by the object itself.
    HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        if (!instance)
            return E_INVALIDARG;
        IDispatch* dispatch = nullptr;
        // `instance` arrives untyped and is taken to be an IUnknown pointer. A pointer to some
        // other class, cast to void*, would call through the wrong vtable.
        HRESULT hr = static_cast<IUnknown*>(instance)->QueryInterface(
            IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        if (FAILED(hr))
            return hr;
        hr = dispatch->Invoke(id, IID_NULL, 0, flags, params, result, exception, argError);
        // Drops the reference that QueryInterface added; the result of the call is already in
        // `hr`.
        dispatch->Release();
        return hr;
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                             BSTR* helpFile) override;
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void**) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    // Each release method must match the way its structure was allocated: attributes and variable
    // descriptions come from `new`, function descriptions from `calloc`.
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC* desc) override { std::free(desc); }
    void ReleaseVarDesc(VARDESC* desc) override { delete desc; }

private:
    const TypeData& type() const;

    zi::com::RefCount refs_;
    // Counted: the constructor adds a reference and the destructor gives it back.
    TypeLib* lib_;
    // Not checked again when used. TypeLib::GetTypeInfo, which creates these objects, has already
    // compared it with the number of types.
    UINT index_;
};

// Owns the copied tables. They are const after construction, so type infos can hold on to an index
// and read the records in place without any locking of the data.
class TypeLib final : public ITypeLib {
public:
    explicit TypeLib(LibraryData data) : data_(std::move(data)) {}

    // The reference is valid only as long as the library object lives, so whoever uses it must
    // hold a count on the library.
    const LibraryData& data() const { return data_; }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return zi::com::QuerySingleInterface<ITypeLib>(this, IID_ITypeLib, riid, object);
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override {
        const ULONG left = refs_.drop();
        if (left == 0)
            delete this;
        return left;
    }

    UINT GetTypeInfoCount() override { return static_cast<UINT>(data_.types.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        if (index >= data_.types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *info = new (std::nothrow) TypeInfo(this, index);
        return *info ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind)
            return E_INVALIDARG;
        if (index >= data_.types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *kind = data_.types[index].kind;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info)
            return E_INVALIDARG;
        *info = nullptr;
        for (UINT i = 0; i < data_.types.size(); ++i)
            if (guid != GUID_NULL && data_.types[i].guid == guid)
                return GetTypeInfo(i, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** attr) override {
        if (!attr)
            return E_INVALIDARG;
        *attr = new (std::nothrow)
            TLIBATTR{data_.libid, data_.lcid, SYS_WIN64, data_.major, data_.minor, 0};
        return *attr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext,
                             BSTR* helpFile) override {
        const std::string* n;
        const std::string* doc;
        // Index -1 stands for the library itself; RegisterTypeLib uses it to fetch the help text.
        if (index == -1) {
            n = &data_.name;
            doc = &data_.help;
        } else if (index >= 0 && size_t(index) < data_.types.size()) {
            n = &data_.types[size_t(index)].name;
            doc = &data_.types[size_t(index)].help;
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        // Help contexts and files are not stored, so callers who ask for them get zero and null.
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        HRESULT hr = textOut(*n, name);
        if (SUCCEEDED(hr))
            hr = textOut(*doc, docString);
        return hr;
    }
    // Looks through type, function and constant names, but not parameter names. A hit doesn't end
    // the scan; later entries can't turn the answer back to false.
    HRESULT IsName(LPOLESTR name, ULONG, BOOL* found) override {
        if (!name || !found)
            return E_INVALIDARG;
        *found = FALSE_;
        const std::u16string_view wanted(name);
        for (const TypeData& t : data_.types) {
            // Unnamed types are skipped, so that an empty search string doesn't match them.
            if (!t.name.empty() && sameName(wanted, t.name))
                *found = TRUE_;
            for (const FuncData& f : t.funcs)
                if (sameName(wanted, f.name))
                    *found = TRUE_;
            for (const ConstantData& c : t.constants)
                if (sameName(wanted, c.name))
                    *found = TRUE_;
        }
        return S_OK;
    }
    // `found` works both ways: it brings in the room in `infos` and `ids` and takes out the number
    // of entries filled. With room for 2 and three matching types, the first two are returned.
    HRESULT FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids,
                     USHORT* found) override {
        if (!name || !infos || !ids || !found)
            return E_INVALIDARG;
        const std::u16string_view wanted(name);
        const USHORT capacity = *found;
        USHORT n = 0;
        for (UINT i = 0; i < data_.types.size() && n < capacity; ++i) {
            const TypeData& t = data_.types[i];
            // A type yields at most one entry, and `match` gives its own name priority, then
            // functions, then constants. MEMBERID_NIL tells the caller that the type itself
            // matched and not a member.
            MEMBERID id = MEMBERID_NIL;
            bool match = !t.name.empty() && sameName(wanted, t.name);
            for (const FuncData& f : t.funcs)
                if (!match && sameName(wanted, f.name)) {
                    match = true;
                    id = f.id;
                }
            for (size_t c = 0; c < t.constants.size(); ++c)
                if (!match && sameName(wanted, t.constants[c].name)) {
                    match = true;
                    // The position is the constant's member id, the same number GetVarDesc
                    // reports.
                    id = static_cast<MEMBERID>(c);
                }
            if (!match)
                continue;
            // Each stored type info is a separate reference that the caller has to release.
            HRESULT hr = GetTypeInfo(i, &infos[n]);
            if (FAILED(hr))
                return hr;
            ids[n++] = id;
        }
        *found = n;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

private:
    static constexpr BOOL TRUE_ = 1;
    static constexpr BOOL FALSE_ = 0;

    zi::com::RefCount refs_;
    // Const, because type infos keep indexes into it and return values from it at any time during
    // the library's life.
    const LibraryData data_;
};

TypeInfo::TypeInfo(TypeLib* lib, UINT index) : lib_(lib), index_(index) {
    lib_->AddRef();
}

TypeInfo::~TypeInfo() {
    lib_->Release();
}

// The reference points into the library's data, which `lib_` keeps alive for as long as this
// object exists.
const TypeData& TypeInfo::type() const {
    return lib_->data().types[index_];
}

// The caller gets a separate copy of the attributes and returns it through ReleaseTypeAttr.
HRESULT TypeInfo::GetTypeAttr(TYPEATTR** attr) {
    if (!attr)
        return E_INVALIDARG;
    const TypeData& t = type();
    *attr = new (std::nothrow) TYPEATTR{};
    if (!*attr)
        return E_OUTOFMEMORY;
    TYPEATTR& a = **attr;
    a.guid = t.guid;
    // Locale and version are not recorded per type; each type reports those of its library.
    a.lcid = lib_->data().lcid;
    a.typekind = t.kind;
    a.cFuncs = static_cast<WORD>(t.funcs.size());
    a.cVars = static_cast<WORD>(t.constants.size());
    a.cImplTypes = static_cast<WORD>(t.impls.size());
    a.wTypeFlags = t.flags;
    a.wMajorVerNum = lib_->data().major;
    a.wMinorVerNum = lib_->data().minor;
    a.tdescAlias = t.alias;
    return S_OK;
}

// Builds the description from the stored record on each call. The names are not part of it;
// clients get them through GetNames with the memid.
HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
    if (!desc)
        return E_INVALIDARG;
    const TypeData& t = type();
    if (index >= t.funcs.size())
        return TYPE_E_ELEMENTNOTFOUND;
    const FuncData& f = t.funcs[index];
    // One block: the description and its parameter array, freed by ReleaseFuncDesc.
    void* block = std::calloc(1, sizeof(FUNCDESC) + f.params.size() * sizeof(ELEMDESC));
    if (!block)
        return E_OUTOFMEMORY;
    auto* d = static_cast<FUNCDESC*>(block);
    d->memid = f.id;
    d->invkind = f.kind;
    d->cParams = static_cast<SHORT>(f.params.size());
    d->oVft = f.vtableOffset;
    d->elemdescFunc.vt = VT_HRESULT;
    // The array starts right behind the description. It has no allocation of its own, so it must
    // not be freed separately.
    d->lprgelemdescParam =
        reinterpret_cast<ELEMDESC*>(static_cast<char*>(block) + sizeof(FUNCDESC));
    for (size_t p = 0; p < f.params.size(); ++p)
        d->lprgelemdescParam[p] = f.params[p].desc;
    *desc = d;
    return S_OK;
}

// Describes a constant as a 32-bit integer. Its memid is its index, which GetNames and
// GetDocumentation accept back for enumerations.
HRESULT TypeInfo::GetVarDesc(UINT index, VARDESC** desc) {
    if (!desc)
        return E_INVALIDARG;
    const TypeData& t = type();
    if (index >= t.constants.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *desc = new (std::nothrow) VARDESC{};
    if (!*desc)
        return E_OUTOFMEMORY;
    (*desc)->memid = static_cast<MEMBERID>(index);
    (*desc)->varValue.vt = VT_I4;
    (*desc)->varValue.lVal = t.constants[index].value;
    (*desc)->elemdescVar.vt = VT_I4;
    return S_OK;
}

HRESULT TypeInfo::GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) {
    if (!names || !count)
        return E_INVALIDARG;
    *count = 0;
    const TypeData& t = type();
    for (const FuncData& f : t.funcs) {
        if (f.id != id)
            continue;
        // The function's own name comes first and its parameters follow in order, so a function
        // with two parameters fills three entries. If `maxNames` is 2, the last parameter is left
        // out and the call still succeeds.
        std::vector<const std::string*> all{&f.name};
        for (const ParamData& p : f.params)
            all.push_back(&p.name);
        for (const std::string* n : all) {
            if (*count >= maxNames)
                break;
            names[(*count)++] = zicom::bstrFromUtf8(*n);
        }
        return S_OK;
    }
    // Functions were tried first, so an id that both a function and a constant could claim belongs
    // to the function. The sign test comes before the cast, which would turn a negative id into a
    // huge index.
    if (t.kind == TKIND_ENUM && id >= 0 && size_t(id) < t.constants.size()) {
        if (maxNames > 0)
            names[(*count)++] = zicom::bstrFromUtf8(t.constants[size_t(id)].name);
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

// The first name selects a function and the others name its parameters, whose ids are their
// positions. For `Move` with parameters `x` and `y`, the names `Move`, `y` give the function's id
// and 1.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // Preset so that each name not found below is already marked as unknown.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const TypeData& t = type();
    const FuncData* member = nullptr;
    for (const FuncData& f : t.funcs) {
        if (names[0] && sameName(names[0], f.name)) {
            member = &f;
            break;
        }
    }
    if (!member)
        return DISP_E_UNKNOWNNAME;
    ids[0] = member->id;
    HRESULT hr = S_OK;
    for (UINT i = 1; i < count; ++i) {
        bool found = false;
        for (size_t p = 0; p < member->params.size() && !found; ++p) {
            if (names[i] && sameName(names[i], member->params[p].name)) {
                ids[i] = static_cast<MEMBERID>(p);
                found = true;
            }
        }
        // The loop goes on after an unknown name, so the caller sees which names failed and still
        // gets the ids of the others.
        if (!found)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) {
    const TypeData& t = type();
    const std::string* n = nullptr;
    const std::string* doc = nullptr;
    // Constants have no help text. The string is static because `doc` needs something to point to
    // after the branch has ended.
    static const std::string empty;
    if (id == MEMBERID_NIL) {
        n = &t.name;
        doc = &t.help;
    } else {
        for (const FuncData& f : t.funcs) {
            if (f.id == id) {
                n = &f.name;
                doc = &f.help;
                break;
            }
        }
        if (!n && t.kind == TKIND_ENUM && id >= 0 && size_t(id) < t.constants.size()) {
            n = &t.constants[size_t(id)].name;
            doc = &empty;
        }
    }
    if (!n)
        return TYPE_E_ELEMENTNOTFOUND;
    if (helpContext)
        *helpContext = 0;
    if (helpFile)
        *helpFile = nullptr;
    HRESULT hr = textOut(*n, name);
    if (SUCCEEDED(hr))
        hr = textOut(*doc, docString);
    return hr;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    if (!info)
        return E_INVALIDARG;
    // An HREFTYPE is a position in the same library, so the ordinary lookup serves and also
    // rejects values out of range.
    return lib_->GetTypeInfo(ref, info);
}

// Either output may be null. The library pointer comes with a reference that the caller must
// release.
HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (lib) {
        lib_->AddRef();
        *lib = lib_;
    }
    if (index)
        *index = index_;
    return S_OK;
}

std::string versionKey(const GUID& libid, WORD major, WORD minor) {
    char version[16];
    // Both parts are written in hexadecimal, so version 10.1 becomes `a.1`. The longest result,
    // `ffff.ffff`, takes 10 bytes with its terminator. Registering, loading and removing all build
    // their keys here and so agree on the form.
    std::snprintf(version, sizeof version, "%x.%x", major, minor);
    return "TypeLib\\" + zicom::guidToString(libid) + "\\" + version;
}

} // namespace

namespace zicom {

// `*lib` is null after any failure past the argument check. On success nothing in the object
// refers to `tables` any more, and LoadTypeLib relies on that when it closes the module.
HRESULT createTypeLib(const tlb::Library& tables, ITypeLib** lib) {
    if (!lib)
        return E_POINTER;
    *lib = nullptr;
    LibraryData data;
    HRESULT hr = buildLibrary(tables, data);
    if (FAILED(hr))
        return hr;
    *lib = new (std::nothrow) TypeLib(std::move(data));
    return *lib ? S_OK : E_OUTOFMEMORY;
}

} // namespace zicom

extern "C" {

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib) {
    if (!path || !lib)
        return E_INVALIDARG;
    *lib = nullptr;
    const std::string file = zicom::utf8FromUtf16(path);
    // RTLD_LOCAL keeps the module's symbols out of the lookup for other modules. Opening it also
    // runs its static initializers, so loading a type library executes code from that file.
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        zi::report::say("zicom", "cannot load type library " + file + ": " + dlerror());
        return TYPE_E_CANTLOADLIBRARY;
    }
    // This stands as the result when the module has no `ZiComTypeLibrary` symbol or when that
    // function returns null.
    HRESULT hr = TYPE_E_CANTLOADLIBRARY;
    auto tables = reinterpret_cast<ZiComTypeLibraryFn>(dlsym(module, "ZiComTypeLibrary"));
    // The tables belong to the module, so the copy has to be finished before dlclose.
    if (const zicom::tlb::Library* library = tables ? tables(1) : nullptr)
        hr = zicom::createTypeLib(*library, lib);
    dlclose(module); // everything was copied out
    return hr;
}

// Finds the path registered for exactly this version, with no search for a nearby one, and loads
// it. The locale argument is ignored.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** lib) {
    if (!lib)
        return E_INVALIDARG;
    *lib = nullptr;
    zicom::RegistryData registry;
    HRESULT hr = zicom::RegistryFile::read(zicom::RegistryFile::defaultPath(), registry);
    if (FAILED(hr))
        return hr;
    const auto path = registry.value(versionKey(libid, major, minor) + "\\0\\linux64", "");
    if (!path || path->empty())
        return TYPE_E_LIBNOTREGISTERED;
    // The temporary UTF-16 string lives until the end of the full expression, so the pointer stays
    // valid throughout the call.
    return LoadTypeLib(zicom::utf16FromUtf8(*path).c_str(), lib);
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir) {
    if (!lib || !fullPath)
        return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr))
        return hr;
    // Copied by value so that the allocated structure can go back at once and later error returns
    // have nothing to release.
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    zicom::Bstr help;
    hr = lib->GetDocumentation(-1, nullptr, help.out(), nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    const std::string path = zicom::utf8FromUtf16(fullPath);
    std::string folder = helpDir ? zicom::utf8FromUtf16(helpDir) : std::string();
    if (!helpDir) {
        const size_t slash = path.rfind('/');
        // Without a help folder the library's own is used: `/opt/app/lib.so` gives `/opt/app`, and
        // a bare `lib.so` gives `.`.
        folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    const std::string key = versionKey(a.guid, a.wMajorVerNum, a.wMinorVerNum);
    std::string error;
    hr = zicom::RegistryFile::update(
        zicom::RegistryFile::defaultPath(),
        [&](zicom::RegistryData& registry) {
            // Clears what an earlier registration of the same version left behind, so no old value
            // survives beside the new ones. Other versions have their own keys and are not
            // touched.
            registry.deleteTree(key);
            registry.setValue(key, "", help.utf8());
            registry.setValue(key + "\\0\\linux64", "", path);
            registry.setValue(key + "\\FLAGS", "", "0");
            registry.setValue(key + "\\HELPDIR", "", folder);
            return S_OK;
        },
        &error);
    if (FAILED(hr))
        zi::report::say("zicom", error);
    return hr;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, SYSKIND) {
    const std::string key = versionKey(libid, major, minor);
    const std::string libraryKey = "TypeLib\\" + zicom::guidToString(libid);
    std::string error;
    HRESULT hr = zicom::RegistryFile::update(
        zicom::RegistryFile::defaultPath(),
        [&](zicom::RegistryData& registry) {
            // Checked first, so that removing an unknown version gives its own error code and
            // changes nothing.
            if (!registry.hasKey(key))
                return TYPE_E_LIBNOTREGISTERED;
            registry.deleteTree(key);
            // The key for the library id is shared by its versions, so it may go only when no
            // other version is left under it.
            registry.deleteKeyIfLeaf(libraryKey);
            return S_OK;
        },
        &error);
    // A library that was not registered is an ordinary answer for the caller, so it is returned
    // without a report.
    if (hr != TYPE_E_LIBNOTREGISTERED && FAILED(hr))
        zi::report::say("zicom", error);
    return hr;
}

} // extern "C"
