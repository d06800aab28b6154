// The class registry, kept in a file.
//
// The file is found through the environment variable ZI_COM_REGISTRY, else at
// $XDG_CONFIG_HOME/zicom/registry, else ~/.config/zicom/registry. Key paths are relative to the
// classes root ("CLSID\{...}\InprocServer32"), names are compared ignoring case, and values are
// text. Writers hold an exclusive lock on "<file>.lock" and replace the file by renaming a
// finished temporary file over it, so readers never see half a file.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/types.h"

namespace zicom {

struct ZICOM_API CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

class ZICOM_API RegistryData {
public:
    bool hasKey(std::string_view path) const;
    // Creates the key and every missing ancestor.
    void createKey(std::string_view path);
    // Removes the key with every subkey; false when it did not exist.
    bool deleteTree(std::string_view path);
    // Removes the key only when it has no subkeys; true when it was removed.
    bool deleteKeyIfLeaf(std::string_view path);
    // name "" is the key's default value.
    std::optional<std::string> value(std::string_view path, std::string_view name = {}) const;
    void setValue(std::string_view path, std::string_view name, std::string_view value);
    void deleteValue(std::string_view path, std::string_view name);
    std::vector<std::string> subkeys(std::string_view path) const;
    std::vector<std::string> keyPaths() const; // every key, as stored

    std::string serialize() const;
    // false with a message naming the line when the text is not a registry file.
    static bool parse(std::string_view text, RegistryData& out, std::string* error);

private:
    struct Key {
        std::string path;
        std::map<std::string, std::string, CaseInsensitiveLess> values;
    };
    std::map<std::string, Key, CaseInsensitiveLess> keys_;
};

class ZICOM_API RegistryFile {
public:
    static std::string defaultPath();
    // A missing file reads as an empty registry.
    static HRESULT read(const std::string& path, RegistryData& out, std::string* error = nullptr);
    // Under the writers' lock: reads the file, lets change edit it, and when change succeeds
    // writes the result atomically. The change's failure is returned and nothing is written.
    static HRESULT update(const std::string& path,
                          const std::function<HRESULT(RegistryData&)>& change,
                          std::string* error = nullptr);
};

} // namespace zicom
