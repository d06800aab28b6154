/*
 * Keeps the registers in one vector in description order, reached in two ways. Bus access goes
 * through indexAt(), which combines the selected page with the address and looks up a position in
 * a hash map. Access by name scans the vector, ignores the page and takes the first match. The map
 * and the page select hold positions rather than pointers, so they stay valid when a whole
 * RegisterFile is copied over another.
 */
#include "register_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

namespace zi::sim {

bool namesEqualIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts matter since std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

RegisterFile::RegisterFile(const zi_sensor_t& sensor) : busAddress_(sensor.shipAddr) {
    paged_ = sensor.addr_space != nullptr;
    if (paged_) {
        // The address to use unless a register named ADDR_SPACE_SEL turns up below and supplies
        // its own.
        selectAddress_ = sensor.addr_space->reg_addr;
    }
    bool anyWide = false;
    registers_.reserve(sensor.num_regs);
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        Register entry;
        // strnlen bounds the name, which may fill all ZI_NAME_LEN characters with no terminator.
        entry.name = std::string(reg.unique_desc, strnlen(reg.unique_desc, ZI_NAME_LEN));
        entry.address = reg.reg_addr;
        entry.page = paged_ ? reg.reg_space : 0;
        uint16_t readOnlyFields = 0;
        for (uint8_t f = 0; f < reg.num_bitfields; ++f) {
            const zi_bitfield_t& bitfield = reg.bitfield[f];
            entry.fields.push_back(
                {std::string(bitfield.id, strnlen(bitfield.id, ZI_NAME_LEN)), bitfield.bitmask});
            if (bitfield.rw == 0) {
                readOnlyFields |= bitfield.bitmask;
            }
        }
        entry.bitmask = reg.bitmask;
        // Read-only fields are taken out of the register's mask: 0x00FF with a read-only field
        // 0x000F leaves 0x00F0 writable. A read-only register gets 0, so bus writes never change
        // it.
        entry.writableMask =
            reg.rw != 0 ? static_cast<uint16_t>(reg.bitmask & ~readOnlyFields) : uint16_t{0};
        entry.value = reg.default_val;
        anyWide = anyWide || reg.bitmask > 0xFF || reg.default_val > 0xFF;
        int index = static_cast<int>(registers_.size());
        registers_.push_back(std::move(entry));
        const Register& stored = registers_.back();
        if (paged_ && namesEqualIgnoringCase(stored.name, "ADDR_SPACE_SEL") && selectIndex_ < 0) {
            selectIndex_ = index;
            selectAddress_ = stored.address;
        }
        // emplace keeps the first entry for a location, so a later register at the same page and
        // address is out of reach of read() and write(). Page 2, address 0x10 gives key 0x210.
        byLocation_.emplace(static_cast<uint32_t>(stored.page) << 8 | stored.address, index);
    }
    // One mask or default above 0xFF makes the whole sensor wide, and so does a description
    // without registers.
    wideRegisters_ = anyWide || sensor.num_regs == 0;
}

uint16_t RegisterFile::currentPage() const {
    if (!paged_) {
        return 0;
    }
    return selectIndex_ >= 0 ? registers_[static_cast<size_t>(selectIndex_)].value
                             : pageWithoutSelect_;
}

int RegisterFile::indexAt(uint8_t address) const {
    // The page-select register answers in every page.
    if (paged_ && selectIndex_ >= 0 && address == selectAddress_) {
        return selectIndex_;
    }
    // Pages are stored as bytes, so only the low byte of the select value counts: 0x0102 selects
    // page 2.
    uint32_t page = paged_ ? (currentPage() & 0xFF) : 0;
    auto it = byLocation_.find(page << 8 | address);
    return it == byLocation_.end() ? -1 : it->second;
}

uint16_t RegisterFile::read(uint8_t address) const {
    int index = indexAt(address);
    return index < 0 ? uint16_t{0} : registers_[static_cast<size_t>(index)].value;
}

void RegisterFile::write(uint8_t address, uint16_t value) {
    int index = indexAt(address);
    if (index < 0) {
        // With no select register described, the page number is kept aside here. This is reached
        // only when no register of the current page answers at that address.
        if (paged_ && selectIndex_ < 0 && address == selectAddress_) {
            pageWithoutSelect_ = value;
        }
        return;
    }
    Register& reg = registers_[static_cast<size_t>(index)];
    // Bits outside the writable mask keep their old value: 0x12 with mask 0xF0, written with 0xAB,
    // becomes 0xA2.
    reg.value = static_cast<uint16_t>((reg.value & ~reg.writableMask) | (value & reg.writableMask));
}

// Where several pages use the same name, the first one described wins. The pointer leads into
// registers_, so it must not be kept across an assignment to the whole file.
const RegisterFile::Register* RegisterFile::find(std::string_view name) const {
    for (const Register& reg : registers_) {
        if (namesEqualIgnoringCase(reg.name, name)) {
            return &reg;
        }
    }
    return nullptr;
}

std::optional<uint16_t> RegisterFile::value(std::string_view name) const {
    const Register* reg = find(name);
    if (reg == nullptr) {
        return std::nullopt;
    }
    return reg->value;
}

// A bitfield of a register, with its register; nullptr when either is absent (or the field's
// mask is empty, as a description may leave a placeholder).
const RegisterFile::Field* RegisterFile::findField(std::string_view regName,
                                                   std::string_view fieldName,
                                                   const Register** owner) const {
    const Register* reg = find(regName);
    if (reg == nullptr) {
        return nullptr;
    }
    for (const Field& f : reg->fields) {
        if (f.mask != 0 && namesEqualIgnoringCase(f.name, fieldName)) {
            *owner = reg;
            return &f;
        }
    }
    return nullptr;
}

std::optional<uint16_t> RegisterFile::field(std::string_view regName,
                                            std::string_view fieldName) const {
    const Register* reg = nullptr;
    const Field* f = findField(regName, fieldName, &reg);
    if (f == nullptr) {
        return std::nullopt;
    }
    // Shifts by the mask's trailing zeros: value 0x0025 with mask 0x0030 gives 2. findField() has
    // already ruled out an empty mask.
    return static_cast<uint16_t>((reg->value & f->mask) >> std::countr_zero(f->mask));
}

std::optional<uint16_t> RegisterFile::mask(std::string_view name) const {
    const Register* reg = find(name);
    if (reg == nullptr) {
        return std::nullopt;
    }
    return reg->bitmask;
}

std::optional<uint16_t> RegisterFile::fieldMask(std::string_view regName,
                                                std::string_view fieldName) const {
    const Register* reg = nullptr;
    const Field* f = findField(regName, fieldName, &reg);
    if (f == nullptr) {
        return std::nullopt;
    }
    // Mask 0x0030 gives 3. A mask with gaps keeps them, so 0x0050 gives 5.
    return static_cast<uint16_t>(f->mask >> std::countr_zero(f->mask));
}

std::vector<std::pair<std::string, uint16_t>>
RegisterFile::fieldValues(std::string_view regName) const {
    std::vector<std::pair<std::string, uint16_t>> values;
    if (const Register* reg = find(regName)) {
        for (const Field& f : reg->fields) {
            // Placeholders with an empty mask are left out, in step with findField().
            if (f.mask != 0) {
                values.emplace_back(f.name, static_cast<uint16_t>((reg->value & f.mask) >>
                                                                  std::countr_zero(f.mask)));
            }
        }
    }
    return values;
}

// Stores the value whole, even bits outside the register's mask, in the same first match that
// find() returns. An unknown name changes nothing and gives false.
bool RegisterFile::setValue(std::string_view name, uint16_t value) {
    for (Register& reg : registers_) {
        if (namesEqualIgnoringCase(reg.name, name)) {
            reg.value = value;
            return true;
        }
    }
    return false;
}

} // namespace zi::sim
