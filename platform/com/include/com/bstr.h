// BSTR text and the conversions between the records' 8-bit text and UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"

extern "C" {
ZICOM_API BSTR SysAllocString(LPCOLESTR text);
ZICOM_API BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
ZICOM_API BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);
ZICOM_API void SysFreeString(BSTR text);
ZICOM_API UINT SysStringLen(BSTR text);
ZICOM_API UINT SysStringByteLen(BSTR text);
ZICOM_API void* CoTaskMemAlloc(size_t size);
ZICOM_API void CoTaskMemFree(void* block);
}

namespace zicom {

// The 8-bit text of this system is UTF-8; bytes that are not valid UTF-8 are taken as Latin-1,
// so no text read from a description file is ever lost or refused.
ZICOM_API BSTR bstrFromUtf8(std::string_view text);
ZICOM_API std::u16string utf16FromUtf8(std::string_view text);
// A lone surrogate becomes U+FFFD.
ZICOM_API std::string utf8FromUtf16(std::u16string_view text);
ZICOM_API std::string utf8FromBstr(BSTR text);
inline std::u16string_view bstrView(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8) : text_(bstrFromUtf8(utf8)) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : text_(other.release()) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            SysFreeString(text_);
            text_ = other.release();
        }
        return *this;
    }
    BSTR get() const { return text_; }
    BSTR* out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    BSTR release() {
        BSTR t = text_;
        text_ = nullptr;
        return t;
    }
    std::string utf8() const { return utf8FromBstr(text_); }

private:
    BSTR text_ = nullptr;
};

} // namespace zicom
