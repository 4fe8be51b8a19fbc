// Orientation repair of a triangle mesh ("Flip Normals").
#ifndef ORVEX_CLIENT_ORIENTATIONREPAIR_H
#define ORVEX_CLIENT_ORIENTATIONREPAIR_H

#include "Orvex.hh"

namespace orvex {

// Makes the orientation of the triangles of g consistent across shared edges,
// in place. Two triangles are neighbours when they share two vertex indices.
// Each connected piece takes the orientation of its lowest-numbered triangle;
// a triangle reached across an edge that runs the same way in both is
// reversed. Where three or more triangles meet at an edge, the first reached
// triangle that processes the edge decides (breadth-first, ascending index
// within one level, corner order, then triangle order at the vertex).
// At most 30 triangles are recorded per vertex; each one beyond is reported
// ("more than 30 triangles share this vertex...") and reachable only through
// its other corners.
//
// Reads nverts, nfaces and faceArray (item counts); only the corner order in
// faceArray changes. nfaces is clamped to the length of faceArray; a face with
// a vertex index outside 0..nverts-1 is reported ("error index %d %d....") and
// left as it is. Nothing happens for a null g or an empty mesh.
// Prints its progress on the standard output: the start line, one line per
// pass, the completion line and the end line. Runs in time linear in the size
// of the mesh (plus sorting each front) and keeps no state between runs.
void start_fireworks(GeometryObj* g);

}  // namespace orvex

#endif
