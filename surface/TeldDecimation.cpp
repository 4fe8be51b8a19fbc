#include "surface/TeldDecimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/Check.h"
#include "base/HugePages.h"
#include "base/ParallelParts.h"
#include "numeric/normal_shell.h"
#include "numeric/vector_geometry.h"
#include "output/FixedText.h"
#include "output/GeometryOutput.h"
#include "output/ResultFile.h"
#include "surface/DecimationLimits.h"
#include "surface/DiagnosticBuffer.h"
#include "surface/SurfaceBudget.h"
#include "surface/SurfaceState.h"
#include "surface/VertexNormals.h"
#include "surface/decimation/TmpText.h"
#include "surface/decimation/VertexRemoval.h"

namespace orvex {

namespace {

// Bounds of the attachment search around one decimated triangle.
constexpr int kMaxCandidates = 100;
constexpr int kMaxAttached = 100;
// How many triangles ahead the attachment search fetches each stage.
constexpr int kFetchAhead[3] = {6, 4, 2};
// Decimated triangles per part of the attachment search, at least.
constexpr int kTrianglesPerAttachPart = 2048;
// Vertices per part of the kept-numbering lines, at least.
constexpr int kVerticesPerTextPart = 1 << 13;
// Vertices per part of the linking passes, at least.
constexpr int kVerticesPerLinkPart = 1 << 14;
// A vertex's triangles or edge uses up to this many are matched pairwise, more
// are sorted first.
constexpr std::size_t kMatchedPairwise = 16;
// Uploaded triangles per part of the turning to the engine's winding, at least.
constexpr int kTrianglesPerTurnPart = 1 << 15;
// Lines of "tmp" per part, at least, and lines per round of parts (of "tmp"
// and of the kept-numbering lines), at most.
constexpr int kTmpLinesPerPart = 1 << 13;
constexpr int kTmpLinesPerRound = 1 << 17;

const float* P(int v) { return SurfaceState.vertex_records[static_cast<std::size_t>(v)].coord; }
const float* Nrm(int v) { return SurfaceState.vertex_records[static_cast<std::size_t>(v)].normal; }

void WriteTmp(const SDecimSurfaceData& d, const std::vector<int>& kept, int saveNorm) {
    ResultFile f("tmp");
    if (!f.isOpen()) {
        std::printf("can't open the file.\n");
        return;
    }
    std::printf("Begin to write data to file.\n");
    std::string head;
    AppendInt(head, static_cast<int>(kept.size()));
    head += ' ';
    AppendInt(head, d.ntri);
    head += '\n';
    f.print("%s", head.c_str());
    // The vertex lines, then the triangle lines, formatted in parts a round
    // at a time (so that the text held stays small) and written in order.
    const long long nkept = static_cast<long long>(kept.size());
    const long long lines = nkept + d.ntri;
    std::vector<std::string> texts;
    for (long long first = 0; first < lines; first += kTmpLinesPerRound) {
        const int count = static_cast<int>(std::min<long long>(kTmpLinesPerRound, lines - first));
        const int parts = PartsFor(count, kTmpLinesPerPart);
        texts.resize(static_cast<std::size_t>(parts));
        RunParts(parts, count, [&](int p, int begin, int end) {
            std::string& text = texts[static_cast<std::size_t>(p)];
            text.clear();
            for (long long line = first + begin; line < first + end; ++line) {
                if (line < nkept) {
                    AppendTmpVertex(text,
                                    SurfaceState.vertex_records[static_cast<std::size_t>(
                                        kept[static_cast<std::size_t>(line)])],
                                    saveNorm != 0);
                } else {
                    const int* c = &d.triangle_array[static_cast<std::size_t>(line - nkept) * 6];
                    AppendInt(text, c[2]);
                    text += ' ';
                    AppendInt(text, c[1]);
                    text += ' ';
                    AppendInt(text, c[0]);
                }
                text += '\n';
            }
        });
        for (const std::string& text : texts)
            if (!text.empty()) f.print("%s", text.c_str());
    }
    f.commit();
}

// An uploaded triangle as the engine takes it: corners turned so that they
// wind along the stored normal, neighbour k across the edge c[k] -> c[k + 1].
struct EngineTriangle {
    int c[3];
    int n[3] = {-1, -1, -1};
};

std::vector<EngineTriangle> EngineTriangles() {
    const SurfaceStateRecord& s = SurfaceState;
    std::vector<EngineTriangle> tris;
    ReserveOnHugePages(tris, static_cast<std::size_t>(s.origin_tri));
    tris.resize(static_cast<std::size_t>(s.origin_tri));
    const int parts = PartsFor(s.origin_tri, kTrianglesPerTurnPart);
    RunParts(parts, s.origin_tri, [&](int, int begin, int end) {
        for (int t = begin; t < end; ++t) {
            const TriangleRecord& r = s.triangle_records[static_cast<std::size_t>(t)];
            const int a = r.v[0], b = r.v[1], c = r.v[2];
            float eb[3], ec[3], n[3];
            Sub3(P(b), P(a), eb);
            Sub3(P(c), P(a), ec);
            Cross3(eb, ec, n);
            EngineTriangle& e = tris[static_cast<std::size_t>(t)];
            const bool along = Dot3(n, r.normal) > 0;
            e.c[0] = a;
            e.c[1] = along ? b : c;
            e.c[2] = along ? c : b;
        }
    });
    return tris;
}

// Links the triangles across every clean edge (two triangles running it in
// opposite directions, neither degenerate nor repeated) and returns the
// vertices the engine must keep: the ends of every other shared edge
// (non-manifold, or run the same way as on a Moebius band), the corners of
// degenerate and repeated triangles, and vertices whose triangles are not all
// reached by walking the links around them (fans meeting at a point). The
// engine's walks then only ever see one consistently wound fan per vertex.
// `fans` holds each vertex's triangles in increasing order, a triangle once
// per corner at the vertex (the uploaded surface's vertex_triangles: turning
// a triangle's corners leaves its vertices as they are).
std::vector<char> PinAndLink(std::vector<EngineTriangle>& tris, int nverts,
                             const VertexLists& fans) {
    ORVEX_CHECK(fans.size() == static_cast<std::size_t>(nverts) &&
                fans.entryCount() == 3 * tris.size());
    std::vector<char> pinned(static_cast<std::size_t>(nverts), 0);
    const std::size_t nt = tris.size();
    // The triangles at v, each once, in increasing order.
    const auto triangles_at = [&](int v, auto&& body) {
        int last = -1;
        for (int t : fans[static_cast<std::size_t>(v)]) {
            if (t == last) continue;
            last = t;
            body(t);
        }
    };
    // Those of them whose lowest corner is v.
    const auto lowest_at = [&](int v, auto&& body) {
        triangles_at(v, [&](int t) {
            const int* c = tris[static_cast<std::size_t>(t)].c;
            if (std::min({c[0], c[1], c[2]}) == v) body(t);
        });
    };
    const auto sorted_corners = [&](int t) {
        std::array<int, 3> k = {tris[static_cast<std::size_t>(t)].c[0],
                                tris[static_cast<std::size_t>(t)].c[1],
                                tris[static_cast<std::size_t>(t)].c[2]};
        std::sort(k.begin(), k.end());
        return k;
    };
    // Degenerate triangles, and repeated ones (equal sorted corners: both
    // share their lowest corner, so they meet in that corner's group).
    // Each vertex's passes below write only what belongs to it (its own
    // triangles by lowest corner, its own edges by lower end, its own pin),
    // so they run in parts, several per thread taken up in turn; pins of
    // other vertices are gathered per part.
    const int parts = BalancedPartsFor(nverts, kVerticesPerLinkPart);
    std::vector<char> bad(nt, 0);
    RunParts(parts, nverts, [&](int, int begin, int end) {
        std::vector<std::array<int, 3>> group;  // (middle, highest, triangle)
        for (int v = begin; v < end; ++v) {
            group.clear();
            lowest_at(v, [&](int t) {
                const std::array<int, 3> k = sorted_corners(t);
                if (k[0] == k[1] || k[1] == k[2]) bad[static_cast<std::size_t>(t)] = 1;
                group.push_back({k[1], k[2], t});
            });
            if (group.size() < 2) continue;
            // A few are matched pairwise; more are sorted, equals then next
            // to each other.
            const bool sorted = group.size() > kMatchedPairwise;
            if (sorted) std::sort(group.begin(), group.end());
            for (std::size_t i = 0; i + 1 < group.size(); ++i)
                for (std::size_t j = i + 1; j < (sorted ? i + 2 : group.size()); ++j)
                    if (group[i][0] == group[j][0] && group[i][1] == group[j][1])
                        bad[static_cast<std::size_t>(group[i][2])] =
                            bad[static_cast<std::size_t>(group[j][2])] = 1;
        }
    });
    for (std::size_t t = 0; t < nt; ++t)
        if (bad[t])
            for (int v : tris[t].c) pinned[static_cast<std::size_t>(v)] = 1;
    // Edge uses grouped by their unordered ends: each use (triangle, side)
    // belongs to its lower end's triangles, where it is grouped by the higher.
    std::vector<std::vector<int>> farPins(static_cast<std::size_t>(parts));
    RunParts(parts, nverts, [&](int p, int begin, int end) {
        std::vector<int>& far = farPins[static_cast<std::size_t>(p)];
        std::vector<std::array<int, 3>> uses;  // (higher end, triangle, side)
        for (int v = begin; v < end; ++v) {
            uses.clear();
            triangles_at(v, [&](int t) {
                const int* c = tris[static_cast<std::size_t>(t)].c;
                for (int k = 0; k < 3; ++k) {
                    const int a = c[k], b = c[(k + 1) % 3];
                    if (std::min(a, b) == v) uses.push_back({std::max(a, b), t, k});
                }
            });
            // The uses of each higher end: with a few uses they are matched
            // pairwise, with more sorted (a group then ends at the first
            // other end). Each use after the first of its group is marked
            // taken (higher end -1).
            const bool sorted = uses.size() > kMatchedPairwise;
            if (sorted) std::sort(uses.begin(), uses.end());
            for (std::size_t i = 0; i < uses.size(); ++i) {
                const int high = uses[i][0];
                if (high < 0) continue;
                std::size_t count = 1, second = i;
                for (std::size_t j = i + 1; j < uses.size(); ++j) {
                    if (uses[j][0] != high) {
                        if (sorted) break;
                        continue;
                    }
                    if (count++ == 1) second = j;
                    uses[j][0] = -1;
                }
                if (count == 2) {
                    const auto& u = uses[i];
                    const auto& w = uses[second];
                    const EngineTriangle &tu = tris[static_cast<std::size_t>(u[1])],
                                         &tw = tris[static_cast<std::size_t>(w[1])];
                    // Run in opposite directions (the test is the same either way round).
                    const bool opposite = tu.c[u[2]] == tw.c[(w[2] + 1) % 3];
                    if (opposite && !bad[static_cast<std::size_t>(u[1])] &&
                        !bad[static_cast<std::size_t>(w[1])]) {
                        tris[static_cast<std::size_t>(u[1])].n[u[2]] = w[1];
                        tris[static_cast<std::size_t>(w[1])].n[w[2]] = u[1];
                    } else {
                        pinned[static_cast<std::size_t>(v)] = 1;
                        far.push_back(high);
                    }
                } else if (count > 2) {
                    pinned[static_cast<std::size_t>(v)] = 1;
                    far.push_back(high);
                }
            }
        }
    });
    for (const std::vector<int>& far : farPins)
        for (int v : far) pinned[static_cast<std::size_t>(v)] = 1;
    // Every vertex's triangles must form one fan along the links.
    const auto corner = [&](int t, int v) {
        for (int k = 0; k < 3; ++k)
            if (tris[static_cast<std::size_t>(t)].c[k] == v) return k;
        return -1;
    };
    RunParts(parts, nverts, [&](int, int begin, int end) {
        for (int v = begin; v < end; ++v) {
            const VertexLists::List fan = fans[static_cast<std::size_t>(v)];
            const int count = static_cast<int>(fan.size());
            if (count == 0 || pinned[static_cast<std::size_t>(v)]) continue;
            const int first = fan[0];
            int reached = 1;
            bool closed = false;
            for (int dir = 0; dir < 2 && !closed; ++dir) {
                int t = first;
                for (;;) {
                    const int k = corner(t, v);
                    const int next =
                        tris[static_cast<std::size_t>(t)].n[dir == 0 ? k : (k + 2) % 3];
                    if (next < 0) break;
                    if (next == first) {
                        closed = true;
                        break;
                    }
                    if (++reached > count) break;
                    t = next;
                }
            }
            if (reached != count) pinned[static_cast<std::size_t>(v)] = 1;
        }
    });
    return pinned;
}

// The arrays the attachment search fills after the engine, made ahead of it.
// They are large and nearly all first touches of fresh pages (faults that
// cost as much as the search itself at a million triangles), so they are
// made on a thread of their own while the engine decimates.
struct AttachmentRoom {
    std::vector<DecimatedTriangleRecord> tris;  // one per uploaded triangle, as yet
    std::vector<int> attached;                  // room for every uploaded vertex
};

AttachmentRoom MakeAttachmentRoom(int ntri, int nverts) {
    AttachmentRoom r;
    ReserveOnHugePages(r.tris, static_cast<std::size_t>(ntri));
    r.tris.resize(static_cast<std::size_t>(ntri));
    r.attached.reserve(static_cast<std::size_t>(nverts));
    return r;
}

// The uploaded vertices met while one decimated triangle's shell is searched,
// each with whether it needs no further projection for that triangle and
// whether it is one of its candidates: a small open-addressed table emptied
// per triangle. (Stamps per uploaded vertex cost a cache miss per vertex met,
// and a set of them per part would be megabytes of fresh pages.)
class MetVertices {
public:
    static constexpr unsigned char kSettled = 1, kCandidate = 2;

    MetVertices() { Resize(8); }
    // The flags of w, 0 when first met.
    unsigned char& operator[](int w) {
        if (2 * (used_.size() + 1) > keys_.size()) Resize(bits_ + 1);
        std::size_t i = Slot(w);
        while (keys_[i] != w) {
            if (keys_[i] < 0) {
                keys_[i] = w;
                flags_[i] = 0;
                used_.push_back(i);
                break;
            }
            i = (i + 1) & mask_;
        }
        return flags_[i];
    }
    void clear() {
        for (std::size_t i : used_) keys_[i] = -1;
        used_.clear();
    }

private:
    std::size_t Slot(int w) const {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(w) * 2654435769u) >>
                                        (32 - bits_));
    }
    void Resize(int bits) {
        std::vector<int> keys;
        std::vector<unsigned char> flags;
        keys.swap(keys_);
        flags.swap(flags_);
        bits_ = bits;
        mask_ = (std::size_t{1} << bits) - 1;
        keys_.assign(mask_ + 1, -1);
        flags_.assign(mask_ + 1, 0);
        std::vector<std::size_t> used;
        used.swap(used_);
        for (std::size_t i : used) (*this)[keys[i]] = flags[i];
    }

    std::vector<int> keys_;  // -1 empty
    std::vector<unsigned char> flags_;
    std::vector<std::size_t> used_;
    int bits_ = 0;
    std::size_t mask_ = 0;
};

// Fills the records of the decimated triangles begin .. end - 1 (their
// corners the uploaded vertices kept[d's corner]) and appends the uploaded
// vertices in each one's normal shell to `attached`, the records' ranges
// counted from its start. The singular-matrix lines of the projections go to
// `text`, one each time the vertex is met.
void AttachShellVertices(const SDecimSurfaceData& d, const std::vector<int>& kept, int begin,
                         int end, std::vector<DecimatedTriangleRecord>& tris,
                         std::vector<int>& attached, DiagnosticBuffer& text) {
    const SurfaceStateRecord& s = SurfaceState;
    const auto corner = [&](int t, int k) {
        return kept[static_cast<std::size_t>(
            d.triangle_array[static_cast<std::size_t>(t) * 6 + static_cast<std::size_t>(k)])];
    };
    std::vector<int> candidates;
    candidates.reserve(kMaxCandidates);
    // A vertex is settled for a triangle when found, or outside the shell
    // with its coordinates computed (or clearly outside, where they would
    // be): the projection would fail the same way again, silently. A
    // projection that fails without coordinates (no root, or a degenerate
    // moved triangle, which gives a line) runs again wherever the vertex is
    // met.
    MetVertices met;
    const float unwritten = std::numeric_limits<float>::quiet_NaN();
    for (int t = begin; t < end; ++t) {
        // The decimated triangles lie anywhere on the uploaded surface: the
        // neighbourhoods of the triangles a few ahead are fetched in stages,
        // each reading what the one before brought in (hints only). Written
        // in place: a function that only prefetches counts as pure to the
        // compiler, which then drops its calls.
        for (int stage = 0; stage < 3; ++stage) {
            const int ahead = t + kFetchAhead[stage];
            if (ahead >= end) continue;
            for (int k = 0; k < 3; ++k) {
                const std::size_t c = static_cast<std::size_t>(corner(ahead, k));
                if (stage == 0) {
                    __builtin_prefetch(s.vertex_rings.startOf(c));
                    __builtin_prefetch(&s.vertex_records[c]);
                    continue;
                }
                const VertexLists::List ring = s.vertex_rings[c];
                if (stage == 1) {
                    for (std::size_t i = 0; i < ring.size(); i += 16)
                        __builtin_prefetch(ring.begin() + i);
                    continue;
                }
                for (int w : ring) {
                    const std::size_t wi = static_cast<std::size_t>(w);
                    __builtin_prefetch(&s.vertex_records[wi]);
                    __builtin_prefetch(s.vertex_rings.startOf(wi));
                }
            }
        }
        DecimatedTriangleRecord& r = tris[static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k) r.v[k] = corner(t, k);
        float e1[3], e2[3], n[3];
        Sub3(P(r.v[1]), P(r.v[0]), e1);
        Sub3(P(r.v[2]), P(r.v[0]), e2);
        Cross3(e1, e2, n);
        const float len = std::sqrt(Dot3(n, n));
        for (int c = 0; c < 3; ++c) {
            r.normal[c] = len > 0 ? n[c] / len : 0.0f;
            r.corner_normal[c] = -1;
        }
        r.status = 0;
        r.attached_begin = static_cast<int>(attached.size());
        const float *p0 = P(r.v[0]), *p1 = P(r.v[1]), *p2 = P(r.v[2]);
        const float *n0 = Nrm(r.v[0]), *n1 = Nrm(r.v[1]), *n2 = Nrm(r.v[2]);
        float vx[3], vy[3], vz[3], sc[4];
        NormalShellCoefficients(p0, p1, p2, n0, n1, n2, vx, vy, vz, sc);
        met.clear();
        candidates.assign(r.v, r.v + 3);
        for (int c : r.v) met[c] |= MetVertices::kCandidate;
        int found = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // The next candidate's ring (its record fetched when it became one).
            if (i + 1 < candidates.size()) {
                const VertexLists::List ring =
                    s.vertex_rings[static_cast<std::size_t>(candidates[i + 1])];
                for (std::size_t j = 0; j < ring.size(); j += 16)
                    __builtin_prefetch(ring.begin() + j);
            }
            for (int w : s.vertex_rings[static_cast<std::size_t>(candidates[i])]) {
                if (found >= kMaxAttached) break;
                if (met[w] & MetVertices::kSettled) continue;
                float bary[3] = {unwritten, unwritten, unwritten}, param;
                int singular = 0;
                double bad = 0.0;
                const int projected = ProjectPointToNormalShellUnlessOutside(
                    p0, p1, p2, n0, n1, n2, P(w), vx, vy, vz, sc, bary, &param, &singular, &bad);
                if (projected <= 0) {
                    if (singular) text.print("The matrix in gaussinverse3 is singular, %lf\n", bad);
                    if (projected < 0 || !std::isnan(bary[0])) met[w] |= MetVertices::kSettled;
                    continue;
                }
                unsigned char& flags = met[w];
                flags |= MetVertices::kSettled;
                ++found;
                attached.push_back(w);
                if (static_cast<int>(candidates.size()) < kMaxCandidates &&
                    !(flags & MetVertices::kCandidate)) {
                    flags |= MetVertices::kCandidate;
                    candidates.push_back(w);
                    __builtin_prefetch(s.vertex_rings.startOf(static_cast<std::size_t>(w)));
                }
            }
        }
        r.attached_end = static_cast<int>(attached.size());
    }
}

// The work of a run that the engine's decimation does not wait for, done on
// a thread of its own while the engine decimates (on one processor; until
// then the set-up keeps every processor busy): the arrays the attachment
// search fills, and the uploaded surface's adjacency beyond the triangle
// lists (the rings, which the attachment search reads, and the triangles'
// neighbours), built as UseUploadedAdjacency builds them where
// `uploaded_lists` (the lists are the uploaded surface's, recorded as such),
// else the rings alone from the lists.
AttachmentRoom WorkBesideTheEngine(int ntri, int nverts, bool uploaded_lists) {
    AttachmentRoom room = MakeAttachmentRoom(ntri, nverts);
    SurfaceStateRecord& s = SurfaceState;
    if (uploaded_lists)
        UseUploadedAdjacency();
    else
        BuildVertexRings(s.triangle_records, s.origin_vertex, s.vertex_triangles, s.facevalence,
                         s.vertex_rings, s.edgevalence);
    return room;
}

// The decimation proper; commits to SurfaceState only at the end. Needs the
// uploaded surface's triangle lists in SurfaceState; builds the rest of its
// adjacency (see WorkBesideTheEngine).
void TeldDecimationDriver(int iterateTime, float controlErr, float aspectRatio, float dihedralAngle,
                          int showPoly, int saveNorm, bool uploaded_lists) {
    SurfaceStateRecord& s = SurfaceState;
    SDecimSurface surf;
    surf.nchannels = 0;
    surf.nsets = 1;
    SDecimMeshPtr mesh = SDecimMeshCreate(&surf);
    // The engine's storage (fresh pages again) is made and its vertices copied
    // on a thread of their own while the triangles are turned and linked here.
    std::future<void> stored = std::async(std::launch::async | std::launch::deferred, [&] {
        SDecimMeshInitAttributes(mesh.get(), 0, s.origin_vertex, s.origin_tri);
        for (int v = 0; v < s.origin_vertex; ++v)
            SDecimMeshAddVertex(mesh.get(), P(v)[0], P(v)[1], P(v)[2], nullptr);
    });
    {
        std::vector<EngineTriangle> input = EngineTriangles();
        std::vector<char> pinnedSlots = PinAndLink(input, s.origin_vertex, s.vertex_triangles);
        stored.get();
        int pinned = 0;
        for (char p : pinnedSlots) pinned += p;
        SDecimMeshSetPinned(mesh.get(), std::move(pinnedSlots));
        if (pinned > 0)
            std::fprintf(stderr, "%d vertices on non-manifold edges or repeated faces are kept\n",
                         pinned);
        for (const EngineTriangle& t : input)
            SDecimMeshAddTriangle(mesh.get(), t.c, t.n, nullptr, nullptr);
    }
    // Launched or, where no thread can be had, run when first waited for; an
    // exception of its own (bad_alloc) is thrown again at the wait. Nothing
    // else reads or writes what it builds until then.
    std::future<AttachmentRoom> room =
        std::async(std::launch::async | std::launch::deferred, WorkBesideTheEngine, s.origin_tri,
                   s.origin_vertex, uploaded_lists);
    const float base[1] = {controlErr};
    SDecimMeshDecimate(mesh.get(), base, iterateTime, aspectRatio, dihedralAngle);

    // Kept numbering, from the engine's removed vertices.
    std::vector<int> number(static_cast<std::size_t>(s.origin_vertex), 0);
    const std::vector<char>& removed = SDecimMeshRemovedFlags(mesh.get());
    std::vector<int> kept;
    for (int v = 0; v < s.origin_vertex; ++v) {
        if (!removed[static_cast<std::size_t>(v)]) {
            number[static_cast<std::size_t>(v)] = static_cast<int>(kept.size());
            kept.push_back(v);
        } else {
            number[static_cast<std::size_t>(v)] = -1;
        }
    }
    // A line per vertex, written in parts a round at a time (so that the
    // text held stays small) and joined in order.
    DiagnosticBuffer out;
    {
        std::deque<DiagnosticBuffer> texts;
        for (int first = 0; first < s.origin_vertex; first += kTmpLinesPerRound) {
            const int count = std::min(kTmpLinesPerRound, s.origin_vertex - first);
            const int parts = PartsFor(count, kVerticesPerTextPart);
            while (static_cast<int>(texts.size()) < parts)
                texts.emplace_back(DiagnosticBuffer::Held{});
            RunParts(parts, count, [&](int p, int begin, int end) {
                DiagnosticBuffer& text = texts[static_cast<std::size_t>(p)];
                for (int v = first + begin; v < first + end; ++v) {
                    text.text("vmap[");
                    text.number(v);
                    text.text("] = ");
                    text.number(number[static_cast<std::size_t>(v)]);
                    text.text("\n");
                }
            });
            for (int p = 0; p < parts; ++p) texts[static_cast<std::size_t>(p)].appendTo(out);
        }
    }
    out.release();
    SDecimMeshFinish(mesh.get());
    const SDecimSurfaceData& d = *surf.data[0];
    WriteTmp(d, kept, saveNorm);

    const auto corner = [&](int t, int k) {
        return kept[static_cast<std::size_t>(
            d.triangle_array[static_cast<std::size_t>(t) * 6 + static_cast<std::size_t>(k)])];
    };
    if (showPoly) {
        BeginGeometryObject();
        out.print("surf->data[0]->ntri = %d\n", d.ntri);
        for (int t = 0; t < d.ntri; ++t) {
            const int o[3] = {corner(t, 0), corner(t, 1), corner(t, 2)};
            float e1[3], e2[3], n[3];
            Sub3(P(o[1]), P(o[0]), e1);
            Sub3(P(o[2]), P(o[0]), e2);
            Cross3(e1, e2, n);
            const float sum = Dot3(n, Nrm(o[0])) + Dot3(n, Nrm(o[1])) + Dot3(n, Nrm(o[2]));
            const float len = std::sqrt(Dot3(n, n));
            // The unit face normal turned away from the corners' normals; when they
            // are perpendicular to it (sum 0) the face normal as it stands.
            const float scale =
                len > 0 ? (sum != 0 ? -(sum / std::fabs(sum)) / len : 1.0f / len) : 0.0f;
            float pts[9], nrm[9];
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) {
                    pts[3 * k + c] = P(o[k])[c];
                    nrm[3 * k + c] = scale * n[c];
                }
            out.text("draw polygon\n");
            AddOutputPolygon(3, pts, nrm);
        }
        EndGeometryObject();
    }
    out.print("Decimated Mesh nverts=%d, ntri=%d, copyto=%d, nverts=%d\n", d.nverts, d.ntri,
              static_cast<int>(kept.size()), static_cast<int>(kept.size()));

    // The decimated surface, each triangle with the uploaded vertices in its
    // normal shell, found by spreading from its corners over the uploaded mesh.
    // Each triangle's search reads only the uploaded surface, so the triangles
    // are split into parts on threads of their own; every part fills its own
    // records and list, and the lists and text are joined in part order.
    // Several parts per thread, taken up in turn: searches differ in length
    // from region to region, and a thread sharing its processor with other
    // work would otherwise hold up the whole phase with its one part.
    AttachmentRoom made = room.get();
    std::vector<DecimatedTriangleRecord>& tris = made.tris;
    if (d.ntri > s.origin_tri) tris.resize(static_cast<std::size_t>(d.ntri));
    std::vector<int>& attached = made.attached;
    const int parts = BalancedPartsFor(d.ntri, kTrianglesPerAttachPart);
    struct Part {
        std::vector<int> own;  // the list of parts after the first
        DiagnosticBuffer text{DiagnosticBuffer::Held{}};
    };
    std::deque<Part> done(static_cast<std::size_t>(parts));
    RunParts(parts, d.ntri, [&](int p, int begin, int end) {
        Part& part = done[static_cast<std::size_t>(p)];
        AttachShellVertices(d, kept, begin, end, tris, p == 0 ? attached : part.own, part.text);
    });
    // The projections' lines go to stdout ahead of what `out` holds, as they
    // did when they were printed as met.
    DiagnosticBuffer lines;
    for (std::size_t p = 0; p < done.size(); ++p) {
        Part& part = done[p];
        part.text.appendTo(lines);
        if (p == 0) continue;
        const int offset = static_cast<int>(attached.size());
        const int first =
            static_cast<int>(static_cast<long long>(d.ntri) * static_cast<long long>(p) / parts);
        const int last = static_cast<int>(static_cast<long long>(d.ntri) *
                                          static_cast<long long>(p + 1) / parts);
        for (int t = first; t < last; ++t) {
            tris[static_cast<std::size_t>(t)].attached_begin += offset;
            tris[static_cast<std::size_t>(t)].attached_end += offset;
        }
        attached.insert(attached.end(), part.own.begin(), part.own.end());
        std::vector<int>().swap(part.own);
    }
    lines.release();
    out.print("End i loop\n");
    if (attached.size() < static_cast<std::size_t>(s.origin_vertex))
        attached.resize(static_cast<std::size_t>(s.origin_vertex), 0);

    // Commit.
    s.decim_vertex_map.swap(kept);
    s.decim_triangles.swap(tris);
    s.decim_vertex_list.swap(attached);
    s.current_tri = d.ntri;
    s.MeshState = kMeshDecimated;

    out.print("Free Teld's mesh\n");
    SDecimMeshFreeAttribute(mesh.get(), 0);
    out.print("Free VTM\n");
    surf.data.clear();
    mesh.reset();
    out.print("Exit to Teld's decimation\n");
}

}  // namespace

int RunTeldDecimation(int iterateTime, float controlErr, float aspectRatio, float dihedralAngle,
                      int showPoly, int saveNorm) {
    SurfaceStateRecord& s = SurfaceState;
    if (s.MeshState == kMeshNothing) {
        std::printf("Data has not been loaded, exit\n");
        return 0;
    }
    if (s.MeshState == kMeshUploaded) {
        std::printf("Normals are not computed, exit\n");
        return 0;
    }
    if (!DecimationRequestAcceptable(iterateTime, {controlErr, aspectRatio, dihedralAngle}) ||
        !orvex::SurfaceRequestFitsBudget(orvex::SurfaceRequest::TeldDecimation, iterateTime,
                                         s.origin_vertex, s.origin_tri))
        return 0;
    // At MeshState 2 the run starts from the uploaded surface's adjacency.
    // The engine's set-up reads the triangle lists alone; the driver builds
    // the rest while the engine decimates.
    const bool uploaded_lists = s.MeshState == kMeshNormals;
    if (uploaded_lists) UseUploadedTriangleLists();
    if (s.MeshState >= kMeshDecimated)
        BuildVertexTriangles(s.triangle_records, s.origin_vertex, s.origin_tri, s.vertex_triangles,
                             s.facevalence);
    std::printf("Teld's Decimation is on");
    try {
        TeldDecimationDriver(iterateTime, controlErr, aspectRatio, dihedralAngle, showPoly,
                             saveNorm, uploaded_lists);
    } catch (const std::bad_alloc&) {
        // Nothing of SurfaceState was replaced yet but the adjacency, which
        // may be part built.
        s.uploaded_adjacency = false;
        std::printf("Could not realloc\n");
        return 0;
    } catch (...) {
        s.uploaded_adjacency = false;
        throw;
    }
    // The adjacency describes the decimated surface afterwards.
    s.uploaded_adjacency = false;
    s.MeshState = kMeshDecimated;
    std::printf("returned from Teld decimation\n");
    return 1;
}

void TeldAdjustCornerNormals() {
    SurfaceStateRecord& s = SurfaceState;
    for (int t = 0; t < s.current_tri; ++t) {
        const DecimatedTriangleRecord& r = s.decim_triangles[static_cast<std::size_t>(t)];
        const float* N = r.normal;
        const float nn = Dot3(N, N);
        if (!(nn > 0)) continue;
        for (int k = 0; k < 3; ++k) {
            float* normal = s.vertex_records[static_cast<std::size_t>(r.v[k])].normal;
            const int sector = r.corner_normal[k];
            if (sector >= 0 && sector < s.split_normals.count(r.v[k]))
                normal = s.split_normals.of(r.v[k]) + 3 * static_cast<std::size_t>(sector);
            const float d = Dot3(normal, N);
            if (d >= 0) continue;
            std::printf("need adjust normal\n");
            for (int c = 0; c < 3; ++c) normal[c] += (0.05f - d) * N[c] / nn;
        }
    }
}

}  // namespace orvex
