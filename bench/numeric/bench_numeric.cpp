// The toolkit's hot paths, each beside a reference measured in the same run:
// the normal-shell projection (once per candidate vertex and triangle in the
// decimations) beside LAPACK's dgesv on a 3 x 3 system of the same size, the
// polynomial evaluation (inside the fitting's sample loops) beside the plain
// Bernstein sum, and the SVD wrapper beside a bare dgesvd call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/bernpoly.h"
#include "numeric/linear_algebra.h"
#include "numeric/normal_shell.h"

using namespace orvex;

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
                       double* b, const int* ldb, int* info);
extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
                        const int* lda, double* s, double* u, const int* ldu, double* vt,
                        const int* ldvt, double* work, const int* lwork, int* info);

namespace {

struct ShellCase {
    float p[3][3], n[3][3], x[3];
    float vx[3], vy[3], vz[3], s[4];
};

std::vector<ShellCase> ShellCases() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<ShellCase> cases(1024);
    for (ShellCase& c : cases) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                c.p[i][j] = u(rng);
                c.n[i][j] = (j == 2 ? 1.0f : 0.0f) + 0.2f * u(rng);
            }
        for (int j = 0; j < 3; ++j)
            c.x[j] = (c.p[0][j] + c.p[1][j] + c.p[2][j]) / 3 + 0.1f * u(rng);
        NormalShellCoefficients(c.p[0], c.p[1], c.p[2], c.n[0], c.n[1], c.n[2], c.vx, c.vy, c.vz,
                                c.s);
    }
    return cases;
}

void BM_ProjectPointToNormalShell(benchmark::State& state) {
    std::vector<ShellCase> cases = ShellCases();
    size_t i = 0;
    for (auto _ : state) {
        const ShellCase& c = cases[i++ & 1023];
        float bary[3], t = 0;
        benchmark::DoNotOptimize(ProjectPointToNormalShell(
            c.p[0], c.p[1], c.p[2], c.n[0], c.n[1], c.n[2], c.x, c.vx, c.vy, c.vz, c.s, bary, &t));
        benchmark::DoNotOptimize(bary);
    }
}
BENCHMARK(BM_ProjectPointToNormalShell);

// Reference: LAPACK solving the 3 x 3 system of the moved corners.
void BM_Reference_Dgesv3(benchmark::State& state) {
    std::vector<ShellCase> cases = ShellCases();
    size_t i = 0;
    const int n = 3, one = 1;
    for (auto _ : state) {
        const ShellCase& c = cases[i++ & 1023];
        double a[9], b[3] = {c.x[0], c.x[1], c.x[2]};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) a[k * 3 + r] = c.p[k][r];
        int ipiv[3], info = 0;
        dgesv_(&n, &one, a, &n, ipiv, b, &n, &info);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_Reference_Dgesv3);

BernPoly* Patch(int degree) {
    BernPoly* p = BernPolyCreate(2, 0, degree, nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < BernPolyNumCoefs(p); ++i) p->coeff[i] = std::sin(0.7f * i);
    return p;
}

void BM_BernPolyEvaluate(benchmark::State& state) {
    BernPoly* p = Patch(static_cast<int>(state.range(0)));
    const float point[2] = {0.3f, 0.25f};
    for (auto _ : state) benchmark::DoNotOptimize(BernPolyEvaluate(p, point));
    BernPolyFree(p);
}
BENCHMARK(BM_BernPolyEvaluate)->Arg(3)->Arg(6)->Arg(10);

// Reference: the explicit Bernstein sum with the basis from BernsteinBasisValue.
void BM_Reference_BernsteinSum(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BernPoly* p = Patch(n);
    const float lambda[3] = {0.45f, 0.3f, 0.25f};
    for (auto _ : state) {
        float sum = 0;
        int multi[3];
        for (int i = 0; i < BernPolyNumCoefs(p); ++i) {
            BernPolyMultiIndexOf(p, i, multi);
            sum += p->coeff[i] * BernsteinBasisValue(lambda, multi, n, 2);
        }
        benchmark::DoNotOptimize(sum);
    }
    BernPolyFree(p);
}
BENCHMARK(BM_Reference_BernsteinSum)->Arg(3)->Arg(6)->Arg(10);

void BM_SvdDecompose3(benchmark::State& state) {
    const double a0[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    for (auto _ : state) {
        double a[9], s[3], u[9], v[9];
        std::copy(a0, a0 + 9, a);
        benchmark::DoNotOptimize(SvdDecompose(a, 3, 3, 3, s, u, 3, v, 3));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_SvdDecompose3);

// Reference: dgesvd with a workspace sized once, outside the loop.
void BM_Reference_Dgesvd3(benchmark::State& state) {
    const double a0[9] = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    const int n = 3, lwork = 64;
    const char job = 'A';
    double work[64];
    for (auto _ : state) {
        double a[9], s[3], u[9], vt[9];
        std::copy(a0, a0 + 9, a);
        int info = 0;
        dgesvd_(&job, &job, &n, &n, a, &n, s, u, &n, vt, &n, work, &lwork, &info);
        benchmark::DoNotOptimize(vt);
    }
}
BENCHMARK(BM_Reference_Dgesvd3);

}  // namespace
