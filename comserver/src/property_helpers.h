// Small pieces every property read shares.
#pragma once

#include <cstring>

#include "com/bstr.h"
#include "com_object.h"
#include "zidlib.h"

namespace zidlibcom {

// A record's fixed text field as a new BSTR; the field may lack its terminator.
inline HRESULT textOut(const char (&field)[ZI_NAME_LEN], BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = zicom::bstrFromUtf8(std::string_view(field, strnlen(field, ZI_NAME_LEN)));
    return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T, class V> HRESULT valueOut(V value, T* out) {
    if (!out)
        return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}

// The child object at index of a cache, made and attached on first request; the caller gets
// one reference of its own.
template <class Child, class Record, class Itf>
HRESULT childAt(std::vector<ComRef<Child>>& cache, Record* records, long index, Itf** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index < 0 || size_t(index) >= cache.size())
        return E_INVALIDARG;
    if (!cache[size_t(index)]) {
        Child* child = Child::make();
        if (!child)
            return E_FAIL;
        child->attach(&records[index]);
        cache[size_t(index)] = ComRef<Child>(child);
    }
    Itf* result = cache[size_t(index)]->asInterface();
    result->AddRef();
    *out = result;
    return S_OK;
}

template <class Child> void detachAll(std::vector<ComRef<Child>>& cache) {
    for (ComRef<Child>& child : cache)
        if (child)
            child->detach();
}

} // namespace zidlibcom
