// Presets: named groups of register writes, colour-pipe settings and waits kept in ini files,
// one section per preset. Each line of a section is a keyword, "=", and its arguments separated
// by ",":
//   LOAD=section | LOAD=file,section       run another section (a file relative to this one)
//   REG=address,value | REG=space,address,value
//   BITFIELD=address,mask,value | BITFIELD=space,address,mask,value
//   STATE=parameter name,value             a colour-pipe parameter
//   DELAY=milliseconds                     1 to 5000
// Text after "//" is a comment. Qt-free; runs on the user-interface thread.
#pragma once

#include "zidlib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zi::shell {

// Reserved section names by number; the view's commands and start-up run them.
enum PresetSectionNumber : int {
    kPresetNone = 0,
    kPresetReset = 1,
    kPresetDefaultRegisters = 2,
    kPresetColorProcessingOn = 3,
    kPresetColorProcessingOff = 4,
    kPresetViewfinderOn = 5,
    kPresetViewfinderOff = 6,
    kPresetVideoCaptureOn = 7,
    kPresetVideoCaptureOff = 8,
    kPresetBypassModeOn = 9,
    kPresetBypassModeOff = 10,
    kPresetLastSession = 11,
};
inline constexpr int kPresetReservedLast = kPresetLastSession;

// "" for 0 and for numbers outside the table.
std::string GetReservedSectionName(int number);
// The number of a reserved name (ignoring case); 0 for any other name.
int GetReservedSectionNumber(std::string_view name);

enum PresetKeyword : int {
    kKeywordNone = 0,
    kKeywordLoad = 1,
    kKeywordReg = 2,
    kKeywordBitfield = 3,
    kKeywordState = 4,
    kKeywordDelay = 5,
};
// Ignoring case; 0 for anything else (blanks around the word included).
int GetPresetKeyword(std::string_view word);
// "LOAD", "REG", ...; "" for other numbers.
std::string GetPresetKeywordText(int keyword);

// Sections may load sections this many levels below a top-level run (depth 0); a LOAD deeper
// down is refused with a report.
inline constexpr int kMaxPresetDepth = 5;
// A LOAD of a section that is running already (anywhere on the chain of LOADs that led to the
// line, the same file however it is named, the section name ignoring case) is refused as a
// cycle: the report names the line's file, section and line, and the chain back to the
// section it would run again. A section that loads itself therefore runs once, not to the
// nesting limit: repeating it was only ever the limit cutting an endless loop short, and n
// lines that each load their own section would run it about n^5 times. Loading one section
// from several lines, or from several sections, one after the other, is no cycle.
//
// A top-level run reads each preset file once, when it first needs it, however often the
// file's sections are loaded; a file changed while the run waits is seen by the next run.
//
// One top-level run takes at most this many lines, counting LOAD lines and the lines of every
// section it loads; the line after the last one run is reported and the run stops there.
inline constexpr size_t kMaxPresetLines = 100000;
// The problems a run reports are listed once each (the same line failing the same way each
// time its section is loaded is one problem; the LOAD lines of one section that close the same
// cycle are one problem, with the count of the others) and in at most this many entries: when
// more are met, the last entry (line 0) stands for those left out with their count.
inline constexpr size_t kMaxPresetProblems = 20;
// DELAY waits only for values in this range.
inline constexpr int kMaxPresetDelayMs = 5000;

// The colour-pipe engine as presets reach it: STATE lines set its parameters by name, and the
// writers save them. Filled from the view's CColorPipe (preset_color_pipe.h).
struct PresetStates {
    // The parameter's new value; nullopt when the name is unknown (nothing is set then).
    std::function<std::optional<int>(const std::string& name, int value)> setByName;
    // Calls `write` with (parameter name, value) for every parameter a preset saves.
    std::function<void(const std::function<void(const std::string& name, int value)>& write)>
        forEach;
    explicit operator bool() const { return setByName != nullptr; }
};

// A line that could not be run as written. The rest of its section still runs.
struct PresetProblem {
    std::string file;
    std::string section;
    int line = 0; // 1-based among the section's lines; 0 for the entry that stands for the
                  // problems left out, which has only a reason
    std::string text;
    std::string reason;
};
// "file [section] line N: text: reason" ("file [section]: reason" for line 0)
std::string DescribePresetProblem(const PresetProblem& problem);

struct PresetContext {
    // Written lines use hexadecimal numbers (the register dump).
    bool hexOutput = false;
    _zi_camera_t* camera = nullptr;
    PresetStates colorPipe;
    // Full path of the ini file whose sections are run.
    std::string presetFile;
    // The document's register read (the bool asks for the register cache); nullopt when the
    // name is unknown or the read failed.
    std::function<std::optional<uint16_t>(const char* reg, bool hold)> readRegister;
    // The document's register write with its checks and follow-ups; false when declined or
    // failed (the document has told the user).
    std::function<bool(const char* reg, uint16_t value)> writeRegister;
    // Whether register traffic skips the board now (it did not answer, and its notice said so):
    // a register line that fails then is not a problem of its own. Unset: never.
    std::function<bool()> boardSkipped;

    // DELAY: waits that long. The program keeps its window responsive meanwhile; without a
    // function the thread sleeps.
    std::function<void(int milliseconds)> wait;
    // Called once at the end of a top-level run that met problems, with the list the run's
    // result holds.
    std::function<void(const std::vector<PresetProblem>&)> reportProblems;
    // Called with true when a top-level run starts and false when it ends, so the program can
    // keep the commands that would disturb a running preset disabled meanwhile.
    std::function<void(bool running)> runStateChanged;

    // True while a top-level run is in progress.
    bool IsRunning() const { return running_; }

private:
    friend class PresetRun;
    bool running_ = false;
};

enum class PresetRunStatus {
    Ran,      // the section was found and its lines were run
    NotFound, // no preset file, no such section, or an empty one: nothing ran
    TooDeep,  // the depth was above kMaxPresetDepth: nothing ran
    Busy,     // another top-level run is in progress: nothing ran
};

struct PresetRunResult {
    PresetRunStatus status = PresetRunStatus::NotFound;
    // At most kMaxPresetProblems entries.
    std::vector<PresetProblem> problems;
    // The problems the list leaves out (its last entry says how many).
    size_t problemsLeftOut = 0;
    // Lines taken, those of loaded sections included (at most kMaxPresetLines).
    size_t linesRun = 0;
    // REG and BITFIELD lines, those of loaded sections included, whose register was not written:
    // a malformed line, a register that could not be read, a write refused or declined, or one
    // skipped with a board that does not answer.
    size_t registerLinesFailed = 0;
    // The section ran and every register line of it was written.
    bool RegistersWritten() const {
        return status == PresetRunStatus::Ran && registerLinesFailed == 0;
    }
};

// Runs one section of the context's preset file; depth is 0 for a top-level run.
PresetRunResult RunPresetSection(PresetContext& context, std::string_view section, int depth);
// RunPresetSection with the reserved name of that number (NotFound for a number outside the
// table).
PresetRunResult RunPreset(PresetContext& context, int reservedNumber, int depth);

// The file a "LOAD=file,section" line names, relative to the folder of the loading file; a
// name that differs from the file on disk only in case finds it.
std::string ResolvePresetFile(std::string_view loadingFile, std::string_view name);

} // namespace zi::shell
