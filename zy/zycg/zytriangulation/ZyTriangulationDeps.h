#ifndef ZYTRIANGULATIONDEPS_H
#define ZYTRIANGULATIONDEPS_H
// The container, geometry and exact-arithmetic pieces the triangulations are
// built from, gathered in one place.
#include "zycontainers/ZyArray.h"
#include "zycontainers/ZyArrayList.h"
#include "zycontainers/ZyAssert.h"
#include "zycontainers/ZyBaseContainer.h"
#include "zycontainers/ZyIndex.h"
#include "zycontainers/ZyIterators.h"
#include "zycontainers/ZyRandomAccessArray.h"
#include "zycontainers/ZyReferenceGraph.h"
#include "zycontainers/ZyStack.h"
#include "zycontainers/ZyTuple.h"
#include "zydatatypes/ZyRandom.h"
#include "zydatatypes/ZyRational.h"
#include "zygeometry/HyperPlane.h"
#include "zygeometry/ZySimplicialCell.h"
#include "zygeometry/ZyVectorOps.h"
#include "zygeometry/ZyWPoint.h"
#include "zycg/zysymbolicperturbation/ZyExactPredicates.h"
#include "zycg/zysymbolicperturbation/ZyFilteredPredicates.h"
#endif
