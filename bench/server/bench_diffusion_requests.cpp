// The first diffusion step as the client waits for it: the surface sent to a
// private server through IIOP on loopback (loadDiffusionData), the
// initialisation and one flow-1 step with the dialogs' defaults, and the
// answered surface received, on the jittered geodesic spheres of about 10^5
// and 10^6 vertices of bench_diffusion_flows' BM_FirstStep. The server is a
// process of its own, started once; every iteration loads its surface anew,
// so each step is the first after a load. Counter "answered" is the number
// of triangles received (0: the step was refused).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "tests/support/OrvexTestServer.h"
#include "tests/surface/MeshFixtures.h"

namespace {

OrvexTestServer& server() {
    static std::unique_ptr<OrvexTestServer> s = std::make_unique<OrvexTestServer>();
    return *s;
}

void BM_FirstStepThroughServer(benchmark::State& state) {
    const TestMesh mesh =
        JitteredOnSphere(GeodesicSphere(static_cast<int>(state.range(0))), 0.3f, 11u);
    LongSeq tris;
    tris.length(static_cast<CORBA::ULong>(mesh.faces.size()));
    for (CORBA::ULong i = 0; i < tris.length(); ++i) tris[i] = mesh.faces[i];
    FloatSeq pts;
    pts.length(static_cast<CORBA::ULong>(mesh.points.size()));
    for (CORBA::ULong i = 0; i < pts.length(); ++i) pts[i] = mesh.points[i];
    Orvex_ptr orvex = server().orvex();
    CORBA::Long answered = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        orvex->loadDiffusionData(mesh.ntri(), mesh.nverts(), tris, pts);
        // Initialisation: Perturb NL, factor 0.3, seed 0, 5 rings.
        GeometryObj_var init = orvex->initializeDiffusion(0.3f, 0, 5, 0);
        // Discretisation: fit weights, tau 0.01, one flow-1 step, edge 0.005.
        GeometryObj_var step = orvex->descretizeDiffusion(1, 0, 0.01f, 1, 1, 0.005f);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        answered = step->nfaces;
    }
    state.counters["vertices"] = mesh.nverts();
    state.counters["answered"] = answered;
}

}  // namespace

BENCHMARK(BM_FirstStepThroughServer)
    ->Arg(100)
    ->Arg(316)
    ->ArgName("frequency")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
