/*
 * Totals the sub-faces over the cells and empties the mesher for a new load, keeping the origin in
 * vertex slot 0; inner, outer and ratio stay.
 */
#include "meshing/hex/HexMesher.h"

namespace orvex {

std::size_t HexMesher::countSubFaces() const {
    std::size_t n = 0;
    for (int c = 1; c <= numCells(); ++c)
        n += std::size_t(std::max(0, hexCells[std::size_t(c)].numSubFaces - 1));
    return n;
}

void HexMesher::clear() {
    hexCells.clear();
    hexVertices.assign(1, HexVertex());
    vertexCapacity = 0;
    for (int k = 0; k < 3; ++k) boxMin[k] = boxMax[k] = 0;
    hexahedra.clear();
    hexCapacity = 0;
    stage = Loaded;
}

}  // namespace orvex
