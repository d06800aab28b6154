#pragma once

// Small value classes for colour work: CMatrix, a rows x cols matrix of floats with element-wise
// arithmetic, and CMatrixCC, the 3 x 3 colour-correction matrix whose row i makes output channel
// i (0 red, 1 green, 2 blue) from the input (red, green, blue). Arithmetic runs in double
// precision and is stored back as float.

#include <cstddef>
#include <vector>

class CMatrix {
public:
    // Identity pattern: 1 where row == column, else 0 (also for non-square shapes). A negative
    // count gives an empty dimension.
    CMatrix(int rows, int cols);
    // From rows x cols values in row order; null values leave the identity pattern.
    CMatrix(int rows, int cols, const float* values);
    CMatrix(const CMatrix& other) = default;
    ~CMatrix() = default;

    // Overwrites every element from rows x cols values in row order; the shape stays.
    CMatrix& operator=(const float* values);
    // Copies the values only when both shapes are equal; otherwise the target stays unchanged.
    CMatrix& operator=(const CMatrix& other);

    CMatrix operator-() const;
    CMatrix operator+() const;
    // Element-wise; with different shapes the target stays unchanged (there is nothing to pair
    // the elements outside the other matrix with).
    CMatrix& operator+=(const CMatrix& other);
    CMatrix& operator-=(const CMatrix& other);
    CMatrix& operator*=(float factor);
    // Every element times 1/f, the reciprocal computed once in double precision.
    CMatrix& operator/=(float f);

    // Frobenius norm, summed in double precision; 0 for an empty matrix.
    double Norm() const;

    int Rows() const { return rows; }
    int Cols() const { return cols; }
    // Element [row][column]; the caller keeps within the shape.
    float* operator[](int row) {
        return values_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols);
    }
    const float* operator[](int row) const {
        return values_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols);
    }

    const int rows;
    const int cols;

private:
    std::vector<float> values_; // row order
};

// Copy of a minus b (a's shape; a itself when the shapes differ) and copy of m times a factor.
CMatrix operator-(const CMatrix& a, const CMatrix& b);
CMatrix operator*(const CMatrix& m, float factor);

class CMatrixCC : public CMatrix {
public:
    CMatrixCC();
    explicit CMatrixCC(const float* values);
    CMatrixCC(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
              float m21, float m22);
    CMatrixCC(const CMatrixCC& other);
    // Deep copy of a 3 x 3 matrix; another shape gives the identity.
    explicit CMatrixCC(const CMatrix& other);
    CMatrixCC& operator=(const CMatrixCC& other);

    // Row 0 times r, row 1 times g, row 2 times b: the output channels get the gains.
    void MultRGB(float r, float g, float b);
    // Divides the matrix by the green row's sum when it is above 0.3, or always when force is
    // set; a sum of 0 (or one that is not finite) leaves the matrix as it is instead of filling
    // it with infinities.
    void NormalizeCC(bool force);
    // M = s M + (1 - s) L with every row of L (0.299, 0.587, 0.114): 1 keeps the matrix, 0 makes
    // it luma only, above 1 raises saturation.
    void InterpolateSat(float s);
    // (r, g, b) replaced by the matrix times them, each sum in double precision truncated toward
    // zero (and held within the int range).
    void ApplyCCMatrix(int* r, int* g, int* b) const;

    // this + (other - this) x t, as the white balance blends two reference matrices.
    CMatrixCC Blend(const CMatrixCC& other, float t) const;
};
