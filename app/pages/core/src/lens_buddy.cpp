/*
 * Finds the registers and bitfields of the lens correction's knees and reads, writes and steps
 * them for the selected colours and orientation. Knees are numbered from -1, the initial value, to
 * 10, and LensKneeRegisterOf translates such a number for one colour. LensBuddy reads from the
 * first selected colour but writes to every selected one that has a register.
 */
#include "pages/lens_buddy.h"

#include "zidlib.h"

#include <algorithm>

namespace zi::pages {

namespace {

// Indexed by channel, in the same order as the colour selection of LensBuddy.
constexpr const char* kColours[3] = {"RED", "GREEN", "BLUE"};
// By k + 1: the register suffix of each orientation (null: none) and the bitfield suffix.
struct KneeRow {
    const char* horizontal;
    const char* vertical;
    const char* field;
};
// Neighbouring knees often share a register, and the pairing can differ by orientation: KNEE_5 is
// in "5" horizontally but in "5_6" vertically.
constexpr KneeRow kKneeRows[12] = {
    {"0", "0", "INITIAL"},    {"0", "0", "KNEE_0"},       {"1_2", "1_2", "KNEE_1"},
    {"1_2", "1_2", "KNEE_2"}, {"3_4", "3_4", "KNEE_3"},   {"3_4", "3_4", "KNEE_4"},
    {"5", "5_6", "KNEE_5"},   {"6_7", "5_6", "KNEE_6"},   {"6_7", "7_8", "KNEE_7"},
    {"8_9", "7_8", "KNEE_8"}, {"8_9", nullptr, "KNEE_9"}, {"10", nullptr, "KNEE_10"},
};

} // namespace

std::optional<LensBuddyLayout> LensBuddyLayoutOf(int family) {
    switch (family) {
    case ZI_S104_SOC:
        return LensBuddyLayout{"FORMAT_CONTROL",
                               "LENS_CORRECTION",
                               "LENS_CORR_CONTROL",
                               "SCALE_FACTOR",
                               "LENS_CORR_CONTROL",
                               "SCALE_COEFF",
                               7,
                               6};
    case ZI_S105_SOC:
        return LensBuddyLayout{"MODE_CONTROL",
                               "LENS_CORRECTION",
                               "LENS_ADJ_PARAM_0_5",
                               "KX_KY",
                               "LENS_ADJ_PARAM_0_5",
                               "KXY",
                               7,
                               6};
    case ZI_S108_SOC:
        return LensBuddyLayout{"MODE_CONTROL",
                               "LENS_CORRECTION",
                               "LENS_ADJ_PARAM_0_5",
                               "KX_KY",
                               "LENS_ADJ_PARAM_0_5",
                               "KXY",
                               12,
                               10};
    default:
        return std::nullopt;
    }
}

std::optional<LensKneeRegister> LensKneeRegisterOf(int channel, bool vertical, int k) {
    if (channel < 0 || channel > 2 || k < -1 || k > 10)
        return std::nullopt;
    // Channel 1, vertical and k = 2 lead to row 3, hence LENS_ADJ_VERT_GREEN_1_2 with the field
    // GREEN_KNEE_2.
    const KneeRow& row = kKneeRows[k + 1];
    const char* suffix = vertical ? row.vertical : row.horizontal;
    if (suffix == nullptr)
        return std::nullopt;
    const std::string colour = kColours[channel];
    return LensKneeRegister{std::string("LENS_ADJ_") + (vertical ? "VERT_" : "HORIZ_") + colour +
                                "_" + suffix,
                            colour + "_" + row.field};
}

// The slider runs backwards, with the largest value at position 0. A knee of 127 is at 0 and one
// of -128 at 255, so both kinds span 0 to 255.
int LensKneeSliderPosition(int k, int value) {
    return (k < 0 ? 255 : 127) - value;
}

// The same subtraction undoes itself, so the two functions must keep using the same constants.
int LensKneeValueOfSlider(int k, int position) {
    return (k < 0 ? 255 : 127) - position;
}

// The initial value is an unsigned byte, the knees are signed ones.
int ClampLensKnee(int k, int value) {
    return k < 0 ? std::clamp(value, 0, 255) : std::clamp(value, -128, 127);
}

// A count of 12 gives 6 and one of 7 gives 1; small counts stop at -1, the lowest knee number.
int LensBuddyLastFirstKnee(int count) {
    return std::max(-1, count - 6);
}

// The first selected colour speaks for all. The result is 0 when no colour is selected, the
// orientation lacks this knee or the read fails.
int LensBuddy::ReadKnee(int k) {
    for (int channel = 0; channel < 3; ++channel) {
        if (!colour[static_cast<size_t>(channel)])
            continue;
        const std::optional<LensKneeRegister> knee = LensKneeRegisterOf(channel, vertical, k);
        if (!knee)
            return 0;
        const int value =
            core_.ReadBitfield(knee->reg.c_str(), knee->field.c_str(), true).value_or(0);
        // A knee's byte is sign-extended, so 0xFB reads as -5; the initial value stays between 0
        // and 255.
        return k < 0 ? value : static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
    }
    return 0;
}

void LensBuddy::WriteKnee(int k, int value) {
    for (int channel = 0; channel < 3; ++channel) {
        if (!colour[static_cast<size_t>(channel)])
            continue;
        const std::optional<LensKneeRegister> knee = LensKneeRegisterOf(channel, vertical, k);
        // A knee missing in this orientation is passed over without a write.
        if (!knee)
            continue;
        PauseGuard pause(core_);
        SyncHoldGuard hold(core_);
        // The field holds the byte: -5 is 0xFB, never the field's maximum.
        core_.WriteBitfield(knee->reg.c_str(), knee->field.c_str(),
                            static_cast<uint32_t>(value) & 0xFFu);
    }
}

// The new value starts from the first selected colour and goes to all of them, so colours that
// differed before become equal. At the limit it stays put: 127 plus 1 remains 127.
int LensBuddy::StepKnee(int k, int step) {
    const int value = ClampLensKnee(k, ReadKnee(k) + step);
    WriteKnee(k, value);
    return value;
}

} // namespace zi::pages
