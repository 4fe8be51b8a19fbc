#include "surface/decimation/VertexRemoval.h"

#include "surface/decimation/SDecimMesh.h"

#include <emmintrin.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "base/Check.h"
#include "base/HugePages.h"
#include "base/Vec3.h"

namespace orvex {

namespace {

int g_split_start = 0;

constexpr int kFirstWorkCap = 80;
constexpr int kMaxLoop = 200;

int ValueWidth(int type_code) {
    switch (type_code) {
        case 0:
        case 1: return 1;
        case 2: return 2;
        case 3:
        case 4: return 4;
        default: return 0;
    }
}

// Resizes every channel's value array to `cap` slots.
void SizeValues(SDecimMesh* m, int cap) {
    const SDecimSurface* s = m->surf;
    m->mesh->value_arrays.resize(static_cast<std::size_t>(s->nchannels));
    for (int c = 0; c < s->nchannels; ++c) {
        const int w = ValueWidth(s->channels[static_cast<std::size_t>(c)].type_code);
        if (w == 0) {
            std::fprintf(stderr, "Can't handle data type %d in decimation\n",
                         s->channels[static_cast<std::size_t>(c)].type_code);
            continue;
        }
        m->mesh->value_arrays[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(cap) *
                                                                  w);
    }
}

void SizeTable(SDecimErrorTable& t, int pairs, int cap) {
    t.resize(static_cast<std::size_t>(pairs));
    for (SDecimBoundPair& p : t) {
        p.bound0.resize(static_cast<std::size_t>(cap), 0.0f);
        p.bound1.resize(static_cast<std::size_t>(cap), 0.0f);
    }
}

// Room for a quarter more slots than asked is reserved (address space alone
// until used) whenever the slot arrays move, so that the small steps they
// grow by seldom move them.
template <class T>
void ResizeWithRoom(std::vector<T>& v, std::size_t n, const T& fill) {
    if (n > v.capacity()) ReserveOnHugePages(v, n + n / 4);
    v.resize(n, fill);
}

void SizeTriangles(SDecimMesh* m, int cap) {
    ResizeWithRoom(m->mesh->triangle_array, static_cast<std::size_t>(cap) * 6, 0);
    SDecimTriangleBounds& b = *m->errors;
    b.pairs = m->surf->nchannels + 1;
    const std::size_t values =
        2 * static_cast<std::size_t>(b.pairs) * static_cast<std::size_t>(cap);
    ResizeWithRoom(b.values, values, 0.0f);
    ResizeWithRoom(m->tri_worst, static_cast<std::size_t>(cap), std::nan(""));
}

// Gives the slot arrays room for slot `need`. The removals reuse the slots
// they free and need only a few more than the surface starts with: the
// arrays grow by an eighth (doubling them wrote tens of megabytes of fresh
// pages at a million triangles for a handful of slots).
void GrowTriangles(SDecimMesh* m, int need) {
    if (need < m->tri_cap) return;
    m->tri_cap = std::max(m->tri_cap + m->tri_cap / 8 + 1, need + 1);
    SizeTriangles(m, m->tri_cap);
}

int* Tri(SDecimMesh* m, int t) { return &m->mesh->triangle_array[static_cast<std::size_t>(t) * 6]; }
const double* Pos(const SDecimMesh* m, int v) {
    return &m->mesh->vertex_array[static_cast<std::size_t>(v) * 3];
}

// Newell normal of the points, each component summed in float, pointing to
// the side opposite the triangles' own normals for points in their order.
// The x and y terms go two to a register (each lane rounds as the scalar sum
// would: a double sum rounded to float); the previous point stays loaded.
void NewellNormal(const SDecimMesh* m, const int* pts, int n, float out[3], bool unit) {
    const double* pos = m->mesh->vertex_array.data();
    __m128 xy = _mm_setzero_ps();
    float z = 0;
    const double* first = pos + static_cast<std::size_t>(pts[n - 1]) * 3;
    __m128d p01 = _mm_loadu_pd(first), p2 = _mm_load_sd(first + 2);
    for (int i = 0; i < n; ++i) {
        const double* c = pos + static_cast<std::size_t>(pts[i]) * 3;
        const __m128d c01 = _mm_loadu_pd(c), c2 = _mm_load_sd(c + 2);
        const __m128d d01 = _mm_sub_pd(p01, c01), s01 = _mm_add_pd(p01, c01);
        const __m128d d2 = _mm_sub_sd(p2, c2), s2 = _mm_add_sd(p2, c2);
        // x += (p2 - c2) (p1 + c1), y += (p0 - c0) (p2 + c2)
        const __m128d terms = _mm_mul_pd(_mm_unpacklo_pd(d2, d01), _mm_shuffle_pd(s01, s2, 1));
        xy = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(xy), terms));
        // z += (p1 - c1) (p0 + c0)
        const double zt = _mm_cvtsd_f64(_mm_mul_sd(_mm_unpackhi_pd(d01, d01), s01));
        z = static_cast<float>(z + zt);
        p01 = c01;
        p2 = c2;
    }
    float lanes[4];
    _mm_storeu_ps(lanes, xy);
    const float x = lanes[0], y = lanes[1];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    if (!unit) return;
    const float len = std::sqrt(x * x + y * y + z * z);
    // A zero normal (degenerate fan) stays zero; every side test then reads 0.
    if (len > 0.0f)
        for (int k = 0; k < 3; ++k) out[k] /= len;
}

void SizeWork(SDecimMesh* m, int cap) {
    const std::size_t n = static_cast<std::size_t>(cap);
    m->work_cap = cap;
    m->loop_verts.resize(n);
    m->loop_tris.resize(n);
    m->loop_nbrs.resize(n);
    m->loop_prev.resize(n);
    m->loop_next.resize(n);
    m->split_tris.resize(2 * n);
    m->split_diag.resize(2 * n);
    m->split_ratio.resize(n);
    m->spoke_normals.resize(3 * n);
    m->spoke_ready.resize(n);
    m->spoke_lengths.resize(n);
    m->edge_meets.resize(n);
    m->new_slots.resize(n);
    m->new_nbrs.resize(3 * n);
    m->new_corners.resize(3 * n);
    const int pairs = m->surf->nchannels + 1;
    SizeTable(m->loop_errors, pairs, cap);
    SizeTable(m->split_errors, pairs, cap);
    SizeTable(m->new_errors, pairs, cap);
}

}  // namespace

int SDecimSplitStart() { return g_split_start; }
void SDecimSetSplitStart(int value) { g_split_start = value; }

float SDecimChannelValue(const SDecimMesh* m, int c, int v) {
    const std::vector<unsigned char>& a = m->mesh->value_arrays[static_cast<std::size_t>(c)];
    const std::size_t i = static_cast<std::size_t>(v);
    switch (m->surf->channels[static_cast<std::size_t>(c)].type_code) {
        case 0: return a.empty() ? 0.0f : static_cast<float>(a[i]);
        case 2: {
            if (a.empty()) return 0.0f;
            int16_t x;
            std::memcpy(&x, &a[2 * i], 2);
            return static_cast<float>(x);
        }
        case 4: {
            if (a.empty()) return 0.0f;
            float x;
            std::memcpy(&x, &a[4 * i], 4);
            return x;
        }
        default: return 0.0f;
    }
}

void SDecimMeshDeleter::operator()(SDecimMesh* m) const { delete m; }

void SDecimMeshSetPinned(SDecimMesh* m, std::vector<char> pinned) { m->pinned = std::move(pinned); }

const std::vector<char>& SDecimMeshRemovedFlags(const SDecimMesh* m) { return m->vert_free; }

SDecimMeshPtr SDecimMeshCreate(SDecimSurface* surf) {
    SDecimMeshPtr m(new SDecimMesh());
    m->surf = surf;
    m->set_errors.resize(static_cast<std::size_t>(surf->nsets));
    if (surf->data.size() < static_cast<std::size_t>(surf->nsets))
        surf->data.resize(static_cast<std::size_t>(surf->nsets));
    const std::size_t pairs = static_cast<std::size_t>(surf->nchannels) + 1;
    m->run_dev.assign(pairs, 0.0f);
    m->store_bound1.assign(pairs, 0.0f);
    m->store_bound0.assign(pairs, 0.0f);
    SizeWork(m.get(), kFirstWorkCap);
    return m;
}

void SDecimMeshInitAttributes(SDecimMesh* m, int set, int vert_cap, int tri_cap) {
    vert_cap = std::max(vert_cap, 1);
    tri_cap = std::max(tri_cap, 1);
    std::unique_ptr<SDecimTriangleBounds>& table = m->set_errors[static_cast<std::size_t>(set)];
    if (!table) table = std::make_unique<SDecimTriangleBounds>();
    m->errors = table.get();
    auto data = std::make_unique<SDecimSurfaceData>();
    m->mesh = data.get();
    m->surf->data[static_cast<std::size_t>(set)] = std::move(data);
    ReserveOnHugePages(m->mesh->vertex_array, static_cast<std::size_t>(vert_cap) * 3);
    ReserveOnHugePages(m->vert_tri, static_cast<std::size_t>(vert_cap));
    m->mesh->vertex_array.resize(static_cast<std::size_t>(vert_cap) * 3);
    m->vert_tri.assign(static_cast<std::size_t>(vert_cap), -1);
    ReserveOnHugePages(m->fan_count, static_cast<std::size_t>(vert_cap));
    m->fan_count.assign(static_cast<std::size_t>(vert_cap), 0);
    m->vert_free.assign(static_cast<std::size_t>(vert_cap), 0);
    SizeValues(m, vert_cap);
    m->vert_cap = vert_cap;
    m->tri_cap = tri_cap;
    m->tri_next = 0;
    m->tri_worst.clear();
    SizeTriangles(m, tri_cap);
}

int SDecimMeshAddVertex(SDecimMesh* m, double x, double y, double z, const float* values) {
    int slot;
    if (m->free_verts >= 0) {
        slot = m->free_verts;
        m->free_verts = static_cast<int>(m->mesh->vertex_array[static_cast<std::size_t>(slot) * 3]);
        m->vert_free[static_cast<std::size_t>(slot)] = 0;
        --m->free_vert_count;
    } else {
        slot = m->mesh->nverts++;
        if (slot >= m->vert_cap) {
            m->vert_cap *= 2;
            m->mesh->vertex_array.resize(static_cast<std::size_t>(m->vert_cap) * 3);
            m->vert_tri.resize(static_cast<std::size_t>(m->vert_cap), -1);
            m->fan_count.resize(static_cast<std::size_t>(m->vert_cap), 0);
            m->vert_free.resize(static_cast<std::size_t>(m->vert_cap), 0);
            SizeValues(m, m->vert_cap);
        }
    }
    double* p = &m->mesh->vertex_array[static_cast<std::size_t>(slot) * 3];
    p[0] = x;
    p[1] = y;
    p[2] = z;
    m->vert_tri[static_cast<std::size_t>(slot)] = -1;
    for (int c = 0; c < m->surf->nchannels; ++c) {
        const int code = m->surf->channels[static_cast<std::size_t>(c)].type_code;
        std::vector<unsigned char>& a = m->mesh->value_arrays[static_cast<std::size_t>(c)];
        const float value = values ? values[c] : 0.0f;
        const std::size_t i = static_cast<std::size_t>(slot);
        switch (code) {
            case 0: a[i] = static_cast<unsigned char>(static_cast<int>(value)); break;
            case 1:
                a[i] =
                    static_cast<unsigned char>(static_cast<signed char>(static_cast<int>(value)));
                break;
            case 2: {
                const int16_t s = static_cast<int16_t>(static_cast<int>(value));
                std::memcpy(&a[2 * i], &s, 2);
                break;
            }
            case 3: {
                const int32_t s = static_cast<int32_t>(value);
                std::memcpy(&a[4 * i], &s, 4);
                break;
            }
            case 4: std::memcpy(&a[4 * i], &value, 4); break;
            default: std::fprintf(stderr, "Can't handle data type %d in decimation\n", code);
        }
    }
    return slot;
}

namespace {

// The vertex's fan changes: its kept sharp-spoke test no longer holds.
inline void ForgetSharpSpokes(SDecimMesh* m, int v) {
    if (static_cast<std::size_t>(v) < m->sharp_memo.size())
        m->sharp_memo[static_cast<std::size_t>(v)].first = -1;
}

}  // namespace

void SDecimMeshSetTriangle(SDecimMesh* m, int slot, const int corners[3], const int nbrs[3],
                           const float* bound1, const float* bound0) {
    int* t = Tri(m, slot);
    // A live triangle written over gives up its corners (slots past the last
    // one stored hold nothing).
    if (slot < m->mesh->ntri && t[0] >= 0)
        for (int k = 0; k < 3; ++k) {
            --m->fan_count[static_cast<std::size_t>(t[k])];
            ForgetSharpSpokes(m, t[k]);
        }
    if (m->mesh->ntri <= slot) m->mesh->ntri = slot + 1;
    m->tri_worst[static_cast<std::size_t>(slot)] = std::nan("");
    for (int k = 0; k < 3; ++k) {
        m->vert_tri[static_cast<std::size_t>(corners[k])] = slot;
        ++m->fan_count[static_cast<std::size_t>(corners[k])];
        ForgetSharpSpokes(m, corners[k]);
        t[k] = corners[k];
        t[3 + k] = nbrs[k];
    }
    for (int c = 0; c < m->errors->pairs; ++c) {
        m->errors->bound1(slot, c) = bound1 ? bound1[c] : 0.0f;
        m->errors->bound0(slot, c) = bound0 ? bound0[c] : 0.0f;
    }
}

int SDecimMeshAddTriangle(SDecimMesh* m, const int corners[3], const int nbrs[3],
                          const float* bound1, const float* bound0) {
    int slot;
    if (m->free_tris >= 0) {
        slot = m->free_tris;
        m->free_tris = Tri(m, slot)[1];
    } else {
        slot = m->tri_next++;
        GrowTriangles(m, slot);
    }
    SDecimMeshSetTriangle(m, slot, corners, nbrs, bound1, bound0);
    return slot;
}

void SDecimMeshReserveTriangles(SDecimMesh* m, int count, int* slots) {
    int n = 0;
    while (n < count && m->free_tris >= 0) {
        slots[n++] = m->free_tris;
        m->free_tris = Tri(m, m->free_tris)[1];
    }
    if (n < count) {
        GrowTriangles(m, m->tri_next + (count - n));
        while (n < count) slots[n++] = m->tri_next++;
    }
    for (int i = 0; i < count; ++i) Tri(m, slots[i])[0] = -2;
}

void SDecimMeshDeleteVertex(SDecimMesh* m, int slot) {
    m->mesh->vertex_array[static_cast<std::size_t>(slot) * 3] = m->free_verts;
    m->free_verts = slot;
    m->vert_free[static_cast<std::size_t>(slot)] = 1;
    ++m->free_vert_count;
}

void SDecimMeshDeleteTriangle(SDecimMesh* m, int slot) {
    int* t = Tri(m, slot);
    if (t[0] >= 0)
        for (int k = 0; k < 3; ++k) {
            --m->fan_count[static_cast<std::size_t>(t[k])];
            ForgetSharpSpokes(m, t[k]);
        }
    t[0] = -1;
    t[1] = m->free_tris;
    m->free_tris = slot;
}

int SDecimVerticesJoined(const SDecimMesh* m, int a, int b, int also, int apart) {
    const int start = m->vert_tri[static_cast<std::size_t>(a)];
    if (!SDecimTriangleIsLive(m, start)) return -1;
    for (int dir = 0; dir < 2; ++dir) {
        int t = start;
        for (int steps = 0;; ++steps) {
            if (steps > kMaxLoop) return -1;
            const int k = SDecimTriangleCornerIndex(m, t, a);
            if (k < 0) return -1;
            if (SDecimTriangleCornerIndex(m, t, b) >= 0 &&
                (also < 0 || SDecimTriangleCornerIndex(m, t, also) >= 0) &&
                (apart < 0 || SDecimTriangleCornerIndex(m, t, apart) < 0))
                return 1;
            const int* tr = &m->mesh->triangle_array[static_cast<std::size_t>(t) * 6];
            const int next = dir == 0 ? tr[3 + k] : tr[3 + (k + 2) % 3];
            if (next == -1) break;        // a boundary: walk the other way
            if (next == start) return 0;  // the fan closed
            if (!SDecimTriangleIsLive(m, next)) return -1;
            t = next;
        }
    }
    return 0;
}

namespace {

enum : int { kWalking = 0, kFanEnd = 1, kFanClosed = 2, kJoined = 3 };

// One step of side d of walk w: SDecimVerticesJoined's loop body for one
// triangle, with w's targets for b. Returns the side's state after it.
// Side 0 also ends (closed) where it would step onto triangles side 1 has
// read with links that agree both ways: from there it would go back along
// them to the start.
// The triangles and the slot count come as arguments: read through m, they
// would be loaded again after every store into the walk.
int StepFanWalk(const int* tri, int ntri, const std::vector<std::pair<int, int>>& pairs,
                SDecimFanWalk& w, int d) {
    const auto corner = [tri](int t, int vert) {
        const int* c = tri + static_cast<std::size_t>(t) * 6;
        for (int k = 0; k < 3; ++k)
            if (c[k] == vert) return k;
        return -1;
    };
    int before = -1;
    if (w.pending[d] >= 0) {
        const int p = w.pending[d];
        if (!(static_cast<unsigned>(p) < static_cast<unsigned>(ntri) &&
              tri[static_cast<std::size_t>(p) * 6] >= 0))
            return kJoined;
        before = w.t[d];
        w.t[d] = w.pending[d];
        w.pending[d] = -1;
        ++w.steps[d];
    }
    if (w.steps[d] > kMaxLoop) return kJoined;
    const int t = w.t[d];
    const int k = corner(t, w.a);
    if (k < 0) return kJoined;
    bool hit = false;
    for (int b = 0; b < w.count && !hit; ++b)
        hit = corner(t, pairs[static_cast<std::size_t>(w.first + b)].second) >= 0;
    const int* tr = tri + static_cast<std::size_t>(t) * 6;
    if (d == 1 && before >= 0 && w.agreeing) {
        // Side 0 would step from t back onto `before`.
        if (tr[3 + k] == before && w.nback < SDecimFanWalk::kBack) {
            w.back[w.nback] = t;
            w.back_target[w.nback] = hit;
            ++w.nback;
        } else {
            w.agreeing = false;
        }
    }
    if (hit) return kJoined;
    const int next = d == 0 ? tr[3 + k] : tr[3 + (k + 2) % 3];
    if (next == -1) return kFanEnd;
    if (next == w.start) return kFanClosed;
    if (d == 0)
        for (int j = 0; j < w.nback; ++j) {
            if (w.back[j] != next) continue;
            // Side 0 would read back[j], back[j - 1], ..., back[0] (live, with
            // a, their links leading back) and then close at the start.
            if (w.steps[0] + j + 1 > kMaxLoop) return kJoined;
            for (int i = 0; i <= j; ++i)
                if (w.back_target[i]) return kJoined;
            return kFanClosed;
        }
    if (next >= 0 && next < ntri) {
        // Both cache lines a triangle may straddle.
        __builtin_prefetch(tri + static_cast<std::size_t>(next) * 6);
        __builtin_prefetch(tri + static_cast<std::size_t>(next) * 6 + 5);
    }
    w.pending[d] = next;
    return kWalking;
}

}  // namespace

bool SDecimAnyVerticesJoined(SDecimMesh* m) {
    std::vector<std::pair<int, int>>& pairs = m->joined_pairs;
    std::vector<SDecimFanWalk>& walks = m->joined_walks;
    std::sort(pairs.begin(), pairs.end());
    walks.clear();
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t j = i;
        while (j < pairs.size() && pairs[j].first == pairs[i].first) ++j;
        SDecimFanWalk w;
        w.a = pairs[i].first;
        w.start = m->vert_tri[static_cast<std::size_t>(w.a)];
        if (!SDecimTriangleIsLive(m, w.start)) return true;
        w.t[0] = w.t[1] = w.start;
        w.first = static_cast<int>(i);
        w.count = static_cast<int>(j - i);
        walks.push_back(w);
        i = j;
    }
    // Each round moves every unfinished walk one triangle on either side. A
    // vertex's answer is its side 0's (the walk one way round) unless that
    // side ends at a boundary, when it is side 1's (the walk the other way
    // from the start); a non-zero answer (a target found, a link the walk
    // cannot follow) answers for the whole set.
    std::size_t active = walks.size();
    const int* tri = m->mesh->triangle_array.data();
    const int ntri = m->mesh->ntri;
    while (active > 0) {
        for (std::size_t i = 0; i < active;) {
            SDecimFanWalk& w = walks[i];
            for (int d = 0; d < 2; ++d)
                if (w.state[d] == kWalking) w.state[d] = StepFanWalk(tri, ntri, pairs, w, d);
            bool done = false;
            if (w.state[0] == kJoined) return true;
            if (w.state[0] == kFanClosed) {
                done = true;
            } else if (w.state[0] == kFanEnd) {
                if (w.state[1] == kJoined) return true;
                done = w.state[1] != kWalking;
            }
            if (done)
                walks[i] = walks[--active];
            else
                ++i;
        }
    }
    return false;
}

void SDecimMeshGrowWork(SDecimMesh* m) { SizeWork(m, 2 * m->work_cap); }

int SDecimMeshGetLoop(SDecimMesh* m, int v) {
    const int t = m->vert_tri[static_cast<std::size_t>(v)];
    if (t < 0) {
        std::fprintf(stderr, "SDecimMeshGetLoop: couldn't find a starting place\n");
        return kSDecimSkip;
    }
    // The mesh and the loop arrays are read through locals: every store into
    // the loop would otherwise make each read go through their pointers again.
    const int* tri = m->mesh->triangle_array.data();
    const int ntri = m->mesh->ntri;
    const auto corner = [tri](int f, int vert) {
        const int* c = tri + static_cast<std::size_t>(f) * 6;
        return c[0] == vert ? 0 : c[1] == vert ? 1 : c[2] == vert ? 2 : -1;
    };
    const auto live = [tri, ntri](int f) {
        // One unsigned compare for 0 <= f < ntri.
        return static_cast<unsigned>(f) < static_cast<unsigned>(ntri) &&
               tri[static_cast<std::size_t>(f) * 6] >= 0;
    };
    const SDecimTriangleBounds& bounds = *m->errors;
    const int pairs = bounds.pairs;
    int *verts = m->loop_verts.data(), *tris = m->loop_tris.data(), *nbrs = m->loop_nbrs.data();
    // The bounds of fan triangle f into loop position i.
    const auto copy_bounds = [&](int i, int f) {
        SDecimBoundPair* to = m->loop_errors.data();
        for (int c = 0; c < pairs; ++c) {
            to[c].bound0[static_cast<std::size_t>(i)] = bounds.bound0(f, c);
            to[c].bound1[static_cast<std::size_t>(i)] = bounds.bound1(f, c);
        }
    };
    // A closed fan whose links agree both ways: the walk away from t below
    // goes round it backwards and ends at the triangle after t, so the loop is
    // collected from there at once (`last` = t), the collection checking on
    // its way round what the walk would have read: v where the walk finds it
    // in every triangle, each linked back to the one before, the fan closing
    // after t. Any other fan takes the walk and is collected again.
    int f = -1, last = -1;
    if (live(t)) {
        const int kt = corner(t, v);
        if (kt >= 0) {
            const int after = tri[static_cast<std::size_t>(t) * 6 + 3 + (kt + 2) % 3];
            if (live(after) && corner(after, v) >= 0) {
                f = after;
                last = t;
            }
        }
    }
    int n = 0, cur = -1;
    for (;;) {
        if (last < 0) {
            // Walk away from t to the first triangle of the fan (or all the way round).
            f = t;
            for (int steps = 0;;) {
                const int k = corner(f, v);
                if (k < 0) {
                    std::fprintf(stderr, "SDecimMeshGetLoop: next face not valid\n");
                    std::this_thread::sleep_for(std::chrono::milliseconds(0));
                    return kSDecimSkip;
                }
                const int next =
                    tri[static_cast<std::size_t>(f) * 6 + 3 + static_cast<std::size_t>(k)];
                if (next == -1 || next == t) break;
                if (!live(next)) {
                    std::fprintf(stderr, "SDecimMeshGetLoop: next face not valid\n");
                    return kSDecimSkip;
                }
                f = next;
                if (++steps > kMaxLoop) {
                    std::fprintf(stderr, "detected infinite loop, abort vertex\n");
                    return kSDecimSkip;
                }
            }
        }
        const bool strict = last >= 0;
        const int k = corner(f, v);
        const int* tf = tri + static_cast<std::size_t>(f) * 6;
        verts[0] = tf[(k + 1) % 3];
        nbrs[0] = tf[3 + (k + 1) % 3];
        tris[0] = f;
        copy_bounds(0, f);
        verts[1] = tf[(k + 2) % 3];
        n = 2;
        int before = f;
        cur = tf[3 + (k + 2) % 3];
        int cap = m->work_cap - 8;
        bool agrees = true;
        while (cur != -1 && cur != f) {
            if (n >= cap) {
                SDecimMeshGrowWork(m);
                cap = m->work_cap - 8;
                verts = m->loop_verts.data();
                tris = m->loop_tris.data();
                nbrs = m->loop_nbrs.data();
            }
            const int j = live(cur) ? corner(cur, verts[n - 1]) : -1;
            const int* tc = tri + static_cast<std::size_t>(cur) * 6;
            if (strict) {
                const int kv = j == 0 ? 2 : j - 1;
                agrees = j >= 0 && corner(cur, v) == kv && tc[3 + kv] == before && n < kMaxLoop;
                if (!agrees) break;
            } else if (j < 0) {
                std::fprintf(stderr, "SDecimMeshGetLoop: next face not valid\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(0));
                return kSDecimSkip;
            }
            tris[n - 1] = cur;
            nbrs[n - 1] = tc[3 + j];
            copy_bounds(n - 1, cur);
            verts[n] = tc[(j + 1) % 3];
            ++n;
            before = cur;
            cur = tc[3 + (j + 1) % 3];
            if (n > kMaxLoop) {
                std::fprintf(stderr, "Hmm. nv is 200\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(0));
                return kSDecimSkip;
            }
        }
        if (!strict || (agrees && cur == f && before == last && tf[3 + k] == last)) break;
        last = -1;
    }
    NewellNormal(m, verts, n, m->loop_normal, true);
    // The spoke normals are worked out when the split errors first read them
    // (SDecimSpokeNormal): most fills are refused before reading them all.
    m->loop_centre = v;
    m->loop_open = cur == -1;
    m->loop_size = m->loop_open ? n : n - 1;
    std::fill_n(m->spoke_ready.begin(), m->loop_size, 0);
    return m->loop_open ? kSDecimBoundary : kSDecimInterior;
}

const float* SDecimSpokeNormal(SDecimMesh* m, int k) {
    float* normal = &m->spoke_normals[static_cast<std::size_t>(k) * 3];
    if (m->spoke_ready[static_cast<std::size_t>(k)]) return normal;
    m->spoke_ready[static_cast<std::size_t>(k)] = 1;
    const int* L = m->loop_verts.data();
    const int size = m->loop_size, v = m->loop_centre;
    if (m->loop_open && (k == 0 || k == size - 1)) {
        // The two end spokes of an open fan: their one triangle.
        const int end[3] = {L[k == 0 ? 0 : size - 2], L[k == 0 ? 1 : size - 1], v};
        NewellNormal(m, end, 3, normal, true);
    } else {
        // The quad of the spoke's two fan triangles (a closed loop's last
        // vertex repeats its first one at position size).
        const int quad[4] = {L[k == 0 ? size - 1 : k - 1], L[k], L[k + 1], v};
        NewellNormal(m, quad, 4, normal, true);
    }
    return normal;
}

int SDecimMeshRemoveSimpleVertex(SDecimMesh* m, int v, const float* tol, int angle_test,
                                 float aspect, float dihedral) {
    const int size = m->loop_size;
    if (size < 3) {
        std::fprintf(stderr, "can't remove simple vert w/ %d adj\n", size);
        return 0;
    }
    if (!SDecimTriangulateLoop(m, v, tol, angle_test, aspect, dihedral)) return 0;
    SDecimMeshDeleteVertex(m, v);
    for (int i = 0; i < size - 1; ++i)
        SDecimMeshDeleteTriangle(m, m->loop_tris[static_cast<std::size_t>(i)]);
    if (m->loop_tris[static_cast<std::size_t>(size - 1)] != -1)
        SDecimMeshDeleteTriangle(m, m->loop_tris[static_cast<std::size_t>(size - 1)]);
    return 1;
}

int SDecimMeshRemoveBoundaryVertex(SDecimMesh* m, int v, const float* tol, int angle_test,
                                   float aspect, float dihedral) {
    const int size = m->loop_size;
    if (size < 3) return 0;
    const int f = m->loop_verts[0], e = m->loop_verts[static_cast<std::size_t>(size - 1)];
    const double *pf = Pos(m, f), *pe = Pos(m, e), *pv = Pos(m, v);
    const double d[3] = {pe[0] - pf[0], pe[1] - pf[1], pe[2] - pf[2]};
    const double d0 =
        std::fabs(d[0] * (pf[0] - pv[0]) + d[1] * (pf[1] - pv[1]) + d[2] * (pf[2] - pv[2]));
    const double d1 =
        std::fabs(d[0] * (pe[0] - pv[0]) + d[1] * (pe[1] - pv[1]) + d[2] * (pe[2] - pv[2]));
    // Two coincident boundary neighbours give no direction: take the midpoint.
    const double t = d0 + d1 > 0 ? d0 / (d0 + d1) : 0.5;
    const std::size_t last = static_cast<std::size_t>(size - 1),
                      before = static_cast<std::size_t>(size - 2);
    const int nch = m->surf->nchannels;
    for (int c = 0; c <= nch; ++c) {
        SDecimBoundPair& p = m->loop_errors[static_cast<std::size_t>(c)];
        p.bound0[last] = std::max(p.bound0[0], p.bound0[before]);
        p.bound1[last] = std::max(p.bound1[0], p.bound1[before]);
        float* changed;
        if (c < nch) {
            const double edge =
                t * SDecimChannelValue(m, c, e) + (1 - t) * SDecimChannelValue(m, c, f);
            const double diff = SDecimChannelValue(m, c, v) - edge;
            if (diff >= 0) {
                p.bound1[last] = static_cast<float>(p.bound1[last] + diff);
                changed = &p.bound1[last];
            } else {
                p.bound0[last] = static_cast<float>(p.bound0[last] - diff);
                changed = &p.bound0[last];
            }
        } else {
            double X[3], rel[3];
            for (int k = 0; k < 3; ++k) {
                X[k] = t * pe[k] + (1 - t) * pf[k];
                rel[k] = X[k] - pv[k];
            }
            const double dist = length3(rel);
            if (d[0] * rel[0] + d[1] * rel[1] + d[2] * rel[2] >= 0) {
                p.bound1[last] = static_cast<float>(p.bound1[last] + dist);
                changed = &p.bound1[last];
            } else {
                p.bound0[last] = static_cast<float>(p.bound0[last] + dist);
                changed = &p.bound0[last];
            }
        }
        if (*changed > tol[c]) return 0;
    }
    m->loop_tris[last] = -1;
    m->loop_nbrs[last] = -1;
    return SDecimMeshRemoveSimpleVertex(m, v, tol, angle_test, aspect, dihedral);
}

int SDecimMeshRemoveVertex(SDecimMesh* m, int v, const float* tol, int angle_test, float aspect,
                           float dihedral) {
    switch (SDecimMeshGetLoop(m, v)) {
        case kSDecimInterior:
            return SDecimMeshRemoveSimpleVertex(m, v, tol, angle_test, aspect, dihedral);
        case kSDecimBoundary:
            return SDecimMeshRemoveBoundaryVertex(m, v, tol, angle_test, aspect, dihedral);
        default: return 0;
    }
}

void SDecimMeshRemoveRange(SDecimMesh* m, const int* index, int first, int last, const float* tol,
                           float aspect, float dihedral) {
    bool reached_last = false;
    // Sweeps start at first + 2^j - 1 with stride 2^(j+1).
    for (int j = 0; j < 30; ++j) {
        const long start = first + (1L << j) - 1;
        if (start >= last) break;
        const long stride = 1L << (j + 1);
        for (long i = start; i <= last; i += stride) {
            SDecimMeshRemoveVertex(m, index[i], tol, 1, aspect, dihedral);
            reached_last = reached_last || i == last;
        }
    }
    if (!reached_last) SDecimMeshRemoveVertex(m, index[last], tol, 1, aspect, dihedral);
}

namespace {

// The visiting order is shuffled, so every vertex's fan is a set of cache
// misses. A walker per vertex a few visits ahead fetches its fan: first the
// vertex's own entries, then its first triangle, then one more triangle on
// each side of the fan per visit, each step reading what the step before
// brought in, with the corners' positions and triangle counts and the
// triangles' bounds and largest cosines. Hints only: nothing read here
// decides anything, and a walker that meets anything unexpected (a fan
// changed meanwhile) just stops.
constexpr int kWalkAhead = 14;  // visits
constexpr int kWalkSteps = 8;   // triangles per side at most
constexpr int kWalkRing = 12;   // ring vertices whose first triangles are fetched at most

// What the walkers read of the run, taken once per visit (the removals may
// move the triangles, and the walkers' own stores would otherwise make every
// read go through the run's pointers again).
struct WalkView {
    const int* tri;       // the triangle slots
    int ntri;             // slots in use
    int nverts;           // vertex slots in use
    const int* vert_tri;  // per vertex, its triangle
    const double* pos;    // per vertex, x y z
    const float* bounds;  // per triangle slot, its bounds
    std::size_t bounds_per_slot;
    const double* worst;                // per triangle slot, its largest corner cosine
    const int* fan_count;               // per vertex, its triangles
    const SDecimMesh::SharpMemo* memo;  // per vertex, its kept sharp-spoke test
    std::size_t nmemo;
};

WalkView ViewOf(const SDecimMesh* m) {
    return {m->mesh->triangle_array.data(),
            m->mesh->ntri,
            m->mesh->nverts,
            m->vert_tri.data(),
            m->mesh->vertex_array.data(),
            m->errors->values.data(),
            2 * static_cast<std::size_t>(m->errors->pairs),
            m->tri_worst.data(),
            m->fan_count.data(),
            m->sharp_memo.data(),
            m->sharp_memo.size()};
}

bool SlotInUse(const WalkView& m, int t) {
    return static_cast<unsigned>(t) < static_cast<unsigned>(m.ntri);
}

// Always inlined: a function that only prefetches counts as pure to the
// compiler, which may then drop its calls.
//
// A triangle slot (6 ints) and a vertex position (3 doubles) are 24 bytes:
// one in four starts in the last 16 bytes of a cache line and ends in the
// next line, so its first and last bytes are asked for.
[[gnu::always_inline]] inline void PrefetchSlot(const void* first) {
    __builtin_prefetch(first);
    __builtin_prefetch(static_cast<const char*>(first) + 23);
}

[[gnu::always_inline]] inline void PrefetchTriangle(const WalkView& m, int t) {
    const std::size_t ti = static_cast<std::size_t>(t);
    PrefetchSlot(&m.tri[6 * ti]);
    __builtin_prefetch(&m.bounds[m.bounds_per_slot * ti]);
    __builtin_prefetch(&m.worst[ti]);
}

// A walker fetches the vertex's fan, then (the fill's edge test walks the
// fans of the loop vertices from there) the triangle each loop vertex's entry
// names. Stepping on around the loop vertices' fans cost more than it saved.
struct FanWalker {
    int v = -1;
    int step = 0;
    int phase = 0;           // 0 the fan, 1 the loop vertices' triangles
    int first = -1;          // the vertex's triangle
    int side[2] = {-1, -1};  // next triangle to read on either side, -1 done
    int last[2] = {-1, -1};  // the triangle each side read last
    int nring = 0;
    int ring[kWalkRing];
};

void StartWalker(const WalkView& m, FanWalker& w, int v) {
    w.v = v;
    w.step = 0;
    w.phase = 0;
    w.first = -1;
    w.side[0] = w.side[1] = w.last[0] = w.last[1] = -1;
    w.nring = 0;
    const std::size_t i = static_cast<std::size_t>(v);
    __builtin_prefetch(&m.vert_tri[i]);
    PrefetchSlot(&m.pos[3 * i]);
    if (i < m.nmemo) __builtin_prefetch(&m.memo[i]);
}

// Reads triangle t of w's fan (fetched by the step before), notes the loop
// vertex side `dir` reaches there and fetches its position and entry, and
// returns the next triangle on that side, -1 none.
int NextOnSide(const WalkView& m, FanWalker& w, int t, int dir) {
    const int* tr = &m.tri[6 * static_cast<std::size_t>(t)];
    const int k = tr[0] == w.v ? 0 : tr[1] == w.v ? 1 : tr[2] == w.v ? 2 : -1;
    if (k < 0) return -1;
    // The corner after k and the one before it.
    static constexpr int kAfter[3] = {1, 2, 0}, kBefore[3] = {2, 0, 1};
    // The corner this side reaches first (the other one was noted with the
    // triangle before, or by the other side on the first triangle); the two
    // sides may note the one where they meet twice.
    const int u = tr[dir == 0 ? kAfter[k] : kBefore[k]];
    if (u >= 0 && u < m.nverts) {
        PrefetchSlot(&m.pos[3 * static_cast<std::size_t>(u)]);
        __builtin_prefetch(&m.fan_count[static_cast<std::size_t>(u)]);
        if (w.nring < kWalkRing) {
            __builtin_prefetch(&m.vert_tri[static_cast<std::size_t>(u)]);
            w.ring[w.nring++] = u;
        }
    }
    const int next = tr[3 + (dir == 0 ? k : kBefore[k])];
    return SlotInUse(m, next) && next != w.first ? next : -1;
}

// One step of w: the first triangle, then one triangle further on each side
// until the sides meet, the fan ends or kWalkSteps are done; then the loop
// vertices' triangles, and w is done.
void AdvanceWalker(const WalkView& m, FanWalker& w) {
    if (w.v < 0) return;
    if (w.phase > 0) {
        for (int i = 0; i < w.nring; ++i) {
            // vert_tri[u] was fetched when u was noted.
            const int t = m.vert_tri[static_cast<std::size_t>(w.ring[i])];
            if (SlotInUse(m, t)) PrefetchSlot(&m.tri[6 * static_cast<std::size_t>(t)]);
        }
        w.v = -1;
        return;
    }
    if (w.step == 0) {
        const int t = m.vert_tri[static_cast<std::size_t>(w.v)];
        if (!SlotInUse(m, t)) {
            w.v = -1;
            return;
        }
        PrefetchTriangle(m, t);
        w.first = w.side[0] = w.side[1] = t;
    } else {
        for (int d = 0; d < 2; ++d) {
            const int t = w.side[d];
            if (t < 0) continue;
            w.last[d] = t;
            const int next = NextOnSide(m, w, t, d);
            const int o = 1 - d;
            if (next < 0 || next == w.side[o] || next == w.last[o]) {
                w.side[d] = -1;
            } else {
                PrefetchTriangle(m, next);
                w.side[d] = next;
            }
        }
        if ((w.side[0] < 0 && w.side[1] < 0) || w.step >= kWalkSteps) w.phase = 1;
    }
    ++w.step;
}

}  // namespace

void SDecimMeshDecimate(SDecimMesh* m, const float* base, int count, float aspect, float dihedral) {
    const int nverts = m->mesh->nverts;
    const int pairs = m->surf->nchannels + 1;
    std::vector<int> order(static_cast<std::size_t>(nverts));
    std::vector<char> flag(static_cast<std::size_t>(nverts), 0);
    std::vector<int> visit;
    visit.reserve(static_cast<std::size_t>(nverts));
    std::vector<float> tol(static_cast<std::size_t>(pairs));

    const SDecimSurface* s = m->surf;
    if (s->nchannels == 1 && std::strcmp(s->channels[0].name, "initerr") == 0) {
        SDecimTriangleBounds& g = *m->errors;
        for (int t = 0; t < m->mesh->ntri; ++t) {
            const int* tr = Tri(m, t);
            if (tr[0] < 0) continue;
            for (int k = 0; k < 3; ++k) {
                const float raised = SDecimChannelValue(m, 0, tr[k]) * base[1];
                g.bound0(t, 1) = std::max(g.bound0(t, 1), raised);
                g.bound1(t, 1) = std::max(g.bound1(t, 1), raised);
            }
        }
    }

    unsigned seed = static_cast<unsigned>(std::time(nullptr));
    if (const char* fixed = std::getenv("ORVEX_TELD_SEED")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(fixed, &end, 10);
        if (end != fixed && *end == '\0' && errno == 0) {
            seed = static_cast<unsigned>(value);
            g_split_start = 0;
        } else {
            std::fprintf(stderr,
                         "ORVEX_TELD_SEED is not a number; the visiting order follows the clock\n");
        }
    }
    std::srand(seed);
    for (int i = 0; i < nverts; ++i) order[static_cast<std::size_t>(i)] = i;
    for (int i = nverts - 1; i >= 1; --i)
        std::swap(order[static_cast<std::size_t>(i)],
                  order[static_cast<std::size_t>(std::rand() % (i + 1))]);

    // A vertex refused in one pass is visited again in the next, often with
    // its fan unchanged: its sharp-spoke test is kept meanwhile.
    ReserveOnHugePages(m->sharp_memo, static_cast<std::size_t>(nverts));
    m->sharp_memo.assign(static_cast<std::size_t>(nverts), {});
    for (int k = 0; k < count; ++k) {
        const long double factor = static_cast<long double>(k + 1) / count;
        for (int c = 0; c < pairs; ++c)
            tol[static_cast<std::size_t>(c)] = static_cast<float>(factor * factor * base[c]);
        // The vertices this pass visits, in order: neither flag nor pin
        // changes during a pass.
        visit.clear();
        for (int i = 0; i < nverts; ++i) {
            const int v = order[static_cast<std::size_t>(i)];
            const bool pinned = static_cast<std::size_t>(v) < m->pinned.size() &&
                                m->pinned[static_cast<std::size_t>(v)];
            if (!flag[static_cast<std::size_t>(v)] && !pinned) visit.push_back(v);
        }
        const int nvisit = static_cast<int>(visit.size());
        FanWalker walkers[kWalkAhead];
        for (int i = 0; i < nvisit; ++i) {
            // The shuffled order visits memory at random: the fans of the
            // vertices a few visits ahead are fetched while this one is worked on.
            const WalkView view = ViewOf(m);
            for (FanWalker& w : walkers) AdvanceWalker(view, w);
            if (i + kWalkAhead < nvisit)
                StartWalker(view, walkers[i % kWalkAhead],
                            visit[static_cast<std::size_t>(i + kWalkAhead)]);
            SDecimMeshRemoveVertex(m, visit[static_cast<std::size_t>(i)], tol.data(), 1, aspect,
                                   dihedral);
        }
        if (k < count - 1) {
            // The vertices on the free list (kept beside it: walking the list
            // is a cache miss per vertex).
            std::copy_n(m->vert_free.begin(), nverts, flag.begin());
            std::printf("%d are deleted\n", m->free_vert_count);
        }
    }
    std::vector<SDecimMesh::SharpMemo>().swap(m->sharp_memo);
}

void SDecimMeshFinish(SDecimMesh* m) {
    SDecimSurfaceData* d = m->mesh;
    const int nch = m->surf->nchannels;
    std::vector<int> vmap(static_cast<std::size_t>(d->nverts), 0);
    const int removed = m->free_vert_count;
    for (int v = 0; v < d->nverts; ++v)
        if (m->vert_free[static_cast<std::size_t>(v)]) vmap[static_cast<std::size_t>(v)] = -1;
    int kept = 0;
    for (int v = 0; v < d->nverts; ++v) {
        if (vmap[static_cast<std::size_t>(v)] < 0) continue;
        const int to = kept++;
        vmap[static_cast<std::size_t>(v)] = to;
        if (to == v) continue;
        std::copy_n(&d->vertex_array[static_cast<std::size_t>(v) * 3], 3,
                    &d->vertex_array[static_cast<std::size_t>(to) * 3]);
        for (int c = 0; c < nch; ++c) {
            const int code = m->surf->channels[static_cast<std::size_t>(c)].type_code;
            if (code != 0 && code != 2 && code != 4) continue;
            std::vector<unsigned char>& a = d->value_arrays[static_cast<std::size_t>(c)];
            const std::size_t w = static_cast<std::size_t>(ValueWidth(code));
            if (!a.empty())
                std::memmove(&a[static_cast<std::size_t>(to) * w],
                             &a[static_cast<std::size_t>(v) * w], w);
        }
    }
    std::printf("%d verts, %d deleted, %d total\n", d->nverts, removed, kept);
    d->nverts = kept;

    // The slots on the free list: exactly the removed ones (corner 0 = -1)
    // below the first slot never used (read in order instead of along the list).
    std::vector<int> tmap(static_cast<std::size_t>(d->ntri), 0);
    int tremoved = 0;
    for (int t = 0; t < m->tri_next; ++t) {
        if (Tri(m, t)[0] != -1) continue;
        if (t < d->ntri) tmap[static_cast<std::size_t>(t)] = -1;
        ++tremoved;
    }
    int tkept = 0;
    for (int t = 0; t < d->ntri; ++t) {
        if (tmap[static_cast<std::size_t>(t)] < 0) continue;
        int* tr = Tri(m, t);
        int c[3];
        bool dropped = tr[0] < 0;
        for (int k = 0; k < 3 && !dropped; ++k) {
            c[k] = vmap[static_cast<std::size_t>(tr[k])];
            dropped = c[k] < 0;
        }
        if (dropped) {
            std::printf("tri references deleted vert\n");
            tmap[static_cast<std::size_t>(t)] = -1;
            ++tremoved;
            continue;
        }
        const int to = tkept++;
        tmap[static_cast<std::size_t>(t)] = to;
        int* dst = Tri(m, to);
        for (int k = 0; k < 3; ++k) {
            dst[k] = c[k];
            dst[3 + k] = tr[3 + k];
            m->vert_tri[static_cast<std::size_t>(c[k])] = to;
        }
        SDecimTriangleBounds& b = *m->errors;
        for (int c = 0; c < b.pairs; ++c) {
            b.bound0(to, c) = b.bound0(t, c);
            b.bound1(to, c) = b.bound1(t, c);
        }
    }
    std::printf("%d tri, %d deleted, %d total\n", d->ntri, tremoved, tkept);
    d->ntri = tkept;
    m->tri_next = tkept;
    for (int t = 0; t < tkept; ++t) {
        int* tr = Tri(m, t);
        for (int k = 3; k < 6; ++k)
            if (tr[k] >= 0)
                tr[k] = tr[k] < static_cast<int>(tmap.size())
                            ? tmap[static_cast<std::size_t>(tr[k])]
                            : -1;
    }
    d->vertex_array.resize(static_cast<std::size_t>(kept) * 3);
    d->triangle_array.resize(static_cast<std::size_t>(tkept) * 6);
    m->free_verts = m->free_tris = -1;
    std::fill(m->vert_free.begin(), m->vert_free.end(), 0);
    m->free_vert_count = 0;
    m->mesh = nullptr;
    m->errors = nullptr;
    m->vert_cap = m->tri_cap = 0;
}

void SDecimMeshFreeAttribute(SDecimMesh* m, int set) {
    std::unique_ptr<SDecimTriangleBounds>& table = m->set_errors[static_cast<std::size_t>(set)];
    if (m->errors == table.get()) m->errors = nullptr;
    table.reset();
}

}  // namespace orvex
