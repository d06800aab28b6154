// GUIDs as text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
#include <cctype>
#include <cstdio>

#include "com/activation.h"
#include "com/bstr.h"

namespace zicom {

// Converts GUIDs to and from braced text, with UTF-16 entry points built on two string helpers.
// guidToString writes the form that guidFromString checks character by character, and the exported
// functions turn the helpers' results into an HRESULT or a character count.
std::string guidToString(const GUID& g) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buffer;
}

bool guidFromString(std::string_view text, GUID& guid) {
    constexpr std::string_view pattern = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != pattern.size())
        return false;
    uint8_t bytes[16];
    int nibbles = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[i];
        if (pattern[i] != 'X') {
            if (c != pattern[i])
                return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const int v = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // Digits arrive high half first, and the plain assignment also initialises the byte: "1F"
        // stores 0x10, then ORs in 15 to give 0x1F.
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = static_cast<uint8_t>(v << 4);
        else
            bytes[nibbles / 2] |= static_cast<uint8_t>(v);
        ++nibbles;
    }
    // The bytes are in text order, so shifts give the same fields on any machine: the digits
    // 01020304 become 0x01020304. The output is written only from here on, so rejected text leaves
    // it unchanged.
    guid.Data1 =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return true;
}

} // namespace zicom

extern "C" {

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!text || !clsid)
        return E_INVALIDARG;
    if (!zicom::guidFromString(zicom::utf8FromUtf16(text), *clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
    const std::string s = zicom::guidToString(guid);
    // The text has 38 characters, so the buffer needs room for 39 with the terminator. The result
    // counts the terminator too, which leaves 0 free to mean failure.
    if (!text || capacity < int(s.size()) + 1)
        return 0;
    for (size_t i = 0; i < s.size(); ++i)
        text[i] = static_cast<OLECHAR>(s[i]);
    text[s.size()] = 0;
    return int(s.size()) + 1;
}

} // extern "C"
