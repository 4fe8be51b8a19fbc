// Checksums of everything the upload and the normal estimation produce, on a
// fixed set of surfaces: the state they leave, the printed lines and the
// output geometry a client fetches. The expected values were taken from the
// straightforward implementation; a faster one must reproduce them bit for bit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "surface/LorqDecimation.h"
#include "surface/SharpEdges.h"
#include "surface/TeldDecimation.h"
#include "surface/VertexNormals.h"
#include "tests/support/BitDigest.h"
#include "tests/support/GeometryOutputDigest.h"
#include "tests/surface/SurfaceTestSupport.h"

using namespace orvex;

namespace {

// The adjacency of the uploaded triangles as the state holds it, or, for the
// parts no request has built yet, as the first request that reads them
// builds them: made aside, so that the state stays as the scenario left it.
struct UploadedAdjacency {
    // Every member except triangles stays empty while the state has no normals, because
    // AdjacencyForDigest returns before it fills them.
    std::vector<int> facevalence, edgevalence;
    VertexLists vertex_triangles, vertex_rings;
    std::vector<TriangleRecord> triangles;  // with their neighbour slots
};

// Works on copies: a part the state has already built is taken over, and a missing one is built
// into the copy from the uploaded triangles. The digest therefore doesn't depend on when a part
// gets built, and taking it doesn't change what the next step of a scenario starts from.
UploadedAdjacency AdjacencyForDigest() {
    const SurfaceStateRecord& s = SurfaceState;
    using Parts = UploadedAdjacencyParts;
    UploadedAdjacency a;
    // Copied before the early return because StateDigest walks these records in every state,
    // including one that has only been uploaded.
    a.triangles = s.triangle_records;
    // Without normals nothing is built: the neighbour slots stay as the uploaded records hold
    // them, and StateDigest leaves the valences and lists out.
    if (s.MeshState < kMeshNormals) return a;
    const bool lists = s.uploaded_adjacency.has(Parts::kTriangleLists);
    // These two are copied even when the flag is unset; the build below then fills the copies
    // anew.
    a.facevalence = s.facevalence;
    a.vertex_triangles = s.vertex_triangles;
    if (!lists)
        BuildVertexTriangles(s.triangle_records, s.origin_vertex, s.origin_tri, a.vertex_triangles,
                             a.facevalence);
    a.edgevalence = s.edgevalence;
    a.vertex_rings = s.vertex_rings;
    // The rings are built from the copy's triangle lists and valences, not the state's, so this
    // has to come after the lists are complete.
    if (!s.uploaded_adjacency.has(Parts::kRings))
        BuildVertexRings(s.triangle_records, s.origin_vertex, a.vertex_triangles, a.facevalence,
                         a.vertex_rings, a.edgevalence);
    // Writes the neighbour slots into a.triangles, so the records in the state keep theirs. It
    // needs the triangle lists and facevalence from above, but not the rings.
    if (!s.uploaded_adjacency.has(Parts::kNeighbours))
        BuildTriangleNeighbours(a.triangles, s.origin_tri, a.facevalence, a.vertex_triangles);
    return a;
}

// The uploaded surface and everything derived from it (not the decimated one).
uint64_t StateDigest() {
    const SurfaceStateRecord& s = SurfaceState;
    // Taken once, before hashing starts. The triangles and lists below are read from it, while
    // vertices, split normals and corner indices come straight from the state.
    const UploadedAdjacency adjacency = AdjacencyForDigest();
    Digest d;
    d.value(s.MeshState);
    d.value(s.origin_vertex);
    d.value(s.origin_tri);
    d.value(s.current_tri);
    d.value(s.normals_given);
    for (std::size_t i = 0; i < s.vertex_records.size(); ++i) {
        const VertexRecord& v = s.vertex_records[i];
        d.value(v.coord);
        d.value(v.normal);
        // The vertex's split normals as a list: their number of floats, then the floats.
        const int vertex = static_cast<int>(i);
        // Three floats per split normal, so a vertex with 2 of them adds the number 6 and then 24
        // bytes. The number is hashed even when it is zero, which ties the floats to their vertex:
        // a normal that moved to the next vertex would change the digest.
        const std::size_t floats = 3 * static_cast<std::size_t>(s.split_normals.count(vertex));
        d.value(floats);
        // A vertex without split normals can have a null of(), as the sharp-edge tests expect
        // after an upload, so no bytes are read for it.
        if (floats > 0) d.bytes(s.split_normals.of(vertex), floats * sizeof(float));
    }
    for (std::size_t i = 0; i < adjacency.triangles.size(); ++i) {
        const TriangleRecord& t = adjacency.triangles[i];
        d.value(t.v);
        // Comes from the copy, so the slots are filled here once normals exist, even if no request
        // has needed them yet.
        d.value(t.neighbour);
        float centroid[3];
        UploadedCentroid(t, centroid);
        d.value(centroid);
        d.value(t.normal);
        int corner_normal[3];
        // Read corner by corner through at() instead of hashing the table's storage. A table that
        // holds nothing stands for -1 at every corner, and this way it gives the same digest as
        // one that spells those values out.
        for (int k = 0; k < 3; ++k) corner_normal[k] = s.corner_normals.at(i, k);
        d.value(corner_normal);
    }
    // Tests for equality, where AdjacencyForDigest only tests for a lower state. In a later state,
    // such as the one after a decimation, the lists are left out while the neighbour slots above
    // are still hashed.
    if (s.MeshState == kMeshNormals) {
        d.array(adjacency.facevalence);
        d.array(adjacency.edgevalence);
        for (const auto& l : adjacency.vertex_triangles.lists()) d.array(l);
        for (const auto& l : adjacency.vertex_rings.lists()) d.array(l);
    }
    return d.result();
}

// What getGeometryObject hands to a client: the used part of every array.
uint64_t OutputDigest() {
    Digest d;
    AddGeometryOutput(d, *GetGeometryOutput());
    return d.result();
}

// One step of a scenario and the digest of what it printed, left in the state
// and left in the output.
uint64_t Step(const std::function<void()>& body) {
    Digest d;
    // The body runs here, inside the capture, so the two digests below see the state it left. The
    // order of text, state and output is part of the recorded values.
    d.text(StdoutOf(body));
    d.value(StateDigest());
    // Whatever fetching the output prints is captured and dropped, so it neither enters the digest
    // nor clutters the log. The state was hashed one line earlier, so a change that the fetch
    // makes to the state shows up only in the next step.
    std::string ignored = StdoutOf([&] { d.value(OutputDigest()); });
    // One value covers all three parts: a mismatch tells which step differs, but not whether the
    // text, the state or the output caused it.
    return d.result();
}

// make is a plain function pointer, so the lambdas in the table can't capture anything, and a mesh
// is built only when its test runs.
struct Fixture {
    const char* name;
    TestMesh (*make)();
};

// The extra point comes last and no face refers to it, so the highest-numbered vertex has no
// triangles. This exercises zero valences and empty lists.
TestMesh Isolated() {
    TestMesh m = Octahedron();
    m.points.insert(m.points.end(), {0.2f, 0.3f, 0.1f});
    return m;
}

// An entry's position is the test parameter and also selects its row in kExpected. Both tables
// must keep the same order; inserting a fixture in only one of them shifts every later comparison.
const Fixture kFixtures[] = {
    {"octahedron", [] { return Octahedron(); }},
    {"isolated_vertex", Isolated},
    {"noisy_sphere", [] { return WithNoise(Icosphere(3), 0.3f, 7u); }},
    {"jittered_sphere", [] { return JitteredOnSphere(Icosphere(4), 0.4f, 11u); }},
    {"creased_cube", [] { return CreasedCube(6); }},
    {"anisotropic_torus", [] { return Stretched(Torus(40, 12, 2.0f, 0.5f), 1.0f, 0.05f, 3.0f); }},
    {"far_one_based",
     [] { return WithIndexOffset(Transformed(Icosphere(2), 1e-3f, 5e4f, -2e4f, 7.0f), 1); }},
    {"half_flipped", [] { return WithAlternateFacesReversed(Icosphere(3)); }},
    {"open_grid", [] { return WithNoise(OpenGrid(30, 20), 0.2f, 3u); }},
    {"cone_fans", [] { return ConeFan(40, 0.5f); }},
    {"centroid_splits", [] { return WithCentroidSplits(Icosphere(3), 0.3f, 0.2f, 5u); }},
    {"repeated_faces", [] { return WithRepeatedFaces(Icosphere(2), 12); }},
    {"fins", [] { return WithFins(CreasedCube(3), 10); }},
    {"bow_tie", [] { return BowTie(Icosphere(2), 0); }},
    {"moebius", [] { return MoebiusBand(30, 4); }},
    {"two_components", [] { return TwoOctahedra(); }},
    {"large_noisy", [] { return WithNoise(Icosphere(5), 0.3f, 13u); }},
};

// Every scenario's digests, in a fixed order; the expected table holds one
// string per fixture.
std::string Scenario(const TestMesh& mesh) {
    std::string out;
    auto add = [&](uint64_t v) {
        // Sixteen hex digits, a space and the terminator take 18 bytes. The zero padding gives
        // each digest the same width of 17 characters.
        char b[24];
        std::snprintf(b, sizeof b, "%016llx ", static_cast<unsigned long long>(v));
        out += b;
    };
    // Each method after a fresh upload.
    for (int method : {0, 1, 2}) {
        // Clearing first lets each method start from nothing. The upload's digest must therefore
        // be identical each time, which is why columns 1, 3, 5 and 7 of every expected row agree.
        ClearSurfaceState();
        add(Step([&] { UploadTestMesh(mesh); }));
        add(Step([&] { ComputeNormals(method); }));
    }
    // The methods one after another on one upload, crease markings between
    // them, decimations, and normals again on the uploaded surface.
    ClearSurfaceState();
    // From here on nothing is cleared, so each digest also depends on what earlier steps left
    // behind. Reordering or removing a step changes the ones after it.
    add(Step([&] { UploadTestMesh(mesh); }));
    add(Step([&] { ComputeNormals(2); }));
    // Must match the digest of method 0 after a fresh upload: column 9 equals column 2 in every
    // row, so method 2 may leave no trace.
    add(Step([&] { ComputeNormals(0); }));
    // The angle is measured between the faces, so 120 marks edges where the normals turn by more
    // than 60 degrees, and the later call with 100 only those beyond 80. A turn of 70 degrees is
    // marked here and not there.
    add(Step([&] { MarkSharpEdges(120.0f); }));
    add(Step([&] { ComputeNormals(1); }));
    add(Step([&] { RunLorqDecimation(2, 30.0f, 20.0f, 10.0f, 0, 0, 3, 0, 0); }));
    // Follows a decimation, after which the adjacency may describe the decimated surface; the
    // marking has to work on the uploaded one again. With the smaller angle it also resets corners
    // while split normals of vertices that no longer have a crease stay.
    add(Step([&] { MarkSharpEdges(100.0f); }));
    add(Step([&] { ComputeNormals(0); }));
    add(Step([&] { ComputeNormals(2); }));
    // Set before the call so that the shuffle repeats from run to run; without a fixed seed the
    // recorded digest could not be relied on.
    setenv("ORVEX_TELD_SEED", "7", 1);  // its visiting order is shuffled
    add(Step([&] { RunTeldDecimation(2, 0.05f, 0.1f, 30.0f, 0, 0); }));
    // Removed at once so that later scenarios in the same process don't inherit the seed.
    unsetenv("ORVEX_TELD_SEED");
    add(Step([&] { ComputeNormals(1); }));
    // Supplied normals, and an upload over an existing surface.
    add(Step([&] { UploadTestMesh(mesh, 6); }));
    add(Step([&] { ComputeNormals(1); }));
    return out;
}

// Each row holds 19 digests in the order of the add calls in Scenario: six from the loop, then
// thirteen from the long sequence. Adjacent literals join into one string, so only the last piece
// of a row takes a comma; one missing there would merge two rows. The trailing space belongs to
// the value, since Scenario writes one after every digest.
const char* const kExpected[] = {
    // octahedron
    "03f1270e2967b50f 9e727f6b2dc6a231 03f1270e2967b50f 1ffc5d14df7f598e 03f1270e2967b50f "
    "b117d3d55e3b7d8b 03f1270e2967b50f b117d3d55e3b7d8b 9e727f6b2dc6a231 1b645403557a9114 "
    "ea164e55445ab022 3ec903c6710b10af d7aa368eb9e1b9e0 d12c28d68f800685 6789ce9572b9ed87 "
    "fb197f1372bdfa3d a0d1b334f79733e5 2de55fbaa60a662f da626f504ff00cd0 ",
    // isolated_vertex
    "0a34913d7373e20e 3f8481eee33e9d48 0a34913d7373e20e 63b2e6d24cf4fec5 0a34913d7373e20e "
    "92cc8de6f46f32c2 0a34913d7373e20e 92cc8de6f46f32c2 3f8481eee33e9d48 5b71d88087c06cb3 "
    "16a5ece44b82ce96 6c7662a7355891be e2132fedd080f795 94d751667eba20d3 24acc709d65abeb9 "
    "fbe28d078c26c999 a9eb8d6d2ea1b0d0 375780c3fa9b22e8 3ad5b6f1127e756f ",
    // noisy_sphere
    "cc13f6885dd93182 480c6a311b32d169 cc13f6885dd93182 9c8a65270428fe1c cc13f6885dd93182 "
    "02eac59f3aaa8c62 cc13f6885dd93182 02eac59f3aaa8c62 480c6a311b32d169 4706399acc225958 "
    "2eb21952415fad4e 399537481c9144cc f8e2cf1652e12e41 9fbab17fbd695bd5 0b5e7e4b0c1e09d2 "
    "d51eca05da21b9fc 581f21b22fb0ed04 c6f1d3cc77fec120 08ec79e5a5112bdf ",
    // jittered_sphere
    "0a9d23c440663cd7 08fb495df274b604 0a9d23c440663cd7 e416edb05c075500 0a9d23c440663cd7 "
    "a5bbb1e7b75e54dd 0a9d23c440663cd7 a5bbb1e7b75e54dd 08fb495df274b604 08fb495df274b604 "
    "e416edb05c075500 ff5985f9e43a26ce 14a4913f6c867a62 08fb495df274b604 a5bbb1e7b75e54dd "
    "40ed4563e2ff3b1b e416edb05c075500 f4a47a29370d63fa dc30495e5515837d ",
    // creased_cube
    "cb06e926d11868db 4519530659a84d60 cb06e926d11868db 554b54bbe809646d cb06e926d11868db "
    "2ab6149d19f86f7b cb06e926d11868db 2ab6149d19f86f7b 4519530659a84d60 5b72e18cd46da5e8 "
    "5f17a8855ddd22b3 85c9ddaed89b1896 41a53a7e9b028d66 e3823c32e57fd1ee 6f87cf8c865b1d2e "
    "b42d67d50304ddaf 5f17a8855ddd22b3 193a187889ff7060 b38143ab5740e662 ",
    // anisotropic_torus
    "e44059432951e322 86f8a8e660d43765 e44059432951e322 ba6484165403f382 e44059432951e322 "
    "40323341875b6ec4 e44059432951e322 40323341875b6ec4 86f8a8e660d43765 336f7e0edddc5692 "
    "fcdc8566105b09ba 21cc17bc46dc5f16 c1cd5b7e22ed9c14 4a0b21b52412f5e1 00a3732e92a5d549 "
    "1e5d27608b7167bc fcdc8566105b09ba 6e82e109249e53ba 1d95fa4f82acf028 ",
    // far_one_based
    "9ef7f2ad22c4da46 6e215abdb06d056d 9ef7f2ad22c4da46 0922a919651a6b89 9ef7f2ad22c4da46 "
    "194048249fceb6a9 9ef7f2ad22c4da46 194048249fceb6a9 6e215abdb06d056d d262213123efff74 "
    "0922a919651a6b89 093b1d92527919b8 79f452e274d1890b 6e215abdb06d056d 194048249fceb6a9 "
    "41a8d969f2377622 0922a919651a6b89 1e6783435428aae3 f6506bbdcfcf36d4 ",
    // half_flipped
    "91dc04848fce6451 548d3507fa8f23d3 91dc04848fce6451 dc47dafd312d8604 91dc04848fce6451 "
    "f6ac894e0f42c51d 91dc04848fce6451 f6ac894e0f42c51d 548d3507fa8f23d3 548d3507fa8f23d3 "
    "dc47dafd312d8604 6297b66ef0a3bffa 4cd50c14d27992f7 548d3507fa8f23d3 f6ac894e0f42c51d "
    "19981637d581fbd4 dc47dafd312d8604 4136a697a1e03006 a13993977aacf313 ",
    // open_grid
    "9b5bdd48f53a2cfd 176b6b4ea1ca5a48 9b5bdd48f53a2cfd b47a1f63158fb71e 9b5bdd48f53a2cfd "
    "bc8e23357fdba75c 9b5bdd48f53a2cfd bc8e23357fdba75c 176b6b4ea1ca5a48 fb83ac8994f1ed04 "
    "f06928951533b932 6a4dc3fba346df83 8e54b6597d4b766e 59095084e2e0cc36 34a42b9996ccd339 "
    "f1dfa70950417f08 295916dc25deff17 5ae0a27eb5230849 35ed287c5c213678 ",
    // cone_fans
    "e9ce0ec4912c849c 995b2fc2b5649ea8 e9ce0ec4912c849c c631fd90e7767bb8 e9ce0ec4912c849c "
    "7aa49ee7ed8e58fc e9ce0ec4912c849c 7aa49ee7ed8e58fc 995b2fc2b5649ea8 995b2fc2b5649ea8 "
    "c631fd90e7767bb8 8ed2e24c91749e8b 315f4686c5da4984 995b2fc2b5649ea8 7aa49ee7ed8e58fc "
    "4ca11b3e823880b7 c631fd90e7767bb8 187ee0242cde0ffa c0d409ebf709212b ",
    // centroid_splits
    "de84f5dc114683be 310a64dac10ca545 de84f5dc114683be 587c491f00afb0ff de84f5dc114683be "
    "40d64b5382fada13 de84f5dc114683be 40d64b5382fada13 310a64dac10ca545 67c39082c29922f5 "
    "0c43b98a7753c632 b327c5753fb61a1b a055d4ba1a3948c6 e8d97e4c420d7d98 2dcd1ed8cdc70ec4 "
    "a8400f5b59c0190f b4c421facef9cde2 7a2125a2568572c4 3245bb23b2c8a73d ",
    // repeated_faces
    "0e013f964e706dd4 67309da451e48866 0e013f964e706dd4 cb790e24cde331d8 0e013f964e706dd4 "
    "fe90ff7a980aa906 0e013f964e706dd4 fe90ff7a980aa906 67309da451e48866 233ed32131c8760b "
    "baaa14f8873f2045 e09f5b64dfb8f13e 1fea5b33c3e7f8e7 0290009cdd0c007a ecb5114ef5ce5c25 "
    "4f97f0a3d7a45bbc baaa14f8873f2045 d82e6ea3c7bba231 cec0f72f80adcec2 ",
    // fins
    "0b80b85f5d546679 f36287e205cb8aac 0b80b85f5d546679 6a7d6269fb7bd060 0b80b85f5d546679 "
    "0e9fbd8ba0d24136 0b80b85f5d546679 0e9fbd8ba0d24136 f36287e205cb8aac 3b06c2ed4d9fb6c6 "
    "21f9c22503bcfa90 ed9a173883d3967a c1ea1423eee9af5e b5f1532c639ada66 69bc38278523c270 "
    "e735d15a331c35dd eb0c3663f4333f59 71d5fa7f6c40c391 ceea4f8ab0641b96 ",
    // bow_tie
    "f3ee7837e0ec0011 96650cd87758137e f3ee7837e0ec0011 022a09466c7f805d f3ee7837e0ec0011 "
    "3a689edce7227740 f3ee7837e0ec0011 3a689edce7227740 96650cd87758137e ad465e9aa424007a "
    "022a09466c7f805d 5289a83761f7fbed 5c27fbe665527b86 96650cd87758137e 3a689edce7227740 "
    "e739f4cf2aefe922 022a09466c7f805d 468555a8ef179977 59f83483d229ad63 ",
    // moebius
    "2794db8b8c4d4f89 36e0725ad5819114 2794db8b8c4d4f89 b3867115e9aa4579 2794db8b8c4d4f89 "
    "a61b43dd0d0c4832 2794db8b8c4d4f89 a61b43dd0d0c4832 36e0725ad5819114 94e131a3db7bf1e0 "
    "bd0f815cd3be8ea8 747462669de2861f 522b1741c7449ac8 4c12570242231734 5ca4a33a11134cba "
    "2068ca0946d5676c bd0f815cd3be8ea8 6e04d479465cfe6a 8879ba1616252713 ",
    // two_components
    "46e705abbd19dce6 8cdcdd8c00a27c9e 46e705abbd19dce6 edc10c52ed537a4e 46e705abbd19dce6 "
    "28514c9837d3ae43 46e705abbd19dce6 28514c9837d3ae43 8cdcdd8c00a27c9e 4926f605f2f0f4fc "
    "369dfea9229fe61d 0f534422b39a91eb 29c871ef89d84a52 671ef6849e20aa61 81c6a5299d5be798 "
    "ecb2af1630b3dade a5bb413970b9edf5 a62e82c50798dcca e8a5160ff5f537b5 ",
    // large_noisy
    "5b4b0fe908543bf4 689a26f4889ad697 5b4b0fe908543bf4 fb009e46fdf8124b 5b4b0fe908543bf4 "
    "f15ae79823a642dc 5b4b0fe908543bf4 f15ae79823a642dc 689a26f4889ad697 636ba62c4319eeb6 "
    "f2f94e0efd05ae32 38a3570e3f593845 e16c7570d32272f1 5da72ba1a341d2c5 1683dc4360a9fdfd "
    "51aafa4490e86184 74b0a2256e3dac98 4067e3bc98e1ba2d c07622c03e328f09 ",
};

// The parameter is an index into kFixtures, so each surface becomes a test of its own and can be
// run or fail separately.
class ResultChecksums : public SurfaceTest, public testing::WithParamInterface<int> {};

TEST_P(ResultChecksums, MatchTheRecordedOnes) {
    const Fixture& f = kFixtures[GetParam()];
    const std::string got = Scenario(f.make());
    // Taken from the expected table, not from kFixtures, so that a fixture added without a row
    // doesn't read past the end of the table.
    const std::size_t count = sizeof kExpected / sizeof kExpected[0];
    const std::string want =
        static_cast<std::size_t>(GetParam()) < count ? kExpected[GetParam()] : "";
    // The message prints the result as a quoted literal with its comma, in the form of a kExpected
    // row. The position of the first differing digest names the step: the 12th, for example, is
    // RunLorqDecimation.
    EXPECT_EQ(got, want) << f.name << ": \"" << got << "\",";
}

// The upper bound is exclusive: 17 fixtures give the parameters 0 to 16, and a new entry is picked
// up without a change here.
INSTANTIATE_TEST_SUITE_P(Surfaces, ResultChecksums,
                         testing::Range(0,
                                        static_cast<int>(sizeof kFixtures / sizeof kFixtures[0])),
                         [](const testing::TestParamInfo<int>& i) {
                             // The fixture's name becomes part of the test's name, so googletest
                             // needs it to be unique and made of letters, digits and underscores
                             // only.
                             return std::string(kFixtures[i.param].name);
                         });

}  // namespace
