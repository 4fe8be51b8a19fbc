#include "surface/SurfaceBudget.h"

#include "output/RequestBudget.h"

namespace orvex {

namespace {

struct Cost {
    const char* operation;
    // Element-steps per vertex and pass (one element-step is about 15 ns of
    // one core), measured on a fine noisy sphere of 40,962 vertices.
    double stepsPerVertexPass;
    // Memory added per vertex and per triangle: records, adjacency, rings,
    // work lists and output.
    double bytesPerVertex;
    double bytesPerTriangle;
};

// Indexed by SurfaceRequest. The upload's element is a received value; its
// memory is the vertex and triangle records it leaves (four times the
// request) besides the request itself.
constexpr Cost kCosts[] = {
    {"uploadPts", 200, 4 * 12 + 12, 4 * 12 + 12},
    {"execAveragingFaceNormal", 2, 100, 50},
    {"execLoopLimitNormal", 4, 100, 50},
    {"execLeastSquareFitting", 120, 100, 50},
    {"execMarkSharpEdge", 20, 100, 50},
    {"execLorqMethod", 25, 200, 150},
    {"execTeldMethod", 50, 200, 150},
};

}  // namespace

bool SurfaceRequestFitsBudget(SurfaceRequest request, long long passes, long long vertices,
                              long long triangles) {
    const Cost& c = kCosts[static_cast<int>(request)];
    RequestEstimate e;
    e.elementSteps = static_cast<double>(passes > 0 ? passes : 0) * static_cast<double>(vertices) *
                     c.stepsPerVertexPass;
    e.peakBytes = c.bytesPerVertex * static_cast<double>(vertices) +
                  c.bytesPerTriangle * static_cast<double>(triangles);
    return fitsRequestBudget(c.operation, e);
}

}  // namespace orvex
