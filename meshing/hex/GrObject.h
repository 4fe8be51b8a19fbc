#pragma once
// Drawing-operation list: the hexahedral pipeline brackets its load, Voronoi
// and partition steps with BeginGrObject / EndGrObject so that a drawing back
// end could follow them. The pipeline owns its recorder; nothing in the server
// appends to it or reads it while a request is served.

#include <memory>
#include <vector>

namespace orvex {

// One drawing operation; every record has room for the largest payload.
struct GrOperation {
    enum Kind { Segment = 1, Polygon = 2, Point = 3, Attribute = 4 };
    int kind = 0;
    double points[2][3] = {};            // Segment: both ends; Point: points[0]
    std::vector<double> polygonPoints;   // Polygon: n points, 3 doubles each
    std::vector<double> polygonNormals;  // Polygon: n normals, 3 doubles each
    int attribute = 0;                   // Attribute
};

struct GrObject {
    std::vector<GrOperation> ops;  // count = ops.size()
    int capacity = 0;              // grows in steps of 512 operations
};

// The current list (null before the first BeginGrObject) and the recording
// flag.
struct GrRecorder {
    std::unique_ptr<GrObject> current;
    int recording = 0;
};

// Replaces the current list by a new empty one with room for 512 operations,
// sets the recording flag to 1 and returns the new list.
GrObject* BeginGrObject(GrRecorder& recorder);
// Sets the recording flag to 0; the list stays current.
void EndGrObject(GrRecorder& recorder);

// Appends one operation to the current list (growing it by 512 when full);
// ignored when there is no current list.
void AppendGrOperation(GrRecorder& recorder, const GrOperation& op);

}  // namespace orvex
