// The decimations' loops split into parts that run side by side give what one
// loop gives: the same decimated records, attached lists, adjacency and "tmp"
// file, and the same printed lines in the same order, however many parts.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ParallelParts.h"
#include "surface/TeldDecimation.h"
#include "tests/surface/DecimationChecksum.h"
#include "tests/surface/DecimationTestSupport.h"

namespace {

struct Result {
    std::string printed;
    std::uint64_t state = 0, rest = 0, tmp = 0, output = 0;
};

Result Teld(const TestMesh& mesh, int parts) {
    orvex::ForcedParts() = parts;
    ClearSurfaceState();
    PrepareSurface(mesh);
    setenv("ORVEX_TELD_SEED", "3", 1);
    Result r;
    ResetGeometryOutput();
    r.printed = StdoutOf([&] { RunTeldDecimation(3, 0.05f, 0.2f, 30.0f, 1, 1); });
    unsetenv("ORVEX_TELD_SEED");
    orvex::ForcedParts() = 0;
    r.state = ChecksumOfDecimatedState();
    r.rest = ChecksumOfSurfaceRest();
    r.tmp = ChecksumOfFile("tmp");
    StdoutOf([&] { r.output = ChecksumOfOutput(*GetGeometryOutput()); });
    return r;
}

struct Case {
    const char* name;
    TestMesh (*make)();
};

// The octahedron's shells meet moved triangles that degenerate (singular
// lines from the search); the next are noisy, anisotropic and creased, with
// shells that reach far over the uploaded surface.
const Case kCases[] = {
    {"octahedron", [] { return Octahedron(); }},
    {"noisy_sphere", [] { return WithNoise(Icosphere(4), 0.3f, 5u); }},
    {"stretched_torus", [] { return Stretched(Torus(40, 14, 2.0f, 0.6f), 1.0f, 0.4f, 2.5f); }},
    {"creased_cube", [] { return WithNoise(CreasedCube(8), 0.2f, 9u); }},
    // Edges kept apart from the linking: fins and repeated faces, a band's
    // twisted seam (rows far apart in numbering) and two fans at one vertex.
    {"fins_and_repeats",
     [] { return WithRepeatedFaces(WithFins(WithNoise(Icosphere(3), 0.2f, 2u), 120), 60); }},
    {"moebius_band", [] { return MoebiusBand(60, 9); }},
    {"bow_tie", [] { return BowTie(WithNoise(Icosphere(3), 0.2f, 6u), 17); }},
};

// In a working directory of its own: "tmp" is written by every decimation,
// and other tests' processes write theirs beside it.
class DecimationInParts : public DecimationTest {};

TEST_F(DecimationInParts, TeldGivesTheBitsAndLinesOfOneLoop) {
    bool singular = false;
    for (const Case& c : kCases) {
        const TestMesh mesh = c.make();
        const Result one = Teld(mesh, 1);
        singular = singular || CountOf(one.printed, "gaussinverse3 is singular") > 0;
        for (int parts : {2, 3, 7}) {
            const Result split = Teld(mesh, parts);
            EXPECT_EQ(split.state, one.state) << c.name << ", " << parts << " parts";
            EXPECT_EQ(split.rest, one.rest) << c.name << ", " << parts << " parts";
            EXPECT_EQ(split.tmp, one.tmp) << c.name << ", " << parts << " parts";
            EXPECT_EQ(split.output, one.output) << c.name << ", " << parts << " parts";
            EXPECT_EQ(split.printed, one.printed) << c.name << ", " << parts << " parts";
        }
    }
    // The order of the lines is only tested when some are printed.
    EXPECT_TRUE(singular);
}

}  // namespace
