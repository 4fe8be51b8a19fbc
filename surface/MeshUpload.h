// Upload of a triangle mesh into SurfaceState.
#pragma once

#include <functional>

namespace orvex {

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

// What may free the received arrays once the upload has read them for the
// last time: the faces once the triangle records are made, the points once
// the vertex records are, so that the request and the new surface are not
// held whole together. Each is called at most once, and only by an upload
// that loads the mesh; an empty one keeps its array.
struct UploadRelease {
    std::function<void()> faces;
    std::function<void()> points;
};

// A mesh as received from a client, in arrays of points_len floats and
// faces_len ints: CheckUploadInput on them; when the mesh passes and howmany
// is a kind of vertex record, the output geometry starts afresh
// (InitGeometryOutput); then UploadMesh(0, howmany, ...) without checking
// again, releasing the arrays through `release` as it goes. Returns
// UploadMesh's value, 0 for a mesh CheckUploadInput refuses.
int UploadReceivedMesh(int howmany, const float* points, long long points_len, int nverts,
                       const int* faces, long long faces_len, int ntri,
                       const UploadRelease& release = {});

// Before a new mesh is received: releases the lists of the uploaded
// triangles' adjacency that SurfaceState holds (uploaded_adjacency), which the
// first request that needs them builds again, the same, from the triangles;
// the arriving request then takes their memory instead of adding to the
// surface's. Lists a decimation left, which cannot be built again, and the
// triangle neighbours (in the records) stay. Changes no result.
void ReleaseRebuildableAdjacency();

// Stores (a, b, c) in ascending order into out.
void SortFaceIndices(int out[3], int a, int b, int c);

}  // namespace orvex
