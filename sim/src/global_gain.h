// The global gain register of a sensor with colour gains ("Writes all four colour gains at
// once"): a write of it puts its value into each colour gain register the sensor has, and the
// picture follows those.
#pragma once

#include "described_register.h"
#include "register_file.h"

#include <string>
#include <vector>

namespace zi::sim {

class GlobalGain {
public:
    explicit GlobalGain(const zi_sensor_t& sensor);
    // After the write of a register at (page, address): a global gain write reaches the colour
    // gains.
    void registerWritten(RegisterFile& registers, uint16_t page, uint8_t address) const;

private:
    Located global_;
    std::vector<Located> colourGains_;
};

} // namespace zi::sim
