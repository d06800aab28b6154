// A register of the sensor's description, copied so that a model can tell which register a write
// at (page, address) reaches: the description itself does not outlive the board's creation.
#pragma once

#include "zidlib.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zi::sim {

struct Located {
    bool present = false;
    std::string name;
    uint16_t page = 0;
    uint8_t address = 0;
    std::vector<std::pair<std::string, uint16_t>> fields;

    uint16_t mask(const char* field) const;
    bool at(uint16_t writtenPage, uint8_t writtenAddress) const {
        return present && address == writtenAddress && page == writtenPage;
    }
};

// The first register of that name (ignoring case); not present when the description lacks it.
Located locate(const zi_sensor_t& sensor, const char* name);

} // namespace zi::sim
