// The digest of what getGeometryObject hands to a client: the used part of
// every array of the output, for recorded results.
#pragma once

#include <cstdint>

#include "output/GeometryOutput.h"
#include "tests/support/BitDigest.h"

namespace orvex {

inline void AddGeometryOutput(Digest& d, const GeometryOutput& g) {
    d.value(g.vertex_len);
    d.value(g.line_len);
    d.value(g.point_len);
    d.value(g.face_len);
    d.bytes(g.vertex_buf, sizeof(float) * g.vertex_len);
    d.bytes(g.normal_buf, sizeof(float) * g.vertex_len);
    d.bytes(g.line_buf, sizeof(float) * g.line_len);
    d.bytes(g.point_buf, sizeof(float) * g.point_len);
    d.bytes(g.face_buf, sizeof(int32_t) * g.face_len);
    d.value(g.object_count);
    d.bytes(g.object_table, sizeof(int32_t[4]) * g.object_count);
}

}  // namespace orvex
