#pragma once
// Result record of the meshing and diffusion steps: a growable soup of
// vertices, triangles and line segments, built with malloc by the step that
// returns it. The caller that receives a record owns it and every buffer in it.

#include <cstdint>

struct MeshOutput {
    void* records;        // 32-byte entries; never filled, never read
    int32_t* triangles;   // 3 vertex indices per triangle (0-based)
    int32_t* lines;       // 2 vertex indices per segment
    float* vertices;      // x, y, z per vertex
    int32_t numRecords;
    int32_t maxRecords;
    int32_t numTriangles;
    int32_t maxTriangles;
    int32_t numVertices;
    int32_t maxVertices;
    int32_t numLines;
    int32_t maxLines;
};

// Releases the four buffers and the record itself (all obtained with malloc).
// A null record is accepted and ignored.
void releaseMeshOutput(MeshOutput* m);
