// Every operation held to the request budget, run over CORBA with the largest
// parameters it allows: each answers within seconds or is refused with the
// budget's line, and the server goes on serving afterwards. One row per
// operation; a subsystem that bounds another operation adds its row.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/SurfaceOverCorba.h"
#include "tests/support/WireSeq.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Row {
    const char* operation;
    // Brings the server to where the operation may run (not timed).
    std::function<void(Orvex_ptr)> setUp;
    // The operation with its largest allowed parameters.
    std::function<void(Orvex_ptr)> call;
    // Whether the budget must refuse it (else it must run).
    bool refused;
};

// A sanitizer build runs every step many times slower: the same rows on
// smaller surfaces, and "within seconds" is ten times the budget's minute.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFineLevel = 3;  // 642 vertices
constexpr int kHugeLevel = 7;  // 163,842 vertices
constexpr double kAnswerSeconds = 600;
#else
constexpr int kFineLevel = 5;  // 10,242 vertices
constexpr int kHugeLevel = 8;  // 655,362 vertices
constexpr double kAnswerSeconds = 60;
#endif

// A noisy sphere: every vertex of a closed surface can be visited by every
// pass.
const TestMesh& fineSphere() {
    static const TestMesh m = WithNoise(Icosphere(kFineLevel), 0.004f, 7);
    return m;
}

// A surface past what either decimation may run its full thousand passes on.
const TestMesh& hugeSphere() {
    static const TestMesh m = WithNoise(Icosphere(kHugeLevel), 0.0005f, 11);
    return m;
}

TeldDeciInfo teldAtTheLimit() {
    TeldDeciInfo info{};
    info.showPoly = true;
    info.iterateTime = 1000;
    info.controlErr = 0.05f;
    info.aspectRatio = 0.2f;
    info.dihedralAngle = 0.5f;
    return info;
}

// Jittered particles on a grid with mixed weights: (x, y, z, w) when 3-D,
// (x, y, radius) when flat.
std::vector<float> gridParticles(int n, bool solid) {
    std::vector<float> p;
    unsigned s = 12345;
    auto jitter = [&s] { return float((s = s * 1103515245u + 12345u) >> 16 & 0x7fff) / 32768.0f; };
    for (int i = 0; i < n; ++i) {
        p.insert(p.end(), {float(i % 5) * 2 + jitter(), float(i / 5 % 5) * 2 + jitter()});
        if (solid) p.push_back(float(i / 25) * 2 + jitter());
        p.push_back(0.3f + 0.5f * jitter());
    }
    return p;
}

void hexVoronoiDone(Orvex_ptr o) {
    const std::vector<float> p = gridParticles(50, true);
    o->hexLoadPts(50, ToSeq(p));
    GeometryObj_var g = o->hexVoronoi(0.05f, 0.8f);
}

void quadPartitioned(Orvex_ptr o) {
    const std::vector<float> p = gridParticles(25, false);
    o->quadLoadPts(25, ToSeq(p));
    GeometryObj_var g = o->quadVoronoi(0.01f, 1.0f);
    g = o->quadPartition(1, 1, 0.5f, 0.3f);
}

// Loads `m` as the diffusion surface and frees its vertices (a perturbation).
void loadDiffusion(Orvex_ptr o, const TestMesh& m) {
    LongSeq tris;
    tris.length(m.faces.size());
    for (size_t i = 0; i < m.faces.size(); ++i) tris[i] = m.faces[i];
    FloatSeq pts;
    pts.length(m.points.size());
    for (size_t i = 0; i < m.points.size(); ++i) pts[i] = m.points[i];
    o->loadDiffusionData(m.ntri(), m.nverts(), tris, pts);
    GeometryObj_var g = o->initializeDiffusion(0.01f, 0, 0, 0);
}

std::vector<Row> rows() {
    auto upload = [](const TestMesh& m) { return [&m](Orvex_ptr o) { UploadWithNormals(o, m); }; };
    return {
        {"uploadPts", [](Orvex_ptr) {}, [](Orvex_ptr o) { UploadWithNormals(o, fineSphere()); },
         false},
        {"execAveragingFaceNormal", upload(fineSphere()),
         [](Orvex_ptr o) { o->execAveragingFaceNormal(); }, false},
        {"execLoopLimitNormal", upload(fineSphere()), [](Orvex_ptr o) { o->execLoopLimitNormal(); },
         false},
        {"execLeastSquareFitting", upload(fineSphere()),
         [](Orvex_ptr o) { o->execLeastSquareFitting(); }, false},
        {"execMarkSharpEdge", upload(fineSphere()), [](Orvex_ptr o) { o->execMarkSharpEdge(179); },
         false},
        {"execLorqMethod", upload(fineSphere()),
         [](Orvex_ptr o) { o->execLorqMethod(LorqParameters(1000, 1)); }, false},
        {"execTeldMethod", upload(fineSphere()),
         [](Orvex_ptr o) { o->execTeldMethod(teldAtTheLimit()); }, false},
        {"execLorqMethod", upload(hugeSphere()),
         [](Orvex_ptr o) { o->execLorqMethod(LorqParameters(1000, 1)); }, true},
        {"execTeldMethod", upload(hugeSphere()),
         [](Orvex_ptr o) { o->execTeldMethod(teldAtTheLimit()); }, true},
        {"hexPartition", hexVoronoiDone,
         [](Orvex_ptr o) { GeometryObj_var g = o->hexPartition(1000000, 1000000, 0.99f, 0.5f); },
         true},
        {"hexPartition", hexVoronoiDone,
         [](Orvex_ptr o) { GeometryObj_var g = o->hexPartition(2, 2, 0.5f, 0); }, false},
        {"quadPartition", quadPartitioned,
         [](Orvex_ptr o) { GeometryObj_var g = o->quadPartition(1000, 1000, 0.5f, 1e-4f); }, true},
        {"quadSmoothing", quadPartitioned,
         [](Orvex_ptr o) { GeometryObj_var g = o->quadSmoothing(1000000000, 0.5f, 1); }, true},
        {"quadSubdivision", quadPartitioned,
         [](Orvex_ptr o) { GeometryObj_var g = o->quadSubdivision(0, 0, 0, 0); }, false},
        {"initializeDiffusion", [](Orvex_ptr o) { loadDiffusion(o, fineSphere()); },
         [](Orvex_ptr o) { GeometryObj_var g = o->initializeDiffusion(0, 0, 1000, 2); }, false},
        {"descretizeDiffusion", [](Orvex_ptr o) { loadDiffusion(o, fineSphere()); },
         [](Orvex_ptr o) {
             GeometryObj_var g = o->descretizeDiffusion(1, 0, 0.01f, 2147483647, 1, 0);
         },
         true},
        {"descretizeDiffusion", [](Orvex_ptr o) { loadDiffusion(o, fineSphere()); },
         [](Orvex_ptr o) { GeometryObj_var g = o->descretizeDiffusion(1, 0, 1e30f, 100000, 5, 0); },
         true},
        {"getGeometryObject", [](Orvex_ptr) {},
         [](Orvex_ptr o) { GeometryObj_var g = o->getGeometryObject(); }, false},
    };
}

}  // namespace

TEST(RequestBudget, EveryOperationAnswersWithinSecondsOrIsRefused) {
    OrvexTestServer server;
    Orvex_var orvex = Orvex::_duplicate(server.orvex());
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.operation + std::string(row.refused ? " (refused)" : ""));
        row.setUp(orvex);
        const std::size_t before = server.output().size();
        const auto start = Clock::now();
        row.call(orvex);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string printed = server.output().substr(before);
        const std::string refusal = std::string(row.operation) + " refused: it would take about ";
        if (row.refused) {
            EXPECT_NE(printed.find(refusal), std::string::npos) << printed.substr(0, 2000);
            EXPECT_LT(seconds, 5.0);
        } else {
            EXPECT_EQ(printed.find(" refused: it would take about "), std::string::npos)
                << printed.substr(0, 2000);
            EXPECT_LT(seconds, kAnswerSeconds);
        }
        std::printf("%-26s %s in %.2f s\n", row.operation, row.refused ? "refused" : "ran",
                    seconds);
        // Still serving: a small surface goes through end to end.
        UploadWithNormals(orvex, Icosphere(2));
        EXPECT_EQ(orvex->execLorqMethod(LorqParameters(2)), 1);
    }
}
