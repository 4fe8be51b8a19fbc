#pragma once
// The one measure of a hexahedron's shape the pipeline reports and guards:
// the scaled Jacobian at each of its eight corners.

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace orvex {

struct HexMesher;
struct Hexahedron;

// A hexahedron is inverted or flat when its scaled Jacobian at some corner
// is at most zero: at corner P with the corners a and b before and after it
// on one face as the hexahedron uses it and c its third neighbour,
// ((a - P) x (b - P)) . (c - P) / (|a - P| |b - P| |c - P|), signed so that
// a sound hexahedron of the partition is above zero at every corner. Three
// collinear corners or an edge of no length count as flat (below 1e-6), and
// so does a hexahedron whose faces do not make eight corners of three
// neighbours each.
bool HexInvertedOrFlat(const HexMesher& m, const Hexahedron& h);

// How many of the mesher's hexahedra are inverted or flat (those of a cell;
// split ones, cell -1, are not counted). Large meshes are counted on up to
// eight threads.
int CountInvertedOrFlat(const HexMesher& m);

// Runs body(begin, end) over the consecutive chunks [0, chunk), [chunk,
// 2 chunk), ... of [0, n) on up to eight threads, the calling one among them;
// a thread that cannot start leaves its chunks to the others, and an
// exception of a chunk stops the rest and is raised again in the calling
// thread once all have ended. For work that only reads shared state and
// writes each chunk's own output, so that the results are those of one
// thread.
void InChunks(std::size_t n, std::size_t chunk,
              const std::function<void(std::size_t, std::size_t)>& body);

// bad[h] = 1 when hexahedron h is inverted or flat (HexInvertedOrFlat, also
// for split ones), else 0; one entry per hexahedron. Threads as above.
void MarkInvertedOrFlat(const HexMesher& m, std::vector<char>& bad);

// Prints "<step>: N of M hexahedra are inverted or flat" and returns N.
int PrintInvertedOrFlat(const char* step, const HexMesher& m);

// The vertex numbers of the hexahedron's corners (those its faces use), at
// most eight; fewer when the faces repeat a vertex.
std::vector<int> HexCornerVertices(const HexMesher& m, const Hexahedron& h);
// The same into `out` (room for the 24 corners of six faces); returns how many.
int HexCornerVertices(const HexMesher& m, const Hexahedron& h, int out[24]);

}  // namespace orvex
