/*
 * Lists a shared library's symbols by running nm through a shell pipe and keeping the third word
 * of the lines it prints.
 */
#include "testsupport/exported_symbols.h"

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

namespace zi::testsupport {

std::set<std::string> DefinedDynamicSymbols(const std::string& libraryPath) {
    const std::string command = "nm -D --defined-only '" + libraryPath + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::set<std::string> names;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        // "<address> <type> <name>"
        std::istringstream line(buffer.data());
        std::string address, type, name;
        // A line of fewer than three words adds nothing, and the set merges repeated names.
        if (line >> address >> type >> name)
            names.insert(name);
    }
    return names;
}

} // namespace zi::testsupport
