// Upload of a triangle mesh into SurfaceState.
#pragma once

#include <vector>

// Checks a mesh sent by a client before anything is changed. The arrays hold
// points_len floats and faces_len ints; nverts and ntri are the counts the
// caller claims. Refuses (prints one line starting "Upload refused:" and
// returns 0) when a count is negative or does not fit its array, when there is
// no vertex, when a coordinate is NaN or infinite, when a face index lies
// outside 0 .. nverts - 1 after the smallest index is subtracted, or when a
// face repeats a vertex. Returns 1 when the mesh can be uploaded. Reads no state.
int CheckUploadInput(const float* points, long long points_len, int nverts, const int* faces,
                     long long faces_len, int ntri);

// True for the kinds of vertex record an upload accepts: 3, 4 and 6.
bool IsUploadRecordKind(int howmany);

// Replaces the surface by the mesh of nverts points (x, y, z at 3i .. 3i + 2)
// and ntri triangles (three indices each, zero-based or with any offset: the
// smallest index is subtracted).
//
// item_no must be 0 (asserted). howmany is the kind of vertex record: 3, 4 or
// 6 load the surface (6 marks the vertex normals as given). On success:
// coordinates normalised into [-3, 3] (the largest extent spans it exactly,
// centred on 0), corners of every triangle sorted and then oriented
// consistently per connected component, vertex and triangle records replaced,
// current_tri := ntri, MeshState := 1, and one object holding the normalised
// vertices as points appended to GeometryOutput. Prints one valence line per
// vertex and the component count. Returns 1.
//
// Refusals leave SurfaceState and GeometryOutput as they were and return 0:
// the checks of CheckUploadInput (run again here on arrays of exactly 3 * nverts
// and 3 * ntri entries), and a howmany other than 3, 4 or 6, which prints
// "howmany = %d\n" after the valence and component lines.
int UploadMesh(int item_no, int howmany, const float* points, int nverts, const int* faces,
               int ntri);

// Stores (a, b, c) in ascending order into out.
void SortFaceIndices(int out[3], int a, int b, int c);

// Upload-time mesh, built and destroyed inside UploadMesh; public for tests.
struct MeshVertex {
    float coord[3] = {0.0f, 0.0f, 0.0f};
    int face_valence = 0;  // incident faces
    int edge_valence = 0;  // distinct neighbour vertices
};

struct MeshFace {
    int index[3] = {0, 0, 0};
};

class Mesh {
public:
    // Steps 1 to 4 of the upload: copy, bounding box (from the first vertex),
    // sorted corners, normalisation, shift by the true smallest index. The input
    // must have passed CheckUploadInput.
    Mesh(const float* points, int nverts, const int* faces, int ntri);

    // Fills the incident-face lists, counts the distinct neighbour vertices and prints
    // "vert %d: facevalence = %d, edgevalence = %d\n" per vertex into out.
    void countValences(class DiagnosticBuffer& out);
    // Orients every face consistently with the face through which a breadth-first
    // search reached it; prints "number of component = %d\n". Returns the count.
    int orient(class DiagnosticBuffer& out);

    // The first face other than t, in the incident list of the edge's first
    // vertex, across the edge opposite corner j of t; -1 when none.
    int neighbourAcross(int t, int j) const;

    int triNeighbor(int v, int n) const;

    // Frees the incident-face lists (neighbourAcross and triNeighbor need
    // them), so the records of the upload can take their memory.
    void releaseIncidentLists();

    int nverts = 0;
    int ntri = 0;
    std::vector<MeshVertex> verts;
    std::vector<MeshFace> faces;
    int shift = 0;  // the smallest index, subtracted from every face index

private:
    void normalize(const double box_min[3], const double box_max[3]);
    // Incident faces of all vertices in one block: vertex v's entries start at
    // tri_start_[v].
    std::vector<int> tri_start_, tri_list_;
};
