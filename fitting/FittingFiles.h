#pragma once

namespace orvex {
// The fitting files and the routines that turn a patch's sample grid into
// output triangles.
//
// Every fitting file lands in the server's working directory under the names
// below; nothing is written or read elsewhere. Each is written whole or not
// at all (ResultFile: a temporary file renamed over the result). A file that
// cannot be created prints "Can't open <name> for writing\n", one that fails
// while written prints ResultFile's line and keeps the earlier file; the
// operation goes on. The merge runs only on a "tmp2" that this run wrote
// completely.
//
// Stream handles and counts live in FittingState.h.

// File names, relative to the server's working directory.
extern const char* const kPatchRecordFileName;   // "tmp.patches": rational patch records
extern const char* const kErrorPointsFileName1;  // "Tmperrorpts1.pts": error >= 0.01
extern const char* const kErrorPointsFileName2;  // "Tmperrorpts2.pts": error < 0.01
extern const char* const kTriangleSoupFileName;  // "tmp2": saved triangles
extern const char* const kMergedMeshFileName;    // "tmp3.glx": merged "tmp2"

// Opens the patch-record file for writing (patch_file) and writes its first
// line "%d\n" with triangle_count; patch_file stays null when it cannot.
void OpenPatchRecordFile(int triangle_count);
// Appends one record to patch_file (nothing when it is not open): header
// "%d %d %d %d\n" with n + 1, n, (n + 3)(n + 2)/2, (n + 2)(n + 1)/2 for
// n = OUTDEGREE, then block 1, the degree-(n + 1) Bernstein form of
// Q(u) B(u) - R(u) A(u) ("%d %d %d %lf %lf %lf\n" per index), then block 2,
// B's coefficients ("%d %d %d %lf\n"); A and B are patch_polys[0][n] and
// patch_polys[1][n], Q and R the linear interpolants of Q0 .. Q2, R0 .. R2.
void WritePatchFaces(const float Q0[3], const float Q1[3], const float Q2[3], const float R0[3],
                     const float R1[3], const float R2[3]);
// Finishes patch_file (the file is replaced only when every write succeeded).
void ClosePatchRecordFile();

// Opens both error-point files with their placeholder count line "%10d\n" 0.
void OpenErrorPointFiles();
// Appends "%lf %lf %lf\n" to file 1 (error >= 0.01) or 2 and counts it.
void AddErrorPoint(int file, const float p[3]);
// Writes each file's count over its placeholder and closes it.
void CloseErrorPointFiles();
// Shows each error-point file with a count above 0 as one object of output
// points, file 1 first; a file that does not open or reads short is skipped
// (a short file's points read so far stay shown).
void ReadErrorPoints();

// Opens "tmp2" for writing with the placeholder "%10d\n" 0 and tmp2_count 0.
// A failure prints "Can't open tmp2 for writing, no tmp3.glx is built\n" and
// leaves tmp2_file null; the writers then write nothing.
void OpenTriangleSoup();
// Writes one triangle (three corners, position then normal, "%lf" x 6 per
// line) to "tmp2" and counts it, when the file is open.
void WriteSoupTriangle(const float points[9], const float normals[9]);
// Writes tmp2_count over the placeholder and finishes "tmp2" (nothing when it
// is not open). Returns 1 when "tmp2" was written completely.
int CloseTriangleSoup();
// Writes tmp2_count over the placeholder, finishes "tmp2" and, when it was
// written completely, merges it into "tmp3.glx" (MergeTriangleSoup). A failed
// "tmp2" also prints "Writing tmp2 failed, no tmp3.glx is built\n". Returns 1
// when "tmp3.glx" was built.
int CloseTriangleSoupAndMerge();

// Builds "tmp3.glx" from "tmp2": corners whose positions (as floats) differ
// by |dx| + |dy| + |dz| < 0.00001 share the vertex stored first, which keeps
// the first normal read. Stops at the first triangle that does not read
// completely. Returns 1 when "tmp3.glx" was written, 0 (with a line) when
// "tmp2" does not open or "tmp3.glx" cannot be written.
int MergeTriangleSoup();

// Triangulates one sample grid of R samples per edge into (R - 1)^2 output
// triangles: row i = 0 .. R - 2, column j = 0 .. R - 2 - i, the triangle
// (i, j), (i, j + 1), (i + 1, j) and, when j < R - 2 - i, the triangle
// (i + 1, j + 1), (i, j + 1), (i + 1, j).
// EmitPatchSamples reads sample_points / sample_normals in the single-layer
// layout; WriteSampleTriangles reads NUMBERCONT layers in the layered layout
// and, when saveMesh is set, also writes each triangle to "tmp2".
void EmitPatchSamples(int R);
void WriteSampleTriangles(int R);

}  // namespace orvex
