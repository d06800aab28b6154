// SAFEARRAY in its Windows layout.
//
// The bounds are stored right-most dimension first, and the left-most index varies fastest in
// memory: a [width][height] array holds a row-major frame exactly as the frame lies in memory,
// element (x, y) at x + y * width.
#pragma once

#include "com/types.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1]; // cDims entries, right-most dimension first
};

static_assert(sizeof(SAFEARRAYBOUND) == 8);
static_assert(offsetof(SAFEARRAY, pvData) == 16 && offsetof(SAFEARRAY, rgsabound) == 24);

enum : USHORT {
    FADF_AUTO = 0x0001,
    FADF_STATIC = 0x0002,
    FADF_EMBEDDED = 0x0004,
    FADF_FIXEDSIZE = 0x0010,
    FADF_RECORD = 0x0020,
    FADF_HAVEIID = 0x0040,
    FADF_HAVEVARTYPE = 0x0080,
    FADF_BSTR = 0x0100,
    FADF_UNKNOWN = 0x0200,
    FADF_DISPATCH = 0x0400,
    FADF_VARIANT = 0x0800,
};

extern "C" {
// bounds[0] is the left-most dimension, as a caller writes the indexes.
ZICOM_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
ZICOM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
ZICOM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
ZICOM_API UINT SafeArrayGetDim(SAFEARRAY* array);
ZICOM_API UINT SafeArrayGetElemsize(SAFEARRAY* array);
ZICOM_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// dim counts from 1, the left-most dimension.
ZICOM_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
ZICOM_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
ZICOM_API HRESULT SafeArrayLock(SAFEARRAY* array);
ZICOM_API HRESULT SafeArrayUnlock(SAFEARRAY* array);
ZICOM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
ZICOM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// indexes[0] is the left-most dimension.
ZICOM_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indexes, void** element);
ZICOM_API HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indexes, void* value);
ZICOM_API HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indexes, void* value);
ZICOM_API HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
}
