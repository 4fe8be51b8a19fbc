// The vertex lines both decimations write into their "tmp" file.
#pragma once

#include <string>

#include "output/FixedText.h"
#include "surface/SurfaceState.h"

namespace orvex {

// Appends a vertex's coordinates, and its normal when withNormal, as "%lf"
// prints them, one space apart.
inline void AppendTmpVertex(std::string& text, const VertexRecord& r, bool withNormal) {
    for (int c = 0; c < (withNormal ? 6 : 3); ++c) {
        if (c > 0) text += ' ';
        AppendFixed6(text, double(c < 3 ? r.coord[c] : r.normal[c - 3]));
    }
}

}  // namespace orvex
