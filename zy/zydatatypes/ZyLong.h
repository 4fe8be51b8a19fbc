#pragma once
// Arbitrary-precision signed integer beneath the exact rationals: a sign and a
// magnitude in base 65536 (16-bit digits, least significant first), digit
// arithmetic in 32-bit unsigned intermediates. Digit arrays come from
// power-of-two size classes: classes 1..11 (up to 2048 digits) from memory
// pools, larger ones from the heap. Results may be written into an operand.
//
// Process-wide state: the pool table (built at the first digit allocation,
// released at exit) and the constants 1 and 0. Not thread-safe.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <ostream>

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zydatatypes/ZyDigitStore.h"

class ZyLong {
public:
    using Digit = std::uint16_t;
    static constexpr int digits_per_int() { return 2; }

    // Sign of v; one digit when the high 16 bits of |v| are 0, else two.
    // Implicit, so that ints mix freely with ZyLong operands.
    ZyLong(int v = 0) {
        takeArray(2);
        setFromInt(v);
    }
    ZyLong(const ZyLong& l) {
        ZY_ASSERT(l.numDigits() > 0);
        takeArray(l.n_);
        n_ = l.n_;
        s_ = l.s_;
        std::memcpy(d_, l.d_, sizeof(Digit) * n_);
    }
    // Optional '-' or '+', then decimal digits.
    explicit ZyLong(const char* string) {
        ZY_ASSERT(string != NULL);
        takeArray(2);
        setFromInt(0);
        const char* c = string;
        const bool negative = *c == '-';
        if (*c == '-' || *c == '+') ++c;
        for (; *c; ++c) {
            multiply(*this, 10, *this);
            add(*this, *c - '0', *this);
        }
        if (negative) negate();
        if (s_ != 0) ZY_ASSERT(digits()[numDigits() - 1] != 0);
    }
    ~ZyLong() { freeDigits(d_, k_); }

    ZyLong& operator=(const ZyLong& l) {
        if (this == &l) return *this;
        if (n_ != l.n_) {
            freeDigits(d_, k_);
            takeArray(l.n_);
        }
        n_ = l.n_;
        s_ = l.s_;
        std::memcpy(d_, l.d_, sizeof(Digit) * n_);
        return *this;
    }
    // Keeps the array unless more digits are in use than v needs.
    ZyLong& operator=(int v) {
        const unsigned m = magnitudeOf(v);
        const int need = (m >> 16) ? 2 : 1;
        if (n_ > need) {
            freeDigits(d_, k_);
            takeArray(need);
        }
        setFromInt(v);
        return *this;
    }

    // Layout access.
    int signOf() const { return s_; }
    int numDigits() const { return n_; }
    int sizeClass() const { return k_; }
    int capacity() const { return 1 << k_; }
    const Digit* digits() const { return d_; }
    Digit* digits() { return d_; }
    bool isZero() const { return s_ == 0; }

    void setZero() {
        if (capacity() < 1) ensureCapacity(1);
        d_[0] = 0;
        n_ = 1;
        s_ = 0;
    }
    void negate() { s_ = static_cast<signed char>(-s_); }

    // Room for n digits, value unchanged. Takes a new array when n is not below
    // the capacity (n = 0 does nothing).
    void ensureCapacity(int n) {
        if (n == 0) return;
        if (n < capacity()) return;
        int k;
        Digit* fresh = allocateDigitArray(n, k);
        std::memcpy(fresh, d_, sizeof(Digit) * n_);
        freeDigits(d_, k_);
        d_ = fresh;
        k_ = k;
    }

    // Comparisons: equality of the complete values; < is the signed order.
    friend bool operator==(const ZyLong& a, const ZyLong& b) {
        return a.s_ == b.s_ && cmpDigits(a.d_, b.d_, a.n_, b.n_) == 0;
    }
    friend bool operator!=(const ZyLong& a, const ZyLong& b) { return !(a == b); }
    friend bool operator==(const ZyLong& a, int v) { return a == ZyLong(v); }
    friend bool operator!=(const ZyLong& a, int v) { return !(a == v); }
    friend bool operator<(const ZyLong& a, const ZyLong& b) {
        if (a.s_ != b.s_) return a.s_ < b.s_;
        if (a.s_ == 0) return false;
        const int c = cmpDigits(a.d_, b.d_, a.n_, b.n_);
        return a.s_ > 0 ? c < 0 : c > 0;
    }
    friend bool operator>(const ZyLong& a, const ZyLong& b) { return b < a; }
    friend bool operator<=(const ZyLong& a, const ZyLong& b) { return !(b < a); }

    // r = a + b, r = a - b (r may be an operand).
    static void add(const ZyLong& a, const ZyLong& b, ZyLong& r) { addSigned(a, b, b.s_, r); }
    static void subtract(const ZyLong& a, const ZyLong& b, ZyLong& r) {
        addSigned(a, b, static_cast<signed char>(-b.s_), r);
    }
    static void add(const ZyLong& a, int v, ZyLong& r) { add(a, ZyLong(v), r); }
    static void subtract(const ZyLong& a, int v, ZyLong& r) { subtract(a, ZyLong(v), r); }

    // r = a·b: schoolbook into a fresh array of nA + nB + 1 digits.
    static void multiply(const ZyLong& a, const ZyLong& b, ZyLong& r) {
        if (a.s_ == 0 || b.s_ == 0) {
            r.setZero();
            return;
        }
        const signed char sign = static_cast<signed char>(a.s_ * b.s_);
        if (a.isMagnitudeOne()) {
            r = b;
            r.s_ = sign;
            return;
        }
        if (b.isMagnitudeOne()) {
            r = a;
            r.s_ = sign;
            return;
        }
        const int nA = a.n_, nB = b.n_;
        int k;
        Digit* p = allocateDigitArray(nA + nB + 1, k);
        if (nA + nB <= 8) {
            // Short factors: the schoolbook product digit by digit; the operand
            // with more digits runs in the inner loop.
            const ZyLong& outer = nA >= nB ? b : a;
            const ZyLong& inner = nA >= nB ? a : b;
            std::memset(p, 0, sizeof(Digit) * (nA + nB + 1));
            for (int i = 0; i < outer.n_; ++i) {
                std::uint32_t carry = 0;
                const std::uint32_t x = outer.d_[i];
                for (int j = 0; j < inner.n_; ++j) {
                    const std::uint32_t t = x * inner.d_[j] + carry + p[i + j];
                    p[i + j] = static_cast<Digit>(t);
                    carry = t >> 16;
                }
                p[i + inner.n_] = static_cast<Digit>(carry);
            }
        } else {
            multiplyWide(a.d_, nA, b.d_, nB, p);
        }
        int n = nA + nB;
        if (p[n - 1] == 0) --n;
        r.adopt(p, k, n, sign);
    }

    // r = a·v for an int v: fresh array of nA + 3 digits, the low and the high
    // half of |v| applied as two digit rows.
    static void multiply(const ZyLong& a, int v, ZyLong& r) {
        if (a.s_ == 0 || v == 0) {
            r.setZero();
            return;
        }
        const unsigned m = magnitudeOf(v);
        const std::uint32_t lo = m & 0xFFFF, hi = m >> 16;
        const int nA = a.n_;
        int k;
        Digit* p = allocateDigitArray(nA + digits_per_int() + 1, k);
        std::uint32_t carry = 0;
        for (int i = 0; i < nA; ++i) {
            const std::uint32_t t = a.d_[i] * lo + carry;
            p[i] = static_cast<Digit>(t);
            carry = t >> 16;
        }
        p[nA] = static_cast<Digit>(carry);
        int top = nA;  // highest position written
        if (hi != 0) {
            carry = 0;
            p[nA + 1] = 0;
            for (int i = 0; i < nA; ++i) {
                const std::uint32_t t = a.d_[i] * hi + p[i + 1] + carry;
                p[i + 1] = static_cast<Digit>(t);
                carry = t >> 16;
            }
            // The row ends one digit up; its carry joins the digit already there.
            const std::uint32_t t = static_cast<std::uint32_t>(p[nA + 1]) + carry;
            p[nA + 1] = static_cast<Digit>(t);
            top = nA + 1;
        }
        int n = top + 1;
        if (p[top] == 0) --n;
        r.adopt(p, k, n, static_cast<signed char>(a.s_ * (v < 0 ? -1 : 1)));
    }
    ZyLong& operator*=(int v) {
        multiply(*this, v, *this);
        return *this;
    }

    // Quotient truncated toward zero into q; the remainder times 2^s into r,
    // with the sign of a; returns s. q and r may be operands.
    static int divide(const ZyLong& a, const ZyLong& b, ZyLong& q, ZyLong& r) {
        if (b.isMagnitudeOne()) {
            const signed char sign = static_cast<signed char>(a.s_ * b.s_);
            q = a;
            q.s_ = sign;
            r.setZero();
            return 0;
        }
        if (b.n_ == 1) {
            ZyLong quotient;
            Digit rem;
            const signed char sa = a.s_, sb = b.s_;
            divideByDigit(a, b.d_[0], quotient, rem);
            quotient.s_ = static_cast<signed char>(quotient.s_ * sb);
            q = quotient;
            r = static_cast<int>(rem);
            if (rem != 0) r.s_ = sa;
            return 0;
        }
        if (a.n_ < b.n_ || (a.n_ == b.n_ && a.d_[a.n_ - 1] < b.d_[b.n_ - 1])) {
            r = a;
            q.setZero();
            return 0;
        }
        if (a.n_ == b.n_ && a.d_[a.n_ - 1] == b.d_[b.n_ - 1]) {
            const int c = cmpDigits(a.d_, b.d_, a.n_, b.n_);
            if (c < 0) {
                r = a;
                q.setZero();
            } else if (c == 0) {
                const signed char sign = static_cast<signed char>(a.s_ * b.s_);
                q = 1;
                q.s_ = sign;
                r.setZero();
            } else {
                const signed char sa = a.s_, sign = static_cast<signed char>(a.s_ * b.s_);
                ZyLong diff;
                magSub(a, b, diff);
                diff.s_ = sa;
                r = diff;
                q = 1;
                q.s_ = sign;
            }
            return 0;
        }
        // Normalise: bring b's top bit to bit 15 of its top digit.
        int t = b.d_[b.n_ - 1], lg = 0;
        while (t > 1) {
            t >>= 1;
            ++lg;
        }
        const int s = 15 - lg;
        const signed char sa = a.s_;
        const int nA = a.n_;
        ZyLong A, B, Q;
        shiftLeft(a, s, A);
        shiftLeft(b, s, B);
        if (A.n_ == nA) {
            A.makeRoom(nA + 1);
            A.d_[nA] = 0;
            A.n_ = nA + 1;
        }
        ZY_ASSERT(nA + 1 == A.numDigits());
        longDivide(A, B, Q);
        q = Q;
        r = A;
        if (r.s_ != 0) r.s_ = sa;
        return s;
    }
    // r = a - q·b with the sign of a (the remainder shifted back).
    static void mod(const ZyLong& a, const ZyLong& b, ZyLong& q, ZyLong& r) {
        const int s = divide(a, b, q, r);
        if (s != 0) shiftRight(r, s, r);
    }
    ZyLong& operator/=(const ZyLong& b) {
        ZyLong rem;
        divide(*this, b, *this, rem);
        return *this;
    }

    // Division by one 16-bit digit; rem is the remainder of the magnitude.
    static void divideByDigit(const ZyLong& a, Digit d, ZyLong& q, Digit& rem) {
        rem = 0;
        if (a.s_ == 0) {
            q.setZero();
            return;
        }
        const int n = a.n_;
        int k;
        Digit* p = allocateDigitArray(n, k);
        std::uint32_t r = 0;
        for (int i = n - 1; i >= 0; --i) {
            const std::uint32_t t = (r << 16) | a.d_[i];
            p[i] = static_cast<Digit>(t / d);
            r = t % d;
        }
        rem = static_cast<Digit>(r);
        int m = n;
        if (m > 1 && p[m - 1] == 0) --m;
        const signed char sign = (m == 1 && p[0] == 0) ? 0 : a.s_;
        q.adopt(p, k, m, sign);
    }
    // Division by an int; rem carries the sign of a.
    static void divideByInt(const ZyLong& a, int v, ZyLong& q, int& rem) {
        const signed char sa = a.s_;
        const long long mv = v < 0 ? -static_cast<long long>(v) : v;
        if (mv < 65536) {
            Digit r;
            divideByDigit(a, static_cast<Digit>(mv), q, r);
            if (v < 0) q.negate();
            rem = static_cast<int>(r) * sa;
            return;
        }
        ZyLong r;
        const int s = divide(a, ZyLong(v), q, r);
        if (s != 0) shiftRight(r, s, r);
        rem = r.toInt();
    }

    // r = a·2^k.
    static void shiftLeft(const ZyLong& a, int k, ZyLong& r) {
        if (a.s_ == 0) {
            r.setZero();
            return;
        }
        const int q = k / 16, s = k % 16, n = a.n_;
        int kk;
        Digit* p = allocateDigitArray(n + q + 1, kk);
        for (int i = 0; i < q; ++i) p[i] = 0;
        std::uint32_t carry = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t t = (static_cast<std::uint32_t>(a.d_[i]) << s) | carry;
            p[q + i] = static_cast<Digit>(t);
            carry = t >> 16;
        }
        int m = n + q;
        if (carry != 0) p[m++] = static_cast<Digit>(carry);
        r.adopt(p, kk, m, a.s_);
    }
    // r = |a| / 2^k truncated, sign kept.
    static void shiftRight(const ZyLong& a, int k, ZyLong& r) {
        const int q = k / 16, s = k % 16, n = a.n_;
        if (a.s_ == 0 || q >= n) {
            r.setZero();
            return;
        }
        int kk;
        const int m0 = n - q;
        Digit* p = allocateDigitArray(m0, kk);
        for (int i = 0; i < m0; ++i) {
            std::uint32_t t = a.d_[q + i] >> s;
            if (s != 0 && q + i + 1 < n)
                t |= (static_cast<std::uint32_t>(a.d_[q + i + 1]) << (16 - s)) & 0xFFFF;
            p[i] = static_cast<Digit>(t);
        }
        int m = m0;
        if (m > 1 && p[m - 1] == 0) --m;
        const signed char sign = (m == 1 && p[0] == 0) ? 0 : a.s_;
        r.adopt(p, kk, m, sign);
    }

    // Greatest common divisor, positive; 1 when a or b is 0.
    static void gcd(const ZyLong& a, const ZyLong& b, ZyLong& g) {
        if (a.s_ == 0 || b.s_ == 0) {
            g = 1;
            return;
        }
        ZyLong x = a, t = b, q, r;
        x.s_ = 1;
        t.s_ = 1;
        if (x < t) {
            ZyLong tmp = x;
            x = t;
            t = tmp;
        }
        while (t.s_ != 0) {
            if (t.n_ == 1) {
                x = static_cast<int>(gcdWithDigit(x, t.d_[0]));
                break;
            }
            mod(x, t, q, r);
            x = t;
            t = r;
        }
        g = x;
    }
    static unsigned gcdWithDigit(const ZyLong& a, Digit d) {
        if (a.s_ == 0 || d == 0) return 1;
        ZyLong q;
        int m;
        ZyLong abs = a;
        abs.s_ = 1;
        divideByInt(abs, d, q, m);
        if (m == 0) return d;
        return gcd32(d, static_cast<unsigned>(m));
    }
    static unsigned gcd32(unsigned x, unsigned y) {
        while (y != 0) {
            const unsigned t = x % y;
            x = y;
            y = t;
        }
        return x;
    }

    // The two lowest digits as an int, sign applied (for values that fit).
    int toInt() const {
        std::uint32_t m = d_[0];
        if (n_ > 1) m |= static_cast<std::uint32_t>(d_[1]) << 16;
        const long long v = s_ < 0 ? -static_cast<long long>(m) : static_cast<long long>(m);
        return static_cast<int>(v);
    }

    // Digit-wise AND / OR of the magnitudes; the result is non-negative.
    static void bitAnd(const ZyLong& a, const ZyLong& b, ZyLong& r) {
        const int n = a.n_ < b.n_ ? a.n_ : b.n_;
        ZyLong out;
        out.makeRoom(n);
        int m = 0;
        for (int i = 0; i < n; ++i) {
            out.d_[i] = a.d_[i] & b.d_[i];
            if (out.d_[i] != 0) m = i + 1;
        }
        if (m == 0) {
            out.setZero();
        } else {
            out.n_ = m;
            out.s_ = 1;
        }
        r = out;
    }
    static void bitOr(const ZyLong& a, const ZyLong& b, ZyLong& r) {
        const ZyLong& lng = a.n_ >= b.n_ ? a : b;
        const int n = a.n_ < b.n_ ? a.n_ : b.n_;
        ZyLong out;
        out.makeRoom(lng.n_);
        for (int i = 0; i < lng.n_; ++i) out.d_[i] = i < n ? (a.d_[i] | b.d_[i]) : lng.d_[i];
        out.n_ = lng.n_;
        out.s_ = (out.n_ == 1 && out.d_[0] == 0) ? 0 : 1;
        r = out;
    }

    // Increment / decrement in place.
    void increment() {
        if (s_ < 0) {
            magDecrement();
        } else {
            magIncrement();
            s_ = 1;
        }
    }
    void decrement() {
        if (s_ > 0) {
            magDecrement();
        } else {
            magIncrement();
            s_ = -1;
        }
    }
    ZyLong& operator++() {
        increment();
        return *this;
    }
    ZyLong& operator--() {
        decrement();
        return *this;
    }

    friend ZyLong operator-(const ZyLong& a, const ZyLong& b) {
        ZyLong r;
        subtract(a, b, r);
        return r;
    }
    friend ZyLong operator/(const ZyLong& a, const ZyLong& b) {
        ZyLong q, r;
        divide(a, b, q, r);
        return q;
    }

    // Decimal text; more than 5000 digits are reported and the lowest 5000
    // written.
    friend std::ostream& operator<<(std::ostream& out, const ZyLong& v) {
        if (v.s_ == 0) return out << 0;
        constexpr int maxDigits = 5000;
        char buf[maxDigits + 2];
        int pos = maxDigits + 1;
        buf[pos] = '\0';
        ZyLong x = v;
        x.s_ = 1;
        int count = 0;
        while (x.s_ != 0 && count < maxDigits) {
            Digit rem;
            divideByDigit(x, 10, x, rem);
            buf[--pos] = static_cast<char>('0' + rem);
            ++count;
        }
        if (x.s_ != 0) {
            std::cerr << "ZyLong output error. Number has more than " << maxDigits
                      << " decimal digits\n";
            std::cerr.flush();
        }
        if (v.s_ < 0) buf[--pos] = '-';
        return out << (buf + pos);
    }

    // Magnitude comparison of two digit arrays: -1, 0 or +1.
    static int cmpDigits(const Digit* A, const Digit* B, int nA, int nB) {
        if (nA != nB) return nA > nB ? 1 : -1;
        for (int i = nA - 1; i >= 0; --i)
            if (A[i] != B[i]) return A[i] > B[i] ? 1 : -1;
        return 0;
    }

    static Digit* allocateDigitArray(int n, int& k) {
        return zy::detail::digit_store::allocate(n, k);
    }
    static void freeDigits(Digit* p, int k) { zy::detail::digit_store::release(p, k); }

private:
    // The same schoolbook product on pairs of digits (32-bit limbs with 64-bit
    // intermediates, a quarter of the digit multiplications); p receives
    // nA + nB + 1 digits, the top one 0.
    static void multiplyWide(const Digit* A, int nA, const Digit* B, int nB, Digit* p) {
        const int m = (nA + 1) / 2, l = (nB + 1) / 2;
        constexpr int kStack = 256;
        std::uint32_t stackBuf[3 * kStack];
        std::uint32_t* buf = stackBuf;
        std::uint32_t* heap = nullptr;
        if (m + l > kStack)
            buf = heap =
                static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * 2 * (m + l)));
        ZY_ASSERT(buf != NULL);
        std::uint32_t* a32 = buf;
        std::uint32_t* b32 = a32 + m;
        std::uint32_t* p32 = heap ? b32 + l : stackBuf + 2 * kStack;
        auto load = [](const Digit* d, int n, std::uint32_t* out) {
            for (int i = 0; 2 * i < n; ++i) {
                std::uint32_t v = d[2 * i];
                if (2 * i + 1 < n) v |= static_cast<std::uint32_t>(d[2 * i + 1]) << 16;
                out[i] = v;
            }
        };
        load(A, nA, a32);
        load(B, nB, b32);
        for (int i = 0; i < m + l; ++i) p32[i] = 0;
        for (int i = 0; i < m; ++i) {
            std::uint64_t carry = 0;
            const std::uint64_t x = a32[i];
            for (int j = 0; j < l; ++j) {
                const std::uint64_t t = x * b32[j] + carry + p32[i + j];
                p32[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            p32[i + l] = static_cast<std::uint32_t>(carry);
        }
        // The product has at most nA + nB digits; limbs past that are 0.
        for (int i = 0; i < nA + nB; ++i)
            p[i] = static_cast<Digit>((i & 1) ? (p32[i >> 1] >> 16) : (p32[i >> 1] & 0xFFFF));
        p[nA + nB] = 0;
        std::free(heap);
    }

    static unsigned magnitudeOf(int v) {
        return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    }
    void takeArray(int n) { d_ = allocateDigitArray(n, k_); }
    void setNumDigits(int n) {
        ZY_ASSERT(n > 0);
        n_ = n;
    }
    void setFromInt(int v) {
        const unsigned m = magnitudeOf(v);
        s_ = static_cast<signed char>(v > 0 ? 1 : (v < 0 ? -1 : 0));
        d_[0] = static_cast<Digit>(m & 0xFFFF);
        if (m >> 16) {
            makeRoom(2);
            d_[1] = static_cast<Digit>(m >> 16);
            setNumDigits(2);
        } else {
            setNumDigits(1);
        }
    }
    bool isMagnitudeOne() const { return n_ == 1 && d_[0] == 1; }
    // Room for n digits, reallocating only when the capacity is short.
    void makeRoom(int n) {
        if (capacity() < n) ensureCapacity(n);
    }
    // Takes over a freshly allocated array; the old one is released afterwards
    // (so the result may be an operand).
    void adopt(Digit* p, int k, int n, signed char sign) {
        freeDigits(d_, k_);
        d_ = p;
        k_ = k;
        setNumDigits(n);
        s_ = sign;
    }

    // r = ±(a ± b) by signs: b enters with sign sb.
    static void addSigned(const ZyLong& a, const ZyLong& b, signed char sb, ZyLong& r) {
        if (sb == 0) {
            r = a;
            return;
        }
        if (a.s_ == 0) {
            r = b;
            r.s_ = sb;
            return;
        }
        if (a.s_ == sb) {
            const signed char sign = a.s_;
            magAdd(a, b, r);
            r.s_ = sign;
            return;
        }
        const int c = cmpDigits(a.d_, b.d_, a.n_, b.n_);
        if (c == 0) {
            r.setZero();
        } else if (c > 0) {
            const signed char sign = a.s_;
            magSub(a, b, r);
            r.s_ = sign;
        } else {
            magSub(b, a, r);
            r.s_ = sb;
        }
    }
    // |r| = |a| + |b|.
    static void magAdd(const ZyLong& a, const ZyLong& b, ZyLong& r) {
        const int nA = a.n_, nB = b.n_;
        const int nL = nA >= nB ? nA : nB, nS = nA >= nB ? nB : nA;
        r.makeRoom(nL + 1);  // may move r's digits, which may be a's or b's
        const Digit* L = nA >= nB ? a.d_ : b.d_;
        const Digit* S = nA >= nB ? b.d_ : a.d_;
        Digit* R = r.d_;
        std::uint32_t carry = 0;
        int i = 0;
        for (; i < nS; ++i) {
            const std::uint32_t t = static_cast<std::uint32_t>(L[i]) + S[i] + carry;
            R[i] = static_cast<Digit>(t);
            carry = t >> 16;
        }
        for (; i < nL; ++i) {
            const std::uint32_t t = static_cast<std::uint32_t>(L[i]) + carry;
            R[i] = static_cast<Digit>(t);
            carry = t >> 16;
        }
        ZY_ASSERT(carry <= 1);
        R[nL] = static_cast<Digit>(carry);
        r.setNumDigits(nL + (carry == 1 ? 1 : 0));
    }
    // |r| = |a| - |b|, requiring |a| >= |b|.
    static void magSub(const ZyLong& a, const ZyLong& b, ZyLong& r) {
        const int nA = a.n_, nB = b.n_;
        ZY_ASSERT(cmpDigits(a.d_, b.d_, nA, nB) >= 0);
        r.makeRoom(nA);
        const Digit* A = a.d_;
        const Digit* B = b.d_;
        Digit* R = r.d_;
        std::uint32_t borrow = 0;
        int i = 0;
        for (; i < nB; ++i) {
            const std::uint32_t t = 65536u + A[i] - B[i] - borrow;
            R[i] = static_cast<Digit>(t);
            borrow = t < 65536u ? 1 : 0;
        }
        for (; i < nA; ++i) {
            const std::uint32_t t = 65536u + A[i] - borrow;
            R[i] = static_cast<Digit>(t);
            borrow = t < 65536u ? 1 : 0;
        }
        int n = nA;
        while (n > 1 && R[n - 1] == 0) --n;
        r.setNumDigits(n);
    }

    void magIncrement() {
        int i = 0;
        std::uint32_t carry = 1;
        while (carry && i < n_) {
            const std::uint32_t t = static_cast<std::uint32_t>(d_[i]) + carry;
            d_[i] = static_cast<Digit>(t);
            carry = t >> 16;
            ++i;
        }
        if (carry) {
            makeRoom(n_ + 1);
            d_[n_] = 1;
            setNumDigits(n_ + 1);
        }
    }
    // Magnitude - 1 for a nonzero value; 1 becomes zero.
    void magDecrement() {
        int i = 0;
        while (d_[i] == 0) {
            d_[i] = 0xFFFF;
            ++i;
        }
        --d_[i];
        int n = n_;
        while (n > 1 && d_[n - 1] == 0) --n;
        setNumDigits(n);
        if (n == 1 && d_[0] == 0) s_ = 0;
    }

    // Knuth's algorithm D in base 65536: A (nA digits, top digit possibly 0)
    // divided by the normalised B; Q receives the quotient, A the remainder.
    static void longDivide(ZyLong& Aref, const ZyLong& Bref, ZyLong& Q) {
        if (Aref.s_ == 0) {
            Q.setZero();
            return;
        }
        const int nA = Aref.n_, nB = Bref.n_;
        Digit* A = Aref.d_;
        const Digit* B = Bref.d_;
        ZY_ASSERT((signed short)B[nB - 1] < 0);
        int kq;
        Digit* q = allocateDigitArray(nA - nB + 1, kq);
        const std::uint32_t d1 = B[nB - 1], d2 = B[nB - 2];
        for (int j = nA - 1; j >= nB; --j) {
            std::uint32_t qhat;
            if (A[j] == d1) {
                qhat = 65535;
            } else {
                const std::uint32_t num = (static_cast<std::uint32_t>(A[j]) << 16) | A[j - 1];
                qhat = num / d1;
                std::uint32_t rhat = num % d1;
                while (rhat < 65536 && static_cast<std::uint64_t>(qhat) * d2 >
                                           (static_cast<std::uint64_t>(rhat) << 16) + A[j - 2]) {
                    --qhat;
                    rhat += d1;
                }
            }
            // A[j-nB .. j] -= qhat·B
            std::uint32_t mulCarry = 0, borrow = 0;
            for (int i = 0; i < nB; ++i) {
                const std::uint32_t prod = qhat * B[i] + mulCarry;
                mulCarry = prod >> 16;
                const std::uint32_t t = 65536u + A[j - nB + i] - (prod & 0xFFFF) - borrow;
                A[j - nB + i] = static_cast<Digit>(t);
                borrow = t < 65536u ? 1 : 0;
            }
            {
                const std::uint32_t t = 65536u + A[j] - mulCarry - borrow;
                A[j] = static_cast<Digit>(t);
                borrow = t < 65536u ? 1 : 0;
            }
            if (borrow) {
                --qhat;
                std::uint32_t carry = 0;
                for (int i = 0; i < nB; ++i) {
                    const std::uint32_t t =
                        static_cast<std::uint32_t>(A[j - nB + i]) + B[i] + carry;
                    A[j - nB + i] = static_cast<Digit>(t);
                    carry = t >> 16;
                }
                const std::uint32_t t = static_cast<std::uint32_t>(A[j]) + carry;
                A[j] = static_cast<Digit>(t);
                carry = t >> 16;
                ZY_ASSERT(carry > 0);
            }
            q[j - nB] = static_cast<Digit>(qhat);
        }
        int m = nA - nB;
        const signed char sign = static_cast<signed char>(Aref.s_ * Bref.s_);
        if (m > 1 && q[m - 1] == 0) --m;
        if (m == 1 && q[0] == 0)
            Q.adopt(q, kq, 1, 0);
        else
            Q.adopt(q, kq, m, sign);
        int n = nB;
        while (n > 1 && A[n - 1] == 0) --n;
        Aref.setNumDigits(n);
        if (n == 1 && A[0] == 0) Aref.s_ = 0;
    }

    Digit* d_;
    int n_ = 1;
    int k_ = 1;
    signed char s_ = 0;
};

// n·(n-1)···(n-k+1) / k! (1 when k = 0 or k = n).
inline ZyLong binomial(const ZyLong& n, const ZyLong& k) {
    if (k == n || k == 0) return ZyLong(1);
    ZyLong p = n, m = n, stop;
    ZyLong::subtract(n, k, stop);
    m.decrement();
    while (stop < m) {
        ZyLong::multiply(p, m, p);
        m.decrement();
    }
    ZyLong f(1), i(2);
    while (i <= k) {
        ZyLong::multiply(f, i, f);
        i.increment();
    }
    return p / f;
}

// n! (1 when n <= 1).
inline ZyLong factorial(const ZyLong& n) {
    if (n <= ZyLong(1)) return ZyLong(1);
    ZyLong p = n, m = n;
    m.decrement();
    while (ZyLong(1) < m) {
        ZyLong::multiply(p, m, p);
        m.decrement();
    }
    return p;
}

namespace zy::detail::long_number {
// The module's constant 1, built at first use so that exact numbers may be
// used during static initialisation of other objects.
inline const ZyLong& one() {
    static const ZyLong v(1);
    return v;
}
}  // namespace zy::detail::long_number
