#include "ini/ini_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zi {
namespace {

// Read-modify-write of one file must not interleave with another thread's (the settings store
// saves on a thread of its own while preset files are written on the window's). Each file has
// its own lock: a save that waits on the disk holds up no other file's. Reads take none: a save
// replaces the file whole by a rename, so a reader finds the old file or the new one.
std::mutex& fileMutex(const std::filesystem::path& path) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string key = (error ? path : absolute).lexically_normal().string();
    std::lock_guard lock(registryMutex);
    std::unique_ptr<std::mutex>& mutex = locks[key];
    if (!mutex)
        mutex = std::make_unique<std::mutex>();
    return *mutex;
}

bool isBlankChar(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlankChar(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlankChar(text.back()))
        text.remove_suffix(1);
    return text;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// The file as lines without their endings. A missing file is an empty one; an unreadable one
// is reported so that a write never replaces a file it could not read.
bool loadLines(const std::filesystem::path& path, std::vector<std::string>& lines) {
    lines.clear();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return !error;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return false;
    const std::string text = content.str();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

bool saveLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += "\r\n";
    }
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    std::string tempName = (folder / (path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(tempName.data());
    if (fd < 0)
        return false;
    int cause = 0;
    const char* data = content.data();
    size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            cause = errno;
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // mkstemp creates the file readable by its owner only; a settings file is an ordinary one.
    if (ok && fchmod(fd, 0644) != 0) {
        cause = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        cause = errno;
        ok = false;
    }
    if (!ok)
        errno = cause;
    if (ok && std::rename(tempName.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        // The caller may say why: the cause stays in errno, not the clean-up's.
        const int cause = errno;
        std::remove(tempName.c_str());
        errno = cause;
    }
    return ok;
}

// The section name of a header line ("[name]", blanks allowed around it), or nullopt.
std::optional<std::string_view> headerName(std::string_view line) {
    // A UTF-8 byte-order mark in front of the first line is not part of the name.
    if (line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0)
        line.remove_prefix(3);
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    const size_t close = line.find(']');
    if (close != std::string_view::npos)
        line = line.substr(0, close);
    return trim(line);
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// A key line of a section body: anything with an "=" that is not a comment.
std::optional<KeyLine> splitKeyLine(std::string_view line) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return std::nullopt;
    const size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    KeyLine result;
    result.key = trim(trimmed.substr(0, equals));
    std::string_view value = trim(trimmed.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    result.value = value;
    return result;
}

// Line index range [header, end) of a section: the header line and its body.
struct SectionRange {
    size_t header;
    size_t end;
};

// Names are looked up as the reader sees them in the file: without blanks around them.
std::vector<SectionRange> findSections(const std::vector<std::string>& lines,
                                       std::string_view section) {
    section = trim(section);
    std::vector<SectionRange> found;
    std::optional<size_t> open;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = headerName(lines[i]);
        if (!name)
            continue;
        if (open) {
            found.push_back({*open, i});
            open.reset();
        }
        if (equalsIgnoringCase(*name, section))
            open = i;
    }
    if (open)
        found.push_back({*open, lines.size()});
    return found;
}

std::optional<size_t> findKey(const std::vector<std::string>& lines, const SectionRange& range,
                              std::string_view key) {
    key = trim(key);
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const auto keyLine = splitKeyLine(lines[i]);
        if (keyLine && equalsIgnoringCase(keyLine->key, key))
            return i;
    }
    return std::nullopt;
}

// Where a new line of the section goes: after its last non-blank line.
size_t appendPosition(const std::vector<std::string>& lines, const SectionRange& range) {
    size_t position = range.end;
    while (position > range.header + 1 && trim(lines[position - 1]).empty())
        --position;
    return position;
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The header line of a section, when the reader would find the section under that name again
// (a "]" would end the name early, a line break would start a new line).
std::optional<std::string> headerLineFor(std::string_view section) {
    section = trim(section);
    if (section.empty() || hasLineBreak(section))
        return std::nullopt;
    std::string line = "[" + std::string(section) + "]";
    if (headerName(line) != section)
        return std::nullopt;
    return line;
}

// The line that stores a key and its value so that the reader gives back exactly that value
// under that key: the value as it stands, or else inside double quotes, which the reader takes
// off again (a value with blanks around it, or itself in quotes). Nothing when the reader would
// see another key, a comment or a section header ("[x", ";x", "a=b" as key), or a line break.
std::optional<std::string> keyLineFor(std::string_view key, std::string_view value) {
    key = trim(key);
    if (key.empty() || hasLineBreak(key) || hasLineBreak(value))
        return std::nullopt;
    for (const bool quoted : {false, true}) {
        std::string line(key);
        line += '=';
        if (quoted)
            line += '"';
        line += value;
        if (quoted)
            line += '"';
        if (headerName(line))
            return std::nullopt;
        const auto parsed = splitKeyLine(line);
        if (!parsed || parsed->key != key)
            return std::nullopt;
        if (parsed->value == value)
            return line;
    }
    return std::nullopt;
}

// The edits below change the file's lines in memory; a save follows once they are all made.

// Sets the key in the section: in place where the key is, else after the section's last
// non-blank line, else in a new section at the end. False when the line would not read back.
bool setValueInLines(std::vector<std::string>& lines, std::string_view section,
                     std::string_view key, std::string_view value) {
    const std::optional<std::string> header = headerLineFor(section);
    const std::optional<std::string> newLine = keyLineFor(key, value);
    if (!header || !newLine)
        return false;
    const auto sections = findSections(lines, section);
    if (sections.empty()) {
        lines.push_back(*header);
        lines.push_back(*newLine);
        return true;
    }
    const SectionRange& range = sections.front();
    if (const auto index = findKey(lines, range, key)) {
        // The key keeps the spelling the file gave it.
        const auto stored = keyLineFor(splitKeyLine(lines[*index])->key, value);
        if (!stored)
            return false;
        lines[*index] = *stored;
    } else {
        const size_t position = appendPosition(lines, range);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(position), *newLine);
    }
    return true;
}

bool bodyLinesAllowed(const std::vector<std::string>& body) {
    for (const std::string& line : body) {
        if (hasLineBreak(line) || headerName(line))
            return false;
    }
    return true;
}

// Replaces the body of the first section of that name, or adds the section at the end.
bool replaceSectionInLines(std::vector<std::string>& lines, std::string_view section,
                           const std::vector<std::string>& body) {
    const std::optional<std::string> header = headerLineFor(section);
    if (!header || !bodyLinesAllowed(body))
        return false;
    const auto sections = findSections(lines, section);
    if (sections.empty()) {
        lines.push_back(*header);
        lines.insert(lines.end(), body.begin(), body.end());
        return true;
    }
    const SectionRange& range = sections.front();
    // Blank lines that separate this section from the next stay where they are.
    const size_t bodyEnd = appendPosition(lines, range);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range.header + 1),
                lines.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(range.header + 1), body.begin(),
                 body.end());
    return true;
}

// One read, the change in memory, one save under the file's lock; a change that leaves every
// line as it was saves nothing (the file stays byte for byte as it is).
bool changeFile(const std::filesystem::path& path,
                const std::function<bool(std::vector<std::string>&)>& change) {
    std::lock_guard lock(fileMutex(path));
    std::vector<std::string> lines;
    if (!loadLines(path, lines))
        return false;
    const std::vector<std::string> before = lines;
    if (!change(lines))
        return false;
    if (lines == before)
        return true;
    return saveLines(path, lines);
}

} // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::string> IniFile::readString(std::string_view section,
                                               std::string_view key) const {
    std::vector<std::string> lines;
    if (!loadLines(path_, lines))
        return std::nullopt;
    const auto sections = findSections(lines, section);
    if (sections.empty())
        return std::nullopt;
    const auto index = findKey(lines, sections.front(), key);
    if (!index)
        return std::nullopt;
    return std::string(splitKeyLine(lines[*index])->value);
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    auto value = readString(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

int IniFile::getInt(std::string_view section, std::string_view key, int defaultValue) const {
    const auto value = readString(section, key);
    if (!value || value->empty())
        return defaultValue;
    return parseProfileInt(*value);
}

int IniFile::parseProfileInt(std::string_view value) {
    value = trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    // Unsigned arithmetic: an overlong number wraps in 32 bits instead of overflowing.
    uint32_t result = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        result = result * 10u + static_cast<uint32_t>(c - '0');
    }
    if (negative)
        result = 0u - result;
    return static_cast<int>(result);
}

bool IniFile::sameName(std::string_view a, std::string_view b) {
    return equalsIgnoringCase(trim(a), trim(b));
}

bool IniFile::canWrite(std::string_view section, std::string_view key, std::string_view value) {
    return headerLineFor(section).has_value() && keyLineFor(key, value).has_value();
}

std::vector<std::string> IniFile::readSection(std::string_view section) const {
    std::vector<std::string> lines;
    if (!loadLines(path_, lines))
        return {};
    const auto sections = findSections(lines, section);
    std::vector<std::string> body;
    if (sections.empty())
        return body;
    for (size_t i = sections.front().header + 1; i < sections.front().end; ++i) {
        if (!trim(lines[i]).empty())
            body.push_back(lines[i]);
    }
    return body;
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> lines;
    if (!loadLines(path_, lines))
        return {};
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        if (const auto name = headerName(line))
            names.emplace_back(*name);
    }
    return names;
}

std::optional<std::vector<IniFile::Section>> IniFile::readAllSections() const {
    std::vector<std::string> lines;
    std::error_code error;
    if (!std::filesystem::exists(path_, error) || !loadLines(path_, lines))
        return std::nullopt;
    std::vector<Section> sections;
    for (std::string& line : lines) {
        if (const auto name = headerName(line))
            sections.push_back({std::string(*name), {}});
        else if (!sections.empty() && !trim(line).empty())
            sections.back().lines.push_back(std::move(line));
    }
    return sections;
}

bool IniFile::hasSection(std::string_view section) const {
    section = trim(section);
    for (const std::string& name : sectionNames()) {
        if (equalsIgnoringCase(name, section))
            return true;
    }
    return false;
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    if (!canWrite(section, key, value))
        return false;
    return changeFile(path_, [&](std::vector<std::string>& lines) {
        return setValueInLines(lines, section, key, value);
    });
}

bool IniFile::writeInt(std::string_view section, std::string_view key, int value) {
    return writeString(section, key, std::to_string(value));
}

bool IniFile::apply(const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        if (edit.kind == Edit::Kind::SetValue && !canWrite(edit.section, edit.key, edit.value))
            return false;
        if (edit.kind == Edit::Kind::ClearSection && !headerLineFor(edit.section))
            return false;
    }
    if (edits.empty())
        return true;
    return changeFile(path_, [&](std::vector<std::string>& lines) {
        for (const Edit& edit : edits) {
            const bool made = edit.kind == Edit::Kind::SetValue
                                  ? setValueInLines(lines, edit.section, edit.key, edit.value)
                                  : replaceSectionInLines(lines, edit.section, {});
            if (!made)
                return false;
        }
        return true;
    });
}

bool IniFile::deleteKey(std::string_view section, std::string_view key) {
    return changeFile(path_, [&](std::vector<std::string>& lines) {
        const auto sections = findSections(lines, section);
        if (sections.empty())
            return true;
        if (const auto index = findKey(lines, sections.front(), key))
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*index));
        return true;
    });
}

bool IniFile::deleteSection(std::string_view section) {
    return changeFile(path_, [&](std::vector<std::string>& lines) {
        const auto sections = findSections(lines, section);
        // Back to front, so earlier ranges keep their indices.
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(it->header),
                        lines.begin() + static_cast<std::ptrdiff_t>(it->end));
        }
        return true;
    });
}

bool IniFile::replaceSection(std::string_view section, const std::vector<std::string>& body) {
    if (!headerLineFor(section) || !bodyLinesAllowed(body))
        return false;
    return changeFile(path_, [&](std::vector<std::string>& lines) {
        return replaceSectionInLines(lines, section, body);
    });
}

} // namespace zi
