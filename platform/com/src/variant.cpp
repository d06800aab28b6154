// VARIANT ownership and coercion.
#include "com/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

#include "com/bstr.h"

namespace {

// A number on its way between two VARIANT types. `kind` tells which one of `s`, `u` and `r` holds
// the value; the others must not be read. A default Number is a signed zero.
struct Number {
    enum Kind { Signed, Unsigned, Real } kind = Signed;
    int64_t s = 0;
    uint64_t u = 0;
    double r = 0;
};

// Reads the value a by-reference variant points to into a plain variant that borrows it.
bool dereference(const VARIANT& source, VARIANT& plain) {
    VariantInit(&plain);
    // Without VT_BYREF this is a bitwise copy that takes no reference and duplicates no string.
    // `plain` must therefore never be passed to VariantClear.
    if (!(source.vt & VT_BYREF)) {
        plain = source;
        return true;
    }
    if (!source.byref)
        return false;
    const VARTYPE base = source.vt & ~VT_BYREF;
    if (base == VT_VARIANT) {
        // The variant pointed to may itself be by reference, so it is resolved in turn until a
        // plain value is reached.
        return dereference(*source.pvarVal, plain);
    }
    plain.vt = base;
    // Tested before the switch, whose cases know element types without the array bit.
    if (base & VT_ARRAY) {
        plain.parray = *source.pparray;
        return true;
    }
    switch (base) {
    case VT_I1:
    case VT_UI1:
        // Types of the same size share a case: the bytes are copied through one union member and
        // read later through the one that `vt` names.
        plain.bVal = *source.pbVal;
        return true;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        plain.iVal = *source.piVal;
        return true;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        plain.lVal = *source.plVal;
        return true;
    case VT_R4:
        plain.fltVal = *source.pfltVal;
        return true;
    case VT_I8:
    case VT_UI8:
        plain.llVal = *source.pllVal;
        return true;
    case VT_R8:
    case VT_DATE:
        plain.dblVal = *source.pdblVal;
        return true;
    case VT_BSTR:
        plain.bstrVal = *source.pbstrVal;
        return true;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        plain.punkVal = *source.ppunkVal;
        return true;
    default:
        return false;
    }
}

// Tries hexadecimal, then a decimal integer, then a real, and takes the first form that uses up
// the whole text. `12` becomes a signed 12, while `1.5` stops the integer parser at the point and
// becomes a real. Spaces and tabs around the number are ignored; blank text is a type mismatch.
HRESULT parseNumber(BSTR text, Number& out) {
    std::string s = zicom::utf8FromBstr(text);
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t");
    if (first == std::string::npos)
        return DISP_E_TYPEMISMATCH;
    s = s.substr(first, last - first + 1);
    const char* begin = s.c_str();
    char* end = nullptr;
    // The strto functions set errno on failure but do not clear it on success, so it is reset
    // before parsing.
    errno = 0;
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
        // Scripting clients write hexadecimal as &H...; the value is a 32-bit pattern.
        const unsigned long long v = std::strtoull(begin + 2, &end, 16);
        if (*end != 0 || end == begin + 2)
            return DISP_E_TYPEMISMATCH;
        if (errno == ERANGE || v > 0xFFFFFFFFull)
            return DISP_E_OVERFLOW;
        out.kind = Number::Signed;
        // Values with the top bit set turn negative: `&HFFFFFFFF` is 4294967295 - 4294967296 = -1,
        // while `&H7FFFFFFF` stays 2147483647.
        out.s = v > 0x7FFFFFFF ? int64_t(v) - 0x100000000ll : int64_t(v);
        return S_OK;
    }
    const long long v = std::strtoll(begin, &end, 10);
    if (*end == 0 && end != begin) {
        // An integer too long for 64 bits is an overflow; it does not fall through to the real
        // parser, which would lose digits.
        if (errno == ERANGE)
            return DISP_E_OVERFLOW;
        out.kind = Number::Signed;
        out.s = v;
        return S_OK;
    }
    errno = 0;
    const double d = std::strtod(begin, &end);
    if (*end != 0 || end == begin || std::isnan(d))
        return DISP_E_TYPEMISMATCH;
    // ERANGE is also set for results too close to zero. Those are accepted, and just infinity
    // counts as overflow.
    if (errno == ERANGE && std::isinf(d))
        return DISP_E_OVERFLOW;
    out.kind = Number::Real;
    out.r = d;
    return S_OK;
}

// Expects a variant without VT_BYREF. Integers up to 32 bits, signed or not, all fit in the signed
// 64-bit field; VT_UI8 alone needs the unsigned one.
HRESULT toNumber(const VARIANT& v, Number& out) {
    switch (v.vt) {
    case VT_EMPTY:
        out = Number{};
        return S_OK;
    case VT_BOOL:
        out.kind = Number::Signed;
        // True is -1, as in VARIANT_TRUE, so a true value converted to VT_I4 gives -1 and not 1.
        out.s = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_I1:
        out.kind = Number::Signed;
        out.s = v.cVal;
        return S_OK;
    case VT_UI1:
        out.kind = Number::Signed;
        out.s = v.bVal;
        return S_OK;
    case VT_I2:
        out.kind = Number::Signed;
        out.s = v.iVal;
        return S_OK;
    case VT_UI2:
        out.kind = Number::Signed;
        out.s = v.uiVal;
        return S_OK;
    case VT_I4:
    case VT_INT:
        out.kind = Number::Signed;
        out.s = v.lVal;
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        out.kind = Number::Signed;
        out.s = v.ulVal;
        return S_OK;
    case VT_I8:
        out.kind = Number::Signed;
        out.s = v.llVal;
        return S_OK;
    case VT_UI8:
        out.kind = Number::Unsigned;
        out.u = v.ullVal;
        return S_OK;
    case VT_R4:
        out.kind = Number::Real;
        out.r = v.fltVal;
        return S_OK;
    case VT_R8:
    case VT_DATE:
        out.kind = Number::Real;
        out.r = v.dblVal;
        return S_OK;
    case VT_BSTR:
        return parseNumber(v.bstrVal, out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Fits a number into [min, max]; reals round half to even, as automation does.
HRESULT toInteger(const Number& n, long double min, long double max, int64_t& out,
                  uint64_t& outUnsigned) {
    long double value;
    switch (n.kind) {
    case Number::Signed:
        value = n.s;
        break;
    case Number::Unsigned:
        value = n.u;
        break;
    default:
        if (std::isnan(n.r))
            return DISP_E_OVERFLOW;
        // 2.5 becomes 2 and 3.5 becomes 4. Rounding comes before the range check, so for VT_UI1
        // 255.4 fits as 255, while 255.5 becomes 256 and overflows.
        value = std::nearbyint(static_cast<long double>(n.r)); // default mode: to even
        break;
    }
    // Has to come before the casts below, because converting a floating value that the integer
    // type cannot hold is undefined. Infinity is caught here too.
    if (value < min || value > max)
        return DISP_E_OVERFLOW;
    if (value < 0)
        out = static_cast<int64_t>(value);
    else
        out = static_cast<int64_t>(static_cast<uint64_t>(value));
    outUnsigned = value < 0 ? 0 : static_cast<uint64_t>(value);
    return S_OK;
}

double toReal(const Number& n) {
    switch (n.kind) {
    case Number::Signed:
        return double(n.s);
    case Number::Unsigned:
        return double(n.u);
    default:
        return n.r;
    }
}

std::string numberText(const Number& n) {
    switch (n.kind) {
    case Number::Signed:
        return std::to_string(n.s);
    case Number::Unsigned:
        return std::to_string(n.u);
    default: {
        char buffer[64];
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
        std::snprintf(buffer, sizeof buffer, "%.15g", n.r);
        return buffer;
    }
    }
}

// Converts a plain variant into a new one that owns its contents. `vt` is set once the value is
// ready, so `out` is still VT_EMPTY after an error and needs no cleaning up.
HRESULT convert(const VARIANT& source, VARTYPE vt, VARIANT& out) {
    VariantInit(&out);
    // Comes before the array test, so an array can still be copied to its own type. VariantCopy
    // clears its target first, which is why `out` had to be initialised above.
    if (source.vt == vt)
        return VariantCopy(&out, &source);
    if ((vt & VT_ARRAY) || (source.vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    if (source.vt == VT_NULL)
        return vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
    switch (vt) {
    case VT_EMPTY:
        return S_OK;
    case VT_BSTR: {
        std::string text;
        if (source.vt == VT_EMPTY) {
            text.clear();
        } else if (source.vt == VT_BOOL) {
            text = source.boolVal ? "True" : "False";
        } else {
            Number n;
            HRESULT hr = toNumber(source, n);
            if (FAILED(hr))
                return hr;
            text = numberText(n);
        }
        out.bstrVal = zicom::bstrFromUtf8(text);
        if (!out.bstrVal)
            return E_OUTOFMEMORY;
        out.vt = VT_BSTR;
        return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        if (source.vt == VT_EMPTY) {
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        }
        if (source.vt != VT_DISPATCH && source.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        if (!source.punkVal) {
            out.vt = vt;
            out.punkVal = nullptr;
            return S_OK;
        }
        void* result = nullptr;
        // QueryInterface adds the reference that `out` will own. Its own error code is replaced by
        // a type mismatch.
        HRESULT hr = source.punkVal->QueryInterface(
            vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result);
        if (FAILED(hr))
            return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        out.punkVal = static_cast<IUnknown*>(result);
        return S_OK;
    }
    case VT_R4:
    case VT_R8: {
        Number n;
        HRESULT hr = toNumber(source, n);
        if (FAILED(hr))
            return hr;
        const double r = toReal(n);
        if (vt == VT_R4) {
            // Finite values beyond the float range are an overflow, but an infinity passes through
            // unchanged.
            if (std::isfinite(r) && std::fabs(r) > std::numeric_limits<float>::max())
                return DISP_E_OVERFLOW;
            out.fltVal = static_cast<float>(r);
        } else {
            out.dblVal = r;
        }
        out.vt = vt;
        return S_OK;
    }
    case VT_BOOL: {
        Number n;
        HRESULT hr = toNumber(source, n);
        // Numeric text has already been dealt with, so `0` is false and `5` is true. Only text
        // that failed as a number is compared with the two words, ignoring case.
        if (FAILED(hr)) {
            if (source.vt != VT_BSTR)
                return hr;
            // Text "True"/"False" as a scripting client writes it.
            const std::string t = zicom::utf8FromBstr(source.bstrVal);
            if (strcasecmp(t.c_str(), "true") == 0)
                n = Number{Number::Signed, -1, 0, 0};
            else if (strcasecmp(t.c_str(), "false") == 0)
                n = Number{};
            else
                return DISP_E_TYPEMISMATCH;
        }
        out.vt = VT_BOOL;
        out.boolVal = toReal(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    default:
        break;
    }

    // What remains are the integer targets. Each one supplies its limits, and toInteger does the
    // rounding and checking for all of them.
    long double min, max;
    switch (vt) {
    case VT_I1:
        min = INT8_MIN, max = INT8_MAX;
        break;
    case VT_UI1:
        min = 0, max = UINT8_MAX;
        break;
    case VT_I2:
        min = INT16_MIN, max = INT16_MAX;
        break;
    case VT_UI2:
        min = 0, max = UINT16_MAX;
        break;
    case VT_I4:
    case VT_INT:
        min = INT32_MIN, max = INT32_MAX;
        break;
    case VT_UI4:
    case VT_UINT:
        min = 0, max = UINT32_MAX;
        break;
    case VT_I8:
        min = static_cast<long double>(INT64_MIN), max = static_cast<long double>(INT64_MAX);
        break;
    case VT_UI8:
        min = 0, max = static_cast<long double>(UINT64_MAX);
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    Number n;
    HRESULT hr = toNumber(source, n);
    if (FAILED(hr))
        return hr;
    int64_t s = 0;
    uint64_t u = 0;
    hr = toInteger(n, min, max, s, u);
    if (FAILED(hr))
        return hr;
    out.vt = vt;
    // The narrowing casts lose nothing, as the value has passed the limits of its type. VT_UI8
    // takes `u`; the others take `s`.
    switch (vt) {
    case VT_I1:
        out.cVal = static_cast<CHAR>(s);
        break;
    case VT_UI1:
        out.bVal = static_cast<BYTE>(s);
        break;
    case VT_I2:
        out.iVal = static_cast<SHORT>(s);
        break;
    case VT_UI2:
        out.uiVal = static_cast<USHORT>(s);
        break;
    case VT_I4:
    case VT_INT:
        out.lVal = static_cast<LONG>(s);
        break;
    case VT_UI4:
    case VT_UINT:
        out.ulVal = static_cast<ULONG>(s);
        break;
    case VT_I8:
        out.llVal = s;
        break;
    default:
        out.ullVal = u;
        break;
    }
    return S_OK;
}

} // namespace

extern "C" {

// All bytes zero means VT_EMPTY. Nothing is released, so a variant that owns something has to go
// through VariantClear instead.
void VariantInit(VARIANT* v) {
    if (v)
        std::memset(v, 0, sizeof *v);
}

HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_INVALIDARG;
    // A by-reference variant does not own what it points to, so it is just reset. The variant must
    // have been initialised, because a random `vt` would free a random pointer.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            // If the array cannot be destroyed, the variant is left as it was and still owns it.
            if (FAILED(hr))
                return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal) {
            v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    // The duplicate is completed before `dest` is cleared. A failure on the way leaves `dest`
    // unchanged, and clearing it cannot destroy data still to be read from `source`.
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        } else if (source->vt == VT_BSTR && source->bstrVal) {
            // Copies by byte length, which keeps embedded null characters and odd lengths that a
            // copy up to the terminator would lose.
            copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                                 SysStringByteLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // Gives back the string, array or reference that the duplicate had acquired.
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

// Resolves references, converts into a separate result and then replaces `dest`. The two arguments
// may thus be the same variant, and a failed conversion leaves `dest` with its old value. The
// flags argument is ignored.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT, VARTYPE vt) {
    if (!dest || !source)
        return E_INVALIDARG;
    // Borrows from `source`, so it is not cleared on any path; `result` owns its contents and
    // moves into `dest`.
    VARIANT plain;
    if (!dereference(*source, plain))
        return DISP_E_BADVARTYPE;
    VARIANT result;
    HRESULT hr = convert(plain, vt, result);
    if (FAILED(hr))
        return hr;
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}

} // extern "C"
