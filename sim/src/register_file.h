// The simulated sensor's registers, built from its description: every register starts at its
// default, writes change only its writable bits, and a paged sensor switches pages through its
// page-select register.
#pragma once

#include "zidlib.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zi::sim {

class RegisterFile {
public:
    explicit RegisterFile(const zi_sensor_t& sensor);

    uint8_t busAddress() const { return busAddress_; }
    // 8-bit sensors (every mask within a byte) answer one byte per register in bursts.
    bool wideRegisters() const { return wideRegisters_; }

    // Access by address in the page selected now. Undefined addresses read 0 and ignore writes.
    uint16_t read(uint8_t address) const;
    void write(uint8_t address, uint16_t value);

    // By name, ignoring case, in any page; nothing when the register or field is absent.
    std::optional<uint16_t> value(std::string_view name) const;
    std::optional<uint16_t> field(std::string_view reg, std::string_view field) const;
    uint16_t fieldOr(std::string_view reg, std::string_view fieldName, uint16_t absent) const {
        return field(reg, fieldName).value_or(absent);
    }
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // The bits a register holds (its description's mask), or a field's mask shifted down to bit
    // 0: the largest value it can hold. Nothing when absent.
    std::optional<uint16_t> mask(std::string_view name) const;
    std::optional<uint16_t> fieldMask(std::string_view reg, std::string_view field) const;
    // The bitfields of a register with their values shifted down; empty when absent.
    std::vector<std::pair<std::string, uint16_t>> fieldValues(std::string_view reg) const;
    // Test access by name (bypasses the writable mask).
    bool setValue(std::string_view name, uint16_t value);

    uint16_t currentPage() const;

private:
    struct Field {
        std::string name;
        uint16_t mask;
    };
    struct Register {
        std::string name;
        uint8_t address;
        uint8_t page;
        uint16_t bitmask;
        uint16_t writableMask;
        uint16_t value;
        std::vector<Field> fields;
    };

    const Register* find(std::string_view name) const;
    const Field* findField(std::string_view regName, std::string_view fieldName,
                           const Register** owner) const;
    int indexAt(uint8_t address) const;

    std::vector<Register> registers_;
    uint8_t busAddress_ = 0;
    bool wideRegisters_ = true;
    bool paged_ = false;
    uint8_t selectAddress_ = 0;
    int selectIndex_ = -1;
    uint16_t pageWithoutSelect_ = 0;
    // (page << 8 | address) -> index of the first register there; page 0 on unpaged sensors.
    std::unordered_map<uint32_t, int> byLocation_;
};

bool namesEqualIgnoringCase(std::string_view a, std::string_view b);

} // namespace zi::sim
