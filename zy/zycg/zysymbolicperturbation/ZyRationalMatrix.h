#pragma once
// Small dense exact matrices and vectors over ZyRational, and the perturbed
// determinant: for A, B n × n with B invertible,
//   det(A + εB) = (-1)^n · det(B) · det(M - εI),  M = -B⁻¹A,
// whose characteristic polynomial comes from the Faddeev–LeVerrier recurrence.
#include <vector>

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zydatatypes/ZyRational.h"

class ZyRationalVector {
public:
    ZyRationalVector() = default;
    explicit ZyRationalVector(int n) { resize(n); }
    ZyRationalVector(const ZyRationalVector&) = default;
    ZyRationalVector& operator=(const ZyRationalVector&) = default;

    // A new array of n default elements when n differs from the size.
    void resize(int n) {
        if (n == size_) return;
        elements_.clear();
        elements_.shrink_to_fit();
        elements_.resize(n);
        size_ = n;
    }
    int getSize() const { return size_; }
    ZyRational& operator()(int i) { return elements_[i]; }
    const ZyRational& operator()(int i) const { return elements_[i]; }
    ZyRational& operator[](int i) { return elements_[i]; }
    const ZyRational& operator[](int i) const { return elements_[i]; }

    void scale(const ZyRational& s) {
        for (ZyRational& e : elements_) ZyRational::multiply(s, e, e);
    }
    void negate() {
        for (ZyRational& e : elements_) e.negate();
    }

private:
    std::vector<ZyRational> elements_;
    int size_ = 0;
};

class ZyRationalMatrix {
public:
    ZyRationalMatrix() = default;
    explicit ZyRationalMatrix(int n) { resize(n, n); }
    ZyRationalMatrix(const ZyRationalMatrix& o) { *this = o; }
    ZyRationalMatrix& operator=(const ZyRationalMatrix& o) {
        if (this == &o) return *this;
        resize(o.rows_, o.cols_);
        for (int i = 0; i < rows_ * cols_; ++i) elements_[i] = o.elements_[i];
        return *this;
    }

    // Reallocates only when more elements are needed; contents afterwards are
    // unspecified (users write what they read).
    void resize(int r, int c) {
        if (static_cast<std::size_t>(r) * c > elements_.size()) {
            elements_.clear();
            elements_.shrink_to_fit();
            elements_.resize(static_cast<std::size_t>(r) * c);
        }
        rows_ = r;
        cols_ = c;
    }
    void resize(int n) { resize(n, n); }

    int getRows() const { return rows_; }
    int getCols() const { return cols_; }
    bool isSquare() const { return rows_ == cols_; }
    ZyRational& operator()(int i, int j) { return elements_[i * cols_ + j]; }
    const ZyRational& operator()(int i, int j) const { return elements_[i * cols_ + j]; }

    ZyRational trace() const {
        ZyRational t;
        for (int i = 0; i < rows_ && i < cols_; ++i) ZyRational::add(t, (*this)(i, i), t);
        return t;
    }

    // result = this · other (result must be another object).
    void multiply(const ZyRationalMatrix& other, ZyRationalMatrix& result) const {
        result.resize(rows_, other.cols_);
        ZyRational p;
        for (int i = 0; i < rows_; ++i)
            for (int j = 0; j < other.cols_; ++j) {
                ZyRational s;
                for (int k = 0; k < cols_; ++k) {
                    ZyRational::multiply((*this)(i, k), other(k, j), p);
                    ZyRational::add(s, p, s);
                }
                result(i, j) = s;
            }
    }

    // Exact determinant by Laplace expansion over a linked list of free
    // columns; 0 for a matrix that is not square.
    ZyRational determinant() const {
        if (!isSquare() || rows_ == 0) return ZyRational();
        std::vector<int> link(cols_ + 1);
        for (int i = 0; i <= cols_; ++i) link[i] = i;  // link[c + 1]: column after c
        ZyRational d;
        expand(0, link.data(), d);
        return d;
    }

    // Determinant and the signed cofactors of row 0 (cofactors must hold n entries).
    ZyRational determinantWithCofactors(ZyRationalVector& cofactors) const {
        const int n = cols_;
        ZyRational det;
        if (n == 1) {
            cofactors[0] = ZyRational(1.0);
            return (*this)(0, 0);
        }
        std::vector<int> link(n + 1);
        for (int i = 0; i <= n; ++i) link[i] = i;
        int prev = -1, t = 0;
        ZyRational minor, p;
        for (int c = link[0]; c < n; ++t) {
            const int removed = swapLink(link.data(), prev);
            expand(1, link.data(), minor);
            swapLink(link.data(), removed);  // restore
            if (t & 1) minor.negate();
            cofactors[c] = minor;
            ZyRational::multiply((*this)(0, c), minor, p);
            ZyRational::add(det, p, det);
            prev = c;
            c = link[c + 1];
        }
        return det;
    }

    // Exact LU factors of this matrix (first nonzero pivot) with the row
    // permutation, and the determinant (0 when no pivot is found).
    void luDecompose(ZyRationalMatrix& LU, ZyRational& det, int* perm) const {
        const int n = rows_;
        LU = *this;
        det = ZyRational(1.0);
        int swaps = 0;
        for (int i = 0; i < n; ++i) perm[i] = i;
        ZyRational factor, p;
        for (int k = 0; k < n; ++k) {
            int j = k;
            while (j < n && LU(perm[j], k).signOf() == 0) ++j;
            if (j == n) {
                det = ZyRational();
                return;
            }
            if (perm[j] != perm[k]) {
                const int t = perm[j];
                perm[j] = perm[k];
                perm[k] = t;
                ++swaps;
            }
            const ZyRational& pivot = LU(perm[k], k);
            ZyRational::multiply(det, pivot, det);
            for (int i = k + 1; i < n; ++i) {
                ZyRational::divide(LU(perm[i], k), pivot, factor);
                for (int m = k + 1; m < n; ++m) {
                    ZyRational::multiply(factor, LU(perm[k], m), p);
                    ZyRational::subtract(LU(perm[i], m), p, LU(perm[i], m));
                }
                LU(perm[i], k) = factor;
            }
        }
        if (swaps & 1) det.negate();
    }

    // Solves with the factors of luDecompose (this is the LU matrix).
    void luSolve(const int* perm, const ZyRationalVector& b, ZyRationalVector& x) const {
        const int n = rows_;
        std::vector<ZyRational> y(n);
        ZyRational p;
        for (int i = 0; i < n; ++i) {
            y[i] = b[perm[i]];
            for (int j = 0; j < i; ++j) {
                ZyRational::multiply((*this)(perm[i], j), y[j], p);
                ZyRational::subtract(y[i], p, y[i]);
            }
        }
        for (int i = n - 1; i >= 0; --i) {
            ZyRational s = y[i];
            for (int j = i + 1; j < n; ++j) {
                ZyRational::multiply((*this)(perm[i], j), x[j], p);
                ZyRational::subtract(s, p, s);
            }
            ZyRational::divide(s, (*this)(perm[i], i), x[i]);
        }
    }

    // Coefficients c[j] of λ^j in det(M - λI) for j < n (c must hold n
    // entries); returns the leading coefficient (-1)^n.
    int characteristicPolynomial(ZyRationalVector& c) const {
        const int n = rows_;
        ZyRationalMatrix Q = *this, T;
        c[n - 1] = trace();
        for (int i = 2; i <= n; ++i) {
            for (int d = 0; d < n; ++d) ZyRational::subtract(Q(d, d), c[n - i + 1], Q(d, d));
            multiply(Q, T);
            Q = T;
            ZyRational::divide(Q.trace(), ZyRational(static_cast<double>(i)), c[n - i]);
        }
        if (n % 2 == 0) {
            for (int j = 0; j < n; ++j) c[j].negate();
            return 1;
        }
        return -1;
    }

private:
    // Unlinks the column after prev (or relinks it when applied to the
    // column it returned): link[prev + 1] is the column after prev.
    static int swapLink(int* link, int prev) {
        const int c = link[prev + 1];
        link[prev + 1] = link[c + 1];
        link[c + 1] = prev;
        return c;
    }

    void expand(int r, int* link, ZyRational& out) const {
        const int n = cols_;
        if (r == n - 1) {
            out = (*this)(r, link[0]);
            return;
        }
        if (r == n - 2) {
            const int c1 = link[0], c2 = link[c1 + 1];
            ZyRational a, b;
            ZyRational::multiply((*this)(r, c1), (*this)(r + 1, c2), a);
            ZyRational::multiply((*this)(r, c2), (*this)(r + 1, c1), b);
            ZyRational::subtract(a, b, out);
            return;
        }
        ZyRational sum, sub, p;
        int prev = -1, t = 0;
        for (int c = link[0]; c < n; ++t) {
            const int removed = swapLink(link, prev);
            expand(r + 1, link, sub);
            swapLink(link, removed);
            ZyRational::multiply((*this)(r, c), sub, p);
            if (t & 1)
                ZyRational::subtract(sum, p, sum);
            else
                ZyRational::add(sum, p, sum);
            prev = c;
            c = link[c + 1];
        }
        out = sum;
    }

    std::vector<ZyRational> elements_;
    int rows_ = 0;
    int cols_ = 0;
};
