// The further scalar solvers (Gauss-Seidel over every interior vertex,
// conjugate gradients with and without a diagonal preconditioner, the
// explicit step) and the Gauss-Seidel solvers of the flows, each against a
// direct sparse solve (Eigen's SparseLU, test-only) of the same system on
// small and medium surfaces, with their refusals; and the truncated-SVD least
// squares against LAPACK's LU and complete orthogonal factorisation.
#include <lapacke.h>

#include <Eigen/Sparse>
#include <Eigen/SparseLU>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "diffusion/DiffusionBlockProducts.h"
#include "diffusion/DiffusionGeometry.h"
#include "tests/diffusion/DiffusionTestSupport.h"
#include "tests/diffusion/DirectBlockSolve.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

enum class Solver { GaussSeidelInterior, Cg, Pcg, PcgInner, Explicit };

const char* nameOf(Solver s) {
    switch (s) {
        case Solver::GaussSeidelInterior: return "gaussSeidelInterior";
        case Solver::Cg: return "conjugateGradient";
        case Solver::Pcg: return "preconditionedConjugateGradient";
        case Solver::PcgInner: return "preconditionedConjugateGradientInner";
        case Solver::Explicit: return "explicitScheme";
    }
    return "";
}

bool run(Solver s, int step, std::string* printed = nullptr) {
    bool ok = false;
    const std::string text = printedBy([&] {
        switch (s) {
            case Solver::GaussSeidelInterior:
                ok = gaussSeidelInterior(diffusionSurface, step);
                break;
            case Solver::Cg: ok = conjugateGradient(diffusionSurface, step); break;
            case Solver::Pcg: ok = preconditionedConjugateGradient(diffusionSurface, step); break;
            case Solver::PcgInner:
                ok = preconditionedConjugateGradientInner(diffusionSurface, step);
                break;
            case Solver::Explicit: ok = explicitScheme(diffusionSurface, step); break;
        }
    });
    if (printed) *printed = text;
    return ok;
}

// Load, perturb (every interior vertex with a ring becomes free) and build
// the stencil rows.
void prepare(const TestMesh& mesh, float factor) {
    ASSERT_EQ(load(mesh), 1);
    printedBy([&] {
        releaseMeshOutput(diffusionInitialize(factor, 0, 0, 0));
        prepareDiscretisation();
    });
}

// A symmetric weight of the pair (i, u), 0.2 .. 0.6.
float pairWeight(int i, int u) { return 0.2f + 0.1f * static_cast<float>((i + u) % 5); }

// Scalar rows of a shifted graph Laplacian: (1 + shift + sum of w) on the own
// entry, -w for each neighbour in the row; the right side the position plus
// seeded noise. Symmetric positive definite over any set of unknowns.
void fillLaplacianRows(unsigned seed, float shift = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    DiffusionComponent& C = comp();
    for (int i = 0; i < C.numbpts; ++i) {
        DiffusionVertex& x = C.vertices[i];
        for (int k = 0; k < 3; ++k) x.rightSide[k] = x.current[k] + noise(rng);
        if (x.rowLength <= 1 || x.kind >= kVertexArtificial) continue;
        std::fill(x.rowBlocks.begin(), x.rowBlocks.begin() + x.rowLength, 0.0f);
        float diagonal = shift;
        for (int u : x.neighbourList) {
            const int p = findInRow(x.rowIndices.data(), x.rowLength, u);
            if (p < 0) continue;
            x.rowBlocks[p] = -pairWeight(i, u);
            diagonal += pairWeight(i, u);
        }
        x.rowBlocks[findInRow(x.rowIndices.data(), x.rowLength, i)] = diagonal;
    }
}

// The unknowns a solver takes: interior vertices in index order, or the
// listed inner vertices; always with a row and a usable own coefficient.
std::vector<int> unknownsOf(Solver s) {
    std::vector<int> candidates;
    if (s == Solver::PcgInner || s == Solver::Explicit) {
        candidates = diffusionSurface.innerVertices;
    } else {
        for (int v = 0; v < comp().numbpts; ++v)
            if (vert(v).kind == kVertexInterior) candidates.push_back(v);
    }
    std::vector<int> out;
    for (int v : candidates) {
        const DiffusionVertex& x = vert(v);
        if (x.rowLength <= 1) continue;
        const int p = findInRow(x.rowIndices.data(), x.rowLength, v);
        if (p < 0) continue;
        if (s != Solver::Explicit && !(std::fabs(x.rowBlocks[p]) > 1e-12f)) continue;
        out.push_back(v);
    }
    return out;
}

// The scalar system of the rows as they stand, over `unknowns` (every other
// vertex known at its current position), solved directly; 3 values per
// unknown.
std::vector<double> directSolve(const std::vector<int>& unknowns) {
    std::vector<int> slot(comp().vertices.size(), -1);
    for (size_t a = 0; a < unknowns.size(); ++a) slot[unknowns[a]] = static_cast<int>(a);
    const int n = static_cast<int>(unknowns.size());
    std::vector<Eigen::Triplet<double>> t;
    Eigen::MatrixXd b(n, 3);
    for (int a = 0; a < n; ++a) {
        const DiffusionVertex& x = vert(unknowns[a]);
        for (int k = 0; k < 3; ++k) b(a, k) = x.rightSide[k];
        for (int j = 0; j < x.rowLength; ++j) {
            const int u = x.rowIndices[j];
            const double c = x.rowBlocks[j];
            if (slot[u] >= 0)
                t.emplace_back(a, slot[u], c);
            else
                for (int k = 0; k < 3; ++k) b(a, k) -= c * vert(u).current[k];
        }
    }
    const Eigen::MatrixXd x = luSolution(n, t, b);
    std::vector<double> out(3 * n);
    for (int a = 0; a < n; ++a)
        for (int k = 0; k < 3; ++k) out[3 * a + k] = x(a, k);
    return out;
}

std::vector<float> positions() {
    std::vector<float> p;
    for (const DiffusionVertex& x : comp().vertices) p.insert(p.end(), x.current, x.current + 3);
    return p;
}

// Largest distance of the solved positions from the direct solution, and
// whether every other vertex kept its position exactly.
double worstAgainst(const std::vector<int>& unknowns, const std::vector<double>& direct,
                    const std::vector<float>& before, bool* othersKept) {
    std::vector<char> isUnknown(comp().vertices.size(), 0);
    double worst = 0;
    for (size_t a = 0; a < unknowns.size(); ++a) {
        isUnknown[unknowns[a]] = 1;
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::fabs(direct[3 * a + k] - vert(unknowns[a]).current[k]));
    }
    *othersKept = true;
    for (size_t v = 0; v < comp().vertices.size(); ++v)
        if (!isUnknown[v])
            for (int k = 0; k < 3; ++k)
                *othersKept = *othersKept && comp().vertices[v].current[k] == before[3 * v + k];
    return worst;
}

struct Surface {
    const char* name;
    std::function<TestMesh()> mesh;
};

const Surface kSurfaces[] = {
    {"icosphere 1", [] { return Icosphere(1); }},
    {"open grid 8 x 8", [] { return OpenGrid(8, 8); }},
    {"jittered icosphere 4", [] { return JitteredOnSphere(Icosphere(4), 0.3f, 11u); }},
    {"noisy open grid 48 x 40", [] { return WithNoise(OpenGrid(48, 40), 0.2f, 5u); }},
};

// Every iterative solver reaches the direct solution of a symmetric positive
// definite system over its own unknowns; boundary vertices, collar points and
// the vertices outside its unknowns keep their positions.
TEST(DiffusionSolvers, IterativeSolversMatchADirectSolve) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    for (const Surface& surface : kSurfaces) {
        prepare(surface.mesh(), 0.2f);
        fillLaplacianRows(seed);
        const DiffusionComponent system = comp();
        std::vector<int> solvedFor;  // the unknowns of the last direct solve
        std::vector<double> direct;
        for (Solver s : {Solver::GaussSeidelInterior, Solver::Cg, Solver::Pcg, Solver::PcgInner}) {
            SCOPED_TRACE(std::string(surface.name) + ", " + nameOf(s));
            comp() = system;
            const std::vector<int> unknowns = unknownsOf(s);
            ASSERT_GT(unknowns.size(), 0u);
            if (unknowns != solvedFor) direct = directSolve(unknowns), solvedFor = unknowns;
            const std::vector<float> before = positions();
            std::string out;
            EXPECT_TRUE(run(s, 4, &out));
            bool othersKept = false;
            EXPECT_LT(worstAgainst(unknowns, direct, before, &othersKept), 1e-4);
            EXPECT_TRUE(othersKept);
            EXPECT_EQ(out.find("did not converge"), std::string::npos) << out.substr(0, 2000);
            // Every line prints the step index plus one.
            const char* expected = s == Solver::GaussSeidelInterior ? ", Gauss Seidel = (5, 1) \n"
                                   : s == Solver::Cg ? " in Conjugate Gradient 5, 1\n"
                                                     : " in Precondition Conjugate Gradient 5, 1\n";
            EXPECT_NE(out.find(expected), std::string::npos) << out.substr(0, 2000);
        }
    }
}

}  // namespace

namespace {

// The scalar rows of an averaged mean-curvature step (not symmetric), as the
// step assembled them, solved by each solver from the step's start positions.
TEST(DiffusionSolvers, OnTheRowsOfAMeanCurvatureStep) {
    prepare(JitteredOnSphere(Icosphere(3), 0.3f, 3u), 0.3f);
    const std::vector<float> start = positions();
    printedBy([] { averagedMeanCurvatureStep(diffusionSurface, 0.05f, 0, 0); });
    // The Gauss-Seidel solve left x_i + sum_j c_j x_u = b_i with the own
    // coefficient cleared: put it back and the start positions with it.
    for (int i : diffusionSurface.innerVertices) {
        DiffusionVertex& x = vert(i);
        x.rowBlocks[findInRow(x.rowIndices.data(), x.rowLength, i)] = 1.0f;
    }
    for (size_t v = 0; v < comp().vertices.size(); ++v)
        for (int k = 0; k < 3; ++k) comp().vertices[v].current[k] = start[3 * v + k];
    const DiffusionComponent system = comp();
    for (Solver s : {Solver::GaussSeidelInterior, Solver::Cg, Solver::Pcg, Solver::PcgInner}) {
        SCOPED_TRACE(nameOf(s));
        comp() = system;
        const std::vector<int> unknowns = unknownsOf(s);
        const std::vector<double> direct = directSolve(unknowns);
        std::string out;
        EXPECT_TRUE(run(s, 0, &out)) << out.substr(0, 2000);
        bool othersKept = false;
        EXPECT_LT(worstAgainst(unknowns, direct, start, &othersKept), 1e-4);
        EXPECT_TRUE(othersKept);
    }
}

// A row without a usable diagonal keeps its vertex, which the other rows then
// take as known; a non-finite value or a system without a solution puts the
// start positions back with a line. Nothing non-finite is ever left.
TEST(DiffusionSolvers, Refusals) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    const Solver all[] = {Solver::GaussSeidelInterior, Solver::Cg, Solver::Pcg, Solver::PcgInner,
                          Solver::Explicit};
    for (Solver s : all) {
        SCOPED_TRACE(nameOf(s));
        // Singular row (the explicit step divides by nothing, so has none).
        if (s != Solver::Explicit) {
            prepare(Icosphere(2), 0.2f);
            fillLaplacianRows(seed);
            const int held = unknownsOf(s)[7];
            DiffusionVertex& x = vert(held);
            x.rowBlocks[findInRow(x.rowIndices.data(), x.rowLength, held)] = 0.0f;
            const std::vector<int> unknowns = unknownsOf(s);
            ASSERT_EQ(std::count(unknowns.begin(), unknowns.end(), held), 0);
            const std::vector<double> direct = directSolve(unknowns);
            const std::vector<float> before = positions();
            std::string out;
            EXPECT_TRUE(run(s, 0, &out));
            EXPECT_NE(out.find(": 1 rows without a usable diagonal keep their vertices in place\n"),
                      std::string::npos);
            bool othersKept = false;
            EXPECT_LT(worstAgainst(unknowns, direct, before, &othersKept), 1e-4);
            EXPECT_TRUE(othersKept);
        }
        // Non-finite right side or coefficient.
        for (int what = 0; what < 2; ++what) {
            prepare(Icosphere(2), 0.2f);
            fillLaplacianRows(seed);
            const int v = unknownsOf(s)[3];
            DiffusionVertex& x = vert(v);
            if (what == 0)
                x.rightSide[1] = NAN;
            else
                x.rowBlocks[findInRow(x.rowIndices.data(), x.rowLength, x.neighbourList[0])] =
                    INFINITY;
            const std::vector<float> before = positions();
            std::string out;
            EXPECT_FALSE(run(s, 0, &out));
            EXPECT_NE(out.find("the step's start positions are kept\n"), std::string::npos);
            EXPECT_EQ(positions(), before);
        }
        // A singular system without a solution (a pure graph Laplacian on a
        // closed surface with a right side that does not sum to 0).
        if (s != Solver::Explicit) {
            prepare(Icosphere(2), 0.2f);
            fillLaplacianRows(seed, 0.0f);
            for (DiffusionVertex& x : comp().vertices) x.rightSide[0] += 1.0f;
            const std::vector<float> before = positions();
            std::string out;
            EXPECT_FALSE(run(s, 0, &out));
            EXPECT_NE(out.find("did not converge"), std::string::npos);
            if (s == Solver::GaussSeidelInterior) {
                EXPECT_NE(out.find("did not converge in 2000 sweeps at step 1"), std::string::npos);
            }
            EXPECT_EQ(positions(), before);
        }
    }
}

// Rows of the form (I + K) x = b. The explicit step gives b - K x, each
// vertex using the new positions of those handled before it: with K lower
// triangular in the list's order that is the exact solution (forward
// substitution), with K upper triangular b - K x at the old positions.
TEST(DiffusionSolvers, ExplicitStep) {
    for (const char* shape : {"identity", "lower", "upper"}) {
        SCOPED_TRACE(shape);
        prepare(WithNoise(OpenGrid(10, 8), 0.2f, 9u), 0.2f);
        const std::string which = shape;
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
        for (int i = 0; i < comp().numbpts; ++i) {
            DiffusionVertex& x = vert(i);
            for (int k = 0; k < 3; ++k)
                x.rightSide[k] = x.current[k] + (which == "identity" ? 0.0f : noise(rng));
            if (x.rowLength <= 1) continue;
            std::fill(x.rowBlocks.begin(), x.rowBlocks.begin() + x.rowLength, 0.0f);
            x.rowBlocks[findInRow(x.rowIndices.data(), x.rowLength, i)] = 1.0f;
            if (which == "identity") continue;
            for (int u : x.neighbourList) {
                const int p = findInRow(x.rowIndices.data(), x.rowLength, u);
                // Known vertices enter either way; free ones on one side only.
                const bool free = vert(u).role == kRoleFree && vert(u).kind == kVertexInterior;
                if (p >= 0 && (!free || (which == "lower" ? u < i : u > i)))
                    x.rowBlocks[p] = -0.7f * pairWeight(i, u) / 2;
            }
        }
        const std::vector<int> unknowns = unknownsOf(Solver::Explicit);
        ASSERT_EQ(unknowns, diffusionSurface.innerVertices);
        std::vector<double> expected;
        if (which == "upper") {
            for (int i : unknowns) {
                const DiffusionVertex& x = vert(i);
                for (int k = 0; k < 3; ++k) {
                    double e = x.rightSide[k];
                    for (int j = 0; j < x.rowLength; ++j)
                        if (x.rowIndices[j] != i)
                            e -= x.rowBlocks[j] * vert(x.rowIndices[j]).current[k];
                    expected.push_back(e);
                }
            }
        } else {
            expected = directSolve(unknowns);
        }
        const std::vector<float> before = positions();
        std::string out;
        EXPECT_TRUE(run(Solver::Explicit, 2, &out));
        EXPECT_EQ(out, "Explicit Scheme, s = 3\n");
        bool othersKept = false;
        EXPECT_LT(worstAgainst(unknowns, expected, before, &othersKept), 1e-5);
        EXPECT_TRUE(othersKept);
        if (which == "identity") {
            EXPECT_EQ(positions(), before);
        }
    }
}

// ---- truncated-SVD least squares ---------------------------------------------------

using Matrix6 = std::array<double, 36>;  // column-major

// A random orthogonal 6 x 6 matrix (Q of a QR factorisation).
Matrix6 randomOrthogonal(std::mt19937& rng) {
    std::normal_distribution<double> g;
    Matrix6 Q;
    for (double& q : Q) q = g(rng);
    double tau[6];
    EXPECT_EQ(LAPACKE_dgeqrf(LAPACK_COL_MAJOR, 6, 6, Q.data(), 6, tau), 0);
    EXPECT_EQ(LAPACKE_dorgqr(LAPACK_COL_MAJOR, 6, 6, 6, Q.data(), 6, tau), 0);
    return Q;
}

// Largest over smallest singular value of A.
double conditionNumber(const Matrix6& A) {
    Matrix6 copy = A;
    double s[6], superb[5];
    EXPECT_EQ(LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'N', 'N', 6, 6, copy.data(), 6, s, nullptr, 6,
                             nullptr, 6, superb),
              0);
    return s[5] > 0 ? s[0] / s[5] : HUGE_VAL;
}

TEST(DiffusionLeastSquares, TruncatedSvdAgainstLapack) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::normal_distribution<double> g;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Full rank: the solution of A x = b by LU.
        Matrix6 A, copy;
        double b[6], x[6], lu[6];
        // Well inside full rank: a random matrix is now and then close
        // enough to singular that the solver rightly drops its smallest
        // singular value (below 1e-6 of the largest).
        do {
            for (double& a : A) a = g(rng);
        } while (conditionNumber(A) > 1e4);
        for (double& v : b) v = g(rng);
        copy = A;
        std::copy(b, b + 6, lu);
        lapack_int piv[6];
        ASSERT_EQ(LAPACKE_dgesv(LAPACK_COL_MAJOR, 6, 1, copy.data(), 6, piv, lu, 6), 0);
        EXPECT_TRUE(solveLeastSquaresSvd(A.data(), x, b));
        double scale = 0;
        for (double v : lu) scale = std::max(scale, std::fabs(v));
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], lu[i], 1e-9 * (1 + scale));
        // Rank r < 6 (A = B C): the minimum-norm least-squares solution, by a
        // complete orthogonal factorisation.
        const int r = 1 + trial % 5;
        Matrix6 R{};
        std::vector<double> B(6 * r), C(r * 6);
        for (double& v : B) v = g(rng);
        for (double& v : C) v = g(rng);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                for (int k = 0; k < r; ++k) R[j * 6 + i] += B[k * 6 + i] * C[j * r + k];
        copy = R;
        double y[6];
        std::copy(b, b + 6, y);
        lapack_int jpvt[6] = {0, 0, 0, 0, 0, 0}, rank = 0;
        ASSERT_EQ(
            LAPACKE_dgelsy(LAPACK_COL_MAJOR, 6, 6, 1, copy.data(), 6, y, 6, jpvt, 1e-10, &rank), 0);
        ASSERT_EQ(rank, r);
        EXPECT_TRUE(solveLeastSquaresSvd(R.data(), x, b));
        scale = 0;
        for (double v : y) scale = std::max(scale, std::fabs(v));
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], y[i], 1e-8 * (1 + scale));
    }
}

// Singular values 1 .. 1e-9 with known singular vectors: those below 1e-6 of
// the largest are dropped, the count stopping at the first of them.
TEST(DiffusionLeastSquares, SmallSingularValuesAreDropped) {
    std::mt19937 rng(23);
    const Matrix6 U = randomOrthogonal(rng), V = randomOrthogonal(rng);
    const double s[6] = {3.0, 1.0, 0.2, 6e-6, 1e-7, 2e-5};
    Matrix6 A{};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k) A[j * 6 + i] += U[k * 6 + i] * s[k] * V[k * 6 + j];
    const double b[6] = {0.3, -1.0, 2.0, 0.5, 0.25, -0.75};
    // Sorted, the values are 3, 1, 0.2, 2e-5, 6e-6, 1e-7: the first five pass.
    double expected[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        if (s[k] / 3.0 < 1e-6) continue;
        double c = 0;
        for (int i = 0; i < 6; ++i) c += U[k * 6 + i] * b[i];
        for (int j = 0; j < 6; ++j) expected[j] += c / s[k] * V[k * 6 + j];
    }
    double x[6];
    EXPECT_TRUE(solveLeastSquaresSvd(A.data(), x, b));
    for (int j = 0; j < 6; ++j)
        EXPECT_NEAR(x[j], expected[j], 1e-6 * std::fabs(expected[j]) + 1e-9);
    // The zero matrix gives 0; a non-finite input is refused with 0.
    Matrix6 Z{};
    EXPECT_TRUE(solveLeastSquaresSvd(Z.data(), x, b));
    for (double v : x) EXPECT_EQ(v, 0.0);
    Matrix6 N = A;
    N[8] = NAN;
    std::string out = printedBy([&] { EXPECT_FALSE(solveLeastSquaresSvd(N.data(), x, b)); });
    EXPECT_EQ(
        out,
        "solveLeastSquaresSvd refused: a value of the matrix or the right side is not finite\n");
    for (double v : x) EXPECT_EQ(v, 0.0);
}

}  // namespace

namespace {

// Where Gauss-Seidel contracts the error slowly (fine, stretched, noisy
// surfaces, large time steps), a small change per sweep is far from the
// solution: the solve must go on until the error it leaves is a small
// fraction of an edge, or give the step up.
TEST(DiffusionSolvers, HeavyFlowSolvesEndCloseToTheDirectSolution) {
    struct Case {
        const char* name;
        TestMesh mesh;
        int flow;  // 1 or 3
        int steady;
        float tau;
    };
    const TestMesh stretched =
        WithNoise(Stretched(JitteredOnSphere(Icosphere(4), 0.3f, 7u), 1.0f, 0.6f, 0.35f), 0.1f, 3u);
    const TestMesh torus =
        WithNoise(Stretched(Torus(90, 24, 1.0f, 0.3f), 1.0f, 1.0f, 0.5f), 0.2f, 9u);
    const Case cases[] = {
        {"stretched sphere, flow 1, cotangents", stretched, 1, 0, 1e-4f},
        {"stretched sphere, flow 3, fit", stretched, 3, 1, 1e-4f},
        {"flat torus, flow 1, fit", torus, 1, 1, 1e-4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.mesh, 0.3f);
        const double edge = meanEdgeLength();
        bool solved = false;
        const std::string out = printedBy([&] {
            solved = c.flow == 1 ? surfaceDiffusionStep(diffusionSurface, c.tau, 0, c.steady)
                                 : willmoreStep(diffusionSurface, c.tau, 0, c.steady);
        });
        ASSERT_TRUE(solved) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        std::vector<int> unknowns;
        for (int i : diffusionSurface.innerVertices)
            if (vert(i).rowLength > 1) unknowns.push_back(i);
        const std::vector<double> direct = directBlockSolve(unknowns);
        double worst = 0;
        for (size_t a = 0; a < unknowns.size(); ++a)
            for (int k = 0; k < 3; ++k)
                worst =
                    std::max(worst, std::fabs(direct[3 * a + k] - vert(unknowns[a]).current[k]));
        EXPECT_LE(worst, 0.01 * edge);
    }
}

}  // namespace

// The block solves' inner loop has two forms, chosen by the processor: they
// must give the same bits, or the same request would answer other surfaces on
// another machine. Rows of random lengths with skipped entries, blocks and
// vectors over many magnitudes with signed zeros, subnormals, infinities and
// NaNs, vectors of floats (the sweeps) and of doubles (BiCGSTAB).
TEST(DiffusionBlockProducts, BothFormsGiveTheSameBits) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 here: only the plain form runs";
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-140, 120), pick(0, 99);
    auto value = [&]() -> float {
        switch (pick(rng)) {
            case 0: return 0.0f;
            case 1: return -0.0f;
            case 2: return std::numeric_limits<float>::denorm_min() * 3;
            case 3: return INFINITY;
            case 4: return NAN;
            default: return std::ldexp(unit(rng), exponent(rng) / 4);  // about 1e-10 .. 1e9
        }
    };
    // A NaN is a NaN: which of two NaN operands an instruction passes on is
    // the processor's choice, and a solve that meets one fails either way.
    auto sameBits = [](const double a[3], const double b[3]) {
        for (int r = 0; r < 3; ++r)
            if (!(std::isnan(a[r]) && std::isnan(b[r])) &&
                std::memcmp(&a[r], &b[r], sizeof(double)) != 0)
                return false;
        return true;
    };
    int compared = 0;
    for (int row = 0; row < 2000; ++row) {
        const int length = 1 + row % 40;
        std::vector<float> blocks(9 * length), vf(3 * length);
        std::vector<double> vd(3 * length);
        std::vector<bool> skip(length);
        for (float& b : blocks) b = value();
        for (int k = 0; k < 3 * length; ++k) {
            vf[k] = pick(rng) < 5 ? value() : unit(rng) * 4;
            vd[k] = static_cast<double>(unit(rng)) * unit(rng) * std::ldexp(1.0, exponent(rng) / 8);
        }
        for (int j = 0; j < length; ++j) skip[j] = pick(rng) < 15;
        auto floats = [&](int j) -> const float* { return skip[j] ? nullptr : &vf[3 * j]; };
        auto doubles = [&](int j) -> const double* { return skip[j] ? nullptr : &vd[3 * j]; };
        const double start[3] = {unit(rng) * 10.0, -0.0, static_cast<double>(value())};
        double a[3], b[3];
        std::copy(start, start + 3, a), std::copy(start, start + 3, b);
        accumulateBlocksPlain<true>(blocks.data(), length, floats, a);
        accumulateBlocksAvx2<true>(blocks.data(), length, floats, b);
        EXPECT_TRUE(sameBits(a, b)) << "row " << row << " (sweep form)";
        std::copy(start, start + 3, a), std::copy(start, start + 3, b);
        accumulateBlocksPlain<false>(blocks.data(), length, doubles, a);
        accumulateBlocksAvx2<false>(blocks.data(), length, doubles, b);
        EXPECT_TRUE(sameBits(a, b)) << "row " << row << " (BiCGSTAB form)";
        compared += 2;
    }
    EXPECT_EQ(compared, 4000);
}

// The block Gauss-Seidel normalises each row by its own block in double:
// entry B becomes float(D^-1 B), each sum taken in column order from +0, so
// that with the identity (which the flows' assembly leaves in every own
// block) a finite entry comes back unchanged but for -0, which becomes +0,
// and a non-finite entry spreads a NaN over the rest of its column (0 x
// inf). Own blocks: the identity and a diagonal of powers of two (an exact
// inverse); entries with signed zeros, subnormals and large values, a
// quarter of the blocks holding an infinity or a NaN.
TEST(DiffusionSolvers, BlockRowsNormalisedByTheirOwnBlock) {
    prepare(Icosphere(1), 0.3f);
    const float finite[] = {-0.0f,
                            0.0f,
                            1.5f,
                            -2.25f,
                            std::numeric_limits<float>::denorm_min() * 3,
                            -std::numeric_limits<float>::denorm_min(),
                            1e30f,
                            -7e-20f,
                            0.1f};
    const float nonFinite[] = {INFINITY, -INFINITY, NAN};
    const double diagonals[2][3] = {{1, 1, 1}, {0.5, 4, 0.25}};
    struct Row {
        int v, own, diagonal;
        std::vector<float> blocks;
        float right[3];
    };
    std::vector<Row> rows;
    int n = 0;
    for (int v : diffusionSurface.innerVertices) {
        DiffusionVertex& x = vert(v);
        Row row{v,
                findInRow(x.rowIndices.data(), x.rowLength, v),
                static_cast<int>(rows.size() % 2),
                {},
                {}};
        ASSERT_GE(row.own, 0);
        for (int j = 0; j < x.rowLength; ++j) {
            ASSERT_EQ(vert(x.rowIndices[j]).role, kRoleFree);  // no entry moves to the right side
            float* B = &x.rowBlocks[9 * j];
            for (int k = 0; k < 9; ++k) B[k] = finite[(n + k) % 9];
            if (j % 4 == 3) B[n % 9] = nonFinite[n % 3];
            ++n;
        }
        float* D = &x.rowBlocks[9 * row.own];
        std::fill(D, D + 9, 0.0f);
        for (int r = 0; r < 3; ++r) D[4 * r] = static_cast<float>(diagonals[row.diagonal][r]);
        for (int r = 0; r < 3; ++r) x.rightSide[r] = x.current[r];
        row.blocks.assign(x.rowBlocks.begin(), x.rowBlocks.begin() + 9 * x.rowLength);
        std::copy(x.rightSide, x.rightSide + 3, row.right);
        rows.push_back(row);
    }
    ASSERT_GE(rows.size(), 20u);
    printedBy([&] { gaussSeidelBlocks(diffusionSurface, 0); });
    auto same = [](float a, float b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    int checked = 0;
    for (const Row& row : rows) {
        const DiffusionVertex& x = vert(row.v);
        double inverse[3];
        for (int r = 0; r < 3; ++r) inverse[r] = 1.0 / diagonals[row.diagonal][r];
        for (int j = 0; j < x.rowLength; ++j)
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q) {
                    double sum = 0.0;
                    for (int t = 0; t < 3; ++t)
                        sum += (t == r ? inverse[r] : 0.0) * row.blocks[9 * j + 3 * t + q];
                    const float want = j == row.own ? 0.0f : static_cast<float>(sum);
                    const float got = x.rowBlocks[9 * j + 3 * r + q];
                    EXPECT_TRUE(same(want, got))
                        << "vertex " << row.v << " entry " << j << " (" << r << ", " << q
                        << "): " << got << " for " << want << ", signbit " << std::signbit(got);
                    ++checked;
                }
        for (int r = 0; r < 3; ++r) {
            const double d[3] = {r == 0 ? inverse[0] : 0.0, r == 1 ? inverse[1] : 0.0,
                                 r == 2 ? inverse[2] : 0.0};
            const float want =
                static_cast<float>(d[0] * row.right[0] + d[1] * row.right[1] + d[2] * row.right[2]);
            EXPECT_TRUE(same(want, x.rightSide[r])) << "vertex " << row.v << " right side " << r;
        }
    }
    EXPECT_GT(checked, 0);
}
