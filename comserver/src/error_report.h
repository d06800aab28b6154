// Failures reported with error information for the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/types.h"

namespace zidlibcom {

// Installs an error-information object with the description and source on this thread and
// returns failure.
HRESULT reportError(std::string_view description, HRESULT failure, std::string_view source = {});

// A failed device call: 0x80000000 combined with the device library's 16-bit result code, or
// the sign-extended code itself when it is negative. Codes 1 to 0xFFFF thereby give values
// that are also standard results (code 3 gives 0x80000003, which older platforms used for
// E_INVALIDARG, and code 0x4003 gives E_POINTER); clients tell a device failure by the error
// information that comes with it.
HRESULT reportComError(std::string_view description, uint16_t deviceCode,
                       std::string_view source = {});

} // namespace zidlibcom
