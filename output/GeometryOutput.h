#pragma once
// The server's current output geometry: what the surface operations leave for
// the client to fetch with getGeometryObject.
//
// One process-wide record of growable arrays. Workers append whole triangles
// (a triangle soup with per-corner normals), line segments and points, and
// bracket what belongs to one displayed object with BeginGeometryObject /
// EndGeometryObject. Nothing here locks: the servant serves one request at a
// time, and only request handling touches the record.

#include <cstdint>

namespace orvex {

struct GeometryOutput {
    float* vertex_buf = nullptr;  // 3 floats per vertex, 3 vertices per triangle
    float* normal_buf = nullptr;  // parallel to vertex_buf (same length and capacity)
    float* line_buf = nullptr;    // 6 floats per segment (both end points)
    float* point_buf = nullptr;   // 3 floats per point
    int32_t* face_buf = nullptr;  // allocated, never appended to

    int32_t vertex_len = 0;  // used lengths, in floats (ints for faces)
    int32_t line_len = 0;
    int32_t point_len = 0;
    int32_t face_len = 0;

    int32_t vertex_cap = 0;  // capacities, in elements
    int32_t line_cap = 0;
    int32_t point_cap = 0;
    int32_t face_cap = 0;

    // One entry per object: vertex_len, line_len, point_len, face_len at the
    // moment the object began. object_count is the next entry to be written.
    int32_t (*object_table)[4] = nullptr;
    int32_t object_count = 0;
    int32_t object_cap = 0;

    // When set, the point array's point_len floats are not in point_buf but
    // written by this function where they are read (AddDeferredOutputPoints).
    void (*deferred_points)(float* out) = nullptr;
};

// First capacities and smallest growth steps, in elements (entries for the
// table). A full array doubles its capacity (by at least its step), so that
// an output of n elements costs O(n) copying however it is appended.
constexpr int32_t kOutputVertexStep = 9000;  // 1000 triangles
constexpr int32_t kOutputLineStep = 6000;    // 1000 segments
constexpr int32_t kOutputPointStep = 3000;   // 1000 points
constexpr int32_t kOutputFaceStep = 3000;
constexpr int32_t kOutputObjectStep = 1000;

// Starts the output afresh: the five arrays at their first capacities
// (9000, 6000, 3000, 3000 and 9000 normals), all lengths 0, an object table of
// one entry and no objects. Releases whatever the record held before.
void InitGeometryOutput();

// Empties the output: releases the five arrays (null pointers, lengths and
// capacities 0) and gives the object table one fresh entry. Appending
// afterwards grows each array from empty.
void ResetGeometryOutput();

// The record itself (never null), after printing its four size lines. Deferred
// points are written into point_buf first, so every array holds what it counts.
GeometryOutput* GetGeometryOutput();

// The record as it is, for a reader that copies it out: deferred points stay
// unwritten (point_buf does not hold them); WriteOutputPoints gives them.
const GeometryOutput* ReadGeometryOutput();

// Writes the point_len floats of the point array to `out`, deferred or held.
void WriteOutputPoints(float* out);

// Appends `count` points whose coordinates `write` gives (3 * count floats)
// when they are first read, instead of holding a copy: for points that their
// owner keeps anyway, unchanged until it calls HoldDeferredOutputPoints.
// Points already in the array, or a writer already pending, make the points
// written at once. 1 when appended, 0 when the array could not grow.
int AddDeferredOutputPoints(int32_t count, void (*write)(float* out));

// Writes pending deferred points into point_buf, for an owner about to change
// what they are written from; nothing when none is pending. 1 when done, 0
// when the array could not grow (the points are then dropped, as a failed
// append drops its points, and GeometryOutputGrowthFailed() is true).
int HoldDeferredOutputPoints();

// Prints "The point array size = ...", "The line array size = ...",
// "The vertex array size = ..." and "The faces size = ..." on stdout.
void PrintGeometryOutputSizes();

// Records the current four lengths as the entry of the next object and
// returns 1; grows the table (doubling, by at least 1000 entries) when full.
// When the table cannot grow it fails as the arrays do: "Can't reallocate the
// memory." (once), GeometryOutputGrowthFailed() true, the table unchanged and
// 0 returned. Calling it twice without EndGeometryObject overwrites the same
// entry.
int BeginGeometryObject();

// Closes the object begun last (object_count + 1); nothing when the table is
// full (a BeginGeometryObject that failed).
void EndGeometryObject();

// Each Add* returns 1 when it appended, 0 when the array could not grow
// (record unchanged). "Can't reallocate the memory." is printed for the first
// failure only, until the output is started afresh (Init/Reset).
int AddOutputPoint(float x, float y, float z);
int AddOutputLine(float x0, float y0, float z0, float x1, float y1, float z1);

// Appends an n-gon as the fan (P0, Pi, Pi+1), i = 1 .. n-2, each corner with
// its own normal (points and normals: n x 3 floats). A fan triangle whose
// (Pi - P0) x (Pi+1 - P0) does not point along N0 (dot product <= 0 or NaN) is
// appended with its last two corners swapped. Fewer than three corners append
// nothing and return 1. On a failed growth the triangles already appended stay
// and the result is 0.
int AddOutputPolygon(int n, const float* points, const float* normals);

// Ensure room for one more unit (triangle of 9 floats, segment of 6, point of
// 3, face int); 1 when there is room, 0 when the growth failed.
int GrowOutputVertices();
int GrowOutputLines();
int GrowOutputPoints();
int GrowOutputFaces();

// Room for `count` more points at once, for an output whose size is known
// beforehand: a full array grows to exactly what it needs (doubling would
// leave up to half of it unused, and a copy); nothing changes when there is
// room already. 1 when there is room, 0 when the growth failed (as for
// GrowOutputPoints).
int ReserveOutputPoints(int32_t count);

// True when an array could not grow since the output was last started afresh:
// the output is incomplete, and a worker appending in a loop should stop.
bool GeometryOutputGrowthFailed();

// For a request that replaces the output but may still fail part way: sets
// the current output aside and starts an empty one (as ResetGeometryOutput).
// keep() makes the new output the result; without it the destructor releases
// what the request appended and puts the earlier output back, so the client
// still fetches the last complete result. The earlier output stays in memory
// while the request runs.
class ReplacingGeometryOutput {
public:
    ReplacingGeometryOutput();
    ~ReplacingGeometryOutput();
    ReplacingGeometryOutput(const ReplacingGeometryOutput&) = delete;
    ReplacingGeometryOutput& operator=(const ReplacingGeometryOutput&) = delete;

    void keep() { kept_ = true; }

private:
    GeometryOutput earlier_;
    bool earlierFailed_ = false;
    bool kept_ = false;
};

}  // namespace orvex
