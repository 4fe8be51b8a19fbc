#ifndef ZYTRIANGULATIONDEPS_H
#define ZYTRIANGULATIONDEPS_H
// The container, geometry and exact-arithmetic pieces the triangulations are
// built from, gathered in one place.
#include "zy/zycg/zysymbolicperturbation/ZyExactPredicates.h"
#include "zy/zycg/zysymbolicperturbation/ZyPredicates.h"
#include "zy/zycontainers/ZyArray.h"
#include "zy/zycontainers/ZyArrayList.h"
#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyBaseContainer.h"
#include "zy/zycontainers/ZyIndex.h"
#include "zy/zycontainers/ZyIterators.h"
#include "zy/zycontainers/ZyRandomAccessArray.h"
#include "zy/zycontainers/ZyReferenceGraph.h"
#include "zy/zycontainers/ZyStack.h"
#include "zy/zycontainers/ZyTuple.h"
#include "zy/zydatatypes/ZyRandom.h"
#include "zy/zydatatypes/ZyRational.h"
#include "zy/zygeometry/HyperPlane.h"
#include "zy/zygeometry/ZySimplicialCell.h"
#include "zy/zygeometry/ZyVectorOps.h"
#include "zy/zygeometry/ZyWPoint.h"
#endif
