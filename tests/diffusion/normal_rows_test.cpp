// The block rows of the flows whose every entry acts along the row's vertex
// normal, solved as one value an unknown: which flows' rows have that form,
// and that the scalar system mapped back gives the block rows' direct
// solution (Eigen's sparse LU, test-only) with its residual mapped exactly;
// the scalar multilevel cycle as the solve's preconditioner.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diffusion/DiffusionGeometry.h"
#include "diffusion/DiffusionMultilevel.h"
#include "diffusion/DiffusionNormalRows.h"
#include "diffusion/DiffusionSolvers.h"
#include "tests/diffusion/DiffusionTestSupport.h"
#include "tests/diffusion/DirectBlockSolve.h"
#include "tests/diffusion/MultilevelTestSupport.h"

using namespace orvex;
using namespace diffusion_test;

namespace {

enum class StepFlow { SurfaceDiffusion, SixthOrder, GaussCurvature, Willmore };

// The rows one step of `flow` leaves on `mesh` (normalised, own block
// cleared, fixed vertices on the right side), packed over the unknowns the
// solve took, with those unknowns' normals and right sides; the entries of
// the free vertices it did not take (no usable row) moved to the right side
// at their positions, as the solve reads them.
struct LeftRows {
    std::vector<int> unknowns;
    FloatBlockRows packed;
    std::vector<double> directions, b;
};

LeftRows leftRows(const TestMesh& mesh, StepFlow flow, float tau, int steady) {
    LeftRows L;
    EXPECT_EQ(load(mesh), 1);
    printedBy([&] {
        releaseMeshOutput(diffusionInitialize(0.3f, 0, 0, 0));
        prepareDiscretisation();
        switch (flow) {
            case StepFlow::SurfaceDiffusion:
                surfaceDiffusionStep(diffusionSurface, tau, 0, steady);
                break;
            case StepFlow::SixthOrder: sixthOrderStep(diffusionSurface, tau, 0, steady); break;
            case StepFlow::GaussCurvature:
                gaussCurvatureStep(diffusionSurface, tau, 0, steady);
                break;
            case StepFlow::Willmore: willmoreStep(diffusionSurface, tau, 0, steady); break;
        }
    });
    for (int i : diffusionSurface.innerVertices)
        if (vert(i).rowLength > 1) L.unknowns.push_back(i);
    std::vector<int> slot(comp().vertices.size(), -1);
    std::vector<FloatBlockRows::Row> rows;
    for (size_t a = 0; a < L.unknowns.size(); ++a) {
        slot[L.unknowns[a]] = static_cast<int>(a);
        const DiffusionVertex& x = vert(L.unknowns[a]);
        rows.push_back({x.rowBlocks.data(), x.rowIndices.data(), x.rowLength});
        for (int k = 0; k < 3; ++k) {
            L.directions.push_back(x.normal[k]);
            L.b.push_back(x.rightSide[k]);
        }
    }
    for (size_t a = 0; a < L.unknowns.size(); ++a) {
        const DiffusionVertex& x = vert(L.unknowns[a]);
        for (int j = 0; j < x.rowLength; ++j) {
            if (slot[x.rowIndices[j]] >= 0) continue;
            const float* B = &x.rowBlocks[9 * j];
            const float* u = vert(x.rowIndices[j]).current;
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q) L.b[3 * a + r] -= B[3 * r + q] * double{u[q]};
        }
    }
    L.packed.pack(rows.data(), static_cast<int>(rows.size()), slot.data());
    return L;
}

// The largest |B - n_a w_ab^T| of the rows over their largest entry, w_ab
// as the scalar rows read it back.
double rankOneDefect(const LeftRows& L, const NormalRows& N) {
    double worst = 0.0, largest = 0.0;
    for (int a = 0; a < N.size; ++a)
        for (int e = L.packed.start[a]; e < L.packed.start[a + 1]; ++e)
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q) {
                    double w[3];
                    N.weight(a, e, w);
                    const double B = L.packed.blocks[9 * e + 3 * r + q];
                    const double nw = N.direction[3 * a + r] * w[q];
                    worst = std::max(worst, std::fabs(B - nw));
                    largest = std::max(largest, std::fabs(B));
                }
    return largest > 0.0 ? worst / largest : 0.0;
}

// The packed rows (the identity plus their blocks) solved directly for b.
std::vector<double> directSolve(const FloatBlockRows& A, const std::vector<double>& b) {
    std::vector<Eigen::Triplet<double>> t;
    for (int a = 0; a < A.size; ++a) {
        for (int r = 0; r < 3; ++r) t.emplace_back(3 * a + r, 3 * a + r, 1.0);
        for (int e = A.start[a]; e < A.start[a + 1]; ++e)
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q)
                    if (const double c = A.blocks[9 * e + 3 * r + q]; c != 0.0)
                        t.emplace_back(3 * a + r, 3 * A.column[e] + q, c);
    }
    return luSolve(3 * A.size, t,
                   Eigen::Map<const Eigen::VectorXd>(b.data(), static_cast<int>(b.size())));
}

// The scalar system I + coefficients solved directly for right side c.
std::vector<double> scalarSolve(const NormalRows& N, const std::vector<double>& c) {
    std::vector<Eigen::Triplet<double>> t;
    for (int a = 0; a < N.size; ++a) {
        t.emplace_back(a, a, 1.0);
        for (int e = N.start[a]; e < N.start[a + 1]; ++e)
            t.emplace_back(a, N.columnAt(a, e), N.coefficient[e]);
    }
    return luSolve(N.size, t, Eigen::Map<const Eigen::VectorXd>(c.data(), N.size));
}

}  // namespace

// Every entry of a surface-diffusion, sixth-order or Gauss-curvature row is
// n_a w^T by construction: the blocks left in the vertices are of rank one
// along the row's own normal up to their rounding to floats. The Willmore
// rows carry multiples of the identity and are not.
TEST(DiffusionNormalRows, WhichFlowsRowsActAlongTheRowsNormal) {
    struct Case {
        const char* name;
        StepFlow flow;
        int steady;
        bool alongNormal;
    };
    const TestMesh sphere = stretchedNoisySphere(2);
    const Case cases[] = {
        {"surface diffusion, cotangents", StepFlow::SurfaceDiffusion, 0, true},
        {"surface diffusion, fit", StepFlow::SurfaceDiffusion, 1, true},
        {"sixth order, fit", StepFlow::SixthOrder, 1, true},
        {"Gauss curvature, fit", StepFlow::GaussCurvature, 1, true},
        {"Willmore, fit", StepFlow::Willmore, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LeftRows L = leftRows(sphere, c.flow, 1e-3f, c.steady);
        ASSERT_GT(L.unknowns.size(), 50u);
        const double defect = rankOneDefect(L, normalRowsOf(L.packed, L.directions));
        if (c.alongNormal)
            EXPECT_LE(defect, 1e-6);
        else
            EXPECT_GE(defect, 1e-3);
    }
}

// The scalar system of the rows, solved directly for the move from a start
// x0 and mapped back (x = x0 + r0 - n s), is the block rows' direct solution;
// and for any s the block residual of the mapped answer is n_a times the
// scalar residual.
TEST(DiffusionNormalRows, ScalarSolutionIsTheBlockRowsDirectSolution) {
    struct Case {
        const char* name;
        TestMesh mesh;
        int steady;
        float tau;
    };
    const Case cases[] = {
        {"noisy stretched sphere, cotangents", stretchedNoisySphere(2), 0, 1e-3f},
        {"noisy open grid, fit", WithNoise(OpenGrid(12, 10), 0.05f, 3u), 1, 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LeftRows L = leftRows(c.mesh, StepFlow::SurfaceDiffusion, c.tau, c.steady);
        ASSERT_GT(L.unknowns.size(), 50u);
        const NormalRows N = normalRowsOf(L.packed, L.directions);
        const size_t n = L.b.size();
        // From the step's solved positions moved by a smooth field, so that
        // the move is of the order of the surface.
        std::vector<double> x0(n), Ax0(n), r0(n);
        for (size_t a = 0; a < L.unknowns.size(); ++a)
            for (int k = 0; k < 3; ++k)
                x0[3 * a + k] = vert(L.unknowns[a]).current[k] + 0.3 * std::sin(1.7 * a + k);
        L.packed.applyUnit(x0.data(), Ax0.data());
        for (size_t m = 0; m < n; ++m) r0[m] = L.b[m] - Ax0[m];
        std::vector<double> c0(N.size), move(n);
        N.project(r0.data(), c0.data());
        // The projection read from the blocks, as a second pass forms it.
        std::vector<double> fromBlocks(N.size);
        N.projectOnBlocks(r0.data(), fromBlocks.data());
        const Apart projected = apart(fromBlocks.data(), c0.data(), c0.size());
        EXPECT_GT(projected.scale, 0.0);
        EXPECT_LE(projected.worst, 1e-12 * projected.scale);
        const std::vector<double> s = scalarSolve(N, c0);
        N.expand(r0.data(), s.data(), move.data());

        const std::vector<double> direct = directSolve(L.packed, L.b);
        double worst = 0.0, scale = 0.0;
        for (size_t m = 0; m < n; ++m) {
            worst = std::max(worst, std::fabs(x0[m] + move[m] - direct[m]));
            scale = std::max(scale, std::fabs(direct[m]));
        }
        EXPECT_LE(worst, 1e-7 * scale);

        // The residual of an answer off the solution.
        std::vector<double> sOff(s), moveOff(n), x(n), Ax(n), rho(N.size);
        for (int a = 0; a < N.size; ++a) sOff[a] += 0.01 * std::cos(0.9 * a);
        N.expand(r0.data(), sOff.data(), moveOff.data());
        for (size_t m = 0; m < n; ++m) x[m] = x0[m] + moveOff[m];
        L.packed.applyUnit(x.data(), Ax.data());
        N.apply(sOff.data(), rho.data());
        double mismatch = 0.0, size = 0.0;
        for (int a = 0; a < N.size; ++a) {
            double r[3], norm = 0.0;
            for (int k = 0; k < 3; ++k) {
                r[k] = L.b[3 * a + k] - Ax[3 * a + k];
                norm += r[k] * r[k];
            }
            const double mapped = N.scale(a) * std::fabs(c0[a] - rho[a]);
            mismatch = std::max(mismatch, std::fabs(std::sqrt(norm) - mapped));
            size = std::max(size, mapped);
        }
        EXPECT_GT(size, 1e-4);
        EXPECT_LE(mismatch, 1e-8 * size);
    }
}

namespace {

// Whether one step of `flow` on `mesh` solved, what it printed and how far
// (in mean edges) it ended from the direct solution of its rows (with
// `direct`: rows without known vertices), with the solve along the normals
// on or off; the positions it left and the mean edge before it.
struct StepAnswer {
    bool solved = false;
    std::string printed;
    double toDirect = 0.0;
    std::vector<float> positions;
    double edge = 0.0;
};

// While in scope: a fourth-order step's solve along the normals
// preconditioned by the scalar cycle over its rows, not by its factors'.
struct OverTheRows {
    OverTheRows() { factorRowsPreconditioner() = false; }
    ~OverTheRows() { factorRowsPreconditioner() = true; }
};

StepAnswer stepAnswer(const TestMesh& mesh, StepFlow flow, float tau, int steady, bool normal,
                      bool direct = true) {
    StepAnswer S;
    EXPECT_EQ(load(mesh), 1);
    printedBy([&] {
        releaseMeshOutput(diffusionInitialize(0.3f, 0, 0, 0));
        prepareDiscretisation();
    });
    double sum = 0.0;
    int count = 0;
    for (int e = 0; e < comp().numbedges; ++e) {
        const DiffusionEdge& E = comp().edges[e];
        if (E.end0 < 0 || E.end1 < 0) continue;
        sum += distanceBetween(vert(E.end0).current, vert(E.end1).current);
        ++count;
    }
    const double edge = sum / std::max(count, 1);
    const bool before = normalRowSolve();
    normalRowSolve() = normal;
    S.printed = printedBy([&] {
        switch (flow) {
            case StepFlow::SurfaceDiffusion:
                S.solved = surfaceDiffusionStep(diffusionSurface, tau, 0, steady);
                break;
            case StepFlow::SixthOrder:
                S.solved = sixthOrderStep(diffusionSurface, tau, 0, steady);
                break;
            case StepFlow::GaussCurvature:
                S.solved = gaussCurvatureStep(diffusionSurface, tau, 0, steady);
                break;
            case StepFlow::Willmore:
                S.solved = willmoreStep(diffusionSurface, tau, 0, steady);
                break;
        }
    });
    normalRowSolve() = before;
    S.edge = edge;
    for (int v = 0; v < comp().numbpts; ++v)
        S.positions.insert(S.positions.end(), vert(v).current, vert(v).current + 3);
    if (!direct) return S;
    std::vector<int> unknowns;
    for (int i : diffusionSurface.innerVertices)
        if (vert(i).rowLength > 1) unknowns.push_back(i);
    const std::vector<double> direct = directBlockSolve(unknowns);
    for (size_t a = 0; a < unknowns.size(); ++a)
        for (int k = 0; k < 3; ++k)
            S.toDirect =
                std::max(S.toDirect, std::fabs(direct[3 * a + k] - vert(unknowns[a]).current[k]));
    S.toDirect /= edge;
    return S;
}

}  // namespace

namespace {

struct StepCase {
    const char* name;
    StepFlow flow;
    int steady;
    float tau;
    bool alongNormals;  // whether the switch changes the solve
};

// Each case's step with the switch off and on: the sweeps must not finish
// it, both solves must answer, and the one along the normals must end as
// close to the direct solution of the rows as the block solve.
void expectStepsAlongTheNormals(const TestMesh& mesh, const std::vector<StepCase>& cases) {
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StepAnswer blocks = stepAnswer(mesh, c.flow, c.tau, c.steady, false);
        const StepAnswer normal = stepAnswer(mesh, c.flow, c.tau, c.steady, true);
        ASSERT_TRUE(blocks.solved) << blocks.printed.substr(
            blocks.printed.size() > 2000 ? blocks.printed.size() - 2000 : 0);
        ASSERT_TRUE(normal.solved) << normal.printed.substr(
            normal.printed.size() > 2000 ? normal.printed.size() - 2000 : 0);
        ASSERT_NE(blocks.printed.find("BiCGSTAB = "), std::string::npos) << "the sweeps finished";
        EXPECT_EQ(normal.printed.find("along their normals") != std::string::npos, c.alongNormals);
        // Neither given up nor left short on the blocks, for the block solve to finish.
        for (const char* fallback :
             {"along the normals left", "BiCGSTAB stalled", "BiCGSTAB diverged"})
            EXPECT_EQ(normal.printed.find(fallback), std::string::npos) << fallback;
        // As close as the block solve ends, or within twice the tolerance
        // (frame lengths are mean edges within a factor of sqrt(2)): the
        // residual stop leaves the sixth-order rows' answers far more than
        // the tolerance from their direct solution either way (on the
        // sphere of 642 vertices, 6 x 10^-3 edges by blocks, 3.7 x 10^-3
        // along the normals).
        EXPECT_LE(normal.toDirect, std::max(2 * blocks.toDirect, 1e-4));
    }
}

}  // namespace

// With the switch on, a step whose Gauss-Seidel sweeps do not finish solves
// its rows as one value an unknown and ends as close to their direct
// solution as the block solve. One flow on a small sphere here (the steps
// run under the sanitizers), the flows on a finer one below.
TEST(DiffusionNormalRows, StepSolvedAlongTheNormalsEndsWhereTheBlockSolveDoes) {
    expectStepsAlongTheNormals(
        stretchedNoisySphere(2),
        {{"surface diffusion, cotangents", StepFlow::SurfaceDiffusion, 0, 1e-2f, true}});
}

// The blocks are of rank one up to their rounding to floats, which the
// scalar rows leave out: with the target tightened ten thousand times, the
// blocks' residual after the scalar solve is above it on this small sphere
// (1.4 x 10^-10). A second pass from the blocks' residual
// must then reach it, with or without the scalar cycle, without falling
// back on the block solve, and end no farther from the direct solution
// than the usual target does, within 10^-6 mean edges.
TEST(DiffusionNormalRows, SecondPassFromTheBlocksResidualReachesATightTarget) {
    struct Tightened {
        Tightened() { normalRowTargetScale() = 1e-4; }
        ~Tightened() { normalRowTargetScale() = 1.0; }
    };
    const TestMesh mesh = stretchedNoisySphere(1);
    // Without a cycle, with the scalar cycle over the rows forced and with
    // the cycles of the rows' factors forced (at this size their coarsest
    // levels alone, solved densely).
    for (int kind = 0; kind < 3; ++kind) {
        const bool cycled = kind > 0;
        SCOPED_TRACE(kind == 0   ? "without a cycle"
                     : kind == 1 ? "with the scalar cycle"
                                 : "with the factors' cycles");
        const ForcedCycles forced(0);
        if (!cycled) cycleUnknowns() = kCycleUnknowns;
        factorRowsPreconditioner() = kind == 2;
        const StepAnswer usual = stepAnswer(mesh, StepFlow::SurfaceDiffusion, 0.1f, 0, true);
        StepAnswer tight;
        {
            const Tightened tightened;
            tight = stepAnswer(mesh, StepFlow::SurfaceDiffusion, 0.1f, 0, true);
        }
        std::printf(
            "from the direct solution: %.3g mean edges at the usual target, %.3g "
            "tightened\n",
            usual.toDirect, tight.toDirect);
        ASSERT_TRUE(usual.solved);
        ASSERT_TRUE(tight.solved) << tight.printed.substr(
            tight.printed.size() > 2000 ? tight.printed.size() - 2000 : 0);
        EXPECT_EQ(tight.printed.find("unknowns) with a multilevel cycle of ") != std::string::npos,
                  cycled);
        EXPECT_EQ(usual.printed.find("a second pass"), std::string::npos);
        EXPECT_NE(tight.printed.find("on the blocks, a second pass from there"), std::string::npos);
        for (const char* fallback :
             {"along the normals left", "BiCGSTAB stalled", "BiCGSTAB diverged", "BiCGSTAB with"})
            EXPECT_EQ(tight.printed.find(fallback), std::string::npos) << fallback;
        // Down to about the positions' rounding to floats, where the usual
        // target may already be when the trial sweeps were cut short.
        EXPECT_EQ(tight.printed.find("on each of their two factors") != std::string::npos,
                  kind == 2);
        factorRowsPreconditioner() = true;
        EXPECT_LE(tight.toDirect, usual.toDirect);
        EXPECT_LT(tight.toDirect, 1e-6);
    }
}

// The same for the flows whose rows act along the normals (the Gauss
// curvature's sweeps finish its steps on this sphere), and the Willmore
// step, which keeps the block solve.
TEST(DiffusionNormalRows, HeavyStepsSolvedAlongTheNormalsEndWhereTheBlockSolvesDo) {
    expectStepsAlongTheNormals(
        stretchedNoisySphere(3),
        {{"surface diffusion, cotangents", StepFlow::SurfaceDiffusion, 0, 1e-3f, true},
         {"surface diffusion, fit", StepFlow::SurfaceDiffusion, 1, 1e-3f, true},
         {"sixth order, fit", StepFlow::SixthOrder, 1, 1e-4f, true},
         {"Willmore, fit", StepFlow::Willmore, 1, 1e-3f, false}});
}

namespace {

Eigen::SparseMatrix<double> sparseOf(const NormalRows& N) {
    std::vector<Eigen::Triplet<double>> t;
    for (int a = 0; a < N.size; ++a) {
        t.emplace_back(a, a, 1.0);
        for (int e = N.start[a]; e < N.start[a + 1]; ++e)
            t.emplace_back(a, N.columnAt(a, e), N.coefficient[e]);
    }
    Eigen::SparseMatrix<double> A(N.size, N.size);
    A.setFromTriplets(t.begin(), t.end());
    return A;
}

struct CycleCase {
    const char* name;
    TestMesh mesh;
    int steady;
    float tau;
};

std::vector<CycleCase> cycleCases() {
    // A time step large for the grid's edges, for its rows to be far from
    // the identity (38 and 22 iterations with the cycle, 176 and 99 alone).
    return {{"noisy stretched sphere, cotangents", stretchedNoisySphere(3), 0, 1e-3f},
            {"noisy open grid, fit", noisyOpenGrid(24), 1, 10.0f}};
}

// An entry of a test row: its column and w, whose block is n_a w^T.
struct RankOneEntry {
    int column;
    float w[3];
};

// Packed rows of rank-one blocks n_a w^T (n_a = directions of unknown a),
// entry by entry in row order, each row's own entry noted.
FloatBlockRows rankOneRows(const std::vector<std::vector<RankOneEntry>>& rows,
                           const std::vector<double>& directions) {
    FloatBlockRows packed;
    packed.size = static_cast<int>(rows.size());
    packed.start = {0};
    for (const auto& row : rows)
        packed.start.push_back(packed.start.back() + static_cast<int>(row.size()));
    const int total = packed.start.back();
    packed.column.reset(new int[total]);
    packed.packedBlocks.reset(new float[9 * total]);
    packed.blocks = packed.packedBlocks.get();
    packed.own.assign(rows.size(), -1);
    int e = 0;
    for (int a = 0; a < packed.size; ++a)
        for (const RankOneEntry& x : rows[a]) {
            packed.column[e] = x.column;
            if (x.column == a) packed.own[a] = e;
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q)
                    packed.packedBlocks[9 * e + 3 * r + q] =
                        static_cast<float>(directions[3 * a + r]) * x.w[q];
            ++e;
        }
    return packed;
}

}  // namespace

// The scalar rows as the scalar cycle reads them are the rows the solve
// applies: every entry of the blocks, the diagonal 1 + the own coefficient
// in its place, or a 1 appended where a row has no entry of its own. The
// rows the solve applies leave out the entries of zero blocks and nothing
// else (a weight across the column's normal stays, its coefficient zero).
TEST(DiffusionNormalRows, UnitRowsAreTheScalarRows) {
    // Three unknowns, blocks n_a w^T exact in floats; the middle row has no
    // entry of its own and one across its column's normal, the last one a
    // zero block.
    const std::vector<double> directions = {1, 0, 0, 0, 1, 0, 0, 0, 2};
    using Entry = RankOneEntry;
    const std::vector<std::vector<Entry>> rows = {
        {{1, {0.0f, 0.5f, 0.0f}}, {0, {-0.25f, 3.0f, 0.0f}}},
        {{2, {0.0f, 0.0f, 1.0f}}, {0, {0.0f, 5.0f, 0.0f}}},
        {{2, {1.0f, 1.0f, 0.0625f}}, {1, {0.0f, 0.0f, 0.0f}}, {0, {4.0f, 0.0f, 7.0f}}},
    };
    FloatBlockRows entries = rankOneRows(rows, directions);
    entries.own.clear();
    const NormalRows N = normalRowsOf(entries, directions);
    EXPECT_EQ(N.start, (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(N.column, (std::vector<int>{1, 0, 2, 0, 2, 0}));
    EXPECT_EQ(N.coefficient, (std::vector<double>{0.5, -0.25, 2.0, 0.0, 0.125, 4.0}));
    const ScalarRows A = N.unitRows();
    ASSERT_EQ(A.start, (std::vector<int>{0, 2, 5, 8}));
    EXPECT_EQ(A.column, (std::vector<int>{1, 0, 2, 0, 1, 2, 1, 0}));
    EXPECT_EQ(A.blocks, (std::vector<double>{0.5, 0.75, 2.0, 0.0, 1.0, 1.125, 0.0, 4.0}));
    const double s[3] = {1.0, -2.0, 3.0};
    double y[3], z[3];
    N.apply(s, y);
    A.apply(s, z);
    for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(y[a], z[a]) << a;
}

// Where the only zero block of each row is its own entry (stored as zero,
// first, in the middle or last of its row, or not at all), the scalar rows
// read the blocks' columns past it rather than a copy; with another zero
// block they keep columns of their own. Either way the kept entries and
// the product are those of every nonzero block, in entry order.
TEST(DiffusionNormalRows, RowsSkippingOnlyTheirOwnEntryReadTheBlocksColumns) {
    const std::vector<double> directions = {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0};
    using Entry = RankOneEntry;
    struct Case {
        const char* name;
        std::vector<std::vector<Entry>> rows;
        bool shared;
    };
    const Entry zero0{0, {0, 0, 0}}, zero1{1, {0, 0, 0}}, zero2{2, {0, 0, 0}};
    const std::vector<Entry> row1 = {{0, {0.5f, 0.0f, 2.0f}}, zero1, {3, {0.0f, -4.0f, 0.25f}}};
    const std::vector<Entry> row2 = {{0, {1.0f, 0.0f, 0.0f}}, {1, {0.0f, 0.75f, 0.0f}}, zero2};
    const std::vector<Entry> row3 = {{3, {0.0f, 0.125f, 0.0f}}, {1, {0.0f, 3.0f, -1.0f}}};
    const std::vector<Case> cases = {
        {"only own blocks zero",
         {{zero0, {1, {0.0f, 2.0f, 0.0f}}, {2, {0.0f, 0.0f, -0.5f}}}, row1, row2, row3},
         true},
        {"a zero block besides the own one",
         {{zero0, {1, {0.0f, 2.0f, 0.0f}}, {2, {0.0f, 0.0f, 0.0f}}}, row1, row2, row3},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatBlockRows entries = rankOneRows(c.rows, directions);
        const NormalRows N = normalRowsOf(entries, directions);
        EXPECT_EQ(N.column.empty(), c.shared);
        const double s[4] = {1.5, -2.0, 3.0, 0.25};
        double y[4];
        N.apply(s, y);
        for (int a = 0; a < 4; ++a) {
            // The nonzero blocks' columns and coefficients, in entry order.
            std::vector<int> columns;
            std::vector<double> coefficients;
            for (const Entry& x : c.rows[a]) {
                if (x.w[0] == 0 && x.w[1] == 0 && x.w[2] == 0) continue;
                columns.push_back(x.column);
                const double* m = &directions[3 * static_cast<size_t>(x.column)];
                coefficients.push_back(x.w[0] * m[0] + x.w[1] * m[1] + x.w[2] * m[2]);
            }
            ASSERT_EQ(N.start[a + 1] - N.start[a], static_cast<int>(columns.size())) << a;
            double sum = s[a];
            for (size_t k = 0; k < columns.size(); ++k) {
                EXPECT_EQ(N.columnAt(a, N.start[a] + static_cast<int>(k)), columns[k]) << a;
                EXPECT_EQ(N.coefficient[N.start[a] + k], coefficients[k]) << a;
                sum += coefficients[k] * s[columns[k]];
            }
            EXPECT_EQ(y[a], sum) << a;
        }
    }
}

// A fourth-order step's rows hold entries for three rings and fill two:
// the scalar rows keep about half of the blocks' entries (a third ring's
// blocks are zero), and their product
// is the one over every entry (each coefficient read from its block, in
// entry order), to the bit but for the sign of a zero.
TEST(DiffusionNormalRows, ProductLeavesOutOnlyTheZeroEntries) {
    const LeftRows L = leftRows(stretchedNoisySphere(2), StepFlow::SurfaceDiffusion, 1e-3f, 1);
    const NormalRows N = normalRowsOf(L.packed, L.directions);
    const long long all = L.packed.entries(), kept = N.start[N.size];
    EXPECT_LT(kept, 0.6 * all);
    EXPECT_GT(kept, 0.4 * all);
    std::vector<double> s(N.size);
    for (int a = 0; a < N.size; ++a) s[a] = std::sin(2.3 * a) + 0.1 * (a % 7);
    std::vector<double> y(N.size);
    N.apply(s.data(), y.data());
    for (int a = 0; a < N.size; ++a) {
        double sum = s[a];
        for (int e = L.packed.start[a]; e < L.packed.start[a + 1]; ++e) {
            const int b = L.packed.column[e];
            double w[3];
            N.weight(a, e, w);
            const double* m = &L.directions[3 * static_cast<size_t>(b)];
            sum += (w[0] * m[0] + w[1] * m[1] + w[2] * m[2]) * s[b];
        }
        ASSERT_EQ(y[a], sum) << a;
    }
}

// As BiCGSTAB's right preconditioner, the scalar cycle must lead to the
// direct solution of the scalar rows of a surface-diffusion step, on a
// closed stretched noisy sphere and on an open grid whose rows reach known
// boundary vertices, in far fewer iterations than the rows alone.
// In the release build only, as the step below (3 s each under the
// sanitizers, where the scalar cycle is built and applied in the multilevel
// suite's table and inside a step in the second-pass test above).
TEST(DiffusionNormalRows, HeavyScalarCycleLeadsToTheDirectSolution) {
    for (const CycleCase& c : cycleCases()) {
        SCOPED_TRACE(c.name);
        const LeftRows L = leftRows(c.mesh, StepFlow::SurfaceDiffusion, c.tau, c.steady);
        const NormalRows N = normalRowsOf(L.packed, L.directions);
        ASSERT_GT(N.size, 300);
        std::vector<double> c0(N.size);
        N.project(L.b.data(), c0.data());
        const std::vector<double> direct = scalarSolve(N, c0);
        std::vector<int> start, list;
        unknownsGraph(L.unknowns, start, list);
        ScalarMultilevelPreconditioner M;
        ASSERT_TRUE(M.build(N.unitRows(), start, list));
        EXPECT_GE(M.levels(), 2);
        expectCycleLeadsToTheDirectSolution(sparseOf(N), c0, M, direct, 3);
    }
}

// From cycleUnknowns() unknowns (forced down to none here, the factors'
// cycles turned off) the step's solve along the normals runs with the
// scalar cycle over its rows: it must end as close to
// the direct solution as the block solve with its cycle, without falling
// back on the blocks, and print and answer the same bits on one thread or
// in parts.
TEST(DiffusionNormalRows, HeavyStepWithTheScalarCycleEndsWhereTheBlockSolveDoes) {
    const OverTheRows overTheRows;
    const TestMesh mesh = stretchedNoisySphere(2);
    StepAnswer blocks, normal[2];
    std::vector<float> answers[2];
    const int parts[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        const ForcedCycles forced(parts[k]);
        if (k == 0) blocks = stepAnswer(mesh, StepFlow::SurfaceDiffusion, 1e-2f, 0, false);
        normal[k] = stepAnswer(mesh, StepFlow::SurfaceDiffusion, 1e-2f, 0, true);
        for (int v = 0; v < comp().numbpts; ++v)
            answers[k].insert(answers[k].end(), vert(v).current, vert(v).current + 3);
    }
    ASSERT_TRUE(blocks.solved) << blocks.printed.substr(
        blocks.printed.size() > 2000 ? blocks.printed.size() - 2000 : 0);
    ASSERT_NE(blocks.printed.find("BiCGSTAB with a multilevel cycle of "), std::string::npos);
    for (const StepAnswer& s : normal) {
        ASSERT_TRUE(s.solved) << s.printed.substr(s.printed.size() > 2000 ? s.printed.size() - 2000
                                                                          : 0);
        EXPECT_NE(s.printed.find("along their normals ("), std::string::npos);
        EXPECT_NE(s.printed.find("unknowns) with a multilevel cycle of "), std::string::npos);
        for (const char* fallback : {"along the normals left", "BiCGSTAB stalled",
                                     "BiCGSTAB diverged", "BiCGSTAB with a multilevel cycle"})
            EXPECT_EQ(s.printed.find(fallback), std::string::npos) << fallback;
        EXPECT_LE(s.toDirect, std::max(2 * blocks.toDirect, 1e-4));
    }
    EXPECT_EQ(normal[0].printed, normal[1].printed);
    ASSERT_EQ(answers[0].size(), answers[1].size());
    EXPECT_EQ(0,
              std::memcmp(answers[0].data(), answers[1].data(), answers[0].size() * sizeof(float)));
}

namespace {

// The sweeps a solve printed ("Gauss Seidel9 = (1, k)", the closing line
// repeating the last), and its last BiCGSTAB residual (-1 for none).
int sweepsPrinted(const std::string& printed) {
    int last = 0;
    for (size_t at = printed.find("Gauss Seidel9 = (1, "); at != std::string::npos;
         at = printed.find("Gauss Seidel9 = (1, ", at + 1))
        last = std::max(last, std::atoi(printed.c_str() + at + 20));
    return last;
}
double lastResidual(const std::string& printed) {
    const size_t at = printed.rfind("Max residual = ");
    return at == std::string::npos ? -1.0 : std::atof(printed.c_str() + at + 15);
}

}  // namespace

namespace {

// BiCGSTAB's iterations a step printed.
int iterationsPrinted(const std::string& printed) {
    int count = 0;
    for (size_t at = printed.find("BiCGSTAB = ("); at != std::string::npos;
         at = printed.find("BiCGSTAB = (", at + 1))
        ++count;
    return count;
}

}  // namespace

// A fourth-order step's rows along the normals are D^-1 (I + tau/2 L1 L2):
// its solve preconditioned by a cycle on each one-ring factor (forced on
// these small surfaces) must reach the step's target without falling back,
// in fewer iterations than with the cycle over the rows themselves, end as
// close to the direct solution and within the tolerance of that cycle's
// answer, on a closed stretched noisy sphere and on a stretched noisy open
// grid whose rows reach known boundary vertices (a step large for its
// edges). BiCGSTAB takes it from the right, so it must be one fixed linear
// operator: the same lines and bits on 1, 3 and 5 threads.
TEST(DiffusionNormalRows, FactorCyclesSolveTheFourthOrderStep) {
    const struct {
        const char* name;
        TestMesh mesh;
        int steady;
        float tau;
        bool direct;  // no known vertices: the direct solution at hand
    } cases[] = {
        {"stretched noisy sphere, fit", stretchedNoisySphere(2), 1, 1e-2f, true},
        {"stretched noisy open grid, fit, boundary",
         WithNoise(Stretched(OpenGrid(16, 16), 1.0f, 0.4f, 1.0f), 0.05f, 3u), 1, 10.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepAnswer rows;
        {
            const ForcedCycles forced(1);
            const OverTheRows overTheRows;
            rows = stepAnswer(c.mesh, StepFlow::SurfaceDiffusion, c.tau, c.steady, true, c.direct);
        }
        ASSERT_TRUE(rows.solved);
        ASSERT_NE(rows.printed.find("unknowns) with a multilevel cycle of "), std::string::npos);
        EXPECT_EQ(rows.printed.find("two factors"), std::string::npos);
        StepAnswer factors[3];
        const int parts[3] = {1, 3, 5};
        for (int k = 0; k < 3; ++k) {
            const ForcedCycles forced(parts[k]);
            factors[k] = stepAnswer(c.mesh, StepFlow::SurfaceDiffusion, c.tau, c.steady, true,
                                    c.direct && k == 0);
        }
        const StepAnswer& f = factors[0];
        ASSERT_TRUE(f.solved) << f.printed.substr(f.printed.size() > 2000 ? f.printed.size() - 2000
                                                                          : 0);
        EXPECT_NE(f.printed.find("unknowns) with a multilevel cycle of "), std::string::npos);
        EXPECT_NE(f.printed.find("on each of their two factors"), std::string::npos);
        for (const char* fallback : {"cycle over the rows instead", "along the normals left",
                                     "BiCGSTAB stalled", "BiCGSTAB diverged", "BiCGSTAB with"})
            EXPECT_EQ(f.printed.find(fallback), std::string::npos) << fallback;
        const double residual = lastResidual(f.printed);
        EXPECT_GE(residual, 0.0);
        EXPECT_LE(residual, kSolverTolerance * (1.0 - 0.9999) / 2);
        // The factors' cycles' finest smoother of degree 4 takes at most a
        // third of the iterations here (degree 2 took over 40 %).
        EXPECT_LE(3 * iterationsPrinted(f.printed), iterationsPrinted(rows.printed));
        EXPECT_LE(f.toDirect, std::max(2 * rows.toDirect, 1e-4));
        double apart = 0.0;
        for (size_t m = 0; m < f.positions.size(); ++m)
            apart = std::max(apart, std::fabs(double(f.positions[m]) - rows.positions[m]));
        EXPECT_LE(apart / f.edge, 4 * kSolverTolerance);
        std::printf("%s: %d iterations where the cycle over the rows took %d; %.2e edges apart\n",
                    c.name, iterationsPrinted(f.printed), iterationsPrinted(rows.printed),
                    apart / f.edge);
        for (int k = 1; k < 3; ++k) {
            EXPECT_EQ(factors[k].printed, f.printed) << parts[k];
            ASSERT_EQ(factors[k].positions.size(), f.positions.size());
            EXPECT_EQ(0, std::memcmp(factors[k].positions.data(), f.positions.data(),
                                     f.positions.size() * sizeof(float)))
                << parts[k];
        }
    }
}

// From cycleUnknowns() unknowns (forced down to none here), with the switch
// on, the sweeps before the solve along the normals stop within
// kCycleTrialSweeps once they cannot finish, and the solve takes their rate
// as unknown: BiCGSTAB down to (1 - 0.9999) / 2 of the tolerance, not to
// the looser target the rate of the first sweeps would give. Sweeps that
// do finish within those (8 on the small step) still end the solve, with
// the block sweeps' bits.
TEST(DiffusionNormalRows, TrialSweepsBeforeTheScalarCycleStopShort) {
    struct Forced {
        Forced() { cycleUnknowns() = 0; }
        ~Forced() { cycleUnknowns() = kCycleUnknowns; }
    } forced;
    const struct {
        const char* name;
        TestMesh mesh;
        float tau;
        bool sweepsFinish;
    } cases[] = {
        {"stretched noisy sphere", stretchedNoisySphere(2), 1e-2f, false},
        {"open box, boundary", OpenBox(), 1e-2f, false},
        {"stretched noisy sphere, small step", stretchedNoisySphere(2), 5e-5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Against the block solve (the tests above hold both to the direct solution).
        const StepAnswer blocks =
            stepAnswer(c.mesh, StepFlow::SurfaceDiffusion, c.tau, 0, false, false);
        const StepAnswer normal =
            stepAnswer(c.mesh, StepFlow::SurfaceDiffusion, c.tau, 0, true, false);
        ASSERT_TRUE(blocks.solved);
        ASSERT_TRUE(normal.solved) << normal.printed.substr(
            normal.printed.size() > 2000 ? normal.printed.size() - 2000 : 0);
        EXPECT_LE(sweepsPrinted(normal.printed), kCycleTrialSweeps);
        if (c.sweepsFinish) {
            EXPECT_EQ(normal.printed.find("BiCGSTAB"), std::string::npos);
            EXPECT_EQ(normal.printed, blocks.printed);
            ASSERT_EQ(normal.positions.size(), blocks.positions.size());
            EXPECT_EQ(0, std::memcmp(normal.positions.data(), blocks.positions.data(),
                                     normal.positions.size() * sizeof(float)));
            continue;
        }
        EXPECT_GT(sweepsPrinted(blocks.printed), kCycleTrialSweeps);
        EXPECT_NE(normal.printed.find("along their normals ("), std::string::npos);
        for (const char* fallback : {"along the normals left", "BiCGSTAB stalled",
                                     "BiCGSTAB diverged", "BiCGSTAB with a multilevel cycle"})
            EXPECT_EQ(normal.printed.find(fallback), std::string::npos) << fallback;
        const double residual = lastResidual(normal.printed);
        EXPECT_GE(residual, 0.0);
        EXPECT_LE(residual, kSolverTolerance * (1.0 - 0.9999) / 2);
        // Both within the tolerance (frame lengths are mean edges within a
        // factor of sqrt(2)) of the rows' solution.
        double apart = 0.0;
        for (size_t m = 0; m < normal.positions.size(); ++m)
            apart = std::max(apart, std::fabs(double(normal.positions[m]) - blocks.positions[m]));
        EXPECT_LE(apart / blocks.edge, 4 * kSolverTolerance);
        std::printf("%s: %d sweeps, then BiCGSTAB to %.2e; %.2e edges from the block solve\n",
                    c.name, sweepsPrinted(normal.printed), residual, apart / blocks.edge);
    }
}

// Sweeps cut short have the build of the solve along the normals made on
// their second thread while they run, stage after stage as far as they last
// and normalBuildBesideSweeps() allows; the solve builds the stages left.
// Whichever stages were built beside the sweeps, and however the build's
// loops are split, the step must print and answer what the whole build
// after the sweeps gives: with the factors' cycles and with the cycle over
// the rows, on a closed surface (blocks read in the pool) and on one with
// known boundary vertices (blocks read through an index), where the
// sweeps finish and what was built is thrown away unprinted, and where the
// block solve goes on after the solve along the normals (a target it cannot
// reach on the blocks' rounding). The vectors of those solves are formed on
// threads by unknown: the same bits in every partition.
TEST(DiffusionNormalRows, BuildBesideTheSweepsGivesTheBuildAftersBits) {
    struct Beside {
        explicit Beside(int stages) { normalBuildBesideSweeps() = stages; }
        ~Beside() { normalBuildBesideSweeps() = 4; }
    };
    const struct {
        const char* name;
        TestMesh mesh;
        float tau;
        int steady;
        bool overTheRows;
        bool sweepsFinish;
        double normalTargetScale;  // below 1: the block solve goes on after it
    } cases[] = {
        {"stretched noisy sphere, factors' cycles", stretchedNoisySphere(2), 1e-2f, 0, false, false,
         1.0},
        {"stretched noisy sphere, cycle over the rows", stretchedNoisySphere(2), 1e-2f, 0, true,
         false, 1.0},
        {"open box, boundary", OpenBox(), 1e-2f, 0, false, false, 1.0},
        {"stretched noisy sphere, small step", stretchedNoisySphere(2), 5e-5f, 0, false, true, 1.0},
        {"noisy open grid, large step, blocks after the normals", noisyOpenGrid(16), 10.0f, 1,
         false, false, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        factorRowsPreconditioner() = !c.overTheRows;
        normalRowTargetScale() = c.normalTargetScale;
        StepAnswer after;
        {
            const ForcedCycles forced(1);
            const Beside none(0);
            after = stepAnswer(c.mesh, StepFlow::SurfaceDiffusion, c.tau, c.steady, true, false);
        }
        ASSERT_TRUE(after.solved);
        EXPECT_EQ(after.printed.find("along their normals (") == std::string::npos, c.sweepsFinish);
        EXPECT_EQ(after.printed.find("on each of their two factors") == std::string::npos,
                  c.sweepsFinish || c.overTheRows);
        EXPECT_EQ(after.printed.find("BiCGSTAB with a multilevel cycle") == std::string::npos,
                  c.normalTargetScale == 1.0);
        for (int parts : {1, 2, 3, 7})
            for (int stages = 1; stages <= 4; ++stages) {
                const ForcedCycles forced(parts);
                const Beside beside(stages);
                const StepAnswer s =
                    stepAnswer(c.mesh, StepFlow::SurfaceDiffusion, c.tau, c.steady, true, false);
                EXPECT_EQ(s.printed, after.printed) << parts << " parts, " << stages << " stages";
                ASSERT_EQ(s.positions.size(), after.positions.size());
                EXPECT_EQ(0, std::memcmp(s.positions.data(), after.positions.data(),
                                         s.positions.size() * sizeof(float)))
                    << parts << " parts, " << stages << " stages";
            }
    }
    factorRowsPreconditioner() = true;
    normalRowTargetScale() = 1.0;
}

// A closed surface whose vertices are all free has its unknowns' rows in the
// block pool as the block solve packs them: the solve reads them there. The
// step must print and answer the bits of the packed copy and leave the rows
// as the copy does. A surface with a boundary (rows left out, entries of
// known vertices) has its blocks read in the pool through an index until a
// solve on the blocks copies them: the same, whether the block solve runs
// alone, after the solve along the normals (a target it cannot reach on
// the blocks' rounding) or not at all.
TEST(DiffusionNormalRows, BlockRowsReadInTheirPoolGiveTheCopysBits) {
    const ForcedCycles forced(4);
    const struct {
        const char* name;
        TestMesh mesh;
        float tau;
        int steady;
        bool blockSweepsFinish;    // the block solve ends in its sweeps
        double normalTargetScale;  // below 1: the solve along the normals falls back
    } surfaces[] = {
        {"stretched noisy sphere", stretchedNoisySphere(2), 1e-2f, 0, false, 1.0},
        {"open box, boundary", OpenBox(), 1e-2f, 0, true, 1.0},
        {"noisy open grid, large step, blocks alone or after the normals", noisyOpenGrid(16), 10.0f,
         1, false, 1e-12},
    };
    for (const auto& c : surfaces)
        for (const bool normal : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (normal ? ", along the normals" : ", blocks"));
            StepAnswer answer[2];
            std::vector<float> pool[2];
            normalRowTargetScale() = c.normalTargetScale;
            for (int inPool = 0; inPool < 2; ++inPool) {
                blockRowsReadInPool() = inPool != 0;
                answer[inPool] =
                    stepAnswer(c.mesh, StepFlow::SurfaceDiffusion, c.tau, c.steady, normal, false);
                pool[inPool].assign(comp().rowBlockPool.begin(), comp().rowBlockPool.end());
            }
            blockRowsReadInPool() = true;
            normalRowTargetScale() = 1.0;
            ASSERT_TRUE(answer[1].solved);
            if (normal || !c.blockSweepsFinish) {
                EXPECT_NE(answer[1].printed.find("BiCGSTAB"), std::string::npos);
            }
            if (normal && c.normalTargetScale < 1.0) {
                EXPECT_NE(answer[1].printed.find("BiCGSTAB with a multilevel cycle"),
                          std::string::npos);
            }
            EXPECT_EQ(answer[0].printed, answer[1].printed);
            ASSERT_EQ(answer[0].positions.size(), answer[1].positions.size());
            EXPECT_EQ(0, std::memcmp(answer[0].positions.data(), answer[1].positions.data(),
                                     answer[0].positions.size() * sizeof(float)));
            ASSERT_EQ(pool[0].size(), pool[1].size());
            EXPECT_EQ(0,
                      std::memcmp(pool[0].data(), pool[1].data(), pool[0].size() * sizeof(float)));
        }
}
