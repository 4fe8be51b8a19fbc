#pragma once
// Equality of two geometry objects (or of their arrays) element by element,
// for tests that fetch a result twice, read a file back, or compare a server
// against a reference: one failure names the array, its first differing
// element and both values, instead of one line per element.

#include <gtest/gtest.h>

#include <sstream>

#include "Orvex.hh"

// The parts of a GeometryObj a comparison looks at.
enum GeometryParts : unsigned {
    kVertArray = 1u << 0,
    kNormalArray = 1u << 1,
    kLineArray = 1u << 2,
    kPointArray = 1u << 3,
    kFaceArray = 1u << 4,
    kColorArray = 1u << 5,
    kGeometryCounts = 1u << 6,  // nverts, nlines, npoints, nfaces
    kAllGeometry = (1u << 7) - 1,
};

// Whether the first `limit` elements of two sequences (all of them when
// `limit` is negative) are equal, compared with == as EXPECT_EQ does, and
// their lengths too when the whole of them is compared.
template <class Seq>
testing::AssertionResult SameElements(const Seq& actual, const Seq& expected, const char* name,
                                      long long limit = -1) {
    const CORBA::ULong n = actual.length(), m = expected.length();
    CORBA::ULong count = n < m ? n : m;
    if (limit < 0) {
        if (n != m)
            return testing::AssertionFailure()
                   << name << " has " << n << " elements, expected " << m;
    } else if (static_cast<unsigned long long>(limit) < count) {
        count = static_cast<CORBA::ULong>(limit);
    } else if (n != m) {
        return testing::AssertionFailure()
               << name << " has " << n << " elements, expected at least " << limit << " as " << m;
    }
    for (CORBA::ULong i = 0; i < count; ++i)
        if (!(actual[i] == expected[i])) {
            std::ostringstream values;
            values.precision(9);
            values << actual[i] << ", expected " << expected[i];
            return testing::AssertionFailure() << name << "[" << i << "] is " << values.str();
        }
    return testing::AssertionSuccess();
}

// Whether `actual` equals `expected` in the given parts.
inline testing::AssertionResult SameGeometry(const GeometryObj& actual, const GeometryObj& expected,
                                             unsigned parts = kAllGeometry) {
    const struct {
        unsigned part;
        testing::AssertionResult same;
    } arrays[] = {
        {kVertArray, SameElements(actual.vertArray, expected.vertArray, "vertArray")},
        {kNormalArray, SameElements(actual.normalArray, expected.normalArray, "normalArray")},
        {kLineArray, SameElements(actual.lineArray, expected.lineArray, "lineArray")},
        {kPointArray, SameElements(actual.pointArray, expected.pointArray, "pointArray")},
        {kFaceArray, SameElements(actual.faceArray, expected.faceArray, "faceArray")},
        {kColorArray, SameElements(actual.colorArray, expected.colorArray, "colorArray")},
    };
    for (const auto& a : arrays)
        if ((parts & a.part) && !a.same) return a.same;
    if ((parts & kGeometryCounts) &&
        (actual.nverts != expected.nverts || actual.nlines != expected.nlines ||
         actual.npoints != expected.npoints || actual.nfaces != expected.nfaces))
        return testing::AssertionFailure()
               << "counts (nverts, nlines, npoints, nfaces) are (" << actual.nverts << ", "
               << actual.nlines << ", " << actual.npoints << ", " << actual.nfaces
               << "), expected (" << expected.nverts << ", " << expected.nlines << ", "
               << expected.npoints << ", " << expected.nfaces << ")";
    return testing::AssertionSuccess();
}
