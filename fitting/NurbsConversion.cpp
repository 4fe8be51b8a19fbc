#include "fitting/NurbsConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "fitting/FitRun.h"
#include "fitting/FitTriangle.h"
#include "fitting/FittingFiles.h"
#include "fitting/FittingState.h"
#include "fitting/IgesWriter.h"
#include "fitting/NurbsPatch.h"
#include "fitting/WorkAhead.h"
#include "numeric/bernpoly.h"
#include "numeric/linear_algebra.h"
#include "numeric/vector_geometry.h"
#include "surface/SurfaceState.h"

namespace orvex {

std::vector<EdgeRecord> edgedata;

namespace {

constexpr double kExportEps = 7.7e-5;

// The corners of edge e, in the order the adjustment walks it.
constexpr int kEdgeA[3] = {1, 0, 0};
constexpr int kEdgeB[3] = {2, 2, 1};

double Factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; ++i) f *= i;
    return f;
}

double IntPow(double x, int e) {
    double r = 1;
    for (int i = 0; i < e; ++i) r *= x;
    return r;
}

// BernsteinValue3 at one point b for many indices: the powers of b and the
// factorials are tabulated once, each formed by the very products IntPow and
// Factorial form, so every value is the one BernsteinValue3 returns.
class BernsteinAt {
public:
    static constexpr int kMaxDegree = 40;

    BernsteinAt(const double b[3], int degree) : degree_(std::min(degree, kMaxDegree)) {
        for (int c = 0; c < 3; ++c) {
            pw_[c][0] = 1;
            for (int e = 1; e <= degree_; ++e) pw_[c][e] = pw_[c][e - 1] * b[c];
            b_[c] = b[c];
        }
    }

    double operator()(int i, int j, int k, int deg) const {
        if (i < 0 || j < 0 || k < 0) return 0.0;
        if (deg > degree_ || i > degree_ || j > degree_ || k > degree_)
            return BernsteinValue3(i, j, k, b_[0], b_[1], b_[2], deg);
        return Fact(deg) / (Fact(i) * Fact(j) * Fact(k)) * pw_[0][i] * pw_[1][j] * pw_[2][k];
    }

private:
    static double Fact(int n) {
        static const auto table = [] {
            std::array<double, kMaxDegree + 1> t{};
            for (int i = 0; i <= kMaxDegree; ++i) t[i] = Factorial(i);
            return t;
        }();
        return table[n];
    }

    int degree_;
    double b_[3];
    double pw_[3][kMaxDegree + 1];
};

// The stored control point of a record next to corner x towards corner y.
const float* StoredField(const NurbPatchRecord& r, int x, int y) {
    if (x == 0) return y == 1 ? r.bn10 : r.bn01;
    if (x == 1) return y == 0 ? r.b1n0 : r.b0n1;
    return y == 0 ? r.b10n : r.b01n;
}

void UnitNormalOf(int vertex, float out[3]) {
    const float* n = SurfaceState.vertex_records[vertex].normal;
    const float l = std::sqrt(Dot3(n, n));
    for (int c = 0; c < 3; ++c) out[c] = l > 0 && std::isfinite(l) ? n[c] / l : 0.0f;
}

struct Corners {
    float P[3][3];
    float U[3][3];
};

Corners CornersOf(const TriangleRecord& tri) {
    Corners c;
    for (int k = 0; k < 3; ++k) {
        for (int x = 0; x < 3; ++x) c.P[k][x] = SurfaceState.vertex_records[tri.v[k]].coord[x];
        UnitNormalOf(tri.v[k], c.U[k]);
    }
    return c;
}

bool UsablePolynomial(const NurbPatchRecord* r) {
    return r && r->good == 1 && r->bezier && r->bezier->barydim == 2 && r->bezier->tensordim == 0 &&
           r->bezier->barydegree == FittingParams().nurbDegree;
}

// The net position (i, j) of the point with x at corner a, y at corner b
// and z at the third corner (a != b).
void Index3(int a, int b, int x, int y, int z, int& i, int& j) {
    int idx[3];
    idx[a] = x;
    idx[b] = y;
    idx[3 - a - b] = z;
    i = idx[0];
    j = idx[1];
}

void ToDouble(const float in[3], double out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = in[c];
}

// Inner corner basis of corner c at degree m, and its gradient in b.
void InnerCornerBasis(int c, int m, const BernsteinAt& bernstein, double& value, double grad[3]) {
    int idx[3] = {1, 1, 1};
    idx[c] = m - 2;
    value = bernstein(idx[0], idx[1], idx[2], m);
    for (int k = 0; k < 3; ++k) {
        int d[3] = {idx[0], idx[1], idx[2]};
        d[k] -= 1;
        grad[k] = m * bernstein(d[0], d[1], d[2], m - 1);
    }
}

// omega_e and its gradient in b.
void PairWeight(int e, double eps, const double b[3], double& value, double grad[3]) {
    const int i = kEdgeA[e], j = kEdgeB[e];
    value = b[i] * b[j] + eps / 2 * (b[i] * b[i] + b[j] * b[j]);
    grad[0] = grad[1] = grad[2] = 0;
    grad[i] = b[j] + eps * b[i];
    grad[j] = b[i] + eps * b[j];
}

// The blend term's numerator (3) and denominator, with their gradients.
void BlendTerm(double eps, const G1Net& net, const double b[3], double num[3], double gnum[3][3],
               double& den, double gden[3]) {
    double w[3], gw[3][3];
    den = 0;
    for (int k = 0; k < 3; ++k) gden[k] = 0;
    for (int e = 0; e < 3; ++e) {
        PairWeight(e, eps, b, w[e], gw[e]);
        den += w[e];
        for (int k = 0; k < 3; ++k) gden[k] += gw[e][k];
    }
    for (int x = 0; x < 3; ++x) {
        num[x] = 0;
        for (int k = 0; k < 3; ++k) gnum[x][k] = 0;
    }
    const BernsteinAt bernstein(b, net.m);
    for (int c = 0; c < 3; ++c) {
        double beta, gbeta[3];
        InnerCornerBasis(c, net.m, bernstein, beta, gbeta);
        for (int e = 0; e < 3; ++e) {
            if (e == c) continue;
            for (int x = 0; x < 3; ++x) {
                const double D = net.D[c][e][x];
                num[x] += beta * w[e] * D;
                for (int k = 0; k < 3; ++k) gnum[x][k] += (gbeta[k] * w[e] + beta * gw[e][k]) * D;
            }
        }
    }
}

void NetValue(const G1Net& net, const double b[3], double out[3]) {
    const int m = net.m;
    const BernsteinAt bernstein(b, m);
    out[0] = out[1] = out[2] = 0;
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= m - i; ++j) {
            const double B = bernstein(i, j, m - i - j, m);
            for (int c = 0; c < 3; ++c) out[c] += B * net.at(i, j)[c];
        }
}

// What the blended patch needs at one barycentric point apart from the net:
// the Bernstein values and the blend weights, formed by the very operations
// NetValue, NetDerivative and BlendTerm form them, so that the sums below
// give their values bit for bit. The display samples and the export's
// interpolation points are the same for every triangle of a conversion: their
// bases are formed once per degree instead of once per patch.
struct PointBasis {
    std::vector<double> B;   // B^m at (i, j), in NetValue's order
    std::vector<double> B1;  // B^(m-1) at (i, j), in NetDerivative's order
    double bw[3][3] = {};    // beta_c omega_e
    double g[3][3][3] = {};  // its gradient in b
    double den = 0, gden[3] = {};
};

void MakePointBasis(int m, double eps, const double b[3], PointBasis& p) {
    const BernsteinAt bernstein(b, m);
    p.B.clear();
    p.B1.clear();
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= m - i; ++j) p.B.push_back(bernstein(i, j, m - i - j, m));
    for (int i = 0; i <= m - 1; ++i)
        for (int j = 0; j <= m - 1 - i; ++j) p.B1.push_back(bernstein(i, j, m - 1 - i - j, m - 1));
    double w[3], gw[3][3];
    p.den = 0;
    for (int k = 0; k < 3; ++k) p.gden[k] = 0;
    for (int e = 0; e < 3; ++e) {
        PairWeight(e, eps, b, w[e], gw[e]);
        p.den += w[e];
        for (int k = 0; k < 3; ++k) p.gden[k] += gw[e][k];
    }
    for (int c = 0; c < 3; ++c) {
        double beta, gbeta[3];
        InnerCornerBasis(c, m, bernstein, beta, gbeta);
        for (int e = 0; e < 3; ++e) {
            p.bw[c][e] = beta * w[e];
            for (int k = 0; k < 3; ++k) p.g[c][e][k] = gbeta[k] * w[e] + beta * gw[e][k];
        }
    }
}

// NetValue with the point's basis.
void NetValueAt(const G1Net& net, const PointBasis& p, double out[3]) {
    const int m = net.m;
    out[0] = out[1] = out[2] = 0;
    const double* B = p.B.data();
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= m - i; ++j, ++B) {
            const double* R = net.at(i, j);
            for (int c = 0; c < 3; ++c) out[c] += *B * R[c];
        }
}

// NetDerivative with the point's basis.
void NetDerivativeAt(const G1Net& net, const PointBasis& p, const double dir[3], double out[3]) {
    const int m = net.m;
    out[0] = out[1] = out[2] = 0;
    const double* B = p.B1.data();
    for (int i = 0; i <= m - 1; ++i)
        for (int j = 0; j <= m - 1 - i; ++j, ++B)
            for (int c = 0; c < 3; ++c)
                out[c] += m * *B *
                          (dir[0] * net.at(i + 1, j)[c] + dir[1] * net.at(i, j + 1)[c] +
                           dir[2] * net.at(i, j)[c]);
}

// BlendTerm's numerator with the point's basis.
void BlendNumeratorAt(const G1Net& net, const PointBasis& p, double num[3]) {
    num[0] = num[1] = num[2] = 0;
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 3; ++e) {
            if (e == c) continue;
            for (int x = 0; x < 3; ++x) num[x] += p.bw[c][e] * net.D[c][e][x];
        }
}

// BlendTerm's numerator gradient with the point's basis.
void BlendGradientAt(const G1Net& net, const PointBasis& p, double gnum[3][3]) {
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) gnum[x][k] = 0;
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 3; ++e) {
            if (e == c) continue;
            for (int x = 0; x < 3; ++x) {
                const double D = net.D[c][e][x];
                for (int k = 0; k < 3; ++k) gnum[x][k] += p.g[c][e][k] * D;
            }
        }
}

// EvaluateBlendedPoint with the point's basis.
void BlendedPointAt(const G1Net& net, const PointBasis& p, double out[4]) {
    double X[3], num[3];
    NetValueAt(net, p, X);
    BlendNumeratorAt(net, p, num);
    for (int c = 0; c < 3; ++c) out[c] = p.den * X[c] + num[c];
    out[3] = p.den;
}

// The display samples' barycentric point (i, j) at resolution R.
void SamplePoint(int R, int i, int j, double b[3]) {
    b[0] = double(i) / (R - 1);
    b[1] = double(j) / (R - 1);
    b[2] = double(R - 1 - i - j) / (R - 1);
}

// The bases of the display samples, in the sampling order, for one
// resolution and degree; empty when there would be too many to keep (the
// samples then form theirs one at a time).
const std::vector<PointBasis>& SampleBases(int R, int m) {
    constexpr long kMostKept = 1 << 14;
    static int keptR = -1, keptM = -1;
    static std::vector<PointBasis> kept;
    if (R == keptR && m == keptM) return kept;
    kept.clear();
    keptR = R;
    keptM = m;
    if (R > 0 && long(R) * (R + 1) / 2 <= kMostKept) {
        kept.resize(static_cast<std::size_t>(R) * (R + 1) / 2);
        std::size_t at = 0;
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < R - i; ++j) {
                double b[3];
                SamplePoint(R, i, j, b);
                MakePointBasis(m, 0.0, b, kept[at++]);
            }
    }
    return kept;
}

// The display samples of one triangle (eps = 0); returns the unit normal at
// the corner P2 in n2.
void SampleG1Patch(const G1Net& net, const float face[3], float n2[3]) {
    const int R = FittingParams().resolution;
    const double du[3] = {1, 0, -1}, dv[3] = {0, 1, -1};
    const std::vector<PointBasis>& bases = SampleBases(R, net.m);
    PointBasis own;
    std::size_t at = 0;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < R - i; ++j) {
            const PointBasis* basis = &own;
            if (bases.empty()) {
                double b[3];
                SamplePoint(R, i, j, b);
                MakePointBasis(net.m, 0.0, b, own);
            } else {
                basis = &bases[at++];
            }
            const bool corner = i == R - 1 || j == R - 1 || (i == 0 && j == 0);
            double X[3], Gu[3], Gv[3];
            NetValueAt(net, *basis, X);
            NetDerivativeAt(net, *basis, du, Gu);
            NetDerivativeAt(net, *basis, dv, Gv);
            if (!corner) {
                double num[3], gnum[3][3];
                BlendNumeratorAt(net, *basis, num);
                BlendGradientAt(net, *basis, gnum);
                const double den = basis->den;
                const double* gden = basis->gden;
                if (den > 0) {
                    const double gdu = gden[0] * du[0] + gden[1] * du[1] + gden[2] * du[2];
                    const double gdv = gden[0] * dv[0] + gden[1] * dv[1] + gden[2] * dv[2];
                    for (int c = 0; c < 3; ++c) {
                        X[c] += num[c] / den;
                        const double nu =
                            gnum[c][0] * du[0] + gnum[c][1] * du[1] + gnum[c][2] * du[2];
                        const double nv =
                            gnum[c][0] * dv[0] + gnum[c][1] * dv[1] + gnum[c][2] * dv[2];
                        Gu[c] += (nu * den - num[c] * gdu) / (den * den);
                        Gv[c] += (nv * den - num[c] * gdv) / (den * den);
                    }
                }
            }
            double N[3] = {Gu[1] * Gv[2] - Gu[2] * Gv[1], Gu[2] * Gv[0] - Gu[0] * Gv[2],
                           Gu[0] * Gv[1] - Gu[1] * Gv[0]};
            const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
            if (l > 0 && std::isfinite(l)) {
                for (double& x : N) x /= l;
            } else {
                for (int c = 0; c < 3; ++c) N[c] = face[c];
            }
            if (N[0] * face[0] + N[1] * face[1] + N[2] * face[2] < 0)
                for (double& x : N) x = -x;
            for (int c = 0; c < 3; ++c) {
                const std::size_t out = (static_cast<std::size_t>(c) * R + i) * R + j;
                sample_points[out] = float(X[c]);
                sample_normals[out] = float(N[c]);
            }
            if (i == 0 && j == 0)
                for (int c = 0; c < 3; ++c) n2[c] = float(N[c]);
        }
    EmitPatchSamples(R);
}

// The work data of the G1 adjustment, sized once per conversion.
struct EdgeSystem {
    int n = 0, rows = 0, cols = 0;
    std::vector<double> A, s, U, V, g[3], x0[3];
    explicit EdgeSystem(int degree) : n(degree), rows(degree), cols(3 * degree - 4) {
        A.resize(static_cast<std::size_t>(rows) * cols);
        s.resize(std::max(rows, cols));
        U.resize(static_cast<std::size_t>(rows) * rows);
        V.resize(static_cast<std::size_t>(cols) * cols);
        for (int c = 0; c < 3; ++c) g[c].resize(rows), x0[c].resize(cols);
    }
};

// The neighbour across an edge, seen from the current triangle.
struct Neighbour {
    const NurbPatchRecord* rec;
    Corners corners;
    int ka, kb, kc;  // the neighbour's corners at a, at b, and its third one
};

void NeighbourControlPoint(const Neighbour& nb, int ia, int ib, int ic, double out[3]) {
    int idx[3];
    idx[nb.ka] = ia;
    idx[nb.kb] = ib;
    idx[nb.kc] = ic;
    float p[3] = {0, 0, 0};
    const Corners& c = nb.corners;
    OneControlPoint(nb.rec->bezier, c.P[0], c.P[1], c.P[2], c.U[0], c.U[1], c.U[2], idx[0], idx[1],
                    idx[2], p);
    ToDouble(p, out);
}

bool SolveEndCoefficients(const double c0[3], const double q0[3], const double eFar[3],
                          const double eNear[3], const double wEnd[3], float& x1, float& x2) {
    float u[3], v[3], w[3];
    for (int x = 0; x < 3; ++x) {
        u[x] = float(q0[x] - c0[x]);
        v[x] = float(eFar[x] - eNear[x]);
        w[x] = float(wEnd[x] - c0[x]);
    }
    const float uu = Dot3(u, u), uv = Dot3(u, v), vv = Dot3(v, v);
    return Solve2x2f(uu, uv, uv, vv, Dot3(w, u), Dot3(w, v), &x1, &x2) == 1;
}

// The G1 adjustment of edge e of triangle t; writes into `net` only the
// boundary points e_2 .. e_{N-2}, the cross points c_2 .. c_{n-2} and this
// edge's copies of the two inner corner points. False when it did not run.
// The lines it would print go to `lines`, for the caller to print in order.
bool AdjustEdge(int e, const NurbPatchRecord& rec, const Corners& own, const G1Net& original,
                const Neighbour& nb, EdgeSystem& sys, G1Net& net, double copies[3][3][3],
                std::string& lines) {
    char line[96];
    const int n = sys.n, N = n + 1;
    const int a = kEdgeA[e], b = kEdgeB[e];
    std::vector<std::array<double, 3>> E(N + 1), C(n + 1), Q(n + 1);
    int i, j;
    // Fixed values.
    ToDouble(own.P[a], E[0].data());
    ToDouble(own.P[b], E[N].data());
    ToDouble(StoredField(rec, a, b), E[1].data());
    ToDouble(StoredField(rec, b, a), E[N - 1].data());
    ToDouble(StoredField(rec, a, e), C[0].data());
    ToDouble(StoredField(rec, b, e), C[n].data());
    ToDouble(StoredField(*nb.rec, nb.ka, nb.kc), Q[0].data());
    ToDouble(StoredField(*nb.rec, nb.kb, nb.kc), Q[n].data());
    // Starting values.
    for (int l = 2; l <= N - 2; ++l) NeighbourControlPoint(nb, N - l, l, 0, E[l].data());
    for (int l = 1; l <= n - 1; ++l) {
        Index3(a, b, n - l, l, 1, i, j);
        for (int x = 0; x < 3; ++x) C[l][x] = original.at(i, j)[x];
        NeighbourControlPoint(nb, n - l, l, 1, Q[l].data());
    }
    float x1, x2, y1, y2;
    if (!SolveEndCoefficients(C[0].data(), Q[0].data(), E[1].data(), E[0].data(), E[1].data(), x1,
                              x2) ||
        !SolveEndCoefficients(C[n].data(), Q[n].data(), E[N].data(), E[N - 1].data(), E[N].data(),
                              y1, y2)) {
        std::snprintf(line, sizeof line,
                      "Singular end system on edge %d, the edge keeps its cross row\n", e);
        lines += line;
        return false;
    }
    // Column of each unknown: q_l, c_l interleaved, then e_2 .. e_{N-2}.
    auto colQ = [](int l) { return 2 * (l - 1); };
    auto colC = [](int l) { return 2 * (l - 1) + 1; };
    auto colE = [n](int l) { return 2 * (n - 1) + (l - 2); };
    std::fill(sys.A.begin(), sys.A.end(), 0.0);
    for (int x = 0; x < 3; ++x) std::fill(sys.g[x].begin(), sys.g[x].end(), 0.0);
    const double h = 1.0 / N;
    for (int jj = 1; jj <= n; ++jj) {
        const int row = jj - 1;
        const double p = 1 - jj * h, r = jj * h;
        // coefficient * point on the left side; fixed points move to the right.
        auto add = [&](double coef, int kind, int l) {
            int col = -1;
            const double* value = nullptr;
            if (kind == 0) {  // q
                if (l >= 1 && l <= n - 1) col = colQ(l);
                value = Q[l].data();
            } else if (kind == 1) {  // c
                if (l >= 1 && l <= n - 1) col = colC(l);
                value = C[l].data();
            } else {  // e
                if (l >= 2 && l <= N - 2) col = colE(l);
                value = E[l].data();
            }
            if (col >= 0) {
                sys.A[static_cast<std::size_t>(col) * sys.rows + row] += coef;
            } else {
                for (int x = 0; x < 3; ++x) sys.g[x][row] -= coef * value[x];
            }
        };
        add(p * (1 - x1), 1, jj);
        add(p * x1, 0, jj);
        add(r * (1 - y1), 1, jj - 1);
        add(r * y1, 0, jj - 1);
        add(-p * x2, 2, jj);
        add(-p * (1 - x2), 2, jj + 1);
        add(-r * y2, 2, jj - 1);
        add(-r * (1 - y2), 2, jj);
    }
    for (int l = 1; l <= n - 1; ++l)
        for (int x = 0; x < 3; ++x) {
            sys.x0[x][colQ(l)] = Q[l][x];
            sys.x0[x][colC(l)] = C[l][x];
        }
    for (int l = 2; l <= N - 2; ++l)
        for (int x = 0; x < 3; ++x) sys.x0[x][colE(l)] = E[l][x];
    std::vector<double> work(sys.A);
    std::string failure;
    if (!SvdDecomposeQuiet(work.data(), sys.rows, sys.rows, sys.cols, sys.s.data(), sys.U.data(),
                           sys.rows, sys.V.data(), sys.cols, &failure)) {
        lines += failure;
        std::snprintf(line, sizeof line,
                      "Edge system not solved on edge %d, the edge keeps its cross row\n", e);
        lines += line;
        return false;
    }
    int rank = 0;
    while (rank < std::min(sys.rows, sys.cols) && sys.s[rank] >= 1e-5) ++rank;
    std::vector<double> sol(sys.cols);
    for (int x = 0; x < 3; ++x) {
        std::fill(sol.begin(), sol.end(), 0.0);
        for (int l = 0; l < sys.cols; ++l) {
            const double* Vl = &sys.V[static_cast<std::size_t>(l) * sys.cols];
            double coef = 0;
            if (l < rank) {
                const double* Ul = &sys.U[static_cast<std::size_t>(l) * sys.rows];
                for (int r = 0; r < sys.rows; ++r) coef += Ul[r] * sys.g[x][r];
                coef /= sys.s[l];
            } else {
                for (int r = 0; r < sys.cols; ++r) coef += Vl[r] * sys.x0[x][r];
            }
            for (int r = 0; r < sys.cols; ++r) sol[r] += coef * Vl[r];
        }
        for (int l = 2; l <= N - 2; ++l) {
            Index3(a, b, N - l, l, 0, i, j);
            net.at(i, j)[x] = sol[colE(l)];
        }
        for (int l = 2; l <= n - 2; ++l) {
            Index3(a, b, n - l, l, 1, i, j);
            net.at(i, j)[x] = sol[colC(l)];
        }
        copies[a][e][x] = sol[colC(1)];
        copies[b][e][x] = sol[colC(n - 1)];
    }
    return true;
}

// The export's set-up: inverse edge and interior interpolation matrices.
struct ExportSetup {
    int m = -1, d = 0, T = 0;
    int edgeFlag = 0, interiorFlag = 0;  // the inversions' flags
    bool regular = false;                // both inversions succeeded
    std::vector<double> edgeInv, interiorInv;
    std::vector<std::array<int, 3>> interior;
    // The interpolation points' bases (ExportBases), formed at the first export.
    bool basesFormed = false;
    PointBasis corners[3];
    std::vector<PointBasis> edgePoints[3];  // u = 1 .. m + 1 along each edge
    std::vector<double> edgeEnds[3];        // (1 - t)^d and t^d at each u
    std::vector<PointBasis> interiorPoints;
    // EvaluateHomogeneousNet at the interior points: B^d and the net position,
    // in its order.
    std::vector<double> interiorNet;
    std::vector<int> netIndex;
};

// The export's corners, P0, P1, P2, and its edges P0 -> P2, P1 -> P2, P0 -> P1.
constexpr double kExportCorner[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr int kExportEdge[3][2] = {{0, 2}, {1, 2}, {0, 1}};

ExportSetup& ExportMatrices(int m, bool print) {
    static ExportSetup setup;
    if (setup.m == m) {
        if (print) {
            std::printf("singular = %d, bdmatrix = %d\n", setup.edgeFlag, m + 1);
            std::printf("row, column, nbezier = %d,%d,%d\n", setup.T, setup.T, setup.T);
            std::printf("singular = %d, inmatrix = %d\n", setup.interiorFlag, setup.T);
        }
        return setup;
    }
    setup.m = m;
    setup.d = m + 2;
    setup.basesFormed = false;
    const int d = setup.d, E = m + 1;
    setup.edgeInv.assign(static_cast<std::size_t>(E) * E, 0.0);
    for (int u = 1; u <= E; ++u)
        for (int j = 1; j <= E; ++j) {
            const double t = double(u) / d;
            setup.edgeInv[static_cast<std::size_t>(u - 1) * E + (j - 1)] =
                Factorial(d) / (Factorial(j) * Factorial(d - j)) * IntPow(t, j) *
                IntPow(1 - t, d - j);
        }
    const int edgeFlag = GaussJordanInverse(setup.edgeInv.data(), E, 1e-10);
    int flag = edgeFlag;
    if (print) std::printf("singular = %d, bdmatrix = %d\n", flag, E);
    setup.interior.clear();
    for (int i = 1; i <= m + 1; ++i)
        for (int j = 1; j <= d - i; ++j)
            if (d - i - j >= 1) setup.interior.push_back({i, j, d - i - j});
    const int T = static_cast<int>(setup.interior.size());
    setup.T = T;
    setup.interiorInv.assign(static_cast<std::size_t>(T) * T, 0.0);
    for (int r = 0; r < T; ++r)
        for (int c = 0; c < T; ++c) {
            const auto& pt = setup.interior[r];
            const auto& al = setup.interior[c];
            setup.interiorInv[static_cast<std::size_t>(r) * T + c] = BernsteinValue3(
                al[0], al[1], al[2], double(pt[0]) / d, double(pt[1]) / d, double(pt[2]) / d, d);
        }
    if (print) std::printf("row, column, nbezier = %d,%d,%d\n", T, T, T);
    flag = GaussJordanInverse(setup.interiorInv.data(), T, 1e-10);
    if (print) std::printf("singular = %d, inmatrix = %d\n", flag, T);
    setup.edgeFlag = edgeFlag;
    setup.interiorFlag = flag;
    setup.regular = edgeFlag && flag;
    return setup;
}

// BernPolyIndex of (a1, a2) at degree d, tabulated per degree: the export
// looks indices up for every coefficient of every patch.
int TriIndex(int a1, int a2, int d) {
    constexpr int kTabulated = 40;
    if (d < 0 || d > kTabulated || a1 < 0 || a2 < 0 || a1 + a2 > d) {
        const int alpha[2] = {a1, a2};
        return BernPolyIndex(alpha, d, 2);
    }
    static std::vector<int> tables[kTabulated + 1];
    std::vector<int>& table = tables[d];
    if (table.empty()) {
        table.resize(static_cast<std::size_t>(d + 1) * (d + 1));
        for (int i = 0; i <= d; ++i)
            for (int j = 0; i + j <= d; ++j) {
                const int alpha[2] = {i, j};
                table[static_cast<std::size_t>(i) * (d + 1) + j] = BernPolyIndex(alpha, d, 2);
            }
    }
    return table[static_cast<std::size_t>(a1) * (d + 1) + a2];
}

const ExportSetup& ExportBases(int m) {
    ExportSetup& setup = ExportMatrices(m, false);
    if (setup.basesFormed) return setup;
    const int d = setup.d, E = m + 1;
    for (int k = 0; k < 3; ++k) MakePointBasis(m, kExportEps, kExportCorner[k], setup.corners[k]);
    for (int e = 0; e < 3; ++e) {
        const int s = kExportEdge[e][0], f = kExportEdge[e][1];
        setup.edgePoints[e].resize(E);
        setup.edgeEnds[e].resize(static_cast<std::size_t>(2) * E);
        for (int u = 1; u <= E; ++u) {
            const double t = double(u) / d;
            double b[3];
            for (int c = 0; c < 3; ++c)
                b[c] = (1 - t) * kExportCorner[s][c] + t * kExportCorner[f][c];
            MakePointBasis(m, kExportEps, b, setup.edgePoints[e][u - 1]);
            setup.edgeEnds[e][2 * (u - 1)] = IntPow(1 - t, d);
            setup.edgeEnds[e][2 * (u - 1) + 1] = IntPow(t, d);
        }
    }
    setup.interiorPoints.resize(setup.T);
    setup.interiorNet.clear();
    setup.netIndex.clear();
    for (int r = 0; r < setup.T; ++r) {
        const auto& pt = setup.interior[r];
        const double b[3] = {double(pt[0]) / d, double(pt[1]) / d, double(pt[2]) / d};
        MakePointBasis(m, kExportEps, b, setup.interiorPoints[r]);
        const BernsteinAt bernstein(b, d);
        for (int a1 = 0; a1 <= d; ++a1)
            for (int a2 = 0; a2 <= d - a1; ++a2) {
                setup.interiorNet.push_back(bernstein(d - a1 - a2, a1, a2, d));
                if (r == 0) setup.netIndex.push_back(TriIndex(a1, a2, d));
            }
    }
    setup.basesFormed = true;
    return setup;
}

}  // namespace

double BernsteinValue3(int i, int j, int k, double b1, double b2, double b3, int deg) {
    if (i < 0 || j < 0 || k < 0) return 0.0;
    return Factorial(deg) / (Factorial(i) * Factorial(j) * Factorial(k)) * IntPow(b1, i) *
           IntPow(b2, j) * IntPow(b3, k);
}

G1Net NetOfRecord(const NurbPatchRecord& record, const float P[3][3], const float U[3][3]) {
    G1Net net;
    const int m = record.bezier->barydegree + 1;
    net.m = m;
    net.R.assign(static_cast<std::size_t>(3) * (m + 1) * (m + 1), 0.0);
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= m - i; ++j) {
            float p[3] = {0, 0, 0};
            OneControlPoint(record.bezier, P[0], P[1], P[2], U[0], U[1], U[2], i, j, m - i - j, p);
            for (int c = 0; c < 3; ++c) net.at(i, j)[c] = p[c];
        }
    return net;
}

void EvaluateBlendedPoint(double eps, const G1Net& net, const double b[3], double out[4]) {
    double X[3];
    NetValue(net, b, X);
    double num[3], gnum[3][3], den, gden[3];
    BlendTerm(eps, net, b, num, gnum, den, gden);
    for (int c = 0; c < 3; ++c) out[c] = den * X[c] + num[c];
    out[3] = den;
}

void EvaluateHomogeneousNet(const double b[3], const std::vector<double>& X,
                            const std::vector<double>& Y, const std::vector<double>& Z,
                            const std::vector<double>& W, int d, double out[4]) {
    const BernsteinAt bernstein(b, d);
    out[0] = out[1] = out[2] = out[3] = 0;
    for (int a1 = 0; a1 <= d; ++a1)
        for (int a2 = 0; a2 <= d - a1; ++a2) {
            const int at = TriIndex(a1, a2, d);
            const double B = bernstein(d - a1 - a2, a1, a2, d);
            out[0] += B * X[at];
            out[1] += B * Y[at];
            out[2] += B * Z[at];
            out[3] += B * W[at];
        }
}

namespace {

// ExportTensorPatch up to the spread of the collapsed row, which needs the
// corner normal the drawing finds.
TensorPatch ExportTensorPatchUnspread(const G1Net& net) {
    // The blended values and the interpolations are EvaluateBlendedPoint and
    // EvaluateHomogeneousNet at fixed points, with their bases formed once.
    const ExportSetup& setup = ExportBases(net.m);
    const int d = setup.d, m = net.m;
    const int count = (d + 1) * (d + 2) / 2;
    std::vector<double> H[4];
    for (auto& h : H) h.assign(count, 0.0);
    auto store = [&](int a1, int a2, const double v[4]) {
        const int at = TriIndex(a1, a2, d);
        for (int c = 0; c < 4; ++c) H[c][at] = v[c];
    };
    // Corners: (0, 0, d) is P2, (d, 0, 0) P0, (0, d, 0) P1.
    double cornerValue[3][4];
    for (int k = 0; k < 3; ++k) BlendedPointAt(net, setup.corners[k], cornerValue[k]);
    store(0, 0, cornerValue[0]);
    store(d, 0, cornerValue[1]);
    store(0, d, cornerValue[2]);
    const int E = m + 1;
    std::vector<double> rhs(static_cast<std::size_t>(std::max(E, setup.T)) * 4);
    for (int e = 0; e < 3; ++e) {
        const int s = kExportEdge[e][0], f = kExportEdge[e][1];
        for (int u = 1; u <= E; ++u) {
            double v[4];
            BlendedPointAt(net, setup.edgePoints[e][u - 1], v);
            const double ends = setup.edgeEnds[e][2 * (u - 1)],
                         endf = setup.edgeEnds[e][2 * (u - 1) + 1];
            for (int c = 0; c < 4; ++c)
                rhs[(u - 1) * 4 + c] = v[c] - ends * cornerValue[s][c] - endf * cornerValue[f][c];
        }
        for (int v = 0; v < E; ++v) {
            double coef[4] = {0, 0, 0, 0};
            for (int u = 0; u < E; ++u)
                for (int c = 0; c < 4; ++c)
                    coef[c] += setup.edgeInv[static_cast<std::size_t>(v) * E + u] * rhs[u * 4 + c];
            int idx[3] = {0, 0, 0};
            idx[s] = d - 1 - v;
            idx[f] = v + 1;
            store(idx[1], idx[2], coef);
        }
    }
    // Interior.
    const int T = setup.T;
    const double* B = setup.interiorNet.data();
    for (int r = 0; r < T; ++r) {
        double v[4], known[4] = {0, 0, 0, 0};
        BlendedPointAt(net, setup.interiorPoints[r], v);
        for (int at : setup.netIndex) {
            const double w = *B++;
            known[0] += w * H[0][at];
            known[1] += w * H[1][at];
            known[2] += w * H[2][at];
            known[3] += w * H[3][at];
        }
        for (int c = 0; c < 4; ++c) rhs[r * 4 + c] = v[c] - known[c];
    }
    for (int r = 0; r < T; ++r) {
        double coef[4] = {0, 0, 0, 0};
        for (int u = 0; u < T; ++u)
            for (int c = 0; c < 4; ++c)
                coef[c] += setup.interiorInv[static_cast<std::size_t>(r) * T + u] * rhs[u * 4 + c];
        store(setup.interior[r][1], setup.interior[r][2], coef);
    }
    // Tensor net: row j is the degree d - j curve (d - j - c, c, j) raised to d.
    TensorPatch out;
    out.d = d;
    const int side = d + 1;
    std::vector<float> rows[4];
    for (auto& r : rows) r.assign(static_cast<std::size_t>(side) * side, 0.0f);
    std::vector<float> curve(side), raised(side);
    for (int comp = 0; comp < 4; ++comp)
        for (int j = 0; j <= d; ++j) {
            for (int c = 0; c <= d - j; ++c) curve[c] = float(H[comp][TriIndex(c, j, d)]);
            if (d - j == 0) {
                std::fill(raised.begin(), raised.end(), curve[0]);
            } else {
                ElevateDegree(d - j, curve.data(), d, raised.data());
            }
            for (int c = 0; c <= d; ++c) rows[comp][c + side * j] = raised[c];
        }
    out.W = rows[3];
    out.X.resize(rows[0].size());
    out.Y.resize(rows[0].size());
    out.Z.resize(rows[0].size());
    for (std::size_t at = 0; at < rows[0].size(); ++at) {
        out.X[at] = rows[0][at] / out.W[at];
        out.Y[at] = rows[1][at] / out.W[at];
        out.Z[at] = rows[2][at] / out.W[at];
    }
    return out;
}

void SpreadCollapsedRow(TensorPatch& out, const float P0[3], const float P1[3], const float n2[3]) {
    const int d = out.d, side = d + 1;
    // Spread the collapsed row a little so that no two control points coincide.
    float delta[3];
    for (int c = 0; c < 3; ++c) delta[c] = P1[c] - P0[c];
    const float nn = Dot3(n2, n2);
    if (nn > 0 && std::isfinite(nn)) {
        const float f = Dot3(delta, n2) / nn;
        for (int c = 0; c < 3; ++c) delta[c] -= f * n2[c];
    }
    const float dl = std::sqrt(Dot3(delta, delta));
    if (dl > 0 && std::isfinite(dl)) {
        for (float& x : delta) x /= dl;
        for (int c = 0; c <= d; ++c) {
            const float step = float(c - d / 2) * 1e-5f;
            const int at = c + side * d;
            out.X[at] += step * delta[0];
            out.Y[at] += step * delta[1];
            out.Z[at] += step * delta[2];
        }
    }
}

}  // namespace

TensorPatch ExportTensorPatch(const G1Net& net, const float P0[3], const float P1[3],
                              const float n2[3]) {
    TensorPatch out = ExportTensorPatchUnspread(net);
    SpreadCollapsedRow(out, P0, P1, n2);
    return out;
}

void BuildEdgeTable(NurbPatchRecord* const* records, int count) {
    const TriangleSpan triangles = CurrentTriangles();
    edgedata.clear();
    edgedata.reserve(static_cast<std::size_t>(3) * count / 2);
    // Edges by their smaller vertex, for a lookup without a quadratic scan.
    std::vector<std::vector<int>> byVertex(SurfaceState.vertex_records.size());
    for (int t = 0; t < count; ++t) {
        const int* v = triangles[t].v;
        const int ends[3][2] = {{v[1], v[2]}, {v[0], v[2]}, {v[0], v[1]}};
        int index[3];
        for (int e = 0; e < 3; ++e) {
            const int lo = std::min(ends[e][0], ends[e][1]), hi = std::max(ends[e][0], ends[e][1]);
            int found = -1;
            for (int r : byVertex[lo])
                if (std::max(edgedata[r].vert0, edgedata[r].vert1) == hi) {
                    found = r;
                    break;
                }
            if (found >= 0) {
                edgedata[found].tri1 = t;
            } else {
                found = static_cast<int>(edgedata.size());
                edgedata.push_back(EdgeRecord{ends[e][0], ends[e][1], t, -1, 0});
                byVertex[lo].push_back(found);
            }
            index[e] = found;
            if (records[t]) records[t]->edgeIndex[e] = found;
        }
        std::printf("i = %d, edge index = %d,%d,%d\n", t, index[0], index[1], index[2]);
    }
    std::printf("edge_number = k = %d\n", static_cast<int>(edgedata.size()));
}

void FlagSharpEdges() {
    const TriangleSpan triangles = CurrentTriangles();
    const int count = SurfaceState.current_tri;
    for (std::size_t r = 0; r < edgedata.size(); ++r) {
        EdgeRecord& edge = edgedata[r];
        edge.Sharp = 0;
        if (edge.tri0 >= 0 && edge.tri0 < count && edge.tri1 >= 0 && edge.tri1 < count) {
            const TriangleRecord& t0 = triangles[edge.tri0];
            const TriangleRecord& t1 = triangles[edge.tri1];
            for (int vertex : {edge.vert0, edge.vert1}) {
                int s0 = -1, s1 = -1;
                for (int k = 0; k < 3; ++k) {
                    if (t0.v[k] == vertex) s0 = triangles.cornerNormal(edge.tri0, k);
                    if (t1.v[k] == vertex) s1 = triangles.cornerNormal(edge.tri1, k);
                }
                if (s0 != -1 && s1 != -1 && s0 != s1) edge.Sharp = 1;
            }
        }
        std::printf("edgedata[%d]->Sharp = %d\n", static_cast<int>(r), edge.Sharp);
    }
}

namespace {

// What the conversion of one good triangle computes before it draws: the
// adjusted net, the lines the adjustment prints, and with the export the
// patch before its collapsed row is spread.
struct ConvertedTriangle {
    G1Net net;
    std::string lines;
    TensorPatch patch;
};

// Elements per chunk of the conversion done ahead.
constexpr int kConversionChunk = 32;

// The G1 adjustment of record t's net (and with `exportPatch` its tensor
// patch); reads the records, the triangles and edgedata only, writes `out`
// and `sys` only, prints nothing.
void ConvertTriangle(NurbPatchRecord* const* records, int count, int t, EdgeSystem& sys,
                     bool exportPatch, ConvertedTriangle& out) {
    const TriangleSpan triangles = CurrentTriangles();
    const int n = FittingParams().nurbDegree, m = n + 1;
    const NurbPatchRecord* rec = records[t];
    const TriangleRecord& tri = triangles[t];
    const Corners own = CornersOf(tri);
    const G1Net original = NetOfRecord(*rec, own.P, own.U);
    G1Net& net = out.net;
    net = original;
    // Inner corner points, one copy per edge through the corner.
    double copies[3][3][3] = {};
    for (int c = 0; c < 3; ++c) {
        int idx[3] = {1, 1, 1};
        idx[c] = m - 2;
        for (int e = 0; e < 3; ++e)
            for (int x = 0; x < 3; ++x) copies[c][e][x] = net.at(idx[0], idx[1])[x];
    }
    // The stored corner points replace the net's.
    const struct {
        int i, j;
        const float* p;
    } stored[6] = {{n, 1, rec->bn10}, {n, 0, rec->bn01}, {1, n, rec->b1n0},
                   {0, n, rec->b0n1}, {1, 0, rec->b10n}, {0, 1, rec->b01n}};
    for (const auto& s : stored)
        for (int x = 0; x < 3; ++x) net.at(s.i, s.j)[x] = s.p[x];
    for (int e = 0; e < 3; ++e) {
        const int nbIndex = tri.neighbour[e];
        const int E = rec->edgeIndex[e];
        if (nbIndex < 0 || nbIndex >= count || nbIndex == t) continue;
        if (E < 0 || E >= static_cast<int>(edgedata.size()) || edgedata[E].Sharp) continue;
        const int a = kEdgeA[e], b = kEdgeB[e];
        float ab[3];
        for (int x = 0; x < 3; ++x) ab[x] = own.P[b][x] - own.P[a][x];
        if (!(std::sqrt(Dot3(ab, ab)) > 0.2f)) continue;
        const NurbPatchRecord* nrec = records[nbIndex];
        // A neighbour without a usable patch has no control points to meet.
        if (!UsablePolynomial(nrec)) continue;
        Neighbour nb{nrec, CornersOf(triangles[nbIndex]), -1, -1, -1};
        const TriangleRecord& other = triangles[nbIndex];
        for (int k = 0; k < 3; ++k) {
            if (other.v[k] == tri.v[a]) nb.ka = k;
            if (other.v[k] == tri.v[b]) nb.kb = k;
        }
        if (nb.ka < 0 || nb.kb < 0 || nb.ka == nb.kb) continue;
        nb.kc = 3 - nb.ka - nb.kb;
        AdjustEdge(e, *rec, own, original, nb, sys, net, copies, out.lines);
    }
    // Each inner corner point becomes the mean of its two copies.
    for (int c = 0; c < 3; ++c) {
        int idx[3] = {1, 1, 1};
        idx[c] = m - 2;
        const int e1 = (c + 1) % 3, e2 = (c + 2) % 3;
        for (int x = 0; x < 3; ++x) {
            const double mean = (copies[c][e1][x] + copies[c][e2][x]) / 2;
            net.at(idx[0], idx[1])[x] = mean;
            net.D[c][e1][x] = copies[c][e1][x] - mean;
            net.D[c][e2][x] = copies[c][e2][x] - mean;
            net.D[c][c][x] = 0;
        }
    }
    if (exportPatch) out.patch = ExportTensorPatchUnspread(net);
}

}  // namespace

void ConvertAPatchToTensorBezier(NurbPatchRecord* const* records, int count) {
    const TriangleSpan triangles = CurrentTriangles();
    const int n = FittingParams().nurbDegree, m = n + 1;
    EdgeSystem sys(n);
    std::unique_ptr<IgesWriter> igesOut;
    if (iges) {
        // A singular interpolation would export something other than the patches.
        if (ExportMatrices(m, true).regular)
            igesOut = std::make_unique<IgesWriter>();
        else
            std::printf("The export matrices are singular, no tensor.igs is written\n");
    }
    const bool exportPatches = igesOut && igesOut->isOpen();
    // The export's shared tables are formed here, before any helper reads them.
    if (exportPatches) ExportBases(m);
    // The adjustment and the export of each triangle depend on no other
    // triangle's results: helpers do them ahead; drawing, printing and writing
    // stay here, in triangle order.
    std::vector<ConvertedTriangle> ahead(static_cast<std::size_t>(count));
    auto convertible = [&](int t) {
        return records[t] && records[t]->good == 1 && UsablePolynomial(records[t]);
    };
    WorkAhead helpers(count, kConversionChunk, WorkAhead::DefaultHelpers(), [&](int t) {
        if (!convertible(t)) return;
        thread_local std::unique_ptr<EdgeSystem> own;
        if (!own || own->n != n) own = std::make_unique<EdgeSystem>(n);
        ConvertTriangle(records, count, t, *own, exportPatches, ahead[t]);
    });
    ConvertedTriangle here;
    for (int t = 0; t < count; ++t) {
        const NurbPatchRecord* rec = records[t];
        if (!rec || rec->good != 1) continue;
        if (!UsablePolynomial(rec)) {
            std::printf("Patch %d has no polynomial of degree %d, skipped\n", t, n);
            continue;
        }
        ConvertedTriangle* done = &ahead[t];
        if (!helpers.done(t)) {
            here.lines.clear();
            ConvertTriangle(records, count, t, sys, exportPatches, here);
            done = &here;
        }
        std::fputs(done->lines.c_str(), stdout);
        const TriangleRecord& tri = triangles[t];
        float n2[3] = {0, 0, 0};
        SampleG1Patch(done->net, tri.normal, n2);
        orvex::StopIfOutputFailed();
        if (igesOut && igesOut->isOpen()) {
            const Corners own = CornersOf(tri);
            TensorPatch& patch = done->patch;
            SpreadCollapsedRow(patch, own.P[0], own.P[1], n2);
            igesOut->writeEntity128(patch.X.data(), patch.Y.data(), patch.Z.data(), patch.W.data(),
                                    patch.d);
        }
        // Consumed: its memory goes back at once.
        if (done != &here) *done = ConvertedTriangle();
    }
    if (igesOut && igesOut->isOpen()) igesOut->finish();
}

void ConvertNurbPatchNetwork(NurbPatchRecord* const* records, int count) {
    BuildEdgeTable(records, count);
    FlagSharpEdges();
    ConvertAPatchToTensorBezier(records, count);
}

}  // namespace orvex
