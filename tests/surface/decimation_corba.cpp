// Both decimations over IIOP on a private server: upload, normals, the
// decimation, getGeometryObject and the file "tmp" in the server's directory.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "MeshFixtures.h"
#include "OrvexTestServer.h"

namespace {

FloatSeq ToSeq(const std::vector<float>& v) {
  // A CORBA sequence does not grow when an element is assigned, so the length has to be set before
  // the copy loop.
  FloatSeq s;
  s.length(static_cast<CORBA::ULong>(v.size()));
  for (CORBA::ULong i = 0; i < s.length(); ++i) s[i] = v[i];
  return s;
}

LongSeq ToSeq(const std::vector<int>& v) {
  LongSeq s;
  s.length(static_cast<CORBA::ULong>(v.size()));
  for (CORBA::ULong i = 0; i < s.length(); ++i) s[i] = v[i];
  return s;
}

struct Tmp {
  // -1 survives when the file cannot be opened: the extraction then stores nothing, both read
  // loops run zero times, and the caller's check for ntri > 0 fails.
  int nverts = -1, ntri = -1;
  std::vector<std::array<double, 3>> verts;
  std::vector<std::array<int, 3>> tris;
};

Tmp ReadTmp(const std::string& path) {
  Tmp t;
  std::ifstream in(path);
  in >> t.nverts >> t.ntri;
  std::string line;
  // Drops the rest of the header line; otherwise the first vertex would be parsed from that
  // remainder and every later one would shift by a line.
  std::getline(in, line);
  for (int i = 0; i < t.nverts && std::getline(in, line); ++i) {
    std::array<double, 3> p{};
    // Vertices are read by line, so whatever follows the three coordinates is ignored. Triangles
    // below are read by token and must hold exactly three integers each.
    std::istringstream(line) >> p[0] >> p[1] >> p[2];
    t.verts.push_back(p);
  }
  for (int i = 0; i < t.ntri; ++i) {
    std::array<int, 3> c{};
    in >> c[0] >> c[1] >> c[2];
    t.tris.push_back(c);
  }
  return t;
}

class DecimationOverCorba : public testing::Test {
 protected:
  std::string printedBy(const std::function<void()>& call) {
    // Remembers the length of the output so far, so that only the text added during the call is
    // returned.
    const std::size_t before = server.output().size();
    call();
    return server.output().substr(before);
  }
  void prepare(const TestMesh& m) {
    orvex->uploadPts(3, ToSeq(m.points), m.nverts(), ToSeq(m.faces), m.ntri());
    orvex->execLoopLimitNormal();
  }
  // The fetched triangles must be those of "tmp" (as sets of corner
  // positions), one object's worth `copies` times over.
  void expectResultMatchesTmp(int copies) {
    GeometryObj_var g = orvex->getGeometryObject();
    const Tmp tmp = ReadTmp(server.workDir() + "/tmp");
    ASSERT_GT(tmp.ntri, 0);
    // Nine floats per triangle, three corners of three coordinates. A mismatch leaves this helper
    // at once, which keeps the indexing below in range.
    ASSERT_EQ(g->vertArray.length(), static_cast<CORBA::ULong>(9 * tmp.ntri * copies));
    // nverts counts floats here, not vertices.
    EXPECT_EQ(g->nverts, static_cast<CORBA::Long>(g->vertArray.length()));
    EXPECT_EQ(g->npoints, 0);
    // Nested multisets ignore the order of triangles and of corners within one, so winding is not
    // compared, but repeated triangles still count.
    std::multiset<std::multiset<std::array<float, 3>>> fetched, written;
    // Start of the last copy, the only one compared: with 100 triangles and copies = 2 it is 900,
    // with copies = 1 it is 0.
    const CORBA::ULong last = static_cast<CORBA::ULong>(9 * tmp.ntri * (copies - 1));
    for (int t = 0; t < tmp.ntri; ++t) {
      std::multiset<std::array<float, 3>> a, b;
      for (int k = 0; k < 3; ++k) {
        const CORBA::ULong at = last + static_cast<CORBA::ULong>(9 * t + 3 * k);
        a.insert({g->vertArray[at], g->vertArray[at + 1], g->vertArray[at + 2]});
        const auto& p = tmp.verts[static_cast<std::size_t>(tmp.tris[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)])];
        b.insert({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
      }
      fetched.insert(a);
      written.insert(b);
    }
    // "tmp" rounds to six decimals: compare after the same rounding.
    const auto rounded = [](const std::multiset<std::multiset<std::array<float, 3>>>& s) {
      std::multiset<std::multiset<std::array<long, 3>>> r;
      for (const auto& t : s) {
        std::multiset<std::array<long, 3>> c;
        // Coordinates become integers in steps of 1e-4: 0.123456 gives 1234.56, hence 1235.
        for (const auto& p : t) c.insert({std::lround(p[0] * 1e4), std::lround(p[1] * 1e4), std::lround(p[2] * 1e4)});
        r.insert(c);
      }
      return r;
    };
    EXPECT_EQ(rounded(fetched), rounded(written));
  }

  // Must be declared before orvex, whose initializer calls it. Each test gets a fresh fixture and
  // with it its own server.
  OrvexTestServer server;
  Orvex_ptr orvex = server.orvex();
};

TEST_F(DecimationOverCorba, LorqRefusedBeforeNormalsThenRunsAfterThem) {
  const TestMesh sphere = Icosphere(3);
  // Uploads without computing normals, so that the first decimation call is refused.
  orvex->uploadPts(3, ToSeq(sphere.points), sphere.nverts(), ToSeq(sphere.faces), sphere.ntri());
  LorqDeciInfo info;
  info.showPoly = true;
  info.saveNorm = false;
  info.grouping = true;
  info.saveImage = false;
  info.iterateTime = 4;
  info.controlAngle = 30;
  info.variationAngle = 20;
  info.triInnerAngle = 10;
  info.reTriWays = 3;
  EXPECT_EQ(orvex->execLorqMethod(info), 0);
  GeometryObj_var empty = orvex->getGeometryObject();
  EXPECT_EQ(empty->vertArray.length(), 0u);
  EXPECT_EQ(empty->pointArray.length(), 0u);

  orvex->execLoopLimitNormal();
  const std::string text = printedBy([&] { EXPECT_EQ(orvex->execLorqMethod(info), 1); });
  // rfind from position 0 can match only at the start, making this a prefix test.
  EXPECT_EQ(text.rfind("Begin Lorq Decimation\nLorq's Decimation is on\nBegin Out Loop 0\n", 0), 0u)
      << text;
  // Four passes: empty objects after passes 0 and 2, then the result.
  expectResultMatchesTmp(1);
  const Tmp tmp = ReadTmp(server.workDir() + "/tmp");
  // Icosphere(3) has 642 vertices (12, 42, 162, 642 by level).
  EXPECT_LT(tmp.nverts, sphere.nverts());
}

}  // namespace
