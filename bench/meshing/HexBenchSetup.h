// What the hexahedral pipeline benchmarks share: the particle sets they run
// on, the dialogs' defaults they run with, and the reset of a process's peak
// resident size before each measured step.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace orvex::hexbench {

// x, y, z in [0, n^(1/3)) (about one particle per unit cube), radius 0.3..0.8
// sent squared, as the load benchmark does.
inline std::vector<float> Particles(int n) {
    std::mt19937 gen(20261214u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float extent = std::cbrt(float(n));
    std::vector<float> p;
    p.reserve(4 * size_t(n));
    for (int i = 0; i < n; ++i) {
        const float r = 0.3f + 0.5f * unit(gen);
        p.insert(p.end(), {extent * unit(gen), extent * unit(gen), extent * unit(gen), r * r});
    }
    return p;
}

// The client's dialogs' defaults.
constexpr float kMergeLength = 0.1f, kRadiusScale = 1.0f;  // Voronoi
constexpr int kInner = 1, kOuter = 1;                      // partition
constexpr float kRatio = 0.5f, kAngle = 0.523958f;         // partition
constexpr int kSmoothingPasses = 2, kSmoothingMode = 1;    // smoothing
constexpr float kSmoothingFactor = 0.5f;                   // smoothing
constexpr int kSubdivisionIterations = 2;                  // subdivision
constexpr float kSubdivisionFactor = 0.5f;                 // subdivision

// Resets the resident set high-water mark of process `pid` (Linux:
// clear_refs 5); false where the kernel does not allow it.
inline bool ResetPeak(int pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace orvex::hexbench
