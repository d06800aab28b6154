// Late binding driven by a type library: name lookup ignoring case, argument coercion to the
// declared types, the DISP_E_ errors, and failures that carry error information turned into
// DISP_E_EXCEPTION with EXCEPINFO.
//
// A server describes each member it can be called through with a MemberBinding; invokeMember<>
// builds the binding's call from the member function itself, so the C++ types decide how each
// coerced argument is read and how the result is handed back.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/typelib.h"

namespace zicom {

// args holds one variant per declared parameter, left to right, each already of the declared
// type (enumerations as VT_I4, interfaces as VT_DISPATCH). The slot of a [retval] parameter
// arrives VT_EMPTY and the call fills it.
using MemberCall = HRESULT (*)(void* object, VARIANT* args);

struct MemberBinding {
    DISPID id;
    INVOKEKIND kind;
    MemberCall call;
};

ZICOM_API HRESULT dispatchGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids);
// object is handed to the binding's call unchanged.
ZICOM_API HRESULT dispatchInvoke(ITypeInfo* info, void* object, const MemberBinding* bindings,
                                 size_t bindingCount, DISPID id, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* exception, UINT* argError);

namespace detail {

template <class> struct MemberTraits;
template <class C, class... A> struct MemberTraits<HRESULT (C::*)(A...)> {
    using Class = C;
    using Args = std::tuple<A...>;
    static constexpr size_t arity = sizeof...(A);
};

// The last parameter is the [retval] one when it is a pointer other than BSTR itself.
template <class Tuple, size_t N = std::tuple_size_v<Tuple>> constexpr bool hasRetval() {
    if constexpr (N == 0) {
        return false;
    } else {
        using Last = std::tuple_element_t<N - 1, Tuple>;
        return std::is_pointer_v<Last> && !std::is_same_v<Last, BSTR>;
    }
}

template <class T> T readIn(VARIANT& v) {
    if constexpr (std::is_same_v<T, BSTR>)
        return v.bstrVal;
    else if constexpr (std::is_same_v<T, BYTE>)
        return v.bVal;
    else if constexpr (std::is_same_v<T, SHORT>)
        return v.iVal;
    else if constexpr (std::is_same_v<T, LONG>)
        return v.lVal; // LONG and INT are the same type here; both arrive as 32-bit values
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(v.lVal);
    else
        static_assert(sizeof(T) == 0, "parameter type without a coercion");
}

template <class T> void writeOut(T& value, VARIANT& v) {
    if constexpr (std::is_same_v<T, BSTR>) {
        v.vt = VT_BSTR;
        v.bstrVal = value;
    } else if constexpr (std::is_same_v<T, BYTE>) {
        v.vt = VT_UI1;
        v.bVal = value;
    } else if constexpr (std::is_same_v<T, SHORT>) {
        v.vt = VT_I2;
        v.iVal = value;
    } else if constexpr (std::is_same_v<T, LONG> || std::is_enum_v<T>) {
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(value);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
        v = value; // ownership moves to the result
    } else if constexpr (std::is_pointer_v<T> &&
                         std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) {
        v.vt = VT_DISPATCH;
        v.pdispVal = value;
    } else {
        static_assert(sizeof(T) == 0, "result type without a conversion");
    }
}

template <class T> void initOut(T& value) {
    if constexpr (std::is_same_v<T, VARIANT>)
        VariantInit(&value);
    else
        value = T{};
}

} // namespace detail

template <auto Member> HRESULT invokeMember(void* object, VARIANT* args) {
    using Traits = detail::MemberTraits<decltype(Member)>;
    using Args = typename Traits::Args;
    constexpr size_t arity = Traits::arity;
    constexpr bool retval = detail::hasRetval<Args>();
    constexpr size_t inCount = retval ? arity - 1 : arity;
    auto* self = static_cast<typename Traits::Class*>(object);
    return [&]<size_t... I>(std::index_sequence<I...>)->HRESULT {
        if constexpr (retval) {
            using Out = std::remove_pointer_t<std::tuple_element_t<arity - 1, Args>>;
            Out out;
            detail::initOut(out);
            HRESULT hr =
                (self->*Member)(detail::readIn<std::tuple_element_t<I, Args>>(args[I])..., &out);
            if (SUCCEEDED(hr))
                detail::writeOut(out, args[arity - 1]);
            return hr;
        } else {
            return (self->*Member)(detail::readIn<std::tuple_element_t<I, Args>>(args[I])...);
        }
    }
    (std::make_index_sequence<inCount>{});
}

} // namespace zicom
