#pragma once
// Exact zero tests against one simplex for many query points, as the power
// diagram's face classification asks them: whether the simplex is flat, and
// whether a weighted point lies exactly on its orthogonal sphere. The
// answers are those of SimplexIsFlat and PowerSignIsZero; what a simplex
// contributes to the power determinant is worked out once and shared by
// its queries, so most queries cost one row and a dot product before the
// exact stage is needed.

class ZyOrthosphereTests {
public:
    // The simplex rows p[0..d] (d = 2 or 3; d coordinates, then the
    // weight), read through these pointers until the next call. Returns
    // SimplexIsFlat(d, p).
    bool setSimplex(int d, const double* const* p);

    // PowerSignIsZero(d, q, p) for the simplex set last (q: d coordinates,
    // then the weight).
    bool isOnOrthosphere(const double* q);

private:
    void computeCofactors();

    int dim = 0;
    const double* rows[4] = {};
    // The coordinate and weight differences of rows 1..3 from row 0, and
    // whether all lie within the filter's ranges.
    double a[3][3] = {}, wd[3] = {};
    bool inRange = false;
    // The simplex is known to have volume: a flat one is on every sphere
    // for PowerSignIsZero, whatever the determinant.
    bool notFlat = false;
    bool cofactorsReady = false;
    // Cofactors of the query's row in the power determinant translated to
    // row 0 (x, y, z and lifted columns) and their permanents.
    double m[4] = {}, pm[4] = {};
};
