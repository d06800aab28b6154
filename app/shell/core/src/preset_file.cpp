/*
 * Reads, edits and checks presets stored as sections of an ini file. File access goes through
 * presetIni, which first resolves the path with PresetFilePath. The plain section functions do not
 * look at reserved names, so a caller that must protect those presets runs CheckPresetSaveTarget
 * or CheckNewPresetName first. RenamePreset and DeletePreset do their own checks before writing,
 * and PresetEditMessage turns the outcome into text for the user.
 */
#include "shell/preset_file.h"

#include "shell/preset_interpreter.h"
#include "shell/register_lookup.h"

#include "ini/ini_file.h"

#include <system_error>

namespace zi::shell {

namespace {

// Strips spaces and tabs only, so a line break survives for isPossibleSectionName to refuse. The
// result is a view into the caller's text and must not outlive it.
std::string_view trimName(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    return name;
}

// A section name stands between brackets on a line of its own, so "]" or a line break would end it
// early. "my preset" passes; "a]b", "[a" and an empty name do not.
bool isPossibleSectionName(std::string_view name) {
    return !name.empty() && name.find_first_of("]\r\n") == std::string_view::npos &&
           name.front() != '[';
}

IniFile presetIni(std::string_view file) {
    return IniFile(PresetFilePath(file));
}

} // namespace

// Finds a file whose name differs only in case, so asking for "presets.ini" can find
// "Presets.INI". An exact match wins, and only the last part of the path is matched loosely; the
// folders must be spelled as on disk. With no match the path comes back as given, with slashes for
// backslashes.
std::filesystem::path PresetFilePath(std::string_view path) {
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    std::filesystem::path result(text);
    std::error_code error;
    if (text.empty() || std::filesystem::exists(result, error))
        return result;
    // A bare name has an empty parent, which cannot be listed, so the current folder is searched
    // instead. A match is then returned as a bare name again, without "./".
    const std::filesystem::path folder =
        result.has_parent_path() ? result.parent_path() : std::filesystem::path(".");
    const std::string wanted = result.filename().string();
    // With the error code passed in, a folder that cannot be opened gives an empty loop instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (NamesEqualIgnoringCase(name, wanted))
            return result.has_parent_path() ? folder / name : std::filesystem::path(name);
    }
    return result;
}

// An empty file or section name gives an empty list without touching the disk.
std::vector<std::string> ReadPresetSection(std::string_view file, std::string_view section) {
    if (file.empty() || section.empty())
        return {};
    return presetIni(file).readSection(section);
}

// A section that yields no lines counts as absent here, whereas CheckNewPresetName asks
// hasSection.
bool PresetSectionExists(std::string_view file, std::string_view section) {
    return !ReadPresetSection(file, section).empty();
}

// A number without a reserved name gives false, and the file is not read.
bool ReservedPresetSectionExists(std::string_view file, int reservedNumber) {
    const std::string name = GetReservedSectionName(reservedNumber);
    return !name.empty() && PresetSectionExists(file, name);
}

std::vector<std::string> PresetSectionNames(std::string_view file) {
    if (file.empty())
        return {};
    return presetIni(file).sectionNames();
}

bool ClearPresetSection(std::string_view file, std::string_view section) {
    return !file.empty() && presetIni(file).replaceSection(section, {});
}

bool DeletePresetSection(std::string_view file, std::string_view section) {
    return !file.empty() && presetIni(file).deleteSection(section);
}

// The section is read, extended in memory and written back whole. Passing many lines in one call
// therefore saves a rewrite for each of them.
bool AppendPresetLines(std::string_view file, std::string_view section,
                       const std::vector<std::string>& lines) {
    if (file.empty())
        return false;
    IniFile ini = presetIni(file);
    std::vector<std::string> body = ini.readSection(section);
    body.insert(body.end(), lines.begin(), lines.end());
    return ini.replaceSection(section, body);
}

bool ReplacePresetSection(std::string_view file, std::string_view section,
                          const std::vector<std::string>& lines) {
    return !file.empty() && presetIni(file).replaceSection(section, lines);
}

// The keyword "gain" with the arguments "5" is stored as "gain=5". Neither part is checked or
// escaped.
bool AppendPresetLine(std::string_view file, std::string_view section, std::string_view keyword,
                      std::string_view arguments) {
    std::string line(keyword);
    line += '=';
    line += arguments;
    return AppendPresetLines(file, section, {line});
}

// Adds one empty line after the existing body, by the same read and rewrite.
bool EndPresetSection(std::string_view file, std::string_view section) {
    return AppendPresetLines(file, section, {std::string()});
}

std::vector<std::string> ListedPresetSections(std::string_view file) {
    std::vector<std::string> listed;
    for (std::string& name : PresetSectionNames(file)) {
        // The range test relies on the numbers from kPresetColorProcessingOn to
        // kPresetBypassModeOff being consecutive. Other reserved presets stay in the list, so a
        // listed name can still be refused by RenamePreset or DeletePreset.
        const int number = GetReservedSectionNumber(name);
        if (number == kPresetReset ||
            (number >= kPresetColorProcessingOn && number <= kPresetBypassModeOff))
            continue;
        listed.push_back(std::move(name));
    }
    return listed;
}

// Done gives an empty text, so a caller can take an empty result as nothing to report. The action
// matters only for NoSelection and ReservedSource, and the file name only for WriteFailed.
std::string PresetEditMessage(PresetAction action, PresetEdit result, std::string_view file) {
    switch (result) {
    case PresetEdit::Done:
        return {};
    case PresetEdit::NoSelection:
        switch (action) {
        case PresetAction::Load:
            return "Please select the preset you would like to load, then click load";
        case PresetAction::Save:
            return "Please select the preset name you would like to save to, or click NEW to add "
                   "a new preset";
        case PresetAction::Rename:
            return "Please select the preset name you would like to rename";
        case PresetAction::Delete:
            return "Please select the preset you would like to remove, then click delete";
        case PresetAction::New:
            break;
        }
        return "Please select a preset";
    case PresetEdit::ReservedSource:
        switch (action) {
        case PresetAction::Rename:
            return "We do not allow renaming the default presets.";
        case PresetAction::Delete:
            return "We do not allow removing the reserved presets";
        // Load, Save and New share the wording about overwriting.
        default:
            return "We do not allow overwriting the default presets. Please select a different "
                   "preset or click NEW to add a new preset";
        }
    case PresetEdit::EmptyName:
        return "Please enter a name for the preset";
    case PresetEdit::InvalidName:
        return "A preset name cannot begin with \"[\" or hold \"]\" or a line break";
    case PresetEdit::ReservedName:
        return "This is a reserved section name, please pick a different name for your new "
               "preset";
    case PresetEdit::NameExists:
        return "This section name allready exists, please pick a different name for your new "
               "preset";
    case PresetEdit::Missing:
        return "The selected preset is no longer in the preset file";
    case PresetEdit::WriteFailed:
        return "The preset file " + std::string(file) + " could not be written.";
    }
    return {};
}

// Only judges the name; it neither reads the file nor tells whether the preset exists. A name of
// spaces alone counts as no selection.
PresetEdit CheckPresetSaveTarget(std::string_view name) {
    name = trimName(name);
    if (name.empty())
        return PresetEdit::NoSelection;
    if (GetReservedSectionNumber(name) != 0)
        return PresetEdit::ReservedSource;
    return PresetEdit::Done;
}

// The file is read only once the name itself has passed. The reserved test must stay ahead of
// NameExists, because RenamePreset lets the user confirm past NameExists and could then overwrite
// a reserved preset.
PresetEdit CheckNewPresetName(std::string_view file, std::string_view name) {
    name = trimName(name);
    if (name.empty())
        return PresetEdit::EmptyName;
    if (!isPossibleSectionName(name))
        return PresetEdit::InvalidName;
    if (GetReservedSectionNumber(name) != 0)
        return PresetEdit::ReservedName;
    if (presetIni(file).hasSection(name))
        return PresetEdit::NameExists;
    return PresetEdit::Done;
}

// Renaming copies the lines to the new section and deletes the old one. confirmOverwrite is called
// only when another preset already has the new name; if it is empty or answers false, NameExists
// is returned and the file is left as it was.
PresetEdit RenamePreset(std::string_view file, std::string_view oldName, std::string_view newName,
                        const std::function<bool(const std::string& name)>& confirmOverwrite) {
    oldName = trimName(oldName);
    newName = trimName(newName);
    if (oldName.empty())
        return PresetEdit::NoSelection;
    if (GetReservedSectionNumber(oldName) != 0)
        return PresetEdit::ReservedSource;
    IniFile ini = presetIni(file);
    if (!ini.hasSection(oldName))
        return PresetEdit::Missing;
    // Going from "Night" to "NIGHT" is no clash with another preset, so the overwrite question is
    // skipped and only the form of the name is checked.
    const bool sameSection = NamesEqualIgnoringCase(oldName, newName);
    if (!sameSection) {
        const PresetEdit check = CheckNewPresetName(file, newName);
        if (check == PresetEdit::NameExists) {
            if (!confirmOverwrite || !confirmOverwrite(std::string(newName)))
                return PresetEdit::NameExists;
        } else if (check != PresetEdit::Done) {
            return check;
        }
    } else if (!isPossibleSectionName(newName)) {
        return PresetEdit::InvalidName;
    }
    // The lines must be in memory before the first write, since the change of case below deletes
    // the section before writing it again.
    const std::vector<std::string> lines = ini.readSection(oldName);
    if (sameSection) {
        // Only the case of the name changes: the section goes and comes back under its new
        // spelling; should the second write fail, the old one is put back.
        if (!ini.deleteSection(oldName))
            return PresetEdit::WriteFailed;
        if (!ini.replaceSection(newName, lines)) {
            ini.replaceSection(oldName, lines);
            return PresetEdit::WriteFailed;
        }
        return PresetEdit::Done;
    }
    // The new section is written before the old one goes, so a failure at either step does not
    // lose the preset's lines. If only the deletion fails, both sections remain and WriteFailed is
    // returned.
    if (!ini.replaceSection(newName, lines))
        return PresetEdit::WriteFailed;
    if (!ini.deleteSection(oldName))
        return PresetEdit::WriteFailed;
    return PresetEdit::Done;
}

// Unlike RenamePreset, this does not test first whether the section exists. Any refusal by
// DeletePresetSection, an empty file name included, is reported as WriteFailed.
PresetEdit DeletePreset(std::string_view file, std::string_view name) {
    name = trimName(name);
    if (name.empty())
        return PresetEdit::NoSelection;
    if (GetReservedSectionNumber(name) != 0)
        return PresetEdit::ReservedSource;
    return DeletePresetSection(file, name) ? PresetEdit::Done : PresetEdit::WriteFailed;
}

} // namespace zi::shell
