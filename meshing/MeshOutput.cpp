/*
 * Frees a result's buffers before the record that holds their pointers.
 */
#include "MeshOutput.h"

#include <cstdlib>

void releaseMeshOutput(MeshOutput* m) {
    if (!m) return;
    std::free(m->records);
    std::free(m->triangles);
    std::free(m->lines);
    std::free(m->vertices);
    std::free(m);
}
