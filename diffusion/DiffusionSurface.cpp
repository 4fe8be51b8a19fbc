// The diffusion surface record: the one instance and its component access.
#include "diffusion/DiffusionSurface.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>

namespace orvex {

using namespace orvex;

// Holds the process-wide surface and the storage behind its components' pools. Zeroed blocks come
// from mmap or calloc, and a flag reported with each block picks the matching release. Copying a
// component duplicates its pools first, then points the copied vertices' spans into the new ones.
// Access clamps the selected index, so selecting checks nothing.
DiffusionSurface diffusionSurface;

namespace {

const DiffusionComponent& emptyComponent() {
    static const DiffusionComponent empty;
    return empty;
}

}  // namespace

namespace {

// The span of `from` (in `fromPool`) moved to the same place in `toPool`.
template <class T>
PoolSpan<T> rebound(const PoolSpan<T>& from, const ZeroedArray<T>& fromPool,
                    const ZeroedArray<T>& toPool) {
    // std::less orders pointers into different allocations consistently, which the built-in < does
    // not promise.
    const std::less<const T*> before;
    if (from.empty() || fromPool.empty() || before(from.data(), fromPool.data()) ||
        before(fromPool.data() + fromPool.size(), from.data() + from.size()))
        return {};
    // The offset carries over: a span of 6 values starting 12 into the old pool starts 12 into the
    // new one.
    return {toPool.data() + (from.data() - fromPool.data()), from.size()};
}

}  // namespace

// Blocks from this size on are mapped directly (and given back on release).
constexpr size_t kMappedBytes = size_t{4} << 20;

void* allocateZeroedBytes(size_t bytes, bool* mapped) {
    *mapped = false;
    // A failed mapping falls through to calloc with *mapped still false, so the block is later
    // freed, not unmapped.
    if (bytes >= kMappedBytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            // Only a hint: without huge pages the mapping works the same.
            madvise(p, bytes, MADV_HUGEPAGE);
            *mapped = true;
            return p;
        }
    }
    void* p = std::calloc(bytes, 1);
    if (!p) throw std::bad_alloc();
    return p;
}

// Needs the size and flag of the allocation: munmap takes the length, and free must not see a
// mapped block.
void releaseZeroedBytes(void* data, size_t bytes, bool mapped) {
    if (mapped)
        munmap(data, bytes);
    else
        std::free(data);
}

DiffusionComponent::DiffusionComponent(const DiffusionComponent& other) { *this = other; }

DiffusionComponent& DiffusionComponent::operator=(const DiffusionComponent& other) {
    if (this == &other) return *this;
    numbpts = other.numbpts, numbedges = other.numbedges, numbtris = other.numbtris;
    artipts = other.artipts, artiedge = other.artiedge, artitri = other.artitri;
    vertices = other.vertices;
    triangles = other.triangles;
    edges = other.edges;
    rowIndexPool = other.rowIndexPool;
    rowBlockPool = other.rowBlockPool;
    weightPool = other.weightPool;
    triangleListPool = other.triangleListPool;
    edgeListPool = other.edgeListPool;
    neighbourListPool = other.neighbourListPool;
    rowRings = other.rowRings;
    // The vertices copied above still hold spans into other's pools, which would dangle once other
    // is destroyed. Triangles and edges refer by index and need no rebinding.
    for (size_t v = 0; v < vertices.size(); ++v) {
        DiffusionVertex& x = vertices[v];
        const DiffusionVertex& y = other.vertices[v];
        x.rowIndices = rebound(y.rowIndices, other.rowIndexPool, rowIndexPool);
        x.rowBlocks = rebound(y.rowBlocks, other.rowBlockPool, rowBlockPool);
        x.weights = rebound(y.weights, other.weightPool, weightPool);
        x.triangleList = rebound(y.triangleList, other.triangleListPool, triangleListPool);
        x.edgeList = rebound(y.edgeList, other.edgeListPool, edgeListPool);
        x.neighbourList = rebound(y.neighbourList, other.neighbourListPool, neighbourListPool);
    }
    return *this;
}

DiffusionComponent& DiffusionSurface::cur() {
    if (components.empty()) components.resize(1);
    // forEveryComponent leaves the index one past the end: with 3 components, 3 is clamped to 2,
    // so the last stays current. Negative values give 0.
    const int c = std::min(std::max(currentComponent, 0), static_cast<int>(components.size()) - 1);
    return components[c];
}

const DiffusionComponent& DiffusionSurface::cur() const {
    // A const surface cannot add a component, so a shared empty one is returned.
    if (components.empty()) return emptyComponent();
    const int c = std::min(std::max(currentComponent, 0), static_cast<int>(components.size()) - 1);
    return components[c];
}

void DiffusionSurface::selectComponent(int c) { currentComponent = c; }

void DiffusionSurface::clear() {
    components.clear();
    numComponents = 0;
    currentComponent = 0;
    maxValence = 0;
    maxPoints = 0;
    innerVertices.clear();
    phiDataReady = 0;
    stage = kDiffusionNothing;
}

}  // namespace orvex
