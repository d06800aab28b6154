/*
 * Turns a failure into an HRESULT plus error details that a COM client can fetch on the same
 * thread. Device codes enter through reportComError, which widens them to a failing HRESULT and
 * passes them to reportError; that function fills in an error object, installs it and hands the
 * failure code back.
 */
#include "error_report.h"

#include <string>

#include "com/bstr.h"
#include "com/errorinfo.h"

namespace zidlibcom {

HRESULT reportError(std::string_view description, HRESULT failure, std::string_view source) {
    ICreateErrorInfo* creator = nullptr;
    // If no error object can be created, the caller gets this call's own error code instead of
    // failure.
    HRESULT hr = CreateErrorInfo(&creator);
    if (FAILED(hr))
        return hr;
    std::u16string text = zicom::utf16FromUtf8(description);
    creator->SetDescription(text.data());
    text = zicom::utf16FromUtf8(source);
    creator->SetSource(text.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    creator->Release();
    return failure;
}

HRESULT reportComError(std::string_view description, uint16_t deviceCode, std::string_view source) {
    // The cast through int16_t carries the sign: 0xFFFE becomes -2 and is returned as 0xFFFFFFFE,
    // while 0x0012 stays positive and becomes 0x80000012.
    const int32_t code = static_cast<int16_t>(deviceCode);
    const HRESULT failure =
        code < 0 ? code : static_cast<HRESULT>(0x80000000u | static_cast<uint32_t>(code));
    return reportError(description, failure, source);
}

} // namespace zidlibcom
