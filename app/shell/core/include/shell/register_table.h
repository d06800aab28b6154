// What the register dialog lists and what its editor shows, without widgets: the rows of one
// address-space page (a register, then its bitfields while it is expanded), each with its
// address, description and value texts, the colour state of its value and its icon; the table
// of values last shown, from which a value that changed at an automatic refresh is told apart;
// and the editor's view of a selected row (bit boxes, slider, masks and defaults).
#pragma once

#include "zidlib.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zi::shell {

// How a value is drawn: black when it equals its default, red when it changed at the last
// automatic refresh, dark red when it differs from its default otherwise.
enum class RegisterChangeState : uint8_t {
    Default = 0,
    ChangedAtRefresh = 1,
    NotDefault = 2,
};

// 0 when the value equals its default; else 1 when it differs from the value last shown while
// the automatic refresh runs; else 2. A value never shown before counts as unchanged.
RegisterChangeState ComputeChangeState(uint16_t value, uint16_t defaultValue,
                                       std::optional<uint16_t> lastShown, bool refreshTimerRunning);

// A register's expansion; the numbers are the offsets of its icons.
enum class ExpandState : uint8_t {
    NoBitfields = 0,
    Expanded = 3,
    Collapsed = 6,
};

// Icons of the rows: a register's access kind (rw: 0 read-only, 1 read-write, 2 not supported)
// plus its expand state; a bitfield's 9 plus its access kind.
inline constexpr int kBitfieldIconBase = 9;
inline constexpr int kRowIconCount = 12;
int RegisterRowIcon(uint8_t rw, ExpandState expand);
int BitfieldRowIcon(uint8_t rw);

struct RegisterRow {
    uint16_t reg = 0;  // index in the sensor description
    int bitfield = -1; // index of the bitfield, -1 for the register's own row
    std::string addressText;
    std::string description;
    std::string valueText; // "?" when the register could not be read
    RegisterChangeState state = RegisterChangeState::Default;
    int icon = 0;
    bool isRegister() const { return bitfield < 0; }
};

struct RegisterListFormat {
    int address = 1; // option "Format Address": 0 hexadecimal, 1 decimal
    int value = 0;   // option "Format Value"
};

// The row table and the expand states of one sensor description. Built for the sensor the
// dialog shows; a description opened in its place needs a new table (IsFor tells).
class RegisterTable {
public:
    // A register read: the value, or nullopt when it could not be read.
    using Reader = std::function<std::optional<uint16_t>(const zi_reg_t& reg)>;

    RegisterTable(const zi_sensor_t* sensor, bool expandAll);

    // True while the sensor still has the shape this table was built for (the same record, the
    // same registers and bitfield counts), so no index of the table can run past it.
    bool IsFor(const zi_sensor_t* sensor) const;

    ExpandState expandState(uint16_t reg) const;
    // Switches a register with bitfields between expanded and collapsed; false for any other.
    bool ToggleExpanded(uint16_t reg);
    void SetAllExpanded(bool expanded);

    // The rows of the page (every register when the sensor has no pages), in description order,
    // each register read once; the values are remembered as shown. A register that cannot be
    // read shows "?"; while `boardSkipped` says the board is skipped (it did not answer, and was
    // told of once) it shows the value it showed last instead, or "-" when it never showed one.
    std::vector<RegisterRow> BuildRows(const Reader& read, bool hasPages, int page,
                                       const RegisterListFormat& format, bool refreshTimerRunning,
                                       const std::function<bool()>& boardSkipped = {});
    // A register's own row and, while it is expanded, its bitfield rows for a value just read:
    // each drawn black or dark red (equal to its default or not) and remembered as shown. A
    // value only written, not read back, is not remembered: the next automatic refresh still
    // marks it as changed.
    std::vector<RegisterRow> RowsOfRegister(uint16_t reg, uint16_t value,
                                            const RegisterListFormat& format,
                                            bool remember = true);

private:
    RegisterRow makeRow(uint16_t reg, int bitfield, std::optional<uint16_t> registerValue,
                        const RegisterListFormat& format, bool compareWithLast,
                        bool refreshTimerRunning, bool remember = true,
                        const char* unreadText = "?");
    size_t slot(uint16_t reg, int bitfield) const;

    const zi_sensor_t* sensor_ = nullptr;
    std::vector<uint8_t> bitfieldCounts_; // per register, as built
    std::vector<size_t> firstSlot_;       // per register: its slot; its bitfields follow
    std::vector<ExpandState> expand_;
    std::vector<std::optional<uint16_t>> lastShown_; // per register and bitfield
};

// What the editor shows for a selected row and the register value read for it.
struct EditorRowView {
    bool bitfieldRow = false;
    uint16_t registerValue = 0;
    uint16_t value = 0;       // the register's, or the field's shifted down to bit 0
    uint16_t bitsEnabled = 0; // the bit boxes that can be changed: the field's or register's mask
    int sliderMaximum = 0;
    int sliderTick = 1;
    bool sliderEnabled = false;
    uint16_t registerMask = 0;
    uint16_t registerDefault = 0;
    uint16_t fieldMask = 0;    // bitfield rows
    uint16_t fieldMaximum = 0; // the field's mask shifted down
    uint16_t fieldDefault = 0; // the register's default put through the field's mask
    std::string detail;
};

// bitfield: -1 for the register's own row.
EditorRowView DescribeEditorRow(const zi_reg_t& reg, int bitfield, uint16_t registerValue);

// The value the checked bit boxes give: their sum, for a bitfield row put through its mask.
uint16_t ValueFromBitBoxes(uint16_t checkedBits, const zi_reg_t& reg, int bitfield);

} // namespace zi::shell
