// What the surface operations ask of the request budget (output/RequestBudget.h),
// estimated from the size of the surface before anything changes.
#pragma once

namespace orvex {

// The operations, by the name a client calls them.
enum class SurfaceRequest {
    Upload,               // uploadPts
    FaceAverageNormals,   // execAveragingFaceNormal
    LoopLimitNormals,     // execLoopLimitNormal
    LeastSquaresNormals,  // execLeastSquareFitting
    SharpEdges,           // execMarkSharpEdge
    LorqDecimation,       // execLorqMethod
    TeldDecimation,       // execTeldMethod
};

// Whether `request` over a surface of `vertices` vertices and `triangles`
// triangles, with `passes` passes over every vertex (1 for the operations
// that make one), fits the request budget. The estimate is the operation's
// measured cost per vertex and pass in element-steps, and the records, rings
// and work lists it adds per vertex and per triangle. Otherwise prints the
// budget's refusal line under the operation's name and returns false. Reads
// no state.
bool SurfaceRequestFitsBudget(SurfaceRequest request, long long passes, long long vertices,
                              long long triangles);

}  // namespace orvex
