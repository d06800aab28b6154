// BSTR text: a 32-bit byte count, the UTF-16 characters, a zero character. Every BSTR of the
// process comes from this allocator, so server and client free each other's text safely.
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Allocates and frees length-prefixed text and converts between UTF-8 and UTF-16. A BSTR points
// just past its prefix, so the allocating functions share allocateBytes and SysFreeString steps
// back by the same distance to reach the pointer malloc returned. Lengths are read from the
// prefix, so embedded zeros count as text. The conversions replace malformed input instead of
// failing: a bad UTF-8 byte is taken as Latin-1, and a lone surrogate becomes U+FFFD.
constexpr size_t kPrefixBytes = sizeof(uint32_t);

// Null bytes ask for zeroed text of the given length. Two characters need 4 bytes of prefix, 4 of
// text and 2 of terminator, 10 in all, and the prefix then holds 4, without the terminator.
BSTR allocateBytes(const void* bytes, size_t byteLength) {
    // Keeps the length within the 32-bit prefix and leaves room to add the prefix and terminator
    // without wrapping in 32 bits.
    if (byteLength > 0xFFFFFFF0u)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefixBytes + byteLength + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const auto length32 = static_cast<uint32_t>(byteLength);
    std::memcpy(block, &length32, kPrefixBytes);
    char* text = block + kPrefixBytes;
    if (bytes)
        std::memcpy(text, bytes, byteLength);
    else
        std::memset(text, 0, byteLength);
    // A terminator after the last byte, and one more byte for odd byte lengths.
    std::memset(text + byteLength, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(text);
}

size_t textLength(LPCOLESTR text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

} // namespace

extern "C" {

// Null stays null, but an empty text yields a real allocation with length 0. The scan stops at the
// first zero character, so text with embedded zeros needs SysAllocStringLen.
BSTR SysAllocString(LPCOLESTR text) {
    if (!text)
        return nullptr;
    return allocateBytes(text, textLength(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    // Widened before multiplying: 0x80000000 characters become 0x100000000 bytes, which
    // allocateBytes refuses, where 32-bit arithmetic would wrap to 0.
    return allocateBytes(text, size_t(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) {
    return allocateBytes(bytes, byteLength);
}

// Accepts only null or a pointer from the allocators above, since it frees the address four bytes
// earlier.
void SysFreeString(BSTR text) {
    if (text)
        std::free(reinterpret_cast<char*>(text) - kPrefixBytes);
}

UINT SysStringByteLen(BSTR text) {
    if (!text)
        return 0;
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<char*>(text) - kPrefixBytes, kPrefixBytes);
    return length;
}

UINT SysStringLen(BSTR text) {
    // Rounds an odd byte length down: 5 bytes count as 2 characters.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

void* CoTaskMemAlloc(size_t size) {
    // A zero size still asks for one byte, so a null result means only that memory ran out.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* block) {
    std::free(block);
}

} // extern "C"

namespace zicom {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns 0 when it is not a valid, shortest sequence.
size_t decodeUtf8(std::string_view text, size_t i, char32_t& code) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t min;
    if (b0 < 0x80) {
        code = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        code = b0 & 0x1F;
        // The smallest code that needs this length. C0 AF would decode to 0x2F, below 0x80, and is
        // rejected as an overlong form.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        code = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        code = b0 & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte without a lead, or a lead of 0xF8 and above.
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (b & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough without growing, since no byte yields more than one UTF-16 unit; four bytes give at
    // most two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t code;
        size_t used = decodeUtf8(text, i, code);
        if (used == 0) {
            code = static_cast<unsigned char>(text[i]); // Latin-1 fallback
            // Only the offending byte is consumed, so decoding resumes at the very next one.
            used = 1;
        }
        if (code >= 0x10000) {
            // For 0x1F600 the remainder is 0xF600; its upper bits give 0xD83D and its low ten bits
            // 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += used;
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high surrogate counts only with a low one right after it; the size test comes first so
        // that the look-ahead stays in bounds.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is already used and must not be seen again as a lone surrogate.
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// The caller owns the result. Empty input gives an allocated empty text, and null means that
// allocation failed.
BSTR bstrFromUtf8(std::string_view text) {
    const std::u16string wide = utf16FromUtf8(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string utf8FromBstr(BSTR text) {
    return utf8FromUtf16(bstrView(text));
}

} // namespace zicom
