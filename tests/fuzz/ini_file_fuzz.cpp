// The profile-file layer on any file a person could leave behind: reading never fails, and a
// write either reads back exactly or is refused with the file unchanged.
//
// Input: file text, then optionally NUL, section, NUL, key, NUL, value. Without those parts
// the names come from the file itself.
#include "fuzz_input.h"

#include "ini/ini_file.h"

#include <optional>

using fuzzinput::require;

namespace {

// A write of (section, key, value): refused with the file unchanged, or read back equal, and
// written again without a byte changing.
void checkWrite(zi::IniFile& ini, const std::string& section, const std::string& key,
                const std::string& value) {
    const std::string before = fuzzinput::readBytes(ini.path());
    if (!ini.writeString(section, key, value)) {
        require(fuzzinput::readBytes(ini.path()) == before, "a refused write changed the file");
        return;
    }
    require(ini.readString(section, key) == value, "a written value does not read back");
    const std::string after = fuzzinput::readBytes(ini.path());
    require(ini.writeString(section, key, value), "the same write failed a second time");
    require(fuzzinput::readBytes(ini.path()) == after, "the same write changed the file again");
}

// Replacing a section's body: refused with the file unchanged, or read back without its blank
// lines.
void checkReplace(zi::IniFile& ini, const std::string& section,
                  const std::vector<std::string>& body) {
    const std::string before = fuzzinput::readBytes(ini.path());
    if (!ini.replaceSection(section, body)) {
        require(fuzzinput::readBytes(ini.path()) == before, "a refused replace changed the file");
        return;
    }
    std::vector<std::string> expected;
    for (const std::string& line : body)
        if (line.find_first_not_of(" \t") != std::string::npos)
            expected.push_back(line);
    require(ini.readSection(section) == expected, "a replaced section does not read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = fuzzinput::splitAtNul(data, size, 4);
    const auto path = fuzzinput::scratchFolder() / "fuzz.ini";
    fuzzinput::writeBytes(path, parts[0]);
    zi::IniFile ini(path);

    // Every section the file names is found under that name, whole and piece by piece.
    const std::vector<std::string> names = ini.sectionNames();
    const std::optional<std::vector<zi::IniFile::Section>> all = ini.readAllSections();
    require(all.has_value() && all->size() == names.size(), "the sections do not agree");
    std::string firstSection, firstKey;
    for (size_t i = 0; i < names.size() && i < 8; ++i) {
        require(ini.hasSection(names[i]), "a listed section is not found");
        const std::vector<std::string> body = ini.readSection(names[i]);
        for (const std::string& line : body) {
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            const std::string key = line.substr(0, equals);
            (void)ini.getInt(names[i], key, 0);
            if (firstKey.empty() && ini.readString(names[i], key)) {
                firstSection = names[i];
                firstKey = key;
            }
        }
    }

    const std::string section = parts.size() > 1 ? parts[1] : firstSection;
    const std::string key = parts.size() > 2 ? parts[2] : firstKey;
    const std::string value = parts.size() > 3 ? parts[3] : " value in \"quotes\" ";
    checkWrite(ini, section, key, value);
    checkWrite(ini, firstSection.empty() ? "S" : firstSection, key, value);
    checkWrite(ini, section, "Key", value);
    checkReplace(ini, section, {key + "=" + value, "", value});
    return 0;
}
