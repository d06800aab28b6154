// SAFEARRAY: a descriptor (preceded by a hidden word that records the element type, as the
// original layout does) and one zero-filled data block.
#include "com/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "com/bstr.h"
#include "com/variant.h"

namespace {

// Creates, indexes, copies and destroys typed arrays of one or more dimensions. SafeArrayCreate
// records the element type and sets feature flags, and copyElement and releaseElements choose the
// ownership rules from those flags. Callers give dimensions left-most first, while the descriptor
// stores them in reverse, so each function that takes a dimension or an index turns the order
// round. Zero-filled data is what makes a new element valid to overwrite or release.
constexpr size_t kHiddenPrefix = 16; // keeps the descriptor 16-byte aligned

ULONG elementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        // Zero marks a type that cannot be an element; SafeArrayCreate answers it with null.
        return 0;
    }
}

USHORT featuresFor(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR:
        return FADF_BSTR;
    case VT_DISPATCH:
        return FADF_DISPATCH;
    case VT_UNKNOWN:
        return FADF_UNKNOWN;
    case VT_VARIANT:
        return FADF_VARIANT;
    default:
        return 0;
    }
}

SAFEARRAYBOUND* boundsOf(SAFEARRAY* a) {
    return a->rgsabound;
}

VARTYPE& hiddenVartype(SAFEARRAY* a) {
    // The type sits in the four bytes just before the descriptor, inside the prefix, so this works
    // only on descriptors that SafeArrayCreate laid out.
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(a) - sizeof(DWORD));
}

size_t elementCount(SAFEARRAY* a) {
    size_t n = 1;
    for (USHORT d = 0; d < a->cDims; ++d)
        n *= boundsOf(a)[d].cElements;
    return n;
}

// Elements without an ownership flag need no release. Null strings and interface pointers are
// valid here, since untouched elements are still zero.
void releaseElements(SAFEARRAY* a) {
    const size_t n = elementCount(a);
    if (a->fFeatures & FADF_BSTR) {
        auto* items = static_cast<BSTR*>(a->pvData);
        for (size_t i = 0; i < n; ++i)
            SysFreeString(items[i]);
    } else if (a->fFeatures & (FADF_DISPATCH | FADF_UNKNOWN)) {
        auto* items = static_cast<IUnknown**>(a->pvData);
        for (size_t i = 0; i < n; ++i)
            if (items[i])
                items[i]->Release();
    } else if (a->fFeatures & FADF_VARIANT) {
        auto* items = static_cast<VARIANT*>(a->pvData);
        for (size_t i = 0; i < n; ++i)
            VariantClear(&items[i]);
    }
}

// Copies one element with the ownership rules of its type.
HRESULT copyElement(SAFEARRAY* a, const void* from, void* to) {
    if (a->fFeatures & FADF_BSTR) {
        BSTR source = *static_cast<const BSTR*>(from);
        // Copies by byte length, which keeps embedded nulls and an odd last byte. The copy is made
        // before the old string is freed, so a failed allocation leaves the target as it was.
        BSTR copy = source ? SysAllocStringByteLen(reinterpret_cast<const char*>(source),
                                                   SysStringByteLen(source))
                           : nullptr;
        if (source && !copy)
            return E_OUTOFMEMORY;
        SysFreeString(*static_cast<BSTR*>(to));
        *static_cast<BSTR*>(to) = copy;
    } else if (a->fFeatures & (FADF_DISPATCH | FADF_UNKNOWN)) {
        IUnknown* source = *static_cast<IUnknown* const*>(from);
        // The reference is taken before the target's old one is dropped, so storing the same
        // object again cannot destroy it.
        if (source)
            source->AddRef();
        IUnknown*& target = *static_cast<IUnknown**>(to);
        if (target)
            target->Release();
        target = source;
    } else if (a->fFeatures & FADF_VARIANT) {
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    } else {
        std::memcpy(to, from, a->cbElements);
    }
    return S_OK;
}

} // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    const ULONG size = elementSize(vt);
    // The upper limit on dims exists because the descriptor holds the number in 16 bits.
    if (size == 0 || dims == 0 || dims > 0xFFFF || !bounds)
        return nullptr;
    size_t count = 1;
    // Tests before each multiplication, so the count cannot wrap and the data stays within half
    // the range of size_t. For 2 by 3 elements of VT_I4, count goes 1, 2, 6 and the data takes 24
    // bytes.
    for (UINT d = 0; d < dims; ++d) {
        if (bounds[d].cElements != 0 &&
            count > std::numeric_limits<size_t>::max() / 2 / size / bounds[d].cElements)
            return nullptr;
        count *= bounds[d].cElements;
    }
    // SAFEARRAY already contains one bound, so only dims - 1 more are added.
    const size_t descriptorSize = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<char*>(std::calloc(1, kHiddenPrefix + descriptorSize));
    if (!block)
        return nullptr;
    auto* a = reinterpret_cast<SAFEARRAY*>(block + kHiddenPrefix);
    a->cDims = static_cast<USHORT>(dims);
    a->fFeatures = static_cast<USHORT>(FADF_HAVEVARTYPE | featuresFor(vt));
    a->cbElements = size;
    hiddenVartype(a) = vt;
    for (UINT d = 0; d < dims; ++d)
        boundsOf(a)[dims - 1 - d] = bounds[d];
    // An array without elements still gets a small block, so a null pointer here can only mean
    // that memory ran out.
    a->pvData = std::calloc(count ? count : 1, size);
    if (!a->pvData) {
        std::free(block);
        return nullptr;
    }
    return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    const SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
    if (!a)
        return S_OK;
    // A locked array may have its data pointer in use, so it is refused and nothing is freed.
    if (a->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    releaseElements(a);
    std::free(a->pvData);
    // The allocation began at the hidden prefix, so that address must be freed, not the
    // descriptor's.
    std::free(reinterpret_cast<char*>(a) - kHiddenPrefix);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) {
    return a ? a->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* a) {
    return a ? a->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
    if (!a || !vt)
        return E_INVALIDARG;
    *vt = hiddenVartype(a);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound)
        return E_INVALIDARG;
    // Dimensions count from 1 at the left: with three of them, dim 1 is stored at index 2.
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    *bound = boundsOf(a)[a->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims)
        return DISP_E_BADINDEX;
    // The sum is done in 64 bits so that it cannot overflow on the way. A lower bound of 1 with 5
    // elements gives 5; an empty dimension gives one less than its lower bound.
    const SAFEARRAYBOUND& b = boundsOf(a)[a->cDims - dim];
    *bound = static_cast<LONG>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
    if (!a)
        return E_INVALIDARG;
    ++a->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
    if (!a)
        return E_INVALIDARG;
    if (a->cLocks == 0)
        return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
    if (!a || !data)
        return E_INVALIDARG;
    // Each successful call needs a matching SafeArrayUnaccessData, or SafeArrayDestroy will keep
    // refusing the array.
    ++a->cLocks;
    *data = a->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
    return SafeArrayUnlock(a);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const LONG* indexes, void** element) {
    if (!a || !indexes || !element)
        return E_INVALIDARG;
    size_t offset = 0;
    size_t stride = 1;
    for (USHORT d = 0; d < a->cDims; ++d) {
        // indexes[0] is the left-most dimension, stored last.
        const SAFEARRAYBOUND& b = boundsOf(a)[a->cDims - 1 - d];
        // Widened to 64 bits, because an index minus a negative lower bound may not fit in a LONG.
        const int64_t i = int64_t(indexes[d]) - b.lLbound;
        if (i < 0 || i >= int64_t(b.cElements))
            return DISP_E_BADINDEX;
        // The left-most index varies fastest. In a 2 by 3 array with lower bounds of 0, indexes 1
        // and 2 give 1 * 1 + 2 * 2 = 5, the last of six elements.
        offset += size_t(i) * stride;
        stride *= b.cElements;
    }
    *element = static_cast<char*>(a->pvData) + offset * a->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indexes, void* value) {
    void* element = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(a, indexes, &element);
    if (FAILED(hr))
        return hr;
    if (!value)
        return E_INVALIDARG;
    // The caller's slot is uninitialised memory: start it empty before the owning copy.
    std::memset(value, 0, a->cbElements);
    return copyElement(a, element, value);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indexes, void* value) {
    void* element = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(a, indexes, &element);
    if (FAILED(hr))
        return hr;
    if (!value && !(a->fFeatures & (FADF_BSTR | FADF_DISPATCH | FADF_UNKNOWN)))
        return E_INVALIDARG;
    // For strings and interfaces a null value is a valid element: it releases the old content and
    // leaves the slot empty.
    if (!value) {
        void* null = nullptr;
        return copyElement(a, &null, element);
    }
    if (a->fFeatures & (FADF_BSTR | FADF_DISPATCH | FADF_UNKNOWN))
        return copyElement(a, &value, element); // these take the pointer itself
    return copyElement(a, value, element);
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    if (!a)
        return S_OK;
    std::vector<SAFEARRAYBOUND> bounds(a->cDims);
    // Turns the stored order back to left-most first, since SafeArrayCreate reverses it again.
    for (USHORT d = 0; d < a->cDims; ++d)
        bounds[d] = boundsOf(a)[a->cDims - 1 - d];
    SAFEARRAY* result = SafeArrayCreate(hiddenVartype(a), a->cDims, bounds.data());
    if (!result)
        return E_OUTOFMEMORY;
    const size_t n = elementCount(a);
    // Both arrays have the same layout, so elements can be copied in memory order without working
    // out indexes.
    for (size_t i = 0; i < n; ++i) {
        HRESULT hr = copyElement(result, static_cast<char*>(a->pvData) + i * a->cbElements,
                                 static_cast<char*>(result->pvData) + i * a->cbElements);
        if (FAILED(hr)) {
            // Elements not reached yet are still zero, so destroying the partial copy releases
            // just what was copied.
            SafeArrayDestroy(result);
            return hr;
        }
    }
    *copy = result;
    return S_OK;
}

} // extern "C"
