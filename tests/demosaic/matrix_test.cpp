// CMatrix and CMatrixCC arithmetic, and the built-in colour matrices with the family -> set rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "imaging/builtin_matrices.h"
#include "imaging/matrix.h"
#include "zidlib.h"

namespace {

// Elements are listed row by row. The size check has to come first: a failed ASSERT_EQ returns
// from this helper, so the iterator can't run past the list, though the calling test carries on.
void ExpectMatrix(const CMatrix& m, std::initializer_list<float> values) {
    ASSERT_EQ(static_cast<size_t>(m.rows * m.cols), values.size());
    auto it = values.begin();
    for (int i = 0; i < m.rows; ++i) {
        for (int j = 0; j < m.cols; ++j, ++it)
            EXPECT_FLOAT_EQ(m[i][j], *it) << i << "," << j;
    }
}

// Draws nine values from the caller's generator and advances it, so successive calls give
// different matrices. The range takes in negative values and values above 1.
CMatrixCC RandomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-2.0f, 3.0f);
    float v[9];
    for (float& x : v)
        x = value(rng);
    return CMatrixCC(v);
}

} // namespace

TEST(Matrix, ShapesAndAssignment) {
    // A new matrix has ones where row equals column, even when it isn't square: 2 x 3 reads 1 0 0
    // / 0 1 0.
    ExpectMatrix(CMatrix(2, 3), {1, 0, 0, 0, 1, 0});
    ExpectMatrix(CMatrix(3, 2), {1, 0, 0, 1, 0, 0});
    EXPECT_EQ(CMatrix(-1, 4).Norm(), 0.0); // an empty matrix

    const float values[4] = {1, 2, 3, 4};
    CMatrix small(2, 2, values);
    CMatrix big(3, 3);
    // Now 5 on the diagonal and 0 elsewhere, so any element leaking into small would show.
    big *= 5.0f;
    small = big; // shapes differ: unchanged
    ExpectMatrix(small, {1, 2, 3, 4});
    small += big; // no elements to pair with: unchanged, nothing read past big's shape either way
    small -= CMatrix(1, 1);
    ExpectMatrix(small, {1, 2, 3, 4});

    CMatrix other(2, 2);
    other = small; // same shape: copied, and a deep copy
    // Changes the source after the copy: with shared storage, other would read 2, 4, 6, 8.
    small *= 2.0f;
    ExpectMatrix(other, {1, 2, 3, 4});
    ExpectMatrix(-other, {-1, -2, -3, -4});
    // The subtracted matrix is the identity, so only the diagonal drops: 1 - 1 = 0 and 4 - 1 = 3.
    ExpectMatrix(other - CMatrix(2, 2), {0, 2, 3, 3});
    ExpectMatrix(other * 0.5f, {0.5f, 1, 1.5f, 2});
    other /= 4.0f;
    ExpectMatrix(other, {0.25f, 0.5f, 0.75f, 1});
    other = values;
    ExpectMatrix(other, {1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(CMatrixCC().Norm(), std::sqrt(3.0));
    // Square root of the sum of squares: 1 + 4 + 9 + 16 = 30.
    EXPECT_DOUBLE_EQ(CMatrix(2, 2, values).Norm(), std::sqrt(30.0));
}

TEST(MatrixCC, NormalizeAndGains) {
    struct Case {
        float greenRow[3];
        bool force;
        float expectedScale; // every element is multiplied by this
    };
    const Case cases[] = {
        {{0.1f, 0.1f, 0.1f}, false, 1.0f},    // sum 0.3 is not above 0.3: unchanged
        {{0.5f, 1.0f, 0.5f}, false, 0.5f},    // sum 2: halved
        {{0.1f, 0.1f, 0.1f}, true, 1 / 0.3f}, // forced
        {{1.0f, -1.0f, 0.0f}, true, 1.0f},    // sum 0: left as it is, no infinities
    };
    for (const Case& c : cases) {
        // The outer rows hold 2, 1 and 4 so that scaling only the green row would be noticed. In
        // the halved case they must become 1, 0.5 and 2.
        CMatrixCC m(2, 0, 1, c.greenRow[0], c.greenRow[1], c.greenRow[2], 0, 4, 0);
        const CMatrixCC before(m);
        m.NormalizeCC(c.force);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(m[i][j], before[i][j] * c.expectedScale, 1e-5) << i << "," << j;
                EXPECT_TRUE(std::isfinite(m[i][j]));
            }
        }
    }
    CMatrixCC m;
    m.MultRGB(2, 3, 4);
    ExpectMatrix(m, {2, 0, 0, 0, 3, 0, 0, 0, 4});
}

TEST(MatrixCC, SaturationInterpolation) {
    std::mt19937 rng(7);
    for (int n = 0; n < 20; ++n) {
        const CMatrixCC original = RandomMatrix(rng);
        CMatrixCC same(original);
        same.InterpolateSat(1.0f);
        CMatrixCC grey(original);
        grey.InterpolateSat(0.0f);
        CMatrixCC half(original);
        half.InterpolateSat(0.5f);
        // The weights add up to 1 and are indexed by column. At saturation 0 every row equals
        // them, so red, green and blue all come out as the same luma. At 0.5 an element of 1 in
        // column 0 becomes 0.6495.
        const double luma[3] = {0.299, 0.587, 0.114};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(same[i][j], original[i][j]);
                EXPECT_FLOAT_EQ(grey[i][j], static_cast<float>(luma[j]));
                EXPECT_NEAR(half[i][j], 0.5 * original[i][j] + 0.5 * luma[j], 1e-6);
            }
        }
    }
}

TEST(MatrixCC, ApplyTruncatesTowardZero) {
    // Values below 0 and above 255 must pass through: the method doesn't clamp to a pixel range.
    int r = 17, g = -5, b = 300;
    CMatrixCC().ApplyCCMatrix(&r, &g, &b);
    EXPECT_EQ(r, 17);
    EXPECT_EQ(g, -5);
    EXPECT_EQ(b, 300);

    const CMatrixCC m(0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0, 0, 0); // row sums 1.5 and -1.5
    // The sums are 4.5 and -4.5; flooring would give -5 for green. Green also needs the original
    // red: reading the already written 4 would give -5 too.
    r = g = b = 3;
    m.ApplyCCMatrix(&r, &g, &b);
    EXPECT_EQ(r, 4);
    EXPECT_EQ(g, -4);
    EXPECT_EQ(b, 0);

    const CMatrixCC huge(1e30f, 0, 0, 0, 1, 0, 0, 0, 1); // held within int, never undefined
    r = g = b = 1000;
    // Red reaches about 1e33, which a float can hold but an int can't. Converting that directly is
    // undefined in C++, so the result must saturate first.
    huge.ApplyCCMatrix(&r, &g, &b);
    EXPECT_EQ(r, std::numeric_limits<int>::max());
}

TEST(MatrixCC, BlendIsLinear) {
    const CMatrixCC a(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const CMatrixCC b(3, 2, 1, 0, 1, 2, 3, 4, 5);
    // The weight is the argument's share: the first element is 0.5 * 1 + 0.5 * 3 = 2, and weight 0
    // gives back a.
    const CMatrixCC mid = a.Blend(b, 0.5f);
    ExpectMatrix(mid, {2, 2, 2, 2, 3, 4, 5, 6, 7});
    ExpectMatrix(a.Blend(b, 0.0f), {1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// The sets as the calibration table gives them: each reference matrix identified by its first
// and last element, set by set in illuminant order.
TEST(BuiltinMatrices, SetsAndFamilies) {
    struct Corner {
        // Initialisers follow this order, with the centre element last: {1.3, 3.1, 1.5} means
        // m[1][1] is 1.5.
        float m00, m22, m11;
    };
    const Corner aInc{1.3f, 3.1f, 1.5f}, aFl{1.3f, 1.57f, 1.1f}, aFl1{1.227f, 3.094f, 2.461f},
        aSun{1.055f, 1.906f, 2.133f}, bInc{2.04f, 2.04f, 2.41f}, bFl{1.19f, 1.62f, 0.89f},
        bFl1{1.47f, 2.8f, 1.52f}, bSun{0.88f, 1.24f, 1.06f}, dInc{1.233262f, 5.229594f, 3.523649f},
        dFl{1.828804f, 2.791324f, 1.808159f}, dFl1{1.486004f, 5.34968f, 2.310025f},
        dSun{1.50131f, 1.85694f, 1.809596f}, eFl{1, 0.9f, 0.95f}, eInc{0.9f, 1.2f, 1.1f},
        eSun{1, 0.8f, 0.9f}, identity{1, 1, 1};
    // Rows are sets 1 to 5, columns are tags 0 to 3. The third set mixes matrices of the first
    // two.
    const Corner sets[5][4] = {
        {aInc, aFl, aFl1, aSun}, {bInc, bFl, bFl1, bSun},     {bInc, aFl1, bFl1, aSun},
        {dInc, dFl, dFl1, dSun}, {eInc, eFl, identity, eSun},
    };
    for (int set = 1; set <= 5; ++set) {
        for (int tag = 0; tag < 4; ++tag) {
            const CMatrixCC& m = *imaging::ReferenceMatrixSet(set)[static_cast<size_t>(tag)];
            const Corner& expected = sets[set - 1][tag];
            // Exact comparison works because the values are stored constants with no arithmetic
            // applied.
            EXPECT_EQ(m[0][0], expected.m00) << "set " << set << " tag " << tag;
            EXPECT_EQ(m[2][2], expected.m22) << "set " << set << " tag " << tag;
            EXPECT_EQ(m[1][1], expected.m11) << "set " << set << " tag " << tag;
        }
    }
    // Checks all nine elements of one matrix, since the diagonals above can't reveal a swapped or
    // transposed off-diagonal value.
    const CMatrixCC& dInc2 = *imaging::ReferenceMatrixSet(4)[0];
    ExpectMatrix(dInc2, {1.233262f, 0.668535f, -0.891797f, -0.509548f, 3.523649f, -1.374529f,
                         -0.972061f, -1.2486f, 5.229594f});
    ExpectMatrix(imaging::IdentityMatrix(), {1, 0, 0, 0, 1, 0, 0, 0, 1});

    // Indexed by family number: family 7 uses set 2 and family 8 uses set 3. Passing true
    // overrides the family and selects set 5.
    const int expectedSet[18] = {4, 4, 4, 1, 1, 4, 4, 2, 3, 1, 1, 1, 1, 1, 1, 1, 4, 1};
    for (int family = 0; family < 18; ++family) {
        EXPECT_EQ(imaging::ReferenceSetForFamily(family, false), expectedSet[family]) << family;
        EXPECT_EQ(imaging::ReferenceSetForFamily(family, true), 5) << family;
    }
    // Numbers outside the table, on either side, fall back to set 4.
    EXPECT_EQ(imaging::ReferenceSetForFamily(99, false), 4);
    EXPECT_EQ(imaging::ReferenceSetForFamily(-1, false), 4);
}
