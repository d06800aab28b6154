// The server's two tables generated from the members of zidlibcom_members.h: each object's
// late-bound calls (MemberBinding) and each interface's functions in the type library.
#pragma once

#include <iterator>

#include "com/dispatch.h"
#include "com/typelib.h"
#include "zidlibcom.h"

#define ZIDLIBCOM_INVOKE_KIND_Get INVOKE_PROPERTYGET
#define ZIDLIBCOM_INVOKE_KIND_Put INVOKE_PROPERTYPUT
#define ZIDLIBCOM_INVOKE_KIND_Method INVOKE_FUNC

// One entry of an object's kBindings: the member's DISPID and kind, called through its slot.
#define ZIDLIBCOM_BINDING(itf, id, kind, name, ...)                                                \
    zicom::MemberBinding{id, ZIDLIBCOM_INVOKE_KIND_##kind,                                         \
                         &zicom::invokeMember<&itf::ZIDLIBCOM_SLOT(kind, name)>},

// ---- The type library's description of an argument.

#define ZIDLIBCOM_TLB_VT_I2 VT_I2
#define ZIDLIBCOM_TLB_VT_I4 VT_I4
#define ZIDLIBCOM_TLB_VT_Int VT_INT
#define ZIDLIBCOM_TLB_VT_UI1 VT_UI1
#define ZIDLIBCOM_TLB_VT_Bstr VT_BSTR
#define ZIDLIBCOM_TLB_VT_Variant VT_VARIANT
#define ZIDLIBCOM_TLB_VT_Enum(alias) VT_USERDEFINED
#define ZIDLIBCOM_TLB_VT_Object(itf) VT_USERDEFINED
// Pointer levels: an interface is itself a pointer; a result adds one.
#define ZIDLIBCOM_TLB_LEVEL_I2 0
#define ZIDLIBCOM_TLB_LEVEL_I4 0
#define ZIDLIBCOM_TLB_LEVEL_Int 0
#define ZIDLIBCOM_TLB_LEVEL_UI1 0
#define ZIDLIBCOM_TLB_LEVEL_Bstr 0
#define ZIDLIBCOM_TLB_LEVEL_Variant 0
#define ZIDLIBCOM_TLB_LEVEL_Enum(alias) 0
#define ZIDLIBCOM_TLB_LEVEL_Object(itf) 1
#define ZIDLIBCOM_TLB_LEVEL_In 0
#define ZIDLIBCOM_TLB_LEVEL_Ret 1
#define ZIDLIBCOM_TLB_TYPENAME_I2 nullptr
#define ZIDLIBCOM_TLB_TYPENAME_I4 nullptr
#define ZIDLIBCOM_TLB_TYPENAME_Int nullptr
#define ZIDLIBCOM_TLB_TYPENAME_UI1 nullptr
#define ZIDLIBCOM_TLB_TYPENAME_Bstr nullptr
#define ZIDLIBCOM_TLB_TYPENAME_Variant nullptr
#define ZIDLIBCOM_TLB_TYPENAME_Enum(alias) #alias
#define ZIDLIBCOM_TLB_TYPENAME_Object(itf) #itf
#define ZIDLIBCOM_TLB_FLAGS_In PARAMFLAG_FIN
#define ZIDLIBCOM_TLB_FLAGS_Ret (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)
#define ZIDLIBCOM_TLB_HELP_Get "property "
#define ZIDLIBCOM_TLB_HELP_Put "property "
#define ZIDLIBCOM_TLB_HELP_Method "method "

// clang-format off
#define ZIDLIBCOM_TLB_PARAM(direction, type, name)                                                 \
    zicom::tlb::Param{                                                                             \
        #name,                                                                                     \
        ZIDLIBCOM_TLB_VT_##type,                                                                   \
        static_cast<USHORT>(ZIDLIBCOM_TLB_LEVEL_##direction + ZIDLIBCOM_TLB_LEVEL_##type),         \
        ZIDLIBCOM_TLB_TYPENAME_##type,                                                             \
        static_cast<USHORT>(ZIDLIBCOM_TLB_FLAGS_##direction)}
// clang-format on

// The arguments of one member, as an array named after the member. It ends in one unused entry,
// so a member without arguments has an array too (its count leaves the entry out).
#define ZIDLIBCOM_TLB_PARAMS_OF(itf, kind, name) itf##_##kind##_##name##_params
#define ZIDLIBCOM_TLB_DEFINE_PARAMS(itf, id, kind, name, ...)                                      \
    constexpr zicom::tlb::Param ZIDLIBCOM_TLB_PARAMS_OF(itf, kind, name)[] = {ZIDLIBCOM_PP_MAP(    \
        ZIDLIBCOM_TLB_PARAM, ZIDLIBCOM_PP_COMMA, __VA_ARGS__) __VA_OPT__(, ) zicom::tlb::Param{}};

// One function of the interface's type description (its arguments defined before).
#define ZIDLIBCOM_TLB_FUNC(itf, id, kind, name, ...)                                               \
    zicom::tlb::Func{                                                                              \
        id,                                                                                        \
        ZIDLIBCOM_INVOKE_KIND_##kind,                                                              \
        #name,                                                                                     \
        ZIDLIBCOM_TLB_HELP_##kind #name,                                                           \
        ZIDLIBCOM_TLB_PARAMS_OF(itf, kind, name),                                                  \
        static_cast<USHORT>(std::size(ZIDLIBCOM_TLB_PARAMS_OF(itf, kind, name)) - 1)},
