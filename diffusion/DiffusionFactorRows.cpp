#include "diffusion/DiffusionFactorRows.h"

#include <cmath>

#include "base/HugePages.h"
#include "diffusion/DiffusionParallel.h"

namespace orvex {

namespace {

// The factors' cycles damp their prolongators' smoothing by 4/3 over the
// largest eigenvalue, as suits second-order rows, where the cycle over the
// fourth-order rows takes 1 (DiffusionMultilevel.cpp), and smooth their
// finest level by the Chebyshev polynomial of degree 4 (over the same
// interval, from 1.2 times the estimate of the largest eigenvalue down to a
// quarter of that), where that cycle takes degree 2; the coarser levels by
// degree 2 as it does.
constexpr CycleSettings kFactorSettings = {4.0 / 3.0, 4, 1.2, 4.0, 2, true};

double dot3(const float* a, const float* b) {
    return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] +
           static_cast<double>(a[2]) * b[2];
}

// What the rows read of each vertex, gathered once on threads: whether its
// paths pass, and whether it has a ring (ofActive: and a row of its own
// terms).
struct VertexFlags {
    std::vector<unsigned char> passes, ring, activeRing;
};

VertexFlags flagsOf(const DiffusionComponent& C, const StepFactors& F) {
    const int count = static_cast<int>(C.vertices.size());
    VertexFlags V;
    V.passes.assign(count, 0);
    V.ring.assign(count, 0);
    V.activeRing.assign(count, 0);
    forVertexRanges(count, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            V.passes[i] = F.passes(i);
            V.ring[i] = !F.ring(i).empty();
            V.activeRing[i] = V.ring[i] && F.active(i);
        }
    });
    return V;
}

// The rows I - c L over the unknowns, L_ab = w_ab along(i, j) over the ring
// of unknown a's vertex i (j the ring's vertices whose paths pass; those
// without an unknown drop out), own entry first. An unknown whose vertex has
// no ring, or (ofActive) no row of its own terms, keeps the identity row.
// Each value is formed in double and held rounded to a float, as the
// cycles smooth with it (kFactorSettings), without a copy in double.
template <class Along>
FloatScalarRows oneRingRows(const DiffusionComponent& C, const std::vector<int>& list,
                            const std::vector<int>& slot, const StepFactors& F,
                            const VertexFlags& V, double c, bool ofActive, Along along) {
    const int n = static_cast<int>(list.size());
    const std::vector<unsigned char>& hasRing = ofActive ? V.activeRing : V.ring;
    // The entries each row keeps besides its own.
    auto entered = [&](int i, int j) { return j != i && V.passes[j] && slot[j] >= 0; };
    FloatScalarRows A;
    A.size = n;
    A.start.assign(n + 1, 0);
    forVertexRanges(n, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            const int i = list[a];
            int count = 1;
            if (hasRing[i])
                for (int j : F.ring(i)) count += entered(i, j);
            A.start[a + 1] = count;
        }
    });
    for (int a = 0; a < n; ++a) A.start[a + 1] += A.start[a];
    AssignOnHugePages(A.column, A.start[n], 0);
    AssignOnHugePages(A.values, A.start[n], 0.0f);
    forVertexRanges(n, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            const int i = list[a];
            int at = A.start[a];
            A.column[at] = a;
            double own = 1.0;
            if (hasRing[i]) {
                const PoolSpan<const int> R = F.ring(i);
                const DiffusionVertex& x = C.vertices[i];
                for (size_t k = 0; k < R.size(); ++k) {
                    const int j = R[k];
                    if (j == i) {
                        if (V.passes[i]) own -= c * x.weights[k] * along(i, i);
                    } else if (entered(i, j)) {
                        ++at;
                        A.column[at] = slot[j];
                        A.values[at] = static_cast<float>(-c * x.weights[k] * along(i, j));
                    }
                }
            }
            A.values[A.start[a]] = static_cast<float>(own);
        }
    });
    return A;
}

}  // namespace

bool FactorPreconditioner::build(const DiffusionComponent& C, const std::vector<int>& list,
                                 const std::vector<int>& slot, const StepFactors& F,
                                 const std::vector<int>& graphStart,
                                 const std::vector<int>& graph) {
    const int n = static_cast<int>(list.size());
    const double c = std::sqrt(F.halfTau);
    if (!(c >= 0.0) || !std::isfinite(c)) return false;
    // D_a = 1 + tau/2 sum_j w_aj w_ja (n_j . n_a), over the paths a -> j -> a
    // whose middle vertex passes: the own block's part along n_a that the
    // rows were divided by.
    const VertexFlags V = flagsOf(C, F);
    AssignOnHugePages(diagonal_, n, 1.0);
    forVertexRanges(n, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) {
            const int i = list[a];
            if (!V.activeRing[i]) continue;
            const PoolSpan<const int> R = F.ring(i);
            const DiffusionVertex& x = C.vertices[i];
            double d = 1.0;
            for (size_t k = 0; k < R.size(); ++k) {
                const int j = R[k];
                if (!V.passes[j]) continue;
                const PoolSpan<const int> Rj = F.ring(j);
                for (size_t l = 0; l < Rj.size(); ++l)
                    if (Rj[l] == i) {
                        d += F.halfTau * x.weights[k] * C.vertices[j].weights[l] *
                             dot3(C.vertices[j].normal, x.normal);
                        break;
                    }
            }
            diagonal_[a] = d;
        }
    });
    auto turn = [&](int j, int b) { return dot3(C.vertices[j].normal, C.vertices[b].normal); };
    bool built[2] = {false, false};
    auto buildCycle = [&](int which) {
        built[which] = which == 0 ? first_.build(oneRingRows(C, list, slot, F, V, c, true,
                                                             [](int, int) { return 1.0; }),
                                                 graphStart, graph, &kFactorSettings)
                                  : second_.build(oneRingRows(C, list, slot, F, V, c, false, turn),
                                                  graphStart, graph, &kFactorSettings);
    };
    // The two cycles do not depend on each other. With two threads, one
    // builds each, side by side: a build alone leaves the second thread idle
    // for much of its time (its coarse levels, its fresh pages). With more,
    // one after the other on all of them. The same cycles either way (loops
    // split into one or two parts for tests take the first way, into more
    // the second). The builds print nothing, so their loops split on threads
    // as they do alone: the thread whose build ends first takes parts of
    // the other's loops rather than idling until it ends.
    const int threads = ForcedParts() > 0 ? ForcedParts() : MostThreads();
    if (threads <= 2 && !PartLines::active()) {
        RunParts(2, 2, [&](int part, int, int) { buildCycle(part); });
    } else {
        buildCycle(0);
        if (built[0]) buildCycle(1);
    }
    if (!built[0] || !built[1]) return false;
    AssignOnHugePages(scaled_, n, 0.0);
    AssignOnHugePages(between_, n, 0.0);
    return true;
}

void FactorPreconditioner::apply(const double* r, double* z) const {
    const int n = static_cast<int>(diagonal_.size());
    forVertexRanges(n, [&](int begin, int end) {
        for (int a = begin; a < end; ++a) scaled_[a] = diagonal_[a] * r[a];
    });
    first_.apply(scaled_.data(), between_.data());
    second_.apply(between_.data(), z);
}

size_t FactorPreconditioner::bytes() const {
    return first_.bytes() + second_.bytes() +
           (diagonal_.capacity() + scaled_.capacity() + between_.capacity()) * sizeof(double);
}

}  // namespace orvex
