#pragma once
// The hexahedral pipeline's steps, in the order they run, each on the
// HexPipeline it is given: load (particles to clipped power cells), edge
// reduction (the Voronoi step), partition, smoothing, subdivision, files.

#include "meshing/hex/EdgeReduction.h"
#include "meshing/hex/HexLoad.h"
#include "meshing/hex/HexMeshFile.h"
#include "meshing/hex/HexPartition.h"
#include "meshing/hex/HexPipeline.h"
#include "meshing/hex/HexSmoothing.h"
#include "meshing/hex/HexSubdivision.h"
