// Properties every decimation result of a closed surface must have, checked
// on the SurfaceState result and on the file "tmp": closed and edge-manifold,
// no repeated or degenerate triangle, the Euler characteristic of the input.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "surface/LorqDecimation.h"
#include "surface/TeldDecimation.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

struct LorqSetting {
    int passes;
    float control, variation, inner;
    int reTriWays, grouping;
};

struct TeldSetting {
    int passes;
    float err, aspect, dihedral;
};

inline std::ostream& operator<<(std::ostream& o, const LorqSetting& s) {
    return o << "Lorq(" << s.passes << ", " << s.control << ", " << s.variation << ", " << s.inner
             << ", reTriWays " << s.reTriWays << ", grouping " << s.grouping << ")";
}
inline std::ostream& operator<<(std::ostream& o, const TeldSetting& s) {
    return o << "Teld(" << s.passes << ", " << s.err << ", " << s.aspect << ", " << s.dihedral
             << ")";
}

// Runs the Lorq decimation on the prepared surface and returns the first fault
// of its result ("" when sound). `removed` gets the number of vertices gone.
inline std::string LorqResultFault(const LorqSetting& s, int euler, int* removed = nullptr) {
    int r = -1;
    StdoutOf([&] {
        r = RunLorqDecimation(s.passes, s.control, s.variation, s.inner, 0, s.grouping, s.reTriWays,
                              0, 0);
    });
    if (r != 1) return "the run returned " + std::to_string(r);
    if (std::string p = SurfaceStateProblem(); !p.empty()) return "state: " + p;
    const std::vector<int> corners = CornersAlongNormals();
    if (removed) *removed = SurfaceState.origin_vertex - UsedVertexCount(corners);
    if (std::string f = ClosedSurfaceFault(corners, euler, true, Pos); !f.empty())
        return "state: " + f;
    const TmpSurface tmp = ReadTmpSurface(SurfaceState.current_tri);
    if (!tmp.fault.empty()) return tmp.fault;
    // The file lists the triangles' corners in ascending order, not along
    // their normals.
    if (std::string f = ClosedSurfaceFault(tmp.corners, euler, false); !f.empty())
        return "tmp: " + f;
    return "";
}

// The same for the Teld decimation, its visiting order fixed by `seed`.
inline std::string TeldResultFault(const TeldSetting& s, unsigned seed, int euler,
                                   int* removed = nullptr) {
    setenv("ORVEX_TELD_SEED", std::to_string(seed).c_str(), 1);
    int r = -1;
    StdoutOf([&] { r = RunTeldDecimation(s.passes, s.err, s.aspect, s.dihedral, 0, 0); });
    unsetenv("ORVEX_TELD_SEED");
    if (r != 1) return "the run returned " + std::to_string(r);
    if (std::string p = SurfaceStateProblem(); !p.empty()) return "state: " + p;
    const std::vector<int> corners = DecimatedCorners();
    if (removed) *removed = SurfaceState.origin_vertex - UsedVertexCount(corners);
    if (std::string f = ClosedSurfaceFault(corners, euler, true, Pos); !f.empty())
        return "state: " + f;
    const TmpSurface tmp = ReadTmpSurface(SurfaceState.current_tri);
    if (!tmp.fault.empty()) return tmp.fault;
    if (std::string f = ClosedSurfaceFault(tmp.corners, euler, true); !f.empty())
        return "tmp: " + f;
    return "";
}
