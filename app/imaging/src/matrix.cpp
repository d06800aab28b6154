/*
 * Keeps float matrices in one flat buffer and builds on them a 3x3 colour matrix that is scaled,
 * normalised, blended and applied to integer RGB triples. Arithmetic runs in double and is rounded
 * to float when stored. The compound operators do the work; the free operators copy an operand and
 * call them. Assignment copies elements without resizing, so operands of different sizes leave the
 * target as it was.
 */
#include "imaging/matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A negative count becomes 0, since cast to size_t it would ask for a huge buffer.
int Dimension(int n) {
    return std::max(n, 0);
}

constexpr double kLumaRow[3] = {0.299, 0.587, 0.114};

} // namespace

// Starts as the identity. The buffer length is computed from rows and cols, so the class must
// declare both before values_.
CMatrix::CMatrix(int rowCount, int colCount)
    : rows(Dimension(rowCount)), cols(Dimension(colCount)),
      values_(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0f) {
    for (int i = 0; i < std::min(rows, cols); ++i)
        (*this)[i][i] = 1.0f;
}

// A null pointer leaves the identity; otherwise values must hold at least rows * cols floats, as
// the copy length comes from the matrix.
CMatrix::CMatrix(int rowCount, int colCount, const float* values) : CMatrix(rowCount, colCount) {
    if (values)
        std::copy_n(values, values_.size(), values_.begin());
}

CMatrix& CMatrix::operator=(const float* values) {
    if (values)
        std::copy_n(values, values_.size(), values_.begin());
    return *this;
}

CMatrix& CMatrix::operator=(const CMatrix& other) {
    if (this != &other && rows == other.rows && cols == other.cols)
        values_ = other.values_;
    return *this;
}

CMatrix CMatrix::operator-() const {
    CMatrix result(*this);
    for (float& v : result.values_)
        v = static_cast<float>(-static_cast<double>(v));
    return result;
}

CMatrix CMatrix::operator+() const {
    return *this;
}

CMatrix& CMatrix::operator+=(const CMatrix& other) {
    if (rows != other.rows || cols != other.cols)
        return *this;
    for (size_t i = 0; i < values_.size(); ++i) {
        values_[i] = static_cast<float>(double{values_[i]} + double{other.values_[i]});
    }
    return *this;
}

CMatrix& CMatrix::operator-=(const CMatrix& other) {
    if (rows != other.rows || cols != other.cols)
        return *this;
    for (size_t i = 0; i < values_.size(); ++i) {
        values_[i] = static_cast<float>(double{values_[i]} - double{other.values_[i]});
    }
    return *this;
}

CMatrix& CMatrix::operator*=(float factor) {
    for (float& v : values_)
        v = static_cast<float>(double{v} * double{factor});
    return *this;
}

CMatrix& CMatrix::operator/=(float f) {
    const double reciprocal = 1.0 / double{f};
    for (float& v : values_)
        v = static_cast<float>(double{v} * reciprocal);
    return *this;
}

// Squares are summed in double, where even the largest float squared does not overflow.
double CMatrix::Norm() const {
    double sum = 0.0;
    for (float v : values_)
        sum += double{v} * double{v};
    return std::sqrt(sum);
}

CMatrix operator-(const CMatrix& a, const CMatrix& b) {
    CMatrix result(a);
    result -= b;
    return result;
}

CMatrix operator*(const CMatrix& m, float factor) {
    CMatrix result(m);
    result *= factor;
    return result;
}

CMatrixCC::CMatrixCC() : CMatrix(3, 3) {}

CMatrixCC::CMatrixCC(const float* values) : CMatrix(3, 3, values) {}

CMatrixCC::CMatrixCC(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                     float m21, float m22)
    : CMatrixCC() {
    const float values[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    CMatrix::operator=(values);
}

CMatrixCC::CMatrixCC(const CMatrixCC& other) : CMatrix(other) {}

// Only a 3x3 source is taken over; with another size the base assignment does nothing and the
// identity stays.
CMatrixCC::CMatrixCC(const CMatrix& other) : CMatrixCC() {
    CMatrix::operator=(other);
}

CMatrixCC& CMatrixCC::operator=(const CMatrixCC& other) {
    CMatrix::operator=(other);
    return *this;
}

// ApplyCCMatrix forms output i from row i, so scaling a row applies a gain to that output channel.
void CMatrixCC::MultRGB(float r, float g, float b) {
    const double gains[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            (*this)[i][j] = static_cast<float>((*this)[i][j] * gains[i]);
    }
}

// Divides all nine elements by the middle row's sum, so that row adds up to 1 and the rows keep
// their proportions: a middle row of 0.5, 1, 0.5 halves the whole matrix. Without force, sums of
// 0.3 or less, negative ones included, change nothing.
void CMatrixCC::NormalizeCC(bool force) {
    const double sum = double{(*this)[1][0]} + double{(*this)[1][1]} + double{(*this)[1][2]};
    // Compared at the matrix's own precision: a row whose float elements add up to 0.3 counts
    // as 0.3, not as the hair above it that the float values carry.
    if (!(static_cast<float>(sum) > 0.3f || force))
        return;
    // Force does not override this: such a sum would spread infinities or NaN through the matrix.
    if (sum == 0.0 || !std::isfinite(sum))
        return;
    const double reciprocal = 1.0 / sum;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            (*this)[i][j] = static_cast<float>((*this)[i][j] * reciprocal);
    }
}

// Moves each row towards the luma weights: s = 1 changes nothing, s = 0 makes all three outputs
// the same grey, and s above 1 moves away from grey. For the identity and s = 0.5, element [0][0]
// becomes 0.5 + 0.5 * 0.299 = 0.6495.
void CMatrixCC::InterpolateSat(float s) {
    const double keep = s;
    const double luma = 1.0 - keep;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            (*this)[i][j] = static_cast<float>(keep * (*this)[i][j] + luma * kLumaRow[j]);
        }
    }
}

void CMatrixCC::ApplyCCMatrix(int* r, int* g, int* b) const {
    if (!r || !g || !b)
        return;
    // The results overwrite the inputs, so all three are read before the first write.
    const double in[3] = {double(*r), double(*g), double(*b)};
    int* out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        const double sum = (*this)[i][0] * in[0] + (*this)[i][1] * in[1] + (*this)[i][2] * in[2];
        // Converting NaN or an out-of-range double to int is undefined, hence the NaN test and the
        // clamp before the cast. Fractions drop towards zero: 2.9 gives 2, -2.9 gives -2.
        constexpr double kLow = std::numeric_limits<int>::min();
        constexpr double kHigh = std::numeric_limits<int>::max();
        *out[i] = std::isnan(sum) ? 0 : static_cast<int>(std::trunc(std::clamp(sum, kLow, kHigh)));
    }
}

// t is not clamped, so values outside 0 to 1 extrapolate. From 1 to 3 with t = 0.25 gives 1.5.
CMatrixCC CMatrixCC::Blend(const CMatrixCC& other, float t) const {
    CMatrixCC result(*this);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double from = (*this)[i][j];
            result[i][j] = static_cast<float>(from + (double{other[i][j]} - from) * double{t});
        }
    }
    return result;
}
