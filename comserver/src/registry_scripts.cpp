// The registry scripts: one per class, differing only in the class word and the identifier.
#include "registry_scripts.h"

#include <map>

#include "com/activation.h"
#include "zidlibcom.h"

namespace zidlibcom {

namespace {

// Builds the script for one class from its word and CLSID. For the word ZIChip the versioned
// ProgID is ZIDLibCom.ZIChip.1, the version-independent one is ZIDLibCom.ZIChip, and the display
// name is "ZIChip Class".
std::string scriptFor(const std::string& word, const CLSID& clsid) {
    const std::string id = zicom::guidToString(clsid);
    const std::string lib = zicom::guidToString(LIBID_ZIDLIBCOMLib);
    const std::string progId = "ZIDLibCom." + word + ".1";
    const std::string independent = "ZIDLibCom." + word;
    const std::string name = word + " Class";
    // Both ProgID keys lead to the CLSID, and CurVer links the independent name to the versioned
    // one. The CLSID parent is marked keep because other classes have their entries under it,
    // while the class's own key is marked replace. %MODULE% stays literal here and is filled in
    // when the script runs.
    return "key '" + progId + "' = '" + name +
           "' {\n"
           "    key CLSID = '" +
           id +
           "'\n"
           "}\n"
           "key '" +
           independent + "' = '" + name +
           "' {\n"
           "    key CLSID = '" +
           id +
           "'\n"
           "    key CurVer = '" +
           progId +
           "'\n"
           "}\n"
           "keep key CLSID {\n"
           "    replace key '" +
           id + "' = '" + name +
           "' {\n"
           "        key ProgID = '" +
           progId +
           "'\n"
           "        key VersionIndependentProgID = '" +
           independent +
           "'\n"
           "        key Programmable\n"
           "        key InprocServer32 = '%MODULE%' {\n"
           "            value ThreadingModel = 'Apartment'\n"
           "        }\n"
           "        key TypeLib = '" +
           lib +
           "'\n"
           "    }\n"
           "}\n";
}

// Built once, on the first request. The ids must match the resourceId values in the module's
// object map, including 4 for ZISensor, which lies outside the run of the others.
const std::map<int, std::string>& scripts() {
    static const std::map<int, std::string> table = {
        {5102, scriptFor("ZIDLib", CLSID_ZIDLib)},
        {5103, scriptFor("ZICamera", CLSID_ZICamera)},
        {5104, scriptFor("ZIChip", CLSID_ZIChip)},
        {5105, scriptFor("ZIReg", CLSID_ZIReg)},
        {5106, scriptFor("ZIBitfield", CLSID_ZIBitfield)},
        {4, scriptFor("ZISensor", CLSID_ZISensor)},
        {5108, scriptFor("ZIAddrSpace", CLSID_ZIAddrSpace)},
        {5109, scriptFor("ZIAddrSpaceVal", CLSID_ZIAddrSpaceVal)},
    };
    return table;
}

} // namespace

// An unknown id gives a shared empty string. Both results refer to static storage, so the
// reference stays valid after the call.
const std::string& registryScript(int resourceId) {
    static const std::string none;
    auto it = scripts().find(resourceId);
    return it == scripts().end() ? none : it->second;
}

} // namespace zidlibcom
