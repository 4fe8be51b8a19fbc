#pragma once
// Test data as the interface's sequences, element by element.

#include <vector>

#include "Orvex.hh"

inline FloatSeq ToSeq(const std::vector<float>& v) {
    FloatSeq s;
    s.length(static_cast<CORBA::ULong>(v.size()));
    for (CORBA::ULong i = 0; i < s.length(); ++i) s[i] = v[i];
    return s;
}

inline LongSeq ToSeq(const std::vector<int>& v) {
    LongSeq s;
    s.length(static_cast<CORBA::ULong>(v.size()));
    for (CORBA::ULong i = 0; i < s.length(); ++i) s[i] = v[i];
    return s;
}
