/*
 * Holds the fixed list of white-balance controls, each row tying a control id to a register and
 * bitfield, and converts between register numbers and the text shown for them. Rows are addressed
 * by their position in kRows: one function gives the positions of a page, another collects the
 * positions of the default set. AwbValueText and ParseAwbEntry use the same scale for each kind in
 * opposite directions, so a change to one needs the matching change in the other. Nothing here is
 * mutable, and no order of calls is needed.
 */
#include "pages/soc_awb_table.h"

#include "shell/text_helpers.h"

#include <cmath>
#include <cstring>

namespace zi::pages {

namespace {

constexpr AwbKind kCheck = AwbKind::Check;
constexpr AwbKind kInverted = AwbKind::InvertedCheck;
constexpr AwbKind kInt = AwbKind::Integer;
constexpr AwbKind kGain = AwbKind::Gain128;
constexpr AwbKind kFrac = AwbKind::Fraction256;
constexpr AwbKind kRadio = AwbKind::Radio;

// Row order matters, because kPages and SocAwbDefaultRows refer to rows by position: an inserted
// row shifts the later ones, and both must follow. The ids 4388, 4398 and 4399 each occur twice,
// on different pages, so an id names a row only together with its page. Radio rows that share a
// bitfield differ in the fifth column, 1 to 3 for AWB_ZONE_DENSITY_ARG and 0 to 3 for REL_LIMIT. A
// list shorter than kSocAwbRowCount would still compile and leave the last rows without names.
constexpr SocAwbControl kRows[kSocAwbRowCount] = {
    // "White Balance"
    {4363, kCheck, "MODE_CONTROL", "AUTO_WHITE_BALANCE", 0, false},
    {4364, kInverted, "MODE_CONTROL", "COLOR_PROCESSING", 0, false},
    {3346, kCheck, "MODE_CONTROL", "MANUAL_WHITE_BALANCE", 0, false},
    {4365, kCheck, "MODE_CONTROL", "AWB_MATRIX_CONTROL", 0, false},
    {4374, kGain, "R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_R", 0, false},
    {4375, kGain, "R_B_GAIN_MANUAL_WB", "R_B_GAIN_MANUAL_WB_B", 0, false},
    {4379, kGain, "AWB_RED_LIMIT", "AWB_RED_LOWER_LIMIT", 0, false},
    {4380, kGain, "AWB_RED_LIMIT", "AWB_RED_UPPER_LIMIT", 0, false},
    {4381, kGain, "AWB_BLUE_LIMIT", "AWB_BLUE_LOWER_LIMIT", 0, false},
    {4382, kGain, "AWB_BLUE_LIMIT", "AWB_BLUE_UPPER_LIMIT", 0, false},
    {4377, kGain, "MATRIX_ADJ_LIMITS", "MATRIX_LOWER_LIMIT", 0, false},
    {4378, kGain, "MATRIX_ADJ_LIMITS", "MATRIX_UPPER_LIMIT", 0, false},
    {3343, kFrac, "LUM_LIMITS_WB_STATS", "LUM_LOWER_LIMIT", 0, false},
    {4373, kFrac, "LUM_LIMITS_WB_STATS", "LUM_UPPER_LIMIT", 0, false},
    // "White Balance Advanced"
    {4400, kInt, "BOUND_AWB_WIN", "LEFT_BOUND_AWB_WIN", 0, false},
    {4401, kInt, "BOUND_AWB_WIN", "RIGHT_BOUND_AWB_WIN", 0, false},
    {4402, kInt, "BOUND_AWB_WIN", "TOP_BOUND_AWB_WIN", 0, false},
    {4403, kInt, "BOUND_AWB_WIN", "BOTTOM_BOUND_AWB_WIN", 0, false},
    {4404, kInt, "RED_AWB_MEASUREMENT", "NULL", 0, true},
    {4406, kInt, "LUMA_AWB_MEASUREMENT", "NULL", 0, true},
    {4405, kInt, "BLUE_AWB_MEASUREMENT", "NULL", 0, true},
    {4388, kInt, "AWB_POSITION", "NULL", 0, true},
    {4398, kGain, "AWB_RED_GAIN", "NULL", 0, true},
    {4399, kGain, "AWB_BLUE_GAIN", "NULL", 0, true},
    {4397, kGain, "AWB_R_B_GAIN_OFFSETS", "AWB_R_B_GAIN_OFFSET_R", 0, false},
    {4408, kGain, "AWB_R_B_GAIN_OFFSETS", "AWB_R_B_GAIN_OFFSET_B", 0, false},
    {4393, kInt, "AWB_ADVANCED_CONTROL_REG", "AWB_SPEED_FREG", 0, false},
    {4394, kInt, "AWB_ADVANCED_CONTROL_REG", "AWB_SPEED_GAIN", 0, false},
    // "White Balance Developer"
    {4383, kCheck, "AWB_ADVANCED_CONTROL_REG", "CCM_NORM_ENABLE", 0, false},
    {4384, kCheck, "AWB_ADVANCED_CONTROL_REG", "FORCE_MORE_OPENWB_ZONES", 0, false},
    {4386, kCheck, "AWB_ADVANCED_CONTROL_REG", "WB_KEEP_ZONES", 0, false},
    {4385, kCheck, "AWB_ADVANCED_CONTROL_REG", "SAT_NOSYNC", 0, false},
    {4387, kCheck, "AWB_ADVANCED_CONTROL_REG", "OPEN_GRAY_ZONES", 0, false},
    {4388, kCheck, "AWB_ADVANCED_CONTROL_REG", "AWB_ZONE_DENSITY_ALG", 0, false},
    {4390, kRadio, "AWB_ADVANCED_CONTROL_REG", "AWB_ZONE_DENSITY_ARG", 1, false},
    {4391, kRadio, "AWB_ADVANCED_CONTROL_REG", "AWB_ZONE_DENSITY_ARG", 2, false},
    {4392, kRadio, "AWB_ADVANCED_CONTROL_REG", "AWB_ZONE_DENSITY_ARG", 3, false},
    {4395, kGain, "AWB_WIDE_GATES", "UPPER_GATE", 0, false},
    {4396, kGain, "AWB_WIDE_GATES", "LOWER_GATE", 0, false},
    // "White Balance Developer Advanced"
    {4409, kInt, "AWB_INTERNAL_STATE_REG", "AWB_MIN_STD", 0, true},
    {4410, kInt, "AWB_INTERNAL_STATE_REG", "AWB_DONT_OPEN", 0, true},
    {4411, kInt, "AWB_INTERNAL_STATE_REG", "AWB_OPEN_GRAY", 0, true},
    {4412, kInt, "AWB_INTERNAL_STATE_REG", "AWB_ZONE_DECIMATION", 0, true},
    {4413, kInt, "AWB_INTERNAL_STATE_REG", "ZONE_SIZE", 0, true},
    {4407, kInt, "STD_LIM_MONO_ZONE", "MIN_OPEN_ZONES_FOR_WB", 0, false},
    {4398, kInt, "STD_LIM_MONO_ZONE", "LOW_LIMIT_STD", 0, false},
    {4399, kInt, "STD_LIM_MONO_ZONE", "UPPER_LIMIT_STD", 0, false},
    {3305, kRadio, "AWB_CR_CB_LIMITS", "REL_LIMIT", 0, false},
    {3291, kRadio, "AWB_CR_CB_LIMITS", "REL_LIMIT", 1, false},
    {4368, kRadio, "AWB_CR_CB_LIMITS", "REL_LIMIT", 2, false},
    {4369, kRadio, "AWB_CR_CB_LIMITS", "REL_LIMIT", 3, false},
    {4370, kInt, "AWB_CR_CB_LIMITS", "ABS_LIMIT", 0, false},
};

// Both ends are inclusive, and the four ranges follow each other without a gap from row 0 to row
// 51.
constexpr RowRange kPages[kSocAwbPageCount] = {{0, 13}, {14, 27}, {28, 38}, {39, 51}};

} // namespace

std::span<const SocAwbControl> SocAwbControlTable() {
    return kRows;
}

bool IsWholeRegister(const SocAwbControl& row) {
    // "NULL" is ordinary text used as a marker in the table, not a null pointer, so the characters
    // have to be compared.
    return std::strcmp(row.bitfield, "NULL") == 0;
}

RowRange SocAwbPageRows(int page) {
    // An unknown page gets 0 to -1, so a loop over the inclusive range runs zero times.
    return page >= 0 && page < kSocAwbPageCount ? kPages[page] : RowRange{0, -1};
}

// Rows 18 to 23 and 39 to 43 are left out in either case; they are exactly the rows whose last
// column is true. The result has 22 positions without internal state and 41 with it.
std::vector<int> SocAwbDefaultRows(bool hasInternalState) {
    std::vector<int> rows;
    const auto add = [&rows](int first, int last) {
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
    };
    add(0, 13);
    add(14, 17);
    add(24, 27);
    if (hasInternalState) {
        add(28, 38);
        add(44, 51);
    }
    return rows;
}

// A gain of 192 stands for 192 / 128 = 1.5, a fraction of 64 for 64 / 256 = 0.25. The remaining
// kinds print the raw number.
std::string AwbValueText(AwbKind kind, uint16_t value) {
    switch (kind) {
    case AwbKind::Gain128:
        return shell::FloatToString(static_cast<float>(value / 128.0), 1, 3);
    case AwbKind::Fraction256:
        return shell::FloatToString(static_cast<float>(value / 256.0), 0, 3);
    default:
        return std::to_string(value);
    }
}

// Entries that are not numbers, are negative or belong to a check or radio kind return with no
// value set. Entries that are too large are not refused but lowered to fieldMax.
AwbEntry ParseAwbEntry(AwbKind kind, std::string_view text, uint32_t fieldMax) {
    AwbEntry entry;
    double value = 0.0;
    if (kind == AwbKind::Integer) {
        const std::optional<int> number = shell::ParseIntStrict(text);
        if (!number)
            return entry;
        value = *number;
    } else if (kind == AwbKind::Gain128 || kind == AwbKind::Fraction256) {
        const std::optional<double> number = shell::ParseFractionStrict(text);
        if (!number)
            return entry;
        // Truncation keeps the largest step not above the typed number: a gain of 1.51 gives
        // 193.28 and so 193.
        value = std::trunc(*number * (kind == AwbKind::Gain128 ? 128.0 : 256.0));
    } else {
        return entry;
    }
    // This test comes after the scaling, so a tiny negative fraction that truncates to zero is
    // accepted as 0.
    if (value < 0.0)
        return entry;
    if (value > fieldMax) {
        // The flag tells the caller that the stored number differs from the typed one: a gain of
        // 3.0 is 384, which a fieldMax of 255 turns into 255.
        entry.limited = true;
        value = fieldMax;
    }
    entry.value = static_cast<uint32_t>(value);
    return entry;
}

} // namespace zi::pages
