#pragma once
// Helpers of the cell tests: loads through the pipeline's entry point, reads
// the current cell store back as per-particle cells (volume, face count,
// neighbours), and runs the voro++ command on the same particles as the
// independent oracle of radical (power) cells.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "meshing/Meshing.h"
#include "meshing/hex/CellStore.h"
#include "meshing/hex/HexLookup.h"
#include "meshing/hex/HexSteps.h"

using namespace orvex;

namespace celltest {

struct Particle {
    float x, y, z, w;
};

// Faces of smaller area are left out of the comparison: near-degenerate
// sites give faces far below the store's vertex tolerance of 1e-8, which one
// side keeps and the other merges away.
constexpr double kTinyFace = 1e-9;

struct CellFacts {
    double volume = 0;
    int faces = 0;
    std::set<int> neighbours;  // particle indices; walls are not listed
    int wallFaces = 0;
};

// Runs the load with stdout silenced (it prints a line per particle).
inline void load(const std::vector<Particle>& ps) {
    std::vector<float> flat;
    for (const Particle& p : ps) flat.insert(flat.end(), {p.x, p.y, p.z, p.w});
    std::fflush(stdout);
    const int saved = dup(1);
    FILE* devnull = std::fopen("/dev/null", "w");
    dup2(fileno(devnull), 1);
    RunHexLoad(int(ps.size()), flat.data());
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(devnull);
}

// Signed volume of the store's cell c from its faces (fans about the first
// vertex of each face, apex at the cell's first vertex).
inline double cellVolume(const CellStore& s, int c) {
    double apex[3] = {0, 0, 0};
    bool haveApex = false;
    double vol = 0;
    for (int f = 1; f <= s.getNumFaces(c); ++f) {
        const int n = s.getFaceEntry(c, f, 0);
        auto P = [&](int k, int j) { return s.getVertexCoordExact(s.getFaceEntry(c, f, k), j); };
        if (!haveApex) {
            for (int j = 0; j < 3; ++j) apex[j] = P(1, j);
            haveApex = true;
        }
        for (int k = 2; k < n; ++k) {
            double a[3], b[3], d[3];
            for (int j = 0; j < 3; ++j) {
                a[j] = P(1, j) - apex[j];
                b[j] = P(k, j) - apex[j];
                d[j] = P(k + 1, j) - apex[j];
            }
            vol += (a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                    a[2] * (b[0] * d[1] - b[1] * d[0])) /
                   6.0;
        }
    }
    return vol;
}

inline double faceArea(const CellStore& s, int c, int f) {
    const int n = s.getFaceEntry(c, f, 0);
    double sum[3] = {0, 0, 0};
    auto P = [&](int k, int j) { return s.getVertexCoordExact(s.getFaceEntry(c, f, k), j); };
    for (int k = 2; k < n; ++k) {
        double a[3], b[3];
        for (int j = 0; j < 3; ++j) {
            a[j] = P(k, j) - P(1, j);
            b[j] = P(k + 1, j) - P(1, j);
        }
        sum[0] += a[1] * b[2] - a[2] * b[1];
        sum[1] += a[2] * b[0] - a[0] * b[2];
        sum[2] += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
}

// Every corner of the face lies on one face of the clipping box (the box
// faces are the extreme vertex coordinates).
inline bool onWall(const CellStore& s, int c, int f, const double lo[3], const double hi[3]) {
    for (int j = 0; j < 3; ++j)
        for (double wall : {lo[j], hi[j]}) {
            bool all = true;
            for (int k = 1; k <= s.getFaceEntry(c, f, 0) && all; ++k)
                all = std::fabs(s.getVertexCoordExact(s.getFaceEntry(c, f, k), j) - wall) <=
                      1e-9 * (1 + std::fabs(wall));
            if (all) return true;
        }
    return false;
}

// The store's cells keyed by particle index (sites are the particles' float
// coordinates, so they map back exactly).
inline std::map<int, CellFacts> storeCells(const CellStore& s, const std::vector<Particle>& ps) {
    std::map<std::tuple<float, float, float>, int> byPosition;
    for (size_t i = 0; i < ps.size(); ++i) byPosition[{ps[i].x, ps[i].y, ps[i].z}] = int(i);
    std::vector<int> particleOf(size_t(s.getNumCells()) + 1, -1);
    for (int c = 1; c <= s.getNumCells(); ++c)
        particleOf[size_t(c)] =
            byPosition.at({s.getCellSite(c, 0), s.getCellSite(c, 1), s.getCellSite(c, 2)});
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int v = 1; v <= s.getNumVertices(); ++v)
        for (int j = 0; j < 3; ++j) {
            lo[j] = std::min(lo[j], s.getVertexCoordExact(v, j));
            hi[j] = std::max(hi[j], s.getVertexCoordExact(v, j));
        }
    std::map<int, CellFacts> out;
    for (int c = 1; c <= s.getNumCells(); ++c) {
        CellFacts& facts = out[particleOf[size_t(c)]];
        facts.volume = cellVolume(s, c);
        for (int f = 1; f <= s.getNumFaces(c); ++f) {
            if (faceArea(s, c, f) < kTinyFace) continue;
            ++facts.faces;
            // The neighbour across a face is the other cell that uses all its corners.
            std::set<int> common;
            for (int k = 1; k <= s.getFaceEntry(c, f, 0); ++k) {
                const int v = s.getFaceEntry(c, f, k);
                std::set<int> here;
                for (int e = 1; e <= s.getVertexCellEntry(v, 0); ++e)
                    here.insert(s.getVertexCellEntry(v, e));
                if (k == 1)
                    common = here;
                else {
                    std::set<int> both;
                    for (int x : common)
                        if (here.count(x)) both.insert(x);
                    common = both;
                }
            }
            common.erase(c);
            if (!common.empty()) {
                for (int x : common) facts.neighbours.insert(particleOf[size_t(x)]);
                continue;
            }
            // No other cell shares every corner: a wall of the box, or a face
            // with an ill-conditioned corner (near-degenerate sites) that the
            // neighbour computed a little differently. The neighbour is then
            // the site of least power at the face's centroid.
            double centroid[3] = {0, 0, 0};
            const int n = s.getFaceEntry(c, f, 0);
            for (int k = 1; k <= n; ++k)
                for (int j = 0; j < 3; ++j)
                    centroid[j] += s.getVertexCoordExact(s.getFaceEntry(c, f, k), j) / n;
            if (onWall(s, c, f, lo, hi)) {
                ++facts.wallFaces;
                continue;
            }
            int best = -1;
            double bestPower = 0;
            for (size_t i = 0; i < ps.size(); ++i) {
                if (int(i) == particleOf[size_t(c)]) continue;
                const double d[3] = {centroid[0] - ps[i].x, centroid[1] - ps[i].y,
                                     centroid[2] - ps[i].z};
                const double power = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - ps[i].w;
                if (best < 0 || power < bestPower) {
                    best = int(i);
                    bestPower = power;
                }
            }
            facts.neighbours.insert(best);
        }
    }
    return out;
}

// voro++ -r on the particles (radius = sqrt(weight)) in the given box.
inline std::map<int, CellFacts> voroCells(const std::vector<Particle>& ps, const double lo[3],
                                          const double hi[3]) {
    char dir[] = "/tmp/orvex-hexvoro-XXXXXX";
    if (!mkdtemp(dir)) ADD_FAILURE() << "mkdtemp";
    const std::string input = std::string(dir) + "/particles";
    {
        std::ofstream out(input);
        out.precision(17);
        for (size_t i = 0; i < ps.size(); ++i)
            out << i << " " << double(ps[i].x) << " " << double(ps[i].y) << " " << double(ps[i].z)
                << " " << std::sqrt(double(ps[i].w)) << "\n";
    }
    std::ostringstream cmd;
    cmd.precision(17);
    cmd << "'" << ORVEX_VORO_EXE << "' -r -c '%i %v %s %n %f' " << lo[0] << " " << hi[0] << " "
        << lo[1] << " " << hi[1] << " " << lo[2] << " " << hi[2] << " '" << input << "'";
    if (std::system(cmd.str().c_str()) != 0) ADD_FAILURE() << cmd.str();
    std::map<int, CellFacts> cells;
    std::ifstream in(input + ".vol");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int id;
        CellFacts f;
        int faces = 0;
        row >> id >> f.volume >> faces;
        std::vector<int> across(size_t(std::max(faces, 0)));
        std::vector<double> area(across.size());
        for (int& n : across) row >> n;
        for (double& a : area) row >> a;
        for (size_t k = 0; k < across.size(); ++k) {
            if (area[k] < kTinyFace) continue;
            ++f.faces;
            if (across[k] >= 0)
                f.neighbours.insert(across[k]);
            else
                ++f.wallFaces;
        }
        cells[id] = f;
    }
    std::remove((input + ".vol").c_str());
    std::remove(input.c_str());
    rmdir(dir);
    return cells;
}

// The box the load clips to: the particles' bounding box enlarged by 10,
// whose maximum starts at the origin and minimum at 100000.
inline void loadBox(const std::vector<Particle>& ps, double lo[3], double hi[3]) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = 100000.0;
        hi[k] = 0.0;
    }
    for (const Particle& p : ps) {
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        lo[k] -= 10.0;
        hi[k] += 10.0;
    }
}

}  // namespace celltest
