#ifndef ZYDSTRIANGULATION_H
#define ZYDSTRIANGULATION_H
// ZyDSTriangulation: the spatial and the dynamic interface over one shared
// simplicial complex.
#include "zy/zycg/zytriangulation/ZyDynamicTriangulation.h"
#include "zy/zycg/zytriangulation/ZySpatialTriangulation.h"

template <class P, int N>
class ZyDSTriangulation : public ZySpatialTriangulation<P, N>, public ZyDynamicTriangulation<P, N> {
public:
    virtual ~ZyDSTriangulation() {}
};

#endif
