// The registry-script interpreter.
//
// A script describes keys under the classes root:
//
//     key 'ZIDLibCom.ZIDLib' = 'ZIDLib Class' {
//         key CLSID = '%CLSID%'
//     }
//     keep key CLSID {
//         replace key '%CLSID%' = 'ZIDLib Class' {
//             key Programmable
//             key InprocServer32 = '%MODULE%' {
//                 value ThreadingModel = 'Apartment'
//             }
//         }
//     }
//
// Names are bare words (letters, digits, . _ - % and braced GUIDs) or quoted; quoted text
// doubles a quote to hold one. %NAME% tokens inside names and texts are replaced from the
// caller's table ("%%" is a %); an unknown token is an error. Registering creates keys and sets
// values; `replace` first removes the key's whole tree. Unregistering walks the same items,
// children first: values are removed, a `replace` key goes with its tree, a `keep` key always
// stays, and any other key is removed only when nothing else is left below it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "com/registry.h"

namespace zicom {

enum class ScriptAction { Register, Unregister };

// E_INVALIDARG with a message naming the line when the script is malformed; the registry is
// then unchanged.
ZICOM_API HRESULT runRegistryScript(std::string_view script,
                                    const std::map<std::string, std::string>& replacements,
                                    ScriptAction action, RegistryData& registry,
                                    std::string* error = nullptr);

} // namespace zicom
