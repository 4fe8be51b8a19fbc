// The remote interface as compiled from Orvex.idl: repository ids without a
// prefix, every record's members in order with their declared types (the
// aliases included), and how the object answers foreign requests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/OrvexTestServer.h"

namespace {

// A type as it would be written in the definition.
std::string spelled(CORBA::TypeCode_ptr tc) {
    // A named type is given by its name alone and not unfolded, so a member declared as FloatSeq
    // reads "FloatSeq" and would differ from one declared directly as "sequence<float>". Only
    // arrays and sequences recurse into their element type: an array of four shorts gives "short"
    // from the inner call and then "short[4]".
    switch (tc->kind()) {
        case CORBA::tk_alias:
        case CORBA::tk_struct:
        case CORBA::tk_objref: return tc->name();
        case CORBA::tk_boolean: return "boolean";
        case CORBA::tk_short: return "short";
        case CORBA::tk_long: return "long";
        case CORBA::tk_float: return "float";
        case CORBA::tk_string: return "string";
        case CORBA::tk_array: {
            // content_type() hands the caller a reference to release, which the _var does when the
            // block ends.
            CORBA::TypeCode_var content = tc->content_type();
            return spelled(content) + "[" + std::to_string(tc->length()) + "]";
        }
        case CORBA::tk_sequence: {
            CORBA::TypeCode_var content = tc->content_type();
            // A length of 0 means the sequence has no bound. A bounded one gets a suffix that no
            // expected string contains, so adding a bound to the definition fails the comparison.
            return "sequence<" + spelled(content) + ">" + (tc->length() ? " bounded" : "");
        }
        // Any kind not listed above ends up here. No expected string contains "?", so such a type
        // shows up as a mismatch.
        default: return "?";
    }
}

// Gives one "name:type" string per member in declaration order, such as "vertexLen:long", so a
// swap, a rename or a changed type each alter the result. The type code must be of a kind that has
// members, since member_count() raises BadKind for an alias or an object reference.
std::vector<std::string> members(CORBA::TypeCode_ptr tc) {
    std::vector<std::string> out;
    for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
        // The member's type is a reference to release, hence the _var, while the name read below
        // still belongs to tc and is copied into the string.
        CORBA::TypeCode_var t = tc->member_type(i);
        out.push_back(std::string(tc->member_name(i)) + ":" + spelled(t));
    }
    return out;
}

struct TypeCase {
    // A plain _ptr that is not released here: the table holds the constants generated from the
    // definition.
    CORBA::TypeCode_ptr tc;
    const char* name;
    std::vector<std::string> expected;  // members, or the aliased type
};

}  // namespace

// Each row's kind decides what is compared: the member list for a struct, the aliased type for an
// alias, and nothing beyond name, id and kind for the interface.
TEST(RemoteInterfaceTypes, DeclarationsMatchTheContract) {
    const std::vector<TypeCase> cases = {
        {_tc_FloatSeq, "FloatSeq", {"sequence<float>"}},
        {_tc_LongSeq, "LongSeq", {"sequence<long>"}},
        {_tc_GeometryObj,
         "GeometryObj",
         {"pointArray:FloatSeq", "lineArray:FloatSeq", "vertArray:FloatSeq", "normalArray:FloatSeq",
          "colorArray:FloatSeq", "faceArray:LongSeq", "npoints:long", "nlines:long", "nverts:long",
          "nfaces:long"}},
        {_tc_ObjIndex, "ObjIndex", {"short[4]"}},
        {_tc_GeometryObjIndex, "GeometryObjIndex", {"sequence<ObjIndex>"}},
        {_tc_TeldDeciInfo,
         "TeldDeciInfo",
         {"showPoly:boolean", "saveNorm:boolean", "iterateTime:long", "controlErr:float",
          "aspectRatio:float", "dihedralAngle:float"}},
        {_tc_LorqDeciInfo,
         "LorqDeciInfo",
         {"showPoly:boolean", "saveNorm:boolean", "grouping:boolean", "saveImage:boolean",
          "iterateTime:long", "controlAngle:float", "variationAngle:float", "triInnerAngle:float",
          "reTriWays:long"}},
        {_tc_PatchFitInfo,
         "PatchFitInfo",
         {"nurb:boolean",       "piecewise:boolean",      "drawNormal:boolean",
          "fitError:boolean",   "boundCurve:boolean",     "isoPhote:boolean",
          "saveMesh:boolean",   "vertexColor:boolean",    "resolution:long",
          "power:long",         "bgnIsoCurveValue:float", "endIsoCurveValue:float",
          "numOfIsoCurve:long", "projectMethod:long",     "projectRadius:float",
          "coloring:long",      "bgnIsoSurfValue:float",  "endIsoSurfValue:float",
          "numOfIsoSurf:long",  "inFittingErr:float",     "inFittingDegree:long",
          "fitWay:long",        "outFitDegree:long"}},
        {_tc_HexaConfig,
         "HexaConfig",
         {"gridSize:long", "normalFlip:long", "smoothing:long", "tolerance:float", "isFeature:long",
          "theta:float", "phi:float"}},
        {_tc_HermSubInfo,
         "HermSubInfo",
         {"piecewise:boolean", "saveFinalMesh:boolean", "subdivideTimes:long"}},
        {_tc_BezierFitInfo,
         "BezierFitInfo",
         {"piecewise:boolean", "drawNormal:boolean", "drawBoundNormal:boolean", "isophotes:boolean",
          "resolution:long"}},
        {_tc_SomeVertInfo, "SomeVertInfo", {"vertex:FloatSeq", "vertexLen:long"}},
        {_tc_KnoteInfo, "KnoteInfo", {"knote:FloatSeq", "order:long"}},
        {_tc_SomeVertInfoSeq, "SomeVertInfoSeq", {"sequence<SomeVertInfo>"}},
        {_tc_KnoteInfoSeq, "KnoteInfoSeq", {"sequence<KnoteInfo>"}},
        {_tc_BernPolyInfo,
         "BernPolyInfo",
         {"barydim:long", "tensordim:long", "barydegree:long", "tensordegree:LongSeq",
          "coeff:FloatSeq", "simplex:SomeVertInfoSeq", "hypercube:KnoteInfoSeq", "simplexLen:long",
          "hypercubeLen:long", "coeffLen:long"}},
        {_tc_BernPolyInfoSeq, "BernPolyInfoSeq", {"sequence<BernPolyInfo>"}},
        {_tc_NurbInfo,
         "NurbInfo",
         {"bezier:BernPolyInfo", "edgeIndex:long[3]", "bn10:float[3]", "bn01:float[3]",
          "b1n0:float[3]", "b0n1:float[3]", "b10n:float[3]", "b01n:float[3]", "good:long"}},
        {_tc_NurbInfoSeq, "NurbInfoSeq", {"sequence<NurbInfo>"}},
        {_tc_Orvex, "Orvex", {}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.tc->name(), c.name);
        // The id is built from the bare name, as in "IDL:FloatSeq:1.0"; a prefix in the definition
        // would appear after "IDL:" and break the match.
        EXPECT_EQ(std::string(c.tc->id()), std::string("IDL:") + c.name + ":1.0");
        if (c.tc->kind() == CORBA::tk_struct) {
            EXPECT_EQ(members(c.tc), c.expected);
        } else if (c.tc->kind() == CORBA::tk_alias) {
            CORBA::TypeCode_var content = c.tc->content_type();
            // The alias is opened by one level only, so GeometryObjIndex gives
            // "sequence<ObjIndex>" and not the shorts inside. The single string is wrapped in a
            // vector to compare with the row's one-element list.
            EXPECT_EQ(std::vector<std::string>{spelled(content)}, c.expected);
        } else {
            // The Orvex row takes this branch, with its empty list left uncompared. A record that
            // turned into some other kind would also land here and fail.
            EXPECT_EQ(c.tc->kind(), CORBA::tk_objref);
        }
    }
}

TEST(RemoteInterfaceObject, ForeignObjectsAndRequestsAreRefused) {
    OrvexTestServer server;
    // The naming context is no Orvex: narrowing gives nil, not an exception.
    CosNaming::NamingContext_var nc = server.namingContext();
    EXPECT_TRUE(CORBA::is_nil(Orvex::_narrow(nc)));
    // The object is asked by repository id, so this depends on the same prefix-free form that the
    // type test checks.
    EXPECT_TRUE(server.orvex()->_is_a("IDL:Orvex:1.0"));
    EXPECT_FALSE(server.orvex()->_is_a("IDL:omg.org/CosNaming/NamingContext:1.0"));

    // An operation name that differs only in case is not an operation.
    CORBA::Request_var request = server.orvex()->_request("ExecReset");
    // A dynamic request can report failure in two ways, by throwing from invoke() or by storing
    // the exception in the request's environment. Either one sets the flag.
    bool refused = false;
    try {
        request->invoke();
        // The environment is read only after invoke() has returned, because the call's outcome is
        // stored there. Any stored exception counts as a refusal, whereas a thrown one must be
        // BAD_OPERATION or it leaves the test as a failure.
        refused = request->env()->exception() != nullptr;
    } catch (CORBA::BAD_OPERATION&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    server.orvex()->execReset();  // the real name still works
}
