// The hexahedral mesher's state as text: the whole mesh in "newop.txt", and
// one file per cell with its sub-faces and vertices.
#include "meshing/hex/HexMeshFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "meshing/hex/HexPipeline.h"
#include "output/ResultFile.h"

namespace orvex {

namespace {

// "newop.txt" in the server's working directory, as an absolute path so that
// the printed name says where it is.
std::string meshFilePath() {
    // getcwd also fails when the directory's name does not fit these 4096 bytes; the bare file
    // name returned then still resolves against the working directory, only the printed name is
    // less exact.
    std::vector<char> dir(4096);
    if (!getcwd(dir.data(), dir.size())) return "newop.txt";
    std::string path(dir.data());
    // The root directory already ends in a slash, so "/" gives "/newop.txt" and not "//newop.txt".
    if (path.empty() || path.back() != '/') path += '/';
    return path + "newop.txt";
}

}  // namespace

std::string WriteHexMeshFile(const HexPipeline& pipeline) {
    const HexMesher& m = pipeline.mesher;
    const std::string path = meshFilePath();
    ResultFile file(path);
    if (!file.isOpen()) {
        std::printf("Couldn't open the file %s.. nothing written (%s)\n", path.c_str(),
                    file.error().c_str());
        return std::string();
    }
    file.print("%d\n", m.numHexes());
    for (const Hexahedron& h : m.hexahedra) {
        file.print("%d\t", h.cell);
        // References keep their sign: -5 is sub-face 5 of the hexahedron's own cell with its
        // corners in reversed order.
        for (int r : h.faces) file.print("%d ", r);
        file.print("\n");
    }
    file.print("Now, the cells start\n");
    for (int c = 1; c <= m.numCells(); ++c) {
        const HexCell& cell = m.hexCells[size_t(c)];
        // The last number is the next free sub-face number, not a count of lines: 7 stands for
        // sub-faces 1 to 6, and those whose count is not 4 get no line below.
        file.print("new %d cell starts %d %d\n", c, cell.numFaces(), cell.numSubFaces);
        for (int s = 1; s < cell.numSubFaces; ++s) {
            const SubFace& f = cell.subFaces[size_t(s)];
            if (f.count != 4) continue;
            file.print("%d\t%d\t%d\t%d\t\n", f.v[0], f.v[1], f.v[2], f.v[3]);
        }
    }
    file.print("Now, the verts start\n");
    file.print("%d\n", m.numVertices());
    // Starts at slot 0, so one line more than the count above follows and a vertex number is
    // directly its line's index.
    for (int v = 0; v <= m.numVertices(); ++v) {
        const float* p = m.hexVertices[size_t(v)].coord;
        file.print("%f\t%f\t%f\t\n", double(p[0]), double(p[1]), double(p[2]));
    }
    return file.commit() ? path : std::string();
}

// Bisection over [low, high), which relies on ascending entries. In {2, 5, 7, 9, 12}, key 12
// misses at index 2 and its neighbours, low becomes 2, and the next middle, 3, finds it as its
// right neighbour: 4. Key 6 moves the middle from 2 to 1, where it stays, so the result is -1.
int SearchTable(const int* table, int n, int key) {
    if (!table || n <= 0) return -1;
    int low = 0, high = n, middle = n / 2;
    for (;;) {
        if (table[middle] == key) return middle;
        if (middle + 1 < n && table[middle + 1] == key) return middle + 1;
        if (middle >= 1 && table[middle - 1] == key) return middle - 1;
        if (table[middle] > key)
            high = middle;
        else
            low = middle;
        // The interval no longer shrinks: the key is not in the table.
        const int next = (low + high) / 2;
        if (next == middle) return -1;
        middle = next;
    }
}

// Cuts `name` in the caller's buffer, which must therefore be writable. A cell whose file fails
// does not stop the others.
void WriteCellMeshes(const HexPipeline& pipeline, char* name) {
    const HexMesher& m = pipeline.mesher;
    if (char* dot = std::strchr(name, '.')) *dot = '\0';
    // Every cell's vertices in ascending number, from one pass over the
    // vertices' cell lists.
    std::vector<std::vector<int>> table(size_t(m.numCells()) + 1);
    // Visiting vertices in increasing number leaves each table ascending, as SearchTable needs,
    // without a sort. A cell listed twice by one vertex would add it twice in a row, so comparing
    // with the last entry is enough to keep it single.
    for (int v = 1; v <= m.numVertices(); ++v)
        for (int c : m.hexVertices[size_t(v)].cells)
            if (c >= 1 && c <= m.numCells() &&
                (table[size_t(c)].empty() || table[size_t(c)].back() != v))
                table[size_t(c)].push_back(v);
    std::string last;
    for (int c = 1; c <= m.numCells(); ++c) {
        char fileName[4096];
        // Two digits are a minimum: cell 3 ends in "03.mesh", cell 123 in "123.mesh".
        std::snprintf(fileName, sizeof fileName, "%s%02d.mesh", name, c);
        std::printf("%s\n", fileName);
        const std::vector<int>& t = table[size_t(c)];
        std::printf("Table is sorted\n");
        const HexCell& cell = m.hexCells[size_t(c)];
        ResultFile file(fileName);
        file.print("%d %d\n", c, cell.numSubFaces);
        for (int s = 1; s < cell.numSubFaces; ++s) {
            const SubFace& f = cell.subFaces[size_t(s)];
            if (f.count < 2) continue;
            file.print("%3d", f.count);
            for (int i = 0; i < f.count && i < 4; ++i) {
                // Positions count from 0 in the vertex list written below. A corner whose vertex
                // does not list this cell is reported and written as -1, so the line keeps its
                // columns.
                const int at = SearchTable(t.data(), int(t.size()), f.v[i]);
                if (at < 0) std::printf("Error in SearchTable\n");
                file.print("%7d", at);
            }
            file.print(" %d", cell.subFaceVfn[size_t(s)]);
            file.print(" %d", cell.subFaceOtherVfn[size_t(s)]);
            file.print("\n");
        }
        file.print("%d\n", int(t.size()));
        for (int v : t) {
            const float* p = m.hexVertices[size_t(v)].coord;
            file.print("%10.4f %10.4f %10.4f \n", double(p[0]), double(p[1]), double(p[2]));
        }
        // Only a committed file becomes the name in the closing message, which is left out when
        // none was.
        if (file.commit()) last = fileName;
    }
    if (!last.empty()) std::printf("Saving the mesh is done --> %s\n", last.c_str());
}

}  // namespace orvex
