/*
 * Searches a sensor description for a register by name and copies its name, address and bitfields
 * into values the result owns, so later lookups need no pointer into the description.
 */
#include "described_register.h"

#include "register_file.h"

#include <cstring>

namespace zi::sim {

uint16_t Located::mask(const char* field) const {
    for (const auto& [fieldName, fieldMask] : fields) {
        if (namesEqualIgnoringCase(fieldName, field)) {
            return fieldMask;
        }
    }
    // An unknown field yields an empty mask, which selects no bits.
    return 0;
}

Located locate(const zi_sensor_t& sensor, const char* name) {
    for (uint16_t i = 0; i < sensor.num_regs; ++i) {
        const zi_reg_t& reg = sensor.regs[i];
        // The length is bounded because a name that fills all ZI_NAME_LEN characters has no
        // terminator.
        const std::string regName(reg.unique_desc, strnlen(reg.unique_desc, ZI_NAME_LEN));
        if (!namesEqualIgnoringCase(regName, name)) {
            continue;
        }
        Located found;
        found.present = true;
        found.name = regName;
        // Without an address space the page is 0, so at() then matches only writes given with page
        // 0.
        found.page = sensor.addr_space != nullptr ? reg.reg_space : 0;
        found.address = reg.reg_addr;
        for (uint8_t f = 0; f < reg.num_bitfields; ++f) {
            const zi_bitfield_t& b = reg.bitfield[f];
            const uint16_t mask = b.bitmask; // the record is packed: copy before binding
            found.fields.emplace_back(std::string(b.id, strnlen(b.id, ZI_NAME_LEN)), mask);
        }
        return found;
    }
    return {};
}

} // namespace zi::sim
