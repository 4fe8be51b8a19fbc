// Exact integers and rationals: layout tables and randomized differential
// tests against GMP with printed seeds.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/zy/geometry/GmpOracle.h"
#include "zy/zydatatypes/ZyRational.h"

namespace {

using gmpo::fromMpz;
using gmpo::toMpq;
using gmpo::toMpz;
using gmpo::wellFormed;

// Digits come out least significant first and without the sign, so 65536 and -65536 both give {0,
// 1}; the sign has to be checked separately.
std::vector<unsigned> digitsOf(const ZyLong& v) {
    return std::vector<unsigned>(v.digits(), v.digits() + v.numDigits());
}

// The seed is drawn afresh on each run and is not read from the environment, so replaying a
// failure means putting the printed number in place of the random_device call.
unsigned testSeed(const char* name) {
    const unsigned seed = std::random_device{}();
    std::printf("%s seed %u\n", name, seed);
    return seed;
}

TEST(ZyLongTest, DigitLayoutTable) {
    struct Case {
        int value;
        int sign;
        std::vector<unsigned> digits;
    } cases[] = {
        {0, 0, {0}},
        {1, 1, {1}},
        {-65536, -1, {0, 1}},
        {65535, 1, {65535}},
        {INT_MIN, -1, {0, 32768}},
        {INT_MAX, 1, {65535, 32767}},
    };
    // INT_MIN is the critical row: its magnitude 2^31 = 32768 · 65536 has no positive int, so
    // neither the constructor nor toInt may rely on negating an int.
    for (const Case& c : cases) {
        const ZyLong v(c.value);
        EXPECT_EQ(v.signOf(), c.sign) << c.value;
        EXPECT_EQ(digitsOf(v), c.digits) << c.value;
        EXPECT_EQ(v.sizeClass(), 1) << c.value;
        EXPECT_EQ(v.toInt(), c.value);
    }
    // 65535 + 1 carries into a new digit. The subtraction then uses r as both operand and result,
    // and has to drop the top digit again once the borrow has made it 0.
    ZyLong a(65535), r;
    ZyLong::add(a, 1, r);
    EXPECT_EQ(digitsOf(r), (std::vector<unsigned>{0, 1}));
    ZyLong::subtract(r, 1, r);
    EXPECT_EQ(digitsOf(r), (std::vector<unsigned>{65535}));
    // Equal operands must give the one form of zero: sign 0 and a single digit 0, not an empty
    // digit array.
    ZyLong::subtract(ZyLong(5), ZyLong(5), r);
    EXPECT_EQ(r.signOf(), 0);
    EXPECT_EQ(digitsOf(r), (std::vector<unsigned>{0}));
    // 65537 is stored as {1, 1}, so a comparison that looked only at the lowest digit would take
    // it for 1.
    EXPECT_FALSE(ZyLong(1) == 65537);
    EXPECT_TRUE(ZyLong(65537) == 65537);

    // Assignment from an int keeps the array unless too many digits are in use.
    ZyLong big("123456789012345678901234567890");
    // The old value needs 97 bits, hence seven digits. Size class 1 afterwards shows that the
    // larger array was given up and not just refilled.
    big = 7;
    EXPECT_EQ(big.sizeClass(), 1);
    EXPECT_EQ(digitsOf(big), (std::vector<unsigned>{7}));
}

TEST(ZyLongTest, IncrementMultiplyByIntAndBitsTable) {
    struct Step {
        int start;
        bool inc;
        int sign;
        std::vector<unsigned> digits;
    } steps[] = {
        {-1, true, 0, {0}},          {1, false, 0, {0}},          {65535, true, 1, {0, 1}},
        {0, false, -1, {1}},         {-65535, false, -1, {0, 1}}, {0, true, 1, {1}},
        {-65536, true, -1, {65535}},
    };
    // The steps cross zero and the digit boundary in both directions. On a negative number ++
    // shrinks the magnitude and -- grows it: ++ on -65536 borrows down to {65535}, and -- on
    // -65535 carries up to {0, 1}.
    for (const Step& s : steps) {
        ZyLong v(s.start);
        s.inc ? ++v : --v;
        EXPECT_EQ(v.signOf(), s.sign) << s.start;
        EXPECT_EQ(digitsOf(v), s.digits) << s.start;
        EXPECT_TRUE(wellFormed(v));
    }

    // The value is 2^48 - 1, so a carry has to run through each digit: times 2 it is 2^49 - 2,
    // which is {65534, 65535, 65535, 1}.
    ZyLong three("281474976710655");  // digits (65535, 65535, 65535)
    ASSERT_EQ(digitsOf(three), (std::vector<unsigned>{65535, 65535, 65535}));
    ZyLong r;
    ZyLong::multiply(three, 2, r);
    EXPECT_EQ(digitsOf(r), (std::vector<unsigned>{65534, 65535, 65535, 1}));
    ZyLong::multiply(three, 1, r);
    EXPECT_EQ(digitsOf(r), (std::vector<unsigned>{65535, 65535, 65535}));
    // The int factor 65536 does not fit one digit itself; the product is the old digits moved up
    // one place with a 0 below them.
    ZyLong::multiply(three, 65536, r);
    EXPECT_EQ(digitsOf(r), (std::vector<unsigned>{0, 65535, 65535, 65535}));
    ZyLong::multiply(three, -1, r);
    EXPECT_EQ(r.signOf(), -1);
    ZyLong::multiply(three, 0, r);
    EXPECT_EQ(r.signOf(), 0);

    // 6 and 1 share no bit, so the result must be normalised to zero with sign 0, even though both
    // operands are positive.
    ZyLong::bitAnd(ZyLong(6), ZyLong(1), r);
    EXPECT_EQ(r.signOf(), 0);
    EXPECT_EQ(r.numDigits(), 1);
    // The operands differ in length: the low digits give 5 | 2 = 7, and the upper digit 1 of the
    // longer operand must be carried over unchanged.
    ZyLong::bitOr(ZyLong(5 + 65536), ZyLong(2), r);
    EXPECT_EQ(digitsOf(r), (std::vector<unsigned>{7, 1}));

    EXPECT_EQ(toMpz(binomial(ZyLong(5), ZyLong(2))), 10);
    EXPECT_EQ(toMpz(binomial(ZyLong(7), ZyLong(0))), 1);
    EXPECT_EQ(toMpz(binomial(ZyLong(7), ZyLong(7))), 1);
    EXPECT_EQ(toMpz(binomial(ZyLong(60), ZyLong(30))), mpz_class("118264581564861424"));
    EXPECT_EQ(toMpz(factorial(ZyLong(0))), 1);
    EXPECT_EQ(toMpz(factorial(ZyLong(1))), 1);
    EXPECT_EQ(toMpz(factorial(ZyLong(5))), 120);
    // 40! takes 160 bits, ten digits, so the product outgrows the built-in integer types; GMP
    // computes the reference value independently.
    mpz_class f40;
    mpz_fac_ui(f40.get_mpz_t(), 40);
    EXPECT_EQ(toMpz(factorial(ZyLong(40))), f40);
}

TEST(ZyLongTest, DivisionGcdAndParsingTable) {
    // divide(2^32 + 5, 2^16 + 3): shift 15, remainder scaled by 2^15.
    const ZyLong a("4294967301"), b(65539);
    ZyLong q, r;
    // The returned shift is the one that brings the divisor's top digit, here 1, up to 0x8000.
    // Since 65533 · 65539 = 2^32 - 9, the quotient is 65533 and the true remainder 14, and r holds
    // 14 · 2^15 = 458752.
    const int s = ZyLong::divide(a, b, q, r);
    EXPECT_EQ(s, 15);
    const mpz_class A("4294967301"), B(65539);
    EXPECT_EQ(toMpz(q), A / B);
    EXPECT_EQ(toMpz(r), (A % B) << 15);
    // Unlike divide, mod hands back the remainder already scaled down, here 14.
    ZyLong::mod(a, b, q, r);
    EXPECT_EQ(toMpz(r), A % B);
    // Division truncates toward zero and the remainder takes the dividend's sign: -7 = 2 · (-3) -
    // 1. Rounding down would give -4 and 1 instead.
    ZyLong::mod(ZyLong(-7), ZyLong(2), q, r);
    EXPECT_EQ(r.toInt(), -1);
    EXPECT_EQ(q.toInt(), -3);
    int rem;
    ZyLong::divideByInt(ZyLong(-7), 2, q, rem);
    EXPECT_EQ(q.toInt(), -3);
    EXPECT_EQ(rem, -1);
    // The divisor's magnitude 100000 is above 65535 and so needs two digits. Both signs are
    // negative: the quotient is positive, but the remainder still follows the dividend.
    ZyLong::divideByInt(ZyLong("-100000000000000000007"), -100000, q, rem);
    EXPECT_EQ(toMpz(q), mpz_class("1000000000000000"));
    EXPECT_EQ(rem, -7);

    struct G {
        int a, b, g;
    } gcds[] = {{0, 5, 1},    {5, 0, 1},  {12, 18, 6},
                {-12, 18, 6}, {17, 5, 1}, {65536 * 3, 65536 * 2, 65536}};
    // A zero operand on either side gives 1 here, not the other operand as in the usual
    // definition, and the result is positive for a negative input.
    for (const G& c : gcds) {
        ZyLong g;
        ZyLong::gcd(ZyLong(c.a), ZyLong(c.b), g);
        EXPECT_EQ(g.toInt(), c.g) << c.a << " " << c.b;
    }

    EXPECT_EQ(ZyLong("0").signOf(), 0);
    EXPECT_EQ(ZyLong("-0012").toInt(), -12);
    EXPECT_EQ(ZyLong("+65536").toInt(), 65536);
    // The magnitude is 2^128, one digit 1 above eight zero digits, so the output depends on zero
    // digits being carried through the conversion to decimal.
    std::ostringstream out;
    out << ZyLong("-340282366920938463463374607431768211456") << " " << ZyLong(0);
    EXPECT_EQ(out.str(), "-340282366920938463463374607431768211456 0");
}

TEST(ZyLongTest, LargeProductsLeaveThePoolsAndPrintTruncated) {
    // 10^5000 has 5001 decimal digits and more than 1024 base-65536 digits.
    mpz_class big;
    mpz_ui_pow_ui(big.get_mpz_t(), 10, 5000);
    const ZyLong v = fromMpz(big);
    ASSERT_EQ(toMpz(v), big);
    ZyLong p;
    // v has 1039 digits and its square 2077, so the product passes the 2048-digit boundary while
    // both factors stay below it.
    ZyLong::multiply(v, v, p);  // > 2048 digits: class 12, a heap array
    EXPECT_GE(p.numDigits(), 2049);
    EXPECT_EQ(p.sizeClass(), 12);
    EXPECT_EQ(toMpz(p), big * big);
    ZyLong back, rem;
    ZyLong::mod(p, v, back, rem);
    EXPECT_EQ(toMpz(back), big);
    EXPECT_EQ(rem.signOf(), 0);

    // The message goes to stderr while the digits go to the stream, so the two are captured
    // separately. googletest allows one stderr capture at a time, so each must be fetched before
    // the next begins.
    testing::internal::CaptureStderr();
    std::ostringstream out;
    out << v;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ZyLong output error. Number has more than 5000 decimal digits\n");
    EXPECT_EQ(out.str(), std::string(5000, '0'));  // the lowest 5000 digits of 10^5000
    std::ostringstream neg;
    ZyLong n = v;
    n.negate();
    // The message is captured again only to keep it out of the test log; the check is that the
    // minus sign survives although the leading 1 is cut off.
    testing::internal::CaptureStderr();
    neg << n;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(neg.str(), "-" + std::string(5000, '0'));
}

// Every operation on random operands of many sizes (around the size-class
// boundaries 2^k and 2^k + 1 digits) against GMP, including results written
// into an operand.
TEST(ZyLongTest, DifferentialAgainstGmp) {
    const unsigned seed = testSeed("ZyLong DifferentialAgainstGmp");
    std::mt19937_64 gen(seed);
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129};
    // randomDigits never returns a zero top digit, so an operand has exactly n digits unless the
    // last step makes it zero. The order of the gen() calls is part of what a seed replays: an
    // added draw changes each later operand.
    auto pick = [&]() {
        const int n = sizes[gen() % (sizeof(sizes) / sizeof(sizes[0]))];
        mpz_class z = gmpo::randomDigits(gen, n);
        if (gen() % 2) z = -z;
        if (gen() % 25 == 0) z = 0;
        return z;
    };
    for (int trial = 0; trial < 4000; ++trial) {
        const mpz_class A = pick(), B = pick();
        // The operands are built from decimal text, so parsing is exercised too, and the check of
        // a against A comes before the arithmetic so that a parsing error is not taken for an
        // arithmetic one.
        const ZyLong a = fromMpz(A), b = fromMpz(B);
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
        ASSERT_EQ(toMpz(a), A);
        ASSERT_TRUE(wellFormed(a));
        ZyLong r;
        ZyLong::add(a, b, r);
        ASSERT_EQ(toMpz(r), A + B);
        ASSERT_TRUE(wellFormed(r));
        ZyLong::subtract(a, b, r);
        ASSERT_EQ(toMpz(r), A - B);
        ASSERT_TRUE(wellFormed(r));
        ZyLong::multiply(a, b, r);
        ASSERT_EQ(toMpz(r), A * B);
        ASSERT_TRUE(wellFormed(r));
        // A product of two multi-digit factors lives in the class of nA + nB + 1 digits.
        if (abs(A) > 1 && abs(B) > 1) {
            // Two factors of 4 digits ask for the class of 9 digits although the product has at
            // most 8, so the class can be larger than the result needs.
            ASSERT_EQ(r.sizeClass(),
                      zy::detail::digit_store::sizeClassFor(a.numDigits() + b.numDigits() + 1));
        }
        // Aliased results.
        ZyLong x = a;
        // The result overwrites the left operand here, the right one in the subtraction and both
        // in the multiplication; x is reloaded before each because the previous result has
        // replaced it.
        ZyLong::add(x, b, x);
        ASSERT_EQ(toMpz(x), A + B);
        x = b;
        ZyLong::subtract(a, x, x);
        ASSERT_EQ(toMpz(x), A - B);
        x = a;
        ZyLong::multiply(x, x, x);
        ASSERT_EQ(toMpz(x), A * A);
        ASSERT_EQ(a < b, A < B);
        ASSERT_EQ(a == b, A == B);
        ASSERT_EQ(a <= b, A <= B);
        // Shifts of 0 to 69 bits cover no shift, shifts within a digit, and shifts by up to four
        // whole digits with bits left over.
        const int k = gen() % 70;
        ZyLong::shiftLeft(a, k, r);
        ASSERT_EQ(toMpz(r), A * (mpz_class(1) << k));
        ASSERT_TRUE(wellFormed(r));
        ZyLong::shiftRight(a, k, r);
        {
            // shiftRight drops bits of the magnitude, so -5 >> 1 is -2, while GMP's >> rounds down
            // to -3. The expected value is therefore shifted as a magnitude and given its sign
            // afterwards.
            mpz_class m = abs(A) >> k;
            if (A < 0) m = -m;
            ASSERT_EQ(toMpz(r), m);
            ASSERT_TRUE(wellFormed(r));
        }
        if (B != 0) {
            ZyLong q, rem;
            const int s = ZyLong::divide(a, b, q, rem);
            mpz_class Q, R;
            // The tdiv functions truncate toward zero as ZyLong does; GMP's rounding-down variants
            // would disagree whenever the signs differ and the remainder is not zero.
            mpz_tdiv_qr(Q.get_mpz_t(), R.get_mpz_t(), A.get_mpz_t(), B.get_mpz_t());
            ASSERT_EQ(toMpz(q), Q);
            ASSERT_EQ(toMpz(rem), R << s);
            ASSERT_TRUE(wellFormed(q));
            ASSERT_TRUE(wellFormed(rem));
            ZyLong::mod(a, b, q, rem);
            ASSERT_EQ(toMpz(rem), R);
            ASSERT_TRUE(wellFormed(rem));
            x = a;
            x /= b;
            ASSERT_EQ(toMpz(x), Q);
            ZyLong g;
            ZyLong::gcd(a, b, g);
            mpz_class G;
            mpz_gcd(G.get_mpz_t(), A.get_mpz_t(), B.get_mpz_t());
            // For a zero first operand GMP returns |B|, whereas ZyLong::gcd returns 1, so that
            // case needs its own expected value.
            ASSERT_EQ(toMpz(g), A == 0 ? mpz_class(1) : G);
        }
        // The cast keeps the low 32 bits of the draw, which gives ints of both signs over the
        // whole range.
        const int v = static_cast<int>(gen());
        ZyLong::multiply(a, v, r);
        ASSERT_EQ(toMpz(r), A * v);
        ASSERT_TRUE(wellFormed(r));
        if (v != 0) {
            ZyLong q;
            int rem;
            ZyLong::divideByInt(a, v, q, rem);
            mpz_class Q, R;
            mpz_tdiv_qr(Q.get_mpz_t(), R.get_mpz_t(), A.get_mpz_t(), mpz_class(v).get_mpz_t());
            ASSERT_EQ(toMpz(q), Q);
            // The remainder is smaller in magnitude than v, so it fits an int even when v is
            // INT_MIN.
            ASSERT_EQ(rem, R.get_si());
        }
        if (trial % 20 == 0) {
            std::ostringstream out;
            out << a;
            ASSERT_EQ(out.str(), A.get_str());
        }
    }
}

// Operands around the largest pooled class (1024 and 2048 digits) and beyond.
TEST(ZyLongTest, DifferentialAtLargeSizeClasses) {
    const unsigned seed = testSeed("ZyLong DifferentialAtLargeSizeClasses");
    std::mt19937_64 gen(seed);
    const int sizes[] = {1023, 1024, 1025, 2047, 2048, 2049, 3000};
    for (int trial = 0; trial < 24; ++trial) {
        // nb runs from 2 to 1101, so B has at least two digits: mod needs no zero check, and the
        // class rule for products holds without the condition used above. When B has more digits
        // than A, the quotient is 0 and the remainder is A.
        const int na = sizes[gen() % 7], nb = 2 + static_cast<int>(gen() % 1100);
        mpz_class A = gmpo::randomDigits(gen, na), B = gmpo::randomDigits(gen, nb);
        if (gen() % 2) A = -A;
        if (gen() % 2) B = -B;
        const ZyLong parsed = fromMpz(A), b = fromMpz(B);
        const ZyLong a(parsed);  // a copy takes an array for exactly its digit count
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
        ASSERT_EQ(a.sizeClass(), zy::detail::digit_store::sizeClassFor(na));
        ZyLong r, q;
        ZyLong::multiply(a, b, r);
        ASSERT_EQ(toMpz(r), A * B);
        ASSERT_EQ(r.sizeClass(), zy::detail::digit_store::sizeClassFor(na + nb + 1));
        ZyLong::add(a, b, r);
        ASSERT_EQ(toMpz(r), A + B);
        ZyLong::mod(a, b, q, r);
        mpz_class Q, R;
        mpz_tdiv_qr(Q.get_mpz_t(), R.get_mpz_t(), A.get_mpz_t(), B.get_mpz_t());
        ASSERT_EQ(toMpz(q), Q);
        ASSERT_EQ(toMpz(r), R);
        ASSERT_TRUE(wellFormed(q));
        ASSERT_TRUE(wellFormed(r));
    }
}

TEST(ZyLongDeathTest, InvariantChecks) {
    // EXPECT_DEATH runs the statement in a child process that must die with this text on stderr,
    // so changing the wording of the checked condition breaks the test as well.
    EXPECT_DEATH(ZyLong(static_cast<const char*>(nullptr)), "string != NULL");
}

TEST(ZyRationalTest, SetDoubleTable) {
    struct Case {
        double x;
        const char* text;
    } cases[] = {
        {0.75, "3/4"},
        {-0.1, "-3602879701896397/36028797018963968"},
        {1e20, "100000000000000000000"},
        {-7.0, "-7"},
        {0.0, "0"},
        {-0.0, "0"},
        {2147483648.0, "2147483648"},
        {-2147483648.0, "-2147483648"},
        {0.5, "1/2"},
    };
    // Conversion is exact, not rounded to the decimal literal: 0.1 has no finite binary form, and
    // its double is 3602879701896397 / 2^55. A denominator of 1 is not printed, and -0.0 becomes
    // plain 0.
    for (const Case& c : cases) {
        const ZyRational r(c.x);
        std::ostringstream out;
        out << r;
        EXPECT_EQ(out.str(), c.text) << c.x;
        EXPECT_EQ(r.getDenominator().signOf(), 1);
    }
    // The smallest subnormal: 1 / 2^1074.
    const ZyRational tiny(std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(toMpz(tiny.numerator), 1);
    EXPECT_EQ(toMpz(tiny.denominator), mpz_class(1) << 1074);
    // DBL_MAX is the integer (2^53 - 1) · 2^971, the opposite extreme to the subnormal: here the
    // numerator is long and the denominator is 1.
    const ZyRational huge(DBL_MAX);
    EXPECT_EQ(toMpq(huge), mpq_class(DBL_MAX));
}

// setDouble is bit-exact: numerator and denominator equal GMP's canonical
// conversion, on random bit patterns of every exponent.
TEST(ZyRationalTest, SetDoubleBitExactAgainstGmp) {
    const unsigned seed = testSeed("SetDoubleBitExactAgainstGmp");
    std::mt19937_64 gen(seed);
    for (int i = 0; i < 20000; ++i) {
        double x;
        if (i % 4 == 0) {
            // A quarter of the cases are integers up to a million in magnitude over 2^0 to 2^19,
            // which random bit patterns would hardly ever hit; dividing by a power of two keeps
            // them exact.
            x = static_cast<double>(static_cast<long long>(gen() % 2000001) - 1000000) /
                (1 << (gen() % 20));
        } else {
            std::uint64_t bits = gen();
            std::memcpy(&x, &bits, sizeof x);
            // An exponent field of all ones means infinity or NaN, which have no rational value,
            // so such patterns are skipped and slightly fewer than 20000 cases are compared.
            if (!std::isfinite(x)) continue;
        }
        ZyRational r;
        r.setDouble(x);
        mpq_class expected(x);
        // Numerator and denominator are compared directly and not through toMpq, which would
        // reduce them first and so hide a result left as 2/4.
        ASSERT_EQ(toMpz(r.numerator), expected.get_num()) << "seed " << seed << " x " << x;
        ASSERT_EQ(toMpz(r.denominator), expected.get_den()) << "seed " << seed << " x " << x;
        ASSERT_TRUE(wellFormed(r.numerator));
        ASSERT_TRUE(wellFormed(r.denominator));
    }
}

TEST(ZyRationalDeathTest, NonFiniteDoubleIsAPreconditionViolation) {
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double x : bad) {
        EXPECT_DEATH(
            {
                ZyRational r;
                r.setDouble(x);
            },
            "Assertion failed: std::isfinite\\(x\\)");
    }
}

// The switch is static and shared by all ZyRational arithmetic, so its state is saved and put
// back. With reduction on, frac(6, 8) would already be 3/4 and the tests of unreduced values would
// lose their input. d must not be 0.
ZyRational frac(int n, int d) {
    ZyRational r(static_cast<double>(n)), s(static_cast<double>(d));
    const bool on = ZyRational::isReductionEnabled();
    ZyRational::disableReduction();
    ZyRational q = r / s;  // n/d as written (no reduction)
    if (on) ZyRational::enableReduction();
    return q;
}

// Printing shows the stored pair, which == cannot do: 1/2 and 2/4 compare equal but print
// differently.
std::string text(const ZyRational& r) {
    std::ostringstream out;
    out << r;
    return out.str();
}

TEST(ZyRationalTest, ReductionSwitchAndComparisonsTable) {
    // Equal denominators are kept when adding, giving 2/2 and not 4/4; the product is the plain
    // 6/12.
    ZyRational::disableReduction();
    EXPECT_EQ(text(frac(1, 2) + frac(1, 2)), "2/2");
    EXPECT_EQ(text(frac(2, 3) * frac(3, 4)), "6/12");
    ZyRational::enableReduction();
    EXPECT_EQ(text(frac(1, 2) + frac(1, 2)), "1");
    EXPECT_EQ(text(frac(2, 3) * frac(3, 4)), "1/2");
    EXPECT_EQ(text(frac(1, 6) + frac(1, 10)), "4/15");  // Henrici path (gcd of denominators 2)
    EXPECT_EQ(text(frac(1, 6) - frac(1, 6 * 5)), "2/15");
    // The cross products are 3 and -4; the sign must move to the numerator so that the denominator
    // stays positive, with the switch on as well as off.
    ZyRational q = frac(1, 2) / frac(-2, 3);
    EXPECT_EQ(q.getDenominator().signOf(), 1);
    EXPECT_EQ(text(q), "-3/4");
    ZyRational::disableReduction();
    q = frac(1, 2) / frac(-2, 3);
    EXPECT_EQ(q.getDenominator().signOf(), 1);
    EXPECT_EQ(text(q), "-3/4");
    // Even without reduction a zero product prints as 0 and not as 0/7.
    EXPECT_EQ(text(frac(0, 1) * frac(5, 7)), "0");
    EXPECT_EQ(text(frac(5, 7) * frac(0, 1)), "0");
    EXPECT_TRUE(frac(1, 2) == frac(2, 4));
    EXPECT_FALSE(frac(1, 2) == frac(-1, 2));
    EXPECT_TRUE(frac(1, 2) == 0.5);
    EXPECT_TRUE(frac(4, 2) == ZyLong(2));
    EXPECT_FALSE(frac(4, 2) == ZyLong(3));
    EXPECT_TRUE(frac(-1, 3) < frac(1, 5));
    EXPECT_TRUE(frac(1, 3) < ZyLong(1));
    EXPECT_FALSE(frac(2, 2) < ZyLong(1));
    EXPECT_EQ(text(frac(3, 1)), "3");
    EXPECT_EQ(text(frac(-3, 4)), "-3/4");
    EXPECT_EQ(text(-frac(3, 4)), "-3/4");
    ZyRational n = frac(3, 4);
    n.negate();
    EXPECT_EQ(n.signOf(), -1);
    EXPECT_EQ(text(frac(6, 8) / 2.0), "6/16");
    EXPECT_EQ(text(2.0 * frac(1, 3)), "2/3");
    ZyRational r = frac(6, 8);
    // An explicit reduce() works although the switch is off at this point.
    r.reduce();
    EXPECT_EQ(text(r), "3/4");
    r *= 0.5;
    EXPECT_TRUE(r == frac(3, 8));
}

TEST(ZyRationalDeathTest, ZeroDivisors) {
    // The divisor is zero in both cases, but a different check stops it in each mode: the sign of
    // the divisor with reduction on, the sign of the resulting denominator with it off.
    ZyRational::enableReduction();
    EXPECT_DEATH(frac(1, 2) / ZyRational(), "s.signOf\\(\\) != 0");
    ZyRational::disableReduction();
    EXPECT_DEATH(frac(1, 2) / ZyRational(), "denominator.signOf\\(\\) != 0");
}

// Random arithmetic chains with the switch on and off agree with GMP; with
// the switch on, results of reduced operands stay in lowest terms.
TEST(ZyRationalTest, ArithmeticDifferentialAgainstGmp) {
    const unsigned seed = testSeed("ZyRational ArithmeticDifferentialAgainstGmp");
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1000, 1000);
    for (int trial = 0; trial < 3000; ++trial) {
        const bool reduce = trial % 2 == 0;
        reduce ? ZyRational::enableReduction() : ZyRational::disableReduction();
        double xa = u(gen), xb = u(gen);
        if (trial % 5 == 0) xb = std::round(xb);
        if (trial % 17 == 0) xb = 0.0;
        const ZyRational a(xa), b(xb);
        const mpq_class A(xa), B(xb);
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial));
        ZyRational r = a + b;
        ASSERT_EQ(toMpq(r), A + B);
        r = a - b;
        ASSERT_EQ(toMpq(r), A - B);
        r = a * b;
        ASSERT_EQ(toMpq(r), A * B);
        // The guard tests the value and not the trial number, because rounding in every fifth
        // trial can also produce 0.
        if (xb != 0) {
            r = a / b;
            ASSERT_EQ(toMpq(r), A / B);
            ASSERT_EQ(r.getDenominator().signOf(), 1);
            // A chain: ((a/b + a)·b - a) / (a + 1)
            ZyRational c = r;
            c += a;
            c *= b;
            c -= a;
            c /= (a + ZyRational(1.0));
            // Algebraically the chain is a·b / (a + 1), so the terms that a/b brings in have to
            // cancel again along the way.
            const mpq_class C = ((A / B + A) * B - A) / (A + 1);
            ASSERT_EQ(toMpq(c), C);
            // Without reduction only the value has to agree; with it, the stored numerator and
            // denominator must equal GMP's lowest terms after each of the five operations has fed
            // the next.
            if (reduce) {
                ASSERT_EQ(toMpz(c.numerator), C.get_num());
                ASSERT_EQ(toMpz(c.denominator), C.get_den());
            }
        }
        ASSERT_EQ(a == b, A == B);
        ASSERT_EQ(a < b, A < B);
    }
    // The switch outlives the test, so it is set to off here whatever mode the last trial used.
    ZyRational::disableReduction();
}

}  // namespace
