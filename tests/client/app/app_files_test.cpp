// The client's file readers and the ".raw" writer on small files made here.
#include "client/app/ClientFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/SameGeometry.h"

using namespace orvex;

namespace {

// Fixture for tests that need real files on disk. GoogleTest builds a new fixture object for each
// test, so each one gets its own empty directory and tests can use the same file names without
// meeting each other's files.
class FilesTest : public testing::Test {
protected:
    // WriteOnly truncates, so a loop may reuse one name and the new content replaces the old. The
    // QFile closes when it goes out of scope, which flushes the bytes before the caller hands the
    // returned path to a reader. The check is EXPECT rather than ASSERT because ASSERT contains a
    // bare return and needs a void function.
    QString write(const QString& name, const std::string& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), static_cast<qint64>(content.size()));
        return path;
    }
    // Copies the CORBA sequence into a std::vector, which EXPECT_EQ can compare and print. The
    // list stays flat, with three entries per triangle.
    static std::vector<int> faces(const GeometryObj& g) {
        std::vector<int> out;
        for (CORBA::ULong i = 0; i < g.faceArray.length(); ++i) out.push_back(g.faceArray[i]);
        return out;
    }
    static std::vector<float> verts(const GeometryObj& g) {
        std::vector<float> out;
        for (CORBA::ULong i = 0; i < g.vertArray.length(); ++i) out.push_back(g.vertArray[i]);
        return out;
    }
    // Its destructor removes the directory and what the test wrote there, so no test needs cleanup
    // of its own.
    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------
// Mesh and point files

TEST_F(FilesTest, MeshIndexBaseIsDecidedByTheLargestIndex) {
    struct Case {
        const char* what;
        const char* content;
        std::vector<int> faces;
    };
    // With V = 4 vertices, zero-based indices run 0 to 3 and one-based ones 1 to 4. A largest
    // index of 4 therefore proves a one-based file, and every index drops by one: 1 3 4 becomes 0
    // 2 3. A largest index of 3 gives no such proof, so nothing is shifted.
    const Case cases[] = {
        {"zero-based", "4 2\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0 1 2\n0 2 3\n", {0, 1, 2, 0, 2, 3}},
        {"one-based", "4 2\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 2 3\n1 3 4\n", {0, 1, 2, 0, 2, 3}},
        // Its last vertex is used by no face, so it reads as zero-based and stays unshifted.
        {"one-based, last vertex unused", "4 1\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 2 3\n", {1, 2, 3}},
        {"all on one line", "3 1 0 0 0 1 0 0 0 1 0 0 1 2", {0, 1, 2}},
        {"no faces", "2 0\n1 2 3\n4 5 6\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeometryObj g;
        // Reading has to succeed before the arrays mean anything, so this is an ASSERT. A failure
        // here ends the whole test, and the trace names the case that did it.
        ASSERT_EQ(readMeshFile(write("m.raw", c.content), g), ReadStatus::Ok);
        EXPECT_EQ(faces(g), c.faces);
        EXPECT_EQ(g.nfaces, static_cast<int>(c.faces.size() / 3));
        EXPECT_EQ(g.npoints, 0);
        EXPECT_EQ(g.nlines, 0);
        EXPECT_EQ(g.normalArray.length(), 0u);
    }
    GeometryObj g;
    // Covers the number forms a coordinate may take: a plain decimal, a negative exponent form
    // (-1e2 gives -100) and an explicit plus sign.
    ASSERT_EQ(readMeshFile(write("m.raw", "3 1\n0.5 -1e2 +3\n1 0 0\n0 1 0\n0 1 2\n"), g),
              ReadStatus::Ok);
    EXPECT_EQ(g.nverts, 3);
    EXPECT_EQ(verts(g), (std::vector<float>{0.5f, -100.0f, 3.0f, 1, 0, 0, 0, 1, 0}));
}

TEST_F(FilesTest, PointFileHasNoFaces) {
    GeometryObj g;
    // The header of a point file is the vertex count alone. The reader is the same as for meshes,
    // and the name's ending selects the format: after the 2 come six coordinates, with no face
    // count between.
    ASSERT_EQ(readMeshFile(write("p.pts", "2\n1 2 3\n4 5 6\n"), g), ReadStatus::Ok);
    EXPECT_EQ(g.nverts, 2);
    EXPECT_EQ(g.nfaces, 0);
    EXPECT_EQ(g.faceArray.length(), 0u);
    EXPECT_EQ(verts(g), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST_F(FilesTest, MeshFileNameRules) {
    GeometryObj g;
    // The name is checked before the file is opened: no file was made for this path, yet the
    // answer is NameTooShort and not CannotOpen.
    EXPECT_EQ(readMeshFile(QStringLiteral("raw"), g), ReadStatus::NameTooShort);
    // The content is a valid mesh of three vertices and no faces, so the capital letters alone
    // cause the refusal. The ending is compared case-sensitively.
    EXPECT_EQ(readMeshFile(write("m.RAW", "3 0 0 0 0 1 1 1 2 2 2"), g), ReadStatus::Unsupported);
    EXPECT_EQ(readMeshFile(write("m.obj", "3 0"), g), ReadStatus::Unsupported);
    // Only the last three characters count.
    EXPECT_EQ(readMeshFile(write("meshraw", "1 0 5 6 7"), g), ReadStatus::Ok);
    EXPECT_EQ(readMeshFile(dir.filePath("missing.raw"), g), ReadStatus::CannotOpen);
    EXPECT_EQ(readMeshFile(dir.path(), g), ReadStatus::Unsupported);
    // A directory with an accepted ending gets past the name rule, so the refusal below has to
    // come from opening it.
    QDir(dir.path()).mkdir(QStringLiteral("folder.raw"));
    EXPECT_EQ(readMeshFile(dir.filePath("folder.raw"), g), ReadStatus::CannotOpen);
}

TEST_F(FilesTest, MalformedMeshFilesAreRefused) {
    struct Case {
        const char* what;
        const char* content;
        ReadStatus expected;
    };
    // Broken structure gives Malformed, while a whole number outside the index range gives
    // BadIndex, even when it does not fit in 32 bits. That is why 1.5 and 99999999999 in the same
    // place differ. "Huge counts" announces 2147483647 vertices, and three coordinates for each no
    // longer fit in 32 bits. "Both 0 and V" uses 0 and 3 with V = 3, which neither base allows.
    const Case cases[] = {
        {"empty", "", ReadStatus::Malformed},
        {"header cut short", "3", ReadStatus::Malformed},
        {"negative vertex count", "-3 1\n0 0 0\n", ReadStatus::Malformed},
        {"negative face count", "3 -1\n0 0 0\n1 0 0\n0 1 0\n", ReadStatus::Malformed},
        {"more vertices announced than held", "5 0\n0 0 0\n1 0 0\n", ReadStatus::Malformed},
        {"huge counts", "2147483647 2147483647\n0 0 0\n", ReadStatus::Malformed},
        {"face cut short", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1\n", ReadStatus::Malformed},
        {"word among coordinates", "3 1\n0 0 0\n1 abc 0\n0 1 0\n0 1 2\n", ReadStatus::Malformed},
        {"number with trailing letters", "3 1\n0 0 0\n1 0 0\n0 1 0x\n0 1 2\n",
         ReadStatus::Malformed},
        {"real as index", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1.5 2\n", ReadStatus::Malformed},
        {"nan coordinate", "3 1\n0 0 0\nnan 0 0\n0 1 0\n0 1 2\n", ReadStatus::Malformed},
        {"coordinate beyond float", "3 1\n0 0 0\n1e300 0 0\n0 1 0\n0 1 2\n", ReadStatus::Malformed},
        {"index above V", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 4\n", ReadStatus::BadIndex},
        {"negative index", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 -1 2\n", ReadStatus::BadIndex},
        {"both 0 and V", "3 2\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n1 2 3\n", ReadStatus::BadIndex},
        {"index beyond 32 bits", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 99999999999\n",
         ReadStatus::BadIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeometryObj g;
        EXPECT_EQ(readMeshFile(write("bad.raw", c.content), g), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Writer

TEST_F(FilesTest, WriterLayoutAndRoundTrip) {
    // The input is one-based, since its largest index 4 equals the vertex count, while the
    // expected output is zero-based. The text therefore differs in the face lines, yet reading it
    // back gives the same geometry.
    GeometryObj g;
    ASSERT_EQ(
        readMeshFile(
            write("in.raw", "4 2\n0.1234567 2 -3\n1e-07 0 0\n0 1 0\n0 0 1\n1 2 3\n1 3 4\n"), g),
        ReadStatus::Ok);
    const QString out = dir.filePath("out.raw");
    QString error;
    ASSERT_TRUE(writeMeshFile(out, g, &error)) << error.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The exact text is compared, so a change in number format, separators or the final newline
    // fails here. 0.1234567 and 1e-07 must keep enough digits to give the same float when read
    // again.
    EXPECT_EQ(f.readAll().toStdString(),
              "4 2\n0.1234567 2 -3\n1e-07 0 0\n0 1 0\n0 0 1\n0 1 2\n0 2 3\n");
    GeometryObj back;
    ASSERT_EQ(readMeshFile(out, back), ReadStatus::Ok);
    EXPECT_EQ(back.nverts, 4);
    EXPECT_EQ(faces(back), faces(g));
    EXPECT_TRUE(SameElements(back.vertArray, g.vertArray, "vertArray"));
}

// What Save makes of a server result: a soup in the server's frame becomes a mesh
// with shared vertices in the opened file's coordinates.
TEST_F(FilesTest, SavedResultSharesVerticesInTheFileFrame) {
    // An anisotropic, off-centre surface: a jittered 5 x 3 grid far from the origin.
    const int nx = 5, ny = 3;
    // Plays the part of the opened file. The soup is derived from it below, and the saved mesh is
    // compared with it at the end.
    GeometryObj file;
    file.vertArray.length(3 * nx * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int v = j * nx + i;
            // The jitter is at most 0.04 against a grid step of 0.25, so no two vertices fall on
            // one position. Merging by position must then give back exactly the 15 grid vertices.
            file.vertArray[3 * v] = 1000.0f + 0.25f * i + 0.01f * ((v * 7) % 5);
            file.vertArray[3 * v + 1] = -40.0f + 0.1f * j;
            file.vertArray[3 * v + 2] = 0.03f * ((v * 3) % 4);
        }
    file.nverts = nx * ny;
    // The same frame is used in both directions: here to build the soup, and later by
    // meshForSaving to undo it.
    const UploadFrame frame = uploadFrameOf(file.vertArray, file.nverts);
    // The normalised grid as a soup of 2 (nx-1)(ny-1) triangles, every corner its own vertex.
    std::vector<int> tris;
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            // a is the cell's first corner, and both triangles share the diagonal from a to a + nx
            // + 1. With nx = 5, cell 0 gives 0 1 6 and 0 6 5, so neighbours run along a common
            // edge in opposite directions.
            const int a = j * nx + i;
            tris.insert(tris.end(), {a, a + 1, a + nx + 1, a, a + nx + 1, a + nx});
        }
    // The 4 x 2 cells give 16 triangles and so 48 corners. Each corner gets a vertex of its own,
    // which leaves no two triangles sharing an index.
    GeometryObj soup;
    soup.vertArray.length(static_cast<CORBA::ULong>(3 * tris.size()));
    soup.faceArray.length(static_cast<CORBA::ULong>(tris.size()));
    for (std::size_t c = 0; c < tris.size(); ++c) {
        // This is the forward transform, (p - centre) * factor, written out here so that the test
        // does not lean on the inverse it is checking.
        for (int k = 0; k < 3; ++k)
            soup.vertArray[3 * c + k] = static_cast<float>(
                (file.vertArray[3 * tris[c] + k] - frame.centre[k]) * frame.factor);
        soup.faceArray[c] = static_cast<CORBA::Long>(c);
    }
    soup.nverts = static_cast<CORBA::Long>(tris.size());
    soup.nfaces = static_cast<CORBA::Long>(tris.size() / 3);
    // The limits are taken over all three axes together. x is the widest, running from 1000 to
    // 1001.03, and centring puts it at -3 to 3. The narrower y and z lie inside that, so hi - lo
    // comes to 6 only if the frame both centres and scales.
    float lo = 1e9f, hi = -1e9f;
    for (CORBA::ULong i = 0; i < soup.vertArray.length(); ++i)
        lo = std::min(lo, soup.vertArray[i]), hi = std::max(hi, soup.vertArray[i]);
    ASSERT_NEAR(hi - lo, 6.0f, 1e-4f) << "the server's frame spans 6";

    const GeometryObj saved = meshForSaving(soup, frame);
    // The 48 soup corners must shrink to 15 vertices while the triangle count stays at 16. Both
    // are asserted because the loops below index by them.
    ASSERT_EQ(saved.nverts, nx * ny) << "corners at one position are one vertex";
    ASSERT_EQ(saved.nfaces, soup.nfaces);
    for (CORBA::Long t = 0; t < saved.nfaces; ++t)
        for (int k = 0; k < 3; ++k) {
            // Each corner is where the file had it, and keeps its place in the triangle.
            const int original = tris[3 * t + k];
            // Triangle order is kept, so corner k of saved triangle t can be compared directly
            // with entry 3t + k of tris. The two range checks come before v is used to index the
            // vertex array.
            const CORBA::Long v = saved.faceArray[3 * t + k];
            ASSERT_GE(v, 0);
            ASSERT_LT(v, saved.nverts);
            // x is allowed 2e-3, but y and z a tenth of that. Near 1000 neighbouring floats are
            // about 6e-5 apart, so the trip through the frame costs x more precision than the
            // smaller coordinates.
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(saved.vertArray[3 * v + d], file.vertArray[3 * original + d],
                            2e-3f * (d == 0 ? 1.0f : 0.1f));
        }
    // Every edge inside the grid is shared by two triangles: the mesh is connected.
    std::map<std::pair<int, int>, int> uses;
    for (CORBA::Long t = 0; t < saved.nfaces; ++t)
        for (int k = 0; k < 3; ++k) {
            const int a = saved.faceArray[3 * t + k], b = saved.faceArray[3 * t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    // Each cell accounts for three edges: one row edge, one column edge and its diagonal, 8 * 3 =
    // 24 in all. The 4 row edges and 2 column edges on the border that this includes have one
    // triangle each, which leaves 18.
    const int interior = (nx - 1) * (ny - 1) * 3 - (nx - 1) - (ny - 1);
    EXPECT_EQ(std::count_if(uses.begin(), uses.end(), [](const auto& e) { return e.second == 2; }),
              interior);

    // A point set keeps every point, only taken out of the frame.
    GeometryObj points = soup;
    // Without faces the same 48 positions count as a point set. Merging must not happen now,
    // although many of the points coincide.
    points.nfaces = 0;
    points.faceArray.length(0);
    EXPECT_EQ(meshForSaving(points, frame).nverts, soup.nverts);
    // A default-built frame has to leave coordinates as they are, which is what a caller without a
    // real frame relies on.
    EXPECT_EQ(meshForSaving(points, UploadFrame()).vertArray[0], soup.vertArray[0]);
}

TEST_F(FilesTest, WriterClampsCountsAndWritesLineSetsAsEmpty) {
    GeometryObj g;
    // Six floats hold two vertices, so the claimed 100 is cut to 2. The claimed 7 faces become 0
    // because the face array is empty. The header must show the reduced counts, or a reader would
    // look for data that is not there.
    g.vertArray.length(6);
    for (CORBA::ULong i = 0; i < 6; ++i) g.vertArray[i] = static_cast<float>(i);
    g.faceArray.length(0);
    g.nverts = 100;  // more than the array holds
    g.nfaces = 7;
    const QString out = dir.filePath("clamped.raw");
    // The error pointer may be null when the caller does not want the message.
    ASSERT_TRUE(writeMeshFile(out, g, nullptr));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "2 0\n0 1 2\n3 4 5\n");

    GeometryObj lines;
    // The format has no place for line segments, so a set of lines alone still counts as a
    // successful write and leaves a header with two zeros. The same path is written again, which
    // also shows that the earlier content is replaced.
    lines.lineArray.length(6);
    lines.nlines = 1;
    lines.nverts = 0;
    lines.nfaces = 0;
    ASSERT_TRUE(writeMeshFile(out, lines, nullptr));
    QFile f2(out);
    ASSERT_TRUE(f2.open(QIODevice::ReadOnly));
    EXPECT_EQ(f2.readAll().toStdString(), "0 0\n");
}

TEST_F(FilesTest, WriterReportsAFileThatCannotBeCreated) {
    GeometryObj g;
    g.nverts = 0;
    g.nfaces = 0;
    QString error;
    // The writer does not create parent folders: a path through folders that do not exist fails
    // and fills in the message. The second call fails for another reason, as the path is an
    // existing directory.
    EXPECT_FALSE(writeMeshFile(dir.filePath("no/such/folder/x.raw"), g, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(writeMeshFile(dir.path(), g, &error));
}

// ---------------------------------------------------------------------------
// Particle files

TEST_F(FilesTest, ThreeDimensionalParticles) {
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += std::to_string(i) + " " + std::to_string(2 * i) + " " + std::to_string(3 * i) +
               " 0.5\n";
    Particles p;
    ASSERT_EQ(readParticles3D(write("p.txt", ten), p), ReadStatus::Ok);
    ASSERT_EQ(p.records.size(), 10u);
    // The wire array holds the same records laid flat, four values each, so record r starts at 4r.
    // Entry 4 * 7 + 2 = 30 is the z of record 7, which is 3 * 7 = 21.
    ASSERT_EQ(p.wire.size(), 40u);
    EXPECT_EQ(p.records[7][0], 7.0f);
    EXPECT_EQ(p.records[7][1], 14.0f);
    EXPECT_EQ(p.records[7][2], 21.0f);
    EXPECT_EQ(p.records[7][3], 0.5f);
    EXPECT_EQ(p.wire[4 * 7 + 2], 21.0f);

    // A last record cut short by the end of the file still counts.
    ASSERT_EQ(readParticles3D(write("short.txt", "1 2 3 4\n5 6"), p), ReadStatus::Ok);
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[1], (std::array<float, 4>{5, 6, 0, 0}));

    // A file with nothing but a newline is a valid empty set. This format has no count in front,
    // so there is nothing to contradict.
    ASSERT_EQ(readParticles3D(write("empty.txt", "\n"), p), ReadStatus::Ok);
    EXPECT_TRUE(p.records.empty());
}

TEST_F(FilesTest, ThreeDimensionalReaderStopsAtAWord) {
    // A parser that fails on a word without moving past it can try the same spot for ever. The
    // time limit demands that the reader gives up promptly at "six" instead of retrying.
    const auto start = std::chrono::steady_clock::now();
    Particles p;
    EXPECT_EQ(readParticles3D(write("word.txt", "1 2 3 4\n5 six 7 8\n9 10 11 12\n"), p),
              ReadStatus::Malformed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(readParticles3D(dir.filePath("missing.txt"), p), ReadStatus::CannotOpen);
}

TEST_F(FilesTest, TwoDimensionalParticlesAreScaledForTheViewOnly) {
    Particles p;
    // A record here is x y radius after a count line. The wire array keeps those three values per
    // particle as read, while records hold four, with a zero z put in before the radius.
    ASSERT_EQ(readParticles2D(write("p.pts", "3\n0 0 1\n10 2 0.5\n5 1 2\n"), p), ReadStatus::Ok);
    ASSERT_EQ(p.records.size(), 3u);
    EXPECT_EQ(p.wire, (std::vector<float>{0, 0, 1, 10, 2, 0.5f, 5, 1, 2}));
    // Works in place and touches just the records. The second particle goes from (10, 2) with
    // radius 0.5 to ((10 - 5) * 0.6, (2 - 1) * 0.6) = (3, 0.6) with radius 0.3.
    scaleParticles2D(p.records);
    // cx = 5, cy = 1, s = 6 / 10 = 0.6
    const std::array<float, 4> expected[] = {
        {-3.0f, -0.6f, 0, 0.6f}, {3.0f, 0.6f, 0, 0.3f}, {0, 0, 0, 1.2f}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p.records[i][k], expected[i][k], 1e-6) << i << "," << k;
    EXPECT_EQ(p.wire[3], 10.0f) << "the server gets unscaled values";
}

TEST_F(FilesTest, TwoDimensionalZeroExtentsStayFinite) {
    struct Case {
        const char* what;
        std::vector<std::array<float, 4>> records;
        std::vector<std::array<float, 4>> expected;
    };
    // An axis without extent must not be divided by. With one x for all, y runs over 3, so the
    // factor is 6 / 3 = 2: y goes to -3 and 3 and the radii double. When neither axis has an
    // extent, the points are centred at 0 and the radii stay as they were.
    const Case cases[] = {
        {"one x for all", {{2, 0, 0, 1}, {2, 3, 0, 1}}, {{0, -3, 0, 2}, {0, 3, 0, 2}}},
        {"one y for all", {{0, 4, 0, 1}, {6, 4, 0, 1}}, {{-3, 0, 0, 1}, {3, 0, 0, 1}}},
        {"single particle", {{5, 7, 0, 2}}, {{0, 0, 0, 2}}},
        {"all on one spot", {{1, 1, 0, 1}, {1, 1, 0, 3}}, {{0, 0, 0, 1}, {0, 0, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto records = c.records;
        scaleParticles2D(records);
        for (size_t i = 0; i < records.size(); ++i)
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(std::isfinite(records[i][k]));
                EXPECT_NEAR(records[i][k], c.expected[i][k], 1e-6);
            }
    }
    // Coordinates beyond the starting minimum keep it: the minimum stays 1000000.
    std::vector<std::array<float, 4>> far = {{2000000, 0, 0, 1}, {3000000, 6, 0, 1}};
    // The search for the minimum starts at 1000000, so x values that are all larger never lower
    // it. This pins that behaviour, and changing the starting value would move the expected
    // numbers below.
    scaleParticles2D(far);
    // x runs from the kept 1000000 to 3000000: cx = 2000000, s = 6 / 2000000 (smaller than 6 / 6).
    EXPECT_NEAR(far[0][0], 0.0f, 1e-4);
    EXPECT_NEAR(far[1][0], 3.0f, 1e-4);
    // y runs from 0 to 6 with its middle at 3, and the factor is 3e-6, so the second point lands
    // at (6 - 3) * 3e-6 = 9e-6.
    EXPECT_NEAR(far[1][1], 9e-6f, 1e-9);
}

// An extent so small that 6 / extent overflows counts as no extent: the
// records are centred, not multiplied by infinity (which made them NaN).
TEST_F(FilesTest, TwoDimensionalDenormalExtentCountsAsNone) {
    Particles p;
    // 1e-40 is a denormal float, and 6 / 1e-40 = 6e40 lies beyond the largest float, about 3.4e38.
    // The centre is 5e-41, which puts the first particle at -5e-41.
    ASSERT_EQ(readParticles2D(write("d.pts", "2\n0 0 1\n1e-40 0 1\n"), p), ReadStatus::Ok);
    scaleParticles2D(p.records);
    for (const auto& r : p.records)
        for (float v : r) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(p.records[0][0], -5e-41f, 1e-42f);
    EXPECT_EQ(p.records[0][3], 1.0f) << "no scale: radius kept";

    // The other axis still chooses the factor.
    std::vector<std::array<float, 4>> mixed = {{0, 0, 0, 1}, {1e-40f, 3, 0, 1}};
    scaleParticles2D(mixed);
    EXPECT_NEAR(mixed[1][1], 3.0f, 1e-6);
    EXPECT_NEAR(mixed[0][3], 2.0f, 1e-6);

    // A finite factor that would make a radius infinite is not applied either.
    std::vector<std::array<float, 4>> wide = {{0, 0, 0, 1e30f}, {1e-30f, 0, 0, 1}};
    scaleParticles2D(wide);
    EXPECT_EQ(wide[0][3], 1e30f);
}

// Whatever finite records come in, finite records come out, and a scaled set
// spans at most 6 units. Coordinates drawn over the whole float range, with
// denormals, zeros and repeated values.
TEST_F(FilesTest, TwoDimensionalScalingKeepsRecordsFinite) {
    // The seed differs from run to run, so each run tries other values. The trace prints it with a
    // failure, and putting that number here repeats the run.
    const unsigned seed = static_cast<unsigned>(std::random_device{}());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto value = [&]() -> float {
        switch (rng() % 6) {
            case 0: return 0.0f;
            // 2 to the power -149 is the smallest positive float. With a multiplier up to 999 and
            // an exponent up to -142, every nonzero result stays in the denormal range.
            case 1:
                return std::ldexp(static_cast<float>(rng() % 1000),
                                  -149 + static_cast<int>(rng() % 8));
            case 2: return std::uniform_real_distribution<float>(-10, 10)(rng);
            default: {
                const float m = std::uniform_real_distribution<float>(-1, 1)(rng);
                // Exponents run from -125 to 124, so the difference of two such values stays below
                // 2 to the power 125 and is itself finite. The default branch takes three of the
                // six outcomes, so about half of the values come from here.
                return std::ldexp(m, static_cast<int>(rng() % 250) - 125);
            }
        }
    };
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::array<float, 4>> records(1 + rng() % 4);
        // The radius is made non-negative, as the file reader refuses negative ones. One to four
        // records per round makes single points and coinciding coordinates frequent.
        for (auto& r : records) r = {value(), value(), 0.0f, std::fabs(value())};
        const auto before = records;
        scaleParticles2D(records);
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (const auto& r : records) {
            for (float v : r) ASSERT_TRUE(std::isfinite(v)) << "round " << round;
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::min(lo[a], r[a]);
                hi[a] = std::max(hi[a], r[a]);
            }
        }
        // scaleParticles2D does not report whether it applied a factor, so a change in the first
        // radius serves as the sign. A round where that radius is 0 or the factor is 1 skips the
        // span check but still has its values tested for being finite.
        const bool scaled = records[0][3] != before[0][3];
        if (scaled) {
            // The small relative margin allows for rounding in the float arithmetic, which can put
            // the span slightly above 6.
            EXPECT_LE(std::max(hi[0] - lo[0], hi[1] - lo[1]), 6.0f * (1 + 1e-5f)) << round;
        }
    }
}

TEST_F(FilesTest, MalformedTwoDimensionalFilesAreRefused) {
    // The line structure counts, not just the number of values. "Records split across lines" holds
    // the right total of six numbers for two records, but as two and four per line. The triangle
    // mesh fails on its header, where the count must stand alone.
    const std::pair<const char*, const char*> cases[] = {
        {"negative count", "-2\n0 0 1\n"},
        {"count above records", "3\n0 0 1\n1 1 1\n"},
        {"record cut short", "2\n0 0 1\n1 1\n"},
        {"word", "2\n0 0 1\n1 x 1\n"},
        {"no header", ""},
        {"negative radius", "2\n0 0 1\n1 1 -1\n"},
        {"a triangle mesh", "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n"},
        {"records split across lines", "2\n0 0\n1 1 1 2\n"},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        Particles p;
        EXPECT_EQ(readParticles2D(write("bad.pts", content), p), ReadStatus::Malformed);
    }
}

// Files of another kind, and where each reader says it found the fault.
TEST_F(FilesTest, RefusalsNameTheLineAndWhatWasExpected) {
    const std::string mesh = "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 2\n";
    struct Case {
        const char* what;
        int reader;  // 0 mesh, 1 3-D particles, 2 2-D particles, 3 A-patch
        std::string content;
        int line;
        const char* expected;  // the start of what was expected
        const char* found;
    };
    const Case cases[] = {
        {"mesh as 3-D particles", 1, mesh, 1, "whole records x y z radius", "2 values"},
        {"negative 3-D radius", 1, "0 0 0 1\n1 1 1 -2\n", 2, "a radius that is not negative",
         "\"-2\""},
        {"word in 3-D particles", 1, "0 0 0 1\n\n1 x 1 1\n", 3, "a particle record", "\"x\""},
        {"mesh as 2-D particles", 2, mesh, 1, "the particle count alone", "2 values"},
        {"word among coordinates", 0, "3 1\n0 0 0\n1 0 0\n0 y 0\n0 1 2\n", 4,
         "the coordinates x y z of vertex 3 of 3", "\"y\""},
        {"triangle cut short", 0, "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1\n", 5,
         "the three vertex indices of triangle 1 of 1", "the end of the file"},
        {"0 and V both used", 0, "3 2\n0 0 0\n1 0 0\n0 1 0\n1 2 3\n0 1 2\n", 6,
         "indices from 1 to 3 only", "index 0"},
        {"A-patch index out of range", 3, "3 1\n0 0 0\n1 0 0\n0 1 0\n0 1 9 0\n", 5,
         "the three vertex indices of triangle 1 of 1, from 0 to 2", "\"9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Indexed by the reader number. The ending matters for the mesh reader, which refuses
        // other names before it looks at the content and would then report no line.
        const char* names[] = {"m.raw", "p.txt", "p.pts", "a.patch"};
        const QString file = write(names[c.reader], c.content);
        ReadProblem problem;
        GeometryObj g;
        Particles p;
        APatchFile a;
        const ReadStatus status = c.reader == 0   ? readMeshFile(file, g, &problem)
                                  : c.reader == 1 ? readParticles3D(file, p, &problem)
                                  : c.reader == 2 ? readParticles2D(file, p, &problem)
                                                  : readAPatchFile(file, a, &problem);
        EXPECT_NE(status, ReadStatus::Ok);
        EXPECT_EQ(problem.line, c.line);
        EXPECT_TRUE(problem.expected.startsWith(QString::fromLatin1(c.expected)))
            << problem.expected.toStdString();
        EXPECT_EQ(problem.found, QString::fromLatin1(c.found));
    }
}

// ---------------------------------------------------------------------------
// A-patch files

std::string polyRecord(int degree, float first) {
    // A polynomial of degree d over a triangle has (d + 1)(d + 2) / 2 coefficients: 1 for degree 0
    // and 3 for degree 1. The coefficients are written as first, first + 1 and so on, so a test
    // can tell which one landed where.
    const int n = (degree + 1) * (degree + 2) / 2;
    std::string s = "2 0 " + std::to_string(degree) + " " + std::to_string(n);
    for (int i = 0; i < n; ++i) s += " " + std::to_string(first + static_cast<float>(i));
    // The three corners of the triangle, two coordinates each: (0, 0), (1, 0) and (0, 1). Two
    // coordinates match the leading 2 of the record.
    s += " 0 0 1 0 0 1\n";
    return s;
}

std::string patchFile(bool withTriangles) {
    std::string s;
    // A triangle line holds three indices and a flag. The first has flag 0 and ends there. The
    // second has flag 1, so 18 numbers and a polynomial record follow it. The numbers count from 1
    // to 18, which makes each field's position readable from its value.
    if (withTriangles) {
        s += "3 2\n0 0 0\n1 0 0\n0 1 0\n";
        s += "0 1 2 0\n";
        s += "2 1 0 1";
        for (int i = 1; i <= 18; ++i) s += " " + std::to_string(i);
        s += " " + polyRecord(1, 100.0f);
    } else {
        s += "0 0\n";
    }
    // These 64 records are present even when there are no triangles. Record k holds the single
    // coefficient k, which exposes a record that is skipped or read twice.
    for (int k = 0; k < 64; ++k) s += polyRecord(0, static_cast<float>(k));
    s += "1 0 1 0 1 1 0 4 2 -5.000000 5.000000 10 0 2.000000 1 -1.000000 1.000000 1 0.010000 1 5\n";
    return s;
}

TEST_F(FilesTest, APatchFileFieldByField) {
    APatchFile f;
    ASSERT_EQ(readAPatchFile(write("a.patch", patchFile(true)), f), ReadStatus::Ok);
    EXPECT_EQ(f.numPts, 3);
    EXPECT_EQ(f.numTris, 2);
    ASSERT_EQ(f.tris.length(), 6u);
    // Entry 3 is the first index of the second triangle. It stays 2, as indices in this format are
    // taken as zero-based and never shifted.
    EXPECT_EQ(f.tris[3], 2);
    EXPECT_EQ(f.pts.length(), 9u);
    ASSERT_EQ(f.patches.length(), 2u);
    EXPECT_EQ(f.patches[0].good, 0);
    const NurbInfo& rec = f.patches[1];
    EXPECT_EQ(rec.good, 1);
    // The text has no value for edgeIndex: after the flag come the 18 numbers directly, and bn10
    // takes the first of them. The field must still come out as 0.
    EXPECT_EQ(rec.edgeIndex[0], 0);
    // The 18 numbers fill six vectors of three in this order: bn10, bn01, b1n0, b0n1, b10n, b01n.
    // So b1n0[1] is the eighth number and b0n1[2] the twelfth.
    EXPECT_EQ(rec.bn10[0], 1.0f);
    EXPECT_EQ(rec.bn01[0], 4.0f);
    EXPECT_EQ(rec.b1n0[1], 8.0f);
    EXPECT_EQ(rec.b0n1[2], 12.0f);
    EXPECT_EQ(rec.b10n[0], 13.0f);
    EXPECT_EQ(rec.b01n[2], 18.0f);
    EXPECT_EQ(rec.bezier.barydim, 2);
    EXPECT_EQ(rec.bezier.barydegree, 1);
    EXPECT_EQ(rec.bezier.coeffLen, 3);
    ASSERT_EQ(rec.bezier.coeff.length(), 3u);
    EXPECT_EQ(rec.bezier.coeff[2], 102.0f);
    ASSERT_EQ(rec.bezier.simplex.length(), 3u);
    EXPECT_EQ(rec.bezier.simplex[1].vertexLen, 2);
    EXPECT_EQ(rec.bezier.simplex[2].vertex[1], 1.0f);
    EXPECT_EQ(rec.bezier.hypercube.length(), 0u);

    ASSERT_EQ(f.polys.length(), 64u);
    EXPECT_EQ(f.polys[63].coeffLen, 1);
    EXPECT_EQ(f.polys[63].coeff[0], 63.0f);

    // The last line has 21 values: seven flags beginning with piecewise, then 14 numbers from
    // resolution to outFitDegree. nurb and fitWay have no value of their own in it, so their
    // checks cover what the reader sets by itself.
    const PatchFitInfo& info = f.info;
    EXPECT_FALSE(info.nurb);
    EXPECT_TRUE(info.piecewise);
    EXPECT_FALSE(info.boundCurve);
    EXPECT_TRUE(info.drawNormal);
    EXPECT_FALSE(info.isoPhote);
    EXPECT_TRUE(info.fitError);
    EXPECT_TRUE(info.saveMesh);
    EXPECT_FALSE(info.vertexColor);
    EXPECT_EQ(info.resolution, 4);
    EXPECT_EQ(info.power, 2);
    EXPECT_EQ(info.bgnIsoCurveValue, -5.0f);
    EXPECT_EQ(info.endIsoCurveValue, 5.0f);
    EXPECT_EQ(info.numOfIsoCurve, 10);
    EXPECT_EQ(info.projectMethod, 0);
    EXPECT_EQ(info.projectRadius, 2.0f);
    EXPECT_EQ(info.coloring, 1);
    EXPECT_EQ(info.bgnIsoSurfValue, -1.0f);
    EXPECT_EQ(info.endIsoSurfValue, 1.0f);
    EXPECT_EQ(info.numOfIsoSurf, 1);
    EXPECT_FLOAT_EQ(info.inFittingErr, 0.01f);
    EXPECT_EQ(info.inFittingDegree, 1);
    EXPECT_EQ(info.outFitDegree, 5);
    EXPECT_EQ(info.fitWay, 1);

    APatchFile empty;
    ASSERT_EQ(readAPatchFile(write("e.patch", patchFile(false)), empty), ReadStatus::Ok);
    EXPECT_EQ(empty.numTris, 0);
    EXPECT_EQ(empty.polys.length(), 64u);
}

TEST_F(FilesTest, PolynomialRecordWithTensorPart) {
    // Read in order: dimensions 1 and 1, degree 2, tensor degree 2.7, count 3, coefficients 1 2 3,
    // two simplex corners of one coordinate (0.5 and 0.25), then the knot pair -1 and 4. Reaching
    // the end of the stream shows that no value was left over.
    TokenStream in(QByteArray("1 1 2 2.7 3 1 2 3 0.5 0.25 -1 4"));
    BernPolyInfo p;
    ASSERT_TRUE(readBernPolyInfo(in, p));
    EXPECT_EQ(p.barydim, 1);
    EXPECT_EQ(p.tensordim, 1);
    ASSERT_EQ(p.tensordegree.length(), 1u);
    EXPECT_EQ(p.tensordegree[0], 2) << "truncated toward zero";
    EXPECT_EQ(p.coeffLen, 3);
    ASSERT_EQ(p.simplex.length(), 2u);
    EXPECT_EQ(p.simplex[0].vertex[0], 0.5f);
    EXPECT_EQ(p.simplex[1].vertex[0], 0.25f);
    ASSERT_EQ(p.hypercube.length(), 1u);
    EXPECT_EQ(p.hypercube[0].order, 2);
    EXPECT_EQ(p.hypercube[0].knote[0], -1.0f);
    EXPECT_EQ(p.hypercube[0].knote[1], 4.0f);
    EXPECT_TRUE(in.atEnd());

    // Dimension 0 still has 0 + 1 = 1 simplex corner, but one without coordinates, so the record
    // ends after its coefficient 7. p is reused, and the length of 1 shows that the earlier two
    // corners were replaced.
    TokenStream zero(QByteArray("0 0 0 1 7"));
    ASSERT_TRUE(readBernPolyInfo(zero, p));
    ASSERT_EQ(p.simplex.length(), 1u);
    EXPECT_EQ(p.simplex[0].vertex.length(), 0u);
}

TEST_F(FilesTest, MalformedAPatchFilesAreRefused) {
    const std::string good = patchFile(true);
    struct Case {
        const char* what;
        std::string content;
        ReadStatus expected;
    };
    // Each variant changes one spot in a valid file, so the refusal can come from that spot alone.
    // Index 3 with three vertices is out of range here, whereas a mesh file would take it as a
    // sign of one-based indices.
    std::string badIndex = good;
    badIndex.replace(badIndex.find("0 1 2 0\n"), 8, "0 1 3 0\n");
    std::string negativeCoeffs = good;
    // The searched text is the head of the first of the 64 records, with the six decimals
    // std::to_string writes. It is 16 characters long. If polyRecord's layout changes, find
    // returns npos and replace throws std::out_of_range, so these edits must change with it.
    negativeCoeffs.replace(negativeCoeffs.find("2 0 0 1 0.000000"), 16, "2 0 0 -1 0.000000");
    std::string hugeCoeffs = good;
    hugeCoeffs.replace(hugeCoeffs.find("2 0 0 1 0.000000"), 16, "2 0 0 999999999 0.000000");
    std::string negativeDim = good;
    negativeDim.replace(negativeDim.find("2 0 0 1 0.000000"), 16, "-2 0 0 1 0.000000");
    const Case cases[] = {
        {"index out of range", badIndex, ReadStatus::BadIndex},
        {"parameter line missing", good.substr(0, good.rfind("1 0 1 0 1 1 0")),
         ReadStatus::Malformed},
        {"negative coefficient count", negativeCoeffs, ReadStatus::Malformed},
        {"coefficient count beyond the file", hugeCoeffs, ReadStatus::Malformed},
        {"negative dimension", negativeDim, ReadStatus::Malformed},
        {"negative triangle count", "3 -1\n0 0 0\n1 0 0\n0 1 0\n", ReadStatus::Malformed},
        {"word instead of a number", "3 x\n", ReadStatus::Malformed},
        {"empty", "", ReadStatus::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        APatchFile f;
        EXPECT_EQ(readAPatchFile(write("bad.patch", c.content), f), c.expected);
    }
    APatchFile f;
    EXPECT_EQ(readAPatchFile(dir.filePath("missing.patch"), f), ReadStatus::CannotOpen);
}

// ---------------------------------------------------------------------------
// Files that once crashed a reader or were taken for valid: counts whose
// products overflow, found by hand and by fuzzing (tests/client/fuzz). Each
// must be refused cleanly, without a crash, an undefined operation or a huge
// allocation.

TEST(RefusedFiles, EveryKeptInputIsRefused) {
    // The build must define this macro as a string literal, because QStringLiteral takes nothing
    // else.
    const QString root = QStringLiteral(ORVEX_REFUSED_FILES_DIR);
    // The folder name decides which reader its files go to. A new input therefore belongs in the
    // folder of the reader that has to refuse it, with a name that reader accepts.
    const std::pair<const char*, std::function<ReadStatus(const QString&)>> readers[] = {
        {"mesh",
         [](const QString& f) {
             GeometryObj g;
             return readMeshFile(f, g);
         }},
        {"particles3d",
         [](const QString& f) {
             Particles p;
             return readParticles3D(f, p);
         }},
        {"particles2d",
         [](const QString& f) {
             Particles p;
             return readParticles2D(f, p);
         }},
        {"apatch",
         [](const QString& f) {
             APatchFile a;
             return readAPatchFile(f, a);
         }},
    };
    int files = 0;
    for (const auto& [folder, read] : readers) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder), QDir::Files);
        while (it.hasNext()) {
            const QString file = it.next();
            SCOPED_TRACE(file.toStdString());
            const ReadStatus status = read(file);
            // CannotOpen, NameTooShort or Unsupported would mean that the content was never
            // parsed, so those answers count as failures too.
            EXPECT_TRUE(status == ReadStatus::Malformed || status == ReadStatus::BadIndex)
                << static_cast<int>(status);
            ++files;
        }
    }
    // Iterating over a folder that does not exist yields no files and no error, so without this
    // count a wrong path would pass.
    EXPECT_GE(files, 7) << "the fixtures are missing";
}

// ---------------------------------------------------------------------------
// The sample files under data/ open in the readers the client uses for them.
// The surfaces are checked as closed, consistently oriented outward meshes of
// the right genus and volume.

struct SurfaceFacts {
    int euler;      // V - E + F
    double volume;  // enclosed by the outward-oriented triangles
    // Relative, as the test multiplies it by the volume: 0.05 on a volume of about 14.2 allows a
    // difference of about 0.71.
    double tolerance;
};

// Every edge used once in each direction: closed and consistently oriented.
// Returns the number of edges, or -1 when that does not hold.
int orientedEdges(const GeometryObj& g) {
    // Keys are directed edges. Two neighbours with the same orientation run along their common
    // edge in opposite directions, so 1-2 in one triangle needs 2-1 in the other. A count above 1
    // means a flipped neighbour or more than two triangles at that edge.
    std::map<std::pair<int, int>, int> uses;
    for (int f = 0; f < g.nfaces; ++f)
        for (int k = 0; k < 3; ++k)
            ++uses[{g.faceArray[3 * f + k], g.faceArray[3 * f + (k + 1) % 3]}];
    for (const auto& [edge, n] : uses) {
        const auto back = uses.find({edge.second, edge.first});
        if (n != 1 || back == uses.end() || back->second != 1) return -1;
    }
    // Each edge is in the map once per direction, hence the half. A mesh without faces gives 0,
    // which the caller's check for more than 0 refuses as well.
    return static_cast<int>(uses.size() / 2);
}

double enclosedVolume(const GeometryObj& g) {
    // Adds the signed volumes of the tetrahedra between the origin and each triangle, p0 . (p1 x
    // p2) / 6. For a closed mesh the parts outside the surface cancel, wherever the origin lies,
    // so the result means something only after orientedEdges has succeeded. The products are
    // formed in double, as the block is checked to 1e-9.
    double v = 0;
    for (int f = 0; f < g.nfaces; ++f) {
        const float* p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = &g.vertArray[3 * static_cast<CORBA::ULong>(g.faceArray[3 * f + k])];
        v += (double(p[0][0]) * (double(p[1][1]) * p[2][2] - double(p[1][2]) * p[2][1]) -
              double(p[0][1]) * (double(p[1][0]) * p[2][2] - double(p[1][2]) * p[2][0]) +
              double(p[0][2]) * (double(p[1][0]) * p[2][1] - double(p[1][1]) * p[2][0])) /
             6.0;
    }
    return v;
}

TEST(SampleData, EverySampleOpensInItsReader) {
    const QString data = QStringLiteral(ORVEX_DATA_DIR);
    const double pi = 3.14159265358979323846;
    // sphere: level-3 icosphere inscribed in the unit sphere; torus: 36 x 16
    // polygon approximation of R = 2, r = 0.6; block: 2 x 1 x 1 exactly.
    const std::map<QString, SurfaceFacts> surfaces = {
        {QStringLiteral("sphere.raw"), {2, 4.0 / 3.0 * pi, 0.04}},
        {QStringLiteral("torus.raw"), {0, 2 * pi * pi * 2.0 * 0.36, 0.05}},
        {QStringLiteral("block.raw"), {2, 2.0, 1e-9}},
    };
    int meshes = 0, pointSets = 0, particles3 = 0, particles2 = 0;
    QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString name = QFileInfo(file).fileName();
        SCOPED_TRACE(file.toStdString());
        // The folder is tested before the ending because ".pts" has two meanings: a point set
        // under Tri_raw, and 2-D particles elsewhere. Files outside that folder that do not end in
        // ".txt" go to the 2-D reader.
        if (file.contains(QStringLiteral("/Tri_raw/"))) {
            GeometryObj g;
            ASSERT_EQ(readMeshFile(file, g), ReadStatus::Ok);
            ASSERT_GT(g.nverts, 0);
            if (name.endsWith(QStringLiteral(".pts"))) {
                EXPECT_EQ(g.nfaces, 0);
                ++pointSets;
                continue;
            }
            ++meshes;
            const auto facts = surfaces.find(name);
            // A new surface needs an entry in the table above, or the test stops here.
            ASSERT_NE(facts, surfaces.end()) << "a sample surface without expectations";
            const int edges = orientedEdges(g);
            // This has to pass before the next two checks, since -1 is not an edge count and the
            // volume of an open mesh has no meaning.
            ASSERT_GT(edges, 0) << "not closed or not consistently oriented";
            // A torus of 36 x 16 quads split in two has 576 vertices, 1728 edges and 1152
            // triangles: 576 - 1728 + 1152 = 0.
            EXPECT_EQ(g.nverts - edges + g.nfaces, facts->second.euler);
            EXPECT_NEAR(enclosedVolume(g), facts->second.volume,
                        facts->second.tolerance * facts->second.volume)
                << "a negative volume means inward-facing triangles";
        } else if (name.endsWith(QStringLiteral(".txt"))) {
            Particles p;
            ASSERT_EQ(readParticles3D(file, p), ReadStatus::Ok);
            EXPECT_EQ(p.records.size(), 64u);
            for (const auto& r : p.records) EXPECT_GT(r[3], 0.0f);
            ++particles3;
        } else {
            Particles p;
            ASSERT_EQ(readParticles2D(file, p), ReadStatus::Ok);
            EXPECT_EQ(p.records.size(), 64u);
            for (const auto& r : p.records) EXPECT_GT(r[3], 0.0f);
            ++particles2;
        }
    }
    // Exact counts catch both a missing data folder, which would leave the loop without files, and
    // a sample that went to the wrong branch. They must be updated when a sample is added or
    // removed.
    EXPECT_EQ(meshes, 3);
    EXPECT_EQ(pointSets, 1);
    EXPECT_EQ(particles3, 1);
    EXPECT_EQ(particles2, 1);
}

}  // namespace
