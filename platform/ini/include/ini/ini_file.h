// Profile files ("ini" files) with the semantics the program's own files rely on.
//
// Reading rules (stored files rely on them, so they stay as they are): section and key names
// are compared ignoring (ASCII) case and without blanks around them; a line whose first
// non-blank character is "[" is a section header (a UTF-8 byte-order mark in front is passed
// over), one that starts with ";" a comment; the first "=" of a line splits key from value;
// values are trimmed and lose one pair of surrounding quotes (" or '); nothing is ever
// escaped, so backslashes, brackets and spaces inside keys and values stay exactly as written.
//
// Every call reads the file anew and every write saves it at once (through a temporary file and
// a rename), so two objects on the same path never disagree; a write that changes no line saves
// nothing. A write keeps every line it does not change byte for byte: comments, blank lines,
// order and repeated keys (a preset's many "REG" lines). Lines are read with CRLF or LF endings
// and written with CRLF.
//
// A write that returns true reads back: the same section and key give exactly the value
// written, and writing it again leaves the file byte for byte as it is. Per case:
// - Section and key names are taken without blanks around them, for writes and look-ups alike,
//   as the reader sees them in the file: a write to " S" goes to section "S" and reads back
//   under " S" and "S".
// - A value with blanks around it, or itself in a pair of quotes, is written inside double
//   quotes, which the reader takes off again (key "k" with value "  v " is stored as the line
//   k="  v "); every other value is written as it stands.
// - Refused (false, file unchanged): a name empty or blank; a line break in a name or value; a
//   section name with "]"; a key with "=", or one the reader would take for a comment (";x")
//   or a section header ("[x", also behind a byte-order mark).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zi {

class IniFile {
public:
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // The value of the first matching key of the first matching section; nullopt when the file,
    // the section or the key is missing.
    std::optional<std::string> readString(std::string_view section, std::string_view key) const;
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // The decimal number at the start of the value (optional sign, then digits, the rest
    // ignored; no digits give 0). A missing key or an empty value gives the default.
    int getInt(std::string_view section, std::string_view key, int defaultValue) const;

    // Every non-blank line of the section's body as it stands in the file, line ending removed;
    // empty when the section is missing.
    std::vector<std::string> readSection(std::string_view section) const;
    // The names of every section in file order.
    std::vector<std::string> sectionNames() const;
    // Every section in file order with its body as readSection gives it, from one read of the
    // file (a name may come twice; readSection takes the first). nullopt when the file is
    // missing or cannot be read.
    struct Section {
        std::string name;
        std::vector<std::string> lines;
    };
    std::optional<std::vector<Section>> readAllSections() const;
    bool hasSection(std::string_view section) const;

    // Writes replace the first matching key in place, or append the key to its section (after
    // the section's last non-blank line), or append the section at the end of the file.
    // They return false when the file could not be read or saved, or when the name or value
    // would not read back as written (above); the file is then unchanged.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, int value);
    // Whether writeString would take this section, key and value (the rules above).
    static bool canWrite(std::string_view section, std::string_view key, std::string_view value);

    // One change among several made together: a key set to a value (as writeString), or a
    // section emptied of its keys (as replaceSection with no lines).
    struct Edit {
        enum class Kind { SetValue, ClearSection };
        Kind kind = Kind::SetValue;
        std::string section;
        std::string key;   // SetValue only
        std::string value; // SetValue only
    };
    // Makes the edits in order with one read of the file and at most one save. False when the
    // file could not be read or saved (errno then says why) or an edit would be refused; the
    // file is then unchanged.
    bool apply(const std::vector<Edit>& edits);
    // Removes the first matching key of the section; true also when there was none.
    bool deleteKey(std::string_view section, std::string_view key);
    // Removes every section of that name with its body; true also when there was none.
    bool deleteSection(std::string_view section);
    // Replaces the body of the first section of that name by the given lines (written as they
    // are), creating the section at the end when it is missing. An empty list leaves the
    // section present with no keys. Refused when a line holds a line break or is a section
    // header, or the name is refused as for writeString.
    bool replaceSection(std::string_view section, const std::vector<std::string>& lines);

    // The decimal-prefix number rule of getInt, for a value already read.
    static int parseProfileInt(std::string_view value);
    // Whether two section or key names name the same one, as the reader compares them.
    static bool sameName(std::string_view a, std::string_view b);

private:
    std::filesystem::path path_;
};

} // namespace zi
