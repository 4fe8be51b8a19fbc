#pragma once
// The quadrilateral pipeline's steps, in the order they run, each on the
// QuadPipeline it is given: load (particles to power-diagram edges), Voronoi
// cells, partition, smoothing, subdivision, files.

#include "meshing/quad/QuadFiles.h"
#include "meshing/quad/QuadLoad.h"
#include "meshing/quad/QuadPartition.h"
#include "meshing/quad/QuadPipeline.h"
#include "meshing/quad/QuadSmoothing.h"
#include "meshing/quad/QuadSubdivision.h"
#include "meshing/quad/QuadVoronoiCells.h"
