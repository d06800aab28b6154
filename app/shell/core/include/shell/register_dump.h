// The register dump: the sensor's present register values as preset lines that the preset
// interpreter replays. Presets saved from the presets dialog and the "Last Session" section are
// written this way. Qt-free; user-interface thread.
#pragma once

#include "shell/preset_interpreter.h"

#include "zidlib.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zi::shell {

// What a dump writes; the first set bit of 4, 2, 1 (in that order) decides.
enum RegisterDumpMode : uint32_t {
    kDumpTouchedRegisters = 1,  // the registers the sensor-control pages touched
    kDumpWritableRegisters = 2, // every writable register
    kDumpAllRegisters = 4,      // every register, read-only ones included
};

// The save options' three register boxes act as a choice of one: checking a box makes its mode
// the only one, clearing it leaves none. `box` is one of the three modes.
uint32_t ChooseDumpMode(uint32_t mode, uint32_t box, bool checked);

// --- Line writers: keyword, "=", arguments, then "//" and the register (and bitfield) name ---
std::string FormatRegisterLine(bool hex, unsigned address, uint16_t value, std::string_view name);
std::string FormatPagedRegisterLine(bool hex, unsigned space, unsigned address, uint16_t value,
                                    std::string_view name);
// fieldValue is the field shifted down to bit 0.
std::string FormatBitfieldLine(bool hex, unsigned address, uint16_t mask, uint16_t fieldValue,
                               std::string_view regName, std::string_view bitfieldName);
std::string FormatPagedBitfieldLine(bool hex, unsigned space, unsigned address, uint16_t mask,
                                    uint16_t fieldValue, std::string_view regName,
                                    std::string_view bitfieldName);
std::string FormatStateLine(std::string_view name, int value);

// What a dump or a session save did.
struct PresetWriteResult {
    bool written = false;                     // the preset file was written
    std::vector<std::string> unreadRegisters; // left out: their value could not be read
    std::vector<std::string> unknownEntries;  // touched names the sensor does not have
    std::string error;                        // why nothing was written, when it was not
};

class CRegisterDump {
public:
    using ReadRegister = std::function<std::optional<uint16_t>(const char* reg, bool hold)>;

    // paged: the sensor has address-space pages, so lines carry the address space.
    CRegisterDump(_zi_camera_t* camera, ReadRegister readRegister, PresetContext* presetContext,
                  bool paged);

    uint32_t GetMode() const { return mode_; }
    void SetMode(uint32_t mode) { mode_ = mode; }

    // A register (bitfield name empty) or bitfield the pages touched; duplicates are kept.
    void AddEntry(std::string_view regName, std::string_view bitfieldName);
    const std::vector<std::pair<std::string, std::string>>& TouchedList() const { return touched_; }

    // The lines a dump of that mode writes, each register read anew. A register whose value
    // cannot be read is left out (replaying a made-up value would change the sensor) and
    // named in the result.
    std::vector<std::string> DumpLines(uint32_t mode, PresetWriteResult& result) const;
    // Appends the lines of the current mode to the section of the preset file.
    PresetWriteResult Dump(std::string_view section) const;

    PresetContext* GetPresetContext() const { return presetContext_; }

private:
    std::string registerLine(const zi_reg_t& reg, uint16_t value) const;
    bool hex() const { return presetContext_ != nullptr && presetContext_->hexOutput; }

    uint32_t mode_ = kDumpWritableRegisters;
    std::vector<std::pair<std::string, std::string>> touched_;
    _zi_camera_t* camera_;
    ReadRegister readRegister_;
    PresetContext* presetContext_;
    bool paged_;
};

// Rewrites the section as a snapshot: its old lines go, then the dump of `mode`, then (with
// withStates) the colour pipe's parameters as STATE lines, then an empty line; one write of the
// file, so a failure leaves the old section as it was.
PresetWriteResult WritePresetSnapshot(const CRegisterDump& dump, std::string_view section,
                                      uint32_t mode, bool withStates);
// The session file: "Last Session" with every writable register and the colour-pipe state.
PresetWriteResult SaveLastSession(const CRegisterDump& dump);

} // namespace zi::shell
