#pragma once
// Building the GeometryObj values that the servant returns.

#include <cstddef>

#include "Orvex.hh"
#include "output/MeshOutput.h"

namespace orvex {

// A new GeometryObj with its six sequences empty and its four counts 0.
GeometryObj* makeEmptyGeometryObj();

// The last check before a result goes on the wire: true when the `count`
// floats at `coords` (x, y, z triples) are all finite numbers. Otherwise prints
// "<op> refused: <what> <i> has a non-finite coordinate; the result is not
// sent" and returns false; the caller then answers the empty GeometryObj.
bool coordinatesFinite(const char* op, const char* what, const float* coords, std::size_t count);

// The size of one GIOP message the ORB sends or receives at most, in bytes
// (0, the start: no check). The server sets it from its ORB once started.
void setReplyMessageLimit(std::size_t bytes);

// The last check of a reply's size: true when `bytes` of sequence data fit in
// one message of the limit above, with room for the message's own headers.
// Otherwise prints "<op> refused: the reply would take about <n> MB, more than
// the message limit of <m> MB; the result is not sent" and returns false; the
// caller then answers the empty GeometryObj (a reply past the limit would
// reach the client as a broken connection).
bool replyFitsMessage(const char* op, double bytes);

// Converts a meshing or diffusion result into a new GeometryObj with item
// counts: vertArray 3 floats per vertex (nverts vertices), faceArray 3 indices
// per triangle (nfaces triangles), lineArray the 6 coordinates of both end
// points per segment (nlines segments); points, normals and colours empty.
// With `quad` set, each triangle-array element is a quadrilateral (a, b, c, d)
// of 4 indices, split into (a, b, c) and (c, d, a).
// Takes over `m` and releases it; a null `m` gives the empty object. Prints
// "\n hexOutput2GeometryObj called...\n" and the "Result has ..." line.
// A vertex with a non-finite coordinate is refused (coordinatesFinite): `m` is
// released and the empty object returned, without the "Result has" line;
// so is a result whose reply would not fit in one message (replyFitsMessage).
// Segment ends outside the vertex array are a fault of the producer and stop
// the server with a message naming the check.
GeometryObj* hexOutput2GeometryObj(MeshOutput* m, int quad);

}  // namespace orvex
