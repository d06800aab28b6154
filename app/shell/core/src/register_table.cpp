/*
 * Builds the rows of the register list and the contents of the value editor from a sensor
 * description. RegisterTable keeps, per register, whether it is expanded and, per row, the value
 * shown last; BuildRows reads the registers and RowsOfRegister takes a known value, and both pass
 * through makeRow, which compares and remembers. The remembered values lie in one flat array laid
 * out by the constructor, so both builders first check with IsFor that the description still has
 * that layout.
 */
#include "shell/register_table.h"

#include "shell/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace zi::shell {
namespace {

std::string fieldText(const char* text) {
    return std::string(text, strnlen(text, ZI_NAME_LEN));
}

int accessKind(uint8_t rw) {
    // Values above 2 count as 2, which keeps the icon index within three access kinds.
    return std::min<int>(rw, 2);
}

// The slider's tick spacing: a sixteenth of the range, once the range is above 16.
int sliderTick(int maximum) {
    // A maximum of 255 gives 15 and one of 16 gives 1. The result is at least 1, even for a
    // maximum of 0.
    return maximum >= 17 ? maximum / 16 : 1;
}

} // namespace

RegisterChangeState ComputeChangeState(uint16_t value, uint16_t defaultValue,
                                       std::optional<uint16_t> lastShown,
                                       bool refreshTimerRunning) {
    // Being at the default comes first: with a default of 10, a value going from 12 to 10 during a
    // refresh shows as Default, not as changed.
    if (value == defaultValue)
        return RegisterChangeState::Default;
    if (refreshTimerRunning && lastShown && *lastShown != value)
        return RegisterChangeState::ChangedAtRefresh;
    return RegisterChangeState::NotDefault;
}

int RegisterRowIcon(uint8_t rw, ExpandState expand) {
    // The enumerators' numbers are part of the icon index, so renumbering ExpandState changes the
    // icons.
    return accessKind(rw) + static_cast<int>(expand);
}

int BitfieldRowIcon(uint8_t rw) {
    return kBitfieldIconBase + accessKind(rw);
}

RegisterTable::RegisterTable(const zi_sensor_t* sensor, bool expandAll) : sensor_(sensor) {
    if (sensor == nullptr || sensor->regs == nullptr)
        return;
    size_t slots = 0;
    for (uint16_t i = 0; i < sensor->num_regs; ++i) {
        const zi_reg_t& reg = sensor->regs[i];
        const uint8_t fields = reg.bitfield != nullptr ? reg.num_bitfields : 0;
        bitfieldCounts_.push_back(fields);
        firstSlot_.push_back(slots);
        // One slot for the register's own row and one for each bitfield: registers with 2, 0 and 3
        // fields start at slots 0, 3 and 4, with 8 slots in all.
        slots += 1 + fields;
        expand_.push_back(fields == 0 ? ExpandState::NoBitfields
                          : expandAll ? ExpandState::Expanded
                                      : ExpandState::Collapsed);
    }
    lastShown_.assign(slots, std::nullopt);
}

// The same pointer is not enough, as the records behind it may have changed. The counts are
// compared again because a different number of registers or fields would make the slots point at
// the wrong rows or past the end.
bool RegisterTable::IsFor(const zi_sensor_t* sensor) const {
    if (sensor != sensor_ || sensor == nullptr)
        return false;
    const size_t count = sensor->regs != nullptr ? sensor->num_regs : 0;
    if (count != bitfieldCounts_.size())
        return false;
    for (size_t i = 0; i < count; ++i) {
        const zi_reg_t& reg = sensor->regs[i];
        if ((reg.bitfield != nullptr ? reg.num_bitfields : 0) != bitfieldCounts_[i])
            return false;
    }
    return true;
}

ExpandState RegisterTable::expandState(uint16_t reg) const {
    return reg < expand_.size() ? expand_[reg] : ExpandState::NoBitfields;
}

bool RegisterTable::ToggleExpanded(uint16_t reg) {
    if (reg >= expand_.size() || expand_[reg] == ExpandState::NoBitfields)
        return false;
    expand_[reg] =
        expand_[reg] == ExpandState::Expanded ? ExpandState::Collapsed : ExpandState::Expanded;
    return true;
}

void RegisterTable::SetAllExpanded(bool expanded) {
    for (ExpandState& state : expand_) {
        if (state != ExpandState::NoBitfields)
            state = expanded ? ExpandState::Expanded : ExpandState::Collapsed;
    }
}

size_t RegisterTable::slot(uint16_t reg, int bitfield) const {
    // A bitfield of -1 means the register's own row and lands on its first slot. For a register
    // starting at slot 4, field 2 is in slot 7.
    return firstSlot_[reg] + static_cast<size_t>(bitfield + 1);
}

// Indexes the records and slots without a check, so callers must have passed IsFor and a valid
// register and field. The value given is the whole register's, for a bitfield row as well.
RegisterRow RegisterTable::makeRow(uint16_t reg, int bitfield,
                                   std::optional<uint16_t> registerValue,
                                   const RegisterListFormat& format, bool compareWithLast,
                                   bool refreshTimerRunning, bool remember,
                                   const char* unreadText) {
    const zi_reg_t& record = sensor_->regs[reg];
    RegisterRow row;
    row.reg = reg;
    row.bitfield = bitfield;
    std::optional<uint16_t> value = registerValue;
    uint16_t defaultValue = record.default_val;
    if (bitfield < 0) {
        row.addressText = FormatRegisterValue(format.address, record.reg_addr);
        row.description = fieldText(record.reg_desc);
        row.icon = RegisterRowIcon(record.rw, expand_[reg]);
    } else {
        const zi_bitfield_t& field = record.bitfield[bitfield];
        row.description = fieldText(field.desc);
        row.icon = BitfieldRowIcon(field.rw);
        if (value)
            value = ApplyBitfield(field.bitmask, *value, false);
        // The default is cut out with the same mask as the value, so the two can be compared.
        defaultValue = ApplyBitfield(field.bitmask, defaultValue, false);
    }
    std::optional<uint16_t>& last = lastShown_[slot(reg, bitfield)];
    if (!value) {
        // Unread: nothing to compare, and what was shown last stays the reference.
        row.valueText = unreadText;
        row.state = RegisterChangeState::NotDefault;
        return row;
    }
    row.valueText = FormatRegisterValue(format.value, *value);
    // Must come before last is overwritten below, or the value would be compared with itself and
    // no change would show.
    row.state = ComputeChangeState(*value, defaultValue, compareWithLast ? last : std::nullopt,
                                   refreshTimerRunning);
    if (remember)
        last = *value;
    return row;
}

std::vector<RegisterRow> RegisterTable::BuildRows(const Reader& read, bool hasPages, int page,
                                                  const RegisterListFormat& format,
                                                  bool refreshTimerRunning,
                                                  const std::function<bool()>& boardSkipped) {
    std::vector<RegisterRow> rows;
    if (!IsFor(sensor_))
        return rows;
    for (uint16_t i = 0; i < bitfieldCounts_.size(); ++i) {
        const zi_reg_t& record = sensor_->regs[i];
        // Registers of other pages are skipped before the read, so they cost no access and their
        // remembered values stay.
        if (hasPages && record.reg_space != page)
            continue;
        // Read once per register. The bitfield rows below are cut from this one value, so they
        // agree with the register's row.
        std::optional<uint16_t> value = read ? read(record) : std::nullopt;
        // Not read from a board that is skipped: what was shown last is shown again, as it was
        // (not compared, not remembered anew).
        const bool stale = !value && boardSkipped && boardSkipped();
        // If the register has not been shown yet this is empty too, and the row reads "-". A
        // failed read on a board that is not skipped reads "?" instead.
        if (stale)
            value = lastShown_[slot(i, -1)];
        rows.push_back(
            makeRow(i, -1, value, format, !stale, refreshTimerRunning, !stale, stale ? "-" : "?"));
        // Fields of a collapsed register get no row, so their remembered values stay at what was
        // shown before it was collapsed.
        if (expand_[i] != ExpandState::Expanded)
            continue;
        for (int f = 0; f < bitfieldCounts_[i]; ++f)
            rows.push_back(makeRow(i, f, value, format, !stale, refreshTimerRunning, !stale,
                                   stale ? "-" : "?"));
    }
    return rows;
}

// Rows for a value the caller already has, without a read. Nothing is compared with the last
// value, so the state is either Default or NotDefault; remember decides whether this value becomes
// the reference for the next refresh.
std::vector<RegisterRow> RegisterTable::RowsOfRegister(uint16_t reg, uint16_t value,
                                                       const RegisterListFormat& format,
                                                       bool remember) {
    std::vector<RegisterRow> rows;
    if (!IsFor(sensor_) || reg >= bitfieldCounts_.size())
        return rows;
    rows.push_back(makeRow(reg, -1, value, format, false, false, remember));
    if (expand_[reg] == ExpandState::Expanded) {
        for (int f = 0; f < bitfieldCounts_[reg]; ++f)
            rows.push_back(makeRow(reg, f, value, format, false, false, remember));
    }
    return rows;
}

EditorRowView DescribeEditorRow(const zi_reg_t& reg, int bitfield, uint16_t registerValue) {
    EditorRowView view;
    view.registerValue = registerValue;
    view.registerMask = reg.bitmask;
    view.registerDefault = reg.default_val;
    // An index outside the register's fields is not an error: the view then describes the whole
    // register.
    const bool fieldRow = bitfield >= 0 && reg.bitfield != nullptr && bitfield < reg.num_bitfields;
    view.bitfieldRow = fieldRow;
    if (fieldRow) {
        const zi_bitfield_t& field = reg.bitfield[bitfield];
        view.fieldMask = field.bitmask;
        // Applying the mask to itself gives the field's value with all of its bits set, which is
        // its maximum.
        view.fieldMaximum = ApplyBitfield(field.bitmask, field.bitmask, false);
        view.fieldDefault = ApplyBitfield(field.bitmask, reg.default_val, false);
        view.value = ApplyBitfield(field.bitmask, registerValue, false);
        // The bit boxes stand for bits of the register, so this stays the mask as it is, while
        // value and the slider count in the field's own terms.
        view.bitsEnabled = field.bitmask;
        view.sliderMaximum = view.fieldMaximum;
        // The slider moves over the field's own value, so unlike for a register the mask need not
        // start at bit 0; gaps would still give positions the field cannot hold.
        view.sliderEnabled = IsContiguousMask(field.bitmask);
        view.detail = fieldText(field.detail);
    } else {
        view.value = registerValue;
        view.bitsEnabled = reg.bitmask;
        view.sliderMaximum = reg.bitmask;
        // The slider's position is the register's value itself: only a mask that starts at bit
        // 0 and has no gaps gives every position a value the register can hold.
        view.sliderEnabled = IsContiguousMask(reg.bitmask) && (reg.bitmask & 1u) != 0;
        view.detail = fieldText(reg.detail);
    }
    view.sliderTick = sliderTick(view.sliderMaximum);
    return view;
}

// Counterpart of bitsEnabled: the boxes come in as register bits, and for a bitfield row the
// field's value is taken out of them. For a register row the bits are the value already.
uint16_t ValueFromBitBoxes(uint16_t checkedBits, const zi_reg_t& reg, int bitfield) {
    if (bitfield >= 0 && reg.bitfield != nullptr && bitfield < reg.num_bitfields)
        return ApplyBitfield(reg.bitfield[bitfield].bitmask, checkedBits, false);
    return checkedBits;
}

} // namespace zi::shell
