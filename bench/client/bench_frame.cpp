// Frame time of the drawing widget showing a surface of 2 * 10^6 triangles
// under this machine's software OpenGL: the triangles drawn through arrays,
// beside the same frame drawn corner by corner (glBegin/glEnd) in the same
// run. Needs a display: run it under xvfb-run -a -s "-screen 0 1280x1024x24".

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "client/viewer/MyGLDrawer.h"
#include "tests/client/viewer_inspector.h"

namespace {

// A wavy n x n grid, 2 n^2 triangles, so that the lighting varies.
GeometryObj WavyGrid(int n) {
    GeometryObj g;
    const int row = n + 1;
    g.vertArray.length(3u * row * row);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = float(i) / n - 0.5f, y = float(j) / n - 0.5f;
            float* p = g.vertArray.get_buffer() + 3 * (j * row + i);
            p[0] = x;
            p[1] = y;
            p[2] = 0.05f * std::sin(25.0f * x) * std::cos(19.0f * y);
        }
    g.faceArray.length(6u * n * n);
    CORBA::Long* f = g.faceArray.get_buffer();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            const int quad[6] = {a, b, d, a, d, c};
            for (int k = 0; k < 6; ++k) *f++ = quad[k];
        }
    g.nverts = row * row;
    g.nfaces = 2 * n * n;
    g.nlines = 0;
    g.npoints = 0;
    return g;
}

MyGLDrawer* g_widget = nullptr;
std::map<std::string, double> g_seconds;  // per frame, by mode and path

// mode 4: vertices only, as points.
void Frame(benchmark::State& state, int mode, bool cornerByCorner, const std::string& name) {
    const bool points = mode == 4;
    if (points != MyGLDrawerInspector::pointsOnly(*g_widget)) g_widget->toggleRenderPoints();
    if (!points) g_widget->setRenderMode(mode);
    MyGLDrawerInspector::setCornerByCorner(*g_widget, cornerByCorner);
    g_widget->grabFramebuffer();  // normals and buffers made once, outside the timing
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QImage img = g_widget->grabFramebuffer();  // one paint and a read-back
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(img.constBits());
        const double s = std::chrono::duration<double>(t1 - t0).count();
        total += s;
        state.SetIterationTime(s);
    }
    g_seconds[name] = total / double(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    MyGLDrawer::requestCompatibilityContext();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    auto widget = std::make_unique<MyGLDrawer>(nullptr, "OpenGLWindow");
    widget->resize(800, 600);
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget.get())) {
        std::fprintf(stderr, "no window: run under xvfb-run\n");
        return 1;
    }
    widget->setGeometryObj(WavyGrid(1000), 0);
    g_widget = widget.get();

    const struct {
        const char* name;
        int mode;
    } modes[] = {{"smooth", 2}, {"flat", 0}, {"points", 4}};
    for (const auto& m : modes)
        for (bool corner : {true, false}) {
            const std::string name =
                std::string(m.name) + (corner ? "/corner_by_corner" : "/arrays");
            benchmark::RegisterBenchmark(
                ("BM_Frame/" + name).c_str(),
                [=](benchmark::State& s) { Frame(s, m.mode, corner, name); })
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nFrame of 2 * 10^6 triangles, 800 x 600, seconds (same run)\n");
    std::printf("%10s %18s %10s %10s\n", "mode", "corner by corner", "arrays", "speed-up");
    for (const auto& m : modes) {
        const double c = g_seconds[std::string(m.name) + "/corner_by_corner"];
        const double a = g_seconds[std::string(m.name) + "/arrays"];
        if (c > 0 && a > 0) std::printf("%10s %18.3f %10.3f %9.1fx\n", m.name, c, a, c / a);
    }
    return 0;
}
