#pragma once
// The surface steps the integration suites drive on their private server:
// upload, normals, Lorq decimation, and what the server printed meanwhile.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/OrvexTestServer.h"
#include "tests/support/WireSeq.h"
#include "tests/surface/MeshFixtures.h"

// How often `needle` occurs in `text`, occurrences not overlapping.
inline int CountOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// Uploads the mesh as three-dimensional points, then execLoopLimitNormal.
inline void UploadWithNormals(Orvex_ptr orvex, const TestMesh& m) {
    orvex->uploadPts(3, ToSeq(m.points), m.nverts(), ToSeq(m.faces), m.ntri());
    orvex->execLoopLimitNormal();
}

// Lorq decimation parameters as the client's dialog sends them: the result
// shown, nothing saved, no grouping, the third re-triangulation; angles in
// degrees.
inline LorqDeciInfo LorqParameters(int passes, float controlAngle = 60, float variationAngle = 20,
                                   float triInnerAngle = 20) {
    LorqDeciInfo info{};
    info.showPoly = true;
    info.saveNorm = false;
    info.grouping = false;
    info.saveImage = false;
    info.iterateTime = passes;
    info.controlAngle = controlAngle;
    info.variationAngle = variationAngle;
    info.triInnerAngle = triInnerAngle;
    info.reTriWays = 3;
    return info;
}

// A private server per test, with the steps above on it.
class SurfaceOverCorbaTest : public testing::Test {
protected:
    // What the server printed while `call` ran. The servant flushes every
    // line before it replies, so the text is complete when the call returns.
    std::string printedBy(const std::function<void()>& call) {
        const std::size_t before = server.output().size();
        call();
        return server.output().substr(before);
    }
    void upload(const TestMesh& m, int howmany = 3) {
        orvex->uploadPts(howmany, ToSeq(m.points), m.nverts(), ToSeq(m.faces), m.ntri());
    }
    void uploadWithNormals(const TestMesh& m) { UploadWithNormals(orvex, m); }
    // Lorq decimation with LorqParameters; it must succeed.
    void decimate(int passes, float controlAngle = 60, float variationAngle = 20,
                  float triInnerAngle = 20) {
        ASSERT_EQ(orvex->execLorqMethod(
                      LorqParameters(passes, controlAngle, variationAngle, triInnerAngle)),
                  1);
    }

    OrvexTestServer server;
    Orvex_ptr orvex = server.orvex();
};
