// Conversions between the library's exact numbers and GMP, the test oracle.
#pragma once

#include <gmp.h>
#include <gmpxx.h>

#include <random>
#include <string>
#include <vector>

#include "zy/zydatatypes/ZyRational.h"

namespace gmpo {

inline mpz_class toMpz(const ZyLong& v) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), v.numDigits(), -1, sizeof(ZyLong::Digit), 0, 0, v.digits());
    if (v.signOf() < 0) z = -z;
    return z;
}

inline ZyLong fromMpz(const mpz_class& z) { return ZyLong(z.get_str().c_str()); }

inline mpq_class toMpq(const ZyRational& r) {
    mpq_class q(toMpz(r.numerator), toMpz(r.denominator));
    q.canonicalize();
    return q;
}

// Digit-layout invariants every ZyLong result must keep.
inline ::testing::AssertionResult wellFormed(const ZyLong& v) {
    if (v.numDigits() < 1 || v.numDigits() > v.capacity())
        return ::testing::AssertionFailure()
               << "digit count " << v.numDigits() << " capacity " << v.capacity();
    if (v.sizeClass() < 1) return ::testing::AssertionFailure() << "size class " << v.sizeClass();
    if (v.signOf() == 0 && !(v.numDigits() == 1 && v.digits()[0] == 0))
        return ::testing::AssertionFailure() << "zero not stored as one digit 0";
    if (v.signOf() != 0 && v.digits()[v.numDigits() - 1] == 0)
        return ::testing::AssertionFailure() << "leading zero digit";
    return ::testing::AssertionSuccess();
}

// Random magnitude of n digits with patterns that stress carries and the
// quotient estimate: random, all ones, powers of two, top digit at 0x8000.
inline mpz_class randomDigits(std::mt19937_64& gen, int n) {
    const int pattern = gen() % 6;
    mpz_class z = 0;
    for (int i = n - 1; i >= 0; --i) {
        unsigned d;
        switch (pattern) {
            case 0: d = 0xFFFF; break;
            case 1: d = (i == n - 1) ? 0x8000 : static_cast<unsigned>(gen() & 0xFFFF); break;
            case 2: d = (i == n - 1) ? 1 : 0; break;
            case 3: d = (gen() % 4 == 0) ? 0 : 0xFFFF; break;
            default: d = static_cast<unsigned>(gen() & 0xFFFF); break;
        }
        if (i == n - 1 && d == 0) d = 1 + gen() % 0xFFFF;
        z = z * 65536 + d;
    }
    return z;
}

}  // namespace gmpo
