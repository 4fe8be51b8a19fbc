/*
 * Turns (x, y, radius) triples into a weighted triangulation and reads its dual off as a flat list
 * of floats. loadPoints empties the point set, refills it, inserts the points in index order and
 * orients the triangles; the power diagram depends on that orientation, because the outward
 * direction at the hull is worked out from the order of an edge's ends. PowerDiagramEdges writes
 * the neighbour list first and takes its record count from there, so both must walk the same
 * triangles. Progress text is collected in memory and written in blocks.
 */
#include "meshing/quad/QuadTriangulator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "output/FixedText.h"
#include "output/ResultFile.h"
#include "zy/zydatatypes/CpuTimer.h"

namespace orvex {

namespace {

// Gathers what goes to std::cerr while it lives and passes it on in
// blocks: one line per inserted point, each written on its own, cost more
// than the insertion. Everything written to std::cerr meanwhile (the
// library's messages included) keeps its order, and an explicit flush of
// std::cerr (a failure) passes the block on at once.
class BlockedErrorStream : public std::streambuf {
public:
    BlockedErrorStream()
        : old_(std::cerr.rdbuf(this)), flags_(std::cerr.flags()), tie_(std::cerr.tie(nullptr)) {
        // Untied, a line no longer flushes the standard output first: it is
        // flushed here once, and nothing writes to it meanwhile.
        if (tie_) tie_->flush();
        // std::cerr has unitbuf set by default, which would flush after each output operation and
        // undo the blocking.
        std::cerr.unsetf(std::ios::unitbuf);
        setp(buf_, buf_ + sizeof buf_);
    }
    ~BlockedErrorStream() override {
        // Pending text goes out first, while buf_ still exists; then the stream gets back its
        // buffer, flags and tie.
        sync();
        std::cerr.rdbuf(old_);
        std::cerr.flags(flags_);
        std::cerr.tie(tie_);
    }
    BlockedErrorStream(const BlockedErrorStream&) = delete;
    BlockedErrorStream& operator=(const BlockedErrorStream&) = delete;

protected:
    int overflow(int c) override {
        // Called when the block is full: sync empties it, which leaves room for c. With eof there
        // is no character to store, and not_eof turns it into a value that means success.
        sync();
        if (c != traits_type::eof()) {
            *pptr() = char(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // Into the stream's own buffer (the standard error stream unless the
    // program put another in its place, or none to silence it).
    int sync() override {
        const std::streamsize n = pptr() - pbase();
        if (old_) {
            if (n > 0) old_->sputn(pbase(), n);
            old_->pubsync();
        }
        // Resetting the pointers keeps the block from being sent twice; with no stream buffer to
        // write to, the text is dropped here.
        setp(buf_, buf_ + sizeof buf_);
        return 0;
    }

private:
    char buf_[1 << 16];
    std::streambuf* old_;
    std::ios::fmtflags flags_;
    std::ostream* tie_;
};

// "<text><i>\n" written to std::cerr in one piece.
void printNumbered(const char* text, size_t length, int i) {
    // The text's length is not checked: with up to 11 characters for an int and one for the
    // newline, it may be at most 52.
    char line[64];
    std::memcpy(line, text, length);
    char* end = std::to_chars(line + length, line + sizeof line - 1, i).ptr;
    *end++ = '\n';
    std::cerr.write(line, end - line);
}

}  // namespace

bool WeightedTriangulator2D::loadPoints(int n, const float* triples) {
    clear(true);
    setWeightedPoints(n, triples);
    std::printf("finished reading\n");
    std::fflush(stdout);
    return triangulate();
}

void WeightedTriangulator2D::clear(bool emptyPoints) {
    if (emptyPoints) points_.removeAll();
    triangulation_ = std::make_unique<WeightedTriangulation2D>();
    triangulation_->attachPointSet(points_);
}

void WeightedTriangulator2D::setWeightedPoints(int n, const float* triples) {
    std::printf("%dm_points\n", n);
    std::fflush(stdout);
    std::string text;
    // A negative n counts as 0 here, since converted to size_t it would ask for a huge block.
    text.reserve(size_t(std::max(n, 0)) * 48);
    for (int i = 0; i < n; ++i) {
        ZyWPoint2d p;
        p[0] = double(triples[3 * size_t(i)]);
        p[1] = double(triples[3 * size_t(i) + 1]);
        const double r = double(triples[3 * size_t(i) + 2]);
        p.setWeight(r * r);
        text += "weight=";
        AppendFixed6(text, r);
        text += ", pt.getWeight()=";
        AppendFixed6(text, p.weight());
        text += '\n';
        points_.add(p);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

bool WeightedTriangulator2D::insertAllPoints() {
    triangulation_->attachPointSet(points_);
    const int n = points_.getNum();
    BlockedErrorStream blocked;
    for (int i = 0; i < n; ++i) {
        if (i > 0) printNumbered("Processing vertex ", 18, i);
        if (!triangulation_->insertVertex(i)) {
            std::cerr << "Could not process vertex " << i << "\n";
            std::cerr.flush();
            return false;
        }
    }
    return true;
}

bool WeightedTriangulator2D::triangulate() {
    // Having no points counts as success and leaves the triangulation empty.
    if (points_.getNum() == 0) return true;
    CpuTimer timer;
    timer.restart();
    timer.stop();
    std::printf("preperation time   :  %g\n", double(timer.getLastTime(1000)));
    std::fflush(stdout);
    timer.restart();
    const bool ok = insertAllPoints();
    timer.stop();
    std::printf("Triangulation time   :  %g\n", double(timer.getLastTime(1000)));
    std::fflush(stdout);
    // Runs after a failed insertion too, because the partial triangulation can still be read and
    // its hull normals need the orientation.
    triangulation_->orientSimplices(true);
    std::printf("Number of boundary facets: %d\n", triangulation_->getNumBoundaryFacets());
    std::printf("Triangulation is        %s", ok ? " valid.\n" : " not valid.\n");
    std::printf("Degeneracy of m_points : %g\n", triangulation_->getDegeneracy());
    std::fflush(stdout);
    return ok;
}

std::vector<float> WeightedTriangulator2D::powerDiagramEdges() const {
    if (!triangulation_) return {};
    return PowerDiagramEdges(*triangulation_);
}

namespace {

int countTriangles(const WeightedTriangulation2D& t) {
    int n = 0;
    for (auto it = t.firstSimplex(false); it.isValid(); ++it) ++n;
    return n;
}

// A neighbour across facet k that is a real (not flat) triangle, or -1.
long solidNeighbour(const WeightedTriangulation2D& t, long h, int k) {
    // The sign is tested before t[n] is read. A flat triangle has no usable power centre, so an
    // edge next to one is treated like a hull edge.
    const long n = t[h].getNeighbor(k);
    if (n < 0 || t[n].isDegenerate()) return -1;
    return n;
}

}  // namespace

int WriteNeighbourList(const WeightedTriangulation2D& t) {
    const int m = t.getPointSet() ? t.getPointSet()->getNum() : 0;
    // Growable: a vertex may have any number of neighbours.
    std::vector<std::vector<int>> sets(size_t(std::max(m, 0)));
    // An edge shared by two triangles is met twice, so a neighbour already listed is not added
    // again.
    auto add = [&sets](int a, int b) {
        std::vector<int>& s = sets[size_t(a)];
        if (std::find(s.begin(), s.end(), b) == s.end()) s.push_back(b);
    };
    int count = 0;
    for (auto it = t.firstSimplex(false); it.isValid(); ++it) {
        const auto& s = *it;
        for (int i = 0; i < 3; ++i) {
            // Edge i lies opposite corner i: i = 2 pairs corners 0 and 1.
            const int a = int(s.getVertex((i + 1) % 3));
            const int b = int(s.getVertex((i + 2) % 3));
            add(a, b);
            add(b, a);
        }
        count += 3;
    }
    ResultFile file("delauOut.lst");
    if (!file.isOpen()) {
        std::printf("The file \"delauOut.lst\" could not be created (%s)\n", file.error().c_str());
        // The count is returned even when the file cannot be created, since PowerDiagramEdges
        // needs it for its record list.
        return count;
    }
    file.print("%d\n", m);
    const auto& pts = *t.getPointSet();
    for (int i = 0; i < m; ++i) file.print("%g %g\n", pts[i][0], pts[i][1]);
    for (int i = 0; i < m; ++i) {
        file.print("%d ", i + 1);
        for (int v : sets[size_t(i)]) file.print("%d ", v + 1);
        file.print("\n");
    }
    file.commit();
    return count;
}

std::vector<float> PowerDiagramEdges(const WeightedTriangulation2D& t) {
    if (countTriangles(t) == 0) return {};
    const int n = WriteNeighbourList(t);
    std::vector<float> out;
    // Eight floats follow per record: 4 triangles give n = 12 and 1 + 8 * 12 = 97 floats. Stored
    // as a float, n is exact up to 16,777,216.
    out.reserve(1 + 8 * size_t(n));
    out.push_back(float(n));
    const auto& pts = *t.getPointSet();
    for (auto it = t.firstSimplex(false); it.isValid(); ++it) {
        const long h = it.getHandle();
        const auto& s = *it;
        const ZyWPoint2d c = t.getOrthoCenter(h);
        for (int k = 0; k < 3; ++k) {
            const ZyWPoint2d& e0 = pts[int(s.getVertex((k + 1) % 3))];
            const ZyWPoint2d& e1 = pts[int(s.getVertex((k + 2) % 3))];
            double dx, dy;
            const long nb = solidNeighbour(t, h, k);
            if (nb >= 0) {
                const ZyWPoint2d d = t.getOrthoCenter(nb);
                dx = d[0];
                dy = d[1];
            } else {
                // Outward unit normal of a counter-clockwise edge.
                const double ex = e1[0] - e0[0], ey = e1[1] - e0[1];
                const double len = std::sqrt(ex * ex + ey * ey);
                // For a counter-clockwise triangle above its edge from (0, 0) to (2, 0), ex = 2,
                // ey = 0 and len = 2, so the far end is C moved by (0, -10000), away from the
                // triangle.
                dx = c[0] + 10000.0 * ey / len;
                dy = c[1] - 10000.0 * ex / len;
            }
            const double rec[8] = {c[0], c[1], dx, dy, e0[0], e0[1], e1[0], e1[1]};
            for (double v : rec) out.push_back(float(v));
        }
    }
    return out;
}

}  // namespace orvex
