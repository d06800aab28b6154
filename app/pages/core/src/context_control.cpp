/*
 * Moves the settings of the sensor's two contexts between its registers and ContextState. Read
 * refreshes the state and keeps the old value wherever a register can't be read, while the write
 * methods send single settings or all selections. The selections live in the configuration
 * register chosen by SelectContextConfig, and the two blanking selections are used only when that
 * is CONTEXT_CONTROL. Most writes run inside a VideoStopGuard, and groups of accesses that belong
 * together also hold a PauseGuard.
 */
#include "pages/context_control.h"

#include "sensorctl/family_s108soc.h"
#include "sensorctl/reg_list.h"
#include "sensorctl/register_access.h"

#include <algorithm>
#include <memory>
#include <new>

namespace zi::pages {

namespace {

const char* selectionField(ContextSelection which) {
    return kContextSelectionFields[static_cast<size_t>(which)];
}

bool isBlankSelection(int which) {
    return which == kHBlankSelect || which == kVBlankSelect;
}

} // namespace

// An index out of range leaves the state as it was. The register name and the flag derived from it
// must change together, because the flag decides whether the blanking fields are accessed.
void SelectContextConfig(ContextState& state, int index) {
    if (index < 0 || index >= static_cast<int>(kContextConfigs.size()))
        return;
    state.configRegister = kContextConfigs[static_cast<size_t>(index)].reg;
    state.isContextControl = state.configRegister == "CONTEXT_CONTROL";
}

std::optional<int> ContextFormatIndex(int32_t code) {
    for (size_t i = 0; i < kContextFormats.size(); ++i)
        if (kContextFormats[i].code == code)
            return static_cast<int>(i);
    return std::nullopt;
}

void ContextControl::Read(ContextState& s) {
    // WriteAllSelections sets this flag. A Read arriving in the middle would otherwise replace
    // selections that are still waiting to be written.
    if (s.writing)
        return;
    PauseGuard pause(core_);
    const char* config = s.configRegister.c_str();
    if (s.isContextControl) {
        for (int c = 0; c < 2; ++c) {
            s.horzBlank[c] = core_.ReadRegister(kHorzBlank[c], true).value_or(s.horzBlank[c]);
            s.vertBlank[c] = core_.ReadRegister(kVertBlank[c], true).value_or(s.vertBlank[c]);
        }
        for (int which : {kHBlankSelect, kVBlankSelect})
            s.selection[which] =
                core_
                    .ReadBitfield(config, kContextSelectionFields[static_cast<size_t>(which)], true)
                    .value_or(s.selection[which]);
    }
    // What cannot be read (a board that is skipped) stays as last read.
    for (int c = 0; c < 2; ++c) {
        const auto column = core_.ReadBitfield(kReadMode[c], "COLUMN_SKIP", true);
        const auto row = core_.ReadBitfield(kReadMode[c], "ROW_SKIP", true);
        // Skipping counts as on when either direction has it. If only one field can be read the
        // other counts as 0, and if neither can, the old value stays.
        if (column || row)
            s.skip[c] = column.value_or(0) | row.value_or(0);
        s.lowPower[c] =
            core_.ReadBitfield(kReadMode[c], "POWER_MODE", true).value_or(s.lowPower[c]);
    }
    s.programSelect =
        core_.ReadBitfield("PROGRAM_SELECT", "PROGRAM_SELECT", true).value_or(s.programSelect);
    // Starts at kReadModeContext because the blanking selections are read above, under a condition
    // of their own.
    for (int which = kReadModeContext; which < kContextSelectionCount; ++which)
        s.selection[which] =
            core_.ReadBitfield(config, kContextSelectionFields[static_cast<size_t>(which)], true)
                .value_or(s.selection[which]);
}

std::optional<int32_t> ContextControl::OutputFormat(uint16_t context) {
    if (core_.Camera() == nullptr)
        return std::nullopt;
    PauseGuard pause(core_);
    // Filled by the call below; together with the returned type it tells the two bypass formats
    // apart.
    uint8_t twoClock = 0;
    const int32_t type = S108SOC_GetOutputFormat(core_.Camera(), context, &twoClock);
    // Read from a board that is skipped, the format is no more than the family's fallback.
    if (core_.BoardSkipped())
        return std::nullopt;
    // The two-clock bypass is the one the combo lists; a one-clock bypass is "Bayer 10".
    return twoClock != 0 ? kBypassFormatCode : type;
}

bool ContextControl::SetOutputFormat(uint16_t context, int32_t code) {
    if (core_.Camera() == nullptr)
        return false;
    // A failed allocation gives null here instead of an exception, so it is reported as false like
    // the other failures.
    std::unique_ptr<zi_regList_t> list(new (std::nothrow) zi_regList_t());
    if (!list)
        return false;
    list->count = 0;
    // The bypass code is one the page uses for itself. The library gets ZI_BAYER_10 with the
    // two-clock flag set, which OutputFormat turns back into the code.
    const bool bypass = code == kBypassFormatCode;
    if (!S108SOC_SetOutputFormat(core_.Camera(), context, bypass ? ZI_BAYER_10 : code,
                                 bypass ? 1 : 0, list.get()))
        return false;
    // The stream is stopped only once the register list has been built, so a refused format does
    // not interrupt it. The guards end in reverse order: the pause is lifted before the video
    // stop.
    VideoStopGuard stop(core_);
    PauseGuard pause(core_);
    core_.ReplayRegisterList(list.get());
    return true;
}

void ContextControl::WriteAllSelections(ContextState& s) {
    // One guard around the whole loop gives a single stop instead of one for each field.
    VideoStopGuard stop(core_);
    s.writing = true;
    for (int which = 0; which < kContextSelectionCount; ++which) {
        if (isBlankSelection(which) && !s.isContextControl)
            continue;
        core_.WriteBitfield(s.configRegister.c_str(),
                            selectionField(static_cast<ContextSelection>(which)),
                            s.selection[which]);
    }
    s.writing = false;
}

void ContextControl::WriteSelection(const ContextState& s, ContextSelection which) {
    // The same rule as in WriteAllSelections, tested before the guard so that a selection without
    // a field does not stop the stream.
    if (isBlankSelection(which) && !s.isContextControl)
        return;
    VideoStopGuard stop(core_);
    core_.WriteBitfield(s.configRegister.c_str(), selectionField(which), s.selection[which]);
}

void ContextControl::WriteSkip(ContextState& s, int context, bool on) {
    // The state changes first and both fields are written from it, so rows and columns get the
    // same setting.
    s.skip[context] = on ? 1 : 0;
    VideoStopGuard stop(core_);
    PauseGuard pause(core_);
    core_.WriteBitfield(kReadMode[context], "ROW_SKIP", s.skip[context]);
    core_.WriteBitfield(kReadMode[context], "COLUMN_SKIP", s.skip[context]);
}

void ContextControl::WriteLowPower(ContextState& s, int context, bool on) {
    s.lowPower[context] = on ? 1 : 0;
    core_.WriteBitfield(kReadMode[context], "POWER_MODE", s.lowPower[context]);
}

// Nothing comes back for an unknown register or a failed write. Otherwise the result holds the
// value written and whether the typed one had to be limited.
std::optional<ContextControl::BlankWrite> ContextControl::WriteBlank(const char* reg,
                                                                     uint32_t typed) {
    const zi_reg_t* r = FindSensorRegister(core_.Camera(), reg);
    if (r == nullptr) {
        core_.ReadRegister(reg, true); // records the unknown register
        return std::nullopt;
    }
    BlankWrite write;
    // Limited while still 32 bits wide, since a cast first would wrap large entries: with a
    // bitmask of 0x7FF, 70000 becomes 2047 and not 4464.
    write.value = static_cast<uint16_t>(std::min<uint32_t>(typed, r->bitmask));
    write.limited = typed > r->bitmask;
    if (!core_.WriteRegister(reg, write.value))
        return std::nullopt;
    return write;
}

void ContextControl::WriteProgramSelect(ContextState& s, uint16_t program) {
    s.programSelect = program;
    core_.WriteBitfield("PROGRAM_SELECT", "PROGRAM_SELECT", program);
}

void ContextControl::AdvanceProgram() {
    core_.WriteBitfield("PROGRAM_ADVANCE", "ADVANCE_1", 1);
}

} // namespace zi::pages
