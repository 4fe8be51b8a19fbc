// Numbers as text the way std::printf writes them, without its machinery
// (which cost as much as a decimation's own work for its result file, and
// most of the weighted triangulation's printed lines).
#pragma once

#include <string>

namespace orvex {

// Appends v as "%lf" prints it: fixed, six decimals, the exact value rounded
// half to even.
void AppendFixed6(std::string& text, double v);

// Appends n as "%d" prints it.
void AppendInt(std::string& text, int n);

}  // namespace orvex
