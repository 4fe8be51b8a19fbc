#pragma once
// Dense matrices and vectors with compile-time maximum size, so the simplex
// geometry allocates nothing. Stored row by row with the current column count
// as stride.
#include <cmath>

#include "zy/zycontainers/ZyAssert.h"

// Determinant by LU with partial pivoting on an n × n row-major array; perm
// receives the row order. Returns 0.0 at once on an exactly zero pivot.
inline double luDeterminant(int n, int* perm, double* a) {
    for (int i = 0; i < n; ++i) perm[i] = i;
    int swaps = 0;
    double det = 1.0;
    for (int c = 0; c < n; ++c) {
        int best = c;
        double bestAbs = std::fabs(a[perm[c] * n + c]);
        for (int i = c + 1; i < n; ++i) {
            const double v = std::fabs(a[perm[i] * n + c]);
            if (v > bestAbs) {
                bestAbs = v;
                best = i;
            }
        }
        if (best != c) {
            const int t = perm[c];
            perm[c] = perm[best];
            perm[best] = t;
            ++swaps;
        }
        const int p = perm[c];
        const double pivot = a[p * n + c];
        det = det * pivot;
        if (pivot == 0.0) return 0.0;
        const double m = -1.0 / pivot;
        for (int i = c + 1; i < n; ++i) {
            const int r = perm[i];
            const double f = m * a[r * n + c];
            for (int k = c + 1; k < n; ++k) a[r * n + k] += f * a[p * n + k];
            a[r * n + c] = -f;
        }
    }
    return (swaps & 1) ? -det : det;
}

template <int maxDim>
class ZyMaxDimVector {
public:
    explicit ZyMaxDimVector(int n = maxDim) : size_(n) {}
    double& operator()(int i) { return data_[i]; }
    double operator()(int i) const { return data_[i]; }
    double& operator[](int i) { return data_[i]; }
    double operator[](int i) const { return data_[i]; }
    int getSize() const { return size_; }
    double* data() { return data_; }

private:
    double data_[maxDim];
    int size_;
};

template <int maxDim>
class ZyMaxDimMatrix {
public:
    explicit ZyMaxDimMatrix(int n) : ZyMaxDimMatrix(n, n) {}
    ZyMaxDimMatrix(int rows, int cols) : rows_(rows), cols_(cols) {
        ZY_ASSERT(rows <= maxDim && cols <= maxDim);
    }

    double& operator()(int r, int c) { return data_[r * cols_ + c]; }
    double operator()(int r, int c) const { return data_[r * cols_ + c]; }
    int getRows() const { return rows_; }
    int getCols() const { return cols_; }
    bool isSquare() const { return rows_ == cols_; }

    // Overwrites the matrix with its LU factors.
    double luDeterminant(int* perm) { return ::luDeterminant(cols_, perm, data_); }

    // False when not square or the LU determinant is exactly 0.0.
    bool solve(const double* b, double* x) {
        if (!isSquare()) return false;
        const int n = cols_;
        int perm[maxDim];
        if (luDeterminant(perm) == 0.0) return false;
        double y[maxDim];
        for (int i = 0; i < n; ++i) {
            double s = b[perm[i]];
            for (int j = 0; j < i; ++j) s -= data_[perm[i] * n + j] * y[j];
            y[i] = s;
        }
        for (int i = n - 1; i >= 0; --i) {
            double s = y[i];
            for (int j = i + 1; j < n; ++j) s -= data_[perm[i] * n + j] * x[j];
            x[i] = s / data_[perm[i] * n + i];
        }
        return true;
    }

    // Laplace expansion over a linked list of free columns; no copies of minors.
    double determinant() const {
        int next[maxDim + 1];
        int* link = next + 1;  // link[-1] is the head
        link[-1] = 0;
        for (int i = 0; i < cols_; ++i) link[i] = i + 1;
        return expand(0, link);
    }

    // Expansion along row 0, keeping the signed minors: v[c] = (-1)^c minor(0, c).
    template <class Vec>
    double determinantAndCofactors(Vec& v) const {
        const int n = cols_;
        if (n == 1) {
            v[0] = 1.0;
            return (*this)(0, 0);
        }
        int next[maxDim + 1];
        int* link = next + 1;
        link[-1] = 0;
        for (int i = 0; i < n; ++i) link[i] = i + 1;
        double det = 0.0;
        int prev = -1, t = 0;
        for (int c = link[-1]; c < n; prev = c, c = link[c], ++t) {
            link[prev] = link[c];
            const double minor = expand(1, link);
            link[prev] = c;
            v[c] = (t & 1) ? -minor : minor;
            det += v[c] * (*this)(0, c);
        }
        return det;
    }

private:
    double expand(int r, int* link) const {
        const int n = cols_;
        if (r == n - 1) return (*this)(r, link[-1]);
        if (r == n - 2) {
            const int c1 = link[-1], c2 = link[c1];
            return (*this)(r, c1) * (*this)(r + 1, c2) - (*this)(r, c2) * (*this)(r + 1, c1);
        }
        double sum = 0.0;
        int prev = -1, t = 0;
        for (int c = link[-1]; c < n; prev = c, c = link[c], ++t) {
            link[prev] = link[c];
            const double sub = (*this)(r, c) * expand(r + 1, link);
            link[prev] = c;
            sum += (t & 1) ? -sub : sub;
        }
        return sum;
    }

    int rows_;
    int cols_;
    double data_[maxDim * maxDim];
};
