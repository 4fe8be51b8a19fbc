// Both decimations on a fixed set of surfaces and parameters, every output
// compared bit for bit with checksums recorded from a reference build: the
// "tmp" file, the output geometry, the decimated records of SurfaceState, the
// rest of SurfaceState (vertex records, uploaded triangles, adjacency) and
// everything printed on stdout and stderr. Work on the decimations' speed must
// leave every one of them as it is. The runs follow each other on one surface,
// so the rebuild of the adjacency at MeshState 3 is part of what is checked.
// A failure prints the row as the table holds it.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "surface/LorqDecimation.h"
#include "surface/SharpEdges.h"
#include "surface/TeldDecimation.h"
#include "tests/surface/DecimationChecksum.h"
#include "tests/surface/DecimationTestSupport.h"

using namespace orvex;

namespace {

using DecimationChecksums = DecimationTest;

struct Surface {
    const char* name;
    std::function<TestMesh()> mesh;
    float crease_degrees;  // > 0: sharp edges marked (split normals) before decimating
};

// A decimation call: Lorq when reTriWays > 0, else Teld with `seed`.
struct Params {
    int passes;
    float a, b, c;  // Lorq: control, variation, inner angle; Teld: error, aspect, dihedral
    int showPoly, grouping, reTriWays, saveNorm;
    const char* seed;
};

struct Expected {
    int result, triangles;
    std::uint64_t tmp, output, state, rest, printed;
};

const Surface kSurfaces[] = {
    {"noisy sphere", [] { return WithNoise(Icosphere(4), 0.3f, 11); }, 0},
    {"creased cube", [] { return WithNoise(CreasedCube(10), 0.05f, 3); }, 120},
    {"anisotropic torus", [] { return Stretched(Torus(48, 20, 2.0f, 0.6f), 1.0f, 0.4f, 2.5f); }, 0},
    {"valence-3 bumps",
     [] { return WithCentroidSplits(JitteredOnSphere(Icosphere(3), 0.3f, 5), 0.3f, 0.2f, 4); },
     150},
    {"noisy open grid", [] { return WithNoise(OpenGrid(30, 24), 0.2f, 9); }, 0},
    {"fins and repeated faces",
     [] { return WithFins(WithRepeatedFaces(WithNoise(Icosphere(3), 0.2f, 2), 6), 8); }, 0},
    {"bow tie", [] { return BowTie(WithNoise(Icosphere(3), 0.2f, 6), 17); }, 0},
    {"Moebius band", [] { return WithNoise(MoebiusBand(60, 6), 0.1f, 8); }, 0},
    // Symmetric surfaces whose normal shells degenerate (the projection
    // prints a line each time it meets such a shell), and one far from the
    // origin with one-based indices.
    {"octahedron", [] { return Octahedron(); }, 0},
    {"octahedron and an isolated vertex",
     [] {
         TestMesh m = Octahedron();
         m.points.insert(m.points.end(), {0.2f, 0.3f, 0.1f});
         return m;
     },
     0},
    {"far one-based icosphere",
     [] { return WithIndexOffset(Transformed(Icosphere(2), 1e-3f, 5e4f, -2e4f, 7.0f), 1); }, 0},
};

const Params kParams[] = {
    {10, 20, 20, 10, 1, 0, 3, 0, nullptr},     {20, 60, 20, 20, 0, 1, 3, 1, nullptr},
    {6, 40, 30, 5, 1, 0, 1, 1, nullptr},       {6, 40, 30, 5, 0, 1, 2, 0, nullptr},
    {5, 0.01f, 0.966f, 0.5f, 1, 0, 0, 0, "7"}, {8, 0.3f, 0.99f, 0.0f, 0, 0, 0, 1, "42"},
    {3, 0.05f, 0.9f, -0.5f, 1, 0, 0, 1, "1"},
};

constexpr int kParamCount = sizeof kParams / sizeof kParams[0];

// Row s * kParamCount + p: surface s, parameters p.
const Expected kExpected[] = {
    {1, 4298, 0xcd30f3b1f2ba9ea1ULL, 0x089dc5ec34164e6cULL, 0x0610009849087cb6ULL,
     0x5f380aff535c2886ULL, 0x8a31b44ae5215914ULL},  // noisy sphere, 0
    {1, 714, 0x692f9195a48ec066ULL, 0xa31e272015f12c43ULL, 0x39d70fd1df2a07eeULL,
     0xc1147b2a4d896733ULL, 0x718fef7fafdeeb7fULL},  // noisy sphere, 1
    {1, 496, 0x836f2980b5aba3c9ULL, 0x5824e621406fbca7ULL, 0x924881bfc2aee07fULL,
     0xf58e8691a54a82b0ULL, 0x8defadccf355edb6ULL},  // noisy sphere, 2
    {1, 520, 0x9a57b56a62c574a5ULL, 0xa31e272015f12c43ULL, 0xa245492a409d206cULL,
     0x1c8b24c9b9ae70a0ULL, 0x4389fd9b0f6a7c64ULL},  // noisy sphere, 3
    {1, 5094, 0xdea3fb816b06b7a8ULL, 0x1c23efea32aaec94ULL, 0x76492c566b01714dULL,
     0x2e6f689414870b8bULL, 0xb9f68641617c01dbULL},  // noisy sphere, 4
    {1, 546, 0x92e76912fe3d2f02ULL, 0xa31e272015f12c43ULL, 0x5b1f3e8f2607dd4bULL,
     0x2e6f689414870b8bULL, 0xe7fbde68fa2b6a8fULL},  // noisy sphere, 5
    {1, 4676, 0x462913f83fad1185ULL, 0x255f5228eb9b42a2ULL, 0x3ec5fc7b90a82a99ULL,
     0x2e6f689414870b8bULL, 0xe63e657b8fa9edacULL},  // noisy sphere, 6
    {1, 660, 0x45a9d4254d9133feULL, 0xe233202e607a9a42ULL, 0xac55b144de17d94dULL,
     0xdc87ec015cc5af89ULL, 0x53c114530c984cb6ULL},  // creased cube, 0
    {1, 492, 0xe8e719821e2ff3b1ULL, 0xa31e272015f12c43ULL, 0x483a0ccb6b5e335bULL,
     0x8ed473a99307feb5ULL, 0x91fa6a3abe568c73ULL},  // creased cube, 1
    {1, 614, 0x5bfb073e02b4c0b6ULL, 0x556bd1cbe6ff8374ULL, 0xf087f5cd47935c0fULL,
     0x2c81f9f554b24182ULL, 0x6593be991583061bULL},  // creased cube, 2
    {1, 632, 0x8771e670bcbe2857ULL, 0xa31e272015f12c43ULL, 0x46c24dfd239225ccULL,
     0xcb46f7f3a4271dfcULL, 0xb2618ac3e3eca8dfULL},  // creased cube, 3
    {1, 1136, 0xfeafe5014c114d28ULL, 0xc3da49007706e693ULL, 0x8652eefb3a72ea6cULL,
     0x336d490366851449ULL, 0xca1ca87265f4f2cdULL},  // creased cube, 4
    {1, 78, 0x00ce921ea65877a0ULL, 0xa31e272015f12c43ULL, 0xfea3e1d2238ace85ULL,
     0x336d490366851449ULL, 0x3c3592f902807613ULL},  // creased cube, 5
    {1, 1184, 0x094b9fcbf9e3871fULL, 0xa462bd47bb8d88a0ULL, 0x7ed6dfc2d99745fdULL,
     0x336d490366851449ULL, 0xd04bd085c74d4c07ULL},  // creased cube, 6
    {1, 1016, 0x68e1c6b98616faaaULL, 0xcd9502377becf30fULL, 0x1497073aca6dfa84ULL,
     0xa49e60be16cf587cULL, 0xfc2fb785ad138ba9ULL},  // anisotropic torus, 0
    {1, 1090, 0xe37e564252d946fbULL, 0xa31e272015f12c43ULL, 0xaa0014a3ffcc7aa3ULL,
     0x23b230689dc47533ULL, 0x3e641dfd3acca971ULL},  // anisotropic torus, 1
    {1, 576, 0xafb4dc76718b5789ULL, 0xad6a515c80089066ULL, 0x2d8f163fcb302646ULL,
     0x98ce9a5430bd9f4bULL, 0x84ef652de83602f6ULL},  // anisotropic torus, 2
    {1, 644, 0x325a534c0f33c2e2ULL, 0xa31e272015f12c43ULL, 0x42583b00522e7cc6ULL,
     0x9392c129cc5a6a24ULL, 0x4d937408275a65d4ULL},  // anisotropic torus, 3
    {1, 1832, 0xcb77c36ce31abe62ULL, 0x89c7ef86801a0c9cULL, 0x47ff9d3b5d1196d3ULL,
     0xae9359d0aa66b360ULL, 0xdcd2c8580d375818ULL},  // anisotropic torus, 4
    {1, 238, 0xf945eeae34d3f15bULL, 0xa31e272015f12c43ULL, 0x34dcb927bf1b1ac9ULL,
     0xae9359d0aa66b360ULL, 0x90211f41287923fdULL},  // anisotropic torus, 5
    {1, 1836, 0x6043c19b2fecccdbULL, 0x3fd658af8c8b8bceULL, 0x320357e2a5ce622eULL,
     0xae9359d0aa66b360ULL, 0xc0f5a876a0f226edULL},  // anisotropic torus, 6
    {1, 1896, 0xf347699e2ee66dbfULL, 0x7d05ca2935daa79eULL, 0x57eb0177df54d8dcULL,
     0xcbc309a70e9f80d1ULL, 0xe26ec8097e162db3ULL},  // valence-3 bumps, 0
    {1, 1856, 0x00dbc5b949d73d7dULL, 0xa31e272015f12c43ULL, 0x1245b2570c2c449aULL,
     0x82a6446e52186506ULL, 0x382d4d0d80b135e3ULL},  // valence-3 bumps, 1
    {1, 1848, 0xe8f07a6f2ec192aaULL, 0x90057168a74068a5ULL, 0xeefbd998cef25d7eULL,
     0xf3cb0292d128a7bdULL, 0x9588e60963dc6ab7ULL},  // valence-3 bumps, 2
    {1, 1848, 0x19bf38041cdad45eULL, 0xa31e272015f12c43ULL, 0x7c59af92c8ab8a68ULL,
     0xb91dd2261011f6ccULL, 0x5c449da9779fcecaULL},  // valence-3 bumps, 3
    {1, 2012, 0xde6af06d37300f45ULL, 0xe5daf0fef8635d04ULL, 0xe95bfdd40373944cULL,
     0x91c6daee083bfba8ULL, 0xa492139b791c75c8ULL},  // valence-3 bumps, 4
    {1, 434, 0xc0150b8ffbd373afULL, 0xa31e272015f12c43ULL, 0x93267f10e34a77a8ULL,
     0x91c6daee083bfba8ULL, 0x2f39459d3de6204cULL},  // valence-3 bumps, 5
    {1, 1982, 0x19ce53e53326f4d8ULL, 0x8c1bca841091d22cULL, 0x75774bd0b5f8a0adULL,
     0x91c6daee083bfba8ULL, 0xc4bc6cd9e3bd10dfULL},  // valence-3 bumps, 6
    {1, 468, 0x9c0e5f2cb7fc35fbULL, 0xc4bab16f0cf7f0efULL, 0xc98491fad2a43f47ULL,
     0xd68b65d4106c82a4ULL, 0x77da33b9b5dff014ULL},  // noisy open grid, 0
    {1, 238, 0xa791d9aad85c337dULL, 0xa31e272015f12c43ULL, 0xe3b5dc2fb5524a29ULL,
     0xefa90902303bcb39ULL, 0xaafa2aaf45e09c8fULL},  // noisy open grid, 1
    {1, 162, 0x6f662be525f576dcULL, 0x5bb2762a6014c212ULL, 0x918aff13c4d8efbdULL,
     0xe581071dba2325efULL, 0x47e7786a7bef96f6ULL},  // noisy open grid, 2
    {1, 162, 0x71543398507d9b10ULL, 0xa31e272015f12c43ULL, 0xd69ddcc99a4ef650ULL,
     0xcc73a5dc374dcfeeULL, 0xb430e1557d09d27dULL},  // noisy open grid, 3
    {1, 1412, 0x745fe34961df35e5ULL, 0x0cc76e8c3ef91aebULL, 0xa1a83f4a16409430ULL,
     0x774289a5e9eafbfeULL, 0x096a6fc6fb67b9a4ULL},  // noisy open grid, 4
    {1, 75, 0xaadc1adf158622d5ULL, 0xa31e272015f12c43ULL, 0x3d78fe457cfae6adULL,
     0x774289a5e9eafbfeULL, 0x28fcc538ac3d5211ULL},  // noisy open grid, 5
    {1, 1328, 0xb29e21a6eb261b7cULL, 0xf932e0ee2fc81f00ULL, 0xcb7b7008375ce668ULL,
     0x774289a5e9eafbfeULL, 0x6c5811d5ecba4751ULL},  // noisy open grid, 6
    {1, 748, 0xe16f49636d22bf67ULL, 0x8ac3c05e20da5b95ULL, 0x9c95ef9483f59029ULL,
     0xc74e53863d4fc876ULL, 0xe84cdd00425071b8ULL},  // fins and repeated faces, 0
    {1, 256, 0xf5b707f6aa643c50ULL, 0xa31e272015f12c43ULL, 0xe8ef389b7f353411ULL,
     0x346acc4a468a347bULL, 0x8f3cdf1857748f2eULL},  // fins and repeated faces, 1
    {1, 104, 0xb34c4770f55c47a7ULL, 0x09556dfa4ad33aa0ULL, 0x9b547bd937e62278ULL,
     0x9f879d93fd2d1357ULL, 0x7e1fd059cc8beeffULL},  // fins and repeated faces, 2
    {1, 166, 0xa225b66bf9d9c4adULL, 0xa31e272015f12c43ULL, 0x6b75e8c9983a5b0cULL,
     0x3a3676c086612a75ULL, 0xe0177c6612fa483aULL},  // fins and repeated faces, 3
    {1, 1290, 0x7f6c71e7bdb1cd98ULL, 0xb0727d024dc2d5b2ULL, 0xf149fc5a64213bbcULL,
     0xcfe9ce9b399c02a4ULL, 0x4c5b38422bc064deULL},  // fins and repeated faces, 4
    {1, 268, 0x1371a26d63091916ULL, 0xa31e272015f12c43ULL, 0xf2152a188053736dULL,
     0xcfe9ce9b399c02a4ULL, 0xd0a2e78df2dc029aULL},  // fins and repeated faces, 5
    {1, 1196, 0xf148625c1a8959c8ULL, 0xaf1d5de61c1fb037ULL, 0x30d587ca8647fc52ULL,
     0xcfe9ce9b399c02a4ULL, 0xb639a62ec8de205eULL},  // fins and repeated faces, 6
    {1, 1450, 0xe74d34bdd54d8419ULL, 0x17fdf0622b1f26ddULL, 0x235f414f3a0f3f5dULL,
     0x41146c57bfe1afa2ULL, 0xc99a59d3f65a2b68ULL},  // bow tie, 0
    {1, 450, 0xedbb8784326aa2a0ULL, 0xa31e272015f12c43ULL, 0x80debe9ada66e548ULL,
     0xc438129b0470c4e8ULL, 0x7d7d2bfee12ef56fULL},  // bow tie, 1
    {1, 144, 0x8ba6db29dfb20704ULL, 0x6c58942ab108d5aeULL, 0xe7a0e55195086507ULL,
     0x1d832787ceb2b292ULL, 0x3bbd77b5d8fc7362ULL},  // bow tie, 2
    {1, 246, 0x4dcef259447a5302ULL, 0xa31e272015f12c43ULL, 0xcfc09448f81447d2ULL,
     0x9cbae71dc8130dbeULL, 0x6ce086dac3315235ULL},  // bow tie, 3
    {1, 2524, 0xb9f45e5dd9697f5eULL, 0x0df7c213aed11d27ULL, 0x84bd0e8abd0aca77ULL,
     0xcc28e819bd29ae15ULL, 0x29cef14e1f59374cULL},  // bow tie, 4
    {1, 376, 0xf7c499e6fb9057a8ULL, 0xa31e272015f12c43ULL, 0xc4af7c3c5c1d8f8fULL,
     0xcc28e819bd29ae15ULL, 0xefa4d9cdd5e2bf2bULL},  // bow tie, 5
    {1, 2240, 0x59ddd1b1d4097d7aULL, 0xf8576bb292f0b119ULL, 0x8ca03fd13b606fb9ULL,
     0xcc28e819bd29ae15ULL, 0x59bdb76c2b8b5128ULL},  // bow tie, 6
    {1, 192, 0x4f3a6f85b34e3405ULL, 0x7d9e402e71a4c2deULL, 0x1204172597fc4e71ULL,
     0xfe50974947dc2016ULL, 0x456ba84bbe0be0d6ULL},  // Moebius band, 0
    {1, 242, 0x34cb952d4d504aa0ULL, 0xa31e272015f12c43ULL, 0xefa06dc8ad9061baULL,
     0xb8e94bb16ca97ecfULL, 0xdcc30d4bc46d8e64ULL},  // Moebius band, 1
    {1, 142, 0x0000ac971aa9622fULL, 0xce8665dd26b029c2ULL, 0xd544a8e63e1f3b76ULL,
     0x0cbab8605208d878ULL, 0xe2b59edc92962600ULL},  // Moebius band, 2
    {1, 162, 0x20bcd3c971608d3dULL, 0xa31e272015f12c43ULL, 0x816a4b752485c344ULL,
     0xc05be4a0221b59ceULL, 0x0b3a2119e0efe708ULL},  // Moebius band, 3
    {1, 668, 0x3d892e0004ec2db9ULL, 0xd0fd6378fb5d46eeULL, 0xe054cb85df6bbc79ULL,
     0xf449d1aacb37e9a7ULL, 0x347b85901d0a860cULL},  // Moebius band, 4
    {1, 62, 0x1d7efbf2583b5d6fULL, 0xa31e272015f12c43ULL, 0xa5edc7280afcdc38ULL,
     0xf449d1aacb37e9a7ULL, 0x65da7c2aa708836eULL},  // Moebius band, 5
    {1, 620, 0x08f3cda9506558fdULL, 0x054bd89172809ddfULL, 0x201067f5a979b212ULL,
     0xf449d1aacb37e9a7ULL, 0x43cdc06437ba859bULL},  // Moebius band, 6
    {1, 8, 0x39d673bb8ec81f30ULL, 0x512431d975ef043dULL, 0x80bf179a58b5668fULL,
     0xac53630c5a47b463ULL, 0x27c8646363a51297ULL},  // octahedron, 0
    {1, 8, 0x0f158bbf8c746ffdULL, 0xa31e272015f12c43ULL, 0x80bf179a58b5668fULL,
     0xac53630c5a47b463ULL, 0x453a929b3737606cULL},  // octahedron, 1
    {1, 8, 0x0f158bbf8c746ffdULL, 0xdf172daf2176ae5fULL, 0x80bf179a58b5668fULL,
     0xac53630c5a47b463ULL, 0x47600fdb5a7f58f3ULL},  // octahedron, 2
    {1, 8, 0x39d673bb8ec81f30ULL, 0xa31e272015f12c43ULL, 0x80bf179a58b5668fULL,
     0xac53630c5a47b463ULL, 0x6ec90ac40f399705ULL},  // octahedron, 3
    {1, 8, 0x9ae77aaa0d4132b0ULL, 0xe3c568cb4d98efaaULL, 0x7fba2838f8e27f86ULL,
     0xac53630c5a47b463ULL, 0x669b01d3dfc3870dULL},  // octahedron, 4
    {1, 8, 0x160babb7d801f1bdULL, 0xa31e272015f12c43ULL, 0x7fba2838f8e27f86ULL,
     0xac53630c5a47b463ULL, 0x9ee6dd752819f3c9ULL},  // octahedron, 5
    {1, 8, 0x160babb7d801f1bdULL, 0xe3c568cb4d98efaaULL, 0x7fba2838f8e27f86ULL,
     0xac53630c5a47b463ULL, 0x86b1e6d88c46825aULL},  // octahedron, 6
    {1, 8, 0x179ab7a3c27fbc8fULL, 0x512431d975ef043dULL, 0x525e40ca1c18ba60ULL,
     0x2d85b77489f2aee2ULL, 0x13574efb9ef36d7aULL},  // octahedron and an isolated vertex, 0
    {1, 8, 0x6de85a25b52b32ecULL, 0xa31e272015f12c43ULL, 0x525e40ca1c18ba60ULL,
     0x2d85b77489f2aee2ULL, 0x119ae18c100d5b1cULL},  // octahedron and an isolated vertex, 1
    {1, 8, 0x6de85a25b52b32ecULL, 0xdf172daf2176ae5fULL, 0x525e40ca1c18ba60ULL,
     0x2d85b77489f2aee2ULL, 0x3f2b203055f677faULL},  // octahedron and an isolated vertex, 2
    {1, 8, 0x179ab7a3c27fbc8fULL, 0xa31e272015f12c43ULL, 0x525e40ca1c18ba60ULL,
     0x2d85b77489f2aee2ULL, 0x0919dbd9c49dcf68ULL},  // octahedron and an isolated vertex, 3
    {1, 8, 0xb9603be89a3c636fULL, 0xe3c568cb4d98efaaULL, 0x134912c048662af1ULL,
     0x2d85b77489f2aee2ULL, 0x4fa68966e829ef02ULL},  // octahedron and an isolated vertex, 4
    {1, 8, 0x73fed3f4f5b2d96cULL, 0xa31e272015f12c43ULL, 0x134912c048662af1ULL,
     0x2d85b77489f2aee2ULL, 0x78e13d3cacaa37abULL},  // octahedron and an isolated vertex, 5
    {1, 8, 0x73fed3f4f5b2d96cULL, 0xe3c568cb4d98efaaULL, 0x134912c048662af1ULL,
     0x2d85b77489f2aee2ULL, 0xc87b5a00727f7471ULL},  // octahedron and an isolated vertex, 6
    {1, 320, 0x98e37f73758d3fcdULL, 0xb8a4a3298fd20e38ULL, 0xf1aadca9dff11452ULL,
     0x3d8f2387bef61bb7ULL, 0x8504444af4b17097ULL},  // far one-based icosphere, 0
    {1, 320, 0x597affa5dccf48c9ULL, 0xa31e272015f12c43ULL, 0xf1aadca9dff11452ULL,
     0x3d8f2387bef61bb7ULL, 0xe563e2bea1013edaULL},  // far one-based icosphere, 1
    {1, 320, 0x597affa5dccf48c9ULL, 0x7bfa8150701b41f2ULL, 0xf1aadca9dff11452ULL,
     0x3d8f2387bef61bb7ULL, 0x081be17beb6584dbULL},  // far one-based icosphere, 2
    {1, 320, 0x98e37f73758d3fcdULL, 0xa31e272015f12c43ULL, 0xf1aadca9dff11452ULL,
     0x3d8f2387bef61bb7ULL, 0x4fb6de5ab3e653c1ULL},  // far one-based icosphere, 3
    {1, 320, 0x749e527d96f7255dULL, 0x57c1f93c31d97273ULL, 0x953add5cadafb4e4ULL,
     0x3d8f2387bef61bb7ULL, 0x49285a8cf04ddc35ULL},  // far one-based icosphere, 4
    {1, 320, 0xf40785d560c43459ULL, 0xa31e272015f12c43ULL, 0x953add5cadafb4e4ULL,
     0x3d8f2387bef61bb7ULL, 0xb7e696297a9a0553ULL},  // far one-based icosphere, 5
    {1, 320, 0xf40785d560c43459ULL, 0x57c1f93c31d97273ULL, 0x953add5cadafb4e4ULL,
     0x3d8f2387bef61bb7ULL, 0x070aab7a7c70034dULL},  // far one-based icosphere, 6
};

Expected Decimate(const Params& p) {
    Expected e{};
    if (p.seed) setenv("ORVEX_TELD_SEED", p.seed, 1);
    testing::internal::CaptureStderr();
    const std::string out = StdoutOf([&] {
        ResetGeometryOutput();
        e.result = p.reTriWays > 0
                       ? RunLorqDecimation(p.passes, p.a, p.b, p.c, p.showPoly, p.grouping,
                                           p.reTriWays, p.saveNorm, 0)
                       : RunTeldDecimation(p.passes, p.a, p.b, p.c, p.showPoly, p.saveNorm);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("ORVEX_TELD_SEED");
    e.triangles = SurfaceState.current_tri;
    e.tmp = ChecksumOfFile("tmp");
    GeometryOutput* g = nullptr;
    StdoutOf([&] { g = GetGeometryOutput(); });
    e.output = ChecksumOfOutput(*g);
    e.state = ChecksumOfDecimatedState();
    e.rest = ChecksumOfSurfaceRest();
    e.printed = ChecksumOfText(out + '\0' + err);
    std::remove("tmp");
    return e;
}

std::string Row(const Expected& e) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "{%d, %d, 0x%016llxULL, 0x%016llxULL, 0x%016llxULL, 0x%016llxULL, 0x%016llxULL},",
                  e.result, e.triangles, static_cast<unsigned long long>(e.tmp),
                  static_cast<unsigned long long>(e.output),
                  static_cast<unsigned long long>(e.state), static_cast<unsigned long long>(e.rest),
                  static_cast<unsigned long long>(e.printed));
    return line;
}

TEST_F(DecimationChecksums, EveryOutputMatchesTheReference) {
    constexpr std::size_t rows = sizeof kExpected / sizeof kExpected[0];
    std::string table;
    std::size_t row = 0;
    for (const Surface& surface : kSurfaces) {
        PrepareSurface(surface.mesh());
        if (surface.crease_degrees > 0) StdoutOf([&] { MarkSharpEdges(surface.crease_degrees); });
        for (int p = 0; p < kParamCount; ++p, ++row) {
            const Expected got = Decimate(kParams[p]);
            table += "    " + Row(got) + "  // " + surface.name + ", " + std::to_string(p) + "\n";
            if (row >= rows) {
                ADD_FAILURE() << surface.name << ", parameters " << p << ": no recorded row";
                continue;
            }
            const Expected& want = kExpected[row];
            EXPECT_EQ(Row(got), Row(want)) << surface.name << ", parameters " << p;
        }
    }
    if (HasFailure()) std::printf("The rows of this build:\n%s", table.c_str());
}

}  // namespace
