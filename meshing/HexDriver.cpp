// Load step of the hexahedral pipeline: 3-D weighted particles to power
// cells, and the step entries that forward to the mesher.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "meshing/GrObject.h"
#include "meshing/HexMesher.h"
#include "meshing/HexPipeline.h"
#include "meshing/MeshingSteps.h"
#include "zydatatypes/CpuTimer.h"
#include "zydatatypes/ZyRandom.h"

namespace {

std::unique_ptr<CellStore> g_cellStore;
// Every load sets it to 1; a site's weight is the particle's fourth number
// times its square.
float g_scaleFactor = 1.0f;
// Constructed at start-up: seeds the library generator from the clock unless
// something seeded it first, so the seed every load prints is the start time.
ZyRandom<double> g_startupRandom;

typedef ZyPowerDiagram<ZyWPoint3d> Diagram;

void refuse(const char* why) {
    std::printf("hexLoadPts refused: %s\n", why);
    std::fflush(stdout);
}

// The load found no cells: later steps find an empty mesher.
void refuseWithoutCells(const char* why) {
    std::printf("hexLoadPts refused: %s: no cells\n", why);
    g_cellStore.reset();
    loaddata();
    std::fflush(stdout);
}

bool hasSolidSimplex(const Diagram& d) { return d.firstSimplex(false).isValid(); }

}  // namespace

const CellStore* currentCellStore() { return g_cellStore.get(); }

void buildVoronoiCells(int numPoints, float* particles) {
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
    g_scaleFactor = 1.0f;
    // Written in blocks: one line per particle would otherwise cost one write
    // each on a line-buffered output.
    std::string text;
    text.reserve(size_t(1) << 20);
    char line[160];
    for (int i = 0; i < numPoints; ++i) {
        ZyWPoint3d pt;
        for (int j = 0; j < 3; ++j) {
            pt[j] = double(particles[4 * size_t(i) + size_t(j)]);
            if (pt[j] > boxMax[j]) boxMax[j] = pt[j];
            if (pt[j] < boxMin[j]) boxMin[j] = pt[j];
            std::snprintf(line, sizeof line, "%lf, ", pt[j]);
            text += line;
        }
        const double w = double(particles[4 * size_t(i) + 3]);
        pt.setWeight(w);
        std::snprintf(line, sizeof line, "weight=%lf, pt.getWeight()=%lf\n", w, pt.weight());
        text += line;
        if (text.size() >= (size_t(1) << 20) - 256) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            text.clear();
        }
        pt.setWeight(pt.weight() * double(g_scaleFactor) * double(g_scaleFactor));
        points.add(pt);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    for (int k = 0; k < 3; ++k) {
        boxMax[k] += 10.0;
        boxMin[k] -= 10.0;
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
        refuseWithoutCells("fewer than four particles");
        return;
    }
    if (!hasSolidSimplex(*diagram)) {
        refuseWithoutCells("the particles lie on one plane or one point");
        return;
    }
    auto store = std::make_unique<CellStore>();
    try {
        store->extractPowerCells(*diagram, boxMin, boxMax);
    } catch (const ClipError& e) {
        std::fputs(e.what(), stdout);
        refuseWithoutCells("a cell could not be clipped");
        return;
    }
    if (store->getNumCells() == 0) {
        refuseWithoutCells("the power diagram has no cell");
        return;
    }
    g_cellStore = std::move(store);
    std::printf("Hi there\n");
    loaddata();
    std::fflush(stdout);
}

MeshOutput* runVoronoi3D(float threshold, float scale) { return Voronoi3D(threshold, scale); }

MeshOutput* hexVoronoiStep(float mergeLength, float radiusScale) {
    MeshOutput* m = runVoronoi3D(mergeLength, radiusScale);
    std::fflush(stdout);
    return m;
}

// The partition, smoothing and subdivision of the cells are not built yet:
// they answer with no mesh.
MeshOutput* hexPartitionStep(int, int, float, float) { return nullptr; }
MeshOutput* hexSmoothingStep(int, float, int) { return nullptr; }
MeshOutput* hexSubdivisionStep(int, float, int) { return nullptr; }
