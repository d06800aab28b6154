// How a family's on-chip lens-correction coefficients are spread over its registers.
#pragma once

namespace sensorctl {

struct CoefficientRegister {
    const char* suffix;
    int entries;
};

struct LensLayout {
    const char* scaleReg;
    const char* scaleField;
    const char* secondField;
    const CoefficientRegister* horizontal;
    int horizontalRegs;
    const CoefficientRegister* vertical;
    int verticalRegs;
};

// The short tables of the families with four horizontal and three vertical registers.
inline constexpr CoefficientRegister kShortLensHorizontal[] = {
    {"0", 2}, {"1_2", 2}, {"3_4", 2}, {"5", 1}};
inline constexpr CoefficientRegister kShortLensVertical[] = {{"0", 2}, {"1_2", 2}, {"3_4", 2}};

} // namespace sensorctl
