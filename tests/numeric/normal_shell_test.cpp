#include "numeric/normal_shell.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/numeric/test_support.h"

using namespace orvex;

namespace {

struct Shell {
    float p[3][3];
    float n[3][3];
    float vx[3], vy[3], vz[3], s[4];
    void Prepare() { NormalShellCoefficients(p[0], p[1], p[2], n[0], n[1], n[2], vx, vy, vz, s); }
    int Project(const float x[3], float bary[3], float* t) const {
        return ProjectPointToNormalShell(p[0], p[1], p[2], n[0], n[1], n[2], x, vx, vy, vz, s, bary,
                                         t);
    }
};

// The unit right triangle in z = 0 with all normals (0, 0, 1).
Shell FlatShell() {
    Shell sh = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {}, {}, {}, {}};
    sh.Prepare();
    return sh;
}

TEST(NormalShell, WorkedCases) {
    struct Case {
        const char* name;
        float x[3];
        int result;
        float t;  // expected t on success; the untouched start value otherwise
        float bary[3];
    } cases[] = {
        {"above the triangle", {0.2f, 0.2f, 0.5f}, 1, 0.5f, {0.6f, 0.2f, 0.2f}},
        {"outside the triangle", {1.0f, 1.0f, 0.5f}, 0, -7.0f, {-1.0f, 1.0f, 1.0f}},
        // The unmoved plane contains the origin: coordinates within the
        // triangle's own plane still project the point.
        {"in the plane through the origin", {0.2f, 0.2f, 0.0f}, 1, 0.0f, {0.6f, 0.2f, 0.2f}},
        {"on a corner", {1.0f, 0.0f, -0.25f}, 1, -0.25f, {0.0f, 1.0f, 0.0f}},
    };
    Shell sh = FlatShell();
    for (const Case& k : cases) {
        float bary[3] = {9, 9, 9}, t = -7.0f;
        std::string out;
        int result = -1;
        out = CapturedStdout([&] { result = sh.Project(k.x, bary, &t); });
        EXPECT_EQ(out, "") << k.name;
        EXPECT_EQ(result, k.result) << k.name;
        EXPECT_FLOAT_EQ(t, k.t) << k.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(bary[i], k.bary[i], 1e-6f) << k.name << " bary " << i;
    }
}

TEST(NormalShell, CoefficientsOfTheFlatShell) {
    Shell sh = FlatShell();
    // Normal (0, 0, 1) for every t; det of the moved corners is t.
    const float vx[3] = {0, 0, 0}, vy[3] = {0, 0, 0}, vz[3] = {1, 0, 0}, s[4] = {0, 1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sh.vx[i], vx[i]);
        EXPECT_EQ(sh.vy[i], vy[i]);
        EXPECT_EQ(sh.vz[i], vz[i]);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sh.s[i], s[i]);
}

double Det(const double a[3], const double b[3], const double c[3]) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

TEST(NormalShell, CubicMatchesTheDeterminantOfTheMovedCorners) {
    auto rng = SeededEngine("NormalShellCubic");
    std::uniform_real_distribution<float> u(-1, 1);
    for (int trial = 0; trial < 200; ++trial) {
        Shell sh;
        float x[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = u(rng);
            for (int j = 0; j < 3; ++j) sh.p[i][j] = u(rng), sh.n[i][j] = u(rng);
        }
        sh.Prepare();
        for (double t : {-1.3, -0.2, 0.0, 0.7, 2.0}) {
            double e = 0;
            for (int k = 0; k < 3; ++k)
                e += (x[0] * sh.vx[k] + x[1] * sh.vy[k] + x[2] * sh.vz[k] - sh.s[k]) *
                     std::pow(t, k);
            e += -sh.s[3] * t * t * t;
            double rows[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) rows[i][j] = sh.p[i][j] + t * sh.n[i][j] - x[j];
            EXPECT_NEAR(e, -Det(rows[0], rows[1], rows[2]), 1e-4)
                << "trial " << trial << " t " << t;
        }
    }
}

TEST(NormalShell, RecoversParameterAndCoordinatesWhereverThePlaneLies) {
    auto rng = SeededEngine("NormalShellProject");
    std::uniform_real_distribution<float> u(-1, 1), w(0.05f, 1.0f), tt(-0.3f, 0.3f);
    int projected = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Shell sh;
        float up[3] = {u(rng), u(rng), u(rng)};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                sh.p[i][j] = 2 * u(rng);
                sh.n[i][j] = up[j] + 0.2f * u(rng);  // normals roughly alike
            }
        float b0 = w(rng), b1 = w(rng), b2 = w(rng), sum = b0 + b1 + b2;
        b0 /= sum, b1 /= sum, b2 /= sum;
        float t0 = tt(rng);
        float x[3];
        for (int j = 0; j < 3; ++j)
            x[j] = b0 * (sh.p[0][j] + t0 * sh.n[0][j]) + b1 * (sh.p[1][j] + t0 * sh.n[1][j]) +
                   b2 * (sh.p[2][j] + t0 * sh.n[2][j]);
        // Every second trial moves the configuration so that the moved plane
        // passes through the origin (x = 0), the case corner coordinates fail on.
        if (trial % 2 == 1) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) sh.p[i][j] -= x[j];
            x[0] = x[1] = x[2] = 0.0f;
        }
        sh.Prepare();
        // Skip configurations where another root of the cubic is nearer to 0
        // or the triangle is thin: the oracle assumes t0 is the chosen root.
        float e1[3], e2[3];
        for (int j = 0; j < 3; ++j)
            e1[j] = sh.p[0][j] - sh.p[2][j], e2[j] = sh.p[1][j] - sh.p[2][j];
        float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                      e1[0] * e2[1] - e1[1] * e2[0]};
        float area2 = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        if (area2 < 0.5f || std::fabs(c[0] * up[0] + c[1] * up[1] + c[2] * up[2]) < 0.5f * area2)
            continue;
        float bary[3], t = 99.0f;
        int result = -1;
        std::string out = CapturedStdout([&] { result = sh.Project(x, bary, &t); });
        if (std::fabs(t - t0) > 1e-3f && result == 1)
            continue;  // a root nearer to 0 exists; not this test's oracle
        ASSERT_EQ(result, 1) << "trial " << trial << " " << out;
        EXPECT_NEAR(t, t0, 1e-3f) << "trial " << trial;
        EXPECT_NEAR(bary[0], b0, 2e-3f) << "trial " << trial;
        EXPECT_NEAR(bary[1], b1, 2e-3f) << "trial " << trial;
        EXPECT_NEAR(bary[2], b2, 2e-3f) << "trial " << trial;
        ++projected;
    }
    EXPECT_GT(projected, 100);
}

TEST(NormalShell, DegenerateMovedTriangleIsRefused) {
    Shell sh = {
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {}, {}, {}, {}};
    sh.Prepare();
    const float x[3] = {1, 1, 1};
    float bary[3] = {9, 9, 9}, t = -7.0f;
    int result = -1;
    std::string out = CapturedStdout([&] { result = sh.Project(x, bary, &t); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(t, -7.0f);
    EXPECT_EQ(bary[0], 9.0f);
    EXPECT_EQ(out.rfind("The matrix in gaussinverse3 is singular, ", 0), 0u) << out;

    // The quiet form prints nothing and hands back what the line shows.
    int singular = 0;
    double bad = -1.0;
    out = CapturedStdout([&] {
        result = ProjectPointToNormalShell(sh.p[0], sh.p[1], sh.p[2], sh.n[0], sh.n[1], sh.n[2], x,
                                           sh.vx, sh.vy, sh.vz, sh.s, bary, &t, &singular, &bad);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(singular, 1);
    char line[96];
    std::snprintf(line, sizeof line, "The matrix in gaussinverse3 is singular, %lf\n", bad);
    EXPECT_EQ(std::string(line), CapturedStdout([&] { sh.Project(x, bary, &t); }));
    EXPECT_EQ(t, -7.0f);
    EXPECT_EQ(bary[0], 9.0f);
}

TEST(NormalShell, NoRootIsRefused) {
    // Normals lying in the triangle's plane and all alike: the moved triangle
    // slides within its plane and a point off the plane is never reached.
    Shell sh = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {}, {}, {}, {}};
    sh.Prepare();
    const float x[3] = {0.2f, 0.2f, 1.0f};
    float bary[3] = {9, 9, 9}, t = -7.0f;
    EXPECT_EQ(sh.Project(x, bary, &t), 0);
    EXPECT_EQ(t, -7.0f);
    EXPECT_EQ(bary[0], 9.0f);
}

// Points next to the edges and corners of moved triangles (on both sides,
// 1e-7 to 1e-1 of it away) and far off, on triangles from well shaped to
// slivers and from edges of 1e-4 to 1, with noisy normals, and on a
// degenerate one; and corners in one point, which the elimination reports.
struct ShellCase {
    int shell;
    float x[3];
    const char* shape;
};

void MakeShellCases(const char* seedName, std::vector<Shell>& shells,
                    std::vector<ShellCase>& cases) {
    auto rng = SeededEngine(seedName);
    std::uniform_real_distribution<float> u(-1, 1), tt(-0.2f, 0.2f);
    struct Shape {
        const char* name;
        float scale;   // edge length
        float squash;  // height of corner 1 over the edge 0-2, in edges
    } shapes[] = {
        {"unit, well shaped", 1.0f, 0.8f},
        {"fine, well shaped", 1e-3f, 0.9f},
        {"tiny, well shaped", 1e-4f, 0.7f},
        {"thin", 1.0f, 3e-2f},
        {"sliver at the limit", 0.5f, 1e-2f},
        {"sliver below it", 0.5f, 3e-3f},
        {"needle", 1e-2f, 1e-4f},
        {"degenerate", 0.3f, 0.0f},
    };
    const float offsets[] = {0.0f,  1e-7f,  -1e-7f, 1e-6f, -1e-6f, 1e-5f, -1e-5f,
                             1e-3f, -1e-3f, 0.1f,   -0.1f, 3.0f,   -3.0f};
    for (const Shape& shape : shapes)
        for (int trial = 0; trial < 60; ++trial) {
            Shell sh;
            float up[3] = {0.3f * u(rng), 0.3f * u(rng), 1.0f};
            // Corners 0 and 2 along a random direction, corner 1 above their
            // middle by `squash`, all turned and jittered a little.
            const float base[3][3] = {
                {-0.5f, 0, 0}, {0.1f * u(rng), shape.squash, 0}, {0.5f, 0, 0}};
            const float off[3] = {u(rng), u(rng), u(rng)};
            const float a = 3.14159f * u(rng);
            for (int i = 0; i < 3; ++i) {
                const float bx = base[i][0], by = base[i][1];
                sh.p[i][0] = off[0] + shape.scale * (std::cos(a) * bx - std::sin(a) * by);
                sh.p[i][1] = off[1] + shape.scale * (std::sin(a) * bx + std::cos(a) * by);
                sh.p[i][2] = off[2] + shape.scale * 0.01f * u(rng) * bx;
                for (int j = 0; j < 3; ++j) sh.n[i][j] = up[j] + 0.15f * u(rng);
            }
            sh.Prepare();
            shells.push_back(sh);
            const float t0 = tt(rng) * shape.scale;
            for (int corner = 0; corner < 3; ++corner)
                for (float d : offsets) {
                    // On the edge opposite `corner` (its coordinate d), or, in
                    // every fourth trial, at the corner pushed by d.
                    const float w = 0.2f + 0.6f * (0.5f + 0.5f * u(rng));
                    float b[3];
                    b[corner] = d;
                    b[(corner + 1) % 3] = (1.0f - d) * w;
                    b[(corner + 2) % 3] = (1.0f - d) * (1.0f - w);
                    if (trial % 4 == 3) {
                        b[corner] = 1.0f - d;
                        b[(corner + 1) % 3] = d;
                        b[(corner + 2) % 3] = 0.0f;
                    }
                    ShellCase c{static_cast<int>(shells.size()) - 1, {0, 0, 0}, shape.name};
                    for (int j = 0; j < 3; ++j)
                        for (int k = 0; k < 3; ++k) c.x[j] += b[k] * (sh.p[k][j] + t0 * sh.n[k][j]);
                    cases.push_back(c);
                }
        }
    // Corners in one point: the moved triangle is degenerate at t = 0, which
    // the elimination reports with its line.
    Shell point = {
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, {}, {}, {}, {}};
    point.Prepare();
    shells.push_back(point);
    cases.push_back(ShellCase{static_cast<int>(shells.size()) - 1, {1, 1, 1}, "one point"});
}

// The form that leaves points clearly outside early must answer exactly as the
// full projection: the same result, and on 1 the same t and coordinates to
// the bit, with the same printed lines.
TEST(NormalShell, InsideOnlyFormAnswersAsTheFullProjection) {
    std::vector<Shell> shells;
    std::vector<ShellCase> cases;
    MakeShellCases("NormalShellInsideOnly", shells, cases);
    struct Answer {
        int result = -1;
        float bary[3] = {9, 9, 9}, t = -7.0f;
    };
    std::vector<Answer> full(cases.size()), quick(cases.size());
    const std::string fullOut = CapturedStdout([&] {
        for (std::size_t i = 0; i < cases.size(); ++i)
            full[i].result = shells[static_cast<std::size_t>(cases[i].shell)].Project(
                cases[i].x, full[i].bary, &full[i].t);
    });
    const std::string quickOut = CapturedStdout([&] {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Shell& sh = shells[static_cast<std::size_t>(cases[i].shell)];
            quick[i].result = ProjectPointToNormalShellIfInside(
                sh.p[0], sh.p[1], sh.p[2], sh.n[0], sh.n[1], sh.n[2], cases[i].x, sh.vx, sh.vy,
                sh.vz, sh.s, quick[i].bary, &quick[i].t);
        }
    });
    EXPECT_EQ(quickOut, fullOut);
    EXPECT_NE(fullOut, "");  // the degenerate triangles print their line
    int inside = 0, leftEarly = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(quick[i].result, full[i].result) << cases[i].shape << " case " << i;
        EXPECT_EQ(std::memcmp(&quick[i].t, &full[i].t, sizeof(float)), 0) << cases[i].shape;
        if (full[i].result == 1) {
            EXPECT_EQ(std::memcmp(quick[i].bary, full[i].bary, sizeof full[i].bary), 0)
                << cases[i].shape << " case " << i;
            ++inside;
        } else if (quick[i].bary[0] == 9.0f && full[i].bary[0] != 9.0f) {
            ++leftEarly;
        }
    }
    // Both kinds of answer occur, and the early way out is taken.
    const int n = static_cast<int>(cases.size());
    EXPECT_GT(inside, n / 10);
    EXPECT_GT(leftEarly, n / 5);
}

// The quiet form that leaves clearly outside points early (-1) must answer as
// the quiet full projection does: 1 with the same t and coordinates to the
// bit; -1 only where that gives 0 with coordinates worked out and no singular
// matrix (a caller may count the point as done with); 0 with the same
// coordinates written or not and the same singular report. Neither prints.
TEST(NormalShell, QuietFormLeavesOnlyPointsWhoseCoordinatesAreOutside) {
    std::vector<Shell> shells;
    std::vector<ShellCase> cases;
    MakeShellCases("NormalShellQuietLeaving", shells, cases);
    struct Answer {
        int result = -2;
        float bary[3] = {9, 9, 9}, t = -7.0f;
        int singular = 0;
        double bad = -1.0;
    };
    std::vector<Answer> full(cases.size()), quick(cases.size());
    const std::string out = CapturedStdout([&] {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Shell& sh = shells[static_cast<std::size_t>(cases[i].shell)];
            Answer& f = full[i];
            f.result = ProjectPointToNormalShell(sh.p[0], sh.p[1], sh.p[2], sh.n[0], sh.n[1],
                                                 sh.n[2], cases[i].x, sh.vx, sh.vy, sh.vz, sh.s,
                                                 f.bary, &f.t, &f.singular, &f.bad);
            Answer& q = quick[i];
            q.result = ProjectPointToNormalShellUnlessOutside(
                sh.p[0], sh.p[1], sh.p[2], sh.n[0], sh.n[1], sh.n[2], cases[i].x, sh.vx, sh.vy,
                sh.vz, sh.s, q.bary, &q.t, &q.singular, &q.bad);
        }
    });
    EXPECT_EQ(out, "");
    int inside = 0, leftEarly = 0, singular = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Answer &f = full[i], &q = quick[i];
        EXPECT_EQ(std::memcmp(&q.t, &f.t, sizeof(float)), 0) << cases[i].shape << " case " << i;
        switch (q.result) {
            case 1:
                EXPECT_EQ(f.result, 1) << cases[i].shape << " case " << i;
                EXPECT_EQ(std::memcmp(q.bary, f.bary, sizeof f.bary), 0) << cases[i].shape;
                ++inside;
                break;
            case -1:
                EXPECT_EQ(f.result, 0) << cases[i].shape << " case " << i;
                EXPECT_NE(f.bary[0], 9.0f) << cases[i].shape << " case " << i;
                EXPECT_EQ(f.singular, 0) << cases[i].shape << " case " << i;
                EXPECT_EQ(q.bary[0], 9.0f) << cases[i].shape << " case " << i;
                ++leftEarly;
                break;
            case 0:
                EXPECT_EQ(f.result, 0) << cases[i].shape << " case " << i;
                EXPECT_EQ(std::memcmp(q.bary, f.bary, sizeof f.bary), 0) << cases[i].shape;
                EXPECT_EQ(q.singular, f.singular) << cases[i].shape << " case " << i;
                EXPECT_EQ(std::memcmp(&q.bad, &f.bad, sizeof(double)), 0) << cases[i].shape;
                singular += q.singular;
                break;
            default: ADD_FAILURE() << "result " << q.result << " in case " << i;
        }
    }
    const int n = static_cast<int>(cases.size());
    EXPECT_GT(inside, n / 10);
    EXPECT_GT(leftEarly, n / 5);
    EXPECT_GT(singular, 0);  // the corners in one point
}

}  // namespace

// The exact bits of the shell's coefficients and projections over many random
// triangles, folded into one checksum: a compiler transformation that changes
// a rounding (say, an intermediate float rounding dropped by a vectoriser)
// changes it, so the Release and the sanitizer build must both match it.
// Inputs on a 2^-20 grid from a fixed linear congruential generator.
TEST(NormalShell, SameBitsInEveryBuild) {
    std::uint64_t state = 20261214;
    const auto uniform = [&state] {  // in [-1, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>(static_cast<int>((state >> 40) & 0x1FFFFF) - (1 << 20)) /
               static_cast<float>(1 << 20);
    };
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    const auto fold = [&hash](const void* data, std::size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 1099511628211ULL;
        }
    };
    int inside = 0;
    for (int i = 0; i < 20000; ++i) {
        Shell sh;
        for (auto& corner : sh.p)
            for (float& c : corner) c = uniform();
        for (auto& normal : sh.n) {
            for (float& c : normal) c = 0.3f * uniform();
            normal[2] += 1.0f;
        }
        sh.Prepare();
        float x[3];
        for (float& c : x) c = 0.5f * uniform();
        float bary[3] = {0, 0, 0}, t = 0;
        const int result = sh.Project(x, bary, &t);
        inside += result;
        fold(sh.vx, sizeof sh.vx);
        fold(sh.vy, sizeof sh.vy);
        fold(sh.vz, sizeof sh.vz);
        fold(sh.s, sizeof sh.s);
        fold(bary, sizeof bary);
        fold(&t, sizeof t);
        fold(&result, sizeof result);
    }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(hash, 0x837a527f64c65b85ULL) << std::hex << hash;
}
