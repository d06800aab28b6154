// The "Lens Correction::Lens Buddy" page without its widgets: the on-chip lens registers of the
// SOC families 8, 10 and 14 knee by knee. Knee k runs from -1 (the start value, unsigned
// 0..255) to the orientation's count - 2 (a signed byte, -128..127); five consecutive knees are
// shown at a time.
#pragma once

#include "pages/sensor_control_core.h"

#include <array>
#include <optional>
#include <string>

namespace zi::pages {

struct LensBuddyLayout {
    const char* enableRegister;
    const char* enableField;
    const char* scaleRegister;
    const char* scaleField;
    const char* cornerRegister;
    const char* cornerField;
    int horizontalCount; // knees with the start value
    int verticalCount;
};
// Nothing for a family without the page.
std::optional<LensBuddyLayout> LensBuddyLayoutOf(int family);

inline constexpr int kLensBuddySlots = 5;

struct LensKneeRegister {
    std::string reg;
    std::string field;
};
// The register and bitfield of knee k (-1 .. 10) of a channel (0 red, 1 green, 2 blue) and
// orientation; nothing where the table has no register (vertical knees 9 and 10).
std::optional<LensKneeRegister> LensKneeRegisterOf(int channel, bool vertical, int k);

// Slider positions 0..255, up is larger: 127 - v for a knee, 255 - v for the start value.
int LensKneeSliderPosition(int k, int value);
int LensKneeValueOfSlider(int k, int position);
// A value kept within -128..127 (0..255 for the start value).
int ClampLensKnee(int k, int value);
// The first knee the window may show for a count: the five slots end at the last knee.
int LensBuddyLastFirstKnee(int count);

// Combo entries: text and the bitfield value.
struct LensBuddyChoice {
    const char* text;
    int value;
};
inline constexpr std::array<LensBuddyChoice, 4> kLensScaleChoices = {
    {{"3 Low*", 3}, {"2 Med", 2}, {"1 High", 1}, {"0 HIGH", 0}}};
inline constexpr std::array<LensBuddyChoice, 4> kLensCornerChoices = {
    {{"0 Low", 0}, {"1 Med*", 1}, {"2 High", 2}, {"3 HIGH", 3}}};

// The registers of the page: the knee reads and writes for the checked colours.
class LensBuddy {
public:
    explicit LensBuddy(SensorControlCore& core) : core_(core) {}

    std::array<bool, 3> colour = {true, true, true};
    bool vertical = false;

    // The first checked colour's knee k (0 with none checked or a failed read).
    int ReadKnee(int k);
    // Writes v into every checked colour's knee k, as the field's low byte (a negative knee is
    // its two's complement); each write inside pause and sync hold.
    void WriteKnee(int k, int value);
    // The up-down: v = knee + step, kept within the knee's range, written; gives v.
    int StepKnee(int k, int step);

private:
    SensorControlCore& core_;
};

} // namespace zi::pages
