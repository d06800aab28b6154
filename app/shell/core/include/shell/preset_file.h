// Preset files: the section services the interpreter, the register dump and the presets
// dialog share, and the checks behind the dialog's Save, New, Rename and Delete. A preset file
// is an ini file with Windows profile semantics; sections are read and written whole, with no
// limit on their size or on the number of sections.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zi::shell {

// The file a preset path names on this system: "\" separates folders as "/" does, and when no
// file has exactly that name, one whose name differs only in case is taken.
std::filesystem::path PresetFilePath(std::string_view path);

// The section's lines as they stand (blank lines left out); empty when the file or the
// section is missing.
std::vector<std::string> ReadPresetSection(std::string_view file, std::string_view section);
// A section exists when it holds at least one line.
bool PresetSectionExists(std::string_view file, std::string_view section);
bool ReservedPresetSectionExists(std::string_view file, int reservedNumber);
// Every section name in file order.
std::vector<std::string> PresetSectionNames(std::string_view file);

// The writes return false when the file could not be written; it is then unchanged.
// Leaves the section present with no lines.
bool ClearPresetSection(std::string_view file, std::string_view section);
bool DeletePresetSection(std::string_view file, std::string_view section);
// Adds the lines after the section's last line (making the section when it is missing), in
// one write of the file.
bool AppendPresetLines(std::string_view file, std::string_view section,
                       const std::vector<std::string>& lines);
// The section's lines become these (the section is made when it is missing).
bool ReplacePresetSection(std::string_view file, std::string_view section,
                          const std::vector<std::string>& lines);
// keyword + "=" + arguments as one more line.
bool AppendPresetLine(std::string_view file, std::string_view section, std::string_view keyword,
                      std::string_view arguments);
// Ends the section with an empty line.
bool EndPresetSection(std::string_view file, std::string_view section);

// --- The presets dialog's operations ---

// The names the dialog lists when it starts: every section but the reserved ones the view's
// commands run (numbers 1 and 3 to 10), so "Default Registers", "Last Session" and the user's
// own presets show.
std::vector<std::string> ListedPresetSections(std::string_view file);

enum class PresetAction { Load, Save, New, Rename, Delete };

enum class PresetEdit {
    Done,
    NoSelection,    // no preset was selected
    ReservedSource, // the selected preset is reserved
    EmptyName,      // the new name is empty
    InvalidName,    // the new name cannot be a section name
    ReservedName,   // the new name is reserved
    NameExists,     // the new name names a preset (for Rename: the user kept it)
    Missing,        // the selected preset is not in the file
    WriteFailed,    // the file could not be written; it is unchanged
};

// The message the dialog shows for a refused operation (empty for Done).
std::string PresetEditMessage(PresetAction action, PresetEdit result, std::string_view file = {});

// Save into a selected preset: refused without a selection and for every reserved name.
PresetEdit CheckPresetSaveTarget(std::string_view name);
// A name for a new preset: not empty, a possible section name, not reserved, not taken.
PresetEdit CheckNewPresetName(std::string_view file, std::string_view name);
// Renames a preset with all its lines. The new name is checked as a new preset's name; when it
// names another preset, confirmOverwrite(name) decides whether that preset's lines are
// replaced. The old lines are never lost: the new section is written before the old one goes.
PresetEdit RenamePreset(std::string_view file, std::string_view oldName, std::string_view newName,
                        const std::function<bool(const std::string& name)>& confirmOverwrite);
PresetEdit DeletePreset(std::string_view file, std::string_view name);

} // namespace zi::shell
