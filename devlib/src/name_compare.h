// Register and bitfield names are compared ignoring case everywhere in the library (only the
// export zi_FindBitfield compares bitfield names exactly). Names are plain ASCII; the compare
// does not depend on the process locale.
#ifndef ZI_NAME_COMPARE_H
#define ZI_NAME_COMPARE_H

#include <string_view>

#include "zidlib.h"

namespace zi {

constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool namesEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           namesEqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Index of the first register (in file order) named `name` ignoring case, or -1.
inline int findRegisterIndex(const zi_sensor_t* sensor, std::string_view name) {
    if (sensor == nullptr || sensor->regs == nullptr)
        return -1;
    for (int i = 0; i < sensor->num_regs; ++i) {
        if (namesEqualIgnoringCase(sensor->regs[i].unique_desc, name))
            return i;
    }
    return -1;
}

} // namespace zi

#endif // ZI_NAME_COMPARE_H
