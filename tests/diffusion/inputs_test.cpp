// The input files of flows 2 and 7: generated ".pqr" atom files and RawIV
// volumes with closed-form fields, the refusals of missing or malformed
// files, and the two flows run on them.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "diffusion/DiffusionInputs.h"
#include "fitting/FittingState.h"
#include "tests/diffusion/DiffusionTestSupport.h"

using namespace orvex;

using namespace diffusion_test;

namespace {

TEST(DiffusionInputs, AtomFileResiduesAndRefusals) {
    // The files are written under relative names, so each test works in a directory of its own and
    // goes back to the previous one at the end.
    const std::string here = InFreshDirectory::enter();
    AtomSet set;
    writeText("a.pqr",
              "6\n1 N 0 0 0 0.1 1\n1 CA 1 0 0 0 1\n2 C 2 0 0 0 1\n2 O 3 0 0 0 1\n"
              "2 H 4 0 0 0 1\n5 X 5 0 0 0 2\n");
    ASSERT_TRUE(loadAtomsPqr("a.pqr", &set));
    // Each entry is one past the last atom of a residue: atoms 0 to 1, 2 to 4, and 5. The jump in
    // residue number from 2 to 5 adds no empty groups.
    EXPECT_EQ(set.ends, (std::vector<int>{2, 5, 6}));
    // An atom takes six floats: x, y, z in slots 0 to 2, squared charge in 3 and squared radius in
    // 4. Atom 5 has radius 2, hence 4; atom 0 has charge 0.1, hence 0.01.
    EXPECT_FLOAT_EQ(set.atoms[6 * 5 + 4], 4.0f);  // squared radius
    EXPECT_FLOAT_EQ(set.atoms[3], 0.01f);         // squared charge
    writeText("b.pqr", "2\n3 N 0 0 0 0 1\n3 C 1 0 0 0 1\n");
    ASSERT_TRUE(loadAtomsPqr("b.pqr", &set));
    // A file that starts at residue 3 gets one empty group ending at 0 ahead of the real one
    // ending at 2, so code walking the groups must cope with an empty range. The same AtomSet is
    // loaded again, so old contents must be replaced.
    EXPECT_EQ(set.ends, (std::vector<int>{0, 2}));
    // The first three fail on the count line, the others on a record, numbered from 1. They cover
    // a file that ends too early, a word in place of a number, a coordinate that parses but is not
    // finite, and an overlong atom name.
    const std::pair<std::string, const char*> bad[] = {
        {"0\n", "does not start with an atom count"},
        {"-3\n", "does not start with an atom count"},
        {"x\n", "does not start with an atom count"},
        {"2\n1 N 0 0 0 0 1\n", "atom record 2"},
        {"1\n1 N 0 zero 0 0 1\n", "atom record 1"},
        {"1\n1 N 0 nan 0 0 1\n", "atom record 1"},
        {"1\n1 " + std::string(5000, 'N') + " 0 0 0 0 1\n", "atom record 1"},
    };
    for (const auto& [text, why] : bad) {
        writeText("c.pqr", text);
        std::string out = printedBy([&] { EXPECT_FALSE(loadAtomsPqr("c.pqr", &set)); });
        EXPECT_NE(out.find("MeanCurveFLW refused: "), std::string::npos) << out;
        EXPECT_NE(out.find(why), std::string::npos) << out;
    }
    InFreshDirectory::leave(here);
}

TEST(DiffusionInputs, MolecularDensityAndItsGradient) {
    // One atom of radius 1 at the origin: F = e^(0.4 * 5) - 1 at the centre.
    const float atoms[6] = {0, 0, 0, 0, 1, 1};
    // A single residue that ends after atom 0. With squared radius 1 the atom's term at its own
    // centre is e^(-0.4 * (0 - 1)) = e^0.4, and the power 5 makes it e^2, so F is about 6.389.
    const int ends[1] = {1};
    float g[3];
    const float x0[3] = {0, 0, 0};
    EXPECT_NEAR(molecularDensity(atoms, ends, 1, x0, -0.4f, 5.0f, g), std::exp(2.0) - 1, 1e-4);
    // The gradient is a sum of multiples of the offset from each atom, and that offset is zero at
    // the centre.
    EXPECT_EQ(g[0], 0.0f);
    const float far[3] = {100, 0, 0};
    // At distance 100 the exponent is -0.4 * 9999, so the atom contributes nothing and exactly the
    // constant -1 remains.
    EXPECT_EQ(molecularDensity(atoms, ends, 1, far, -0.4f, 5.0f, g), -1.0f);
    // The gradient against central differences, over random atoms and points.
    const unsigned seed = std::random_device{}();
    // The seed differs from run to run and is printed so that a failing case can be repeated.
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2, 2);
    std::vector<float> many;
    for (int i = 0; i < 8; ++i) many.insert(many.end(), {u(rng), u(rng), u(rng), 0, 1.0f, 1});
    // The eight atoms form residues 0 to 2, 3 to 4 and 5 to 7. Several groups with a power of 2
    // exercise the chain rule through each residue's sum, which one atom alone would not.
    const int groups[3] = {3, 5, 8};
    for (int t = 0; t < 50; ++t) {
        const float x[3] = {u(rng), u(rng), u(rng)};
        molecularDensity(many.data(), groups, 3, x, -0.4f, 2.0f, g);
        for (int k = 0; k < 3; ++k) {
            float a[3] = {x[0], x[1], x[2]}, b[3] = {x[0], x[1], x[2]}, dummy[3];
            // The two points lie 2e-3 apart along axis k, which is the divisor of the difference
            // below.
            a[k] += 1e-3f, b[k] -= 1e-3f;
            const double fd = (molecularDensity(many.data(), groups, 3, a, -0.4f, 2.0f, dummy) -
                               molecularDensity(many.data(), groups, 3, b, -0.4f, 2.0f, dummy)) /
                              2e-3;
            // Dividing by 2e-3 magnifies the float rounding of the densities 500 times, so the
            // tolerance is loose and grows with the slope.
            EXPECT_NEAR(g[k], fd, 2e-2 * (1 + std::fabs(fd))) << t << " " << k;
        }
    }
}

TEST(DiffusionInputs, VolumeGradientOfALinearAndAQuadraticField) {
    const std::string here = InFreshDirectory::enter();
    // Differences of a linear field are exact up to rounding wherever they are taken, which allows
    // the tight 1e-4 bounds on the constant gradient (3, -2, 1).
    writeVolume(rawIV(21, 4.0f, [](float x, float y, float z) { return 3 * x - 2 * y + z; }));
    Volume v;
    printedBy([&] { ASSERT_TRUE(loadRawIV(kVolumeFile, &v)); });
    float g[3];
    const float p[3] = {0.37f, -1.1f, 2.2f};
    ASSERT_TRUE(sampleVolumeGradient(v, p, g));
    EXPECT_NEAR(g[0], 3.0f, 1e-4);
    EXPECT_NEAR(g[1], -2.0f, 1e-4);
    EXPECT_NEAR(g[2], 1.0f, 1e-4);
    // Outside the grid, or without room for the differences, there is no sample.
    for (const float q : {3.9f, -3.9f, 40.0f, std::nanf("")}) {
        const float o[3] = {0, q, 0};
        EXPECT_FALSE(sampleVolumeGradient(v, o, g)) << q;
    }
    writeVolume(rawIV(21, 4.0f, [](float x, float y, float z) { return x * x + y * y + z * z; }));
    printedBy([&] { ASSERT_TRUE(loadRawIV(kVolumeFile, &v)); });
    ASSERT_TRUE(sampleVolumeGradient(v, p, g));
    // The gradient of the squared distance is 2p, here (0.74, -2.2, 4.4), so unlike the linear
    // case it changes from cell to cell.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], 2 * p[k], 2e-2);
    InFreshDirectory::leave(here);
}

TEST(DiffusionInputs, MalformedVolumesAreRefused) {
    const std::string here = InFreshDirectory::enter();
    auto flat = [](float, float, float) { return 0.0f; };
    // The later arguments of rawIV spoil one thing each: the fourth replaces the vertex count, the
    // fifth the dimension, and the sixth shortens the file, with -1 and 0 leaving the first two as
    // they are. A dimension of 0xFFFFFFFF cubed exceeds 64 bits, so a size check that wrapped
    // round could accept it.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(30, '\0'), "is shorter than its header"},
        {rawIV(5, 1.0f, flat, 0), "has nverts <= 0"},
        {rawIV(5, 1.0f, flat, -1, 2), "has a dimension below 3"},
        {rawIV(5, 1.0f, flat, -1, 0, 4), "is shorter than its grid"},
        {rawIV(5, 1.0f, flat, -1, 6), "is shorter than its grid"},
        {rawIV(5, 1.0f, flat, -1, 0xFFFFFFFFu), "is shorter than its grid"},
        {rawIV(5, 0.0f, flat), "has an empty or non-finite box"},
    };
    for (const auto& [bytes, why] : cases) {
        writeVolume(bytes);
        Volume v;
        const std::string out = printedBy([&] { EXPECT_FALSE(loadRawIV(kVolumeFile, &v)); });
        EXPECT_NE(
            out.find(std::string("KivelFLW refused: the volume \"") + kVolumeFile + "\" " + why),
            std::string::npos)
            << out;
    }
    InFreshDirectory::leave(here);
}

using Result = std::unique_ptr<MeshOutput, void (*)(MeshOutput*)>;

// Runs one flow through the entry point and keeps what it printed. Unlike the optional string
// elsewhere, out is written unconditionally and must not be null. The last argument is the edge
// value that flow 7 prints.
Result runFlow(int flow, float tau, int steps, std::string* out) {
    MeshOutput* m = nullptr;
    *out = printedBy([&] { m = diffusionDiscretize(1, 0, tau, steps, flow, 0.005f); });
    return Result(m, releaseMeshOutput);
}

TEST(DiffusionInputs, VolumeFlowPushesOutwardWhereTheFieldGrows) {
    const std::string here = InFreshDirectory::enter();
    for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        // The gradient is 2p or -2p, pointing away from the origin or towards it, so one field
        // gives a growing surface and the other a shrinking one.
        writeVolume(rawIV(
            41, 4.0f, [&](float x, float y, float z) { return sign * (x * x + y * y + z * z); }));
        ASSERT_EQ(load(Icosphere(2)), 1);
        // A zero factor frees the vertices without moving them, so the distance measured next is
        // that of the loaded sphere.
        printedBy([] { releaseMeshOutput(diffusionInitialize(0.0f, 0, 0, 0)); });
        double before = 0;
        for (int v = 0; v < comp().numbpts; ++v) {
            const float* p = vert(v).current;
            before += std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / comp().numbpts;
        }
        std::string out;
        Result r = runFlow(7, 0.05f, 2, &out);
        ASSERT_TRUE(r);
        // The last two numbers are the grid's points and cells: 41 cubed is 68921 and 40 cubed is
        // 64000.
        EXPECT_NE(out.find("dim    = 41, 41, 41,68921,64000\n"), std::string::npos);
        EXPECT_NE(out.find("In the Kivel Flow, edge = 0.005000\n"), std::string::npos);
        // There is one line per step. All 162 vertices of the sphere count as positive in the
        // growing field and none in the falling one.
        for (int s = 0; s < 2; ++s)
            EXPECT_NE(out.find("End Computing the matrix M^n s= " + std::to_string(s) +
                               ", Positive = " + (sign > 0 ? "162" : "0") + "\n"),
                      std::string::npos)
                << out.substr(out.find("End Computing the matrix M^n s="), 60);
        // Pushed twice by 0.05 against a small smoothing shrink, or only shrunk.
        double radius = 0;
        for (int v = 0; v < r->numVertices; ++v) {
            const float* p = r->vertices + 3 * v;
            radius += std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / r->numVertices;
        }
        std::printf("mean distance from the origin %f, before %f\n", radius, before);
        // Two pushes of 0.05 would add 0.1; asking for half of that leaves room for the smoothing
        // to pull the surface back.
        if (sign > 0)
            EXPECT_GT(radius, before + 0.05);
        else
            EXPECT_LT(radius, before);
    }
    InFreshDirectory::leave(here);
}

TEST(DiffusionInputs, MolecularFlowEvaluatesTheDensityAtTheFreeVertices) {
    const std::string here = InFreshDirectory::enter();
    mkdir("Molecule", 0700);
    // The flow finds this file by its relative path, so the directory and name must match exactly.
    writeText("Molecule/A_chain.pqr", "3\n1 N 0 0 0 0 1.5\n1 C 0.5 0 0 0 1.5\n2 O 0 0.5 0 0 1.2\n");
    ASSERT_EQ(load(Icosphere(1)), 1);
    // The perturbation has to come before the flow, because the density is evaluated at the free
    // vertices.
    printedBy([] { releaseMeshOutput(diffusionInitialize(0.2f, 0, 0, 0)); });
    std::string out;
    Result r = runFlow(2, 0.01f, 3, &out);
    ASSERT_TRUE(r);
    EXPECT_NE(out.find("after loal atoms, numb_atom = 3, numb_residual = 2\n"), std::string::npos);
    // Atoms are listed from 0, so i = 1 is the second record, at x = 0.5.
    EXPECT_NE(out.find("i = 1, 0.500000, 0.000000, 0.000000\n"), std::string::npos);
    size_t funcs = 0;
    // The search resumes one character after each hit, so every occurrence is counted once.
    for (size_t at = out.find("Func = "); at != std::string::npos; at = out.find("Func = ", at + 1))
        ++funcs;
    // One line per free vertex and step: three steps over the 42 vertices of a closed sphere, none
    // of which is a boundary.
    EXPECT_EQ(funcs, 3u * 42u);
    EXPECT_EQ(diffusionSurface.stage, kDiffusionFlowRun);
    InFreshDirectory::leave(here);
}

}  // namespace

namespace {

// The bounds reader: x, y, z, R^2, R and the residue per atom, the box of
// the atom spheres printed; the same refusals as the residue reader.
TEST(DiffusionInputs, AtomBoundsFile) {
    const std::string here = InFreshDirectory::enter();
    mkdir("Molecule", 0700);
    writeText(kMoleculeBoundsFile, "3\n1 N 1 2 3 0.5 1.5\n1 C -1 0 4 0 0.5\n7 O 0 -2 1 0.1 2\n");
    std::vector<float> atoms;
    std::string out =
        printedBy([&] { ASSERT_TRUE(loadAtomsPqrBounds(kMoleculeBoundsFile, &atoms)); });
    // The box takes in whole spheres, not just centres. The lowest x is 0 - 2 = -2 from the third
    // atom and the highest 1 + 1.5 = 2.5 from the first; the lowest y is -2 - 2 = -4.
    EXPECT_EQ(out,
              "numb_atom = 3\n-2.000000, 2.500000, -4.000000, 3.500000, -1.000000, 4.500000\n");
    // The charge is dropped and both R^2 and R are kept, so slot 4 holds the plain radius here but
    // the squared one in the residue reader's layout. The residue number 7 is stored as read
    // rather than turned into a group.
    EXPECT_EQ(atoms, (std::vector<float>{1, 2, 3, 2.25f, 1.5f, 1, -1, 0, 4, 0.25f, 0.5f, 1, 0, -2,
                                         1, 4, 2, 7}));
    const std::pair<std::string, const char*> bad[] = {
        {"0\n", "does not start with an atom count"},
        {"2\n1 N 0 0 0 0 1\n", "atom record 2"},
        {"1\n1 N 0 inf 0 0 1\n", "atom record 1"},
        {"1\n1 " + std::string(5000, 'N') + " 0 0 0 0 1\n", "atom record 1"},
    };
    for (const auto& [text, why] : bad) {
        writeText("c.pqr", text);
        out = printedBy([&] { EXPECT_FALSE(loadAtomsPqrBounds("c.pqr", &atoms)); });
        EXPECT_NE(out.find("loadAtomsPqrBounds refused: "), std::string::npos) << out;
        EXPECT_NE(out.find(why), std::string::npos) << out;
    }
    out = printedBy([&] { EXPECT_FALSE(loadAtomsPqrBounds("missing.pqr", &atoms)); });
    // The whole output is compared, so a missing file gives this one line and no atom count or
    // box.
    EXPECT_EQ(out, "loadAtomsPqrBounds refused: cannot open the atom file \"missing.pqr\"\n");
    InFreshDirectory::leave(here);
}

// The summed atom Gaussians: a closed form at a named point, the cut-off,
// and the single-residue, power-1 molecular density plus 1 anywhere.
TEST(DiffusionInputs, AtomDensity) {
    // Atoms of radius 1 at the origin and 0.5 at (2, 0, 0); at (1, 0, 0) with
    // a = -0.5: s = e^0 + e^(-0.375), grad = 2a (1 - e^(-0.375)) (1, 0, 0).
    const float atoms[12] = {0, 0, 0, 1, 1, 1, 2, 0, 0, 0.25f, 0.5f, 1};
    float g[3];
    const float x[3] = {1, 0, 0};
    // The first atom's surface passes through the point, giving e^0 = 1. The second gives e^(-0.5
    // * (1 - 0.25)) = 0.687, so the sum is about 1.687.
    EXPECT_NEAR(atomDensity(atoms, 2, x, g, -0.5f), 1 + std::exp(-0.375), 1e-6);
    // The point lies between the atoms, so their offsets are opposite and the pulls partly cancel:
    // -(1 - 0.687) = -0.313.
    EXPECT_NEAR(g[0], -(1 - std::exp(-0.375)), 1e-6);
    EXPECT_EQ(g[1], 0.0f);
    EXPECT_EQ(g[2], 0.0f);
    const float far[3] = {0, 0, 8};  // both exponents below -14
    // The exponents are -31.5 and about -33.9. A float can hold e^-31.5, so an exact zero shows
    // that the terms were cut off and not just rounded away.
    EXPECT_EQ(atomDensity(atoms, 2, far, g, -0.5f), 0.0f);
    EXPECT_EQ(g[0], 0.0f);
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-3, 3), radius(0.5f, 2);
    std::vector<float> mine, theirs;  // bounds layout, residue layout
    for (int i = 0; i < 10; ++i) {
        const float c[3] = {u(rng), u(rng), u(rng)}, R = radius(rng);
        // The same atoms are written in both layouts: R^2 goes to slot 3 here and to slot 4 below.
        // Mixing the two up would still run but would read the wrong radii.
        mine.insert(mine.end(), {c[0], c[1], c[2], R * R, R, 1});
        theirs.insert(theirs.end(), {c[0], c[1], c[2], 0, R * R, 1});
    }
    const int ends[1] = {10};
    for (int t = 0; t < 100; ++t) {
        const float p[3] = {u(rng), u(rng), u(rng)};
        float gm[3], gt[3];
        const float s = atomDensity(mine.data(), 10, p, gm, -0.5f);
        const float F = molecularDensity(theirs.data(), ends, 1, p, -0.5f, 1.0f, gt);
        // With one residue and power 1 the density is the plain sum minus 1, hence F + 1. The
        // tolerance scales with s, because overlapping atoms of radius up to 2 can make the sum
        // large.
        EXPECT_NEAR(s, F + 1, 1e-5 * (1 + s));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(gm[k], gt[k], 1e-5 * (1 + std::fabs(gt[k])));
    }
}

// One atom at the centre of a sphere of radius r: every free vertex moves
// radially by (1 - s) tau with s = e^(-(r^2 - R^2) / 2) capped at 1.2, along
// the gradient where |grad s|^2 = s^2 r^2 >= 0.1, else along its normal.
TEST(DiffusionInputs, DensityMoveTowardsTheLevelOne) {
    struct Case {
        float r, R;
        // This label is more than a trace text: the word "capped" in it decides how many capped
        // vertices are expected further down.
        const char* branch;
    };
    const Case cases[] = {
        {2.0f, 1.0f, "gradient"},          // s = e^-1.5, inward
        {3.0f, 1.0f, "normal"},            // s = e^-4, |grad|^2 = 0.003
        {0.5f, 1.5f, "gradient, capped"},  // s = e, capped to 1.2: outward by 0.2 tau
        {10.0f, 1.0f, "normal, cut off"},  // s = 0: inward by tau
    };
    const float tau = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch);
        ASSERT_EQ(load(Transformed(Icosphere(2), c.r, 0, 0, 0)), 1);
        // Order matters: the zero perturbation makes the vertices free, and the normals have to be
        // up to date for the cases that move along them.
        printedBy([] {
            releaseMeshOutput(diffusionInitialize(0.0f, 0, 0, 0));
            computeVertexNormals(diffusionSurface);
        });
        // The load shifts the surface; the atom sits at its centre.
        float centre[3];
        // The midpoint of the bounding box recovers the centre without relying on the size of the
        // shift, since the sphere is symmetric along each axis.
        for (int k = 0; k < 3; ++k) {
            float lo = 1e30f, hi = -1e30f;
            for (int v = 0; v < comp().numbpts; ++v) {
                lo = std::min(lo, vert(v).current[k]);
                hi = std::max(hi, vert(v).current[k]);
            }
            centre[k] = (lo + hi) / 2;
        }
        // This is the bounds layout, with R^2 in slot 3 and R in slot 4.
        const float atoms[6] = {centre[0], centre[1], centre[2], c.R * c.R, c.R, 1};
        std::vector<double> expected(comp().numbpts);
        int capped = 0;
        for (int v = 0; v < comp().numbpts; ++v) {
            const double rho = dist(vert(v).current, centre);
            const double e = -0.5 * (rho * rho - c.R * c.R);
            // Repeats the cut-off of the density at exponent -14. For r = 10 the exponent is
            // -49.5, so s is exactly 0 and the vertex moves by the full tau.
            double s = e > -14 ? std::exp(e) : 0.0;
            if (s > 1.2) s = 1.2, ++capped;
            // A positive 1 - s shortens the distance. For r = 2, s = 0.223 gives 0.078 inward; for
            // r = 0.5 the cap gives 1 - 1.2 = -0.2, so 0.02 outward.
            expected[v] = rho - (1 - s) * tau;
        }
        const std::string out =
            printedBy([&] { moveTowardsMolecularSurface(diffusionSurface, tau, 4, 1, atoms, 1); });
        EXPECT_EQ(out.find("Start Computing 162 X 162 matrix M^n in MeanCurvFlowm, staeady = 1\n"),
                  0u);
        EXPECT_NE(out.find("End Computing the matrix M^n, step = 4\n"), std::string::npos);
        size_t factors = 0;
        for (size_t at = out.find("factor = "); at != std::string::npos;
             at = out.find("factor = ", at + 1))
            ++factors;
        // A "factor = " line is printed for each capped vertex and for no other, which makes the
        // otherwise silent cap visible.
        EXPECT_EQ(factors, static_cast<size_t>(capped));
        EXPECT_EQ(capped, std::string(c.branch).find("capped") != std::string::npos ? 162 : 0);
        // Only the distance from the centre is compared, and the tolerance grows with the radius
        // as float rounding does.
        for (int v = 0; v < comp().numbpts; ++v)
            EXPECT_NEAR(dist(vert(v).current, centre), expected[v], 1e-4 * c.r) << v;
    }
}

// Display type 2 colours the component by curvature after every step, in
// all seven drivers; no display type touches the patch fitting's isophote
// parameters.
TEST(DiffusionInputs, DisplayTypeTwoColoursAndLeavesTheIsophoteParameters) {
    const std::string here = InFreshDirectory::enter();
    mkdir("Molecule", 0700);
    writeText(kMoleculeFile, "1\n1 N 0 0 0 0 1.5\n");
    writeVolume(rawIV(9, 4.0f, [](float x, float y, float z) { return x * x + y * y + z * z; }));
    using Driver = int (*)(DiffusionSurface&, float, int, int, int, int, int);
    // The volume flow takes one more float than the Driver signature allows, so its entry is null
    // and the loop calls it by name.
    const std::pair<const char*, Driver> drivers[] = {
        {"SurfDiffuFLW", &runSurfaceDiffusionFlow},
        {"MeanCurveFLW", &runMolecularFlow},
        {"WillmoreFLW", &runWillmoreFlow},
        {"AvMeanCurveFLW", &runAveragedMeanCurvatureFlow},
        {"OrdilFLW", &runSixthOrderFlow},
        {"GaussCurveFLW", &runGaussCurvatureFlow},
        {"KivelFLW", nullptr},
    };
    for (const auto& [name, driver] : drivers) {
        for (int display : {0, 2}) {
            SCOPED_TRACE(std::string(name) + ", display " + std::to_string(display));
            // Each run starts from a fresh load, so no driver inherits the surface moved by the
            // one before.
            ASSERT_EQ(load(Icosphere(1)), 1);
            printedBy([] {
                releaseMeshOutput(diffusionInitialize(0.2f, 0, 0, 0));
                // The drivers are called directly here and not through the entry point, so the
                // discretisation data has to be prepared by hand after the vertices are freed.
                prepareDiscretisation();
            });
            // These are arbitrary marker values; any write to the shared fitting parameters during
            // the run would replace them.
            FittingParams().radius = 0.5f;
            FittingParams().isoCurves = 3;
            FittingParams().coloring = 4;
            // The init-capture is needed because driver is a structured binding, which a C++17
            // lambda cannot capture through the plain & default.
            const std::string out = printedBy([&, driver = driver] {
                if (driver)
                    driver(diffusionSurface, 0.0005f, 2, display, 0, 0, 1);
                else
                    runVolumeFlow(diffusionSurface, 0.0005f, 2, display, 0, 0, 1, 0.0f);
            });
            EXPECT_EQ(out.find("refused"), std::string::npos) << out.substr(0, 500);
            size_t coloured = 0;
            for (size_t at = out.find("Mincv, MaxCv = "); at != std::string::npos;
                 at = out.find("Mincv, MaxCv = ", at + 1))
                ++coloured;
            // Two steps give two colouring lines with display 2 and none with display 0, so the
            // colouring runs after each step and not just at the end.
            EXPECT_EQ(coloured, display == 2 ? 2u : 0u);
            EXPECT_EQ(FittingParams().radius, 0.5f);
            EXPECT_EQ(FittingParams().isoCurves, 3);
            EXPECT_EQ(FittingParams().coloring, 4);
        }
    }
    InFreshDirectory::leave(here);
}

}  // namespace
