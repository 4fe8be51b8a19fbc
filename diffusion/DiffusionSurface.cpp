// The diffusion surface record: the one instance and its component access.
#include "diffusion/DiffusionSurface.h"

#include <algorithm>

namespace orvex {

using namespace orvex;

DiffusionSurface diffusionSurface;

namespace {

const DiffusionComponent& emptyComponent() {
    static const DiffusionComponent empty;
    return empty;
}

}  // namespace

DiffusionComponent& DiffusionSurface::cur() {
    if (components.empty()) components.resize(1);
    const int c = std::min(std::max(currentComponent, 0), static_cast<int>(components.size()) - 1);
    return components[c];
}

const DiffusionComponent& DiffusionSurface::cur() const {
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
    stage = kDiffusionNothing;
}

}  // namespace orvex
