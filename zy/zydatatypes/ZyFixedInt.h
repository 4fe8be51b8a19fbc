#pragma once
// Fixed-width integers of N 64-bit limbs in two's complement, with wrapping
// arithmetic: every operation is exact modulo 2^(64N). Sums, differences and
// products of integers are therefore exact whenever the final value lies in
// [-2^(64N-1), 2^(64N-1)), however large the intermediate values grew: the
// caller bounds the final value (for a determinant, by its column sizes) and
// picks N. No allocation; unsigned arithmetic only, so wrapping is defined.
#include <cstdint>

template <int N>
struct ZyFixedInt {
    std::uint64_t limb[N];  // least significant first

    static ZyFixedInt zero() {
        ZyFixedInt r;
        for (int i = 0; i < N; ++i) r.limb[i] = 0;
        return r;
    }
    static ZyFixedInt fromInt(std::int64_t v) {
        ZyFixedInt r;
        r.limb[0] = static_cast<std::uint64_t>(v);
        const std::uint64_t fill = v < 0 ? ~std::uint64_t(0) : 0;
        for (int i = 1; i < N; ++i) r.limb[i] = fill;
        return r;
    }
    // ±m · 2^shift (shift >= 0 unless m is 0), reduced modulo 2^(64N).
    static ZyFixedInt fromShifted(std::uint64_t m, int shift, bool negative) {
        ZyFixedInt r = zero();
        if (m == 0) return r;
        const int w = shift / 64, b = shift % 64;
        if (w < N) {
            r.limb[w] = m << b;
            if (b != 0 && w + 1 < N) r.limb[w + 1] = m >> (64 - b);
        }
        return negative ? -r : r;
    }

    // v sign-extended (or truncated) to N limbs.
    template <int M>
    static ZyFixedInt widen(const ZyFixedInt<M>& v) {
        ZyFixedInt r;
        const std::uint64_t fill = (v.limb[M - 1] >> 63) ? ~std::uint64_t(0) : 0;
        for (int i = 0; i < N; ++i) r.limb[i] = i < M ? v.limb[i] : fill;
        return r;
    }

    int sign() const {
        if (limb[N - 1] >> 63) return -1;
        for (int i = 0; i < N; ++i)
            if (limb[i] != 0) return 1;
        return 0;
    }

    friend ZyFixedInt operator+(const ZyFixedInt& a, const ZyFixedInt& b) {
        ZyFixedInt r;
        if constexpr (N == 1) {
            r.limb[0] = a.limb[0] + b.limb[0];
            return r;
        } else if constexpr (N == 2) {
            r.set128(a.get128() + b.get128());
            return r;
        }
        std::uint64_t carry = 0;
        for (int i = 0; i < N; ++i) {
            const std::uint64_t s = a.limb[i] + b.limb[i];
            const std::uint64_t c1 = s < a.limb[i];
            r.limb[i] = s + carry;
            carry = c1 | (r.limb[i] < s);
        }
        return r;
    }
    friend ZyFixedInt operator-(const ZyFixedInt& a, const ZyFixedInt& b) {
        ZyFixedInt r;
        if constexpr (N == 1) {
            r.limb[0] = a.limb[0] - b.limb[0];
            return r;
        } else if constexpr (N == 2) {
            r.set128(a.get128() - b.get128());
            return r;
        }
        std::uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            const std::uint64_t d = a.limb[i] - b.limb[i];
            const std::uint64_t b1 = a.limb[i] < b.limb[i];
            r.limb[i] = d - borrow;
            borrow = b1 | (d < borrow);
        }
        return r;
    }
    ZyFixedInt operator-() const { return zero() - *this; }
    // Low N limbs of the product (exact modulo 2^(64N), signs included).
    friend ZyFixedInt operator*(const ZyFixedInt& a, const ZyFixedInt& b) {
        if constexpr (N == 1) {
            ZyFixedInt r;
            r.limb[0] = a.limb[0] * b.limb[0];
            return r;
        } else if constexpr (N == 2) {
            ZyFixedInt r;
            r.set128(a.get128() * b.get128());
            return r;
        }
        ZyFixedInt r = zero();
        for (int i = 0; i < N; ++i) {
            if (a.limb[i] == 0) continue;
            unsigned __int128 carry = 0;
            for (int j = 0; i + j < N; ++j) {
                const unsigned __int128 t =
                    static_cast<unsigned __int128>(a.limb[i]) * b.limb[j] + r.limb[i + j] + carry;
                r.limb[i + j] = static_cast<std::uint64_t>(t);
                carry = t >> 64;
            }
        }
        return r;
    }
    unsigned __int128 get128() const {
        return (static_cast<unsigned __int128>(limb[N > 1 ? 1 : 0]) << 64) | limb[0];
    }
    void set128(unsigned __int128 v) {
        limb[0] = static_cast<std::uint64_t>(v);
        if constexpr (N > 1) limb[1] = static_cast<std::uint64_t>(v >> 64);
    }

    ZyFixedInt& operator+=(const ZyFixedInt& b) { return *this = *this + b; }
    ZyFixedInt& operator-=(const ZyFixedInt& b) { return *this = *this - b; }
};
