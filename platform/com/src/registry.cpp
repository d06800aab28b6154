// The class registry file: text, one "[key path]" line per key followed by its values, written
// whole through a temporary file and a rename under an exclusive lock.
#include "com/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zicom {

namespace {

// Keeps a tree of keys and values as a flat map from full key path to key, and loads and saves it
// as text. RegistryFile::update is the writing path: it takes the WriterLock, reads the current
// file, lets the caller's function change the RegistryData, and replaces the file with the result.
// RegistryFile::read takes no lock, because the rename swaps the whole file in one step. createKey
// adds missing ancestors and the delete methods leave no subkey without its parent, so each level
// of a path has its own entry.
constexpr std::string_view kHeader = "# zicom class registry 1";

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The separator test keeps siblings with a common prefix apart: "A\B" is below "a", but "AB" is
// not, and neither is "A" itself.
bool isBelow(std::string_view path, std::string_view parent) {
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
           equalsIgnoringCase(path.substr(0, parent.size()), parent);
}

std::string_view trimSeparators(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return path;
}

// %XX for '%', control characters and the characters that carry meaning on a line.
std::string escape(std::string_view text, std::string_view special) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable in the file. A
        // line feed becomes %0A and therefore cannot end the line early.
        if (c == '%' || u < 0x20 || u == 0x7F || special.find(c) != std::string_view::npos) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", u);
            out += buffer;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be present: "%41" has its last digit at i + 2, while "%4" ends too soon
        // and is refused.
        if (i + 2 >= text.size())
            return false;
        const std::string hex(text.substr(i + 1, 2));
        // The digits are checked first because strtoul would also accept a sign or a leading
        // space.
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return false;
        out.push_back(static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16)));
        i += 2;
    }
    return true;
}

// Creates each folder on the way but not the last component, which is the file: "/a/b/registry"
// makes "/a" and "/a/b". The search starts at 1 to step over a leading slash. A folder that
// already exists counts as success.
bool makeParentFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

void setError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

// Holds the writers' lock file open and locked for its lifetime.
class WriterLock {
public:
    explicit WriterLock(const std::string& registryPath) {
        // The lock sits on a file of its own because update replaces the registry file by a
        // rename; a lock on that file would stay with the old one, and the next writer would lock
        // the new one.
        const std::string lockPath = registryPath + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Waits until any other holder lets go. If locking fails, fd_ goes back to -1, so held()
        // reports it and the destructor has nothing to close.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = lower(a[i]);
        const char y = lower(b[i]);
        // The comparison is unsigned so that bytes from 0x80 up sort after ASCII whether or not
        // char is signed. When one text is a prefix of the other, the shorter one comes first.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

bool RegistryData::hasKey(std::string_view path) const {
    return keys_.find(trimSeparators(path)) != keys_.end();
}

void RegistryData::createKey(std::string_view path) {
    path = trimSeparators(path);
    if (path.empty())
        return;
    // Walks the path from the top: "A\B\C" adds "A", "A\B" and "A\B\C". In the last round sep is
    // npos, so the prefix is the whole path. Keys that exist already keep their values and their
    // stored spelling.
    for (size_t sep = path.find('\\');; sep = path.find('\\', sep + 1)) {
        const std::string_view prefix = path.substr(0, sep);
        if (keys_.find(prefix) == keys_.end())
            keys_.emplace(std::string(prefix), Key{std::string(prefix), {}});
        if (sep == std::string_view::npos)
            break;
    }
}

bool RegistryData::deleteTree(std::string_view path) {
    path = trimSeparators(path);
    auto it = keys_.find(path);
    if (it == keys_.end())
        return false;
    it = keys_.erase(it);
    // Subkeys sort right after their parent only when no sibling name sorts between; scan all.
    for (auto k = keys_.begin(); k != keys_.end();) {
        if (isBelow(k->first, path))
            k = keys_.erase(k);
        else
            ++k;
    }
    return true;
}

// Only subkeys protect a key; one that still holds values is removed together with them. False
// means that the key is missing or has something below it.
bool RegistryData::deleteKeyIfLeaf(std::string_view path) {
    path = trimSeparators(path);
    auto it = keys_.find(path);
    if (it == keys_.end())
        return false;
    for (const auto& [name, key] : keys_)
        if (isBelow(name, path))
            return false;
    keys_.erase(it);
    return true;
}

std::optional<std::string> RegistryData::value(std::string_view path, std::string_view name) const {
    auto it = keys_.find(trimSeparators(path));
    if (it == keys_.end())
        return std::nullopt;
    auto v = it->second.values.find(name);
    if (v == it->second.values.end())
        return std::nullopt;
    return v->second;
}

void RegistryData::setValue(std::string_view path, std::string_view name, std::string_view value) {
    createKey(path);
    auto it = keys_.find(trimSeparators(path));
    it->second.values.insert_or_assign(std::string(name), std::string(value));
}

void RegistryData::deleteValue(std::string_view path, std::string_view name) {
    auto it = keys_.find(trimSeparators(path));
    if (it != keys_.end()) {
        auto v = it->second.values.find(name);
        if (v != it->second.values.end())
            it->second.values.erase(v);
    }
}

// Returns the names of direct children only: for "A", the key "A\B" yields "B", while "A\B\C" is
// skipped for its further separator. An empty path lists the top-level keys.
std::vector<std::string> RegistryData::subkeys(std::string_view path) const {
    path = trimSeparators(path);
    std::vector<std::string> names;
    for (const auto& [name, key] : keys_) {
        if (path.empty()) {
            if (name.find('\\') == std::string::npos)
                names.push_back(name);
        } else if (isBelow(name, path) && name.find('\\', path.size() + 1) == std::string::npos) {
            names.push_back(name.substr(path.size() + 1));
        }
    }
    return names;
}

std::vector<std::string> RegistryData::keyPaths() const {
    std::vector<std::string> paths;
    for (const auto& [name, key] : keys_)
        paths.push_back(key.path);
    return paths;
}

std::string RegistryData::serialize() const {
    std::string out(kHeader);
    out += '\n';
    for (const auto& [name, key] : keys_) {
        out += '[' + escape(key.path, "[]") + "]\n";
        // A lone "@" stands for the unnamed default value. A real "@" in a name is written as %40,
        // so the two cannot be confused. An "=" inside a value needs no escape, since parse splits
        // at the first one.
        for (const auto& [valueName, value] : key.values)
            out += (valueName.empty() ? std::string("@") : escape(valueName, "=@")) + '=' +
                   escape(value, "") + '\n';
    }
    return out;
}

bool RegistryData::parse(std::string_view text, RegistryData& out, std::string* error) {
    // Parsing fills a local result that is moved to the output only at the end, so a malformed
    // file leaves the caller's data as it was.
    RegistryData result;
    std::string currentKey;
    bool haveKey = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // Accepts files with CRLF line ends. A carriage return that belongs to a value is stored
        // as %0D and is not lost here.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The header line that serialize writes begins with '#', so it is skipped here like a
        // comment and its text is not checked.
        if (line.empty() || line.front() == '#')
            continue;
        const auto fail = [&](const char* what) {
            setError(error, "registry line " + std::to_string(lineNumber) + ": " + what);
            return false;
        };
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3)
                return fail("malformed key line");
            if (!unescape(line.substr(1, line.size() - 2), currentKey))
                return fail("malformed escape in key path");
            result.createKey(currentKey);
            haveKey = true;
            continue;
        }
        const size_t eq = line.find('=');
        if (!haveKey || eq == std::string_view::npos)
            return fail("value outside a key or without '='");
        std::string name, value;
        // For "@" the name stays empty, which is how the default value is stored.
        if (line.substr(0, eq) != "@" && !unescape(line.substr(0, eq), name))
            return fail("malformed escape in value name");
        if (!unescape(line.substr(eq + 1), value))
            return fail("malformed escape in value");
        result.setValue(currentKey, name, value);
    }
    out = std::move(result);
    return true;
}

std::string RegistryFile::defaultPath() {
    // The first variable that is set and not empty wins: an explicit file, then the configuration
    // folder, then the home folder. Without a home, the path is relative to the current folder.
    if (const char* explicitPath = std::getenv("ZI_COM_REGISTRY"); explicitPath && *explicitPath)
        return explicitPath;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/zicom/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/zicom/registry";
}

HRESULT RegistryFile::read(const std::string& path, RegistryData& out, std::string* error) {
    struct stat info;
    // A registry that was never written reads as an empty one, so the first update can start from
    // nothing. Other stat failures go on to the open below.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        out = RegistryData();
        return S_OK;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        setError(error, "cannot read registry " + path + ": " + std::strerror(errno));
        return REGDB_E_READREGDB;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string parseError;
    if (!RegistryData::parse(text.str(), out, &parseError)) {
        setError(error, path + ": " + parseError);
        return REGDB_E_INVALIDVALUE;
    }
    return S_OK;
}

// The change function runs with the lock held, so it must not call update for the same path: the
// second lock would wait for the first without end. If the function fails, nothing is written and
// its result is returned.
HRESULT RegistryFile::update(const std::string& path,
                             const std::function<HRESULT(RegistryData&)>& change,
                             std::string* error) {
    if (!makeParentFolders(path)) {
        setError(error, "cannot create the folder of " + path);
        return REGDB_E_WRITEREGDB;
    }
    WriterLock lock(path);
    if (!lock.held()) {
        setError(error, "cannot lock " + path + ".lock: " + std::strerror(errno));
        return REGDB_E_WRITEREGDB;
    }
    RegistryData data;
    HRESULT hr = read(path, data, error);
    if (FAILED(hr))
        return hr;
    hr = change(data);
    if (FAILED(hr))
        return hr;

    const std::string text = data.serialize();
    // One fixed temporary name is enough because the lock admits one update at a time. It lies in
    // the same folder, since rename cannot cross file systems.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, "cannot write " + temporary + ": " + std::strerror(errno));
        return REGDB_E_WRITEREGDB;
    }
    size_t written = 0;
    // A write may store only part of the data or be interrupted by a signal, so the loop continues
    // from the bytes already written. Any other failure ends it early, and the length test below
    // catches that.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // The data is flushed before the rename; otherwise a crash could leave the registry's name on
    // a file whose contents never reached the disk.
    const bool ok = written == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        setError(error, "cannot replace " + path + ": " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return REGDB_E_WRITEREGDB;
    }
    // Passes on the change function's own success code, which need not be S_OK.
    return hr;
}

} // namespace zicom
