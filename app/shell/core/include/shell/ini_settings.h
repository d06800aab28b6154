// The program's settings store: the numbered options of "Vistrel.ini" with their keys and
// defaults, and free keys in its sections. Every read reads the file anew, seeing the changes
// not yet saved first; every change is saved by the file's writer on a thread of its own, so
// the caller never waits on the disk (SettingsWriter). Stores on one file share its writer.
#pragma once

#include "shell/settings_writer.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zi::shell {

// Section ids of the store.
enum IniSection : int {
    kSectionVistrel = 0,    // "Vistrel": the numbered options and per-sensor keys
    kSectionWarningDlg = 1, // "WarningDlg": the warning dialog's "Warning[%d]" flags
};

// Option ids (the keys are in the option tables of ini_settings.cpp).
enum IniOption : int {
    kOptAppPosX = 0,
    kOptAppPosY = 1,
    kOptAppWidth = 2,
    kOptAppHeight = 3,
    kOptRegisterDlgShow = 4,
    kOptInfoDlgShow = 5,
    kOptAnalysisDlgPosX = 6,
    kOptAnalysisDlgPosY = 7,
    kOptAnalysisCtrlPosX = 8,
    kOptAnalysisCtrlPosY = 9,
    kOptSensorCtrlPosX = 10,
    kOptSensorCtrlPosY = 11,
    kOptSensorCtrlShow = 12,
    kOptPresetsDlgPosX = 13,
    kOptPresetsDlgPosY = 14,
    kOptPresetsDlgShow = 15,
    kOptColorPipePosX = 16,
    kOptColorPipePosY = 17,
    kOptColorPipeShow = 18,
    kOptColorPipeEnable = 19,
    kOptRegisterLogPosX = 20,
    kOptRegisterLogPosY = 21,
    kOptRegisterLogShow = 22,
    kOptVidCapFormat = 23,
    kOptVidCapFile = 24, // file option
    kOptVidCapFileNameIncrement = 25,
    kOptCaptureFile = 26, // file option
    kOptCaptureFileNameIncrement = 27,
    kOptWarningBadSequence = 29,
    kOptLoadLastSession = 30,
    kOptAllowBypassModeAtStartup = 31,
    kOptLoadDefaultOnStart = 32,
    kOptEnableFullAutoOnStart = 33,
    kOptPlayOnStart = 34,
    kOptDirectDrawAcceleration = 35,
    kOptSocBypassDemonstrationMode = 36,
    kOptNoiseMeasurementFile = 37, // file option
    kOptSaveLastSession = 38,
    kOptFormatAddress = 39,
    kOptFormatValue = 40,
    kOptExpandAll = 41,
    kOptUseSse2Optimizations = 42,
    kOptNoiseCcMatrixFile = 43, // file option
};

struct IniOptionEntry {
    int id;
    const char* key;
    int defaultValue;
};

class CIniSettings {
public:
    // Starts on "default.ini" in the current directory; start-up sets the real path.
    CIniSettings();
    explicit CIniSettings(std::filesystem::path path);

    void SetPath(std::filesystem::path path);
    const std::filesystem::path& GetPath() const { return path_; }

    // The option table in the order the options dialog walks it (39 entries).
    static const IniOptionEntry* OptionTable();
    static int OptionCount();

    static std::string GetSectionName(int sectionId); // "Unknown Section" for other ids
    static std::string GetOptionName(int optionId);   // "Unknown Option" for other ids
    // The table default; 0 for file options and unknown ids.
    static int GetOptionDefault(int optionId);

    // Whether the file holds a value for the option (else reads give its default).
    bool HasOption(int optionId) const;
    int GetOption(int optionId) const;
    bool GetOptionBool(int optionId) const;
    bool SetOption(int optionId, int value);
    bool SetOptionBool(int optionId, bool value);

    std::string GetFileOption(int optionId, std::string_view defaultText) const;
    bool SetFileOption(int optionId, std::string_view text);

    int GetProfileIntByKey(int sectionId, std::string_view key, int defaultValue) const;
    bool SetProfileIntByKey(int sectionId, std::string_view key, int value);

    // Empties the section: every key in it is removed.
    bool WriteSection(int sectionId);

    // The changes of one action of the user go to the file in one save: hold a Batch while
    // making them.
    class Batch {
    public:
        explicit Batch(CIniSettings& settings) : batch_(settings.writer_) {}

    private:
        SettingsWriter::Batch batch_;
    };
    // Waits up to `bound` until every change made so far is in the file (the program's end, a
    // reader outside the process). True when none is left unsaved.
    bool Flush(std::chrono::milliseconds bound = SettingsWriter::kFinalFlushBound);
    // The writer that saves this store's file.
    SettingsWriter& Writer() { return *writer_; }

private:
    std::string ReadValue(int sectionId, std::string_view key, std::string_view defaultText) const;
    int ReadInt(int sectionId, std::string_view key, int defaultValue) const;
    bool WriteValue(int sectionId, std::string_view key, std::string_view value);

    std::filesystem::path path_;
    std::shared_ptr<SettingsWriter> writer_;
};

} // namespace zi::shell
