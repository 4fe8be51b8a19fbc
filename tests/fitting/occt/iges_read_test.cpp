// "tensor.igs" of a NURBS fit read back by an independent CAD kernel
// (OpenCASCADE's IGES reader): every exported patch arrives as one rational
// B-spline surface of the exported degree, and evaluated at the parameters of
// the drawn samples it meets the drawn blended patch.
#include <BRep_Tool.hxx>
#include <Geom_BSplineSurface.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESEntity.hxx>
#include <IGESData_IGESModel.hxx>
#include <IGESGeom_BSplineSurface.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_Static.hxx>
#include <Message_Msg.hxx>
#include <TCollection_AsciiString.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <XSControl_WorkSession.hxx>
#include <gp_Pnt.hxx>

#include <cmath>

#include "fitting/PatchFitting.h"
#include "surface/LorqDecimation.h"
#include "tests/fitting/FittingTestSupport.h"

using namespace orvex;

namespace {

// Each search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class IgesReadBack : public FittingTest {};

TEST_F(IgesReadBack, ExportedSurfacesEvaluateToTheDrawnPatches) {
    LoadSurface(Icosphere(3));
    // A failed ASSERT inside the lambda leaves only the lambda, not the test. The mesh state check
    // on the next line is what stops the test then.
    StdoutOf([] { ASSERT_EQ(RunLorqDecimation(2, 60, 20, 20, 1, 0, 3, 0, 0), 1); });
    ASSERT_EQ(SurfaceState.MeshState, kMeshDecimated);
    const int T = SurfaceState.current_tri;
    for (int degree : {3, 7}) {
        SCOPED_TRACE(degree);
        ResetGeometryOutput();
        const int R = 5;
        const std::string text = StdoutOf([&] {
            EXPECT_EQ(FitNurbPatches(0, 0, 0, 0, 0, 1, 0, R, 2, -5, 5, 10, 0, 2, 1, -1, 1, 1, 0.01f,
                                     1, degree),
                      1);
        });
        // Each "The number " in the captured output is taken as one triangle that got no patch.
        // With T = 60 and two such messages, 58 entities, transferred roots and faces are expected
        // below.
        const int bad = CountOf(text, "The number ");
        const int exported = T - bad;
        const OutputSoup soup = CurrentOutputSoup();

        IGESControl_Reader reader;
        // The file is in inches; keep its numbers as they are.
        ASSERT_TRUE(Interface_Static::SetCVal("xstep.cascade.unit", "INCH"));
        // The unit has to be set before reading and transfer. OpenCASCADE works in millimetres by
        // default and would scale an inch file by 25.4, so no sample would meet the drawn points.
        ASSERT_EQ(reader.ReadFile("tensor.igs"), IFSelect_RetDone);
        const Handle(IGESData_IGESModel) model = reader.IGESModel();
        // What the reader found wrong in the file while loading it.
        const Interface_CheckIterator checks = reader.WS()->ModelCheckList();
        int failures = 0, warnings = 0;
        for (checks.Start(); checks.More(); checks.Next()) {
            const Handle(Interface_Check)& c = checks.Value();
            failures += c->NbFails();
            warnings += c->NbWarnings();
            // OpenCASCADE numbers its messages, entities and shapes from 1. Warnings are printed
            // and totalled but do not fail the test.
            for (int i = 1; i <= c->NbFails(); ++i) std::printf("fail: %s\n", c->CFail(i));
            for (int i = 1; i <= c->NbWarnings(); ++i) std::printf("warning: %s\n", c->CWarning(i));
        }
        EXPECT_EQ(failures, 0);
        ASSERT_EQ(model->NbEntities(), exported);
        // The exported degree is three above the fitted one in both directions: 3 gives 6 and 7
        // gives 10.
        const int d = degree + 3;
        for (int e = 1; e <= model->NbEntities(); ++e) {
            const Handle(IGESGeom_BSplineSurface) s =
                Handle(IGESGeom_BSplineSurface)::DownCast(model->Entity(e));
            // DownCast yields a null handle for any other entity type, so this must hold before s
            // is dereferenced.
            ASSERT_FALSE(s.IsNull());
            EXPECT_EQ(s->DegreeU(), d);
            EXPECT_EQ(s->DegreeV(), d);
            // Passing true has the answer worked out from the weights instead of the flag stored
            // in the entity.
            EXPECT_FALSE(s->IsPolynomial(Standard_True));
        }
        ASSERT_EQ(reader.TransferRoots(), exported);
        int faces = 0;
        double worst = 0.0;
        for (int i = 1; i <= reader.NbShapes(); ++i)
            for (TopExp_Explorer ex(reader.Shape(i), TopAbs_FACE); ex.More(); ex.Next()) {
                ++faces;
                const Handle(Geom_Surface) surface = BRep_Tool::Surface(TopoDS::Face(ex.Current()));
                const Handle(Geom_BSplineSurface) bs =
                    Handle(Geom_BSplineSurface)::DownCast(surface);
                ASSERT_FALSE(bs.IsNull());
                EXPECT_TRUE(bs->IsURational() || bs->IsVRational());
                // The drawn samples b = (i, j, k) / (R - 1) are Q(u, v) at
                // v = k / (R - 1), u = j / (R - 1 - k).
                for (int k = 0; k < R - 1; ++k)
                    for (int j = 0; j <= R - 1 - k; ++j) {
                        // k stops at R - 2 because k = R - 1 would make u = 0 / 0, so the corner v
                        // = 1 is not sampled. For R = 5 that leaves 5 + 4 + 3 + 2 = 14 samples per
                        // face; k = 1, j = 2 gives v = 0.25, u = 2/3.
                        const double v = double(k) / (R - 1), u = double(j) / (R - 1 - k);
                        const gp_Pnt p = bs->Value(u, v);
                        // The search covers the points of all drawn patches, so faces need not
                        // arrive in drawing order. An empty soup leaves 1e30, which fails the
                        // limit below.
                        double nearest = 1e30;
                        for (std::size_t q = 0; q < soup.points.size() / 3; ++q) {
                            const double dx = p.X() - soup.points[3 * q],
                                         dy = p.Y() - soup.points[3 * q + 1],
                                         dz = p.Z() - soup.points[3 * q + 2];
                            nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
                        }
                        worst = std::max(worst, nearest);
                    }
            }
        // Without any face, worst would stay 0.0 and pass the distance limit, so the face count is
        // checked as well.
        EXPECT_EQ(faces, exported);
        std::printf("degree %d: %d patches, %d warnings, farthest sample %.2e\n", degree, exported,
                    warnings, worst);
        EXPECT_LT(worst, 1e-4);
    }
}

}  // namespace
