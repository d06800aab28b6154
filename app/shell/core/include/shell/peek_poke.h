// The fields of the peek-and-poke panel without widgets: the ship (bus) address, the register
// address and the value, read in the panel's number format (0 hexadecimal, 1 decimal) with the
// strict readers, and written back as they will be used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zi::shell {

struct PeekPokeTexts {
    std::string ship;
    std::string reg;
    std::string value;
};

struct PeekPokeAccess {
    uint8_t ship = 0;
    uint8_t reg = 0;
    uint16_t value = 0;
};

struct PeekPokeFields {
    // What to access; nullopt when a field was refused (problem says which and why).
    std::optional<PeekPokeAccess> access;
    std::string problem;
    // The fields as they are used: an empty or zero ship address replaced by the sensor's, the
    // register address kept to its low byte, the value (when read) to 16 bits.
    PeekPokeTexts shown;
};

// Reads the fields for "Get" (withValue false: the value field is left as it is) or "Set".
PeekPokeFields ReadPeekPokeFields(int format, const PeekPokeTexts& texts, bool withValue,
                                  uint8_t sensorShipAddress);

// "Hex/Dec": the three fields read in `format` and written in the other one (ship address and
// value as 16 bits, the register address as 8 bits; an empty field stays empty). nullopt, with
// problem set, when a field is not a number in `format`.
std::optional<PeekPokeTexts> SwitchPeekPokeFormat(int format, const PeekPokeTexts& texts,
                                                  std::string& problem);

// The other number format.
int OtherNumberFormat(int format);

} // namespace zi::shell
