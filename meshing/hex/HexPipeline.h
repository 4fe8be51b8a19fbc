#pragma once
// The hexahedral pipeline's state, owned by one HexPipeline object and passed
// to every step (hex/HexSteps.h): the cell store of the last accepted load,
// the mesher state built from it (cells, vertices, sub-faces, hexahedra), the
// lookup indexes over that state, the edge reduction's index while it runs,
// the drawing list and the path of the last mesh file written.
//
// Owners: the load sets the cell store, the scale factor and the mesher
// state; the Voronoi step, partition, smoothing and subdivision change the
// mesher state and keep the lookups in step with it; the entry that runs the
// subdivision sets the mesh file path.

#include <memory>
#include <string>

#include "meshing/hex/CellStore.h"
#include "meshing/hex/GrObject.h"
#include "meshing/hex/HexLookup.h"
#include "meshing/hex/HexMesher.h"

namespace orvex {

struct ReductionIndex;

struct HexPipeline {
    std::unique_ptr<CellStore> cellStore;  // the last accepted load; null before the first
    // Every load sets it to 1; a site's weight is the particle's fourth number
    // times its square.
    float scaleFactor = 1.0f;
    HexMesher mesher;
    HexLookups lookups;
    ReductionIndex* reduction = nullptr;  // set while ReduceShortEdges runs
    GrRecorder drawing;
    std::string lastMeshFile;  // of the last subdivision; empty when it wrote none
};

// The pipeline the public entry points (meshing/Meshing.h) run on, one per
// process; tests and benchmarks read it there.
HexPipeline& ServerHexPipeline();

}  // namespace orvex
