#pragma once
// Geometric simplex: a ZySimplexRep whose vertex handles index a point
// container of weighted points P (anything with operator[](handle) returning a
// P). Floating-point geometry only: barycentric coordinates, nearest face,
// orthosphere power value, orientation against a facet, facet hyperplane.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "zy/zygeometry/HyperPlane.h"
#include "zy/zygeometry/ZyMaxDimMatrix.h"
#include "zy/zygeometry/ZySimplexRep.h"

template <class P>
class ZySimplex : public ZySimplexRep<P::Dim> {
public:
    static constexpr int N = P::Dim;
    // Matrices of the predicates: 8 × 8 in 3-D, 6 × 6 in 2-D.
    static constexpr int MaxDim = 2 * N + 2;
    using Rep = ZySimplexRep<N>;
    using Matrix = ZyMaxDimMatrix<MaxDim>;
    using Vector = ZyVector<double, N>;

    // Clears the degenerate flag; dimension and vertices start as -1.
    ZySimplex() { this->clearDegenerate(); }
    explicit ZySimplex(const Rep& r) : Rep(r) {}
    ZySimplex(const ZySimplex&) = default;
    ZySimplex& operator=(const ZySimplex&) = default;
    virtual ~ZySimplex() = default;

    virtual void swapVertices(int i, int j) {
        const std::int32_t t = this->vertex_[i];
        this->vertex_[i] = this->vertex_[j];
        this->vertex_[j] = t;
    }

    // The face opposite vertex i as a simplex.
    ZySimplex face(int i) const {
        ZySimplex f;
        this->getFace(i, f);
        return f;
    }

    template <class PointSet>
    static const P& pointOf(const PointSet& points, long h) {
        return points[h];
    }
    template <class PointSet>
    const P& point(const PointSet& points, int i) const {
        return points[this->vertex_[i]];
    }
    template <class PointSet>
    void vertexPoint(const PointSet& points, int i, P& out) const {
        out = points[this->vertex_[i]];
    }
    template <class PointSet>
    void vertexPoint(const PointSet& points, int i, typename P::Point& out) const {
        const P& p = points[this->vertex_[i]];
        for (int c = 0; c < N; ++c) out[c] = p[c];
    }

    // Mean of the vertex points (coordinates only), as a point of weight 0.
    template <class PointSet>
    P computeCentroid(const PointSet& points) const {
        const int d = this->dimension_;
        typename P::Point sum;
        vertexPoint(points, 0, sum);
        for (int i = 1; i <= d; ++i) {
            const P& q = points[this->vertex_[i]];
            for (int c = 0; c < N; ++c) sum[c] += q[c];
        }
        sum *= 1.0 / (d + 1);
        return P(sum, 0.0);
    }
    template <class PointSet>
    P centroid(const PointSet& points) const {
        return computeCentroid(points);
    }

    // Ends the process when the simplex is not full-dimensional.
    void checkDimension(const char* name) const {
        if (this->dimension_ == N) return;
        std::cerr << name << ": simplex dimension is " << static_cast<int>(this->dimension_)
                  << " and should be " << N << "!\n";
        std::cerr.flush();
        ZY_ASSERT(0);
        std::exit(-1);
    }
    // Ends the process when the simplex is not a facet (dimension N - 1).
    void checkEmbedding(const char* name) const {
        if (this->dimension_ == N - 1) return;
        std::cerr << name << ": simplex is not embedded in " << N << "!\n";
        std::cerr.flush();
        ZY_ASSERT(0);
        std::exit(1);
    }

    // Closest point of the affine hull to x: r = projection - x (N values) and
    // the barycentric coordinates lambda (N + 1 values, zero past the vertices).
    // False when the vertices are affinely dependent (nothing written).
    template <class PointSet, class Pt>
    bool projectOntoHull(const PointSet& points, const Pt& x, double* r, double* lambda) const {
        const int k = this->dimension_ + 1;
        const int n = k + N;
        Matrix m(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) m(i, j) = 0.0;
        double b[MaxDim], sol[MaxDim];
        for (int c = 0; c < N; ++c) {
            for (int j = 0; j < k; ++j) m(c, j) = points[this->vertex_[j]][c];
            m(c, k + c) = -1.0;
            b[c] = x[c];
        }
        for (int j = 0; j < k; ++j) m(N, j) = 1.0;
        b[N] = 1.0;
        const P& p0 = points[this->vertex_[0]];
        for (int j = 1; j < k; ++j) {
            const P& pj = points[this->vertex_[j]];
            for (int c = 0; c < N; ++c) m(N + j, k + c) = pj[c] - p0[c];
            b[N + j] = 0.0;
        }
        if (!m.solve(b, sol)) return false;
        for (int j = 0; j < k; ++j) lambda[j] = sol[j];
        for (int j = k; j <= N; ++j) lambda[j] = 0.0;
        for (int c = 0; c < N; ++c) r[c] = sol[k + c];
        return true;
    }
    template <class PointSet, class Pt>
    bool closestPoint(const PointSet& points, const Pt& x, double* r, double* lambda) const {
        return projectOntoHull(points, x, r, lambda);
    }

    // Barycentric coordinates of x (N + 1 values) and the distance of x from
    // the affine hull (0.0 for a full-dimensional simplex). A flat
    // full-dimensional simplex is reported and answered by its face opposite
    // vertex 0 (coordinates of vertices 1..N in positions 0..N-1, 0 last). For a
    // lower-dimensional simplex whose hull system is singular the coordinates
    // are all 0 and the distance is infinite.
    template <class PointSet, class Pt>
    double computeBarycentricPoint(const PointSet& points, const Pt& x, double* lambda) const {
        if (this->dimension_ == N) {
            Matrix m(N + 1);
            double b[MaxDim];
            for (int j = 0; j <= N; ++j) {
                const P& pj = points[this->vertex_[j]];
                for (int c = 0; c < N; ++c) m(c, j) = pj[c];
                m(N, j) = 1.0;
            }
            for (int c = 0; c < N; ++c) b[c] = x[c];
            b[N] = 1.0;
            if (m.solve(b, lambda)) return 0.0;
            std::cerr << "computeBarycentricPoint: Points are not linearly independent vectors\n";
            ZySimplex f;
            f.setDimension(N - 1);
            for (int j = 0; j < N; ++j) f.vertex_[j] = this->vertex_[j + 1];
            double sub[N + 1];
            const double dist = f.computeBarycentricPoint(points, x, sub);
            for (int j = 0; j < N; ++j) lambda[j] = sub[j];
            lambda[N] = 0.0;
            return dist;
        }
        double r[N];
        if (!projectOntoHull(points, x, r, lambda)) {
            for (int j = 0; j <= N; ++j) lambda[j] = 0.0;
            return std::numeric_limits<double>::infinity();
        }
        return ::norm(N, r);
    }

    // Running-minimum nearest-face search: lowers best when this simplex (or
    // one of its faces) is nearer than best; face names the facet whose face
    // improved it (-1: the projection into this simplex itself).
    template <class PointSet, class Pt>
    bool closestFace(const PointSet& points, const Pt& x, double& best, int& face) const {
        face = -1;
        if (this->dimension_ == 0) {
            const P& p = points[this->vertex_[0]];
            double s = 0.0;
            for (int c = 0; c < N; ++c) s += (x[c] - p[c]) * (x[c] - p[c]);
            const double dist = std::sqrt(s);
            if (dist < best) {
                best = dist;
                return true;
            }
            return false;
        }
        double r[N], lambda[N + 1];
        if (!projectOntoHull(points, x, r, lambda)) return false;
        const double dist = ::norm(N, r);
        if (dist >= best) return false;
        const double old = best;
        bool negative = false;
        for (int i = 0; i <= this->dimension_; ++i) {
            if (lambda[i] < 0.0) {
                negative = true;
                int sub;
                if (face_(i).closestFace(points, x, best, sub)) face = i;
            }
        }
        if (!negative) best = dist;
        return best < old;
    }
    template <class PointSet, class Pt>
    bool updateMinDistance(const PointSet& points, const Pt& x, double& best, int& face) const {
        return closestFace(points, x, best, face);
    }
    // The same search with the minimum starting afresh.
    template <class PointSet, class Pt>
    double minDistance(const PointSet& points, const Pt& x, int& face) const {
        double best = std::numeric_limits<double>::infinity();
        closestFace(points, x, best, face);
        return best;
    }

    // Distance from p to the simplex; facet is the facet whose face is closest,
    // -1 when p projects into the simplex. Affinely dependent vertices give an
    // infinite distance and facet -1.
    template <class PointSet, class Pt>
    double distanceToPoint(const PointSet& points, const Pt& p, int& facet) const {
        facet = -1;
        if (this->dimension_ == 0) {
            const P& q = points[this->vertex_[0]];
            double s = 0.0;
            for (int c = 0; c < N; ++c) s += (p[c] - q[c]) * (p[c] - q[c]);
            return std::sqrt(s);
        }
        double r[N], lambda[N + 1];
        if (!projectOntoHull(points, p, r, lambda)) return std::numeric_limits<double>::infinity();
        double dist = ::norm(N, r);
        bool first = true;
        for (int i = 0; i <= this->dimension_; ++i) {
            if (!(lambda[i] < 0.0)) continue;
            if (first) {
                int sub;
                dist = face_(i).distanceToPoint(points, p, sub);
                facet = i;
                first = false;
            } else {
                int sub;
                if (face_(i).closestFace(points, p, dist, sub)) facet = i;
            }
        }
        return dist;
    }

    // Inside when the hull distance is below 1e-6 (or the simplex is below 3-D)
    // and every barycentric coordinate is non-negative.
    template <class PointSet, class Pt>
    bool isPointInside(const PointSet& points, const Pt& x) const {
        double lambda[N + 1];
        const double dist = computeBarycentricPoint(points, x, lambda);
        if (dist < 1e-6 || this->dimension_ < 3) {
            for (int i = 0; i <= this->dimension_; ++i)
                if (lambda[i] < 0.0) return false;
            return true;
        }
        return false;
    }

    // Floating power value of weighted x against the orthogonal sphere:
    // positive inside, negative outside; exactly 0.0 when the simplex's
    // orientation cofactor is below EXACT_FILTER_THRESHOLD in magnitude.
    template <class PointSet>
    double isPointInsideOrthogonalCenter(const PointSet& points, const P& x) const {
        checkDimension("isPointInsideOrthogonalCenter");
        Matrix m(N + 2);
        fillLiftedRow(m, 0, x);
        for (int j = 0; j <= N; ++j) fillLiftedRow(m, j + 1, points[this->vertex_[j]]);
        double v[MaxDim];
        const double det = m.determinantAndCofactors(v);
        const double o = v[N];
        if (std::fabs(o) < EXACT_FILTER_THRESHOLD) return 0.0;
        return -o * det;
    }

    // The plane through the points of this facet (dimension N - 1).
    template <class PointSet>
    void computeHyperPlane(const PointSet& points, HyperPlane<N>& plane) const {
        checkEmbedding("computeHyperPlane");
        P pts[N];
        for (int j = 0; j < N; ++j) pts[j] = points[this->vertex_[j]];
        plane.setThroughPoints(pts);
    }
    // The plane of facet i of this simplex.
    template <class PointSet>
    void computeHyperPlane(const PointSet& points, int i, HyperPlane<N>& plane) const {
        face_(i).computeHyperPlane(points, plane);
    }

    // Floating orientation of x against facet i: negative on the side of vertex
    // i, positive beyond the facet. Below full dimension: -|lambda_i|.
    template <class PointSet, class Pt>
    double orientationDeterminant(int i, const Pt& x, const PointSet& points) const {
        const int d = this->dimension_;
        if (d == N) {
            ZySimplex f;
            this->getFace(i, f);
            f.clearDegenerate();
            Matrix m(d + 1);
            for (int c = 0; c < N; ++c) m(0, c) = x[c];
            m(0, N) = 1.0;
            for (int r = 1; r <= d; ++r) {
                const P& q = points[f.vertex_[r - 1]];
                for (int c = 0; c < N; ++c) m(r, c) = q[c];
                m(r, N) = 1.0;
            }
            const double det = m.determinant();
            return (d % 2 == 0) ? -det : det;
        }
        double lambda[N + 1];
        computeBarycentricPoint(points, x, lambda);
        return -std::fabs(lambda[i]);
    }
    // The same for the point of vertex handle v.
    template <class PointSet>
    double orientationDeterminant(int i, long v, const PointSet& points) const {
        return orientationDeterminant(i, points[v], points);
    }

private:
    ZySimplex face_(int i) const { return face(i); }

    template <class Pt>
    static void fillLiftedRow(Matrix& m, int row, const Pt& p) {
        double lifted = -p.weight();
        for (int c = 0; c < N; ++c) {
            m(row, c) = p[c];
            lifted += p[c] * p[c];
        }
        m(row, N) = lifted;
        m(row, N + 1) = 1.0;
    }
};
