/*
 * Maps numeric section and option ids to INI keys, and reads and writes their values as text. Each
 * write is queued on the SettingsWriter for the current path, and each read asks that writer for a
 * pending edit before opening the file, so a queued value is visible before it reaches the disk.
 * The option accessors are thin layers that resolve an id to a key and a default, then go through
 * ReadInt, ReadValue or WriteValue.
 */
#include "shell/ini_settings.h"

#include "ini/ini_file.h"

#include <array>
#include <system_error>

namespace zi::shell {
namespace {

// Each row holds an id, the exact key text used in the file, and the default. Changing a key's
// spelling would make values already stored under it unreachable. The array size must match the
// number of rows, since OptionCount reports it.
constexpr std::array<IniOptionEntry, 39> kOptions = {{
    {kOptAppPosX, "Application Pos X", 50},
    {kOptAppPosY, "Application Pos Y", 50},
    {kOptAppWidth, "Application Width", 700},
    {kOptAppHeight, "Application Height", 500},
    {kOptRegisterDlgShow, "RegisterDlg Show", 0},
    {kOptInfoDlgShow, "IntoDlg Show", 1},
    {kOptAnalysisDlgPosX, "AnalysisDlg Pos X", 100},
    {kOptAnalysisDlgPosY, "AnalysisDlg Pos Y", 400},
    {kOptAnalysisCtrlPosX, "AnalysisCtrl Pos X", 100},
    {kOptAnalysisCtrlPosY, "AnalysisCtrl Pos Y", 500},
    {kOptSensorCtrlShow, "SensorCtrl Show", 1},
    {kOptSensorCtrlPosX, "SensorCtrl Pos X", 200},
    {kOptSensorCtrlPosY, "SensorCtrl Pos Y", 400},
    {kOptPresetsDlgShow, "PresetsDlg Show", 0},
    {kOptPresetsDlgPosX, "PresetsDlg Pos X", 300},
    {kOptPresetsDlgPosY, "PresetsDlg Pos Y", 400},
    {kOptColorPipeEnable, "ColorPipe Enable", 0},
    {kOptColorPipeShow, "ColorPipe Show", 0},
    {kOptColorPipePosX, "ColorPipe Pos X", 400},
    {kOptColorPipePosY, "ColorPipe Pos Y", 400},
    {kOptRegisterLogShow, "RegisterLog Show", 0},
    {kOptRegisterLogPosX, "RegisterLog Pos X", 500},
    {kOptRegisterLogPosY, "RegisterLog Pos Y", 400},
    {kOptVidCapFormat, "VidCap Format", 0},
    {kOptVidCapFileNameIncrement, "VidCap FileName Increment", 1},
    {kOptCaptureFileNameIncrement, "Capture FileName Increment", 1},
    {kOptWarningBadSequence, "Warning Bad Sequence", 1},
    {kOptLoadLastSession, "Load Last Session", 0},
    {kOptAllowBypassModeAtStartup, "Allow Bypassmode at Startup", 0},
    {kOptLoadDefaultOnStart, "Load Default on start", 1},
    {kOptEnableFullAutoOnStart, "Enable Full Auto on start", 1},
    {kOptPlayOnStart, "Play on start", 1},
    {kOptDirectDrawAcceleration, "DirectDraw Acceleration", 0},
    {kOptSocBypassDemonstrationMode, "SOC Bypass Demonstration Mode", 0},
    {kOptSaveLastSession, "Save Last Session", 0},
    {kOptFormatAddress, "Format Address", 1},
    {kOptFormatValue, "Format Value", 0},
    {kOptExpandAll, "Expand All", 0},
    {kOptUseSse2Optimizations, "Use SSE2 optimizations", 1},
}};

struct FileOptionEntry {
    int id;
    const char* key;
};

// These options hold text and have no default here, so they are not part of OptionTable, and
// GetOptionDefault gives 0 for them.
constexpr std::array<FileOptionEntry, 4> kFileOptions = {{
    {kOptVidCapFile, "VidCap File"},
    {kOptCaptureFile, "Capture File"},
    {kOptNoiseMeasurementFile, "Noise Measurement File"},
    {kOptNoiseCcMatrixFile, "Noise CC Matrix File"},
}};

const IniOptionEntry* findOption(int optionId) {
    for (const IniOptionEntry& entry : kOptions) {
        if (entry.id == optionId)
            return &entry;
    }
    return nullptr;
}

// If the current folder can't be read, the error overload returns an empty path instead of
// throwing, and the result is the relative name "default.ini".
std::filesystem::path defaultPath() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return folder / "default.ini";
}

} // namespace

CIniSettings::CIniSettings() : CIniSettings(defaultPath()) {}

// writer_ is built from path_, not from the moved-from parameter, so path_ must stay declared
// before writer_ in the class.
CIniSettings::CIniSettings(std::filesystem::path path)
    : path_(std::move(path)), writer_(SettingsWriter::For(path_)) {}

// Path and writer must change together; otherwise reads would check the pending edits of one file
// and then open another.
void CIniSettings::SetPath(std::filesystem::path path) {
    path_ = std::move(path);
    writer_ = SettingsWriter::For(path_);
}

// A pending removal returns the default without opening the file, because the file may still hold
// the old value. Only when nothing is pending does the file decide.
std::string CIniSettings::ReadValue(int sectionId, std::string_view key,
                                    std::string_view defaultText) const {
    const std::string section = GetSectionName(sectionId);
    const SettingsWriter::Lookup pending = writer_->Pending(section, key);
    switch (pending.found) {
    case SettingsWriter::Lookup::Found::Value:
        return pending.value;
    case SettingsWriter::Lookup::Found::Removed:
        return std::string(defaultText);
    case SettingsWriter::Lookup::Found::Nothing:
        break;
    }
    return IniFile(path_).getString(section, key, defaultText);
}

// Follows the same order as ReadValue but parses pending text with IniFile's own rule, so a number
// reads the same before and after it is written out.
int CIniSettings::ReadInt(int sectionId, std::string_view key, int defaultValue) const {
    const std::string section = GetSectionName(sectionId);
    const SettingsWriter::Lookup pending = writer_->Pending(section, key);
    switch (pending.found) {
    case SettingsWriter::Lookup::Found::Value:
        // As the file would give it: an empty value is the default.
        return pending.value.empty() ? defaultValue : IniFile::parseProfileInt(pending.value);
    case SettingsWriter::Lookup::Found::Removed:
        return defaultValue;
    case SettingsWriter::Lookup::Found::Nothing:
        break;
    }
    return IniFile(path_).getInt(section, key, defaultValue);
}

// False means the section, key or value was refused and nothing was queued. True means only that
// the edit is queued, not that it is on disk.
bool CIniSettings::WriteValue(int sectionId, std::string_view key, std::string_view value) {
    const std::string section = GetSectionName(sectionId);
    if (!IniFile::canWrite(section, key, value))
        return false;
    writer_->Queue({IniFile::Edit::Kind::SetValue, section, std::string(key), std::string(value)});
    return true;
}

bool CIniSettings::Flush(std::chrono::milliseconds bound) {
    return writer_->Flush(bound);
}

// Points at static storage, so it stays valid for the whole run; OptionCount gives its length.
const IniOptionEntry* CIniSettings::OptionTable() {
    return kOptions.data();
}

int CIniSettings::OptionCount() {
    return static_cast<int>(kOptions.size());
}

// All unrecognised ids share one section name, so reads and writes with them still go ahead and
// meet in the same section.
std::string CIniSettings::GetSectionName(int sectionId) {
    switch (sectionId) {
    case kSectionVistrel:
        return "Vistrel";
    case kSectionWarningDlg:
        return "WarningDlg";
    default:
        return "Unknown Section";
    }
}

// Searches the integer options first, then the file options. Unknown ids all get the same key, so
// values set through two of them overwrite each other.
std::string CIniSettings::GetOptionName(int optionId) {
    if (const IniOptionEntry* entry = findOption(optionId))
        return entry->key;
    for (const FileOptionEntry& entry : kFileOptions) {
        if (entry.id == optionId)
            return entry.key;
    }
    return "Unknown Option";
}

// A result of 0 can be a real default, a file option or an unknown id; callers can't tell these
// apart.
int CIniSettings::GetOptionDefault(int optionId) {
    const IniOptionEntry* entry = findOption(optionId);
    return entry ? entry->defaultValue : 0;
}

// With no stored or pending value, kOptAppWidth gives its table default, 700.
int CIniSettings::GetOption(int optionId) const {
    return ReadInt(kSectionVistrel, GetOptionName(optionId), GetOptionDefault(optionId));
}

// Any nonzero value counts as true, negative ones included.
bool CIniSettings::GetOptionBool(int optionId) const {
    return GetOption(optionId) != 0;
}

bool CIniSettings::SetOption(int optionId, int value) {
    return WriteValue(kSectionVistrel, GetOptionName(optionId), std::to_string(value));
}

bool CIniSettings::SetOptionBool(int optionId, bool value) {
    return SetOption(optionId, value ? 1 : 0);
}

// Tells whether non-empty text is stored or pending. Table defaults don't count, so an integer
// option can be absent here while GetOption still returns a value for it.
bool CIniSettings::HasOption(int optionId) const {
    return !GetFileOption(optionId, "").empty();
}

std::string CIniSettings::GetFileOption(int optionId, std::string_view defaultText) const {
    return ReadValue(kSectionVistrel, GetOptionName(optionId), defaultText);
}

bool CIniSettings::SetFileOption(int optionId, std::string_view text) {
    return WriteValue(kSectionVistrel, GetOptionName(optionId), text);
}

// The caller supplies key and default; the option tables are not consulted, even for a key they
// list.
int CIniSettings::GetProfileIntByKey(int sectionId, std::string_view key, int defaultValue) const {
    return ReadInt(sectionId, key, defaultValue);
}

bool CIniSettings::SetProfileIntByKey(int sectionId, std::string_view key, int value) {
    return WriteValue(sectionId, key, std::to_string(value));
}

// Queues a ClearSection edit with no key or value. There is no canWrite check, so the result is
// true for any id.
bool CIniSettings::WriteSection(int sectionId) {
    writer_->Queue({IniFile::Edit::Kind::ClearSection, GetSectionName(sectionId), {}, {}});
    return true;
}

} // namespace zi::shell
