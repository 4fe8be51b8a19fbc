/*
 * Writes the fits' results as text files and turns sample grids into output triangles. The writers
 * share the ResultFile handles kept in the fitting state: an open call must come first, and while
 * a handle is null its writers do nothing. Files whose length is not known in advance start with a
 * fixed-width zero that the close call overwrites with the count. Saved triangles go from the
 * sample buffers to the soup file, which is read back after it is closed so that nearby corners
 * can be merged into an indexed mesh.
 */
#include "fitting/FittingFiles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "fitting/FittingState.h"
#include "output/GeometryOutput.h"
#include "output/OutputPolygon.h"

namespace orvex {

const char* const kPatchRecordFileName = "tmp.patches";
const char* const kErrorPointsFileName1 = "Tmperrorpts1.pts";
const char* const kErrorPointsFileName2 = "Tmperrorpts2.pts";
const char* const kTriangleSoupFileName = "tmp2";
const char* const kMergedMeshFileName = "tmp3.glx";

namespace {

// Opens `name` for a fresh result; null (with the caller's line) when it
// cannot be created.
std::unique_ptr<ResultFile> OpenResult(const char* name) {
    auto file = std::make_unique<ResultFile>(name);
    // Returning null on failure lets the writers use the handle itself as the test for an open
    // file.
    if (!file->isOpen()) {
        std::printf("Can't open %s for writing\n", name);
        return nullptr;
    }
    return file;
}

}  // namespace

void OpenPatchRecordFile(int triangle_count) {
    patch_file = OpenResult(kPatchRecordFileName);
    // This count is final, unlike the placeholders of the other files, so the caller must know it
    // before the first record.
    if (patch_file) patch_file->print("%d\n", triangle_count);
}

// Multiplying by a linear interpolant raises the degree by one, so block 1 has degree n + 1 while
// B keeps degree n. The polynomials in slot n of tables 0 and 1 must be filled before the call.
void WritePatchFaces(const float Q0[3], const float Q1[3], const float Q2[3], const float R0[3],
                     const float R1[3], const float R2[3]) {
    if (!patch_file) return;
    const int n = FittingParams().outDegree;
    const BernPoly* A = patch_polys[0][n];
    const BernPoly* B = patch_polys[1][n];
    ResultFile& f = *patch_file;
    // For n = 2 the header is 3 2 10 6: ten coefficients of degree 3 follow, then six of degree 2.
    f.print("%d %d %d %d\n", n + 1, n, (n + 3) * (n + 2) / 2, (n + 2) * (n + 1) / 2);
    const float* Q[3] = {Q0, Q1, Q2};
    const float* R[3] = {R0, R1, R2};
    for (int i = 0; i <= n + 1; ++i)
        for (int j = 0; j <= n + 1 - i; ++j) {
            const int k = n + 1 - i - j;
            const int idx[3] = {i, j, k};
            double V[3] = {0.0, 0.0, 0.0};
            // Each corner contributes the coefficient one step lower in its own index, weighted by
            // that index. For n = 2 at (2, 1, 0), corner 0 gives 2 (Q0 B(1,1,0) - R0 A(1,1,0)),
            // corner 1 gives Q1 B(2,0,0) - R1 A(2,0,0), and the sum is divided by 3.
            for (int corner = 0; corner < 3; ++corner) {
                // A zero index has no weight, and lowering it would ask for a coefficient at index
                // -1.
                if (idx[corner] == 0) continue;
                int lower[3] = {i, j, k};
                --lower[corner];
                const float b = BernPolyGetCoef(B, lower);
                const float a = BernPolyGetCoef(A, lower);
                for (int c = 0; c < 3; ++c)
                    V[c] += idx[corner] * (Q[corner][c] * b - R[corner][c] * a);
            }
            for (double& v : V) v /= (n + 1);
            f.print("%d %d %d %lf %lf %lf\n", i, j, k, V[0], V[1], V[2]);
        }
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n - i; ++j) {
            const int idx[3] = {i, j, n - i - j};
            f.print("%d %d %d %lf\n", i, j, n - i - j,
                    static_cast<double>(BernPolyGetCoef(B, idx)));
        }
}

void ClosePatchRecordFile() {
    if (!patch_file) return;
    patch_file->commit();  // prints its own line on failure
    // The handle is released whether or not the commit succeeded, so later records are ignored
    // until the file is opened again.
    patch_file.reset();
}

void OpenErrorPointFiles() {
    error_count1 = error_count2 = 0;
    error_file1 = OpenResult(kErrorPointsFileName1);
    error_file2 = OpenResult(kErrorPointsFileName2);
    // The two files open independently, so one may be missing while the other is still written.
    // Ten columns hold the largest 32-bit count, which lets the final number replace the zero
    // without moving the points.
    for (ResultFile* f : {error_file1.get(), error_file2.get()})
        if (f) f->print("%10d\n", 0);
}

void AddErrorPoint(int file, const float p[3]) {
    // Any value other than 1 selects the second file.
    ResultFile* f = file == 1 ? error_file1.get() : error_file2.get();
    if (!f) return;
    f->print("%lf %lf %lf\n", static_cast<double>(p[0]), static_cast<double>(p[1]),
             static_cast<double>(p[2]));
    // Only points that had an open file are counted, which keeps the count equal to the lines
    // written.
    ++(file == 1 ? error_count1 : error_count2);
}

void CloseErrorPointFiles() {
    // Pointers to the shared handles are used so that the reset clears the globals themselves.
    std::unique_ptr<ResultFile>* files[2] = {&error_file1, &error_file2};
    const int counts[2] = {error_count1, error_count2};
    for (int i = 0; i < 2; ++i) {
        // The count is written without a newline, because the placeholder's own newline follows
        // the ten columns and stays. A count of 42 becomes eight spaces and 42.
        if (!*files[i]) continue;
        (*files[i])->printAtStart("%10d", counts[i]);
        (*files[i])->commit();
        files[i]->reset();
    }
}

void ReadErrorPoints() {
    const char* names[2] = {kErrorPointsFileName1, kErrorPointsFileName2};
    for (const char* name : names) {
        std::FILE* f = std::fopen(name, "r");
        if (!f) continue;
        int count = 0;
        // An empty file creates no geometry object.
        if (std::fscanf(f, "%d\n", &count) == 1 && count > 0) {
            BeginGeometryObject();
            for (int i = 0; i < count; ++i) {
                double x, y, z;
                // Leaving the loop, not the function, still reaches EndGeometryObject and fclose,
                // so the object begun above is closed.
                if (std::fscanf(f, "%lf %lf %lf\n", &x, &y, &z) != 3) break;
                AddOutputPoint(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
            }
            EndGeometryObject();
        }
        std::fclose(f);
    }
}

void OpenTriangleSoup() {
    tmp2_count = 0;
    tmp2_file = std::make_unique<ResultFile>(kTriangleSoupFileName);
    if (!tmp2_file->isOpen()) {
        std::printf("Can't open %s for writing, no %s is built\n", kTriangleSoupFileName,
                    kMergedMeshFileName);
        tmp2_file.reset();
        return;
    }
    tmp2_file->print("%10d\n", 0);
}

void WriteSoupTriangle(const float p[9], const float n[9]) {
    if (!tmp2_file) return;
    for (int c = 0; c < 3; ++c)
        tmp2_file->print("%lf %lf %lf %lf %lf %lf\n", static_cast<double>(p[3 * c]),
                         static_cast<double>(p[3 * c + 1]), static_cast<double>(p[3 * c + 2]),
                         static_cast<double>(n[3 * c]), static_cast<double>(n[3 * c + 1]),
                         static_cast<double>(n[3 * c + 2]));
    // This counts triangles, not lines: three lines add one.
    ++tmp2_count;
}

int CloseTriangleSoup() {
    if (!tmp2_file) return 0;
    tmp2_file->printAtStart("%10d\n", tmp2_count);
    const bool ok = tmp2_file->commit();  // prints its own line on failure
    tmp2_file.reset();
    return ok ? 1 : 0;
}

int CloseTriangleSoupAndMerge() {
    // Tested here as well because CloseTriangleSoup returns 0 both for a file that never opened
    // and for one that failed; only the second should print the line below.
    if (!tmp2_file) return 0;
    if (!CloseTriangleSoup()) {
        std::printf("Writing %s failed, no %s is built\n", kTriangleSoupFileName,
                    kMergedMeshFileName);
        return 0;
    }
    return MergeTriangleSoup();
}

namespace {

// Grid cells twice the merge tolerance wide: every position within the
// tolerance of a stored one lies in the stored one's cell or a neighbour.
struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const {
        return static_cast<std::size_t>(k.x * 73856093LL ^ k.y * 19349663LL ^ k.z * 83492791LL);
    }
};

int64_t CellOf(float v) {
    // Rounding down keeps cells equally wide across zero: 0.00005 falls in cell 2 and -0.00001 in
    // cell -1, where truncation would put the latter in cell 0.
    const double c = std::floor(static_cast<double>(v) / 2e-5);
    // Clamping keeps the conversion to an integer in range, and the halved limits leave room for
    // the offsets of -1 and 1 in the neighbour search.
    if (!(c > -1e15)) return INT64_MIN / 2;  // also NaN: one bucket, never merged
    if (c > 1e15) return INT64_MAX / 2;
    return static_cast<int64_t>(c);
}

}  // namespace

int MergeTriangleSoup() {
    std::FILE* in = std::fopen(kTriangleSoupFileName, "r");
    if (!in) {
        std::printf("Can't open %s, no %s is built\n", kTriangleSoupFileName, kMergedMeshFileName);
        return 0;
    }
    int m = 0;
    // An unreadable or negative count is taken as zero, and a mesh file with no vertices and no
    // triangles is still written.
    if (std::fscanf(in, "%d\n", &m) != 1 || m < 0) m = 0;

    // The first stored vertex in storage order within the tolerance, as a
    // linear scan would find it; the cell grid only narrows the candidates.
    std::vector<float> pos, nor;
    std::vector<int> tri;
    std::unordered_map<CellKey, std::vector<int>, CellKeyHash> cells;
    for (int t = 0; t < m; ++t) {
        double v[3][6];
        bool complete = true;
        for (int c = 0; c < 3 && complete; ++c)
            complete = std::fscanf(in, "%lf %lf %lf %lf %lf %lf\n", &v[c][0], &v[c][1], &v[c][2],
                                   &v[c][3], &v[c][4], &v[c][5]) == 6;
        // All three corners are read before any is stored, so a cut-off triangle leaves no stray
        // vertices behind.
        if (!complete) break;
        for (int c = 0; c < 3; ++c) {
            const float p[3] = {static_cast<float>(v[c][0]), static_cast<float>(v[c][1]),
                                static_cast<float>(v[c][2])};
            const CellKey key{CellOf(p[0]), CellOf(p[1]), CellOf(p[2])};
            int found = -1;
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz) {
                        auto it = cells.find({key.x + dx, key.y + dy, key.z + dz});
                        if (it == cells.end()) continue;
                        for (int idx : it->second) {
                            // Indices within a cell ascend, so nothing after this one can come
                            // earlier than the match held. If vertex 9 matched in one cell and 4
                            // matches in a later one, 4 replaces it.
                            if (found >= 0 && idx >= found) break;
                            const float d = std::fabs(pos[3 * idx] - p[0]) +
                                            std::fabs(pos[3 * idx + 1] - p[1]) +
                                            std::fabs(pos[3 * idx + 2] - p[2]);
                            // A NaN distance fails this test, so a corner with a NaN coordinate
                            // always gets a vertex of its own.
                            if (d < 0.00001f) found = idx;
                        }
                    }
            // Corners are compared with stored vertices only, so merging does not chain. With x at
            // 0, 0.000008 and 0.000016, the second joins the first, but the third is 0.000016 from
            // the stored one and becomes a new vertex.
            if (found < 0) {
                found = static_cast<int>(pos.size() / 3);
                pos.insert(pos.end(), p, p + 3);
                for (int k = 3; k < 6; ++k) nor.push_back(static_cast<float>(v[c][k]));
                cells[key].push_back(found);
            }
            // Triangles whose corners merged are kept with repeated indices, so the triangle count
            // equals the number read.
            tri.push_back(found);
        }
    }
    std::fclose(in);

    ResultFile out(kMergedMeshFileName);
    if (!out.isOpen()) {
        std::printf("Can't open %s for writing\n", kMergedMeshFileName);
        return 0;
    }
    const int nv = static_cast<int>(pos.size() / 3);
    const int nt = static_cast<int>(tri.size() / 3);
    out.print("%10d %10d\n", nv, nt);
    for (int v = 0; v < nv; ++v)
        out.print("%lf %lf %lf %lf %lf %lf\n", static_cast<double>(pos[3 * v]),
                  static_cast<double>(pos[3 * v + 1]), static_cast<double>(pos[3 * v + 2]),
                  static_cast<double>(nor[3 * v]), static_cast<double>(nor[3 * v + 1]),
                  static_cast<double>(nor[3 * v + 2]));
    for (int t = 0; t < nt; ++t)
        out.print("%d %d %d\n", tri[3 * t], tri[3 * t + 1], tri[3 * t + 2]);
    if (!out.commit()) return 0;  // its line printed
    return 1;
}

namespace {

// Appends the grid triangle with corners (i0, j0), (i1, j1), (i2, j2) of
// layer l; `at` gives the float index of coordinate c of sample (i, j).
template <class At>
void EmitGridTriangle(const int ij[6], At at, bool save) {
    float p[9], n[9];
    for (int corner = 0; corner < 3; ++corner)
        for (int c = 0; c < 3; ++c) {
            // One index serves both arrays because points and normals share the same layout.
            const std::size_t k = at(c, ij[2 * corner], ij[2 * corner + 1]);
            p[3 * corner + c] = sample_points[k];
            n[3 * corner + c] = sample_normals[k];
        }
    OutputPolygon(3, p, n);
    if (save) WriteSoupTriangle(p, n);
}

// Row i has R - i samples, one fewer than the row before. For R = 4 the rows give 5, 3 and 1
// triangles, nine in all.
template <class At>
void EmitGrid(int R, At at, bool save) {
    for (int i = 0; i + 1 < R; ++i)
        for (int j = 0; j + 1 < R - i; ++j) {
            const int t1[6] = {i, j, i, j + 1, i + 1, j};
            EmitGridTriangle(t1, at, save);
            // In the last column the corner (i + 1, j + 1) would lie beyond the grid's slanted
            // edge, so only the first triangle exists there.
            if (j < R - 2 - i) {
                const int t2[6] = {i + 1, j + 1, i, j + 1, i + 1, j};
                EmitGridTriangle(t2, at, save);
            }
        }
}

}  // namespace

// Coordinates vary slowest and columns fastest: for R = 4, coordinate 1 of sample (2, 1) is at (1
// * 4 + 2) * 4 + 1 = 25. These triangles never go to the soup file.
void EmitPatchSamples(int R) {
    EmitGrid(
        R, [R](int c, int i, int j) { return (static_cast<std::size_t>(c) * R + i) * R + j; },
        false);
}

// The layer varies fastest in this layout: for R = 4 and two layers, coordinate 1 of sample (2, 1)
// in layer 1 is at 25 * 2 + 1 = 51. The layer loop is innermost, so the output runs through the
// layers at each grid position; R and the layer count must be those the buffers were filled with.
void WriteSampleTriangles(int R) {
    const int NC = FittingParams().contourLayers;
    for (int i = 0; i + 1 < R; ++i)
        for (int j = 0; j + 1 < R - i; ++j)
            for (int l = 0; l < NC; ++l) {
                auto at = [R, NC, l](int c, int ii, int jj) {
                    return ((static_cast<std::size_t>(c) * R + ii) * R + jj) * NC + l;
                };
                const int t1[6] = {i, j, i, j + 1, i + 1, j};
                EmitGridTriangle(t1, at, saveMesh != 0);
                if (j < R - 2 - i) {
                    const int t2[6] = {i + 1, j + 1, i, j + 1, i + 1, j};
                    EmitGridTriangle(t2, at, saveMesh != 0);
                }
            }
}

}  // namespace orvex
