// Late binding through a type library of our own form: name lookup, argument coercion, the
// DISP_E_ errors and EXCEPINFO; and the type library's walk through ITypeLib and ITypeInfo.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/registry.h"
#include "temp_registry.h"

namespace {

// Describes a small dual interface in constant tables, implements it in a plain C++ object and
// calls it by dispatch id. The fixture builds a type library from the tables, takes the
// interface's type info from it and gives that to the object, which uses it to look up names and
// convert arguments. A call then runs from the fixture's helper through Invoke to the bound C++
// member, and its value comes back in a VARIANT. The enumeration, the interface, the tables and
// the bindings in Invoke describe the same members, so a change to one has to be made in the
// others. The last test needs no object and works on a temporary registry.
enum test_modes { MODE_A = 0, MODE_B = 7 };

// The order of declaration is the vtable order. The function table lists the members in the same
// order, and the walk test expects Add in the first slot after IDispatch's own.
struct ITest : IDispatch {
    virtual HRESULT Add(BYTE a, SHORT b, LONG* sum) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Mode(test_modes* mode) = 0;
    virtual HRESULT put_Mode(test_modes mode) = 0;
    virtual HRESULT Fail(LONG withInfo) = 0;
};

constexpr IID IID_ITest = {0x3D1E0A52, 0x1111, 0x4A4A, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID CLSID_Test = {0x3D1E0A53, 0x1111, 0x4A4A, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID LIBID_Test = {0x3D1E0A54, 0x1111, 0x4A4A, {1, 2, 3, 4, 5, 6, 7, 8}};

using zicom::tlb::Param;
// A parameter with these flags is not counted among the caller's arguments; its value comes back
// as the call's result. So Add has three parameters but takes exactly two arguments.
constexpr USHORT kRet = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
// The third field is the pointer depth: 0 for a value such as BYTE a, 1 for LONG* sum.
constexpr Param addParams[] = {{"a", VT_UI1, 0, nullptr, PARAMFLAG_FIN},
                               {"b", VT_I2, 0, nullptr, PARAMFLAG_FIN},
                               {"sum", VT_I4, 1, nullptr, kRet}};
constexpr Param nameParams[] = {{"name", VT_BSTR, 1, nullptr, kRet}};
// An enumeration is given as a user-defined type, and the name beside it has to match an entry in
// the type table.
constexpr Param getModeParams[] = {{"mode", VT_USERDEFINED, 1, "test_modes", kRet}};
constexpr Param putModeParams[] = {{"mode", VT_USERDEFINED, 0, "test_modes", PARAMFLAG_FIN}};
constexpr Param failParams[] = {{"withInfo", VT_I4, 0, nullptr, PARAMFLAG_FIN}};
// The two halves of Mode share id 3 and differ only in the invoke kind. GetFuncDesc goes by
// position here, not by id: index 3 is the put half of Mode. The last number of each row is the
// length of its parameter list and has to follow it.
constexpr zicom::tlb::Func funcs[] = {
    {1, INVOKE_FUNC, "Add", "method Add", addParams, 3},
    {2, INVOKE_PROPERTYGET, "Name", "property Name", nameParams, 1},
    {3, INVOKE_PROPERTYGET, "Mode", "property Mode", getModeParams, 1},
    {3, INVOKE_PROPERTYPUT, "Mode", "property Mode", putModeParams, 1},
    {4, INVOKE_FUNC, "Fail", "method Fail", failParams, 1},
};
constexpr zicom::tlb::Constant modes[] = {{"MODE_A", 0}, {"MODE_B", 7}};
constexpr zicom::tlb::ImplType impls[] = {{"ITest", IMPLTYPEFLAG_FDEFAULT}};
// The alias carries the name test_modes while the enumeration itself has none, so a parameter's
// type is reached in two steps: alias first, then enumeration. The counts beside funcs, modes and
// impls have to follow those tables.
const zicom::tlb::Type types[] = {
    {TKIND_ALIAS, "test_modes", GUID_NULL, "", 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0},
    {TKIND_ENUM, "", GUID_NULL, "", 0, nullptr, nullptr, 0, modes, 2, nullptr, 0},
    {TKIND_DISPATCH, "ITest", IID_ITest, "ITest Interface", TYPEFLAG_FDUAL, nullptr, funcs, 5,
     nullptr, 0, nullptr, 0},
    {TKIND_COCLASS, "Test", CLSID_Test, "Test Class", TYPEFLAG_FCANCREATE, nullptr, nullptr, 0,
     nullptr, 0, impls, 1},
};
// The version 1, 0 becomes the key "1.0" on registration, and the closing 4 is the number of
// entries in types.
const zicom::tlb::Library library = {"TESTLib", LIBID_Test, 1, 0, 1033, "Test 1.0 Type Library",
                                     types,     4};

// Implements ITest by hand and leaves the IDispatch work to the zicom helpers, which get the type
// info and the binding table.
class TestObject final : public ITest {
public:
    explicit TestObject(ITypeInfo* info) : info_(info) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        // One pointer serves all three interfaces because they form a single line of inheritance.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITest) {
            *object = static_cast<ITest*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the fixture's unique_ptr owns the object; no Release may
    // destroy it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        // The caller gets a reference of its own and releases it, independently of the fixture's.
        info_->AddRef();
        *info = info_;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return zicom::dispatchGetIDsOfNames(info_, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override {
        // Pairs id and invoke kind with a C++ member. Both have to agree with the function table,
        // as the kind alone separates reading Mode from putting it. The count 5 is passed
        // separately below and has to grow with the table.
        static constexpr zicom::MemberBinding bindings[] = {
            {1, INVOKE_FUNC, &zicom::invokeMember<&ITest::Add>},
            {2, INVOKE_PROPERTYGET, &zicom::invokeMember<&ITest::get_Name>},
            {3, INVOKE_PROPERTYGET, &zicom::invokeMember<&ITest::get_Mode>},
            {3, INVOKE_PROPERTYPUT, &zicom::invokeMember<&ITest::put_Mode>},
            {4, INVOKE_FUNC, &zicom::invokeMember<&ITest::Fail>},
        };
        return zicom::dispatchInvoke(info_, static_cast<ITest*>(this), bindings, 5, id, flags,
                                     params, result, exception, argError);
    }

    // The sum is formed as an int, so even 255 + 32767 = 33022 does not wrap at the width of a
    // SHORT.
    HRESULT Add(BYTE a, SHORT b, LONG* sum) override {
        *sum = a + b;
        return S_OK;
    }
    // The string passes to the caller, who frees it; in the property test VariantClear on the
    // result does so.
    HRESULT get_Name(BSTR* name) override {
        *name = zicom::bstrFromUtf8("tester");
        return S_OK;
    }
    HRESULT get_Mode(test_modes* mode) override {
        *mode = mode_;
        return S_OK;
    }
    HRESULT put_Mode(test_modes mode) override {
        mode_ = mode;
        return S_OK;
    }
    // Fails in two ways: with zero it returns a bare code and leaves the thread's error info
    // alone, otherwise it first sets a description there, which Invoke turns into an exception.
    HRESULT Fail(LONG withInfo) override {
        if (!withInfo)
            return E_POINTER;
        ICreateErrorInfo* creator = nullptr;
        CreateErrorInfo(&creator);
        // A mutable string, because SetDescription takes a non-const pointer.
        std::u16string text = u"Could not read register";
        creator->SetDescription(text.data());
        IErrorInfo* info = nullptr;
        creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        // The thread's error slot holds its own reference, so both local ones are released
        // afterwards.
        SetErrorInfo(0, info);
        info->Release();
        creator->Release();
        return static_cast<HRESULT>(0x80000003u);
    }

private:
    // Borrowed without AddRef: the fixture has to keep the type info alive for as long as calls
    // are made on the object.
    ITypeInfo* info_;
    test_modes mode_ = MODE_A;
};

VARIANT i4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zicom::createTypeLib(library, &lib_), S_OK);
        ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_ITest, &info_), S_OK);
        // Comes last because the object keeps the pointer that the lookup above filled in.
        object_ = std::make_unique<TestObject>(info_);
    }
    void TearDown() override {
        info_->Release();
        lib_->Release();
    }
    // args left to right, as a script writes them.
    HRESULT call(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 UINT* argError = nullptr, EXCEPINFO* exception = nullptr, bool namedPut = false) {
        // DISPPARAMS holds the last argument first: {7, 5} goes in as {5, 7}, which puts a at
        // index 1 and b at index 0.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID putId = DISPID_PROPERTYPUT;
        // A property put has to mark its new value as the one named argument, DISPID_PROPERTYPUT.
        // Without namedPut every argument is positional.
        DISPPARAMS params{reversed.data(), namedPut ? &putId : nullptr,
                          static_cast<UINT>(reversed.size()), namedPut ? 1u : 0u};
        const HRESULT hr =
            object_->Invoke(id, IID_NULL, 0, flags, &params, result, exception, argError);
        // The reversed copies share their strings with the caller's VARIANTs, so this frees the
        // arguments themselves. A caller must not clear or use a string argument afterwards.
        for (VARIANT& v : reversed)
            VariantClear(&v);
        return hr;
    }

    ITypeLib* lib_ = nullptr;
    ITypeInfo* info_ = nullptr;
    std::unique_ptr<TestObject> object_;
};

TEST_F(Dispatch, NamesAreFoundIgnoringCase) {
    struct Case {
        std::vector<std::u16string> names;
        HRESULT expected;
        std::vector<DISPID> ids;
    };
    // The first name is the member and the others are its parameters, whose ids are their
    // positions: Add, B, a gives 1, 1, 0. One unknown name fails the whole call, yet the names
    // that were found keep their ids.
    const Case cases[] = {
        {{u"add"}, S_OK, {1}},
        {{u"NAME"}, S_OK, {2}},
        {{u"mOdE"}, S_OK, {3}},
        {{u"Add", u"B", u"a"}, S_OK, {1, 1, 0}},
        {{u"Subtract"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"Add", u"c"}, DISP_E_UNKNOWNNAME, {1, DISPID_UNKNOWN}},
    };
    for (const Case& c : cases) {
        // Copied because the call takes pointers to mutable text and the cases are const.
        std::vector<std::u16string> copies = c.names;
        std::vector<LPOLESTR> names;
        for (auto& n : copies)
            names.push_back(n.data());
        // No case expects 12345, so an entry the lookup left unwritten fails the comparison.
        std::vector<DISPID> ids(names.size(), 12345);
        EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names.data(), UINT(names.size()), 0, ids.data()),
                  c.expected);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(Dispatch, CoercesArgumentsAndReportsTheStandardErrors) {
    // The result counts only for S_OK and argError only for an overflow; in the other rows they
    // are placeholders.
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<LONG> args;
        HRESULT expected;
        LONG result;
        UINT argError;
    };
    const Case cases[] = {
        {"a method", 1, DISPATCH_METHOD, {7, 5}, S_OK, 12, 0},
        {"get or method, as scripts call",
         1,
         DISPATCH_METHOD | DISPATCH_PROPERTYGET,
         {1, 2},
         S_OK,
         3,
         0},
        {"too few arguments", 1, DISPATCH_METHOD, {7}, DISP_E_BADPARAMCOUNT, 0, 0},
        {"too many arguments", 1, DISPATCH_METHOD, {1, 2, 3}, DISP_E_BADPARAMCOUNT, 0, 0},
        // rgvarg holds the arguments reversed: the first argument is at index 1.
        {"first argument overflows a byte", 1, DISPATCH_METHOD, {300, 1}, DISP_E_OVERFLOW, 0, 1},
        {"second argument overflows a short",
         1,
         DISPATCH_METHOD,
         {1, 70000},
         DISP_E_OVERFLOW,
         0,
         0},
        {"unknown member", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0, 0},
        {"a property read as a put", 2, DISPATCH_PROPERTYPUT, {1}, DISP_E_MEMBERNOTFOUND, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<VARIANT> args;
        for (LONG a : c.args)
            args.push_back(i4(a));
        VARIANT result;
        VariantInit(&result);
        // A value that is no valid index here, so a matching 0 or 1 shows that Invoke wrote it.
        UINT argError = 777;
        EXPECT_EQ(call(c.id, c.flags, args, &result, &argError), c.expected) << c.what;
        if (c.expected == S_OK) {
            EXPECT_EQ(result.vt, VT_I4) << c.what;
            EXPECT_EQ(result.lVal, c.result) << c.what;
        } else if (c.expected == DISP_E_OVERFLOW) {
            EXPECT_EQ(argError, c.argError) << c.what;
        }
        VariantClear(&result);
    }

    // Text that is not a number.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    // Not freed in this test, because call() clears its arguments.
    text.bstrVal = zicom::bstrFromUtf8("seven");
    VARIANT result;
    VariantInit(&result);
    UINT argError = 0;
    EXPECT_EQ(call(1, DISPATCH_METHOD, {i4(1), text}, &result, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);

    // Named arguments are refused except the value of a property put.
    DISPID named = 0;
    // Goes to Invoke directly, since call() can name nothing but the value of a put. Here one of
    // two arguments is named with id 0, the parameter a.
    VARIANT args[2] = {i4(1), i4(2)};
    DISPPARAMS params{args, &named, 2, 1};
    EXPECT_EQ(object_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
}

TEST_F(Dispatch, PutsAndReadsAnEnumerationProperty) {
    VARIANT result;
    VariantInit(&result);
    // The same value passed by position is refused; only the named form in the next line is a
    // valid put.
    EXPECT_EQ(call(3, DISPATCH_PROPERTYPUT, {i4(MODE_B)}, nullptr), DISP_E_PARAMNOTOPTIONAL);
    ASSERT_EQ(call(3, DISPATCH_PROPERTYPUT, {i4(MODE_B)}, nullptr, nullptr, nullptr, true), S_OK);
    ASSERT_EQ(call(3, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    // The enumeration comes back as a plain VT_I4, with no trace of its own type.
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, MODE_B);
    ASSERT_EQ(call(2, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(zicom::utf8FromBstr(result.bstrVal), "tester");
    VariantClear(&result);
}

TEST_F(Dispatch, FailuresWithErrorInfoBecomeExceptions) {
    EXCEPINFO exception;
    // Zeroed so that the string fields are null unless Invoke fills them; SysFreeString accepts
    // null.
    std::memset(&exception, 0, sizeof exception);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(call(4, DISPATCH_METHOD, {i4(1)}, &result, nullptr, &exception), DISP_E_EXCEPTION);
    // Invoke itself returns DISP_E_EXCEPTION, so the method's own code is found only here.
    EXPECT_EQ(exception.scode, static_cast<HRESULT>(0x80000003u));
    EXPECT_EQ(zicom::utf8FromBstr(exception.bstrDescription), "Could not read register");
    // Fail sets a description and no source, which reads as empty text.
    EXPECT_EQ(zicom::utf8FromBstr(exception.bstrSource), "");
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);

    // A failure without error info comes back as it is, even when stale error info from an
    // earlier call still sits on the thread.
    ICreateErrorInfo* creator = nullptr;
    CreateErrorInfo(&creator);
    IErrorInfo* stale = nullptr;
    creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&stale));
    SetErrorInfo(0, stale);
    stale->Release();
    creator->Release();
    EXPECT_EQ(call(4, DISPATCH_METHOD, {i4(0)}, &result, nullptr, &exception), E_POINTER);
}

TEST_F(Dispatch, TypeInformationCanBeWalked) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info_->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // Five functions for four names, as Mode counts once for reading and once for putting.
    EXPECT_EQ(attr->cFuncs, 5);
    info_->ReleaseTypeAttr(attr);

    FUNCDESC* add = nullptr;
    ASSERT_EQ(info_->GetFuncDesc(0, &add), S_OK);
    EXPECT_EQ(add->memid, 1);
    EXPECT_EQ(add->cParams, 3);
    // IUnknown has three slots and IDispatch adds four, so Add is at index 7, byte 56 with 8-byte
    // pointers.
    EXPECT_EQ(add->oVft, 7 * SHORT(sizeof(void*))); // first slot after IDispatch
    EXPECT_TRUE(add->lprgelemdescParam[2].paramFlags & PARAMFLAG_FRETVAL);
    info_->ReleaseFuncDesc(add);

    zicom::Bstr name, doc;
    // Takes the member id 4, unlike GetFuncDesc, which takes a position.
    ASSERT_EQ(info_->GetDocumentation(4, name.out(), doc.out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.utf8(), "Fail");
    EXPECT_EQ(doc.utf8(), "method Fail");

    // The mode parameter's type: an alias of an enumeration holding MODE_B = 7.
    FUNCDESC* put = nullptr;
    ASSERT_EQ(info_->GetFuncDesc(3, &put), S_OK);
    ITypeInfo* alias = nullptr;
    // The reference has to be read before the description that holds it is released in the next
    // line.
    ASSERT_EQ(info_->GetRefTypeInfo(put->lprgelemdescParam[0].hreftype, &alias), S_OK);
    info_->ReleaseFuncDesc(put);
    // MEMBERID_NIL asks for the documentation of the type itself rather than of a member.
    ASSERT_EQ(alias->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.utf8(), "test_modes");
    ASSERT_EQ(alias->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_ALIAS);
    ITypeInfo* enumeration = nullptr;
    ASSERT_EQ(alias->GetRefTypeInfo(attr->tdescAlias.hreftype, &enumeration), S_OK);
    alias->ReleaseTypeAttr(attr);
    alias->Release();
    VARDESC* constant = nullptr;
    ASSERT_EQ(enumeration->GetVarDesc(1, &constant), S_OK);
    EXPECT_EQ(constant->varValue.lVal, 7);
    enumeration->ReleaseVarDesc(constant);
    UINT count = 0;
    BSTR constantName = nullptr;
    ASSERT_EQ(enumeration->GetNames(1, &constantName, 1, &count), S_OK);
    EXPECT_EQ(zicom::utf8FromBstr(constantName), "MODE_B");
    SysFreeString(constantName);
    enumeration->Release();

    // The coclass names its default interface.
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(CLSID_Test, &coclass), S_OK);
    HREFTYPE ref = 0;
    INT flags = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    ITypeInfo* itf = nullptr;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &itf), S_OK);
    ASSERT_EQ(itf->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_ITest);
    itf->ReleaseTypeAttr(attr);
    itf->Release();
    // The coclass lists one interface, so index 1 is already past the end.
    EXPECT_EQ(coclass->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);
    coclass->Release();
}

TEST(TypeLibLoading, FailsCleanlyForMissingModulesAndRegistrations) {
    TempRegistry registry;
    ITypeLib* lib = nullptr;
    EXPECT_EQ(LoadTypeLib(u"/nonexistent/module.so", &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(lib, nullptr);
    // Nothing has been registered yet, so the lookup by id has to fail.
    EXPECT_EQ(LoadRegTypeLib(LIBID_Test, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);

    // Registration writes the version key with the module path, and removal takes it away.
    ASSERT_EQ(zicom::createTypeLib(library, &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib, u"/opt/zi/libtest.so", nullptr), S_OK);
    // The registration lives in the registry file, so the library object is no longer needed.
    lib->Release();
    zicom::RegistryData data;
    ASSERT_EQ(zicom::RegistryFile::read(registry.path(), data), S_OK);
    const std::string key = "TypeLib\\" + zicom::guidToString(LIBID_Test) + "\\1.0";
    EXPECT_EQ(data.value(key), "Test 1.0 Type Library");
    // The "0" below the version is the locale key; it is expected even though the library itself
    // is declared with 1033.
    EXPECT_EQ(data.value(key + "\\0\\linux64"), "/opt/zi/libtest.so");
    // No help folder was given, so the module's own folder is entered.
    EXPECT_EQ(data.value(key + "\\HELPDIR"), "/opt/zi");
    ASSERT_EQ(UnRegisterTypeLib(LIBID_Test, 1, 0, 0, SYS_WIN64), S_OK);
    ASSERT_EQ(zicom::RegistryFile::read(registry.path(), data), S_OK);
    // Removal takes the library's id key along with the version and leaves only the common parent
    // key.
    EXPECT_EQ(data.keyPaths(), std::vector<std::string>{"TypeLib"});
}

} // namespace
