// The A-patch file round trip: a NURBS fit writes "myp.patch", the client's
// A-patch reader reads it and readAPatch sends it back, and the re-fit draws
// the surface the fit drew. Positions are compared as point sets (the re-fit
// may sample a patch from another corner), normals up to their sign (they
// follow the orientation the upload chooses).
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/app/ClientFiles.h"
#include "tests/fitting/FittingCorbaSupport.h"

namespace {

struct Drawn {
    std::vector<float> points, normals;  // three floats per output vertex
};

Drawn Fetch(Orvex_ptr orvex) {
    GeometryObj_var g = orvex->getGeometryObject();
    Drawn d;
    d.points.assign(g->vertArray.get_buffer(), g->vertArray.get_buffer() + g->vertArray.length());
    d.normals.assign(g->normalArray.get_buffer(),
                     g->normalArray.get_buffer() + g->normalArray.length());
    return d;
}

// For every vertex of `a`, the distance to the nearest vertex of `b` and the
// normals' agreement there (|cos| of the angle); the worst of each.
struct Match {
    double distance = 0.0;
    double cosine = 1.0;
};

Match Worst(const Drawn& a, const Drawn& b) {
    Match worst;
    const std::size_t na = a.points.size() / 3, nb = b.points.size() / 3;
    for (std::size_t i = 0; i < na; ++i) {
        double best = 1e300;
        std::size_t at = 0;
        for (std::size_t j = 0; j < nb; ++j) {
            double d = 0;
            for (int c = 0; c < 3; ++c) {
                const double e = double(a.points[3 * i + c]) - b.points[3 * j + c];
                d += e * e;
            }
            if (d < best) best = d, at = j;
        }
        worst.distance = std::max(worst.distance, std::sqrt(best));
        double dot = 0, la = 0, lb = 0;
        for (int c = 0; c < 3; ++c) {
            dot += double(a.normals[3 * i + c]) * b.normals[3 * at + c];
            la += double(a.normals[3 * i + c]) * a.normals[3 * i + c];
            lb += double(b.normals[3 * at + c]) * b.normals[3 * at + c];
        }
        worst.cosine = std::min(worst.cosine, std::fabs(dot) / std::sqrt(la * lb));
    }
    return worst;
}

class APatchRoundTrip : public testing::Test {
protected:
    OrvexTestServer server;
    Orvex_ptr orvex = server.orvex();

    // Upload, Loop-limit normals, a Lorq decimation of `passes` passes and a
    // saving NURBS fit; returns what the fit drew.
    Drawn Fit(const TestMesh& mesh, int passes) {
        orvex->uploadPts(3, ToSeq(mesh.points), mesh.nverts(), ToSeq(mesh.faces), mesh.ntri());
        orvex->execLoopLimitNormal();
        LorqDeciInfo lorq{};
        lorq.showPoly = true;
        lorq.iterateTime = passes;
        lorq.controlAngle = 60;
        lorq.variationAngle = 20;
        lorq.triInnerAngle = 20;
        lorq.reTriWays = 3;
        EXPECT_EQ(orvex->execLorqMethod(lorq), 1);
        PatchFitInfo info = PatchFitDialogDefaults(true);
        info.saveMesh = true;  // the A-patch file
        EXPECT_EQ(orvex->execPatchFitNURB(info), 1);
        return Fetch(orvex);
    }

    orvex::APatchFile ReadFile() {
        orvex::APatchFile file;
        const QString path = QString::fromStdString(server.workDir() + "/myp.patch");
        EXPECT_EQ(orvex::readAPatchFile(path, file), orvex::ReadStatus::Ok);
        return file;
    }

    Drawn Refit(const orvex::APatchFile& f) {
        EXPECT_EQ(orvex->readAPatch(f.numTris, f.numPts, f.tris, f.pts, f.patches, f.polys, f.info),
                  1);
        return Fetch(orvex);
    }

    void ExpectSame(const Drawn& fit, const Drawn& refit, double tolerance, const char* what) {
        ASSERT_GT(fit.points.size(), 0u) << what;
        EXPECT_EQ(refit.points.size(), fit.points.size()) << what;
        const Match there = Worst(fit, refit), back = Worst(refit, fit);
        std::printf("%s: distance %.3g / %.3g, normal cosine %.6f / %.6f\n", what, there.distance,
                    back.distance, there.cosine, back.cosine);
        EXPECT_LT(there.distance, tolerance) << what;
        EXPECT_LT(back.distance, tolerance) << what;
        EXPECT_GT(std::min(there.cosine, back.cosine), 0.999) << what;
    }
};

// Without decimation the re-fit rebuilds the very surface the fit worked on
// (same vertices, same Loop-limit normals), so it draws the same surface up
// to the six decimals of the file.
TEST_F(APatchRoundTrip, FileOfAnUndecimatedFitRefitsToTheSameSurface) {
    const TestMesh sphere = JitteredOnSphere(Icosphere(2), 0.2f, 7);
    const Drawn fit = Fit(sphere, 0);
    const Drawn refit = Refit(ReadFile());
    ExpectSame(fit, refit, 2e-4, "undecimated");
}

// The same file with its vertices numbered backwards: the upload sorts each
// triangle's corners by number and orients the surface from its first
// triangle, so corners move and the orientation turns; the records must be
// relabelled to come back to the same surface.
TEST_F(APatchRoundTrip, RenumberedVerticesRefitToTheSameSurface) {
    const TestMesh sphere = JitteredOnSphere(Icosphere(2), 0.2f, 11);
    const Drawn fit = Fit(sphere, 0);
    orvex::APatchFile file = ReadFile();
    const CORBA::Long V = file.numPts;
    FloatSeq reversed;
    reversed.length(file.pts.length());
    for (CORBA::Long v = 0; v < V; ++v)
        for (int c = 0; c < 3; ++c) reversed[3 * (V - 1 - v) + c] = file.pts[3 * v + c];
    file.pts = reversed;
    for (CORBA::ULong i = 0; i < file.tris.length(); ++i) file.tris[i] = V - 1 - file.tris[i];
    const Drawn refit = Refit(file);
    ExpectSame(fit, refit, 2e-4, "renumbered");
}

// A decimated fit: the file lists every uploaded vertex (the first ones among
// those the decimation removed) and the triangles of the decimated surface,
// wound either way (the decimation's new triangles do not keep one winding),
// so the upload turns about half of them over. The re-fit's normals come from
// the decimated surface rather than the full one, and the surfaces differ by
// that alone: within 0.03 on a sphere of radius 3 whose decimated edges are
// about 0.8 long (the displacements themselves reach about 0.1).
TEST_F(APatchRoundTrip, FileOfADecimatedFitRefitsCloseToTheSameSurface) {
    const TestMesh sphere = JitteredOnSphere(Icosphere(3), 0.2f, 5);
    const Drawn fit = Fit(sphere, 2);
    const orvex::APatchFile file = ReadFile();
    ASSERT_EQ(file.numPts, sphere.nverts());
    ASSERT_LT(file.numTris, sphere.ntri());
    const CORBA::Long smallest =
        *std::min_element(file.tris.get_buffer(), file.tris.get_buffer() + file.tris.length());
    std::printf("decimated: %d of %d triangles, smallest vertex used %d\n",
                static_cast<int>(file.numTris), sphere.ntri(), static_cast<int>(smallest));
    const Drawn refit = Refit(file);
    ExpectSame(fit, refit, 0.03, "decimated");
}

}  // namespace
