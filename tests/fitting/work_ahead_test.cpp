// Work done ahead of an ordered loop on helper threads, and the boundary
// curves' parameter searches that the fits run that way.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fitting/APatchFit.h"
#include "fitting/FitTriangle.h"
#include "fitting/WorkAhead.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

long long Square(int i) { return static_cast<long long>(i) * i; }

}  // namespace

// Whatever the sizes and the number of helpers, an element is worked on by a
// helper at most once, its results are there exactly when done() says so,
// and the loop is never given an element a helper has not finished; an
// element whose work throws on a helper is left to the loop. No element is
// computed twice (by a helper and by the loop), also when the helpers are
// slower than the loop, so that it catches up with chunks they are still on.
TEST(WorkAhead, EveryElementIsDoneOnceByAHelperOrLeftToTheLoop) {
    struct Case {
        int count, chunk, helpers;
        bool throwOnOdd;
        int helperSteps;  // work of an element on a helper (the loop's is 200)
    };
    const Case cases[] = {
        {0, 64, 7, false, 0},      {1, 64, 7, false, 0},     {63, 64, 3, false, 0},
        {65, 64, 7, false, 0},     {1000, 1, 7, false, 0},   {5000, 64, 0, false, 0},
        {5000, 64, 7, false, 0},   {5000, 16, 7, true, 0},   {5000, 16, 3, false, 2000},
        {5000, 64, 7, true, 4000}, {3000, 1, 2, false, 1000}};
    auto spin = [](int steps) {
        volatile double sink = 0;
        for (int k = 0; k < steps; ++k) sink = sink + k * 0.5;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "count " << c.count << " chunk " << c.chunk << " helpers " << c.helpers);
        std::vector<long long> out(static_cast<std::size_t>(c.count), -1);
        std::vector<std::atomic<int>> visits(static_cast<std::size_t>(c.count));
        // Results made: by a helper's finished work or by the loop.
        std::vector<std::atomic<int>> computed(static_cast<std::size_t>(c.count));
        int byHelpers = 0, byLoop = 0;
        {
            WorkAhead ahead(c.count, c.chunk, c.helpers, [&](int i) {
                visits[i].fetch_add(1);
                spin(c.helperSteps);
                if (c.throwOnOdd && i % 2) throw std::runtime_error("refused");
                out[i] = Square(i);
                computed[i].fetch_add(1);
            });
            EXPECT_LE(ahead.helpers(), c.helpers);
            for (int i = 0; i < c.count; ++i) {
                // Some work in the loop, so that helpers get ahead of it.
                spin(200);
                long long value;
                if (ahead.done(i)) {
                    value = out[i];
                    ++byHelpers;
                    EXPECT_FALSE(c.throwOnOdd && i % 2) << "element " << i;
                } else {
                    value = Square(i);
                    computed[i].fetch_add(1);
                    ++byLoop;
                }
                ASSERT_EQ(value, Square(i)) << "element " << i;
            }
        }
        int twice = 0;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_LE(visits[i].load(), 1) << "element " << i;
            twice += computed[i].load() != 1;
        }
        EXPECT_EQ(twice, 0) << "elements not computed exactly once";
        EXPECT_EQ(byHelpers + byLoop, c.count);
        if (c.helpers == 0) {
            EXPECT_EQ(byHelpers, 0);
        }
        EXPECT_FALSE(WorkAhead(c.count, c.chunk, c.helpers, [](int) {}).done(c.count));
    }
}

// The parameters searched ahead, on eight threads at once, are those the
// strips get when StartAPatchTriangle searches them itself, bit for bit, on
// every triangle of a noisy anisotropic mesh.
class CurveParametersAhead : public FittingTest {};

TEST_F(CurveParametersAhead, MatchTheOnesSearchedInPlaceBitForBit) {
    LoadSurface(WithNoise(Stretched(Icosphere(3), 1.0f, 0.6f, 1.7f), 0.2f, 77));
    ASSERT_EQ(CreatePatchPolys(), 1);
    testing::internal::CaptureStdout();
    RebuildCurrentAdjacency();
    const TriangleSpan triangles = CurrentTriangles();
    const int count = SurfaceState.current_tri;
    std::vector<float> ahead(static_cast<std::size_t>(count) * 3, 0.0f);
    std::vector<char> found(static_cast<std::size_t>(count), 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w)
        threads.emplace_back([&, w] {
            for (int t = w; t < count; t += 8) {
                FitTriangle ft;
                GatherFitTriangle(triangles, t, ft);
                found[t] = SearchTriangleCurveParameters(ft, &ahead[3 * t]);
            }
        });
    for (std::thread& th : threads) th.join();
    int searched = 0, nonzero = 0;
    for (int t = 0; t < count; ++t) {
        FitTriangle ft;
        GatherFitTriangle(triangles, t, ft);
        APatchTriangle inPlace, given;
        const bool a = StartAPatchTriangle(ft, t, 2, 0, 0, 1, inPlace);
        const bool b = StartAPatchTriangle(ft, t, 2, 0, 0, 1, given, &ahead[3 * t]);
        ASSERT_EQ(a, bool(found[t])) << "triangle " << t;
        ASSERT_EQ(a, b);
        if (!a) continue;
        ++searched;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Bits(inPlace.strips[k].lambda), Bits(ahead[3 * t + k])) << t << " " << k;
            nonzero += inPlace.strips[k].lambda != 0.0f;
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(Bits(inPlace.strips[k].num[i]), Bits(given.strips[k].num[i]));
        }
    }
    testing::internal::GetCapturedStdout();
    FreePatchPolys();
    EXPECT_GT(searched, count / 2);
    EXPECT_GT(nonzero, searched);  // the searches chose parameters, not only 0
}
