// The member table is the one place where a DISPID, a name or an argument is written. A table of
// the test's own, with a member renamed and renumbered, must come out alike in the interface's
// slots, the late-bound bindings and the type library's functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "member_tables.h"

namespace {

// clang-format off
#define PROBE_MEMBERS(M)                                                                           \
    M(IProbe, 42, Method, renamed, (In, UI1, first), (In, Enum(zi_modes), mode), (Ret, I4, pVal))  \
    M(IProbe, 7, Get, level, (Ret, Object(IZIChip), pVal))                                         \
    M(IProbe, 7, Put, level, (In, I2, newVal))                                                     \
    M(IProbe, 9, Method, bare)
// clang-format on

struct IProbe : IDispatch {
    // Each row adds its slot here, and the same rows feed Probe, probeFuncs and probeBindings
    // below, so a change to PROBE_MEMBERS reaches them all.
    PROBE_MEMBERS(ZIDLIBCOM_DECLARE_SLOT)
};

// Records what reached each slot; IUnknown and IDispatch are not used here.
struct Probe final : IProbe {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // Constant counts: the probe lives on the test's stack and is never freed through Release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    PROBE_MEMBERS(ZIDLIBCOM_OVERRIDE_SLOT)

    std::string calls;
};

// The result depends on first, so a caller can tell that the argument arrived and the value came
// back: 5 gives 1005.
HRESULT Probe::renamed(BYTE first, zi_modes mode, LONG* pVal) {
    calls += "renamed(" + std::to_string(first) + "," + std::to_string(mode) + ") ";
    *pVal = 1000 + first;
    return S_OK;
}
HRESULT Probe::get_level(IZIChip** pVal) {
    calls += "get_level ";
    *pVal = nullptr;
    return S_OK;
}
HRESULT Probe::put_level(SHORT newVal) {
    calls += "put_level(" + std::to_string(newVal) + ") ";
    return S_OK;
}
HRESULT Probe::bare() {
    calls += "bare ";
    return S_OK;
}

PROBE_MEMBERS(ZIDLIBCOM_TLB_DEFINE_PARAMS)
constexpr zicom::tlb::Func probeFuncs[] = {PROBE_MEMBERS(ZIDLIBCOM_TLB_FUNC)};
constexpr zicom::MemberBinding probeBindings[] = {PROBE_MEMBERS(ZIDLIBCOM_BINDING)};

TEST(MemberTable, BindingsCallTheSlotsTheTableNames) {
    ASSERT_EQ(std::size(probeBindings), 4u);
    // Get and Put of level share DISPID 7; the kind alone tells the two rows apart.
    const DISPID ids[] = {42, 7, 7, 9};
    const INVOKEKIND kinds[] = {INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_FUNC};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(probeBindings[i].id, ids[i]) << i;
        EXPECT_EQ(probeBindings[i].kind, kinds[i]) << i;
    }
    Probe probe;
    IProbe* object = &probe;
    // Arguments in table order, with the place after them for the return value: renamed has two
    // inputs, so its result comes back in args[2].
    VARIANT args[3];
    for (VARIANT& arg : args)
        VariantInit(&arg);
    args[0].vt = VT_UI1;
    args[0].bVal = 5;
    // The enum argument travels as a VT_I4; ZI_READ_SYNC shows up as the 2 in the recorded call.
    args[1].vt = VT_I4;
    args[1].lVal = ZI_READ_SYNC;
    ASSERT_EQ(probeBindings[0].call(object, args), S_OK);
    EXPECT_EQ(args[2].vt, VT_I4);
    EXPECT_EQ(args[2].lVal, 1005);
    // args[0] is used again as the one input of put_level; a negative value shows that the sign
    // survives.
    args[0].vt = VT_I2;
    args[0].iVal = -3;
    ASSERT_EQ(probeBindings[2].call(object, args), S_OK);
    // bare takes no arguments, so what is left in args does not matter.
    ASSERT_EQ(probeBindings[3].call(object, args), S_OK);
    // And early-bound, through the generated slot.
    LONG value = 0;
    ASSERT_EQ(object->renamed(7, ZI_SWIZZLE_MODE, &value), S_OK);
    EXPECT_EQ(value, 1007);
    // One string checks the order, the arguments and that no other slot ran. get_level is absent
    // because probeBindings[1] is only compared, not called.
    EXPECT_EQ(probe.calls, "renamed(5,2) put_level(-3) bare renamed(7,0) ");
}

TEST(MemberTable, TypeLibraryFunctionsFollowTheTable) {
    using zicom::tlb::Func;
    using zicom::tlb::Param;
    ASSERT_EQ(std::size(probeFuncs), 4u);
    struct Expected {
        DISPID id;
        INVOKEKIND kind;
        const char* name;
        const char* help;
        USHORT paramCount;
    };
    // Rows stand in the order of PROBE_MEMBERS, since the loop below compares by index. The Ret
    // argument counts as a parameter: renamed has 3 and the getter has 1.
    const Expected expected[] = {
        {.id = 42,
         .kind = INVOKE_FUNC,
         .name = "renamed",
         .help = "method renamed",
         .paramCount = 3},
        {.id = 7,
         .kind = INVOKE_PROPERTYGET,
         .name = "level",
         .help = "property level",
         .paramCount = 1},
        {.id = 7,
         .kind = INVOKE_PROPERTYPUT,
         .name = "level",
         .help = "property level",
         .paramCount = 1},
        {.id = 9, .kind = INVOKE_FUNC, .name = "bare", .help = "method bare", .paramCount = 0},
    };
    for (size_t i = 0; i < 4; ++i) {
        const Func& f = probeFuncs[i];
        EXPECT_EQ(f.id, expected[i].id) << i;
        EXPECT_EQ(f.kind, expected[i].kind) << i;
        EXPECT_STREQ(f.name, expected[i].name) << i;
        EXPECT_STREQ(f.helpString, expected[i].help) << i;
        EXPECT_EQ(f.paramCount, expected[i].paramCount) << i;
    }
    // A null typeName demands that the parameter has none; the type names are compared only when
    // both are there.
    const auto same = [](const Param& p, const char* name, VARTYPE vt, USHORT indirection,
                         const char* typeName, USHORT flags) {
        return std::strcmp(p.name, name) == 0 && p.vt == vt && p.indirection == indirection &&
               (typeName == nullptr
                    ? p.typeName == nullptr
                    : p.typeName != nullptr && std::strcmp(p.typeName, typeName) == 0) &&
               p.flags == flags;
    };
    // A Ret argument is both an output and the function's return value, so it carries two flags.
    const USHORT in = PARAMFLAG_FIN, ret = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    const Param* renamed = probeFuncs[0].params;
    EXPECT_TRUE(same(renamed[0], "first", VT_UI1, 0, nullptr, in));
    EXPECT_TRUE(same(renamed[1], "mode", VT_USERDEFINED, 0, "zi_modes", in));
    // The indirection counts the pointers in the slot's signature: LONG* is VT_I4 with 1,
    // IZIChip** is VT_USERDEFINED with 2, and an enum passed by value has 0.
    EXPECT_TRUE(same(renamed[2], "pVal", VT_I4, 1, nullptr, ret));
    EXPECT_TRUE(same(probeFuncs[1].params[0], "pVal", VT_USERDEFINED, 2, "IZIChip", ret));
    EXPECT_TRUE(same(probeFuncs[2].params[0], "newVal", VT_I2, 0, nullptr, in));
}

} // namespace
