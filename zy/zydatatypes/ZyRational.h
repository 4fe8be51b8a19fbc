#pragma once
// Exact rational: numerator (carries the sign) over a positive denominator,
// both ZyLong. Doubles enter exactly through setDouble; every sum, difference,
// product and quotient is exact. Whether results are reduced to lowest terms
// is one process-wide switch (off at start): reduction costs gcds but keeps
// numbers short; it never changes a value or a sign.
//
// Invariants after every operation: denominator nonzero and positive, zero
// stored as 0/1. Not thread-safe (the switch and the gcd scratch are shared).
#include <cmath>
#include <cstdint>
#include <ostream>

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zydatatypes/ZyLong.h"

class ZyRational {
public:
    ZyRational() : numerator(0), denominator(1) {}
    // The exact value of a finite double.
    explicit ZyRational(double x) : numerator(0), denominator(1) { setDouble(x); }
    explicit ZyRational(const ZyLong& n) : numerator(n), denominator(1) {}
    ZyRational(const ZyRational&) = default;
    ZyRational& operator=(const ZyRational&) = default;

    // n/1.
    ZyRational& operator=(const ZyLong& n) {
        numerator = n;
        denominator = 1;
        return *this;
    }

    const ZyLong& getNumerator() const { return numerator; }
    const ZyLong& getDenominator() const { return denominator; }

    // Exact conversion: x = M / 2^k with M odd when k > 0, so the result is in
    // lowest terms (k is at most 1074, for the smallest subnormal). A NaN or
    // infinite x has no exact value: it is a caller's precondition violation
    // and ends in an assertion.
    void setDouble(double x) {
        ZY_ASSERT(std::isfinite(x));
        denominator = 1;
        if (x >= -2147483648.0 && x <= 2147483647.0 && std::trunc(x) == x) {
            numerator = static_cast<int>(x);
            return;
        }
        // x = m·2^e with 0.5 <= |m| < 1: the significand as a 53-bit integer M
        // (exact, also for subnormals) and x = M / 2^(53 - e).
        int e;
        const double m = std::frexp(std::fabs(x), &e);
        std::uint64_t M = static_cast<std::uint64_t>(std::ldexp(m, 53));
        int k = 53 - e;
        while (k > 0 && (M & 1u) == 0) {
            M >>= 1;
            --k;
        }
        numerator = static_cast<int>(M >> 32);
        ZyLong::shiftLeft(numerator, 16, numerator);
        ZyLong::add(numerator, static_cast<int>((M >> 16) & 0xFFFF), numerator);
        ZyLong::shiftLeft(numerator, 16, numerator);
        ZyLong::add(numerator, static_cast<int>(M & 0xFFFF), numerator);
        if (k > 0)
            ZyLong::shiftLeft(ZyLong(1), k, denominator);
        else if (k < 0)
            ZyLong::shiftLeft(numerator, -k, numerator);
        if (x < 0) numerator.negate();
    }

    int signOf() const { return numerator.signOf(); }
    // Flips the sign in place and returns the value itself.
    ZyRational& negate() {
        numerator.negate();
        return *this;
    }
    ZyRational operator-() const {
        ZyRational r(*this);
        r.negate();
        return r;
    }

    static void enableReduction() { reductionEnabled() = true; }
    static void disableReduction() { reductionEnabled() = false; }
    static bool isReductionEnabled() { return reductionEnabled(); }

    // Asserts a nonzero denominator; a zero numerator makes the denominator 1.
    void checkDenominator() {
        ZY_ASSERT(denominator.signOf() != 0);
        if (numerator.signOf() == 0) denominator = 1;
    }
    // Lowest terms, whatever the switch says.
    void reduce() {
        checkDenominator();
        ZyLong& G = gcdScratch();
        ZyLong::gcd(numerator, denominator, G);
        if (G != one()) {
            ZyLong q, rem;
            ZyLong::divide(numerator, G, numerator, rem);
            ZyLong::divide(denominator, G, denominator, rem);
        }
    }
    void normalize() {
        checkDenominator();
        if (reductionEnabled()) reduce();
    }

    // r = a + b (r may be an operand).
    static void add(const ZyRational& a, const ZyRational& b, ZyRational& r) {
        addSub(a, b, r, false);
    }
    static void subtract(const ZyRational& a, const ZyRational& b, ZyRational& r) {
        addSub(a, b, r, true);
    }

    static void multiply(const ZyRational& a, const ZyRational& b, ZyRational& r) {
        product(a.numerator, a.denominator, b.numerator, b.denominator, r);
        r.checkDenominator();
    }

    static void divide(const ZyRational& a, const ZyRational& s, ZyRational& r) {
        if (reductionEnabled()) ZY_ASSERT(s.signOf() != 0);
        // a / s is a times s upside down.
        product(a.numerator, a.denominator, s.denominator, s.numerator, r);
        if (r.denominator.signOf() < 0) {
            r.numerator.negate();
            r.denominator.negate();
        }
        r.checkDenominator();
    }

    ZyRational& operator+=(const ZyRational& b) {
        add(*this, b, *this);
        return *this;
    }
    ZyRational& operator-=(const ZyRational& b) {
        subtract(*this, b, *this);
        return *this;
    }
    ZyRational& operator*=(const ZyRational& b) {
        multiply(*this, b, *this);
        return *this;
    }
    ZyRational& operator/=(const ZyRational& b) {
        divide(*this, b, *this);
        return *this;
    }
    ZyRational& operator*=(double x) { return *this *= ZyRational(x); }
    // this = a·b, this = a ÷ b.
    void setProduct(const ZyRational& a, const ZyRational& b) { multiply(a, b, *this); }
    void setQuotient(const ZyRational& a, const ZyRational& b) { divide(a, b, *this); }

    friend ZyRational operator+(const ZyRational& a, const ZyRational& b) {
        ZyRational r;
        add(a, b, r);
        return r;
    }
    friend ZyRational operator-(const ZyRational& a, const ZyRational& b) {
        ZyRational r;
        subtract(a, b, r);
        return r;
    }
    friend ZyRational operator*(const ZyRational& a, const ZyRational& b) {
        ZyRational r;
        multiply(a, b, r);
        return r;
    }
    friend ZyRational operator/(const ZyRational& a, const ZyRational& b) {
        ZyRational r;
        divide(a, b, r);
        return r;
    }
    friend ZyRational operator/(const ZyRational& a, double x) { return a / ZyRational(x); }
    friend ZyRational operator*(double x, const ZyRational& a) { return ZyRational(x) * a; }

    friend bool operator==(const ZyRational& a, const ZyRational& b) {
        if (a.signOf() != b.signOf()) return false;
        if (a.denominator == b.denominator) return a.numerator == b.numerator;
        ZyLong l, r;
        ZyLong::multiply(a.numerator, b.denominator, l);
        ZyLong::multiply(b.numerator, a.denominator, r);
        return l == r;
    }
    friend bool operator==(const ZyRational& a, double x) { return a == ZyRational(x); }
    friend bool operator==(const ZyRational& a, const ZyLong& n) {
        if (a.signOf() != n.signOf()) return false;
        if (a.denominator == one()) return a.numerator == n;
        ZyLong m;
        ZyLong::multiply(n, a.denominator, m);
        return a.numerator == m;
    }
    friend bool operator<(const ZyRational& a, const ZyRational& b) {
        if (a.signOf() != b.signOf()) return a.signOf() < b.signOf();
        if (a.denominator == b.denominator) return a.numerator < b.numerator;
        ZyLong l, r;
        ZyLong::multiply(a.numerator, b.denominator, l);
        ZyLong::multiply(b.numerator, a.denominator, r);
        return l < r;
    }
    friend bool operator<(const ZyRational& a, const ZyLong& n) {
        if (a.signOf() != n.signOf()) return a.signOf() < n.signOf();
        if (a.denominator == one()) return a.numerator < n;
        ZyLong m;
        ZyLong::multiply(n, a.denominator, m);
        return a.numerator < m;
    }

    // Numerator, then "/" and the denominator when it is not 1.
    friend std::ostream& operator<<(std::ostream& out, const ZyRational& a) {
        static const ZyLong unit(1);
        out << a.numerator;
        if (a.denominator != unit) out << "/" << a.denominator;
        return out;
    }

    ZyLong numerator;
    ZyLong denominator;

private:
    static bool& reductionEnabled() {
        static bool on = false;
        return on;
    }
    // Receives every gcd the operations compute (shared scratch).
    static ZyLong& gcdScratch() {
        static ZyLong g(0);
        return g;
    }
    static const ZyLong& one() { return zy::detail::long_number::one(); }

    // r = (n1 n2) / (d1 d2). With reduction on, n1 and d2, and d1 and n2, are
    // cancelled crosswise first. Every operand is read before r is written, so r
    // may be one of them.
    static void product(const ZyLong& n1, const ZyLong& d1, const ZyLong& n2, const ZyLong& d2,
                        ZyRational& r) {
        static const ZyLong unit(1);
        if (!reductionEnabled()) {
            ZyLong n, d;
            ZyLong::multiply(n1, n2, n);
            ZyLong::multiply(d1, d2, d);
            r.numerator = n;
            r.denominator = d;
            return;
        }
        ZyLong G1, G2;
        ZyLong::gcd(n1, d2, G1);
        ZyLong::gcd(d1, n2, G2);
        ZyLong m1 = n1, e2 = d2, e1 = d1, m2 = n2;
        if (G1 != unit) {
            m1 = m1 / G1;
            e2 = e2 / G1;
        }
        if (G2 != unit) {
            e1 = e1 / G2;
            m2 = m2 / G2;
        }
        ZyLong::multiply(m1, m2, r.numerator);
        ZyLong::multiply(e1, e2, r.denominator);
        gcdScratch() = G2;
    }

    // r = a ± b.
    static void addSub(const ZyRational& a, const ZyRational& b, ZyRational& r, bool minus) {
        static const ZyLong unit(1);
        auto combine = [minus](const ZyLong& x, const ZyLong& y, ZyLong& out) {
            if (minus)
                ZyLong::subtract(x, y, out);
            else
                ZyLong::add(x, y, out);
        };
        if (a.denominator == b.denominator) {
            combine(a.numerator, b.numerator, r.numerator);
            r.denominator = a.denominator;
            r.checkDenominator();
            r.normalize();
            return;
        }
        ZyLong& G = gcdScratch();
        const bool on = reductionEnabled();
        if (on) ZyLong::gcd(a.denominator, b.denominator, G);
        if (!on || G == unit) {
            ZyLong t1, t2, d;
            ZyLong::multiply(a.numerator, b.denominator, t1);
            ZyLong::multiply(b.numerator, a.denominator, t2);
            ZyLong::multiply(a.denominator, b.denominator, d);
            combine(t1, t2, r.numerator);
            r.denominator = d;
            r.checkDenominator();
            return;
        }
        // Henrici: cancel the common part of the denominators first.
        const ZyLong adG = a.denominator / G, bdG = b.denominator / G;
        ZyLong t1, t2, t;
        ZyLong::multiply(a.numerator, bdG, t1);
        ZyLong::multiply(b.numerator, adG, t2);
        combine(t1, t2, t);
        ZyLong G2;
        ZyLong::gcd(t, G, G2);
        if (G2 != unit) {
            r.numerator = t / G2;
            ZyLong::multiply(adG, b.denominator / G2, r.denominator);
        } else {
            r.numerator = t;
            ZyLong::multiply(adG, b.denominator, r.denominator);
        }
        r.checkDenominator();
    }
};
