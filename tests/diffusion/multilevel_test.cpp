// The multilevel cycle, over the block rows and over the scalar rows along
// the normals: as BiCGSTAB's preconditioner it must lead to the direct
// solution (Eigen's SparseLU, test-only) of the rows a flow step leaves on
// stretched, jittered and noisy surfaces; it must be one linear operator
// with the same bits every time it is built, on any number of threads; and
// it must refuse rows it cannot invert.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/ParallelParts.h"
#include "diffusion/DiffusionMultilevel.h"
#include "diffusion/DiffusionNormalRows.h"
#include "diffusion/DiffusionSolvers.h"
#include "tests/diffusion/DiffusionTestSupport.h"
#include "tests/diffusion/DirectBlockSolve.h"
#include "tests/diffusion/MultilevelTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

// The rows a flow step's block Gauss-Seidel solve leaves over its unknowns
// (normalised, own block cleared, known vertices moved to the right side),
// with their identity diagonal put back, and the one-ring graph of the
// unknowns.
struct StepRows {
    BlockRows rows;
    std::vector<double> b;
    std::vector<int> graphStart, graph;
};

StepRows stepRows(const std::vector<int>& unknowns) {
    StepRows S;
    std::vector<int> slot(comp().vertices.size(), -1);
    for (size_t a = 0; a < unknowns.size(); ++a) slot[unknowns[a]] = static_cast<int>(a);
    const int n = static_cast<int>(unknowns.size());
    S.rows.size = n;
    S.rows.start.assign(n + 1, 0);
    for (int a = 0; a < n; ++a) {
        const DiffusionVertex& x = vert(unknowns[a]);
        for (int r = 0; r < 3; ++r) S.b.push_back(x.rightSide[r]);
        bool own = false;
        for (int j = 0; j < x.rowLength; ++j) {
            const int s = slot[x.rowIndices[j]];
            if (s < 0) continue;
            double B[9];
            for (int k = 0; k < 9; ++k) B[k] = x.rowBlocks[9 * j + k];
            if (s == a) {
                B[0] += 1.0, B[4] += 1.0, B[8] += 1.0;
                own = true;
            }
            S.rows.column.push_back(s);
            S.rows.blocks.insert(S.rows.blocks.end(), B, B + 9);
        }
        EXPECT_TRUE(own) << "row of " << unknowns[a] << " without its own entry";
        S.rows.start[a + 1] = static_cast<int>(S.rows.column.size());
    }
    unknownsGraph(unknowns, S.graphStart, S.graph);
    return S;
}

// The rows the solve holds for `unknowns`, as the vertices keep them, the
// vertex-to-unknown slots (-1 for a known vertex) and the rows packed.
struct HeldRows {
    std::vector<int> slot;
    std::vector<FloatBlockRows::Row> rows;
    FloatBlockRows packed;
};

HeldRows heldRows(const std::vector<int>& unknowns) {
    HeldRows H;
    H.slot.assign(comp().vertices.size(), -1);
    for (size_t a = 0; a < unknowns.size(); ++a) {
        const DiffusionVertex& x = vert(unknowns[a]);
        H.slot[unknowns[a]] = static_cast<int>(a);
        H.rows.push_back({x.rowBlocks.data(), x.rowIndices.data(), x.rowLength});
    }
    H.packed.pack(H.rows.data(), static_cast<int>(unknowns.size()), H.slot.data());
    return H;
}

// The rows a flow-1 step of tau (weight mode `steady`) leaves on `mesh`,
// over its inner vertices with rows; those vertices in *unknowns if given.
StepRows flowOneStepRows(const TestMesh& mesh, float tau, int steady,
                         std::vector<int>* unknownsOut = nullptr) {
    EXPECT_EQ(load(mesh), 1);
    printedBy([&] {
        releaseMeshOutput(diffusionInitialize(0.3f, 0, 0, 0));
        prepareDiscretisation();
        surfaceDiffusionStep(diffusionSurface, tau, 0, steady);
    });
    std::vector<int> unknowns;
    for (int i : diffusionSurface.innerVertices)
        if (vert(i).rowLength > 1) unknowns.push_back(i);
    StepRows S = stepRows(unknowns);
    if (unknownsOut) *unknownsOut = unknowns;
    return S;
}

std::vector<Eigen::Triplet<double>> entriesOf(const BlockRows& A) {
    std::vector<Eigen::Triplet<double>> t;
    for (int i = 0; i < A.size; ++i)
        for (int e = A.start[i]; e < A.start[i + 1]; ++e)
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q)
                    t.emplace_back(3 * i + r, 3 * A.column[e] + q, A.blocks[9 * e + 3 * r + q]);
    return t;
}

Eigen::SparseMatrix<double> sparseOf(const BlockRows& A) {
    const std::vector<Eigen::Triplet<double>> t = entriesOf(A);
    Eigen::SparseMatrix<double> M(3 * A.size, 3 * A.size);
    M.setFromTriplets(t.begin(), t.end());
    return M;
}

std::vector<double> directSolve(const BlockRows& A, const std::vector<double>& b) {
    return luSolve(3 * A.size, entriesOf(A),
                   Eigen::Map<const Eigen::VectorXd>(b.data(), static_cast<int>(b.size())));
}

// As BiCGSTAB's preconditioner on the rows the flows make (fourth order, fit
// or cotangent weights, stretched, jittered and noisy surfaces, a time step
// large for their edges), the cycle must lead to the direct solution in a
// small fraction of the iterations the rows need alone.
TEST(DiffusionMultilevel, HeavyPreconditionedSolveReachesTheDirectSolution) {
    struct Case {
        const char* name;
        TestMesh mesh;
        int flow;  // 1 or 3
        int steady;
        float tau;
    };
    const TestMesh stretched = stretchedNoisySphere(4);
    const TestMesh torus =
        WithNoise(Stretched(Torus(60, 20, 1.0f, 0.3f), 1.0f, 1.0f, 0.5f), 0.2f, 9u);
    const Case cases[] = {
        {"stretched sphere, flow 1, cotangents", stretched, 1, 0, 1e-3f},
        {"stretched sphere, flow 3, fit", stretched, 3, 1, 1e-3f},
        {"flat torus, flow 1, fit", torus, 1, 1, 1e-2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(c.mesh), 1);
        printedBy([&] {
            releaseMeshOutput(diffusionInitialize(0.3f, 0, 0, 0));
            prepareDiscretisation();
            if (c.flow == 1)
                surfaceDiffusionStep(diffusionSurface, c.tau, 0, c.steady);
            else
                willmoreStep(diffusionSurface, c.tau, 0, c.steady);
        });
        std::vector<int> unknowns;
        for (int i : diffusionSurface.innerVertices)
            if (vert(i).rowLength > 1) unknowns.push_back(i);
        StepRows S = stepRows(unknowns);
        const std::vector<double> direct = directSolve(S.rows, S.b);
        const Eigen::SparseMatrix<double> A = sparseOf(S.rows);
        MultilevelPreconditioner M;
        ASSERT_TRUE(M.build(std::move(S.rows), S.graphStart, S.graph));
        EXPECT_GE(M.levels(), 2);
        expectCycleLeadsToTheDirectSolution(A, S.b, M, direct, 4);
    }
}

// Built twice from the same rows, the cycle gives the same bits.
TEST(DiffusionMultilevel, SameRowsSameBits) {
    const StepRows S =
        flowOneStepRows(WithNoise(JitteredOnSphere(Icosphere(4), 0.3f, 5u), 0.05f, 2u), 1e-4f, 1);
    std::vector<double> z[2];
    for (auto& out : z) {
        MultilevelPreconditioner M;
        ASSERT_TRUE(M.build(S.rows, S.graphStart, S.graph));
        out.assign(S.b.size(), 0.0);
        M.apply(S.b.data(), out.data());
    }
    EXPECT_EQ(0, std::memcmp(z[0].data(), z[1].data(), z[0].size() * sizeof(double)));
}

// The levels and the bits of a first cycle, which every later one must
// repeat.
struct SameAsFirst {
    std::vector<int> sizes;
    std::vector<double> bits;
    bool seen = false;

    template <class Cycle>
    void expect(const Cycle& M, const std::vector<double>& z) {
        std::vector<int> levels;
        for (int l = 0; l < M.levels(); ++l) levels.push_back(M.levelSize(l));
        if (!seen) {
            sizes = levels;
            bits = z;
            seen = true;
            return;
        }
        EXPECT_EQ(levels, sizes);
        ASSERT_EQ(z.size(), bits.size());
        EXPECT_EQ(0, std::memcmp(z.data(), bits.data(), z.size() * sizeof(double)));
    }
};

// n values spread evenly over [-0.5, 0.5), the same for the same seed: a
// right side rough at every scale.
std::vector<double> RoughSide(size_t n, uint32_t seed) {
    std::vector<double> rough(n);
    for (double& v : rough) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    }
    return rough;
}

// BiCGSTAB takes the cycle as one fixed linear operator: an application
// must not depend on the ones before it (a smoother starting from the last
// application's iterate or direction does), the cycle of a sum must be the
// sum of the cycles, to the rounding of the products, and built and applied
// on one thread or in parts it must give the same levels and the same bits.
template <int N>
void expectOneLinearOperator(const SquareRows<N>& rows, const std::vector<int>& graphStart,
                             const std::vector<int>& graph, const std::vector<double>& b) {
    const size_t n = b.size();
    const std::vector<double> rough = RoughSide(n, 31u);
    std::vector<double> sum(n);
    for (size_t m = 0; m < n; ++m) sum[m] = b[m] + 2.0 * rough[m];
    SameAsFirst same;
    for (int parts : {1, 3, 5}) {
        SCOPED_TRACE(testing::Message() << parts << " parts");
        ForcedParts() = parts;
        MultilevelCycle<N> M;
        const bool built = M.build(rows, graphStart, graph);
        // One output vector for all, as BiCGSTAB reuses its directions.
        std::vector<double> z(n, 0.0), first, ofRough, again, ofSum;
        if (built)
            for (auto [in, out] :
                 {std::pair{&b, &first}, {&rough, &ofRough}, {&b, &again}, {&sum, &ofSum}}) {
                M.apply(in->data(), z.data());
                *out = z;
            }
        ForcedParts() = 0;
        ASSERT_TRUE(built);
        ASSERT_GE(M.levels(), 2);
        EXPECT_EQ(0, std::memcmp(first.data(), again.data(), n * sizeof(double)));
        for (size_t m = 0; m < n; ++m) z[m] = first[m] + 2.0 * ofRough[m];
        const Apart d = apart(z.data(), ofSum.data(), n);
        EXPECT_GT(d.scale, 0.0);
        EXPECT_LE(d.worst, 1e-10 * d.scale);
        same.expect(M, first);
    }
}

// The same for both block sizes over the same steps: the block rows of a
// surface-diffusion step and its scalar rows along the normals, on a closed
// stretched noisy sphere and on an open grid whose rows reach known
// vertices (a time step large for its edges, for rows far from the
// identity).
TEST(DiffusionMultilevel, CycleIsOneLinearOperatorOnAnyNumberOfThreads) {
    struct Case {
        const char* name;
        TestMesh mesh;
        int steady;
        float tau;
    };
    const Case cases[] = {{"noisy stretched sphere, cotangents", stretchedNoisySphere(3), 0, 1e-3f},
                          {"noisy open grid, fit", noisyOpenGrid(24), 1, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> unknowns;
        const StepRows S = flowOneStepRows(c.mesh, c.tau, c.steady, &unknowns);
        const HeldRows held = heldRows(unknowns);
        std::vector<double> directions;
        for (int u : unknowns)
            directions.insert(directions.end(), vert(u).normal, vert(u).normal + 3);
        const NormalRows N = normalRowsOf(held.packed, directions);
        std::vector<double> along(N.size);
        N.project(S.b.data(), along.data());
        {
            SCOPED_TRACE("block rows");
            expectOneLinearOperator(S.rows, S.graphStart, S.graph, S.b);
        }
        {
            SCOPED_TRACE("scalar rows along the normals");
            expectOneLinearOperator(N.unitRows(), S.graphStart, S.graph, along);
        }
    }
}

// A right side and the residual the cycle may leave of it, over the start,
// after one and after four steps of x += M (b - A x).
struct ShrinkCase {
    const char* name;
    const std::vector<double>& b;
    double afterOne, afterFour;
};

// Four steps of the stationary iteration x += M (b - A x) from x = 0 for
// each case: the residual must fall at every step and stay under the case's
// bounds.
template <class Cycle, class Rows>
void expectResidualShrinks(const Cycle& M, const Rows& A, std::initializer_list<ShrinkCase> cases) {
    auto norm = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x * x;
        return std::sqrt(s);
    };
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.b.size();
        std::vector<double> x(n, 0.0), r = c.b, z(n), Ax(n);
        const double start = norm(r);
        std::vector<double> after;
        for (int it = 0; it < 4; ++it) {
            M.apply(r.data(), z.data());
            for (size_t m = 0; m < n; ++m) x[m] += z[m];
            A.apply(x.data(), Ax.data());
            for (size_t m = 0; m < n; ++m) r[m] = c.b[m] - Ax[m];
            after.push_back(norm(r) / start);
        }
        std::printf("residual after 1..4 cycles: %.3g %.3g %.3g %.3g\n", after[0], after[1],
                    after[2], after[3]);
        EXPECT_LT(after[0], c.afterOne);
        EXPECT_LT(after[3], c.afterFour);
        for (int it = 1; it < 4; ++it) EXPECT_LT(after[it], after[it - 1]);
    }
}

// As a stationary iteration x += M (b - A x) on the rows of a fourth-order
// step of a jittered, noisy surface, the cycle must shrink the residual of
// any right side, step after step, as far as it did when every level formed
// its residual from all of its rows: a cycle whose coarse correction or
// residual is wrong leaves it larger, or makes it grow.
TEST(DiffusionMultilevel, CycleShrinksTheResidualAsAStationaryIteration) {
    const StepRows S =
        flowOneStepRows(WithNoise(JitteredOnSphere(Icosphere(4), 0.3f, 3u), 0.05f, 9u), 1e-4f, 1);
    MultilevelPreconditioner M;
    ASSERT_TRUE(M.build(S.rows, S.graphStart, S.graph));
    ASSERT_GE(M.levels(), 2);
    // The step's own right side, and a rough one.
    const std::vector<double> rough = RoughSide(S.b.size(), 99u);
    // Measured: 0.033 and 0.0025 on the step's side, 0.23 and 0.092 on the
    // rough one; a residual taken after the sweep from the wrong part of the
    // rows left 0.087 and 0.031 on the step's side.
    expectResidualShrinks(
        M, S.rows,
        {{"the step's right side", S.b, 0.05, 0.01}, {"a rough right side", rough, 0.4, 0.2}});
}

// The same of the scalar cycle on that step's rows along the normals, whose
// coarser levels are smoothed by the polynomial on threads: smoothing
// that reaches past the levels' largest eigenvalues makes the residual
// grow, a coarse correction or residual gone wrong leaves it larger.
TEST(DiffusionMultilevel, ScalarCycleShrinksTheResidualAsAStationaryIteration) {
    std::vector<int> unknowns;
    const StepRows S = flowOneStepRows(
        WithNoise(JitteredOnSphere(Icosphere(4), 0.3f, 3u), 0.05f, 9u), 1e-4f, 1, &unknowns);
    const HeldRows held = heldRows(unknowns);
    std::vector<double> directions;
    for (int u : unknowns) directions.insert(directions.end(), vert(u).normal, vert(u).normal + 3);
    const NormalRows N = normalRowsOf(held.packed, directions);
    const ScalarRows A = N.unitRows();
    ScalarMultilevelPreconditioner M;
    ASSERT_TRUE(M.build(A, S.graphStart, S.graph));
    ASSERT_GE(M.levels(), 3);  // a coarse level smoothed between the finest and the dense one
    const size_t n = static_cast<size_t>(A.size);
    std::vector<double> along(n);
    N.project(S.b.data(), along.data());
    const std::vector<double> rough = RoughSide(n, 77u);
    // Measured: 0.061 and 0.0078 on the step's side, 0.28 and 0.091 on the
    // rough one; with the smoothers' bound at 0.6 of the power iteration's
    // estimate instead of 1.2 times it, 2.2 and 3100.
    expectResidualShrinks(
        M, A,
        {{"the step's right side", along, 0.1, 0.015}, {"a rough right side", rough, 0.4, 0.15}});
}

// A scalar cycle that holds its finest rows' values in floats is the cycle
// over those rows rounded to floats beforehand, bit for bit: its levels, its
// coarse rows and every application (on one thread or in parts), also where
// the rows are too few to coarsen and are solved densely at once, whether it
// rounds them itself or is given them in floats. A build or a pass that read
// the finest level's copy in double, left empty, would fail or differ.
TEST(DiffusionMultilevel, ScalarCycleWithFloatFinestRowsIsTheCycleOverThemRounded) {
    struct Case {
        const char* name;
        TestMesh mesh;
        int parts;
        bool coarsens;
    };
    const Case cases[] = {
        {"noisy sphere, one thread", WithNoise(JitteredOnSphere(Icosphere(3), 0.3f, 3u), 0.05f, 9u),
         1, true},
        {"stretched sphere, three parts", stretchedNoisySphere(3), 3, true},
        {"small open grid", noisyOpenGrid(8), 1, false},
    };
    constexpr CycleSettings inDouble = {4.0 / 3.0, 4, 1.2, 4.0, 2, false};
    constexpr CycleSettings inFloats = {4.0 / 3.0, 4, 1.2, 4.0, 2, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> unknowns;
        const StepRows S = flowOneStepRows(c.mesh, 1e-3f, 1, &unknowns);
        const HeldRows held = heldRows(unknowns);
        std::vector<double> directions;
        for (int u : unknowns)
            directions.insert(directions.end(), vert(u).normal, vert(u).normal + 3);
        const NormalRows N = normalRowsOf(held.packed, directions);
        const ScalarRows A = N.unitRows();
        ScalarRows rounded = A;
        size_t changed = 0;
        for (double& v : rounded.blocks) {
            const double f = static_cast<float>(v);
            changed += f != v;
            v = f;
        }
        ASSERT_GT(changed, 0u);  // the fixture's values are not floats already
        const std::vector<double> rough = RoughSide(static_cast<size_t>(A.size), 31u);
        FloatScalarRows given;
        given.size = A.size;
        given.start = A.start;
        given.column = A.column;
        for (double v : A.blocks) given.values.push_back(static_cast<float>(v));
        ForcedParts() = c.parts;
        ScalarMultilevelPreconditioner floats, overRounded, fromFloats;
        const bool built = floats.build(A, S.graphStart, S.graph, &inFloats) &&
                           overRounded.build(rounded, S.graphStart, S.graph, &inDouble) &&
                           fromFloats.build(std::move(given), S.graphStart, S.graph, &inFloats);
        std::vector<double> z0(rough.size()), z1(rough.size()), z2(rough.size());
        if (built) {
            floats.apply(rough.data(), z0.data());
            overRounded.apply(rough.data(), z1.data());
            fromFloats.apply(rough.data(), z2.data());
        }
        ForcedParts() = 0;
        ASSERT_TRUE(built);
        ASSERT_EQ(floats.levels(), overRounded.levels());
        ASSERT_EQ(fromFloats.levels(), overRounded.levels());
        EXPECT_EQ(floats.levels() > 1, c.coarsens);
        for (int l = 0; l < floats.levels(); ++l) {
            EXPECT_EQ(floats.levelSize(l), overRounded.levelSize(l));
            EXPECT_EQ(fromFloats.levelSize(l), overRounded.levelSize(l));
        }
        EXPECT_EQ(0, std::memcmp(z0.data(), z1.data(), z0.size() * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(z2.data(), z1.data(), z2.size() * sizeof(double)));
        EXPECT_LT(floats.bytes(), overRounded.bytes());
    }
}

// Read from the solve's float rows packed, or from their copy in double,
// on one thread or split in parts, the cycle is the same: the same levels
// and the same bits of every application.
TEST(DiffusionMultilevel, SameBitsPackedAndOnAnyNumberOfThreads) {
    std::vector<int> unknowns;
    const StepRows S = flowOneStepRows(
        WithNoise(Stretched(JitteredOnSphere(Icosphere(3), 0.3f, 8u), 1.0f, 0.7f, 0.4f), 0.05f, 4u),
        1e-3f, 1, &unknowns);
    const HeldRows held = heldRows(unknowns);
    const FloatBlockRows& packed = held.packed;
    // A second right side: the first one's coordinates mixed, with an offset.
    std::vector<double> b2(S.b.size());
    for (size_t m = 0; m < b2.size(); ++m) b2[m] = S.b[(m * 7) % b2.size()] + 1e-3 * (m % 5);

    struct Case {
        const char* name;
        bool copy;
        int parts;
    };
    const Case cases[] = {
        {"copy, one thread", true, 1},
        {"packed, one thread", false, 1},
        {"packed, three parts", false, 3},
        {"copy, five parts", true, 5},
    };
    SameAsFirst same;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForcedParts() = c.parts;
        MultilevelPreconditioner M;
        const bool built = c.copy ? M.build(S.rows, S.graphStart, S.graph)
                                  : M.build(packed, S.graphStart, S.graph);
        std::vector<double> z(2 * S.b.size(), 0.0);
        if (built) {
            M.apply(S.b.data(), z.data());
            M.apply(b2.data(), z.data() + S.b.size());
        }
        ForcedParts() = 0;
        ASSERT_TRUE(built);
        ASSERT_GE(M.levels(), 2);
        same.expect(M, z);
    }
}

// On an open surface the rows of the unknowns reach the known boundary
// vertices: packed, those entries are left out and every other one keeps
// its block and column, so that the solve's product is, bit for bit, the
// rows as the vertices hold them (each entry's product in order, in
// double), and the cycle over them is the cycle over their copy.
TEST(DiffusionMultilevel, PackedRowsOfAnOpenSurfaceLeaveOutTheKnownVertices) {
    std::vector<int> unknowns;
    const StepRows S = flowOneStepRows(WithNoise(OpenGrid(24, 24), 0.05f, 3u), 1e-3f, 1, &unknowns);
    const int n = static_cast<int>(unknowns.size());
    const HeldRows held = heldRows(unknowns);
    const std::vector<int>& slot = held.slot;
    const std::vector<FloatBlockRows::Row>& rows = held.rows;
    const FloatBlockRows& packed = held.packed;
    long long entries = 0;
    for (const FloatBlockRows::Row& row : rows) entries += row.length;
    ASSERT_EQ(packed.entries(), static_cast<long long>(S.rows.column.size()));
    ASSERT_LT(packed.entries(), entries);  // the fixture has entries of known vertices

    const std::vector<double> x = RoughSide(3 * static_cast<size_t>(n), 17u);
    std::vector<double> y(x.size()), expected(x.size());
    packed.applyUnit(x.data(), y.data());
    for (int a = 0; a < n; ++a) {
        double sum[3] = {x[3 * a], x[3 * a + 1], x[3 * a + 2]};
        for (int j = 0; j < rows[a].length; ++j) {
            const int u = slot[rows[a].vertices[j]];
            if (u < 0) continue;
            const float* B = rows[a].blocks + 9 * j;
            for (int r = 0; r < 3; ++r)
                sum[r] += static_cast<double>(B[3 * r]) * x[3 * u] +
                          static_cast<double>(B[3 * r + 1]) * x[3 * u + 1] +
                          static_cast<double>(B[3 * r + 2]) * x[3 * u + 2];
        }
        for (int r = 0; r < 3; ++r) expected[3 * a + r] = sum[r];
    }
    EXPECT_EQ(0, std::memcmp(y.data(), expected.data(), y.size() * sizeof(double)));

    MultilevelPreconditioner fromCopy, fromPacked;
    ASSERT_TRUE(fromCopy.build(S.rows, S.graphStart, S.graph));
    ASSERT_TRUE(fromPacked.build(packed, S.graphStart, S.graph));
    ASSERT_EQ(fromCopy.levels(), fromPacked.levels());
    ASSERT_GE(fromCopy.levels(), 2);
    std::vector<double> z0(x.size()), z1(x.size());
    fromCopy.apply(x.data(), z0.data());
    fromPacked.apply(x.data(), z1.data());
    EXPECT_EQ(0, std::memcmp(z0.data(), z1.data(), z0.size() * sizeof(double)));
}

// On a closed surface every vertex is an unknown, unknown a being vertex a,
// and the rows lie one after the other in the component's pools: packed in
// place, the columns may then be the rows' vertices where the index pool
// holds them. The packing must be the copy's (offsets, own entries,
// columns), its product and cycle the copy's bit for bit, its columns
// those in the pool (not freed with the packed rows), and the columns not
// counted in its bytes.
TEST(DiffusionMultilevel, PackedRowsReadTheirVerticesAsColumnsInThePool) {
    std::vector<int> unknowns;
    const StepRows S =
        flowOneStepRows(JitteredOnSphere(Icosphere(2), 0.3f, 5u), 1e-3f, 1, &unknowns);
    const int n = static_cast<int>(unknowns.size());
    ASSERT_EQ(n, static_cast<int>(comp().vertices.size()));
    for (int a = 0; a < n; ++a) ASSERT_EQ(unknowns[a], a);
    const HeldRows held = heldRows(unknowns);
    int* const vertices =
        comp().rowIndexPool.data() + (held.rows[0].vertices - comp().rowIndexPool.data());
    using Blocks = FloatBlockRows::Blocks;
    FloatBlockRows inPlace, shared;
    inPlace.pack(held.rows.data(), n, held.slot.data(), Blocks::inPlace);
    shared.pack(held.rows.data(), n, held.slot.data(), Blocks::inPlace, nullptr, nullptr, vertices);
    const std::vector<int> poolBefore(comp().rowIndexPool.begin(), comp().rowIndexPool.end());
    for (const FloatBlockRows* packed : {&inPlace, &shared}) {
        ASSERT_EQ(packed->start, held.packed.start);
        ASSERT_EQ(packed->own, held.packed.own);
        ASSERT_EQ(0, std::memcmp(packed->column.get(), held.packed.column.get(),
                                 held.packed.entries() * sizeof(int)));
    }
    EXPECT_EQ(shared.column.get(), vertices);
    EXPECT_NE(inPlace.column.get(), vertices);
    EXPECT_EQ(inPlace.bytes() - shared.bytes(), held.packed.entries() * sizeof(int));

    const std::vector<double> x = RoughSide(3 * static_cast<size_t>(n), 23u);
    std::vector<double> y0(x.size()), y1(x.size()), z0(x.size()), z1(x.size());
    held.packed.applyUnit(x.data(), y0.data());
    shared.applyUnit(x.data(), y1.data());
    EXPECT_EQ(0, std::memcmp(y0.data(), y1.data(), y0.size() * sizeof(double)));
    MultilevelPreconditioner fromCopy, fromShared;
    ASSERT_TRUE(fromCopy.build(held.packed, S.graphStart, S.graph));
    ASSERT_TRUE(fromShared.build(shared, S.graphStart, S.graph));
    ASSERT_EQ(fromCopy.levels(), fromShared.levels());
    fromCopy.apply(x.data(), z0.data());
    fromShared.apply(x.data(), z1.data());
    EXPECT_EQ(0, std::memcmp(z0.data(), z1.data(), z0.size() * sizeof(double)));

    // Released, the shared rows leave the pool's vertices as they were.
    shared = FloatBlockRows();
    EXPECT_TRUE(std::equal(poolBefore.begin(), poolBefore.end(), comp().rowIndexPool.begin()));
}

// Rows too few to coarsen are the cycle's coarsest level at once: its dense
// solve reads them where the solve holds them packed as from their copy,
// and solves them.
TEST(DiffusionMultilevel, RowsTooFewToCoarsenAreSolvedDenselyPackedOrCopied) {
    std::vector<int> unknowns;
    const StepRows S = flowOneStepRows(WithNoise(OpenGrid(8, 8), 0.05f, 3u), 1e-3f, 1, &unknowns);
    const HeldRows held = heldRows(unknowns);
    const std::vector<double> x = RoughSide(3 * unknowns.size(), 5u);
    MultilevelPreconditioner fromCopy, fromPacked;
    ASSERT_TRUE(fromCopy.build(S.rows, S.graphStart, S.graph));
    ASSERT_TRUE(fromPacked.build(held.packed, S.graphStart, S.graph));
    ASSERT_EQ(fromCopy.levels(), 1);
    ASSERT_EQ(fromPacked.levels(), 1);
    std::vector<double> z0(x.size()), z1(x.size()), back(x.size());
    fromCopy.apply(x.data(), z0.data());
    fromPacked.apply(x.data(), z1.data());
    EXPECT_EQ(0, std::memcmp(z0.data(), z1.data(), z0.size() * sizeof(double)));
    held.packed.applyUnit(z1.data(), back.data());
    for (size_t m = 0; m < x.size(); ++m) EXPECT_NEAR(back[m], x[m], 1e-9) << m;
}

// The client's first step with BiCGSTAB and the block cycle (forced here on
// a small surface, the solve along the normals turned off), its loops on one thread or split in
// parts: the same printed residuals and the same answer, bit for bit.
TEST(DiffusionMultilevel, PreconditionedStepSameBitsOnAnyNumberOfThreads) {
    const TestMesh mesh = WithNoise(JitteredOnSphere(Icosphere(3), 0.3f, 11u), 0.05f, 6u);
    std::string printed[2];
    std::vector<float> answers[2];
    const int parts[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << parts[k] << " parts");
        const ForcedCycles forced(parts[k], true);
        ASSERT_EQ(load(mesh), 1);
        printedBy([] { releaseMeshOutput(diffusionInitialize(0.3f, 0, 5, 0)); });
        const Result r = discretize(1, 0.01f, 1, 1, &printed[k]);
        ASSERT_TRUE(r) << printed[k];
        EXPECT_NE(printed[k].find("BiCGSTAB with a multilevel cycle of "), std::string::npos)
            << printed[k];
        answers[k].assign(r->vertices, r->vertices + 3 * r->numVertices);
    }
    EXPECT_EQ(printed[0], printed[1]);
    ASSERT_EQ(answers[0].size(), answers[1].size());
    EXPECT_EQ(0,
              std::memcmp(answers[0].data(), answers[1].data(), answers[0].size() * sizeof(float)));
}

// Rows it cannot invert (a zero or non-finite diagonal block, or no own
// entry) make no preconditioner.
TEST(DiffusionMultilevel, RefusesRowsWithoutAUsableDiagonal) {
    // A ring of 400 unknowns, each coupled to its two neighbours.
    const int n = 400;
    auto ring = [&](int bad, double value, bool dropOwn) {
        BlockRows A;
        A.size = n;
        A.start.assign(n + 1, 0);
        std::vector<int> start(n + 1, 0), list;
        for (int i = 0; i < n; ++i) {
            const int left = (i + n - 1) % n, right = (i + 1) % n;
            for (int c : {left, i, right}) {
                if (c == i && i == bad && dropOwn) continue;
                const double d = c == i ? (i == bad ? value : 3.0) : -1.0;
                const double B[9] = {d, 0, 0, 0, d, 0, 0, 0, d};
                A.column.push_back(c);
                A.blocks.insert(A.blocks.end(), B, B + 9);
            }
            A.start[i + 1] = static_cast<int>(A.column.size());
            list.push_back(left);
            list.push_back(right);
            start[i + 1] = static_cast<int>(list.size());
        }
        MultilevelPreconditioner M;
        return M.build(std::move(A), start, list);
    };
    EXPECT_TRUE(ring(-1, 0.0, false));
    EXPECT_FALSE(ring(17, 0.0, false));
    EXPECT_FALSE(ring(17, NAN, false));
    EXPECT_FALSE(ring(17, 3.0, true));
}

}  // namespace
