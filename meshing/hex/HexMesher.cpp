#include "meshing/hex/HexMesher.h"

namespace orvex {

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
