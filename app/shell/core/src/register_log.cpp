/*
 * Keeps one entry per register passed to Add while the log is enabled, with its latest value and a
 * count, and prints them as REG lines. Add finds its place by binary search, so entries_ has to
 * stay sorted by position; Text relies on that order too.
 */
#include "shell/register_log.h"

#include "shell/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zi::shell {

bool RegisterLog::Add(const zi_sensor_t& sensor, const zi_reg_t& reg, uint16_t value) {
    if (!enabled_)
        return false;
    // The position orders the lines as the description does; a record from elsewhere (no
    // caller passes one) goes after every register of the description.
    size_t position = std::numeric_limits<size_t>::max();
    if (sensor.regs != nullptr && &reg >= sensor.regs && &reg < sensor.regs + sensor.num_regs)
        position = static_cast<size_t>(&reg - sensor.regs);
    const auto byPosition = [](const Entry& entry, size_t wanted) {
        return entry.position < wanted;
    };
    auto at = std::lower_bound(entries_.begin(), entries_.end(), position, byPosition);
    // Records from outside the description share one position, so space and address have to tell
    // them apart.
    for (; at != entries_.end() && at->position == position; ++at) {
        if (at->address == reg.reg_addr && at->space == reg.reg_space) {
            // The newest value wins: adding 5 and then 7 for one register leaves one line with 7
            // and a count of 2.
            at->value = value;
            ++at->count;
            return true;
        }
    }
    Entry entry;
    entry.position = position;
    entry.space = reg.reg_space;
    entry.address = reg.reg_addr;
    entry.name = std::string(reg.unique_desc, strnlen(reg.unique_desc, sizeof reg.unique_desc));
    entry.value = value;
    entry.count = 1;
    // The loop left at behind the entries of equal position, so inserting here keeps the order.
    entries_.insert(at, std::move(entry));
    return true;
}

std::string RegisterLog::Text(bool socSensor) const {
    std::string text;
    for (const Entry& entry : entries_) {
        if (socSensor) {
            text += FormatString("REG=%d, 0x%02X, 0x%04X \t//(%u) %s\n", entry.space, entry.address,
                                 entry.value, entry.count, entry.name.c_str());
        } else {
            text += FormatString("REG=0x%02X, 0x%04X \t//(%u) %s\n", entry.address, entry.value,
                                 entry.count, entry.name.c_str());
        }
    }
    return text;
}

} // namespace zi::shell
