// Triangle meshes built in code for the surface tests and benchmarks.
#pragma once

#include <string>
#include <vector>

struct TestMesh {
    std::vector<float> points;  // x, y, z per vertex
    std::vector<int> faces;     // three vertex indices per triangle
    int nverts() const { return static_cast<int>(points.size() / 3); }
    int ntri() const { return static_cast<int>(faces.size() / 3); }
};

// Regular octahedron with vertices (+-1, 0, 0), (0, +-1, 0), (0, 0, +-1),
// faces wound counter-clockwise seen from outside.
TestMesh Octahedron();

// Unit icosphere: the icosahedron with every triangle split into four `level`
// times, new vertices pushed onto the sphere. Outward winding.
// level 0: 12 vertices, 20 faces; each level multiplies the faces by 4.
TestMesh Icosphere(int level);

// The cube [-1, 1]^3 with every face a cells x cells grid of squares, each
// square split into two triangles. Closed, outward winding, shared vertices.
TestMesh CreasedCube(int cells);

// Flat open grid of nx x ny squares in z = 0 over [0, nx] x [0, ny], each
// square split into two triangles; vertex (i, j) has index j * (nx + 1) + i.
TestMesh OpenGrid(int nx, int ny);

// Torus around the z axis with major radius R and minor radius r, u x v quads
// split into triangles. Closed, outward winding.
TestMesh Torus(int u, int v, float R, float r);

// A closed fan of `rim` triangles around the apex (0, 0, apexHeight), vertex 0;
// rim vertex 1 + i at angle 2 pi i / rim on the unit circle in z = 0, so the
// rim is the boundary. Triangle i is (0, 1 + i, 1 + (i + 1) % rim).
TestMesh ConeFan(int rim, float apexHeight);

// Two disjoint octahedra (the second shifted by (4, 0, 0)).
TestMesh TwoOctahedra();

// The same mesh with every index raised by `offset` (1 gives a one-based copy).
TestMesh WithIndexOffset(const TestMesh& mesh, int offset);

// The same mesh with the winding of every second triangle reversed.
TestMesh WithAlternateFacesReversed(const TestMesh& mesh);

// Every coordinate moved by (dx, dy, dz) and scaled by s: x' = s * x + dx.
TestMesh Transformed(const TestMesh& mesh, float s, float dx, float dy, float dz);

// Number of edges that two triangles run in the same direction (0 for a
// consistently oriented surface) and number of edges with exactly two
// triangles, from a list of triangle corner triples.
struct EdgeCensus {
    int same_direction = 0;
    int interior = 0;
    int boundary = 0;
    int nonmanifold = 0;
};
EdgeCensus CensusOfEdges(const std::vector<int>& corners);

// The icosahedron with every face cut into f x f triangles, the lattice
// points pushed onto the unit sphere: 10 f^2 + 2 vertices, all of valence 6
// but the twelve corners. A lattice point is named by its integer weights on
// the icosahedron's corners (sorted by corner), so the faces share their
// edge points exactly.
TestMesh GeodesicSphere(int f);

// A sphere mesh with every vertex moved at random by up to `amount` times its
// shortest incident edge and put back onto the unit sphere: irregular, but
// still on the sphere. The same seed gives the same mesh.
TestMesh JitteredOnSphere(const TestMesh& sphere, float amount, unsigned seed);

// Every vertex moved by a random offset of up to `amount` times its shortest
// incident edge in each coordinate, not put back on any surface: a noisy scan
// with the connectivity kept. The same seed gives the same mesh.
TestMesh WithNoise(const TestMesh& mesh, float amount, unsigned seed);

// Every coordinate scaled per axis: x' = sx * x, y' = sy * y, z' = sz * z.
TestMesh Stretched(const TestMesh& mesh, float sx, float sy, float sz);

// About `fraction` of the triangles (chosen at random) split into three at
// their centroid, lifted along the triangle's unit normal by `lift` times its
// longest edge: every new vertex has valence 3 and its neighbours gain one.
// Closed stays closed; the winding is kept. The same seed gives the same mesh.
TestMesh WithCentroidSplits(const TestMesh& mesh, float fraction, float lift, unsigned seed);

// Non-manifold surfaces a client may send. Each keeps the input's points and
// adds what the name says; the comments name the vertices that are no longer
// on one fan.
// `count` triangles of the mesh listed a second time, every second one with
// its winding reversed (the first `count` triangles, so their corners are known).
TestMesh WithRepeatedFaces(const TestMesh& mesh, int count);
// A fin: for each of the first `count` triangles, a new vertex above the
// middle of its edge (corner 0, corner 1) and a triangle on that edge, which
// then has three triangles.
TestMesh WithFins(const TestMesh& mesh, int count);
// Two copies of the mesh touching at one vertex: the second copy is moved so
// that its vertex `at` lands on the first copy's vertex `at` mirrored in x,
// and the two are merged there (a bow-tie vertex with two fans).
TestMesh BowTie(const TestMesh& mesh, int at);
// A Moebius band of `u` segments around the z axis, `w` quads across (w + 1
// rows of vertices), each quad split into two triangles; the seam where the
// band closes with a half twist joins row r to row w - r, so two triangles
// there run their shared edge the same way.
TestMesh MoebiusBand(int u, int w);
