#pragma once
// The hexahedral pipeline's mesher state as text files in the working
// directory.

#include <string>

namespace orvex {

struct HexPipeline;

// Writes the hexahedra, every cell's quadrilateral sub-faces and the vertex
// table (line i holds vertex i, line 0 the origin) to "newop.txt" in the
// working directory, whole or not at all (ResultFile). Returns the absolute
// path written; on failure prints "Couldn't open the file <path>.. nothing
// written (<reason>)\n" (or ResultFile's line when writing fails later) and
// returns an empty string.
std::string WriteHexMeshFile(const HexPipeline& pipeline);
// One file "<name><c as %02d>.mesh" per cell c (name cut at its first '.', in
// place): the cell's sub-faces of two or more corners as positions in the
// file's own vertex list, that list (the vertices whose cell list holds c, in
// increasing number). Prints each file name, "Table is sorted\n", and "Saving
// the mesh is done --> <last file>\n" when there was a cell.
void WriteCellMeshes(const HexPipeline& pipeline, char* name);
// Position of key in the ascending table of n entries (probing the middle and
// its two neighbours first), or -1 when it is not there or n <= 0.
int SearchTable(const int* table, int n, int key);

}  // namespace orvex
