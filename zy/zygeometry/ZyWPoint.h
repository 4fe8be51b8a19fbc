#pragma once
// Weighted point: the N coordinates followed by the weight (32 bytes for N = 3,
// 24 for N = 2). The power distance of x to it is |x - p|² - w.
#include <cstdlib>
#include <istream>
#include <ostream>

#include "zy/zydatatypes/ZyRandom.h"
#include "zy/zygeometry/ZyPoint.h"

template <class P>
class ZyWPoint : public P {
public:
    using Point = P;
    static constexpr int Dim = P::Dim;

    // Weight 0; coordinates left undefined.
    ZyWPoint() : w_(0.0) {}
    explicit ZyWPoint(const P& p, double w = 0.0) : P(p), w_(w) {}

    double& getWeight() { return w_; }
    double weight() const { return w_; }
    void setWeight(double w) { w_ = w; }

    // Moves every coordinate by a random amount of at most `amplitude`, with a
    // random sign. Draws are normalised to [0, 1): the raw C generator values
    // reach RAND_MAX, which would otherwise scale the amplitude by up to 2^31.
    void jitter(double amplitude) {
        ZyRandom<long> rnd;
        for (int i = 0; i < Dim; ++i) {
            double d = rnd.fraction() * amplitude;
            rnd++;
            if (randomExceeds(rnd, 0.5)) d = -d;
            rnd++;
            (*this)[i] += d;
        }
    }

private:
    double w_;
};

// Exchanges coordinates and weights.
template <class P>
inline void swap(ZyWPoint<P>& a, ZyWPoint<P>& b) {
    ZyWPoint<P> t = a;
    a = b;
    b = t;
}

// Reads the N coordinates, then the weight; at the end of the stream after the
// coordinates the weight becomes 0.
template <class P>
inline std::istream& operator>>(std::istream& in, ZyWPoint<P>& p) {
    in >> static_cast<P&>(p);
    if (in.eof()) {
        p.setWeight(0.0);
        return in;
    }
    double w = 0.0;
    in >> w;
    if (in.fail()) w = 0.0;
    p.setWeight(w);
    return in;
}

// "{", the coordinates as printVector writes them, a blank, the weight, " } ".
template <class P>
inline std::ostream& operator<<(std::ostream& out, const ZyWPoint<P>& p) {
    double v[ZyWPoint<P>::Dim];
    for (int i = 0; i < ZyWPoint<P>::Dim; ++i) v[i] = p[i];
    out << "{";
    printVector(out, ZyWPoint<P>::Dim, v);
    out << " " << p.weight() << " } ";
    return out;
}

using ZyWPoint3d = ZyWPoint<ZyPoint3d>;
using ZyWPoint2d = ZyWPoint<ZyPoint2d>;
static_assert(sizeof(ZyWPoint3d) == 32, "weighted 3-D point layout");
static_assert(sizeof(ZyWPoint2d) == 24, "weighted 2-D point layout");
