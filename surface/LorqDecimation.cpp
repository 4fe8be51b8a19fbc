#include "surface/LorqDecimation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <future>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "base/Check.h"
#include "base/HugePages.h"
#include "numeric/normal_shell.h"
#include "numeric/vector_geometry.h"
#include "output/FixedText.h"
#include "output/GeometryOutput.h"
#include "output/ResultFile.h"
#include "surface/DecimationLimits.h"
#include "surface/SurfaceBudget.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"
#include "surface/decimation/HoleRetriangulation.h"
#include "surface/decimation/TmpText.h"

namespace orvex {

namespace {

enum : int { kLive = 0, kDeleted = 1, kStaged = 2 };
constexpr int kMaxFaceValence = 100;
constexpr int kFirstTolCapacity = 100;
// How far ahead of the sweep the fans' triangles and then their corners'
// records are asked for.
constexpr int kFanAhead = 16, kCornersAhead = 8;

long g_list_limit = -1;
bool g_pack_every_move = false;
bool g_records_before_sweep = false;

// Thrown when a work list cannot grow; the run is then abandoned and the
// surface put back as it was.
struct ListGrowthFailed {};

// Makes `list` hold at least `need` entries, growing it to `capacity`. The
// test limit applies to growth, not to a list's first allocation.
void GrowList(std::vector<int>& list, std::size_t need, std::size_t capacity) {
    if (list.size() >= need) return;
    if (!list.empty() && g_list_limit >= 0 && capacity > static_cast<std::size_t>(g_list_limit)) {
        if (need > static_cast<std::size_t>(g_list_limit)) throw ListGrowthFailed{};
        capacity = static_cast<std::size_t>(g_list_limit);
    }
    try {
        list.resize(capacity);
    } catch (const std::bad_alloc&) {
        throw ListGrowthFailed{};
    }
}

const float* P(int v) { return SurfaceState.vertex_records[static_cast<std::size_t>(v)].coord; }
const float* Nrm(int v) { return SurfaceState.vertex_records[static_cast<std::size_t>(v)].normal; }

// Whether triangle (a, b, c) lies within the cone of each corner's normal:
// the angle between its normal and theirs, either way up, has a cosine of at
// least the threshold *context (a float).
bool WithinCone(const void* context, int a, int b, int c) {
    const float thr = *static_cast<const float*>(context);
    float eb[3], ec[3], n[3];
    Sub3(P(b), P(a), eb);
    Sub3(P(c), P(a), ec);
    Cross3(eb, ec, n);
    const float len = std::sqrt(Dot3(n, n));
    for (int x : {a, b, c})
        if (!(std::fabs(Dot3(Nrm(x), n)) >= thr * len)) return false;
    return true;
}

// Largest corner cosine of triangle (a, b, c).
float TriangleMaxCos(int a, int b, int c) {
    float eab[3], eac[3], ebc[3];
    Sub3(P(b), P(a), eab);
    Sub3(P(c), P(a), eac);
    Sub3(P(c), P(b), ebc);
    const float ab = Dot3(eab, eab), ac = Dot3(eac, eac), bc = Dot3(ebc, ebc);
    const float ca = Dot3(eab, eac) / std::sqrt(ac * ab);
    const float cb = -Dot3(eab, ebc) / std::sqrt(bc * ab);
    const float cc = Dot3(eac, ebc) / std::sqrt(bc * ac);
    // A degenerate triangle (NaN cosines) counts as the worst shape.
    float m = -1.0f;
    for (float x : {ca, cb, cc}) m = std::isnan(x) ? 1.0f : std::max(m, x);
    return m;
}

// The corners of a work triangle and the largest corner cosine of the
// inner-angle test of odd passes (TriangleMaxCos of these corners, NaN, which
// it never gives, until taken), 16 bytes beside the 72 of its record: the fan
// and ring walks read only these, and far more of them fit in the cache.
struct CornerRecord {
    int v[3];
    float shape;
};

// The rest of a work triangle that the sweep reads or changes: its unit
// normal, whether it was refilled and whether it is deleted. Its record takes
// these at the end of the run (LorqRun::FinishRecords), so that a removal
// writes 32 bytes per triangle instead of reaching into the 72-byte records.
struct FacingRecord {
    float normal[3];
    unsigned char refilled;
    unsigned char deleted;
};

bool HasCorner(const CornerRecord& t, int v) { return t.v[0] == v || t.v[1] == v || t.v[2] == v; }

// The adjacency of the surface as a run rewrites it. Each vertex has its
// triangle list and its ring (the distinct other corners of those triangles,
// in the order they first occur, cut at the room of face valence + 2), side by
// side in one block, each with room to grow in place, and one 32-byte slot
// that finds both: the fan and ring of a vertex come with a read of its slot
// and one or two cache lines of the block. A list that outgrows its room moves
// to the block's end with twice the room; once the rooms left behind outweigh
// the rest, the block is packed again. A view or pointer into the block is
// valid until the next list is stored or pushed to.
class RunAdjacency {
public:
    class View {
    public:
        View(const int* b, const int* e) : b_(b), e_(e) {}
        const int* begin() const { return b_; }
        const int* end() const { return e_; }
        std::size_t size() const { return static_cast<std::size_t>(e_ - b_); }
        int operator[](std::size_t i) const { return b_[i]; }

    private:
        const int* b_;
        const int* e_;
    };

    // Which list of a vertex.
    enum Kind : int { kTriangles = 0, kRing = 1 };

    // The lists of `triangles` and `rings` (of as many vertices), no ring
    // stale. Throws ListGrowthFailed when the block would pass 2^32 entries.
    void assign(const VertexLists& triangles, const VertexLists& rings) {
        const std::size_t n = triangles.size();
        // Read in scattered order all run long: on huge pages where the
        // kernel grants them.
        slot_.clear();
        ReserveOnHugePages(slot_, n);
        slot_.resize(n);
        std::size_t total = 0;
        for (std::size_t v = 0; v < n; ++v)
            total += RoomFor(triangles[v].size()) + RoomFor(rings[v].size());
        if (total > kMostEntries) throw ListGrowthFailed{};
        block_.clear();
        ReserveOnHugePages(block_, total + total / 4);
        // Left unset by the resize: the lists are written below, and the
        // rooms are never read before they are written.
        block_.resize(total);
        std::size_t at = 0;
        for (std::size_t v = 0; v < n; ++v) {
            Slot& sl = slot_[v];
            for (int k : {kTriangles, kRing}) {
                const VertexLists::List list = (k == kTriangles ? triangles : rings)[v];
                sl.start[k] = static_cast<std::uint32_t>(at);
                sl.length[k] = static_cast<int>(list.size());
                sl.room[k] = static_cast<int>(RoomFor(list.size()));
                std::copy(list.begin(), list.end(), block_.begin() + at);
                at += RoomFor(list.size());
            }
        }
        used_ = total;
    }
    View operator()(std::size_t v, Kind k) const {
        const int* b = block_.data() + slot_[v].start[k];
        return View(b, b + slot_[v].length[k]);
    }
    View triangles(std::size_t v) const { return (*this)(v, kTriangles); }
    View ring(std::size_t v) const { return (*this)(v, kRing); }
    // Face valence (the triangle list's length) and edge valence (the ring's).
    int faceValence(std::size_t v) const { return slot_[v].length[kTriangles]; }
    int edgeValence(std::size_t v) const { return slot_[v].length[kRing]; }
    // The ring is out of date: v's triangle list changed since it was
    // worked out.
    bool stale(std::size_t v) const { return slot_[v].stale != 0; }
    void setStale(std::size_t v, bool on) { slot_[v].stale = on ? 1 : 0; }

    void clear(std::size_t v, Kind k) { slot_[v].length[k] = 0; }
    void push(std::size_t v, Kind k, int x) {
        if (slot_[v].length[k] == slot_[v].room[k]) Move(v, k);
        block_[slot_[v].start[k] + static_cast<std::size_t>(slot_[v].length[k]++)] = x;
    }
    // v's list made [from, from + n), with the room pushing them one by one
    // would have given it.
    void set(std::size_t v, Kind k, const int* from, int n) {
        if (n > slot_[v].room[k]) {
            std::size_t room = static_cast<std::size_t>(slot_[v].room[k]);
            while (room < static_cast<std::size_t>(n)) room = 2 * std::max<std::size_t>(room, 4);
            Move(v, k, room);
        }
        std::copy_n(from, n, block_.begin() + slot_[v].start[k]);
        slot_[v].length[k] = n;
    }
    // The lists of one kind in `to` and their lengths in `valence`, in vertex
    // order, over their blocks when they fit there.
    void exportTo(Kind k, VertexLists& to, std::vector<int>& valence) const {
        std::size_t total = 0;
        valence.resize(slot_.size());
        for (std::size_t v = 0; v < slot_.size(); ++v) {
            valence[v] = slot_[v].length[k];
            total += static_cast<std::size_t>(valence[v]);
        }
        // Growing in place would copy the old entries into a block of twice
        // their size: a fresh block of the right size instead.
        if (total > to.entryCount()) to.clear();
        to.start(valence);
        int* e = to.entries();
        for (std::size_t v = 0; v < slot_.size(); ++v)
            std::copy_n(block_.begin() + slot_[v].start[k], slot_[v].length[k], e + to.first(v));
    }

private:
    static constexpr std::size_t kMostEntries = 0xffffffffu;
    static std::size_t RoomFor(std::size_t length) { return length + 4; }

    // Gives v's list twice its room at the block's end.
    void Move(std::size_t v, Kind k) {
        Move(v, k, 2 * static_cast<std::size_t>(std::max(slot_[v].room[k], 4)));
    }
    // Gives v's list `room` entries at the block's end.
    void Move(std::size_t v, Kind k, std::size_t room) {
        if (g_pack_every_move ||
            (block_.size() + room > block_.capacity() && 2 * used_ < block_.size()))
            Pack();
        const std::size_t at = block_.size();
        if (at + room > kMostEntries) throw ListGrowthFailed{};
        block_.resize(at + room);
        Slot& sl = slot_[v];
        std::copy_n(block_.begin() + sl.start[k], sl.length[k], block_.begin() + at);
        used_ += room - static_cast<std::size_t>(sl.room[k]);
        sl.start[k] = static_cast<std::uint32_t>(at);
        sl.room[k] = static_cast<int>(room);
    }
    // Every list at a fresh place, in vertex order and each vertex's two side
    // by side, with the room it has.
    void Pack() {
        Block packed;
        ReserveOnHugePages(packed, used_ + used_ / 4);
        packed.resize(used_);
        std::size_t at = 0;
        for (Slot& sl : slot_)
            for (int k : {kTriangles, kRing}) {
                std::copy_n(block_.begin() + sl.start[k], sl.length[k], packed.begin() + at);
                sl.start[k] = static_cast<std::uint32_t>(at);
                at += static_cast<std::size_t>(sl.room[k]);
            }
        block_.swap(packed);
    }

    // A vertex's lists (start in the block, length, room: triangles, then
    // ring) and whether its ring is stale, in half a cache line.
    struct alignas(32) Slot {
        std::uint32_t start[2];
        int length[2], room[2];
        unsigned char stale;
    };
    using Block = std::vector<int, UninitialisedAllocator<int>>;
    Block block_;
    std::vector<Slot> slot_;
    std::size_t used_ = 0;  // the rooms of the lists (the rest of the block was left behind)
};

// The state of one run.
struct LorqRun {
    SurfaceStateRecord& s = SurfaceState;
    // Becomes decim_triangles. During the sweep only the attached ranges and
    // statuses of grouping and, where vertices have split normals, the corner
    // normals are kept here; corners, normal and deletion are in `corners` and
    // `facing` until FinishRecords.
    std::vector<DecimatedTriangleRecord> tris;
    std::vector<CornerRecord> corners;
    std::vector<FacingRecord> facing;
    bool splitTable = false;    // some vertex has split normals
    std::vector<int> attached;  // becomes decim_vertex_list
    std::vector<int> staging;
    int running = 0;
    std::vector<int> tol;  // the tolerance list
    int maxtol = kFirstTolCapacity;
    int reTriWays = 3;
    int grouping = 0;

    // Per pass: vertices turned away by the cone threshold alone (counted
    // only while there was none, the pass asks for no more), and removals.
    int coneRefusals = 0;
    int removals = 0;

    // Per candidate.
    std::vector<int> ring, newTris, outer, attachCount, work;

    // Scratch of SingleClosedFan and FillDuplicatesTheSurface.
    mutable std::vector<std::pair<int, int>> spokes;
    std::vector<std::pair<int, int>> diagonals;

    // Marks for the duplicate checks: an entry equal to the current stamp is
    // marked, and a new stamp clears every mark at once.
    std::vector<unsigned> triangleMark, vertexMark;
    unsigned triangleStamp = 0, vertexStamp = 0;
    // A number per marked vertex (a count, a ring position, a list slot), for
    // one step at a time: the fan test, the duplicate test, the list update.
    struct Numbered {
        unsigned mark;
        int number;
    };
    std::vector<Numbered> numbered;  // side by side: one read of memory finds both
    unsigned numberStamp = 0;
    std::vector<int> slotVertices;
    std::vector<int> ringScratch;             // UpdateRing's ring before it is stored
    std::vector<std::vector<int>> slotLists;  // ModifyDataList's lists before they are stored

    // The adjacency lists as the run rewrites them; they describe the
    // decimated surface at the end. A vertex whose triangle list changed has
    // its ring marked stale and worked out again where next read, so a vertex
    // whose list changes several times in between does it once.
    RunAdjacency adj;
    std::vector<int> ownTriangles;  // the removed vertex's first triangles, while lists move
    // 1 where the vertex was removed: the sweep reads these in order every
    // pass, so they are bytes of their own, not flags in the adjacency slots.
    std::vector<unsigned char> removed;

    void StagingRoom(int need) {
        if (need <= static_cast<int>(staging.size())) return;
        std::size_t cap = staging.size();
        const std::size_t step = static_cast<std::size_t>(std::max(1, s.origin_vertex));
        while (cap < static_cast<std::size_t>(need)) cap += step;
        GrowList(staging, static_cast<std::size_t>(need), cap);
    }
    void AttachedRoom(int need) {
        if (need <= static_cast<int>(attached.size())) return;
        const std::size_t cap = std::max<std::size_t>(static_cast<std::size_t>(need),
                                                      attached.size() + attached.size() / 2);
        GrowList(attached, static_cast<std::size_t>(need), cap);
    }
    void TolAppend(int fill, int value) {
        if (fill >= maxtol) {
            maxtol = fill + kFirstTolCapacity;
            GrowList(tol, static_cast<std::size_t>(fill) + 1, static_cast<std::size_t>(maxtol));
        }
        tol[static_cast<std::size_t>(fill)] = value;
    }

    bool SingleClosedFan(int v);
    bool Joined(int a, int b);
    bool FillDuplicatesTheSurface();
    int Removable(int v, const FillTest& test);
    bool FillCornersBelow(float lim) const;
    void CollectOuter(int v);
    void ModifyDataList(int v);
    void ModifyDataListOneByOne(int v);
    void UpdateRing(int u);
    // u's ring and edge valence, brought up to date if its list changed since.
    void Fresh(std::size_t u) {
        if (adj.stale(u)) UpdateRing(static_cast<int>(u));
    }
    bool TryRemove(int v, int pass, float thr, float lim, float cosVariation);
    void CompactRanges();
    int FinishRecords();
    // Inline: a call of these would be dropped as having no effect.
    [[gnu::always_inline]] inline void PrefetchFan(int v) const;
    [[gnu::always_inline]] inline void PrefetchCorners(int v) const;
};

// True when v's triangles form one closed fan: every neighbour lies in exactly
// two of them and walking from neighbour to neighbour visits them all. A vertex
// of a non-manifold edge, of a repeated triangle, or where fans meet at a
// point fails this and is never removed: its hole has no single ring. On
// success `ring` holds the neighbours in the order of that walk, from the two
// other corners of v's first triangle (in their corner order) on.
bool LorqRun::SingleClosedFan(int v) {
    const RunAdjacency::View inc = adj.triangles(static_cast<std::size_t>(v));
    const std::size_t n = inc.size();
    if (n < 3) return false;
    // The other two corners of each triangle; a triangle without v, or with v
    // or another corner twice, is no fan triangle.
    std::vector<std::pair<int, int>>& spoke = spokes;
    spoke.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CornerRecord& t = corners[static_cast<std::size_t>(inc[i])];
        int other[2], k = 0;
        for (int c : t.v) {
            if (c == v) continue;
            if (k == 2) return false;
            other[k++] = c;
        }
        if (k != 2 || other[0] == other[1]) return false;
        spoke[i] = {other[0], other[1]};
    }
    // Every neighbour must be an end of exactly two spokes.
    const unsigned stamp = ++numberStamp;
    for (const auto& sp : spoke)
        for (int u : {sp.first, sp.second}) {
            const std::size_t ui = static_cast<std::size_t>(u);
            if (numbered[ui].mark != stamp) {
                numbered[ui].mark = stamp;
                numbered[ui].number = 0;
            }
            ++numbered[ui].number;
        }
    for (const auto& sp : spoke)
        if (numbered[static_cast<std::size_t>(sp.first)].number != 2 ||
            numbered[static_cast<std::size_t>(sp.second)].number != 2)
            return false;
    // The spokes walked are moved to the front. `to` ends the spoke just
    // walked and exactly one other, so the walk goes on at that one if it is
    // among those not walked yet, wherever it stands there.
    std::size_t visited = 1;
    const int start = spoke[0].first;
    int from = start, to = spoke[0].second;
    ring.assign({from, to});
    while (to != start) {
        std::size_t next = n;
        for (std::size_t i = visited; i < n; ++i)
            if (spoke[i].first == to || spoke[i].second == to) {
                next = i;
                break;
            }
        if (next == n) return false;
        std::swap(spoke[next], spoke[visited]);
        const std::pair<int, int>& walked = spoke[visited++];
        from = to;
        to = walked.first == from ? walked.second : walked.first;
        if (to != start) ring.push_back(to);
    }
    return visited == n;
}

// True when some triangle of the current surface has both a and b as corners.
// a is a vertex of the surface: its list holds exactly the triangles with
// corner a (none deleted), and its ring their other corners, unless the ring
// was cut at its room (face valence + 2). The ring is shorter and in one
// place; the list's triangles are scattered. A ring out of date is not worked
// out for this: the list answers, and the ring waits until it is read, once
// however often the list changes before then.
bool LorqRun::Joined(int a, int b) {
    const std::size_t ai = static_cast<std::size_t>(a);
    if (!adj.stale(ai) && adj.edgeValence(ai) < adj.faceValence(ai) + 2) {
        const RunAdjacency::View around = adj.ring(ai);
        return std::find(around.begin(), around.end(), b) != around.end();
    }
    for (int t : adj.triangles(ai)) {
        const CornerRecord& r = corners[static_cast<std::size_t>(t)];
        if (HasCorner(r, a) && HasCorner(r, b) && !facing[static_cast<std::size_t>(t)].deleted)
            return true;
    }
    return false;
}

// True when the fill in newTris would give the surface a second copy of an
// edge or a triangle: a diagonal of the ring that is already an edge (two
// ring vertices joined outside the fan), or, for a ring of three, a triangle
// on the ring that already exists. Such a removal would leave an edge with
// four triangles or a triangle twice.
bool LorqRun::FillDuplicatesTheSurface() {
    const std::size_t m = ring.size();
    if (m == 3) {
        for (int t : adj.triangles(static_cast<std::size_t>(ring[0]))) {
            const CornerRecord& r = corners[static_cast<std::size_t>(t)];
            if (HasCorner(r, ring[1]) && HasCorner(r, ring[2]) &&
                !facing[static_cast<std::size_t>(t)].deleted)
                return true;
        }
        return false;
    }
    // Ring positions by vertex, when no vertex is on the ring twice.
    const unsigned stamp = ++numberStamp;
    bool distinct = true;
    for (std::size_t i = 0; i < m && distinct; ++i) {
        const std::size_t r = static_cast<std::size_t>(ring[i]);
        distinct = numbered[r].mark != stamp;
        numbered[r].mark = stamp;
        numbered[r].number = static_cast<int>(i);
    }
    const int mi = static_cast<int>(m);
    const auto adjacent = [&](int a, int b) {
        if (distinct) {
            const std::size_t ai = static_cast<std::size_t>(a), bi = static_cast<std::size_t>(b);
            if (numbered[ai].mark != stamp || numbered[bi].mark != stamp) return false;
            const int pa = numbered[ai].number, pb = numbered[bi].number;
            // Ring neighbours, without a division each way.
            return pb == (pa + 1 == mi ? 0 : pa + 1) || pa == (pb + 1 == mi ? 0 : pb + 1);
        }
        for (std::size_t i = 0; i < m; ++i) {
            const int x = ring[i], y = ring[(i + 1) % m];
            if ((x == a && y == b) || (x == b && y == a)) return true;
        }
        return false;
    };
    // A diagonal lies in two triangles of the fill: asked about once.
    diagonals.clear();
    for (std::size_t i = 0; i + 2 < newTris.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            const int a = newTris[i + static_cast<std::size_t>(k)],
                      b = newTris[i + static_cast<std::size_t>(k == 2 ? 0 : k + 1)];
            if (adjacent(a, b)) continue;
            const std::pair<int, int> ends = std::minmax(a, b);
            if (std::find(diagonals.begin(), diagonals.end(), ends) != diagonals.end()) continue;
            if (Joined(a, b)) return true;
            diagonals.push_back(ends);
        }
    return false;
}

// Fills `ring` and `newTris` with v's ring, turned to the orientation of v's
// first triangle, and the fill of its hole: 1 when filled, -1 when a triangle
// of the fill failed `test` (the fill stopped there), 0 when v's triangles form
// no single closed fan. Whether the fill repeats a part of the surface and the
// shape of its triangles are left to the caller.
int LorqRun::Removable(int v, const FillTest& test) {
    const int n = adj.faceValence(static_cast<std::size_t>(v));
    ring.clear();
    newTris.clear();
    if (n < 2) {
        std::printf("facevalence[%d] is less than 2\n", v);
        return 0;
    }
    if (n > kMaxFaceValence) {
        std::printf("facevalence[%d] is larger than 100\n", v);
        return 0;
    }
    // The walk of a closed fan (facevalence is the length of v's list) gives
    // the ring a walk from triangle to triangle around v would give.
    if (!SingleClosedFan(v)) return 0;
    const int t0 = adj.triangles(static_cast<std::size_t>(v))[0];
    float e1[3], e2[3], c[3];
    Sub3(P(ring[0]), P(v), e1);
    Sub3(P(ring[1]), P(v), e2);
    Cross3(e1, e2, c);
    if (Dot3(c, facing[static_cast<std::size_t>(t0)].normal) < 0.0f)
        std::reverse(ring.begin(), ring.end());
    bool whole;
    if (reTriWays == 1) {
        // The cut by angle takes the corners off the ring it is given.
        work = ring;
        whole = RetriangulateByAngle(work, newTris, test);
    } else if (reTriWays == 2) {
        whole = RetriangulateByShortestDiagonal(ring, newTris, test);
    } else {
        whole = RetriangulateByProjection(v, ring, newTris, test);
    }
    return whole ? 1 : -1;
}

// Whether every corner cosine of the triangles in newTris is below lim (true
// for none). The first triangle at or above it decides.
bool LorqRun::FillCornersBelow(float lim) const {
    for (std::size_t i = 0; i + 2 < newTris.size(); i += 3)
        if (!(TriangleMaxCos(newTris[i], newTris[i + 1], newTris[i + 2]) < lim)) return false;
    return -1.0f < lim;
}

void LorqRun::CollectOuter(int v) {
    Fresh(static_cast<std::size_t>(v));
    outer.clear();
    const RunAdjacency::View inc = adj.triangles(static_cast<std::size_t>(v));
    const auto own_end = inc.begin() + std::min<long>(adj.edgeValence(static_cast<std::size_t>(v)),
                                                      static_cast<long>(inc.size()));
    // Marked: v's own triangles and those already collected.
    const unsigned stamp = ++triangleStamp;
    for (auto it = inc.begin(); it != own_end; ++it)
        triangleMark[static_cast<std::size_t>(*it)] = stamp;
    for (int u : adj.ring(static_cast<std::size_t>(v)))
        for (int t : adj.triangles(static_cast<std::size_t>(u))) {
            unsigned& mark = triangleMark[static_cast<std::size_t>(t)];
            if (mark == stamp) continue;
            mark = stamp;
            outer.push_back(t);
        }
}

void LorqRun::ModifyDataList(int v) {
    const int newCount = static_cast<int>(newTris.size() / 3);
    // The new triangles are v's first ones; v's list stays, but the pushes
    // below may move it.
    const RunAdjacency::View inc = adj.triangles(static_cast<std::size_t>(v));
    ownTriangles.assign(inc.begin(), inc.begin() + newCount);
    // Each neighbour u's triangle list: the outer triangles with corner u, then
    // the new ones, each in its order. One sweep over the triangles fills every
    // list, a triangle going to each of its distinct corners that has a slot.
    const unsigned stamp = ++numberStamp;
    slotVertices.clear();
    for (int u : adj.ring(static_cast<std::size_t>(v))) {
        const std::size_t ui = static_cast<std::size_t>(u);
        if (numbered[ui].mark == stamp) continue;
        numbered[ui].mark = stamp;
        numbered[ui].number = static_cast<int>(slotVertices.size());
        slotVertices.push_back(u);
    }
    // v among its own neighbours would have its list cleared below.
    if (numbered[static_cast<std::size_t>(v)].mark == stamp) {
        ModifyDataListOneByOne(v);
        return;
    }
    // Sorted into a list per slot first, each stored whole before its ring
    // is read from it.
    if (slotLists.size() < slotVertices.size()) slotLists.resize(slotVertices.size());
    for (std::size_t slot = 0; slot < slotVertices.size(); ++slot) slotLists[slot].clear();
    const auto sort = [&](int t) {
        const int* c = corners[static_cast<std::size_t>(t)].v;
        for (int k = 0; k < 3; ++k) {
            const std::size_t ci = static_cast<std::size_t>(c[k]);
            if (numbered[ci].mark != stamp || (k > 0 && c[k] == c[0]) || (k > 1 && c[k] == c[1]))
                continue;
            slotLists[static_cast<std::size_t>(numbered[ci].number)].push_back(t);
        }
    };
    for (int t : outer) sort(t);
    for (int t : ownTriangles) sort(t);
    for (std::size_t slot = 0; slot < slotVertices.size(); ++slot) {
        const std::size_t u = static_cast<std::size_t>(slotVertices[slot]);
        adj.set(u, RunAdjacency::kTriangles, slotLists[slot].data(),
                static_cast<int>(slotLists[slot].size()));
        adj.setStale(u, true);
    }
}

void LorqRun::ModifyDataListOneByOne(int v) {
    // ownTriangles holds v's new triangles (ModifyDataList).
    const RunAdjacency::View around = adj.ring(static_cast<std::size_t>(v));
    const std::vector<int> ring_of_v(around.begin(), around.end());
    for (int u : ring_of_v) {
        const std::size_t ui = static_cast<std::size_t>(u);
        adj.clear(ui, RunAdjacency::kTriangles);
        for (int t : outer)
            if (HasCorner(corners[static_cast<std::size_t>(t)], u))
                adj.push(ui, RunAdjacency::kTriangles, t);
        for (int t : ownTriangles)
            if (HasCorner(corners[static_cast<std::size_t>(t)], u))
                adj.push(ui, RunAdjacency::kTriangles, t);
        UpdateRing(u);
    }
}

// u's face valence, ring and edge valence from its triangle list.
void LorqRun::UpdateRing(int u) {
    const std::size_t ui = static_cast<std::size_t>(u);
    const RunAdjacency::View list = adj.triangles(ui);
    const int fv = static_cast<int>(list.size());
    adj.setStale(ui, false);
    const std::size_t room = static_cast<std::size_t>(fv) + 2;
    // Gathered aside and stored at once: pushes into the block, which the
    // list being read lies in, would reload every index after each store.
    if (ringScratch.size() < room) ringScratch.resize(room);
    int* gathered = ringScratch.data();
    const CornerRecord* tri = corners.data();
    unsigned* marks = vertexMark.data();
    std::size_t count = 0;
    const unsigned stamp = ++vertexStamp;  // marks the vertices already in the ring
    for (const int* t = list.begin(); t != list.end() && count < room; ++t)
        for (int w : tri[*t].v) {
            if (w == u) continue;
            unsigned& mark = marks[static_cast<std::size_t>(w)];
            if (mark == stamp) continue;
            mark = stamp;
            gathered[count++] = w;
            if (count == room) break;  // the ring is cut at its room
        }
    adj.set(ui, RunAdjacency::kRing, gathered, static_cast<int>(count));
}

// The sweep visits the vertices in index order, and a vertex's triangles and
// neighbours lie scattered over the surface's arrays: the fans of the vertices
// a few steps ahead are asked for early, in two stages, since a neighbour's
// number is known only once its triangle's corners are in. Only hints: nothing
// is written.
inline void LorqRun::PrefetchFan(int v) const {
    if (removed[static_cast<std::size_t>(v)]) return;
    for (int t : adj.triangles(static_cast<std::size_t>(v)))
        __builtin_prefetch(&corners[static_cast<std::size_t>(t)]);
}

inline void LorqRun::PrefetchCorners(int v) const {
    if (removed[static_cast<std::size_t>(v)]) return;
    const RunAdjacency::View inc = adj.triangles(static_cast<std::size_t>(v));
    if (inc.size() == 0) return;
    __builtin_prefetch(facing[static_cast<std::size_t>(inc[0])].normal);
    for (int t : inc)
        for (int c : corners[static_cast<std::size_t>(t)].v) {
            __builtin_prefetch(s.vertex_records[static_cast<std::size_t>(c)].coord);
            __builtin_prefetch(&numbered[static_cast<std::size_t>(c)]);
        }
}

bool LorqRun::TryRemove(int v, int pass, float thr, float lim, float cosVariation) {
    if (pass % 2 == 1) {
        float worst = -1.0f;
        for (int t : adj.triangles(static_cast<std::size_t>(v))) {
            CornerRecord& r = corners[static_cast<std::size_t>(t)];
            if (std::isnan(r.shape)) r.shape = TriangleMaxCos(r.v[0], r.v[1], r.v[2]);
            const float cosine = r.shape;
            worst = std::max(worst, cosine);
        }
        if (!(worst > lim)) return false;
    }
    // The fill must repeat no part of the surface, keep its corner cosines
    // below lim and stay within the cone of its corners' normals. The cone
    // test is the cheapest and refuses most candidates, so it runs first; a
    // cone refusal counts only for a fill that passes the other two tests, and
    // the pass asks only whether there was one. Once it has one, the fill is
    // tested as it is made and left at its first triangle outside the cone.
    const bool leaveEarly = coneRefusals > 0;
    const int filled = Removable(v, leaveEarly ? FillTest{WithinCone, &thr} : FillTest{});
    if (filled <= 0) return false;
    const int newCount = static_cast<int>(newTris.size() / 3);
    bool inCone = true;
    for (int i = 0; i < newCount && inCone && !leaveEarly; ++i)
        inCone = WithinCone(&thr, newTris[3 * i], newTris[3 * i + 1], newTris[3 * i + 2]);
    if (!inCone) {
        if (coneRefusals == 0 && FillCornersBelow(lim) && !FillDuplicatesTheSurface())
            ++coneRefusals;
        return false;
    }
    if (!FillCornersBelow(lim) || FillDuplicatesTheSurface()) return false;

    // Variation test: the normal the new triangles interpolate where v (and,
    // with grouping, every vertex attached to v's triangles) projects into them.
    const RunAdjacency::View inc = adj.triangles(static_cast<std::size_t>(v));
    const int n = adj.faceValence(static_cast<std::size_t>(v));
    if (grouping) {
        int tolnumb = 1;
        for (int k = 0; k < n; ++k) {
            const DecimatedTriangleRecord& t =
                tris[static_cast<std::size_t>(inc[static_cast<std::size_t>(k)])];
            tolnumb += t.attached_end - t.attached_begin;
        }
        if (tolnumb > maxtol) {
            std::printf("tolnumb = %d > maxtol = %d\n", tolnumb, maxtol);
            maxtol = tolnumb + 100;
            GrowList(tol, static_cast<std::size_t>(maxtol), static_cast<std::size_t>(maxtol));
        }
    }
    attachCount.assign(static_cast<std::size_t>(newCount), 0);
    int fill = 0;
    bool accepted = false;
    const float* Nv = Nrm(v);
    for (int i = 0; i < newCount; ++i) {
        const int a = newTris[3 * i], b = newTris[3 * i + 1], c = newTris[3 * i + 2];
        float vx[3], vy[3], vz[3], sc[4];
        NormalShellCoefficients(P(a), P(b), P(c), Nrm(a), Nrm(b), Nrm(c), vx, vy, vz, sc);
        // 1 when x projects inside and its interpolated normal is too far from
        // Nv (reject), 0 when it passes, -1 when it does not project inside.
        const auto check = [&](int x) {
            float bary[3], t;
            if (ProjectPointToNormalShellIfInside(P(a), P(b), P(c), Nrm(a), Nrm(b), Nrm(c), P(x),
                                                  vx, vy, vz, sc, bary, &t) != 1)
                return -1;
            float nI[3];
            for (int k = 0; k < 3; ++k)
                nI[k] = bary[0] * Nrm(a)[k] + bary[1] * Nrm(b)[k] + bary[2] * Nrm(c)[k];
            const float cosine = Dot3(nI, Nv) / std::sqrt(Dot3(nI, nI));
            return cosine <= cosVariation || std::isnan(cosine) ? 1 : 0;
        };
        const int rv = check(v);
        if (rv == 1) return false;
        if (rv == 0) {
            accepted = true;
            TolAppend(fill++, v);
            attachCount[static_cast<std::size_t>(i)] = 1;
        }
        if (!grouping) continue;
        for (int k = 0; k < n; ++k) {
            const DecimatedTriangleRecord& t =
                tris[static_cast<std::size_t>(inc[static_cast<std::size_t>(k)])];
            const std::vector<int>& from = t.status == kStaged ? staging : attached;
            for (int e = t.attached_begin; e < t.attached_end; ++e) {
                const int x = from[static_cast<std::size_t>(e)];
                const int r = check(x);
                if (r == 1) return false;
                if (r == 0) {
                    TolAppend(fill++, x);
                    ++attachCount[static_cast<std::size_t>(i)];
                }
            }
        }
    }
    if (!accepted) return false;

    // Removal. Split-normal choices of the ring corners, from v's first
    // triangle that has the corner.
    std::vector<std::pair<int, int>> remembered;
    for (int u : ring) {
        if (!s.split_normals.has(u)) continue;
        for (int k = 0; k < n; ++k) {
            const std::size_t t = static_cast<std::size_t>(inc[static_cast<std::size_t>(k)]);
            const int* tv = corners[t].v;
            const int c = tv[0] == u ? 0 : tv[1] == u ? 1 : tv[2] == u ? 2 : -1;
            if (c >= 0) {
                remembered.emplace_back(u, tris[t].corner_normal[c]);
                break;
            }
        }
    }
    removed[static_cast<std::size_t>(v)] = 1;
    CollectOuter(v);
    int consumed = 0;
    for (int i = 0; i < newCount; ++i) {
        const std::size_t ti = static_cast<std::size_t>(inc[static_cast<std::size_t>(i)]);
        int corner[3] = {newTris[3 * i], newTris[3 * i + 1], newTris[3 * i + 2]};
        float eb[3], ec[3], nn[3];
        Sub3(P(corner[1]), P(corner[0]), eb);
        Sub3(P(corner[2]), P(corner[0]), ec);
        Cross3(eb, ec, nn);
        const float len = std::sqrt(Dot3(nn, nn));
        if (len > 0.0f)
            for (float& x : nn) x /= len;
        FacingRecord& f = facing[ti];
        std::copy(nn, nn + 3, f.normal);
        f.refilled = 1;
        std::sort(corner, corner + 3);
        CornerRecord& r = corners[ti];
        std::copy(corner, corner + 3, r.v);
        r.shape = std::numeric_limits<float>::quiet_NaN();
        if (splitTable) {
            // Read back by later removals (remembered above): kept up to date.
            DecimatedTriangleRecord& t = tris[ti];
            for (int k = 0; k < 3; ++k) {
                t.corner_normal[k] = -1;
                for (const auto& m : remembered)
                    if (m.first == corner[k]) t.corner_normal[k] = m.second;
            }
        }
        if (grouping) {
            DecimatedTriangleRecord& t = tris[ti];
            const int m = attachCount[static_cast<std::size_t>(i)];
            if (t.attached_end - t.attached_begin >= m) {
                std::vector<int>& to = t.status == kStaged ? staging : attached;
                t.attached_end = t.attached_begin + m;
                for (int e = 0; e < m; ++e)
                    to[static_cast<std::size_t>(t.attached_begin + e)] =
                        tol[static_cast<std::size_t>(consumed++)];
            } else {
                StagingRoom(running + m);
                t.status = kStaged;
                t.attached_begin = running;
                for (int e = 0; e < m; ++e)
                    staging[static_cast<std::size_t>(running++)] =
                        tol[static_cast<std::size_t>(consumed++)];
                t.attached_end = running;
            }
        }
    }
    for (int k = newCount; k < n; ++k) {
        const std::size_t t = static_cast<std::size_t>(inc[static_cast<std::size_t>(k)]);
        facing[t].deleted = 1;
        if (grouping) tris[t].status = kDeleted;  // CompactRanges passes it by
    }
    ModifyDataList(v);
    ++removals;
    return true;
}

void LorqRun::CompactRanges() {
    for (DecimatedTriangleRecord& t : tris) {
        if (t.status == kLive) {
            const int len = t.attached_end - t.attached_begin;
            StagingRoom(running + len);
            std::copy(attached.begin() + t.attached_begin, attached.begin() + t.attached_end,
                      staging.begin() + running);
            t.attached_begin = running;
            running += len;
            t.attached_end = running;
        } else if (t.status == kStaged) {
            t.status = kLive;
        }
    }
    std::printf("running = %d \n", running);
    running = 0;
    for (DecimatedTriangleRecord& t : tris) {
        if (t.status != kLive) continue;
        const int len = t.attached_end - t.attached_begin;
        AttachedRoom(running + len);
        std::copy(staging.begin() + t.attached_begin, staging.begin() + t.attached_end,
                  attached.begin() + running);
        t.attached_begin = running;
        running += len;
        t.attached_end = running;
    }
}

// Gives the records the corners, normals and deletions of the sweep and moves
// the live ones to the front, in order; returns their number. A refilled
// record takes its corners and normal, and its corner normals where no vertex
// has split normals (the refill chose -1 for each); a deleted one the status.
int LorqRun::FinishRecords() {
    int count = 0;
    for (std::size_t t = 0; t < tris.size(); ++t) {
        DecimatedTriangleRecord& r = tris[t];
        const FacingRecord& f = facing[t];
        if (f.refilled) {
            std::copy(corners[t].v, corners[t].v + 3, r.v);
            std::copy(f.normal, f.normal + 3, r.normal);
            if (!splitTable) std::fill(r.corner_normal, r.corner_normal + 3, -1);
        }
        if (f.deleted) {
            r.status = kDeleted;
            continue;
        }
        DecimatedTriangleRecord& dst = tris[static_cast<std::size_t>(count++)];
        if (&dst != &r) dst = r;
        dst.status = kLive;
    }
    return count;
}

void WriteTmp(const std::vector<int>& number, int kept,
              const std::vector<DecimatedTriangleRecord>& tris, int count, int saveNorm) {
    std::printf("Begin to write data to file.\n");
    ResultFile f("tmp");
    if (!f.isOpen()) {
        std::printf("can't open the file.\n");
        return;
    }
    BlockedLines lines(f);
    std::string& text = lines.text();
    AppendInt(text, kept);
    text += ' ';
    AppendInt(text, count);
    lines.endLine();
    const SurfaceStateRecord& s = SurfaceState;
    for (int v = 0; v < s.origin_vertex; ++v) {
        if (number[static_cast<std::size_t>(v)] < 0) continue;
        AppendTmpVertex(text, s.vertex_records[static_cast<std::size_t>(v)], saveNorm != 0);
        lines.endLine();
    }
    for (int t = 0; t < count; ++t) {
        const TriangleRecord& r = tris[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            if (k > 0) text += ' ';
            AppendInt(text, number[static_cast<std::size_t>(r.v[k])]);
        }
        lines.endLine();
    }
    lines.flush();
    f.commit();
}

void AppendTriangles(const std::vector<DecimatedTriangleRecord>& tris, bool skipDeleted,
                     int count) {
    for (int i = 0; i < count; ++i) {
        const DecimatedTriangleRecord& t = tris[static_cast<std::size_t>(i)];
        if (skipDeleted && t.status == kDeleted) continue;
        float pts[9], nrm[9];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) {
                pts[3 * k + c] = P(t.v[k])[c];
                nrm[3 * k + c] = t.normal[c];
            }
        AddOutputPolygon(3, pts, nrm);
    }
}

// The decimation proper, on work copies; commits to SurfaceState at the end.
// Throws ListGrowthFailed (before committing anything) when a list cannot grow.
void LorqDecimate(int iterateTime, float cosControl, float cosVariation, float cosInner,
                  int showPoly, int grouping, int reTriWays, int saveNorm) {
    SurfaceStateRecord& s = SurfaceState;
    LorqRun run;
    run.reTriWays = reTriWays;
    run.grouping = grouping;
    run.splitTable = s.split_normals.vertexCount() > 0;
    const std::size_t triangles = static_cast<std::size_t>(s.origin_tri);
    // The per-triangle lists span tens of megabytes at a million triangles.
    // They are nearly all first touches of fresh pages: the records are copied
    // on a thread of their own. Without grouping or split normals the sweep
    // never reads the records (only FinishRecords does), so the copy starts
    // with the passes and goes on beside them, on a core the sweep leaves
    // idle, and the lists the passes need are made before on both cores;
    // otherwise it runs while those are made.
    const bool sweepReadsRecords = grouping || run.splitTable || g_records_before_sweep;
    const auto copyRecords = [&] {
        ReserveOnHugePages(run.tris, triangles);
        run.tris.assign(s.triangle_records.begin(), s.triangle_records.begin() + s.origin_tri);
        CopyUploadedCornerNormals(run.tris, s.origin_tri);
        for (DecimatedTriangleRecord& t : run.tris) {
            t.attached_begin = t.attached_end = 0;
            t.status = kLive;
            const float* p0 = s.vertex_records[t.v[0]].coord;
            const float* p1 = s.vertex_records[t.v[1]].coord;
            const float* p2 = s.vertex_records[t.v[2]].coord;
            for (int k = 0; k < 3; ++k) t.centroid[k] = (p0[k] + p1[k] + p2[k]) / 3.0f;
        }
    };
    std::future<void> copied;
    if (sweepReadsRecords)
        copied = std::async(std::launch::async | std::launch::deferred, copyRecords);
    // The same for the per-triangle work lists, while the adjacency lists
    // are copied here.
    std::future<void> perTriangle = std::async(std::launch::async | std::launch::deferred, [&] {
        ReserveOnHugePages(run.corners, triangles);
        ReserveOnHugePages(run.facing, triangles);
        ReserveOnHugePages(run.triangleMark, triangles);
        const float none = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = 0; i < triangles; ++i) {
            const TriangleRecord& t = s.triangle_records[i];
            run.corners.push_back({{t.v[0], t.v[1], t.v[2]}, none});
            run.facing.push_back({{t.normal[0], t.normal[1], t.normal[2]}, 0, 0});
        }
        run.triangleMark.assign(triangles, 0);
    });
    run.adj.assign(s.vertex_triangles, s.vertex_rings);
    run.removed.assign(static_cast<std::size_t>(s.origin_vertex), 0);
    GrowList(run.attached, static_cast<std::size_t>(s.origin_vertex),
             static_cast<std::size_t>(s.origin_vertex));
    run.vertexMark.assign(static_cast<std::size_t>(s.origin_vertex), 0);
    ReserveOnHugePages(run.numbered, static_cast<std::size_t>(s.origin_vertex));
    run.numbered.assign(static_cast<std::size_t>(s.origin_vertex), {0, 0});
    if (grouping)
        GrowList(run.staging, 3 * static_cast<std::size_t>(s.origin_vertex),
                 3 * static_cast<std::size_t>(s.origin_vertex));
    GrowList(run.tol, kFirstTolCapacity, kFirstTolCapacity);
    if (sweepReadsRecords) copied.get();
    perTriangle.get();
    if (!sweepReadsRecords)
        copied = std::async(std::launch::async | std::launch::deferred, copyRecords);
    const float step =
        iterateTime > 0 ? (1.0f - cosControl) / static_cast<float>(iterateTime) : 0.0f;

    // A pass depends on the surface, on its parity (the inner-angle limit) and on
    // the cone threshold, which only loosens from pass to pass. When two passes
    // in a row remove nothing and turn no vertex away on the cone threshold, the
    // surface is final: every later pass repeats one of them exactly.
    int quiet = 0;
    for (int k = 0; k < iterateTime; ++k) {
        std::printf("Begin Out Loop %d\n", k);
        run.running = 0;
        run.coneRefusals = 0;
        run.removals = 0;
        const float thr = 1.0f - static_cast<float>(k + 1) * step;
        const float lim = k % 2 == 0 ? cosInner : 2.0f * cosInner * cosInner - 1.0f;
        for (int v = 0; v < s.origin_vertex; ++v) {
            const std::size_t vi = static_cast<std::size_t>(v);
            if (v + kFanAhead < s.origin_vertex) run.PrefetchFan(v + kFanAhead);
            if (v + kCornersAhead < s.origin_vertex) run.PrefetchCorners(v + kCornersAhead);
            if (run.removed[vi] || s.split_normals.has(static_cast<int>(vi))) continue;
            run.Fresh(vi);
            if (run.adj.faceValence(vi) != run.adj.edgeValence(vi)) continue;
            run.TryRemove(v, k, thr, lim, cosVariation);
        }
        if (grouping) run.CompactRanges();
        std::printf("grouping points = %d \n", run.running);
        quiet = run.removals == 0 && run.coneRefusals == 0 ? quiet + 1 : 0;
        if (quiet == 2 && k + 1 < iterateTime) {
            std::printf(
                "Passes %d to %d would repeat the last two, which changed nothing: skipped\n",
                k + 1, iterateTime - 1);
            break;
        }
    }
    std::printf("End out loop.\n");
    for (std::size_t v = 0; v < static_cast<std::size_t>(s.origin_vertex); ++v) run.Fresh(v);

    std::vector<int> number(static_cast<std::size_t>(s.origin_vertex), -1);
    int kept = 0;
    for (int v = 0; v < s.origin_vertex; ++v)
        if (!run.removed[static_cast<std::size_t>(v)]) number[static_cast<std::size_t>(v)] = kept++;
    if (!sweepReadsRecords) copied.get();
    const int count = run.FinishRecords();

    // Written over the lists the run started from, whose pages are in use
    // already (fresh ones would be faulted in and zeroed first). Should this
    // fail, the caller puts the adjacency back as it does for a failed run.
    {
        std::future<void> rings = std::async(std::launch::async | std::launch::deferred, [&] {
            run.adj.exportTo(RunAdjacency::kRing, s.vertex_rings, s.edgevalence);
        });
        run.adj.exportTo(RunAdjacency::kTriangles, s.vertex_triangles, s.facevalence);
        rings.get();
    }

    // Nothing below can fail: commit.
    s.decim_triangles.swap(run.tris);
    s.decim_vertex_list.swap(run.attached);
    s.current_tri = count;
    s.MeshState = kMeshDecimated;
    WriteTmp(number, kept, s.decim_triangles, count, saveNorm);
    std::printf("Decimated Mesh points =%d, triangles =%d origin_vertex =%d,  origin_tri =%d\n",
                kept, count, s.origin_vertex, s.origin_tri);
    if (showPoly) {
        // One object after every even pass, empty unless it is the last (whose
        // surface is the result, in the same order), then the result.
        for (int k = 0; k < iterateTime; k += 2) {
            BeginGeometryObject();
            if (k == iterateTime - 1) AppendTriangles(s.decim_triangles, false, count);
            EndGeometryObject();
        }
        BeginGeometryObject();
        AppendTriangles(s.decim_triangles, false, count);
        EndGeometryObject();
    }
}

}  // namespace

void SetLorqListLimitForTesting(long entries) { g_list_limit = entries; }

void SetLorqPackOnEveryMoveForTesting(bool on) { g_pack_every_move = on; }

void SetLorqRecordsBeforeSweepForTesting(bool on) { g_records_before_sweep = on; }

int RunLorqDecimation(int iterateTime, float controlAngle, float variationAngle,
                      float triInnerAngle, int showPoly, int grouping, int reTriWays, int saveNorm,
                      int saveImage) {
    (void)saveImage;
    SurfaceStateRecord& s = SurfaceState;
    if (s.MeshState == kMeshNothing) {
        std::printf("Data has not been loaded, exit\n");
        return 0;
    }
    if (s.MeshState == kMeshUploaded) {
        std::printf("Normals have not been computed, exit\n");
        return 0;
    }
    if (!DecimationRequestAcceptable(iterateTime, {controlAngle, variationAngle, triInnerAngle}) ||
        !orvex::SurfaceRequestFitsBudget(orvex::SurfaceRequest::LorqDecimation, iterateTime,
                                         s.origin_vertex, s.origin_tri))
        return 0;
    // At MeshState 2 the run starts from the uploaded surface's adjacency.
    if (s.MeshState == kMeshNormals) UseUploadedAdjacency();
    // The run rewrites the adjacency to describe the decimated surface.
    s.uploaded_adjacency = false;
    // The adjacency the run starts from; the one before the call is kept aside
    // so that an abandoned run can put it back.
    std::vector<int> old_fv, old_ev;
    VertexLists old_vt, old_vr;
    const bool rebuilt = s.MeshState >= kMeshDecimated;
    if (rebuilt) {
        old_fv.swap(s.facevalence);
        old_ev.swap(s.edgevalence);
        old_vt.swap(s.vertex_triangles);
        old_vr.swap(s.vertex_rings);
        BuildVertexAdjacency(s.triangle_records, s.origin_vertex, s.origin_tri, s.vertex_triangles,
                             s.vertex_rings, s.facevalence, s.edgevalence);
    }
    std::printf("Lorq's Decimation is on\n");
    if (controlAngle > 90.0f) controlAngle = 90.0f;
    const float cosControl = static_cast<float>(std::cos(controlAngle * 0.017453293));
    const float cosVariation = static_cast<float>(std::cos(variationAngle * 0.017453293));
    const float cosInner = static_cast<float>(std::cos(triInnerAngle * 0.017453293));
    if (reTriWays < 1 || reTriWays > 3) {
        std::printf("Wrong ReTriWays value!! It must be 1 or 2 or 3\n");
        return 0;
    }
    bool failed = false;
    try {
        LorqDecimate(iterateTime, cosControl, cosVariation, cosInner, showPoly, grouping, reTriWays,
                     saveNorm);
    } catch (const ListGrowthFailed&) {
        failed = true;
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (!failed) return 1;
    std::printf("Could not realloc\n");
    // The run changed only the adjacency lists of SurfaceState. At MeshState 2
    // they were the uploaded surface's, which a rebuild gives back exactly.
    if (rebuilt) {
        s.facevalence.swap(old_fv);
        s.edgevalence.swap(old_ev);
        s.vertex_triangles.swap(old_vt);
        s.vertex_rings.swap(old_vr);
    } else {
        BuildVertexAdjacency(s.triangle_records, s.origin_vertex, s.origin_tri, s.vertex_triangles,
                             s.vertex_rings, s.facevalence, s.edgevalence);
    }
    return 0;
}

}  // namespace orvex
