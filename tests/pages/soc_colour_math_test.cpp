/*
 * Checks the conversions between settings as a user sees them and the integer codes behind them:
 * gamma knees and tables, saturation, frame rates, matrix coefficients and white balance entries,
 * plus the rules for which pages fit a chip family. Most tests run a conversion forwards and then
 * backwards, or compare it with numbers worked out by hand; the knee test uses an independent
 * formula instead. The tests share no state and can run in any order. ASSERT is used where later
 * lines depend on a size or an accepted result, EXPECT elsewhere.
 */
#include "pages/page_table.h"
#include "pages/soc_awb_table.h"
#include "pages/soc_colour_math.h"

#include "zidlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using namespace zi::pages;

// The knee curve written out from its definition: x = 16, 32, 64, ..., 896.
GammaKnees oracleKnees(double gamma, double scale, double offset) {
    // The last input equals the 896 in the divisor, so its fraction is exactly 1 and the last knee
    // equals scale for every gamma. The result is floored, not rounded, and the comparison with
    // ComputeGammaKnees is exact, so both must truncate alike.
    const double inputs[] = {16, 32, 64, 128, 256, 384, 512, 640, 768, 896};
    GammaKnees knees{};
    for (int k = 0; k < 10; ++k) {
        const double fraction = (inputs[k] - offset) / (896.0 - offset);
        knees[k] = static_cast<int>(std::floor(scale * std::pow(fraction, gamma)));
    }
    return knees;
}

TEST(GammaKnees, BothRangesAndTheFamilySixOffset) {
    struct Case {
        double gamma;
        bool full;
        int family;
        double scale;
        double offset;
    };
    // Limited range scales to 224 and full range to 254. Only the ZI_S102_SOC rows carry an offset
    // of 16, and each range is tried with and without it.
    const Case cases[] = {
        {0.45, false, ZI_S108_SOC, 224, 0}, {0.45, true, ZI_S108_SOC, 254, 0},
        {1.00, false, ZI_S104_SOC, 224, 0}, {1.00, true, ZI_S105_SOC, 254, 0},
        {0.45, true, ZI_S102_SOC, 254, 16}, {1.00, false, ZI_S102_SOC, 224, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gamma << " full " << c.full << " family " << c.family);
        const GammaKnees knees = ComputeGammaKnees(c.gamma, c.full, c.family);
        EXPECT_EQ(knees, oracleKnees(c.gamma, c.scale, c.offset));
        EXPECT_EQ(knees[9], c.full ? 254 : 224);
        // With offset 16 the first input gives (16 - 16) / 880 = 0, so the curve starts at zero
        // whatever the gamma.
        if (c.family == ZI_S102_SOC) {
            EXPECT_EQ(knees[0], 0);
        }
    }
    // Gamma 1.00 limited: a straight line, 224 x 16 / 896 = 4 at the first knee.
    EXPECT_EQ(ComputeGammaKnees(1.0, false, ZI_S108_SOC)[0], 4);
    // The fifth input is 256, so the straight line gives 224 x 256 / 896 = 64.
    EXPECT_EQ(ComputeGammaKnees(1.0, false, ZI_S108_SOC)[4], 64);
}

TEST(GammaKnees, EveryGammaIsRecognisedAndForeignKneesAreNot) {
    // g20 counts gamma in steps of 0.05, so 8 to 24 covers 0.40 to 1.20. Getting every step back
    // also proves that no two steps share the same ten knees within one family and range; if they
    // did, one of them would be read back as the other.
    for (int family : {ZI_S102_SOC, ZI_S104_SOC, ZI_S108_SOC})
        for (bool full : {false, true})
            for (int g20 = 8; g20 <= 24; ++g20) {
                const GammaKnees knees = ComputeGammaKnees(g20 * 0.05, full, family);
                EXPECT_EQ(RecogniseGamma(knees, full, family), g20)
                    << family << " " << full << " " << g20;
            }
    // The knees the sensor descriptions start with (0x1B00, 0x4C2E, 0x9878, 0xC4B0, 0xE0D4).
    const GammaKnees defaults = {0x00, 0x1B, 0x2E, 0x4C, 0x78, 0x98, 0xB0, 0xC4, 0xD4, 0xE0};
    // These knees end at 0xE0, which is 224, just as computed limited knees do, so matching the
    // end point alone is not enough to recognise a gamma.
    EXPECT_FALSE(RecogniseGamma(defaults, false, ZI_S108_SOC));
    EXPECT_EQ(kGammaNotFoundSlider, 12);
    EXPECT_EQ(GammaText(9), "0.45");
    // The limited knees are not those of full range.
    EXPECT_FALSE(RecogniseGamma(ComputeGammaKnees(0.45, true, ZI_S108_SOC), false, ZI_S108_SOC));
}

TEST(FullGammaTable, EndsAndMonotone) {
    for (int g20 : {8, 9, 20, 24}) {
        const std::vector<uint16_t> table = FullGammaTable(g20 * 0.05);
        // Entry i belongs to address i + 2, so 223 entries cover addresses 2 to 224. The size must
        // hold before front() and back() are called, since both are undefined on an empty vector.
        ASSERT_EQ(table.size(), 223u);
        EXPECT_EQ(table.back(), 224);
        EXPECT_GE(table.front(), 2);
        for (size_t i = 1; i < table.size(); ++i)
            EXPECT_GE(table[i], table[i - 1]) << g20 << " at " << i;
    }
    // Gamma 1.00 maps every address onto itself; 0.45 at address 2: 224 x (2/224)^0.45 = 26.8.
    const std::vector<uint16_t> straight = FullGammaTable(1.0);
    for (size_t i = 0; i < straight.size(); ++i)
        EXPECT_EQ(straight[i], i + 2);
    // 26.8 becomes 27, so this table rounds to nearest, unlike the knees, which are floored.
    EXPECT_EQ(FullGammaTable(0.45).front(), 27);
    EXPECT_EQ(FullGammaTable(1.2).front(), 2); // 0.77 held at the table's floor
}

TEST(OutputRange, BothRangesAndAnyOtherMix) {
    // The result has three states: limited, full and unrecognised. Comparing with a filled
    // optional matters, because testing it as a condition would only show that some range was
    // found, not which one.
    EXPECT_EQ(RecogniseOutputRange(16, 16, 240), std::optional<bool>(false));
    EXPECT_EQ(RecogniseOutputRange(0, 1, 255), std::optional<bool>(true));
    EXPECT_EQ(RecogniseOutputRange(0, 16, 240), std::nullopt);
}

TEST(Saturation, BothFamiliesBothWays) {
    const char* texts[] = {"b/w", "25%", "37.5%", "50%", "75%", "100%", "150%"};
    // The codes do not follow the slider order: 100% is 0 and codes rise as saturation falls to
    // 25% at 4, but 150% is 5 and b/w is 6. A formula such as 5 - position, which works for
    // ZI_S101_SOC below, would fail here.
    const int others[] = {6, 4, 3, 2, 1, 0, 5};
    for (int position = 0; position <= 6; ++position) {
        EXPECT_STREQ(SaturationText(position), texts[position]);
        EXPECT_EQ(SaturationValueOf(position, ZI_S108_SOC), others[position]);
        EXPECT_EQ(SaturationPositionOf(others[position], ZI_S108_SOC), position);
    }
    // Code 7 reads back as b/w just like 6, so reading is not one to one: 7 gives position 0,
    // which is written as 6.
    EXPECT_EQ(SaturationPositionOf(7, ZI_S108_SOC), 0);
    EXPECT_EQ(SaturationSliderMax(ZI_S101_SOC), 5);
    EXPECT_EQ(SaturationSliderMax(ZI_S104_SOC), 6);
    for (int position = 0; position <= 5; ++position) {
        EXPECT_EQ(SaturationValueOf(position, ZI_S101_SOC), 5 - position);
        EXPECT_EQ(SaturationPositionOf(5 - position, ZI_S101_SOC), position);
    }
}

TEST(FrameRates, ItemsAndReadBack) {
    EXPECT_STREQ(FrameRateItemText(4), "30 FPS");
    EXPECT_EQ(FrameRateHighLimitOf(4), 4);
    EXPECT_EQ(FrameRateLowLimitOf(4), 0);
    EXPECT_EQ(FrameRateHighLimitOf(1), 16);
    // Item 4 writes 0 as its low limit, yet both 0 and 4 read back as item 4. The high limit is
    // stricter: 0 matches no item there.
    EXPECT_EQ(FrameRateItemOfLowLimit(0), std::optional<int>(4));
    EXPECT_EQ(FrameRateItemOfLowLimit(4), std::optional<int>(4));
    EXPECT_EQ(FrameRateItemOfLowLimit(20), std::nullopt);
    EXPECT_EQ(FrameRateItemOfHighLimit(20), std::nullopt);
    EXPECT_EQ(FrameRateItemOfHighLimit(0), std::nullopt);
    EXPECT_EQ(FrameRateItemOfHighLimit(24), std::optional<int>(0));
}

TEST(MatrixCodec, WorkedExampleZeroAndLimits) {
    // Base and delta share one scale, and a coefficient is the magnitude times 16 x 2^scale. Scale
    // 3 gives 1.5 x 128 = 192 and 0.25 x 128 = 32; scale 4 would need 384 for the base, more than
    // 255. Signs are kept apart from the magnitudes.
    const MatrixEncoding example = EncodeMatrixCoefficient(1.5, -0.25, true);
    ASSERT_EQ(example.refusal, MatrixRefusal::None);
    EXPECT_EQ(example.form.scale, 3);
    EXPECT_EQ(example.form.baseCoef, 192);
    EXPECT_EQ(example.form.deltaCoef, 32);
    EXPECT_EQ(example.form.baseSign, 0);
    EXPECT_EQ(example.form.deltaSign, 1);
    const MatrixValues shown = DecodeMatrixCoefficient(example.form);
    EXPECT_EQ(MatrixValueText(shown.base), "1.500");
    EXPECT_EQ(MatrixValueText(shown.delta), "-0.250");
    // The delta is split evenly about the base: 1.5 + 0.125 for redRich and 1.5 - 0.125 for
    // blueRich, so a negative delta raises the red side.
    EXPECT_EQ(MatrixValueText(shown.redRich), "1.625");
    EXPECT_EQ(MatrixValueText(shown.blueRich), "1.375");

    const MatrixEncoding zero = EncodeMatrixCoefficient(0.0, 0.0, true);
    // Zero fits at any scale; the finest, 4, is expected, with a positive sign.
    EXPECT_EQ(zero.form.scale, 4);
    EXPECT_EQ(zero.form.baseCoef, 0);
    EXPECT_EQ(zero.form.baseSign, 0);

    // Even at scale 0, 16.0 x 16 = 256 is one more than the largest coefficient, 255. The limit
    // applies to base and delta alike, whatever the sign.
    EXPECT_EQ(EncodeMatrixCoefficient(16.0, 0.0, true).refusal, MatrixRefusal::TooLarge);
    EXPECT_EQ(EncodeMatrixCoefficient(0.0, -16.0, true).refusal, MatrixRefusal::TooLarge);
    EXPECT_EQ(EncodeMatrixCoefficient(-0.5, 0.0, false).refusal, MatrixRefusal::NoNegativeK1);
    // With the last argument false only a negative base is refused; a negative delta is still
    // accepted.
    EXPECT_EQ(EncodeMatrixCoefficient(0.5, -0.5, false).refusal, MatrixRefusal::None);
    const MatrixEncoding big = EncodeMatrixCoefficient(15.9, 0.0, true);
    ASSERT_EQ(big.refusal, MatrixRefusal::None);
    EXPECT_EQ(big.form.scale, 0);
    EXPECT_EQ(big.form.baseCoef, 254); // 15.9 x 16 = 254.4, truncated

    const MatrixNames k6 = MatrixNamesOf(6);
    EXPECT_EQ(k6.scaleReg, "BASE_MATRIX_SCALE_K6_K9");
    EXPECT_EQ(k6.deltaCoefReg, "DELTA_MATRIX_COEF_D6");
    EXPECT_EQ(MatrixNamesOf(5).scaleReg, "BASE_MATRIX_SCALE_K1_K5");
}

TEST(SocAwbTable, RowsPagesAndDefaultOrder) {
    const auto table = SocAwbControlTable();
    // The fixed indexes below reach into this table, so a wrong row count must stop the test
    // first.
    ASSERT_EQ(table.size(), 52u);
    EXPECT_EQ(table[4].kind, AwbKind::Gain128);
    EXPECT_STREQ(table[4].bitfield, "R_B_GAIN_MANUAL_WB_R");
    EXPECT_EQ(table[1].kind, AwbKind::InvertedCheck);
    EXPECT_EQ(table[47].radioValue, 0u);
    EXPECT_EQ(table[50].radioValue, 3u);
    EXPECT_TRUE(IsWholeRegister(table[21]));
    // Ids are unique within a page.
    for (int page = 0; page < kSocAwbPageCount; ++page) {
        // The set is rebuilt for each page, so the same id may appear on two different pages. The
        // row range includes its last row.
        std::set<uint32_t> ids;
        const RowRange rows = SocAwbPageRows(page);
        for (int row = rows.first; row <= rows.last; ++row)
            EXPECT_TRUE(ids.insert(table[row].controlId).second) << row;
    }
    EXPECT_EQ(SocAwbPageRows(3).last, 51);
    const std::vector<int> basic = SocAwbDefaultRows(false);
    ASSERT_EQ(basic.size(), 22u);
    EXPECT_EQ(basic[14], 14);
    // Position and row number agree up to 14 but not at 18, which holds row 24: the default order
    // skips rows, so a position must not be used as a row index.
    EXPECT_EQ(basic[18], 24);
    const std::vector<int> all = SocAwbDefaultRows(true);
    ASSERT_EQ(all.size(), 22u + 11u + 8u);
    EXPECT_EQ(all.back(), 51);
    for (int row : all)
        EXPECT_FALSE(table[row].readOnly) << row;
}

TEST(SocAwbEntry, KindsShowAndReadStrictly) {
    EXPECT_EQ(ParseAwbEntry(AwbKind::Gain128, "1.5", 255).value, std::optional<uint32_t>(192));
    EXPECT_EQ(AwbValueText(AwbKind::Gain128, 160), "1.250");
    EXPECT_EQ(ParseAwbEntry(AwbKind::Fraction256, "0.5", 255).value, std::optional<uint32_t>(128));
    EXPECT_EQ(AwbValueText(AwbKind::Fraction256, 64), "0.250");
    // 3.0 x 128 = 384 exceeds the maximum, so the entry is held at 255 and flagged as limited.
    // Negative or malformed text yields no value at all, which callers must tell apart from a
    // limited one.
    const AwbEntry big = ParseAwbEntry(AwbKind::Gain128, "3.0", 255);
    EXPECT_EQ(big.value, std::optional<uint32_t>(255));
    EXPECT_TRUE(big.limited);
    EXPECT_FALSE(ParseAwbEntry(AwbKind::Gain128, "-1", 255).value);
    EXPECT_FALSE(ParseAwbEntry(AwbKind::Integer, "12abc", 15).value);
    EXPECT_FALSE(ParseAwbEntry(AwbKind::Gain128, "abc", 255).value);
    // Surrounding spaces are accepted, while trailing letters, as in 12abc, refuse the whole
    // entry.
    EXPECT_EQ(ParseAwbEntry(AwbKind::Integer, " 12 ", 15).value, std::optional<uint32_t>(12));
    EXPECT_TRUE(ParseAwbEntry(AwbKind::Integer, "20", 15).limited);
    EXPECT_EQ(AwbValueText(AwbKind::Integer, 7), "7");
}

TEST(SocPageRules, ColourPagesWhiteBalanceAndDeveloperPages) {
    EXPECT_TRUE(SocColourPageFits(true, 0));
    EXPECT_FALSE(SocColourPageFits(true, 1));
    EXPECT_FALSE(SocColourPageFits(false, 0));
    EXPECT_TRUE(SocWhiteBalancePageFits(ZI_S108_SOC));
    EXPECT_FALSE(SocWhiteBalancePageFits(ZI_S105_SOC));
    EXPECT_TRUE(SocWhiteBalanceDeveloperPageFits(ZI_S108_SOC, 1, true));
    // This call and the next each change one argument of the accepted call, showing that both
    // conditions are needed together.
    EXPECT_FALSE(SocWhiteBalanceDeveloperPageFits(ZI_S108_SOC, 1, false));
    EXPECT_FALSE(SocWhiteBalanceDeveloperPageFits(ZI_S108_SOC, 0, true));
}

} // namespace
