#pragma once
// Exact and symbolically perturbed orientation and power predicates over
// ZyRational, in dimension d = 2 or 3.
//
// Conventions (all determinants exact):
// - Lifted value of a weighted point: l(p) = p_1² + ... + p_d² - w.
// - Orientation of q against p_1..p_d: the sign of (-1)^(d+1) times the
//   (d+1) × (d+1) determinant with row 0 = (q, 1) and row i = (p_i, 1), the
//   convention of the floating orientation (positive beyond the facet, away
//   from the opposite vertex of a positively oriented simplex).
// - Simplex orientation o of p_0..p_d: sign of det[(p_r, 1)].
// - Power sign of weighted q against the simplex p_0..p_d: o · sign(Π), Π the
//   determinant with rows (p_r, l(p_r), 1) and last row (q, l(q), 1): +1 when q
//   is strictly inside the orthogonal sphere, -1 strictly outside.
// - Symbolic perturbation: the point with index k (positive, distinct within
//   one evaluation) moves to p + ε(k, k², ..., k^d). The perturbed sign is the
//   sign of the lowest-order nonzero coefficient in ε, so a nonzero exact
//   answer is never overridden, and it is never 0.
//
// Arguments: a point is an array of d rationals, a weighted point d + 1
// (coordinates, then weight); a facet or simplex is an array of row pointers.
// The routines only read their arguments. They share process-wide scratch
// objects and the rational reduction switch: not re-entrant.
#include "zy/zycg/zysymbolicperturbation/ZyRationalMatrix.h"
#include "zy/zycontainers/ZyArray.h"

namespace zy::detail::exact {

// Scratch storage shared by every call; created on first use, kept until exit.
struct Scratch {
    ZyArray<long> perm{0};
    ZyRationalMatrix A, B, LU, M, LU2;
    ZyRationalVector C, x, b, V, C2;
    ZyRational T, T2;
};
inline Scratch& scratch() {
    static Scratch s;
    return s;
}

inline int signOfInt(int v) { return (v > 0) - (v < 0); }

// k^e as an exact rational.
inline ZyRational power(int k, int e) {
    ZyLong v(1);
    for (int i = 0; i < e; ++i) ZyLong::multiply(v, k, v);
    return ZyRational(v);
}

}  // namespace zy::detail::exact

// det(A + εB) = (-1)^n · detB · (c_0 + c_1 ε + ... + c_(n-1) ε^(n-1) + lead · ε^n)
// for n × n A and invertible B; c receives n coefficients; returns lead =
// (-1)^n. Leaves the rational reduction switched on. A singular B (two equal
// indices) fails the assertion "det.signOf() != 0".
inline int perturbedDeterminant(const ZyRationalMatrix& A, const ZyRationalMatrix& B,
                                ZyRational& detB, ZyRationalVector& c) {
    zy::detail::exact::Scratch& s = zy::detail::exact::scratch();
    const int n = A.getRows();
    while (s.perm.getNum() < n) s.perm.add(0);
    std::vector<int> perm(n);
    ZyRational det;
    B.luDecompose(s.LU, det, perm.data());
    for (int i = 0; i < n; ++i) s.perm[i] = perm[i];
    ZY_ASSERT(det.signOf() != 0);
    detB = det;
    s.M.resize(n);
    s.x.resize(n);
    s.b.resize(n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) s.b[i] = A(i, j);
        s.LU.luSolve(perm.data(), s.b, s.x);
        for (int i = 0; i < n; ++i) {
            s.x[i].reduce();
            s.x[i].negate();
            s.M(i, j) = s.x[i];
        }
    }
    ZyRational::enableReduction();
    c.resize(n);
    return s.M.characteristicPolynomial(c);
}

// Exact orientation of q against the facet rows p[0..d-1]: -1, 0 or +1.
inline int ExactOrientationSign(int d, const ZyRational* q, const ZyRational* const* p) {
    zy::detail::exact::Scratch& s = zy::detail::exact::scratch();
    s.A.resize(d + 1);
    for (int c = 0; c < d; ++c) s.A(0, c) = q[c];
    s.A(0, d) = ZyRational(1.0);
    for (int i = 1; i <= d; ++i) {
        for (int c = 0; c < d; ++c) s.A(i, c) = p[i - 1][c];
        s.A(i, d) = ZyRational(1.0);
    }
    ZyRational::disableReduction();
    const int sign = s.A.determinant().signOf();
    return (d % 2 == 0) ? -sign : sign;
}

// Orientation of the perturbed points: -1 or +1, never 0. kq and k[] are the
// points' indices (handle + 1), positive and pairwise distinct.
inline int PerturbedOrientationSign(int d, const ZyRational* q, int kq, const ZyRational* const* p,
                                    const int* k) {
    using zy::detail::exact::power;
    zy::detail::exact::Scratch& s = zy::detail::exact::scratch();
    s.A.resize(d + 1);
    s.B.resize(d + 1);
    auto fillRow = [&](int row, const ZyRational* x, int idx) {
        s.A(row, 0) = ZyRational();
        for (int c = 0; c < d; ++c) s.A(row, c + 1) = x[c];
        for (int e = 0; e <= d; ++e) s.B(row, e) = power(idx, e);
    };
    fillRow(0, q, kq);
    for (int i = 1; i <= d; ++i) fillRow(i, p[i - 1], k[i - 1]);
    const int lead = perturbedDeterminant(s.A, s.B, s.T, s.C);
    int sign = 0;
    for (int j = 0; j <= d && sign == 0; ++j) sign = s.C[j].signOf();
    if (sign == 0) sign = lead;
    sign *= s.T.signOf();
    return (d % 2 == 1) ? -sign : sign;
}

// Perturbed orientation of the simplex p[0..d] (first d entries of each row):
// the sign of the perturbed det[(p_r(ε), 1)].
inline int PerturbedSimplexOrientation(int d, const ZyRational* const* p, const int* k) {
    const int sign = PerturbedOrientationSign(d, p[0], k[0], p + 1, k + 1);
    return (d % 2 == 0) ? -sign : sign;
}

namespace zy::detail::exact {

// Shared body of the weighted and the unweighted exact power sign.
inline int exactPower(int d, const ZyRational* q, const ZyRational* const* p, int& o,
                      bool weighted) {
    Scratch& s = scratch();
    s.A.resize(d + 2);
    s.x.resize(d + 2);
    ZyRational::disableReduction();
    ZyRational sq;
    auto fillRow = [&](int row, const ZyRational* x) {
        ZyRational lifted;
        if (weighted) lifted = -x[d];
        for (int c = 0; c < d; ++c) {
            s.A(row, c) = x[c];
            ZyRational::multiply(x[c], x[c], sq);
            ZyRational::add(lifted, sq, lifted);
        }
        s.A(row, d) = lifted;
        s.A(row, d + 1) = ZyRational(1.0);
    };
    fillRow(0, q);
    for (int r = 0; r <= d; ++r) fillRow(r + 1, p[r]);
    const ZyRational D = s.A.determinantWithCofactors(s.x);
    const ZyRational& cof = s.x[d];
    o = cof.signOf();
    if (d % 2 == 1) o = -o;
    if (o == 0) return 0;
    return -(D.signOf() * cof.signOf());
}

// Shared body of the weighted and the unweighted perturbed power sign.
inline int perturbedPower(int d, const ZyRational* q, int kq, const ZyRational* const* p,
                          const int* k, int o, bool flat, bool weighted) {
    Scratch& s = scratch();
    const int n = d + 2;
    int sign = 0;
    if (!flat) {
        s.A.resize(n);
        s.B.resize(n);
        ZyRational sq;
        auto fillRow = [&](int row, const ZyRational* x, int idx) {
            s.A(row, 0) = ZyRational();
            ZyRational lifted;
            if (weighted) lifted = -x[d];
            for (int c = 0; c < d; ++c) {
                s.A(row, c + 1) = x[c];
                ZyRational::multiply(x[c], x[c], sq);
                ZyRational::add(lifted, sq, lifted);
            }
            s.A(row, d + 1) = lifted;
            for (int e = 0; e <= d + 1; ++e) s.B(row, e) = power(idx, e);
        };
        fillRow(0, q, kq);
        for (int r = 0; r <= d; ++r) fillRow(r + 1, p[r], k[r]);
        const int lead = perturbedDeterminant(s.A, s.B, s.T, s.C);
        for (int j = 0; j <= d + 1 && sign == 0; ++j) sign = s.C[j].signOf();
        if (sign == 0) sign = lead;
        sign *= s.T.signOf();
        if (o == 0) o = PerturbedSimplexOrientation(d, p, k);
        if (d % 2 == 1) sign = -sign;
        if (o == -1) sign = -sign;
        return sign;
    }
    // Flat simplex: the lifted value of the moved point is quadratic in ε, so it
    // is split into two linear perturbed determinants (rows p_0..p_d, then q).
    s.A.resize(n);
    s.B.resize(n);
    s.V.resize(n);
    ZyRational t, sq;
    auto rowPoint = [&](int row) -> const ZyRational* { return row <= d ? p[row] : q; };
    auto rowIndex = [&](int row) { return row <= d ? k[row] : kq; };
    for (int row = 0; row < n; ++row) {
        const ZyRational* x = rowPoint(row);
        const int idx = rowIndex(row);
        s.A(row, 0) = ZyRational();
        s.B(row, 0) = ZyRational(1.0);
        ZyRational lin, quad;  // 2·(x·κ) - k^(d+1) - k^(d+2), and |κ|²
        for (int c = 0; c < d; ++c) {
            s.A(row, c + 1) = x[c];
            const ZyRational kp = power(idx, c + 1);
            s.B(row, c + 1) = kp;
            ZyRational::multiply(x[c], kp, t);
            ZyRational::add(lin, t, lin);
            ZyRational::add(lin, t, lin);
            ZyRational::multiply(kp, kp, sq);
            ZyRational::add(quad, sq, quad);
        }
        if (weighted) ZyRational::subtract(lin, power(idx, d + 1), lin);
        s.V[row] = power(idx, d + 2);
        ZyRational::subtract(lin, s.V[row], lin);
        s.A(row, d + 1) = lin;
        s.B(row, d + 1) = quad;
    }
    const int lead1 = perturbedDeterminant(s.A, s.B, s.T, s.C);
    for (int j = 0; j < n; ++j) ZyRational::multiply(s.C[j], s.T, s.C[j]);
    for (int row = 0; row < n; ++row) {
        const ZyRational* x = rowPoint(row);
        ZyRational lifted;
        if (weighted) lifted = -x[d];
        for (int c = 0; c < d; ++c) {
            ZyRational::multiply(x[c], x[c], sq);
            ZyRational::add(lifted, sq, lifted);
        }
        s.A(row, d + 1) = lifted;
        s.B(row, d + 1) = s.V[row];
    }
    const int lead2 = perturbedDeterminant(s.A, s.B, s.T2, s.C2);
    for (int j = 0; j < n; ++j) ZyRational::multiply(s.C2[j], s.T2, s.C2[j]);
    // Coefficients of (-1)^n (det(A2 + εB2) + ε det(A1 + εB1)).
    for (int i = 0; i <= n + 1 && sign == 0; ++i) {
        if (i == 0) {
            sign = s.C2[0].signOf();
        } else if (i < n) {
            ZyRational::add(s.C2[i], s.C[i - 1], t);
            sign = t.signOf();
        } else if (i == n) {
            ZyRational e = s.T2;
            if (lead2 < 0) e.negate();
            ZyRational::add(e, s.C[n - 1], t);
            sign = t.signOf();
        } else {
            sign = s.T.signOf() * lead1;
        }
    }
    if (o == 0) o = PerturbedSimplexOrientation(d, p, k);
    return o == -1 ? sign : -sign;
}

}  // namespace zy::detail::exact

// Exact power sign of weighted q against the simplex rows p[0..d]: -1, 0 or
// +1; o receives the exact simplex orientation (-1, 0, +1), and the answer is
// 0 when o is 0 or q lies exactly on the orthogonal sphere.
inline int ExactPowerSign(int d, const ZyRational* q, const ZyRational* const* p, int& o) {
    return zy::detail::exact::exactPower(d, q, p, o, true);
}

// Perturbed power sign, never 0. o: the simplex orientation when known (±1),
// 0 when not; flat selects the evaluation for a flat simplex, whose lifted
// values are those of the moved points with weights moved by ε·k^(d+1).
inline int PerturbedPowerSign(int d, const ZyRational* q, int kq, const ZyRational* const* p,
                              const int* k, int o, bool flat) {
    return zy::detail::exact::perturbedPower(d, q, kq, p, k, o, flat, true);
}

// The same two routines with every weight left out (lifted value |p|²).
inline int ExactPowerSignUnweighted(int d, const ZyRational* q, const ZyRational* const* p,
                                    int& o) {
    return zy::detail::exact::exactPower(d, q, p, o, false);
}
inline int PerturbedPowerSignUnweighted(int d, const ZyRational* q, int kq,
                                        const ZyRational* const* p, const int* k, int o,
                                        bool flat) {
    return zy::detail::exact::perturbedPower(d, q, kq, p, k, o, flat, false);
}
