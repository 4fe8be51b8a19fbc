// A straightforward pass-by-pass orientation repair, used as the oracle of
// the linear-time one in tests and as its reference in the benchmark.
#ifndef ORVEX_TESTS_CLIENT_FIREWORKS_REFERENCE_H
#define ORVEX_TESTS_CLIENT_FIREWORKS_REFERENCE_H

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace viewer_test {

// Reference: every pass walks every reached triangle, the completion test and
// the reseed scan every triangle; quadratic, but a direct reading of the
// algorithm. Returns what it prints.
inline std::string referenceFireworks(std::vector<int>& F, int nverts) {
    const int nfaces = static_cast<int>(F.size() / 3);
    std::string out;
    auto print = [&out](const char* fmt, auto... args) {
        char buf[256];
        std::snprintf(buf, sizeof buf, fmt, args...);
        out += buf;
    };
    if (nfaces == 0 || nverts == 0) return out;
    // Each vertex owns 30 consecutive table slots, filled from the front and ended by -1. Vertex
    // indices must lie in 0 .. nverts-1, since they address count and table unchecked. A state of
    // -1 means not yet reached.
    std::vector<int> count(nverts, 0), table(30 * nverts, -1), front(nfaces, 0);
    std::vector<short> state(nfaces, -1);
    for (int t = 0; t < nfaces; ++t)
        for (int k = 0; k < 3; ++k) {
            const int v = F[3 * t + k];
            if (count[v] >= 30) {
                print("more than %d triangles share this vertex... %d for vert=%d\n", 30, count[v],
                      v);
            } else {
                table[30 * v + count[v]++] = t;
            }
        }
    print("\n<start_fireworks> started...\n");
    std::set<int> reached;
    int frontLength = 0, last = 0;
    // Accepts a triangle once, and only after its state is set. The reached set keeps front free
    // of duplicates, so nfaces slots are enough.
    auto push = [&](int t) {
        if (state[t] != -1 && !reached.count(t)) {
            reached.insert(t);
            front[frontLength++] = t;
        }
    };
    auto pos = [&](int t, int v) {
        int p = 0;
        for (int k = 0; k < 3; ++k)
            if (F[3 * t + k] == v) p = k + 1;
        return p;
    };
    // Tells whether 1-based corner j follows i cyclically: (1, 2) and (3, 1) give 1, (2, 1) gives
    // 0. Position 0, a vertex pos did not find, gives -1.
    auto next = [](int i, int j) { return (i < 1 || i > 3) ? -1 : (j == (i % 3) + 1 ? 1 : 0); };
    for (;;) {
        int passLength = frontLength;
        print("still processing with %d Triangles\n", passLength);
        // A pass that added nothing leaves the count equal to last, so the connected part is
        // exhausted and the lowest unreached triangle seeds the next one. The very first pass also
        // seeds, as 0 == 0.
        if (passLength == last) {
            for (int t = 0; t < nfaces; ++t)
                if (state[t] == -1) {
                    state[t] = 1;
                    push(t);
                    break;
                }
            passLength = frontLength;
        } else {
            last = passLength;
        }
        // passLength stays fixed here, so triangles pushed meanwhile wait for the next pass.
        for (int k = 0; k < passLength; ++k) {
            const int t = front[k];
            for (int c = 0; c < 3; ++c) {
                const int v = F[3 * t + c];
                for (int s = 0; s < 30 && table[30 * v + s] != -1; ++s) {
                    const int n = table[30 * v + s];
                    if (n == t || state[n] != -1) continue;
                    int w = -1;
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) {
                            const int a = F[3 * t + i];
                            if (a != v && F[3 * n + j] != v && F[3 * n + j] == a) w = a;
                        }
                    if (w < 0) continue;
                    int r = 1;
                    // Consistent neighbours run along their shared edge in opposite directions, so
                    // equal answers mean n must turn. With t = (0, 1, 2) and n = (0, 1, 3), n
                    // becomes (1, 0, 3). The swap keeps n's vertex set, so table stays valid.
                    if (next(pos(t, v), pos(t, w)) == next(pos(n, v), pos(n, w))) {
                        int pa = -1, pb = -1;
                        for (int i = 0; i < 3 && pa < 0; ++i)
                            if (F[3 * n + i] == v) pa = i;
                        for (int i = 0; i < 3 && pb < 0; ++i)
                            if (i != pa && F[3 * n + i] == w) pb = i;
                        F[3 * n + pa] = w;
                        F[3 * n + pb] = v;
                        r = 0;
                    }
                    state[n] = r ? state[t] : (state[t] == 0 ? 1 : 0);
                    push(n);
                }
            }
        }
        if (std::find(state.begin(), state.end(), -1) == state.end()) {
            print("The reqd normal flipping is done.\n");
            break;
        }
        // Rebuilding from the ordered set makes the next pass visit triangles by ascending index,
        // not in order of discovery; this decides which neighbour orients a triangle first.
        frontLength = 0;
        for (int t : reached) front[frontLength++] = t;
    }
    print("<start_fireworks> over...\n");
    return out;
}

}  // namespace viewer_test

#endif
