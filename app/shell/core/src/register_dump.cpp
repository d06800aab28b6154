/*
 * Turns register values of the connected sensor into preset file lines. The Format functions build
 * single lines, DumpLines picks registers by mode, reads them and collects the lines, and Dump
 * appends those to a section. WritePresetSnapshot goes through the same DumpLines but replaces the
 * section and can add the color pipe's states. Registers that could not be read and names that
 * were not found travel back in the PresetWriteResult, beside the lines and not as a reason to
 * stop.
 */
#include "shell/register_dump.h"

#include "shell/preset_file.h"
#include "shell/register_lookup.h"
#include "shell/text_helpers.h"

#include <cstring>

namespace zi::shell {

namespace {

std::string keywordLine(int keyword, const std::string& arguments) {
    return GetPresetKeywordText(keyword) + "=" + arguments;
}

// The only mode bit that counts: 4, then 2, then 1.
uint32_t effectiveMode(uint32_t mode) {
    // The bits are not combined: by the order above, a mode of 3 acts as 2 alone, and a mode with
    // none of the three bits gives 0, which dumps nothing.
    for (uint32_t bit : {kDumpAllRegisters, kDumpWritableRegisters, kDumpTouchedRegisters})
        if ((mode & bit) != 0)
            return bit;
    return 0;
}

// Bitfields of a dump are matched exactly, as they were written by the pages.
const zi_bitfield_t* findBitfieldExactly(const zi_reg_t& reg, std::string_view name) {
    for (unsigned i = 0; i < reg.num_bitfields && reg.bitfield != nullptr; ++i)
        if (name == reg.bitfield[i].id)
            return &reg.bitfield[i];
    return nullptr;
}

} // namespace

std::string FormatRegisterLine(bool hex, unsigned address, uint16_t value, std::string_view name) {
    // The copy gives %s a terminated string, which a string_view does not promise.
    const std::string label(name);
    return keywordLine(kKeywordReg,
                       hex ? FormatString("0x%02X, 0x%04X \t//%s", address, value, label.c_str())
                           : FormatString("%3u, %5u \t//%s", address, value, label.c_str()));
}

// For space 1, address 5 and value 255 the arguments are "0x01, 0x05, 0x00FF" in hex and "  1,
// 5,   255" in decimal, each followed by a space, a tab and the name as a comment.
std::string FormatPagedRegisterLine(bool hex, unsigned space, unsigned address, uint16_t value,
                                    std::string_view name) {
    const std::string label(name);
    return keywordLine(
        kKeywordReg,
        hex ? FormatString("0x%02X, 0x%02X, 0x%04X \t//%s", space, address, value, label.c_str())
            : FormatString("%3u, %3u, %5u \t//%s", space, address, value, label.c_str()));
}

// The mask is written in hex even in a decimal dump; just the address and the field's value follow
// the hex switch.
std::string FormatBitfieldLine(bool hex, unsigned address, uint16_t mask, uint16_t fieldValue,
                               std::string_view regName, std::string_view bitfieldName) {
    const std::string label = std::string(regName) + ", " + std::string(bitfieldName);
    return keywordLine(
        kKeywordBitfield,
        hex ? FormatString("0x%02X, 0x%04X, 0x%04X \t//%s", address, mask, fieldValue,
                           label.c_str())
            : FormatString("%3u, 0x%04X, %5u \t//%s", address, mask, fieldValue, label.c_str()));
}

std::string FormatPagedBitfieldLine(bool hex, unsigned space, unsigned address, uint16_t mask,
                                    uint16_t fieldValue, std::string_view regName,
                                    std::string_view bitfieldName) {
    const std::string label = std::string(regName) + ", " + std::string(bitfieldName);
    return keywordLine(kKeywordBitfield,
                       hex ? FormatString("0x%02X, 0x%02X, 0x%04X, 0x%04X \t//%s", space, address,
                                          mask, fieldValue, label.c_str())
                           : FormatString("%3u, %3u, 0x%04X, %5u \t//%s", space, address, mask,
                                          fieldValue, label.c_str()));
}

std::string FormatStateLine(std::string_view name, int value) {
    const std::string label(name);
    return keywordLine(kKeywordState, FormatString("%s, %d", label.c_str(), value));
}

CRegisterDump::CRegisterDump(_zi_camera_t* camera, ReadRegister readRegister,
                             PresetContext* presetContext, bool paged)
    : camera_(camera), readRegister_(std::move(readRegister)), presetContext_(presetContext),
      paged_(paged) {}

// An empty bitfieldName stands for the whole register. Entries are kept in the order they come and
// are not merged, so a name added twice gives two reads and two lines.
void CRegisterDump::AddEntry(std::string_view regName, std::string_view bitfieldName) {
    touched_.emplace_back(std::string(regName), std::string(bitfieldName));
}

std::string CRegisterDump::registerLine(const zi_reg_t& reg, uint16_t value) const {
    return paged_
               ? FormatPagedRegisterLine(hex(), reg.reg_space, reg.reg_addr, value, reg.unique_desc)
               : FormatRegisterLine(hex(), reg.reg_addr, value, reg.unique_desc);
}

// Adds to result and does not clear it. Without a camera, a sensor or a reader the list comes back
// empty and result is left as it was.
std::vector<std::string> CRegisterDump::DumpLines(uint32_t mode, PresetWriteResult& result) const {
    std::vector<std::string> lines;
    if (camera_ == nullptr || camera_->sensor == nullptr || !readRegister_)
        return lines;
    const zi_sensor_t& sensor = *camera_->sensor;
    auto read = [&](const zi_reg_t& reg) {
        std::optional<uint16_t> value = readRegister_(reg.unique_desc, true);
        // A failed read costs the register its line but does not end the dump. In touched mode a
        // register is read once per entry, so one that fails for two bitfields is listed twice.
        if (!value)
            result.unreadRegisters.emplace_back(reg.unique_desc);
        return value;
    };

    mode = effectiveMode(mode);
    if (mode == kDumpAllRegisters || mode == kDumpWritableRegisters) {
        // The global gain goes first, so that replaying sets it before the single gains.
        for (int pass = 0; pass < 2; ++pass) {
            for (unsigned i = 0; i < sensor.num_regs && sensor.regs != nullptr; ++i) {
                const zi_reg_t& reg = sensor.regs[i];
                const bool global = std::strcmp(reg.unique_desc, "GLOBAL_GAIN_REG") == 0;
                // Pass 0 skips all but the global gain and pass 1 skips just that one, so a
                // register is read at most once although the loop meets it twice.
                if (global != (pass == 0))
                    continue;
                if (mode == kDumpWritableRegisters && reg.rw == 0)
                    continue;
                if (const std::optional<uint16_t> value = read(reg))
                    lines.push_back(registerLine(reg, *value));
            }
        }
        return lines;
    }
    if (mode != kDumpTouchedRegisters)
        return lines;
    for (const auto& [regName, bitfieldName] : touched_) {
        // The register is found regardless of case, unlike the bitfield. The line then carries the
        // record's own spelling, not that of the entry.
        const zi_reg_t* reg = FindSensorRegister(camera_, regName);
        const zi_bitfield_t* field = reg != nullptr && !bitfieldName.empty()
                                         ? findBitfieldExactly(*reg, bitfieldName)
                                         : nullptr;
        // A bitfield that is not found makes the whole entry unknown. Falling through with a null
        // field would write the full register where one field was asked for.
        if (reg == nullptr || (!bitfieldName.empty() && field == nullptr)) {
            result.unknownEntries.push_back(bitfieldName.empty() ? regName
                                                                 : regName + ", " + bitfieldName);
            continue;
        }
        const std::optional<uint16_t> value = read(*reg);
        if (!value)
            continue;
        if (field == nullptr) {
            lines.push_back(registerLine(*reg, *value));
            continue;
        }
        // The register was read whole; the mask takes this field's value out of it, and the line
        // stores the mask beside that value.
        const uint16_t fieldValue = ApplyBitfield(field->bitmask, *value, false);
        lines.push_back(paged_ ? FormatPagedBitfieldLine(hex(), reg->reg_space, reg->reg_addr,
                                                         field->bitmask, fieldValue,
                                                         reg->unique_desc, field->id)
                               : FormatBitfieldLine(hex(), reg->reg_addr, field->bitmask,
                                                    fieldValue, reg->unique_desc, field->id));
    }
    return lines;
}

PresetWriteResult CRegisterDump::Dump(std::string_view section) const {
    PresetWriteResult result;
    // The registers are read before the preset file is checked, so result names the unread and
    // unknown ones even when it ends with an error.
    const std::vector<std::string> lines = DumpLines(mode_, result);
    if (presetContext_ == nullptr || presetContext_->presetFile.empty()) {
        result.error = "no preset file";
        return result;
    }
    result.written = AppendPresetLines(presetContext_->presetFile, section, lines);
    if (!result.written)
        result.error = "the preset file " + presetContext_->presetFile + " could not be written";
    return result;
}

// Takes its own mode instead of the one set in the dump, so a snapshot does not depend on what the
// user last chose there.
PresetWriteResult WritePresetSnapshot(const CRegisterDump& dump, std::string_view section,
                                      uint32_t mode, bool withStates) {
    PresetWriteResult result;
    const PresetContext* context = dump.GetPresetContext();
    // Checked before DumpLines, unlike in Dump: without a preset file no register is read.
    if (context == nullptr || context->presetFile.empty()) {
        result.error = "no preset file";
        return result;
    }
    std::vector<std::string> lines = dump.DumpLines(mode, result);
    // The states follow the registers in the section. The callback runs inside forEach, so holding
    // lines by reference is fine as long as forEach does not keep it.
    if (withStates && context->colorPipe.forEach) {
        context->colorPipe.forEach([&lines](const std::string& name, int value) {
            lines.push_back(FormatStateLine(name, value));
        });
    }
    // An empty last line sets the section off from what follows. It also means the list has one
    // entry even if no register could be read.
    lines.emplace_back();
    // Cleared and refilled in one write, so a failure cannot leave an emptied section behind.
    result.written = ReplacePresetSection(context->presetFile, section, lines);
    if (!result.written)
        result.error = "the preset file " + context->presetFile + " could not be written";
    return result;
}

PresetWriteResult SaveLastSession(const CRegisterDump& dump) {
    return WritePresetSnapshot(dump, GetReservedSectionName(kPresetLastSession),
                               kDumpWritableRegisters, true);
}

// Checking a box replaces the whole mode, while clearing one removes just its own bit. With mode
// 1, checking box 4 gives 4, and clearing it then gives 0, not 1 again; clearing box 2 while the
// mode is 4 changes nothing.
uint32_t ChooseDumpMode(uint32_t mode, uint32_t box, bool checked) {
    return checked ? box : mode & ~box;
}

} // namespace zi::shell
