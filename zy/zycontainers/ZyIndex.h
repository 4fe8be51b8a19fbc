// Handles of the geometry template library: simplices, vertices, cells and
// boundary facets are named by signed integer indices; -1 (any negative value)
// means "none".
#pragma once

#include <ostream>

// True for a handle that names something (h >= 0).
inline bool isIndexValid(long h) { return h >= 0; }

// Writes "[7]" for 7 and "[--]" for any negative index; used by the validity
// reports to print simplex and vertex handles.
inline std::ostream& printIndex(std::ostream& os, long index) {
    os << '[';
    if (index < 0)
        os << "--";
    else
        os << index;
    return os << ']';
}
