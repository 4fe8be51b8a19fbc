// A large surface-diffusion step on fine, irregular surfaces (the client's
// time step on a surface of about 10^5 vertices, scaled to a few thousand):
// the step's answer against a direct sparse solve (Eigen's SparseLU,
// test-only) of the same rows summed and solved in double, from the weights,
// normals and rings the step used.
#include <Eigen/Sparse>
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/diffusion/DiffusionTestSupport.h"
#include "tests/diffusion/DirectBlockSolve.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

// The vertex and its ring when it has weights of the last step, else empty.
std::vector<int> weighedRing(int v) {
    const DiffusionVertex& x = vert(v);
    if (!x.weightsValid || v >= comp().numbpts) return {};
    int ring[kMaxRing];
    const int n = getRing(diffusionSurface, v, ring);
    if (n < 3 || n != x.edgeValence) return {};
    std::vector<int> R = {v};
    R.insert(R.end(), ring, ring + n);
    return R;
}

// The positions a surface-diffusion step of time tau from `start` reaches:
// (I + tau/2 L_n^T L_n) x = start over the free vertices with a row, every
// term in double (L_n x at vertex j: n_j . sum_l w_jl x_l); the other
// vertices keep their positions. A neighbour held fixed at level 0 adds no
// terms. 3 values per unknown.
std::vector<double> doubleStepSolve(const std::vector<int>& unknowns,
                                    const std::vector<float>& start, double tau) {
    const DiffusionComponent& C = comp();
    std::vector<std::vector<int>> R(C.vertices.size());
    for (size_t v = 0; v < C.vertices.size(); ++v) R[v] = weighedRing(static_cast<int>(v));
    auto passes = [&](int j) {
        return (vert(j).role != kRoleFixed || vert(j).fixedLevel > 0) && !R[j].empty();
    };
    std::vector<int> slot(C.vertices.size(), -1);
    for (size_t a = 0; a < unknowns.size(); ++a) slot[unknowns[a]] = static_cast<int>(a);
    const int n = 3 * static_cast<int>(unknowns.size());
    std::vector<Eigen::Triplet<double>> t;
    Eigen::VectorXd b(n);
    for (size_t a = 0; a < unknowns.size(); ++a) {
        const int i = unknowns[a];
        const DiffusionVertex& xi = vert(i);
        for (int r = 0; r < 3; ++r) {
            b(3 * a + r) = start[3 * i + r];
            t.emplace_back(3 * a + r, 3 * a + r, 1.0);
        }
        if (R[i].empty()) continue;
        for (size_t k = 0; k < R[i].size(); ++k) {
            const int j = R[i][k];
            if (!passes(j)) continue;
            for (size_t l = 0; l < R[j].size(); ++l) {
                const int u = R[j][l];
                const double c = tau / 2 * xi.weights[k] * vert(j).weights[l];
                for (int r = 0; r < 3; ++r)
                    for (int q = 0; q < 3; ++q) {
                        const double e = c * static_cast<double>(xi.normal[r]) * vert(j).normal[q];
                        if (slot[u] >= 0)
                            t.emplace_back(3 * a + r, 3 * slot[u] + q, e);
                        else
                            b(3 * a + r) -= e * start[3 * u + q];
                    }
            }
        }
    }
    return luSolve(n, t, b);
}

// The client's first flow-1 step (fit weights, tau 0.01) on a jittered unit
// sphere of 10^5 vertices sums own blocks I + c n m^T with c about 10^7:
// tau / h^4 is about 4.7 x 10^5 there, and the same ratio gives the same
// rows on a surface of a few thousand vertices. Summed in floats, such a
// block loses its identity part: the rows the step left, solved exactly,
// were 13 (jittered) and 800 (stretched) edges off, and the step was
// refused. On the stretched sphere the solver still gives up (its residual
// stalls), so only its rows are checked there.
TEST(DiffusionFineSteps, HeavyLargeStepMatchesTheRowsSummedInDouble) {
    struct Case {
        const char* name;
        TestMesh mesh;
        bool answered;  // whether the solver is expected to answer
    };
    const Case cases[] = {
        {"jittered sphere", JitteredOnSphere(Icosphere(4), 0.3f, 11u), true},
        {"noisy stretched sphere",
         WithNoise(Stretched(JitteredOnSphere(Icosphere(4), 0.3f, 5u), 1.0f, 0.6f, 0.4f), 0.1f, 7u),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadPerturbed(c.mesh, 0.3f);
        printedBy([] { prepareDiscretisation(); });
        const double edge = meanEdgeLength();
        const double tau = 4.7e5 * std::pow(edge, 4);
        std::vector<float> start;
        for (const DiffusionVertex& x : comp().vertices)
            start.insert(start.end(), x.current, x.current + 3);
        bool answered = false;
        const std::string out = printedBy([&] {
            answered = surfaceDiffusionStep(diffusionSurface, static_cast<float>(tau), 0, 1);
        });
        std::vector<int> unknowns;
        for (int i : diffusionSurface.innerVertices)
            if (vert(i).rowLength > 1) unknowns.push_back(i);
        ASSERT_GT(unknowns.size(), 1000u);
        const std::vector<double> exact = doubleStepSolve(unknowns, start, tau);
        // The rows the step left (normalised, in the surface's coordinates),
        // solved exactly: how close any solve of them can come.
        const std::vector<double> ofRows = directBlockSolve(unknowns);
        auto farthest = [&](auto position) {
            double worst = 0;
            for (size_t a = 0; a < unknowns.size(); ++a) {
                double d2 = 0;
                for (int k = 0; k < 3; ++k) d2 += std::pow(exact[3 * a + k] - position(a, k), 2);
                worst = std::max(worst, std::sqrt(d2));
            }
            return worst / edge;
        };
        const double moved = farthest([&](size_t a, int k) { return start[3 * unknowns[a] + k]; });
        const double rowsOff = farthest([&](size_t a, int k) { return ofRows[3 * a + k]; });
        std::printf("%s: tau %g, moves up to %.3g edges; the rows left are off by %.3g edges\n",
                    c.name, tau, moved, rowsOff);
        EXPECT_GT(moved, 0.1);
        EXPECT_LE(rowsOff, 0.05);
        if (!c.answered) continue;
        EXPECT_TRUE(answered) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        const double answerOff =
            farthest([&](size_t a, int k) { return vert(unknowns[a]).current[k]; });
        std::printf("%s: the answer is off by %.3g edges\n", c.name, answerOff);
        EXPECT_LE(answerOff, 0.02);
    }
}

}  // namespace

namespace {

// The client's first step on the block rows (the solve along the normals
// turned off) preconditioned by the multilevel cycle (which the solver
// takes from 4.5 x 10^4 unknowns, here forced on a jittered sphere of 10^4
// vertices): it must answer in a few dozen iterations where BiCGSTAB alone
// needs about 200, solve the rows the step left, and land where the solve
// without the cycle lands.
TEST(DiffusionFineSteps, HeavyFirstStepWithTheMultilevelCycle) {
    struct Cycle {
        explicit Cycle(int from) {
            cycleUnknowns() = from;
            normalRowSolve() = false;
        }
        ~Cycle() {
            cycleUnknowns() = kCycleUnknowns;
            normalRowSolve() = true;
        }
    };
    std::vector<std::vector<float>> answers;
    for (int from : {kCycleUnknowns, 0}) {
        SCOPED_TRACE(from == 0 ? "with the cycle" : "without");
        const Cycle forced(from);
        ASSERT_EQ(load(JitteredOnSphere(Icosphere(5), 0.3f, 11u)), 1);
        printedBy([] { releaseMeshOutput(diffusionInitialize(0.3f, 0, 5, 0)); });
        std::vector<float> start;
        for (const DiffusionVertex& x : comp().vertices)
            start.insert(start.end(), x.current, x.current + 3);
        std::string out;
        const Result r = discretize(1, 0.01f, 1, 1, &out);
        const std::string tail = out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
        ASSERT_TRUE(r) << tail;
        EXPECT_EQ(out.find("BiCGSTAB with a multilevel cycle of ") != std::string::npos, from == 0)
            << tail;
        int iterations = 0;
        for (size_t at = out.find("BiCGSTAB = ("); at != std::string::npos;
             at = out.find("BiCGSTAB = (", at + 1))
            ++iterations;
        if (from == 0) {
            EXPECT_LT(iterations, 40);
        }
        // The rows left: x_i + sum_j B_j x_u = b_i over the free vertices
        // with a row (own block cleared, known vertices on the right side).
        const double edge = meanEdgeLength();
        double worst = 0, moved = 0;
        for (int i : diffusionSurface.innerVertices) {
            const DiffusionVertex& x = vert(i);
            if (x.rowLength <= 1) continue;
            double res[3] = {x.current[0] - x.rightSide[0], x.current[1] - x.rightSide[1],
                             x.current[2] - x.rightSide[2]};
            for (int j = 0; j < x.rowLength; ++j)
                for (int p = 0; p < 3; ++p)
                    for (int q = 0; q < 3; ++q)
                        res[p] += static_cast<double>(x.rowBlocks[9 * j + 3 * p + q]) *
                                  vert(x.rowIndices[j]).current[q];
            worst = std::max(worst, std::sqrt(res[0] * res[0] + res[1] * res[1] + res[2] * res[2]));
            moved = std::max(moved, static_cast<double>(dist(x.current, &start[3 * i])));
        }
        std::printf("%d iterations; moved up to %.3g edges, largest residual %.3g edges\n",
                    iterations, moved / edge, worst / edge);
        EXPECT_GT(moved, 0.01 * edge);
        EXPECT_LT(worst, 1e-3 * edge);
        answers.emplace_back(r->vertices, r->vertices + 3 * r->numVertices);
        if (answers.size() == 2) {
            double apart = 0;
            for (size_t v = 0; v < answers[0].size() / 3; ++v)
                apart = std::max(apart,
                                 static_cast<double>(dist(&answers[0][3 * v], &answers[1][3 * v])));
            std::printf("the two answers are %.3g edges apart\n", apart / edge);
            EXPECT_LT(apart, 0.02 * edge);
        }
    }
}

}  // namespace
