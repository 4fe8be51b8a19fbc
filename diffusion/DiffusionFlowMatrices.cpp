// One time step of each matrix flow on the current component: the step's
// rows (scalar or 3 x 3 blocks) over the free vertices, then their solve.

#include "diffusion/DiffusionFlowMatrices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diffusion/DiffusionFactorRows.h"
#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionParallel.h"
#include "diffusion/DiffusionRings.h"
#include "diffusion/DiffusionSolvers.h"
#include "diffusion/DiffusionTopology.h"
#include "diffusion/DiffusionWeights.h"
#include "numeric/linear_algebra.h"
#include "numeric/vector_geometry.h"

namespace orvex {

namespace {

// The step's rings R_v (v first, then its ring in getRing order) of every
// vertex with valid weights, empty for the others: one array, R_v at
// entries start[v] .. start[v] + length[v]. Each vertex has room for the
// ring its edge valence allows, so the rings are found on threads.
class StepRingTable {
public:
    explicit StepRingTable(const DiffusionSurface& s) {
        const DiffusionComponent& C = s.cur();
        const size_t n = C.vertices.size();
        const int kept = std::max(0, std::min(C.numbpts, static_cast<int>(n)));
        AssignOnHugePages(start_, n + 1, size_t{0});
        AssignOnHugePages(length_, n, 0);
        size_t most = 0;
        for (int v = 0; v < kept; ++v) {
            start_[v] = most;
            const DiffusionVertex& x = C.vertices[v];
            if (x.weightsValid && x.edgeValence >= 3)
                most += 1 + static_cast<size_t>(x.edgeValence);
        }
        for (size_t v = kept; v <= n; ++v) start_[v] = most;
        AssignOnHugePages(entries_, most, 0);
        forVertexRanges(kept, [&](int begin, int end) {
            int ring[kMaxRing];
            for (int v = begin; v < end; ++v) {
                const DiffusionVertex& x = C.vertices[v];
                if (!x.weightsValid || x.edgeValence < 3) continue;
                const int m = getRing(s, v, ring);
                if (m < 3 || m != x.edgeValence) continue;
                int* at = entries_.data() + start_[v];
                *at = v;
                std::copy(ring, ring + m, at + 1);
                length_[v] = 1 + m;
            }
        });
    }
    PoolSpan<const int> operator[](size_t v) const {
        return {entries_.data() + start_[v], static_cast<size_t>(length_[v])};
    }

private:
    std::vector<size_t> start_;
    std::vector<int> length_;
    std::vector<int> entries_;
};

void computeStepWeights(DiffusionSurface& s, int steady, int mode) {
    if (steady == 1) {
        computeFitWeights(s, mode);
    } else if (steady == 0) {
        computeMixedAreas(s);
        computeCotanWeights(s, mode);
    }
}

bool hasRow(const DiffusionVertex& x, bool block) {
    return x.rowLength > 1 && static_cast<int>(x.rowIndices.size()) == x.rowLength &&
           static_cast<int>(x.rowBlocks.size()) >= (block ? 9 : 1) * x.rowLength;
}

// Vertex v's right side b := x (minus h tau N for the mean-curvature step)
// and, with `blocks`, its row reset to the identity on its own entry.
void resetRow(DiffusionComponent& C, int v, bool block, float h, float tau, bool blocks) {
    DiffusionVertex& x = C.vertices[v];
    for (int k = 0; k < 3; ++k) x.rightSide[k] = x.current[k] - h * tau * x.normal[k];
    if (!blocks || !hasRow(x, block)) return;
    std::fill(x.rowBlocks.begin(), x.rowBlocks.begin() + (block ? 9 : 1) * x.rowLength, 0.0f);
    if (x.kind >= kVertexArtificial) return;
    const int p = findInRow(x.rowIndices.data(), x.rowLength, v);
    if (p < 0) return;
    if (block)
        for (int k = 0; k < 3; ++k) x.rowBlocks[9 * p + 4 * k] = 1.0f;
    else
        x.rowBlocks[p] = 1.0f;
}

// Every vertex's right side and row reset (resetRow). The first step after
// a preparation touches the blocks here first: on threads, as the faults of
// their fresh pages take longer than the arithmetic.
void resetRows(DiffusionComponent& C, bool block, float h, float tau) {
    forVertexRanges(C.numbpts, [&](int begin, int end) {
        for (int v = begin; v < end; ++v) resetRow(C, v, block, h, tau, true);
    });
}

struct StepRows {
    DiffusionComponent& C;
    const StepRingTable& R;

    bool active(int v) const {
        const DiffusionVertex& x = C.vertices[v];
        return x.kind < kVertexArtificial && x.role == kRoleFree && !R[v].empty();
    }
    // A neighbour's terms enter when it is not held fixed at level 0 and has
    // weights of this step.
    bool passes(int j) const {
        const DiffusionVertex& x = C.vertices[j];
        return (x.role != kRoleFixed || x.fixedLevel > 0) && !R[j].empty();
    }
    void scalarTerms(int i, float tau) {
        DiffusionVertex& xi = C.vertices[i];
        for (size_t k = 0; k < R[i].size(); ++k) {
            const int p = findInRow(xi.rowIndices.data(), xi.rowLength, R[i][k]);
            if (p >= 0) xi.rowBlocks[p] -= tau / 2 * xi.weights[k];
        }
    }
};

// sum -= (Subtract) or += the row's double blocks times the positions at(j)
// of its entries.
template <bool Subtract, class At>
void accumulateRow(const double* blocks, int length, At at, double sum[3]) {
    for (int j = 0; j < length; ++j) {
        const float* v = at(j);
        const double* B = blocks + 9 * j;
        for (int p = 0; p < 3; ++p) {
            const double t = B[3 * p] * v[0] + B[3 * p + 1] * v[1] + B[3 * p + 2] * v[2];
            sum[p] = Subtract ? sum[p] - t : sum[p] + t;
        }
    }
}

// One block row summed in double (9 doubles an entry, in the order of the
// vertex's stencil row) while its terms come in. Every term of a large step
// on a fine surface is of the order tau / h^4, the own block's identity part
// 1: summed in floats, that part is lost.
struct BlockRowSum {
    const StepRows& rows;
    const DiffusionVertex& x;
    double* sum;
    const int* position;  // vertex -> its entry in the row, -1 outside it

    void add(int u, const double M[9]) {
        const int p = position[u];
        if (p < 0) return;
        for (int k = 0; k < 9; ++k) sum[9 * p + k] += M[k];
    }
    void addOuter(int u, double c, const float* a, const float* b) {
        double M[9];
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q)
                M[3 * r + q] = c * static_cast<double>(a[r]) * static_cast<double>(b[q]);
        add(u, M);
    }
    void surfDiffuTerms(int i, double tau) {
        const StepRingTable& R = rows.R;
        for (size_t k = 0; k < R[i].size(); ++k) {
            const int j = R[i][k];
            if (!rows.passes(j)) continue;
            const DiffusionVertex& xj = rows.C.vertices[j];
            for (size_t l = 0; l < R[j].size(); ++l)
                addOuter(R[j][l], tau / 2 * x.weights[k] * xj.weights[l], x.normal, xj.normal);
        }
    }
    void willmoreTerms(int i, double tau) {
        const StepRingTable& R = rows.R;
        const size_t n = R[i].size() - 1;
        for (size_t k = 0; k < R[i].size(); ++k) {
            const double c = -tau * x.weights[n + 1] * x.weights[k];
            const double M[9] = {c, 0, 0, 0, c, 0, 0, 0, c};
            add(R[i][k], M);
        }
        surfDiffuTerms(i, tau);
    }
    void ordilTerms(int i, double tau) {
        const StepRingTable& R = rows.R;
        for (size_t k = 0; k < R[i].size(); ++k) {
            const int j = R[i][k];
            if (!rows.passes(j)) continue;
            const DiffusionVertex& xj = rows.C.vertices[j];
            for (size_t l = 0; l < R[j].size(); ++l) {
                const int m = R[j][l];
                if (!rows.passes(m)) continue;
                const DiffusionVertex& xm = rows.C.vertices[m];
                for (size_t q = 0; q < R[m].size(); ++q)
                    addOuter(R[m][q], -tau / 2 * x.weights[k] * xj.weights[l] * xm.weights[q],
                             x.normal, xm.normal);
            }
        }
    }
    void gaussTerms(int i, double tau) {
        const StepRingTable& R = rows.R;
        for (size_t k = 0; k < R[i].size(); ++k)
            addOuter(R[i][k], -tau, x.normal, &x.weights[3 * k]);
    }
};

// Whether the 9 doubles of a block are all +0, their bits compared.
bool positiveZeros(const double* B) {
    uint64_t bits = 0;
    for (int k = 0; k < 9; ++k) {
        uint64_t b;
        std::memcpy(&b, B + k, sizeof b);
        bits |= b;
    }
    return bits == 0;
}

// The summed row of vertex i (own entry at `own`) divided by its own block in
// double, then rounded into the vertex's float blocks: the own block becomes
// the identity exactly and every other block is of the order of 1. The right
// side is the step's start residual r = b - A x0 over the row's vertices
// (x0: their positions now), divided by the own block, plus the rounded row
// applied to x0, all in double: the solve then reads N (x - x0) = D^-1 r, so
// the rounding of the blocks acts on how far the vertices move in the step,
// not on how far they lie from the origin (on a fine surface a block's
// rounding times a position is a sizeable force). A row whose own block is
// missing, singular or not finite is stored as summed; the solver then holds
// its vertex.
void storeBlockRow(const DiffusionComponent& C, DiffusionVertex& x, int own, double* sum) {
    double D[9];
    bool usable = own >= 0;
    for (int k = 0; usable && k < 9; ++k) {
        D[k] = sum[9 * own + k];
        usable = std::isfinite(D[k]);
    }
    double bad = 0.0;
    if (usable) usable = GaussInverse3Quietly(D, 0.0, &bad);
    if (!usable) {
        for (int k = 0; k < 9 * x.rowLength; ++k) x.rowBlocks[k] = static_cast<float>(sum[k]);
        return;
    }
    const int* index = x.rowIndices.data();
    auto start = [&](int j) -> const float* { return C.vertices[index[j]].current; };
    double r[3] = {x.rightSide[0], x.rightSide[1], x.rightSide[2]};
    accumulateRow<true>(sum, x.rowLength, start, r);
    // A block no term reached is nine +0, which D (finite) turns into
    // D[3p] 0 + D[3p + 1] 0 + D[3p + 2] 0 in its row p: -0 where all three
    // entries are negative (or -0), else +0. Half of a fourth-order step's
    // blocks are such, as its rows hold three rings and fill two.
    bool finite = true;
    for (int k = 0; k < 9; ++k) finite = finite && std::isfinite(D[k]);
    double zeroRow[3];
    for (int p = 0; p < 3; ++p)
        zeroRow[p] =
            std::signbit(D[3 * p]) && std::signbit(D[3 * p + 1]) && std::signbit(D[3 * p + 2])
                ? -0.0
                : 0.0;
    for (int j = 0; j < x.rowLength; ++j) {
        double* B = sum + 9 * j;
        if (finite && positiveZeros(B)) {
            for (int p = 0; p < 3; ++p)
                for (int q = 0; q < 3; ++q) B[3 * p + q] = zeroRow[p];
            continue;
        }
        double out[9];
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                out[3 * p + q] =
                    D[3 * p] * B[q] + D[3 * p + 1] * B[3 + q] + D[3 * p + 2] * B[6 + q];
        for (int k = 0; k < 9; ++k) B[k] = static_cast<float>(out[k]);
    }
    std::fill(sum + 9 * own, sum + 9 * own + 9, 0.0);
    for (int k = 0; k < 3; ++k) sum[9 * own + 4 * k] = 1.0;
    double b[3];
    for (int p = 0; p < 3; ++p) b[p] = D[3 * p] * r[0] + D[3 * p + 1] * r[1] + D[3 * p + 2] * r[2];
    accumulateRow<false>(sum, x.rowLength, start, b);
    for (int p = 0; p < 3; ++p) x.rightSide[p] = static_cast<float>(b[p]);
    for (int k = 0; k < 9 * x.rowLength; ++k) x.rowBlocks[k] = static_cast<float>(sum[k]);
}

// s[r] += sum_j B_j c (row r of each 3 x 3 block; a scalar row's entries
// times c[r]), each s[r] summing its terms in the row's order. The three sums
// are held apart in registers so that they advance side by side.
void addRowTimesCentre(const float* B, int length, bool blockRows, const double c[3], double s[3]) {
    double s0 = s[0], s1 = s[1], s2 = s[2];
    if (blockRows) {
        for (int j = 0; j < length; ++j, B += 9) {
            s0 += B[0] * c[0];
            s0 += B[1] * c[1];
            s0 += B[2] * c[2];
            s1 += B[3] * c[0];
            s1 += B[4] * c[1];
            s1 += B[5] * c[2];
            s2 += B[6] * c[0];
            s2 += B[7] * c[1];
            s2 += B[8] * c[2];
        }
    } else {
        for (int j = 0; j < length; ++j) {
            s0 += B[j] * c[0];
            s1 += B[j] * c[1];
            s2 += B[j] * c[2];
        }
    }
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
}

enum class Flow { SurfDiffu, Willmore, Ordil, Gauss };

// A step computes in a frame centred on the component's box and scaled by a
// power of two to a mean edge length between 1/sqrt(2) and sqrt(2): the
// length thresholds of the angles, the fits and the solver then act on the
// surface's own lengths, so a surface evolves alike in whatever unit it was
// loaded, and a surface far from the origin for its size keeps the float
// resolution of its edges inside the step. The power of two scales exactly
// both ways. tau is a time, of the dimension length^order of the flow's
// operator (a mean-curvature step moves by tau H, a Gauss-curvature step by
// tau K, a surface-diffusion step by tau Laplace(H)): it is scaled by the
// frame's length to that power, so the step is the same evolution.
class UnitFrame {
public:
    explicit UnitFrame(DiffusionComponent& C) : C_(C) {
        // Each edge's length on threads, then their sum in edge order.
        const int edges = std::max(0, std::min(C.numbedges, static_cast<int>(C.edges.size())));
        std::vector<float> length;
        ReserveOnHugePages(length, static_cast<size_t>(edges));
        PopulateOnThreads(length.data(), static_cast<size_t>(edges) * sizeof(float));
        length.resize(static_cast<size_t>(edges));
        forVertexRanges(edges, [&](int begin, int end) {
            for (int e = begin; e < end; ++e) {
                const DiffusionEdge& E = C.edges[e];
                length[e] = E.end0 < 0 || E.end1 < 0 ? -1.0f
                                                     : distanceBetween(C.vertices[E.end0].current,
                                                                       C.vertices[E.end1].current);
            }
        });
        double sum = 0.0;
        int count = 0;
        for (int e = 0; e < edges; ++e) {
            const DiffusionEdge& E = C.edges[e];
            if (E.end0 < 0 || E.end1 < 0) continue;
            sum += length[e];
            ++count;
        }
        const double mean = count > 0 ? sum / count : 0.0;
        if (!(mean > 0.0) || !std::isfinite(mean)) return;
        exponent_ = std::max(-100, std::min(100, static_cast<int>(std::lround(std::log2(mean)))));
        centreOfBox(C);
        active_ = true;
        const size_t n = C.vertices.size();
        ReserveOnHugePages(entered_, 3 * n);
        PopulateOnThreads(entered_.data(), 3 * n * sizeof(float));
        entered_.resize(3 * n);
        forVertexRanges(static_cast<int>(n), [&](int begin, int end) {
            for (int v = begin; v < end; ++v) {
                DiffusionVertex& x = C.vertices[v];
                for (int k = 0; k < 3; ++k) {
                    entered_[3 * v + k] = x.current[k];
                    x.current[k] = framed(v, k);
                }
                x.mixedArea = timesPowerOfTwo(x.mixedArea, -2 * exponent_);
            }
        });
    }
    // Back to the surface's lengths: positions (a vertex the step did not move
    // gets its own position back, bit for bit), mixed areas, the step's
    // weights (an operator of the dimension length^-2; the Gauss curvature's
    // vector weights length^-3) and the right sides, so that the rows left in
    // the vertices (1 or 9 floats an entry) state the step's system in the
    // surface's coordinates.
    void leave(int weightOrder, bool blockRows) {
        if (!active_) return;
        // Each vertex on its own: on threads.
        forVertexRanges(static_cast<int>(C_.vertices.size()), [&](int begin, int end) {
            for (int v = begin; v < end; ++v) leaveVertex(v, weightOrder, blockRows);
        });
    }
    float time(float tau, int order) const { return std::ldexp(tau, -order * exponent_); }

private:
    // centre_: the middle of the box around the vertices 0 .. numbpts - 1 as
    // one pass in vertex order finds it (a bound moves on a strictly smaller
    // or larger coordinate): each part's bounds on threads, then the parts'
    // in order. Only vertex 0 can set a NaN bound, as no comparison with a
    // NaN holds: the parts skip NaNs and vertex 0 is looked at on its own.
    void centreOfBox(const DiffusionComponent& C) {
        const int n = C.numbpts;
        struct Bounds {
            float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            bool any[3] = {false, false, false};
        };
        const int parts = vertexParts(n);
        std::vector<Bounds> part(parts);
        if (n > 0)
            RunParts(parts, n, [&](int p, int begin, int end) {
                Bounds& b = part[p];
                for (int v = begin; v < end; ++v)
                    for (int k = 0; k < 3; ++k) {
                        const float x = C.vertices[v].current[k];
                        if (std::isnan(x)) continue;
                        if (!b.any[k] || x < b.lo[k]) b.lo[k] = x;
                        if (!b.any[k] || x > b.hi[k]) b.hi[k] = x;
                        b.any[k] = true;
                    }
            });
        for (int k = 0; k < 3; ++k) {
            float lo = 0.0f, hi = 0.0f;
            if (n > 0 && std::isnan(C.vertices[0].current[k])) {
                lo = hi = C.vertices[0].current[k];
            } else {
                bool any = false;
                for (const Bounds& b : part) {
                    if (!b.any[k]) continue;
                    if (!any || b.lo[k] < lo) lo = b.lo[k];
                    if (!any || b.hi[k] > hi) hi = b.hi[k];
                    any = true;
                }
            }
            centre_[k] = lo / 2 + hi / 2;
            if (!std::isfinite(centre_[k])) centre_[k] = 0.0f;
        }
    }

    // One vertex of leave().
    void leaveVertex(int v, int weightOrder, bool blockRows) {
        DiffusionVertex& x = C_.vertices[v];
        for (int k = 0; k < 3; ++k)
            x.current[k] = x.current[k] == framed(v, k)
                               ? entered_[3 * v + k]
                               : timesPowerOfTwo(x.current[k], exponent_) + centre_[k];
        x.mixedArea = timesPowerOfTwo(x.mixedArea, 2 * exponent_);
        if (x.weightsValid) {
            const int e = -weightOrder * exponent_;
            for (float& w : x.weights) w = timesPowerOfTwo(w, e);
        }
        // A row sum_j B_j x_j = b' in the frame reads sum_j B_j x_j = S b' +
        // sum_j B_j c in the surface's coordinates; a solved row carries its
        // own coefficient as an implicit identity (stored as 0).
        double shift[3] = {centre_[0], centre_[1], centre_[2]};
        const size_t per = blockRows ? 9 : 1;
        if (x.rowLength >= 1 && x.rowBlocks.size() >= per * x.rowLength &&
            x.rowIndices.size() >= static_cast<size_t>(x.rowLength)) {
            const int own = findInRow(x.rowIndices.data(), x.rowLength, v);
            bool ownZero = own >= 0;
            for (size_t q = 0; own >= 0 && q < per; ++q)
                ownZero = ownZero && x.rowBlocks[per * own + q] == 0.0f;
            if (!ownZero) shift[0] = shift[1] = shift[2] = 0.0;
            const double c[3] = {centre_[0], centre_[1], centre_[2]};
            addRowTimesCentre(x.rowBlocks.data(), x.rowLength, blockRows, c, shift);
        }
        for (int k = 0; k < 3; ++k)
            x.rightSide[k] = static_cast<float>(
                timesPowerOfTwo(static_cast<double>(x.rightSide[k]), exponent_) + shift[k]);
    }
    // Coordinate k of vertex v's position on entry, in the frame: formed
    // again where it is compared rather than held.
    float framed(int v, int k) const {
        return timesPowerOfTwo(entered_[3 * static_cast<size_t>(v) + k] - centre_[k], -exponent_);
    }
    DiffusionComponent& C_;
    std::vector<float> entered_;  // positions on entry
    bool active_ = false;
    int exponent_ = 0;
    float centre_[3] = {0.0f, 0.0f, 0.0f};
};

int orderOf(Flow flow) {
    switch (flow) {
        case Flow::SurfDiffu:
        case Flow::Willmore: return 4;
        case Flow::Ordil: return 6;
        case Flow::Gauss: return 3;
    }
    return 4;
}

}  // namespace

// ---- per-step routines -----------------------------------------------------------

namespace {

bool blockStep(DiffusionSurface& s, Flow flow, const char* name, float tau, int step, int steady) {
    DiffusionComponent& C = s.cur();
    if (flow != Flow::Gauss) std::printf("tau = %f\n", tau);
    UnitFrame frame(C);
    tau = frame.time(tau, orderOf(flow));
    computeStepWeights(s, steady, flow == Flow::Gauss ? 1 : 0);
    const StepRingTable R(s);
    std::printf("Start Computing %d X %d matrix M^n in %s\n", C.numbpts, C.numbpts, name);
    const StepRows rows{C, R};
    // Row i takes terms into its own blocks only, after its reset
    // (resetRow): the right side, and the blocks of a row the step does
    // not assemble (an assembled row has every block written, so that the
    // blocks are written once; the first step after a preparation touches
    // them here first, on threads).
    auto assembleRange = [&](int begin, int end) {
        std::vector<double> sum(9 * static_cast<size_t>(kMaxRow));
        // Where each term's vertex lies in the row at hand (the row's entries
        // are distinct): one lookup a term instead of a search of the row.
        std::vector<int> position(C.vertices.size(), -1);
        for (int i = begin; i < end; ++i) {
            DiffusionVertex& x = C.vertices[i];
            const bool assembled = rows.active(i) && hasRow(x, true) && x.rowLength <= kMaxRow;
            resetRow(C, i, true, 0.0f, tau, !assembled);
            if (!assembled) continue;
            std::fill(sum.begin(), sum.begin() + 9 * x.rowLength, 0.0);
            const int own = findInRow(x.rowIndices.data(), x.rowLength, i);
            if (own >= 0)
                for (int k = 0; k < 3; ++k) sum[9 * own + 4 * k] = 1.0;
            const int* index = x.rowIndices.data();
            for (int p = 0; p < x.rowLength; ++p) position[index[p]] = p;
            BlockRowSum row{rows, x, sum.data(), position.data()};
            switch (flow) {
                case Flow::SurfDiffu: row.surfDiffuTerms(i, tau); break;
                case Flow::Willmore: row.willmoreTerms(i, tau); break;
                case Flow::Ordil: row.ordilTerms(i, tau); break;
                case Flow::Gauss: row.gaussTerms(i, tau); break;
            }
            for (int p = 0; p < x.rowLength; ++p) position[index[p]] = -1;
            storeBlockRow(C, x, own, sum.data());
        }
    };
    auto assemble = [&] { forVertexRanges(C.numbpts, assembleRange); };
    assemble();
    std::printf("End Computing the matrix M^n\n");
    // Every term but the Willmore step's identity parts is n_a v^T along the
    // row's own normal (DiffusionNormalRows.h).
    // The fourth-order rows are D^-1 (I + tau/2 L1 L2) along the normals: their
    // solve may precondition them by the one-ring factors (DiffusionFactorRows.h).
    StepFactors factors;
    factors.halfTau = static_cast<double>(tau) / 2;
    factors.ring = [&](int v) { return R[v]; };
    factors.active = [&](int v) { return rows.active(v); };
    factors.passes = [&](int v) { return rows.passes(v); };
    factors.threeRings = [&] {
        if (!holdThreeRings(s)) return false;
        assemble();
        return true;
    };
    const bool kept = gaussSeidelBlocks(s, step, flow != Flow::Willmore,
                                        flow == Flow::SurfDiffu ? &factors : nullptr);
    frame.leave(flow == Flow::Gauss ? 3 : 2, true);
    refreshTriangleNormals(s);
    return kept;
}

}  // namespace

bool surfaceDiffusionStep(DiffusionSurface& surface, float tau, int step, int steady) {
    return blockStep(surface, Flow::SurfDiffu, "SurfDiffulow", tau, step, steady);
}
bool willmoreStep(DiffusionSurface& surface, float tau, int step, int steady) {
    return blockStep(surface, Flow::Willmore, "Willmorelow", tau, step, steady);
}
bool sixthOrderStep(DiffusionSurface& surface, float tau, int step, int steady) {
    return blockStep(surface, Flow::Ordil, "Ordillow", tau, step, steady);
}
bool gaussCurvatureStep(DiffusionSurface& surface, float tau, int step, int steady) {
    return blockStep(surface, Flow::Gauss, "GaussCurvFlow", tau, step, steady);
}

bool averagedMeanCurvatureStep(DiffusionSurface& surface, float tau, int step, int steady) {
    DiffusionComponent& C = surface.cur();
    UnitFrame frame(C);
    tau = frame.time(tau, 2);
    computeMixedAreas(surface);
    computeStepWeights(surface, steady, 0);
    float h = 0.0f, g = 0.0f;
    averageMeanCurvature(surface, kRoleFree, &h, &g);
    const StepRingTable R(surface);
    resetRows(C, false, h, tau);
    std::printf("Start Computing %d X %d matrix M^n in MeanCurvFlow\n", C.numbpts, C.numbpts);
    StepRows rows{C, R};
    for (int i = 0; i < C.numbpts; ++i)
        if (rows.active(i) && hasRow(C.vertices[i], false)) rows.scalarTerms(i, tau);
    std::printf("End Computing the matrix M^n\n");
    const bool kept = gaussSeidel(surface, step);
    frame.leave(2, false);
    refreshTriangleNormals(surface);
    return kept;
}

bool molecularRowsStep(DiffusionSurface& surface, float /*tau*/, int step, int steady) {
    DiffusionComponent& C = surface.cur();
    computeStepWeights(surface, steady, 0);
    const StepRingTable R(surface);
    resetRows(C, false, 0.0f, 0.0f);
    std::printf("Start Computing %d X %d matrix M^n in MeanCurvFlowm, staeady = %d\n", C.numbpts,
                C.numbpts, steady);
    StepRows rows{C, R};
    for (int i = 0; i < C.numbpts; ++i)
        if (rows.active(i) && hasRow(C.vertices[i], false)) rows.scalarTerms(i, 0.0f);
    std::printf("End Computing the matrix M^n, step = %d\n", step);
    const bool kept = gaussSeidel(surface, step);
    refreshTriangleNormals(surface);
    return kept;
}

void averageMeanCurvature(DiffusionSurface& surface, int role, float* h, float* g) {
    const DiffusionComponent& C = surface.cur();
    const StepRingTable R(surface);
    float A0 = 0.0f, H1 = 0.0f, S2 = 0.0f;
    for (int v = 0; v < C.numbpts; ++v) {
        const DiffusionVertex& x = C.vertices[v];
        if (x.kind >= kVertexArtificial || x.role != role || R[v].empty()) continue;
        const float A = x.mixedArea;
        A0 += A;
        float Lx[3] = {0, 0, 0};
        for (size_t k = 0; k < R[v].size(); ++k)
            for (int i = 0; i < 3; ++i) Lx[i] += x.weights[k] * C.vertices[R[v][k]].current[i];
        float H = 0.5f * std::sqrt(Dot3(Lx, Lx));
        if (Dot3(Lx, x.normal) < 0) H = -H;
        H1 += H * A;
        S2 += Dot3(Lx, Lx) * A;
    }
    if (A0 == 0.0f) return;
    *h = H1 / A0;
    std::printf("h1 = %f , h0 = %f, h = %f\n", H1, A0, *h);
    if (H1 == 0.0f) return;
    *g = S2 / H1;
}

}  // namespace orvex
