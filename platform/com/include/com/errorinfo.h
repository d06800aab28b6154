// Error information, one slot per thread.
#pragma once

#include "com/interfaces.h"

extern "C" {
ZICOM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the calling thread's error information (null clears it). reserved must be 0.
ZICOM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the thread's error information to the caller and clears the slot; S_FALSE when none.
ZICOM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
}
