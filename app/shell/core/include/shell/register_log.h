// The register log's entries: one per register written while logging is on, in the order of
// the sensor description, with the last value written and how often it was written. Its text
// uses the register lines of preset files, so lines can be pasted into a preset section.
// Entries keep their own copy of what they print: none points into a sensor description.
#pragma once

#include "zidlib.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zi::shell {

class RegisterLog {
public:
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    // Counts a write of the register (a record of the sensor's description); nothing while
    // logging is off. False when nothing was counted.
    bool Add(const zi_sensor_t& sensor, const zi_reg_t& reg, uint16_t value);
    void Reset() { entries_.clear(); }
    size_t size() const { return entries_.size(); }

    // One line per entry: for a system-on-chip sensor "REG=<page>, 0x<addr>, 0x<value>", else
    // "REG=0x<addr>, 0x<value>", then a comment with the count and the register's name.
    std::string Text(bool socSensor) const;

private:
    struct Entry {
        size_t position = 0; // in the sensor description
        uint8_t space = 0;
        uint8_t address = 0;
        std::string name;
        uint16_t value = 0;
        uint32_t count = 0;
    };

    bool enabled_ = false;
    std::vector<Entry> entries_; // ascending by position
};

} // namespace zi::shell
