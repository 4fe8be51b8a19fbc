// Load step of the hexahedral pipeline: 3-D weighted particles to power
// cells, and their copy into the mesher.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/ParallelParts.h"
#include "meshing/hex/HexLoad.h"
#include "meshing/hex/HexPipeline.h"
#include "output/FixedText.h"
#include "output/RequestBudget.h"
#include "zy/zydatatypes/CpuTimer.h"
#include "zy/zydatatypes/ZyRandom.h"

namespace orvex {

namespace {

// Constructed at start-up: seeds the library generator from the clock unless
// something seeded it first, so the seed every load prints is the start time.
ZyRandom<double> g_startupRandom;

typedef ZyPowerDiagram<ZyWPoint3d> Diagram;

// Cost of one particle of a load: its power cell, its share of the
// triangulation and the cell store, and its printed line. Measured in Release
// on 3,000 random particles: 118 us and 3,400 bytes of peak resident memory
// per particle; the time as element-steps, of which kWorkBudget take a
// minute. At 10^5 random particles, with the clipping threads' buffers, the
// peak is about 4,400 bytes per particle.
constexpr double kStepsPerParticle = 8000.0;
constexpr double kBytesPerParticle = 5120.0;

void refuse(const char* why) {
    std::printf("hexLoadPts refused: %s\n", why);
    std::fflush(stdout);
}

bool hasSolidSimplex(const Diagram& d) { return d.firstSimplex(false).isValid(); }

// True when four of the points span a volume (exact tests). Flat sets are
// refused before triangulating: every test on them is a degenerate one.
bool spansVolume(const ZyArray<ZyWPoint3d>& pts) {
    const int n = pts.getNum();
    if (n < 4) return false;
    const double* p0 = &pts[0][0];
    int i1 = 1;
    while (i1 < n && pts[i1][0] == p0[0] && pts[i1][1] == p0[1] && pts[i1][2] == p0[2]) ++i1;
    if (i1 == n) return false;
    const double* p1 = &pts[i1][0];
    // A third point off the line p0 p1: some coordinate-plane projection of
    // the three is not collinear.
    int i2 = -1;
    for (int i = i1 + 1; i < n && i2 < 0; ++i)
        for (int a = 0; a < 3 && i2 < 0; ++a) {
            const int b = (a + 1) % 3;
            const double q0[2] = {p0[a], p0[b]}, q1[2] = {p1[a], p1[b]},
                         q2[2] = {pts[i][a], pts[i][b]};
            const double* tri[3] = {q0, q1, q2};
            if (FilteredSimplexOrientation(2, tri) != 0) i2 = i;
        }
    if (i2 < 0) return false;
    const double* p2 = &pts[i2][0];
    for (int i = i2 + 1; i < n; ++i) {
        const double* tet[4] = {p0, p1, p2, &pts[i][0]};
        if (FilteredSimplexOrientation(3, tet) != 0) return true;
    }
    return false;
}

}  // namespace

void LoadHexParticles(HexPipeline& pipeline, int numPoints, const float* particles) {
    if (numPoints < 0) {
        char why[80];
        std::snprintf(why, sizeof why, "numPoints = %d is negative", numPoints);
        refuse(why);
        return;
    }
    if (numPoints > 0 && !particles) {
        refuse("no particle values");
        return;
    }
    // From the count alone, before a value is read.
    const double n = numPoints;
    if (!fitsRequestBudget("hexLoadPts", {n * kStepsPerParticle, n * kBytesPerParticle})) {
        std::fflush(stdout);
        return;
    }
    for (int i = 0; i < numPoints; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(particles[4 * size_t(i) + size_t(j)])) {
                char why[96];
                std::snprintf(why, sizeof why, "particle %d has a non-finite %s", i,
                              j < 3 ? "coordinate" : "weight");
                refuse(why);
                return;
            }
    auto diagram = std::make_unique<Diagram>();
    ZyArray<ZyWPoint3d> points(numPoints);
    ZyWPoint3d boxMax, boxMin;
    for (int k = 0; k < 3; ++k) {
        boxMax[k] = 0.0;
        boxMin[k] = 100000.0;
    }
    pipeline.scaleFactor = 1.0f;
    // Written in blocks: one line per particle would otherwise cost one write
    // each on a line-buffered output. The numbers are formatted as "%lf"
    // prints them, without printf's machinery.
    std::string text;
    text.reserve(size_t(1) << 20);
    for (int i = 0; i < numPoints; ++i) {
        ZyWPoint3d pt;
        for (int j = 0; j < 3; ++j) {
            pt[j] = double(particles[4 * size_t(i) + size_t(j)]);
            if (pt[j] > boxMax[j]) boxMax[j] = pt[j];
            if (pt[j] < boxMin[j]) boxMin[j] = pt[j];
            AppendFixed6(text, pt[j]);
            text += ", ";
        }
        const double w = double(particles[4 * size_t(i) + 3]);
        pt.setWeight(w);
        text += "weight=";
        AppendFixed6(text, w);
        text += ", pt.getWeight()=";
        AppendFixed6(text, pt.weight());
        text += '\n';
        if (text.size() >= (size_t(1) << 20) - 256) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            text.clear();
        }
        pt.setWeight(pt.weight() * double(pipeline.scaleFactor) * double(pipeline.scaleFactor));
        points.add(pt);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    for (int k = 0; k < 3; ++k) {
        boxMax[k] += 10.0;
        boxMin[k] -= 10.0;
    }

    if (numPoints >= 4 && !spansVolume(points)) {
        refuse("the particles lie on one plane or one point");
        return;
    }

    CpuTimer timer;
    timer.restart();
    std::printf("Number of sites = %d\n", points.getNum());
    std::printf("Used seed: %d \n", GetRandomSeed());
    std::fflush(stdout);
    const bool triangulated = numPoints > 0 && diagram->triangulate(points);
    timer.stop();
    std::printf("Triangulation time   : %f\n ", timer.getLastTime(1000));
    std::printf("Triangulation is    %d\n    ", triangulated ? 1 : 0);
    std::printf("Degeneracy of points : %g \n", diagram->getDegeneracy());
    std::fflush(stdout);

    if (numPoints < 4) {
        refuse("fewer than four particles");
        return;
    }
    if (!hasSolidSimplex(*diagram)) {
        refuse("the particles lie on one plane or one point");
        return;
    }
    auto store = std::make_unique<CellStore>();
    try {
        store->extractPowerCells(*diagram, boxMin, boxMax);
    } catch (const ClipError& e) {
        std::fputs(e.what(), stdout);
        refuse("a cell could not be clipped");
        return;
    }
    if (store->getNumCells() == 0) {
        refuse("the power diagram has no cell");
        return;
    }
    pipeline.cellStore = std::move(store);
    std::printf("Hi there\n");
    CopyCellsToMesher(pipeline);
    std::fflush(stdout);
}

// The copies of a large load's cells and vertices (millions of small
// allocations) run on ranges of cells and of vertices on threads of their
// own; each range writes only its own records.
void CopyCellsToMesher(HexPipeline& pipeline) {
    BeginGrObject(pipeline.drawing);
    HexMesher& m = pipeline.mesher;
    m.clear();
    const CellStore* store = pipeline.cellStore.get();
    const int numCells = store ? store->getNumCells() : 0;
    std::printf("numcells in loaddata =%d\n", numCells);
    m.hexCells.resize(size_t(numCells) + 1);
    RunParts(PartsFor(numCells, 2048), 1, numCells, [&](int, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            HexCell& c = m.hexCells[size_t(i)];
            for (int j = 0; j < 3; ++j) c.site[j] = store->getCellSite(i, j);
            c.weight = store->getCellWeight(i);
            const int nf = store->getNumFaces(i);
            c.faces.resize(size_t(nf) + 1);
            for (int j = 1; j <= nf; ++j) {
                const int n = store->getFaceEntry(i, j, 0);
                std::vector<int>& face = c.faces[size_t(j)];
                face.resize(size_t(n));
                for (int k = 1; k <= n; ++k) face[size_t(k) - 1] = store->getFaceEntry(i, j, k);
            }
            c.numSubFaces = 1;
            c.subFaces.assign(1, SubFace());
            c.subFaceVfn.assign(1, 0);
            c.subFaceOtherVfn.assign(1, 0);
        }
    });
    const int numVertices = store ? store->getNumVertices() : 0;
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = 100000.0f;
        m.boxMax[k] = -100000.0f;
    }
    for (int i = 1; i <= numVertices; ++i)
        for (int k = 0; k < 3; ++k) {
            const float x = store->getVertexCoord(i, k);
            if (x > m.boxMax[k]) m.boxMax[k] = x;
            if (x < m.boxMin[k]) m.boxMin[k] = x;
        }
    m.vertexCapacity = numVertices + 50001;
    m.hexVertices.resize(size_t(numVertices) + 1);
    RunParts(PartsFor(numVertices, 8192), 1, numVertices, [&](int, int begin, int end) {
        for (int i = begin; i < end; ++i) {
            HexVertex& v = m.hexVertices[size_t(i)];
            v.boundary = 0;
            for (int k = 0; k < 3; ++k) {
                v.coord[k] = store->getVertexCoord(i, k);
                if (v.coord[k] == m.boxMax[k] || v.coord[k] == m.boxMin[k]) v.boundary = 1;
            }
            v.cells.resize(size_t(store->getVertexCellEntry(i, 0)));
            store->getVertexCells(i, v.cells.begin());
        }
    });
    EndGrObject(pipeline.drawing);
}

}  // namespace orvex
